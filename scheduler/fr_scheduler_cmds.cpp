// The scheduler pane's commands: the menus, the event editor's add, edit and
// duplicate, delete, Run Now, event files, groups, drag and drop, selection feedback.
#include "scheduler/fr_scheduler.h"

#include "controls/qvvirtualtrees.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/inifiles.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/uac.h"
#include "platform/sys/sys_msgbox.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/frm_event.h"
#include "scheduler/frm_schedulercolumns.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_print.h"
#include "scheduler/sv_scheduler_ui.h"
#include "scheduler/sv_scheduler_views.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <stdexcept>

namespace {

// Load, import, save and save selected share this filter, so their dialogs list the same kind of
// file.
const QString EventFileFilter = QStringLiteral("Schedule (*.sdl)|*.sdl");

// Makes one menu entry and returns it so that CreateMenus can keep it in a member.
// QMenu::addAction gives the action to AMenu as its owner, so the pointer lives as long as the
// menu and no caller has to free it.
QAction* AddItem(QMenu* AMenu, const QString& AName, const QString& ACaption, int ATag = -1)
{
    QAction* a = AMenu->addAction(ACaption);
    a->setObjectName(AName);
    // Zero is a real tag, used by Edit and Disable, so the test looks for a negative number. The
    // default of -1 leaves the action without data.
    if (ATag >= 0)
        a->setData(ATag);
    return a;
}

} // namespace

