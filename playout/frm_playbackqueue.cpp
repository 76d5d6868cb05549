/*
 * Shows the main player's playback queue in a single window where the user can reorder, delete,
 * clear and pause it. The list is just a picture of the queue: edits go to the queue first, then
 * FillList rebuilds the rows, so a row's position doubles as its queue index. The first show hooks
 * FillList to the player's change callback, and DoClose unhooks it. Closing by button, Escape,
 * window frame or destruction ends in DoClose, which does its work once.
 */
#include "playout/frm_playbackqueue.h"

#include "audio/sv_windowpos.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_timetext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The open window, or null. DoClose clears it before the object is deleted, so a show request in
// between makes a new window instead of reviving a dying one.
TPlaybackQueueFrm* GWindow = nullptr;

} // namespace

TPlaybackQueueFrm::TPlaybackQueueFrm(QWidget* AOwner) : QWidget(AOwner, Qt::Window)
{
    setObjectName(QStringLiteral("PlaybackQueueFrm"));
    setWindowTitle(QStringLiteral("Playback queue"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, 320);
    auto* layout = new QVBoxLayout(this);
    ListView1 = NewNamed<QTreeWidget>(QStringLiteral("ListView1"), this);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("N"), QStringLiteral("Track"), QStringLiteral("Time")});
    ListView1->setHeaderHidden(true);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setDragEnabled(true);
    ListView1->setAcceptDrops(true);
    ListView1->setDragDropMode(QAbstractItemView::DragDrop);
    ListView1->setDropIndicatorShown(true);
    // The track column takes what the number and time leave.
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ListView1->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    ListView1->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Two filters are needed: drag and drop events arrive at the viewport, key presses at the list
    // itself.
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
    layout->addWidget(ListView1);

    auto* row = new QHBoxLayout;
    chPauseQueue = NewNamed<QCheckBox>(QStringLiteral("chPauseQueue"), QStringLiteral("Pause queue"), this);
    row->addWidget(chPauseQueue);
    row->addStretch();
    lbTotalDuration = NewNamed<QLabel>(QStringLiteral("lbTotalDuration"), QStringLiteral("00:00"), this);
    row->addWidget(lbTotalDuration);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    btClear = NewNamed<QPushButton>(QStringLiteral("btClear"), QStringLiteral("Clear"), this);
    btDelete = NewNamed<QPushButton>(QStringLiteral("btDelete"), QStringLiteral("Delete"), this);
    btClose = NewNamed<QPushButton>(QStringLiteral("btClose"), QStringLiteral("Close"), this);
    buttons->addWidget(btClear);
    buttons->addWidget(btDelete);
    buttons->addStretch();
    buttons->addWidget(btClose);
    layout->addLayout(buttons);

    connect(btClear, &QPushButton::clicked, this, &TPlaybackQueueFrm::btClearClick);
    connect(btDelete, &QPushButton::clicked, this, &TPlaybackQueueFrm::btDeleteClick);
    connect(btClose, &QPushButton::clicked, this, &TPlaybackQueueFrm::CloseWindow);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &TPlaybackQueueFrm::CloseWindow);
    // Uses clicked, not toggled, so that setting the box from the queue's state in showEvent does
    // not call SetPause back.
    connect(chPauseQueue, &QCheckBox::clicked, this, [this](bool AChecked) {
        if (TPlaybackQueue* q = Queue())
            q->SetPause(AChecked);
    });

    QVPosSave1 = std::make_unique<TWindowPosKeeper>(this, QStringLiteral("SV.PlaybackQueue"));
}

TPlaybackQueueFrm::~TPlaybackQueueFrm()
{
    DoClose();
}

// Looked up on each use rather than kept, since there may be no main player; callers must handle
// null.
TPlaybackQueue* TPlaybackQueueFrm::Queue() const
{
    TPlayback* main = MainPlaybackController();
    return main ? main->PlaybackQueue() : nullptr;
}

void TPlaybackQueueFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // Hiding and showing again sends another show event; the setup must run just once.
    if (FShown)
        return;
    FShown = true;
    TranslateForm(this, QStringLiteral("PlaybackQueue.Captions"));
    ApplyAuxFont(this);
    FillList();
    // The callback captures this, so it must be removed before the window dies. Assigning it
    // replaces whatever handler was there.
    if (TPlayback* main = MainPlaybackController())
        main->OnPlaybackQueueChange = [this] { FillList(); };
    if (TPlaybackQueue* q = Queue())
        chPauseQueue->setChecked(q->Pause());
    // The file name has to be set before the position is read from it.
    QVPosSave1->SetIniFileName(GetCurrentProfileNotesPosFileName());
    QVPosSave1->RestorePos();
}

void TPlaybackQueueFrm::closeEvent(QCloseEvent* AEvent)
{
    DoClose();
    QWidget::closeEvent(AEvent);
}

// WA_DeleteOnClose works only through close(), and this path merely hides the window, so it has to
// schedule the deletion itself. The deferred delete lets the click or shortcut that led here
// finish first.
void TPlaybackQueueFrm::CloseWindow()
{
    if (FClosed)
        return;
    DoClose();
    hide();
    deleteLater();
}

