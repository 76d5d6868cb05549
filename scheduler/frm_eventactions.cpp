// The event actions dialog.
#include "scheduler/frm_eventactions.h"

#include "controls/qvpossave.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

// Edits a list of scheduler actions as rows of plain text, one action to a row, in a modal dialog.
// SetRowsFromText splits a multi-line string into rows and ActionText joins them back, so the list
// widget itself is the only store and nothing is written elsewhere on OK. The Add menu appends
// rows from files, commands, comments or the wizard, while Edit and Delete work on the selection.
// Clicks on Add, the Delete key and row dragging arrive through eventFilter rather than through
// signals. The window position is restored on show and saved on the way out.
TEventActionsFrm::TEventActionsFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("EventActionsFrm"));
    setWindowTitle(QStringLiteral("Event actions"));
    auto* root = new QHBoxLayout(this);
    lActions2 = new QListWidget(this);
    lActions2->setObjectName(QStringLiteral("lActions2"));
    lActions2->setSelectionBehavior(QAbstractItemView::SelectRows);
    lActions2->setDragDropMode(QAbstractItemView::DragDrop);
    lActions2->setDefaultDropAction(Qt::MoveAction);
    // Both objects need the filter: drag and drop events go to the viewport, key presses to the
    // list widget itself.
    lActions2->viewport()->installEventFilter(this);
    lActions2->installEventFilter(this);
    root->addWidget(lActions2, 1);
    auto* side = new QVBoxLayout;
    auto tool = [this, side](const QString& AName, const QString& AText, const QString& AHint) {
        auto* b = new QToolButton(this);
        b->setObjectName(AName);
        b->setText(AText);
        b->setToolTip(AHint);
        b->setMinimumWidth(70);
        side->addWidget(b);
        return b;
    };
    BitBtn3 = tool(QStringLiteral("BitBtn3"), QStringLiteral("Add"), QStringLiteral("Add action"));
    BitBtn4 = tool(QStringLiteral("BitBtn4"), QStringLiteral("Edit"), QStringLiteral("Edit action"));
    BitBtn9 = tool(QStringLiteral("BitBtn9"), QStringLiteral("Delete"), QStringLiteral("Delete action"));
    side->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    side->addWidget(Button1);
    side->addWidget(Button2);
    root->addLayout(side);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* tracks = PopupMenu1->addAction(QStringLiteral("Track or playlist..."));
    tracks->setObjectName(QStringLiteral("Addtrackorplaylist1"));
    QAction* command = PopupMenu1->addAction(QStringLiteral("Command..."));
    command->setObjectName(QStringLiteral("Command1"));
    PopupMenu1->addSeparator();
    QAction* comment = PopupMenu1->addAction(QStringLiteral("Comment..."));
    comment->setObjectName(QStringLiteral("Comment1"));
    PopupMenu1->addSeparator();
    QAction* wizard = PopupMenu1->addAction(QStringLiteral("Wizard..."));
    wizard->setObjectName(QStringLiteral("Wizard1"));
    connect(tracks, &QAction::triggered, this, [this] { AddTracksClick(); });
    connect(command, &QAction::triggered, this, [this] { CommandClick(); });
    connect(comment, &QAction::triggered, this, [this] { CommentClick(); });
    connect(wizard, &QAction::triggered, this, [this] { WizardClick(); });
    // Add has no clicked handler; eventFilter opens the menu when the mouse button is released
    // over it.
    BitBtn3->installEventFilter(this);
    connect(BitBtn4, &QToolButton::clicked, this, [this] { EditClick(); });
    connect(BitBtn9, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(lActions2, &QListWidget::itemDoubleClicked, this, [this] { EditClick(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 320);
    FPosSave = new TQVPosSave(this);
    FPosSave->SetIniFileName(GetWindowPosFileName());
    FPosSave->SetKey(QStringLiteral("SV.EventActions"));
}

TEventActionsFrm::~TEventActionsFrm() = default;

// Replaces all rows. Empty lines are dropped, so "a.mp3\r\n\r\nb.mp3" gives two rows, but a line
// holding just spaces still becomes a row. CRLF, CR and LF are all accepted as breaks.
void TEventActionsFrm::SetRowsFromText(const QString& AText)
{
    lActions2->clear();
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : AText.split(breaks))
        if (!line.isEmpty())
            AddRow(line);
}

void TEventActionsFrm::AddRow(const QString& ACaption)
{
    lActions2->addItem(ACaption);
}

// Returns the captions exactly as shown, including the blank ones that ActionText leaves out.
QStringList TEventActionsFrm::Rows() const
{
    QStringList rows;
    for (int i = 0; i < lActions2->count(); ++i)
        rows << lActions2->item(i)->text();
    return rows;
}

// Joins the captions with CRLF and skips those that are blank after trimming, so the rows "a", "
// ", "b" give "a\r\nb". The trimming is just for the test; the caption is added untouched.
QString TEventActionsFrm::ActionText() const
{
    QString text;
    const int n = lActions2->count();
    for (int i = 0; i < n; ++i) {
        const QString caption = lActions2->item(i)->text();
        if (caption.trimmed().isEmpty())
            continue;
        text += caption;
        if (i != n - 1)
            text += QStringLiteral("\r\n");
    }
    return text;
}

void TEventActionsFrm::AddTracksClick()
{
    for (const QString& f : SchedOpenFiles(this, {}, MediaFilter, true))
        AddRow(f);
}

void TEventActionsFrm::CommandClick()
{
    QString entry;
    if (!EditCommandItem(entry))
        return;
    // Strips the suffix at the end only and in any letter case, so "stop.command" is listed as
    // "stop". Comments, by contrast, keep their ".comment" suffix in the row.
    static const QRegularExpression suffix(QStringLiteral("\\.command$"), QRegularExpression::CaseInsensitiveOption);
    AddRow(entry.remove(suffix));
}

void TEventActionsFrm::CommentClick()
{
    QString text;
    if (SchedInputQuery(QStringLiteral("Comment text"), QStringLiteral("Comment text"), text))
        AddRow(text + QStringLiteral(".comment"));
}

void TEventActionsFrm::WizardClick()
{
    QString res;
    if (RunScheduleWizard(this, res, true))
        AddRow(res);
}

void TEventActionsFrm::EditClick()
{
    QListWidgetItem* item = lActions2->currentItem();
    // The current row can stay set after its selection is cleared, so both are checked before
    // editing.
    if (!item || !item->isSelected())
        return;
    QString entry, title;
    // A result of 2 means entry holds the new text for the row. A result of 0 falls back to
    // editing the raw caption in an input box; any other result leaves the row as it was.
    const int r = EditSpecialItem(item->text(), {}, entry, title, false, false);
    if (r == 2) {
        item->setText(entry);
    } else if (r == 0) {
        QString text = item->text();
        if (SchedInputQuery(QStringLiteral("Edit"), {}, text))
            item->setText(text);
    }
}

void TEventActionsFrm::DeleteClick()
{
    if (MyMessageBox(MsgStr(31), {}, MB_ICONWARNING | MB_YESNO) != IDYES)
        return;
    // selectedItems returns a separate list, so items can be deleted while looping. Deleting a
    // QListWidgetItem also takes it out of its widget.
    for (QListWidgetItem* item : lActions2->selectedItems())
        delete item;
}

// Moves the current row so that it ends up at index ATo; a negative ATo means the last row. The
// index is applied after the removal: with A B C D, moving row 0 to 2 first leaves B C D, then
// inserts to give B C A D. So a row dragged down lands below the target, and one dragged up lands
// above it.
void TEventActionsFrm::MoveSelectedTo(int ATo)
{
    const int from = lActions2->currentRow();
    if (ATo < 0)
        ATo = lActions2->count() - 1;
    if (from < 0 || !lActions2->currentItem()->isSelected() || from == ATo)
        return;
    const QString caption = lActions2->item(from)->text();
    delete lActions2->takeItem(from);
    lActions2->insertItem(ATo, caption);
    lActions2->setCurrentRow(ATo);
}

bool TEventActionsFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == BitBtn3 && AEvent->type() == QEvent::MouseButtonRelease) {
        PopupMenu1->popup(static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint());
        return true;
    }
    if (AObject == lActions2 && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // Delete pressed with a modifier is left to the list's default handling.
        if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier) {
            DeleteClick();
            return true;
        }
    }
    if (AObject == lActions2->viewport()) {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            // Accepts drags that began in this list and refuses those from elsewhere.
            if (e->source() == lActions2)
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        if (AEvent->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(AEvent);
            if (e->source() == lActions2) {
                // A drop below the last row has no valid index, so -1 is passed and the row goes
                // to the end.
                const QModelIndex at = lActions2->indexAt(e->position().toPoint());
                MoveSelectedTo(at.isValid() ? at.row() : -1);
                // The row has already been moved here. Reporting a move would make the Qt view
                // that started the drag remove its selected rows afterwards, losing the moved one.
                e->setDropAction(Qt::IgnoreAction);
                e->accept();
            }
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

void TEventActionsFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    TranslateForm(this, QStringLiteral("EventActions"));
    ApplyAuxFont(this);
    if (SystemIni() && SystemIni()->ScreenReaderMode)
        SetEmptyButtonCaptionsFromHints(this);
    // The saved position must be restored first, since the off-screen check has to judge where the
    // window will really be.
    FPosSave->RestorePos();
    CenterFormIfOffscreen(this);
}

void TEventActionsFrm::closeEvent(QCloseEvent* AEvent)
{
    FPosSave->SavePos();
    QDialog::closeEvent(AEvent);
}

// OK, Cancel and Escape end here through accept and reject, so the position is saved before the
// base class hides the dialog.
void TEventActionsFrm::done(int AResult)
{
    FPosSave->SavePos();
    QDialog::done(AResult);
}