// Builds the five popup menus first and then wires actions, buttons and context menus to the
// handlers. The buttons and EventList must exist before this runs, because the connections at the
// end use them. The menus are children of the pane, and the pane is also the context object of
// each connection, so both go away with it.
void TSchedulerFr::CreateMenus()
{
    SchedulerListMenu = new QMenu(this);
    SchedulerListMenu->setObjectName(QStringLiteral("SchedulerListMenu"));
    Load1 = AddItem(SchedulerListMenu, QStringLiteral("Load1"), QStringLiteral("Load..."));
    Save1 = AddItem(SchedulerListMenu, QStringLiteral("Save1"), QStringLiteral("Save..."));
    Saveselected1 = AddItem(SchedulerListMenu, QStringLiteral("Saveselected1"), QStringLiteral("Save selected..."));
    SchedulerListMenu->addSeparator();
    Print2 = AddItem(SchedulerListMenu, QStringLiteral("Print2"), QStringLiteral("Print..."));
    SchedulerListMenu->addSeparator();
    Import1 = AddItem(SchedulerListMenu, QStringLiteral("Import1"), QStringLiteral("Import..."));
    SchedulerListMenu->addSeparator();
    Clear1 = AddItem(SchedulerListMenu, QStringLiteral("Clear1"), QStringLiteral("Clear"));
    SchedulerListMenu->addSeparator();
    Find1 = AddItem(SchedulerListMenu, QStringLiteral("Find1"), QStringLiteral("Find..."));
    Filter1 = AddItem(SchedulerListMenu, QStringLiteral("Filter1"), QStringLiteral("Show filters"));
    Filter1->setCheckable(true);
    Showgroups1 = AddItem(SchedulerListMenu, QStringLiteral("Showgroups1"), QStringLiteral("Show groups"));
    Showgroups1->setCheckable(true);
    // Setting the check mark here does not run Showgroups1Click: QAction emits triggered on user
    // activation, not on setChecked.
    Showgroups1->setChecked(true);

    pmSdlistGroup = new QMenu(this);
    pmSdlistGroup->setObjectName(QStringLiteral("pmSdlistGroup"));
    Renamegroup1 = AddItem(pmSdlistGroup, QStringLiteral("Renamegroup1"), QStringLiteral("Rename group..."));
    pmSdlistGroup->addSeparator();
    Enable1 = AddItem(pmSdlistGroup, QStringLiteral("Enable1"), QStringLiteral("Enable"), 1);
    Disable1 = AddItem(pmSdlistGroup, QStringLiteral("Disable1"), QStringLiteral("Disable"), 0);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The tags 1, 0 and 3 repeat the codes btsaddClick takes, but the connections below pass those
    // codes as literals. Changing a tag here therefore does not change what the handler receives;
    // both places have to be kept in step.
    Add1 = AddItem(PopupMenu2, QStringLiteral("Add1"), QStringLiteral("Add"), 1);
    Edit1 = AddItem(PopupMenu2, QStringLiteral("Edit1"), QStringLiteral("Edit"), 0);
    Delete1 = AddItem(PopupMenu2, QStringLiteral("Delete1"), QStringLiteral("Delete"));
    PopupMenu2->addSeparator();
    RunNow1 = AddItem(PopupMenu2, QStringLiteral("RunNow1"), QStringLiteral("Run Now"));
    PopupMenu2->addSeparator();
    Enable2 = AddItem(PopupMenu2, QStringLiteral("Enable2"), QStringLiteral("Enable"), 1);
    Disable2 = AddItem(PopupMenu2, QStringLiteral("Disable2"), QStringLiteral("Disable"), 0);
    PopupMenu2->addSeparator();
    Duplicate1 = AddItem(PopupMenu2, QStringLiteral("Duplicate1"), QStringLiteral("Duplicate"), 3);
    // Nothing is selected yet, so the entries that need a row start disabled. EventListChange
    // switches them from then on, and Add stays enabled because it needs no selection.
    Edit1->setEnabled(false);
    Duplicate1->setEnabled(false);
    Delete1->setEnabled(false);
    RunNow1->setEnabled(false);

    RunNowMenu = new QMenu(this);
    RunNowMenu->setObjectName(QStringLiteral("RunNowMenu"));
    mSkipNextRun = AddItem(RunNowMenu, QStringLiteral("mSkipNextRun"),
                           QStringLiteral("If Run Now was used, skip the next scheduled launch"));
    mSkipNextRun->setCheckable(true);

    pmSchedulerHeader = new QMenu(this);
    pmSchedulerHeader->setObjectName(QStringLiteral("pmSchedulerHeader"));
    Columns2 = AddItem(pmSchedulerHeader, QStringLiteral("Columns2"), QStringLiteral("Columns..."));

    connect(Load1, &QAction::triggered, this, [this] { Load1Click(); });
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(Saveselected1, &QAction::triggered, this, [this] { Saveselected1Click(); });
    connect(Print2, &QAction::triggered, this, [this] { Print2Click(); });
    connect(Import1, &QAction::triggered, this, [this] { Import1Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(Find1, &QAction::triggered, this, [this] { Find1Click(); });
    // triggered carries the new check state, which is handed on so the handler need not read the
    // action back.
    connect(Filter1, &QAction::triggered, this, [this](bool c) { Filter1Click(c); });
    connect(Showgroups1, &QAction::triggered, this, [this](bool c) { Showgroups1Click(c); });
    connect(Renamegroup1, &QAction::triggered, this, [this] { Renamegroup1Click(); });
    connect(Enable1, &QAction::triggered, this, [this] { EnableGroupClick(true); });
    connect(Disable1, &QAction::triggered, this, [this] { EnableGroupClick(false); });
    connect(Add1, &QAction::triggered, this, [this] { btsaddClick(1); });
    connect(Edit1, &QAction::triggered, this, [this] { btsaddClick(0); });
    connect(Duplicate1, &QAction::triggered, this, [this] { btsaddClick(3); });
    connect(Delete1, &QAction::triggered, this, [this] { btsdelClick(); });
    connect(RunNow1, &QAction::triggered, this, [this] { RunNowClick(); });
    connect(Enable2, &QAction::triggered, this, [this] { EnableEventsClick(true); });
    connect(Disable2, &QAction::triggered, this, [this] { EnableEventsClick(false); });
    connect(mSkipNextRun, &QAction::triggered, this, [this] { mSkipNextRunClick(); });
    connect(Columns2, &QAction::triggered, this, [this] { Columns2Click(); });

    // Buttons call the same handlers with the same codes as the menu entries, so permission checks
    // and refreshes live in the handlers and not here.
    connect(btsadd, &QPushButton::clicked, this, [this] { btsaddClick(1); });
    connect(btsedit, &QPushButton::clicked, this, [this] { btsaddClick(0); });
    connect(btsdel, &QPushButton::clicked, this, [this] { btsdelClick(); });
    connect(btsstart, &QPushButton::clicked, this, [this] { RunNowClick(); });
    connect(bts_listedit, &QPushButton::clicked, this, [this] { PopupMenuBelow(bts_listedit, SchedulerListMenu); });
    connect(btRunNowOpt, &QToolButton::clicked, this, [this] {
        if (UAC::HasPerm(ucScheduler, true))
            PopupMenuBelow(btRunNowOpt, RunNowMenu);
    });
    // For a scroll area such as the tree, the requested position is in viewport coordinates. That
    // is why it goes to indexAt unchanged and is mapped to the screen through the viewport;
    // mapping through EventList itself would shift the menu by the header and frame.
    connect(EventList, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        ContextMenuFor(EventList->indexAt(APos))->popup(EventList->viewport()->mapToGlobal(APos));
    });
    connect(EventList->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { pmSchedulerHeader->popup(EventList->header()->mapToGlobal(APos)); });
}

// Saves the profile after a change to the events, provided a profile is loaded, its AutoSavePrf
// option is on and the pane has a host to do the saving. In other cases it quietly does nothing,
// so callers need no check of their own.
void TSchedulerFr::AutoSaveProfile()
{
    if (MainProfile() && MainProfile()->AutoSavePrf && FHost)
        FHost->SaveProfile();
}

// Gives the list position of the selected event, or -1 when nothing, several rows or a group row
// is selected. The position is looked up on each call because list positions shift as events are
// added, moved or deleted; use it at once and do not keep it.
int TSchedulerFr::SelectedIndex() const
{
    const auto nodes = SelectedTreeNodes();
    if (nodes.size() != 1 || !nodes.first()->Event)
        return -1;
    return SchedulerEvents().IndexOf(nodes.first()->Event);
}

// Keeps buttons and menu entries in step with the selection. Editing, duplicating and running need
// exactly one event row, the same condition SelectedIndex applies, while deleting is offered for
// any non-empty selection.
void TSchedulerFr::EventListChange()
{
    const auto nodes = SelectedTreeNodes();
    const bool oneEvent = nodes.size() == 1 && nodes.first()->Event;
    btsstart->setEnabled(oneEvent);
    btRunNowOpt->setEnabled(oneEvent);
    btsedit->setEnabled(oneEvent);
    Edit1->setEnabled(oneEvent);
    Duplicate1->setEnabled(oneEvent);
    RunNow1->setEnabled(oneEvent);
    btsdel->setEnabled(!nodes.isEmpty());
    Delete1->setEnabled(!nodes.isEmpty());
}

// Picks the menu for the row under the mouse: the group menu for a group row, the event menu for
// an event row or for empty space, where NodeOf gives null and Add is still of use.
QMenu* TSchedulerFr::ContextMenuFor(const QModelIndex& AIndex)
{
    const auto* n = Model->NodeOf(AIndex);
    // Renamegroup1Click and EnableGroupClick read the first selected row, not the clicked one, so
    // the group row must become the sole selection before its menu opens.
    if (n && !n->Event) {
        // The group menu works on the row under the mouse.
        EventList->selectionModel()->setCurrentIndex(Model->IndexOf(n),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return pmSdlistGroup;
    }
    return PopupMenu2;
}

// ---------------------------------------------------------------------------
// Add, edit, duplicate

void TSchedulerFr::btsaddClick(int ATag)
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const bool isNew = ATag == 1 || ATag == 3;
    TEventFrm frm(FHost ? FHost->DialogParent() : this);
    // Collects the distinct group names for the editor's combo box. Case is ignored and the first
    // spelling wins: News, news, Jingles gives News and Jingles.
    QStringList groups;
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const QString& g = list[i]->GroupName;
        if (!g.isEmpty() && !groups.contains(g, Qt::CaseInsensitive))
            groups << g;
    }
    frm.edGroupName->addItems(groups);
    // Without a single selected event there is nothing to edit, so code 0 stops here. Codes 1 and
    // 3 go on; a duplicate without a selection then takes the defaults branch, just like Add.
    const int idx = SelectedIndex();
    if (idx == -1 && !isNew)
        return;
    std::unique_ptr<TSchedule> fresh;
    TSchedule* edited = nullptr;
    if (isNew) {
        frm.IsNew = true;
        fresh = std::make_unique<TSchedule>();
        if (ATag == 3 && idx >= 0) {
            list[idx]->CloneTo(*fresh);
            // A copy is a new event: nothing of the original's runs carries over.
            fresh->WasStartedLast = false;
            fresh->StartTime = 0;
            fresh->StartFlag = false;
            fresh->StartedByDtmf = false;
            fresh->Cooldown = 0;
        } else {
            // A broken default file must not block adding an event: the error is shown, and the
            // editor still opens with whatever the new event holds at that point. A file that does
            // not exist is a normal case and raises no message.
            try {
                const QString fn = GetDefaultEventFileName();
                if (QFileInfo::exists(fn)) {
                    if (!QFileInfo(fn).isFile() || !QFileInfo(fn).isReadable())
                        throw std::runtime_error(QStringLiteral("Cannot read file %1").arg(fn).toStdString());
                    TMemIniFile ini(fn, TMemIniFile::ieUtf8);
                    ReadEvent(ini, *fresh, QStringLiteral("DefaultEvent"));
                }
            } catch (const std::exception& e) {
                MyMessageBox(QStringLiteral("Error loading default option set for event: ") +
                                 QString::fromUtf8(e.what()),
                             QStringLiteral("Error"), MB_ICONERROR);
            }
            // The action and the dates are set after the defaults are read, so they override
            // anything stored there. A new event starts with no action and with today's date at
            // midnight.
            fresh->FileName.clear();
            fresh->Time = DateOf(SchedulerNow());
            fresh->DelTaskTime = fresh->Time;
        }
        frm.EditItem = fresh.get();
    } else {
        // The editor works on a copy: a command may free the live event while the dialog
        // is open, and OK then writes into it only when it is still in the list.
        edited = list[idx];
        fresh = std::make_unique<TSchedule>();
        edited->CloneTo(*fresh);
        // The working copy takes over the Id explicitly, since it stands for the same event. The
        // duplicate branch has no such line, because its copy is a different event.
        fresh->Id = edited->Id;
        frm.EditItem = fresh.get();
    }
    // A dialog that was not accepted may still ask for a deletion through DeleteItem. That applies
    // only to an existing event; for a new one the unsaved object is simply freed on return.
    if (SchedRunDialog(&frm) != QDialog::Accepted) {
        if (edited && frm.DeleteItem) {
            // The event may have moved while the dialog was open.
            const int32_t now = SchedulerEvents().IndexOf(edited);
            if (now >= 0)
                DeleteEvent(now, true);
            UpdateSchedulerFrames(false);
        }
        return;
    }
    // After OK there are three outcomes: a new event is added, an edited one is added as a
    // separate event, or the edit is written back into the original. If the original has left the
    // list meanwhile, the edit is dropped, and edited is never dereferenced.
    std::unique_ptr<TSchedule> added;
    if (isNew)
        added = std::move(fresh);
    else if (frm.SaveAsNew)
        added = frm.TakeNewItem();
    else if (SchedulerEvents().IndexOf(edited) >= 0)
        frm.SaveToEvent(edited);
    if (added) {
        added->StartFlag = true;
        added->StartTime = SchedulerNow();
        // This is the value the tree model calls NotScheduled, so while it stands the event sorts
        // behind enabled events that have a nearer countdown.
        added->IntTimeToStart = 2147483647.0;
        SchedulerEvents().Add(std::move(added));
    }
    UpdateSchedulerFrames(false);
    UpdateDTMFChecker();
    AutoSaveProfile();
}

