/*
 * Lets the user walk the folders in a list and hand files to the playlist, the pre-listen player
 * or the cue tool. A path from the combo, a double-click or SetFolder ends in ShowFolder, which
 * stores FFolder, makes the model list it and rebuilds the combo. The rows arrive later through
 * the event loop, so code that looks for an entry right after a folder change may not find it yet.
 * Commands act on SelectedFile and do nothing without one.
 */
#include "library/fr_fileexplorer.h"

#include "controls/qvpanel.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "library/fr_fileexplorer_model.h"
#include "library/sv_panelinks.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

TFileExplorerFr::TFileExplorerFr(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("FileExplorerFr"));
    MarkAsFrame(this);
    JamShellCombo1 = new QComboBox(this);
    JamShellCombo1->setObjectName(QStringLiteral("JamShellCombo1"));
    JamShellCombo1->setEditable(true);
    // A typed path is not added as an item of its own; FillCombo rebuilds the items from the
    // folder that is really shown.
    JamShellCombo1->setInsertPolicy(QComboBox::NoInsert);
    QVPanel1 = new TQVPanel(this);
    QVPanel1->setObjectName(QStringLiteral("QVPanel1"));
    JamShellList1 = new QListView(QVPanel1);
    JamShellList1->setObjectName(QStringLiteral("JamShellList1"));
    JamShellList1->setViewMode(QListView::ListMode);
    JamShellList1->setUniformItemSizes(true);
    // Rows are laid out a batch at a time between events: a folder of 100,000 files never holds the thread.
    JamShellList1->setLayoutMode(QListView::Batched);
    JamShellList1->setBatchSize(2000);
    JamShellList1->setFrameShape(QFrame::NoFrame);
    JamShellList1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JamShellList1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JamShellList1->setContextMenuPolicy(Qt::CustomContextMenu);
    JamShellList1->installEventFilter(this);
    auto* inner = new QVBoxLayout(QVPanel1);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->addWidget(JamShellList1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(JamShellCombo1);
    layout->addWidget(QVPanel1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(QStringLiteral("Add to playlist (Ins)"), this, [this] { AddToPlaylist(); })
        ->setObjectName(QStringLiteral("AddToPlaylist1"));
    PopupMenu1->addAction(QStringLiteral("Refresh"), this, [this] { Refresh(); })
        ->setObjectName(QStringLiteral("Refresh1"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Prelisten"), this, [this] { Prelisten(); })
        ->setObjectName(QStringLiteral("Prelisten1"));
    PopupMenu1->addAction(QStringLiteral("Open in Cuebench"), this, [this] { Cuebench(); })
        ->setObjectName(QStringLiteral("Cuebench1"));
    PopupMenu1->addSeparator();
    connect(JamShellList1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { PopupMenu1->exec(JamShellList1->viewport()->mapToGlobal(APos)); });
    connect(JamShellList1, &QAbstractItemView::doubleClicked, this, [this] { DoubleClick(); });
    // An item carries its path as data and came from FillCombo, so it goes straight to ShowFolder,
    // while typed text below takes the check in SetFolder.
    connect(JamShellCombo1, &QComboBox::activated, this,
            [this](int AIdx) { ShowFolder(JamShellCombo1->itemData(AIdx).toString()); });
    connect(JamShellCombo1->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { SetFolder(JamShellCombo1->currentText()); });
    // FFolder is still empty here, so this makes a model without listing anything; the first
    // SetFolder starts the first listing.
    MakeModel();
}

TFileExplorerFr::~TFileExplorerFr() = default;

// An extension "mp3" becomes "*.mp3", the form that the model matches by a quick look-up instead
// of a regular expression.
QStringList TFileExplorerFr::NameFilters()
{
    QStringList filters;
    for (const QString& ext : PlayableExtensions())
        filters.append(QStringLiteral("*.") + ext);
    filters << QStringLiteral("*.m3u") << QStringLiteral("*.m3u8") << QStringLiteral("*.in");
    return filters;
}

// Puts a fresh model under the list and lists the current folder again. The view gets the new
// model before the old one is deleted, so it does not point at a dead one. setModel also gives the
// view a new selection model, which is why the handlers ask for selectionModel() at the time they
// run.
void TFileExplorerFr::MakeModel()
{
    TFolderListModel* old = FModel;
    FModel = new TFolderListModel(this);
    JamShellList1->setModel(FModel);
    delete old;
    // A change on disk lists the folder afresh: the entry selected before is selected again
    // (and shown) when its row arrives.
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The old rows still exist at this signal; after the reset neither the index nor its name
        // could be read.
        const QModelIndex idx = JamShellList1->currentIndex();
        FKeepEntry =
            idx.isValid() && JamShellList1->selectionModel()->isSelected(idx) ? idx.data().toString() : QString();
    });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int AFirst, int ALast) {
        // Rows come in slices, so this may run several times before the name turns up. Clearing
        // FKeepEntry ends the search and keeps later slices from moving the selection.
        for (int r = AFirst; r <= ALast && !FKeepEntry.isEmpty(); ++r)
            if (const QModelIndex idx = FModel->index(r); idx.data().toString() == FKeepEntry) {
                FKeepEntry.clear();
                JamShellList1->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
                JamShellList1->scrollTo(idx);
            }
    });
    if (!FFolder.isEmpty())
        ShowFolder(FFolder);
}

