#pragma once

// The scheduler pane: the event list as a tree with ten columns, groups and a day
// filter, the scheduler's "On" and "Manual" switches, and the commands on the
// events (add, edit, duplicate, delete, Run Now, files, groups, drag and drop,
// search, printing, columns). Several panes may exist; all show SchedulerEvents.
// Main thread only.

#include "platform/wnd/wnd.h"
#include "scheduler/fr_scheduler_model.h"
#include "scheduler/sv_scheduler_links.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class TVirtualTreeScheduler;

// What the pane needs of the window that hosts it.
class ISchedulerPaneHost
{
public:
    virtual ~ISchedulerPaneHost() = default;
    // Starts the event at AIdx of SchedulerEvents at once (the interpreter's Run Now).
    virtual void RunNowEvent(int32_t AIdx) = 0;
    // Saves the current profile without changing the current event file or the menus.
    virtual void SaveProfile() = 0;
    virtual QWidget* DialogParent() = 0;
    // The main window's time labels, after a rebuild.
    virtual void UpdateTimeLabels() {}
};

class TSchedulerFr : public QWidget, public TSchedulerPane
{
    Q_OBJECT
public:
    explicit TSchedulerFr(ISchedulerPaneHost* AHost, QWidget* AParent = nullptr);
    ~TSchedulerFr() override;

    // Font, translation, bottom bar, dialog folders, row height, header, grid, icons.
    void Init();
    // The profile's lists' colour (the system's without a profile) on the tree, on its rows
    // of the window colours and under the grid; again whenever the profile's look changes.
    void UpdateColors();
    // The column captions from section "ScheduleColumns"; raises std::runtime_error
    // when the tree has not exactly ten columns.
    void TranslateColumns();
    // The row height of every pane (-1: the last one given); rebuilds every pane.
    static void SetItemHeight(int AHeight);
    static int ItemHeight();
    void DoSortScheduleList();
    void PushSkipListUpdate() { FSkipListUpdate = true; }
    void CancelSkipListUpdate() { FSkipListUpdate = false; }
    bool SkipListUpdate() const { return FSkipListUpdate; }
    bool ShowGroups() const { return FShowGroups; }
    void SetShowGroups(bool AValue) { FShowGroups = AValue; }
    bool ShowFilters() const;
    // The menu items' handlers: they store the value, make the pane active and rebuild it.
    void Showgroups1Click(bool AChecked);
    void Filter1Click(bool AChecked);
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    void SetSort(int AColumn, bool ADescending);
    HWND Handle() const { return FMsgWnd.Handle(); }
    TVirtualTreeScheduler* Tree() const { return EventList; }

    QStringList MinimizedGroups;

    // TSchedulerPane
    void ClearTree() override;
    void RebuildTree() override;
    void RepaintTree() override;
    QList<TSchedule*> SelectedNodes() override;
    bool FilterBarVisible() override;
    bool DayFilterChecked(int ADay) override;
    bool EnabledFilterChecked() override;
    void ShowSchedulerOn(int AState) override;
    void ShowManual(bool AChecked) override;
    void ShowManualVisible(bool AVisible) override;
    void ShowSkipNextRun(bool AChecked) override;
    void EnableSwitches(bool AEnabled) override;

    // Display handlers.
    void cbScheduleClick();
    void chManualClick();
    void mSkipNextRunClick();
    void EventListHeaderClick(int AColumn);
    void EventListHeaderDragged();
    void cb_allClick();
    void DayBoxClick();
    void LayoutBottomBar();
    // Search from the find position; true when a row was found.
    bool FindNext(const QString& AText, bool ADown);

    // Commands. ATag: 1 add, 3 duplicate, 0 edit.
    void btsaddClick(int ATag);
    void btsdelClick();
    void RunNowClick();
    void Load1Click();
    void Import1Click();
    void Save1Click();
    void Saveselected1Click();
    void Clear1Click();
    void Print2Click();
    void Find1Click();
    void Renamegroup1Click();
    void EnableGroupClick(bool AEnable);
    void EnableEventsClick(bool AEnable);
    void Columns2Click();
    // Drops the selected rows on the row ATarget (drag and drop within this tree).
    void DropOn(const QModelIndex& ATarget);
    // Whether a drag may start (silent permission check).
    bool EventListDragAllowed();
    void EventListChange();
    // The menu a right click opens on that row: the group menu on a group row.
    QMenu* ContextMenuFor(const QModelIndex& AIndex);

    // Controls.
    QWidget* pnSchedulerTop;
    QCheckBox* cbSchedule;
    QCheckBox* chManual;
    QPushButton* btsstart;
    QToolButton* btRunNowOpt;
    QWidget* Panel26;
    QCheckBox* cb_all;
    QCheckBox* cb_day[7]; // cb_0 .. cb_6, Sunday .. Saturday
    QCheckBox* chFilterEnabled;
    TVirtualTreeScheduler* EventList;
    TSchedulerTreeModel* Model;
    QWidget* pnSchedulerBottom;
    QPushButton* btsadd;
    QPushButton* btsedit;
    QPushButton* btsdel;
    QPushButton* bts_listedit;
    QMenu* SchedulerListMenu;
    QMenu* pmSdlistGroup;
    QMenu* PopupMenu2;
    QMenu* RunNowMenu;
    QMenu* pmSchedulerHeader;
    QAction *Load1, *Save1, *Saveselected1, *Print2, *Import1, *Clear1, *Find1, *Filter1, *Showgroups1;
    QAction *Renamegroup1, *Enable1, *Disable1;
    QAction *Add1, *Edit1, *Delete1, *RunNow1, *Enable2, *Disable2, *Duplicate1;
    QAction* mSkipNextRun;
    QAction* Columns2;
    QTimer* tmrScheduleListSort;
    QPointer<QDialog> FindDialog; // owned by the dialog parent, or by the pane
    QLineEdit* FindText = nullptr;
    QRadioButton* FindDown = nullptr;
    QString ScheduleFolder; // the open and save dialogs' folder

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void CreateControls();
    void CreateMenus();
    void Recolour();
    void LayoutDayBoxes();
    void AutoSaveProfile();
    QList<TSchedulerTreeModel::TNode*> SelectedTreeNodes() const;
    TSchedulerTreeModel::TNode* FirstSelected() const;
    int SelectedIndex() const; // the one selected event's list index, -1 otherwise
    QIcon EventIcon(int AImageIndex) const;

    ISchedulerPaneHost* FHost;
    TMessageWindow FMsgWnd;
    bool FShowGroups = true;
    bool FSkipListUpdate = false;
    bool FRebuilding = false;
    bool FDayBoxesLaidOut = false;
    bool FMuteDayBoxes = false;
    int FSortColumn = -1;
    bool FSortDescending = false;
    const TSchedulerTreeModel::TNode* FFindPos = nullptr;
    QString FPrevFindText;
};

// Every pane that exists, in creation order.
QList<TSchedulerFr*> GetSchedulerFrames();