// ---------------------------------------------------------------------------
// Delete, Run Now

void TSchedulerFr::btsdelClick()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const auto nodes = SelectedTreeNodes();
    if (nodes.isEmpty())
        return;
    QString question = MsgStr(31);
    if (PlayerIni() && PlayerIni()->DeleteEventShowName && nodes.size() == 1 && nodes.first()->Event) {
        QString name = GetEventDisplayName(*nodes.first()->Event);
        // Long names are cut to 20 characters to keep the question short: "Morning news bulletin"
        // has 21 and is shown as "Morning news bulleti...", while a name of exactly 20 stays
        // whole.
        if (name.size() > 20)
            name = name.left(20) + QStringLiteral("...");
        question += QStringLiteral(" (Event: %1)").arg(name);
    }
    if (MyMessageBox(question, QStringLiteral("Delete event(s)"), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // Event pointers are copied out of the nodes here, because clearing the views below takes the
    // nodes away.
    QList<TSchedule*> events;
    for (const auto* n : nodes)
        if (n->Event)
            events << n->Event;
    // The trees let go of every event before any is freed.
    ClearSchedulerViews();
    int missing = 0;
    for (TSchedule* e : events) {
        // The position is looked up for each event in turn, since every deletion shifts the ones
        // behind it. An event no longer in the list is counted, and the count leads to a single
        // message after the views are refreshed.
        const int32_t i = SchedulerEvents().IndexOf(e);
        if (i < 0)
            ++missing;
        else
            DeleteEvent(i, false);
    }
    UpdateSchedulerFrames(false);
    AutoSaveProfile();
    if (missing)
        MyMessageBox(QStringLiteral("Deleting non existing scheduled event."), QStringLiteral("Error"), MB_ICONERROR);
}

// Running an event has its own permission, ucRunNow, apart from the ucScheduler right that editing
// needs. The host is given a list position, so the selected event is first looked up in the list
// and ignored if it is not there.
void TSchedulerFr::RunNowClick()
{
    if (!UAC::HasPerm(ucRunNow, true))
        return;
    const auto* n = FirstSelected();
    if (!n || !n->Event)
        return;
    const int32_t idx = SchedulerEvents().IndexOf(n->Event);
    if (idx >= 0 && FHost)
        FHost->RunNowEvent(idx);
}

// ---------------------------------------------------------------------------
// Event files

void TSchedulerFr::Load1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const QString fn = SchedOpenFile(this, ScheduleFolder, EventFileFilter);
    if (!fn.isEmpty())
        LoadEvents(fn, false);
}