void TPlaybackQueueFrm::DoClose()
{
    if (FClosed)
        return;
    FClosed = true;
    // A window that was never shown has not installed the callback, so it must not clear one that
    // is not its own.
    if (TPlayback* main = MainPlaybackController(); main && FShown)
        main->OnPlaybackQueueChange = nullptr;
    QVPosSave1->SavePos();
    if (GWindow == this)
        GWindow = nullptr;
}

bool TPlaybackQueueFrm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ListView1 && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // The keypad modifier is masked out, so Delete on the numeric keypad works too, while
        // Shift, Ctrl or Alt with Delete falls through.
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            btDeleteClick();
            return true;
        }
    }
    if (AWatched == ListView1->viewport()) {
        switch (AEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The cast holds for both cases, because QDragEnterEvent derives from QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(AEvent);
            // Only rows of this list are taken.
            if (drag->source() == ListView1)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(AEvent);
            // A drop on the empty area below the rows gives row -1, which DropOnRow rejects.
            if (drop->source() == ListView1)
                DropOnRow(ListView1->indexAt(drop->position().toPoint()).row());
            // The list moves nothing itself: the queue is refilled from the queue.
            drop->setDropAction(Qt::IgnoreAction);
            // Plain accept() keeps the ignore action; acceptProposedAction() would restore the
            // proposed one, and after a move the view removes the dragged row itself.
            drop->accept();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPlaybackQueueFrm::FillList()
{
    // The selection is remembered by row number, before clear() destroys the items. It therefore
    // stays on the position, not the track: deleting row 1 of 4 leaves row 1 selected, now showing
    // the next track.
    const QModelIndex current = ListView1->currentIndex();
    const int selected = current.isValid() && ListView1->selectionModel()->isSelected(current) ? current.row() : -1;
    ListView1->clear();
    int64_t total = 0;
    if (TPlaybackQueue* q = Queue()) {
        QList<QTreeWidgetItem*> rows;
        for (int32_t i = 0; i < q->Count(); ++i) {
            const TPlaybackQueueItem e = q->GetItem(i);
            // An entry without an item still gets a row, untitled and with zero duration, because
            // skipping it would shift later rows off their queue indexes.
            const int64_t duration = e.Item ? e.Item->T.Duration : 0;
            total += duration;
            auto* row = new QTreeWidgetItem(
                {QString::number(i + 1), e.Item ? e.Item->TrackTitle : QString(), FormatDurationText(duration)});
            row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            rows << row;
        }
        ListView1->addTopLevelItems(rows);
    }
    // After the last row was deleted the remembered number is out of range and nothing is
    // selected.
    if (selected >= 0 && selected < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
    lbTotalDuration->setText(FormatDurationText(total, true));
}

void TPlaybackQueueFrm::btClearClick()
{
    TPlaybackQueue* q = Queue();
    // An empty queue returns before the question is asked.
    if (!q || q->Count() == 0)
        return;
    if (MyMessageBox(MsgStr(31), QStringLiteral("Clear queue"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    q->Clear();
    FillList();
}

void TPlaybackQueueFrm::btDeleteClick()
{
    TPlaybackQueue* q = Queue();
    QTreeWidgetItem* row = ListView1->currentItem();
    // A row can be current without being selected; only a selected one is deleted.
    if (!q || !row || !row->isSelected())
        return;
    const int index = ListView1->indexOfTopLevelItem(row);
    // The queue may have become shorter than the list on screen, so the row number is checked
    // against it.
    if (index < 0 || index >= q->Count())
        return;
    q->Delete(index);
    q->Cleanup();
    FillList();
}

// Moves the current row, which is the one being dragged, to ATarget.
void TPlaybackQueueFrm::DropOnRow(int ATarget)
{
    TPlaybackQueue* q = Queue();
    QTreeWidgetItem* row = ListView1->currentItem();
    if (!q || !row)
        return;
    const int from = ListView1->indexOfTopLevelItem(row);
    if (from < 0 || ATarget < 0 || from == ATarget || from >= q->Count() || ATarget >= q->Count())
        return;
    // The entry is copied before Delete takes it out. ATarget needs no adjustment after the
    // removal: with A B C D, moving 0 to 2 gives B C D, then B C A D, and moving 3 to 1 gives A D
    // B C. Either way the entry ends on the row it was dropped on.
    const TPlaybackQueueItem entry = q->GetItem(from);
    q->Delete(from);
    q->Insert(ATarget, entry);
    // FillList reselects the old row number, so the selection is moved to the entry's new row
    // afterwards.
    FillList();
    ListView1->setCurrentItem(ListView1->topLevelItem(ATarget));
}

// AOwner matters only when the window is created; an open window keeps its owner and is brought to
// the front.
void ShowPlaybackQueueWindow(QWidget* AOwner)
{
    if (!GWindow)
        GWindow = new TPlaybackQueueFrm(AOwner);
    GWindow->show();
    GWindow->raise();
    GWindow->activateWindow();
}

// Null when no window is open, including while a closed one still awaits deletion.
TPlaybackQueueFrm* PlaybackQueueWindow()
{
    return GWindow;
}