void TFileExplorerFr::Init()
{
    TranslateForm(this, QStringLiteral("Form1.MenuItems"));
    UpdateColors();
}

void TFileExplorerFr::UpdateColors()
{
    TColor lists = clWindow, frame = 0x808080;
    if (TProfileStd* profile = MainProfile()) {
        lists = profile->ListsColor;
        frame = profile->FrameColor;
    }
    // Names stay readable on a dark list colour.
    const QColor base = ColorToQColor(lists);
    for (QWidget* w : QList<QWidget*>{JamShellList1, JamShellCombo1}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, base);
        // A base of 0x202020 has lightness 32 and gets light grey text; 0x808080 has 128, which is
        // not below the limit, and gets black.
        pal.setColor(QPalette::Text, base.lightness() < 128 ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::black));
        w->setPalette(pal);
    }
    QVPanel1->SetFrameColor(ColorToQColor(frame));
}

QString TFileExplorerFr::Folder() const
{
    return FFolder;
}

// Checks the path before it is shown: an empty or missing one, or one that names a file, leads to
// the root. A relative path is made absolute first.
void TFileExplorerFr::SetFolder(const QString& AValue)
{
    const QFileInfo info(AValue);
    ShowFolder(!AValue.isEmpty() && info.isDir() ? info.absoluteFilePath() : QStringLiteral("/"));
}

void TFileExplorerFr::ShowFolder(const QString& APath)
{
    FFolder = QDir::cleanPath(APath);
    // The playable types are read after the pane is made: the filter follows them.
    FModel->SetFolder(FFolder, NameFilters());
    // This must follow the model's SetFolder, whose reset runs the handler that has just filled
    // FKeepEntry.
    FKeepEntry.clear(); // another folder, or the same one read again: nothing is kept
    FillCombo(FFolder);
}

void TFileExplorerFr::FillCombo(const QString& APath)
{
    // The folder and the folders above it, the root first.
    JamShellCombo1->blockSignals(true);
    JamShellCombo1->clear();
    QStringList chain;
    // For "/home/music" the chain becomes "/", "/home", "/home/music", and the last one is made
    // current. The climb also ends where cdUp fails, so a folder that has vanished cannot loop for
    // ever.
    for (QDir d(APath);;) {
        chain.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }
    for (const QString& p : chain)
        JamShellCombo1->addItem(p, p);
    JamShellCombo1->setCurrentIndex(JamShellCombo1->count() - 1);
    JamShellCombo1->blockSignals(false);
}

bool TFileExplorerFr::SelectEntry(const QString& AName)
{
    const int row = FModel->RowOf(AName);
    if (row < 0)
        return false;
    JamShellList1->selectionModel()->setCurrentIndex(FModel->index(row), QItemSelectionModel::ClearAndSelect);
    return true;
}

QString TFileExplorerFr::SelectedFile() const
{
    // The current index can outlive the selection, so it counts only while it is also selected.
    const QModelIndex idx = JamShellList1->currentIndex();
    if (!idx.isValid() || !JamShellList1->selectionModel()->isSelected(idx) || FModel->IsDir(idx))
        return {};
    return FModel->FilePath(idx);
}

void TFileExplorerFr::AddToPlaylist()
{
    const QString file = SelectedFile();
    // The permission is asked for last, so it is not requested when there is nothing to insert or
    // no playlist to take it.
    if (file.isEmpty() || !FLink || FLink->PlaylistIdx() == -1)
        return;
    // The same edit as from the search pane and the playlist view, under the same permission.
    if (!UAC::HasPerm(ucEditPlaylist, true))
        return;
    FLink->InsertAfterSelected({file});
}

void TFileExplorerFr::DoubleClick()
{
    const QModelIndex idx = JamShellList1->currentIndex();
    if (!idx.isValid())
        return;
    if (FModel->IsDir(idx)) {
        // From "/music/rock" the ".." row leads to "/music", worked out from FFolder; other folder
        // rows use the path the model builds.
        ShowFolder(idx.data().toString() == u".." ? QFileInfo(FFolder).dir().absolutePath() : FModel->FilePath(idx));
        return;
    }
    AddToPlaylist();
}

void TFileExplorerFr::Refresh()
{
    // A new model goes through ShowFolder, so the name filters are read again as well as the
    // folder; the selection is not kept.
    MakeModel();
}

void TFileExplorerFr::Prelisten()
{
    const QString file = SelectedFile();
    if (!file.isEmpty())
        if (TLibraryPaneServices* services = LibraryPaneServices())
            services->StartPrelisten(file, nullptr);
}

void TFileExplorerFr::Cuebench()
{
    const QString file = SelectedFile();
    if (!file.isEmpty())
        if (TLibraryPaneServices* services = LibraryPaneServices())
            services->LaunchCuebench(file);
}

bool TFileExplorerFr::eventFilter(QObject* AObj, QEvent* AEvent)
{
    if (AObj == JamShellList1 && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Insert) {
            // Insert on the numeric keypad carries KeypadModifier and counts as plain Insert. With
            // Shift, Ctrl or Alt the key adds nothing, but it is still swallowed and does not
            // reach the list.
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
                AddToPlaylist();
            return true;
        }
    }
    return QWidget::eventFilter(AObj, AEvent);
}