void TSchedulerFr::Import1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const QString fn = SchedOpenFile(this, ScheduleFolder, EventFileFilter);
    if (!fn.isEmpty())
        LoadEvents(fn, true);
}

void TSchedulerFr::Save1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const QString fn = SchedSaveFile(this, ScheduleFolder, EventFileFilter, QStringLiteral("sdl"));
    if (!fn.isEmpty())
        SaveEvents(fn);
}

void TSchedulerFr::Saveselected1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const QString fn = SchedSaveFile(this, ScheduleFolder, EventFileFilter, QStringLiteral("sdl"));
    if (fn.isEmpty())
        return;
    // The pane is set as the active frame before the save that is limited to selected events, so
    // this order has to be kept.
    SchedulerState().SetActiveFrame(this);
    SaveEvents(fn, soSelectedOnly);
}

// Asks with the same message text as btsdelClick, under a different title, and clears only on an
// explicit Yes.
void TSchedulerFr::Clear1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    if (MyMessageBox(MsgStr(31), QStringLiteral("Clear list"), MB_ICONQUESTION | MB_YESNO) == IDYES)
        ClearEvents(true);
}

void TSchedulerFr::Print2Click()
{
    PrintSchedule();
}

void TSchedulerFr::Columns2Click()
{
    TSchedulerColumnsFrm::ShowForm(this);
}

// ---------------------------------------------------------------------------
// Groups

void TSchedulerFr::Renamegroup1Click()
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const auto* first = FirstSelected();
    if (!first || first->Event)
        return;
    // The name is copied before the input dialog opens, so nothing after it depends on the tree
    // node, which a rebuild could have replaced in the meantime.
    const QString old = first->GroupName;
    QString name = old;
    if (!SchedInputQuery(QStringLiteral("Group"), QStringLiteral("New group name:"), name))
        return;
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i]->GroupName == old)
            list[i]->GroupName = name;
    UpdateSchedulerFrames(false);
}

// Works from the first selected row and changes nothing if that is an event. It sets the flag on
// the events in the list, not on the visible child rows, and then rebuilds the frames.
void TSchedulerFr::EnableGroupClick(bool AEnable)
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    const auto nodes = SelectedTreeNodes();
    if (nodes.isEmpty())
        return;
    if (!nodes.first()->Event) {
        const QString group = nodes.first()->GroupName;
        const TScheduleList& list = SchedulerEvents();
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list[i]->GroupName == group)
                list[i]->EnabledEvent = AEnable;
    }
    UpdateSchedulerFrames(false);
}

// Here the selected rows point straight at their events, so the flag is set without a list lookup.
// A repaint is enough, as no row is added, removed or regrouped.
void TSchedulerFr::EnableEventsClick(bool AEnable)
{
    if (!UAC::HasPerm(ucScheduler, true))
        return;
    for (const auto* n : SelectedTreeNodes())
        if (n->Event)
            n->Event->EnabledEvent = AEnable;
    RepaintTree();
}

// ---------------------------------------------------------------------------
// Drag and drop

bool TSchedulerFr::EventListDragAllowed()
{
    return UAC::HasPerm(ucScheduler, false);
}

// Moves the selected events to the group of the target row and, when the target is an event, also
// to its place in the list. Dropping on a group row changes the group but leaves the list order
// alone. The permission is checked again here, and a selection above 500 rows is refused.
void TSchedulerFr::DropOn(const QModelIndex& ATarget)
{
    const auto nodes = SelectedTreeNodes();
    const auto* target = Model->NodeOf(ATarget);
    if (!EventListDragAllowed() || nodes.size() > 500 || !target)
        return;
    QString group;
    TSchedule* targetEvent = nullptr;
    if (!target->Event) {
        group = target->GroupName;
    } else {
        // A top-level event has no parent row, so the name is empty and the moved events leave
        // their groups.
        group = target->Parent ? target->Parent->GroupName : QString();
        targetEvent = target->Event;
    }
    // The selection is reduced to event pointers first, because the list changes below while the
    // tree nodes still describe the old order.
    QList<TSchedule*> moved;
    for (const auto* n : nodes)
        if (n->Event)
            moved << n->Event;
    bool lost = false;
    EventList->setUpdatesEnabled(false);
    for (TSchedule* e : moved)
        e->GroupName = group;
    if (targetEvent && SchedulerEvents().IndexOf(targetEvent) >= 0) {
        // Each moved event goes just before the one moved before it (the first before
        // the target), whichever side it came from: the last moved ends up first.
        TSchedule* anchor = targetEvent;
        // With the list A B C D, dragging A and then D onto C gives B A C D after the first step
        // and B D A C after the second.
        for (TSchedule* e : moved) {
            // The target may be part of the selection. It is the fixed point the others are placed
            // against, so it stays where it is.
            if (e == targetEvent)
                continue;
            const int32_t from = SchedulerEvents().IndexOf(e);
            if (from < 0) {
                lost = true;
                continue;
            }
            auto owned = SchedulerEvents().Extract(from);
            // The anchor is looked up after the extraction, because taking out an event in front
            // of it moves it down by one. Extract hands over ownership and Insert takes it back,
            // so the event object and the pointers to it stay valid throughout.
            SchedulerEvents().Insert(SchedulerEvents().IndexOf(anchor), std::move(owned));
            anchor = e;
        }
    }
    EventList->setUpdatesEnabled(true);
    FMsgWnd.Post(WM_APP);
    if (lost)
        MyMessageBox(QStringLiteral("Event does not exist in the list."), QStringLiteral("Error"), MB_ICONERROR);
}
