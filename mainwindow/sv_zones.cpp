// The work zones: page builders, the zone handler, and the zones' state in the profile.
#include "mainwindow/sv_zones.h"

#include "broadcast/fr_stats.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvvirtualtrees.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "library/fr_fileexplorer.h"
#include "library/fr_search.h"
#include "mainwindow/QVCartPanel.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/fr_webpane.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_tabstrip.h"
#include "playout/fr_auxplayer.h"
#include "playout/frm_prelisten.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_views.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include <stdexcept>

// The main area's move of a tab with its record and page content (plmain_tabs.cpp).
int MoveAreaTab(TPlaylistTabs* ARecords, TQVPageControl2* APages, QTabBar* AStrip, int AFrom, int ATo);

namespace {

// The page's first direct child of type T. The frames carry no meta-object of their own,
// so findChild<T> would answer any widget: the type is checked with dynamic_cast.
template <class T> T* PageFrame(TQVPageControl2* APages, int AIndex)
{
    // A null page control or a missing page answers null, so the save and load loops can ask for
    // each record without checking first whether its page holds a panel.
    QWidget* page = APages ? APages->GetPage(AIndex) : nullptr;
    if (!page)
        return nullptr;
    // Only direct children are examined, in the order they were added. The page's layout is a
    // child too and fails the cast. A frame nested inside another widget would not be found, so
    // panels must be created with the page itself as parent.
    for (QObject* child : page->children())
        if (auto* frame = dynamic_cast<T*>(child))
            return frame;
    return nullptr;
}

} // namespace

TCartMachineFr* ZoneCartFrame(TQVPageControl2* APages, int AIndex)
{
    return PageFrame<TCartMachineFr>(APages, AIndex);
}

void SaveZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, TCartPanelSet* ASet)
{
    if (!ATabs || !ASet)
        return;
    for (int i = 0; i < ATabs->Count(); ++i) {
        // The item is added before the type test, so that tabs without a wall also take a slot.
        // Starting from an empty set with the tabs web, cart, notepad, the wall lands in item 1,
        // which is where LoadZoneCartWalls looks for tab 1. Items are appended and nothing is
        // cleared here, so the set has to be empty on entry for the indexes to match.
        TCartPanelSetItem* item = ASet->Add();
        item->Caption.clear();
        if (ATabs->GetItem(i)->TabType != 2)
            continue;
        TCartMachineFr* fr = ZoneCartFrame(APages, i);
        if (!fr || !fr->CP)
            continue;
        StoreCartSet(fr->CP, item);
        item->HotKeyBase = fr->CP->HotKeyBase();
        item->OneAtATime = fr->CP->OneAtATime;
    }
}

void LoadZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, const TCartPanelSet* ASet)
{
    if (!ATabs || !ASet)
        return;
    for (int i = 0; i < ATabs->Count() && i < ASet->Count(); ++i) {
        if (ATabs->GetItem(i)->TabType != 2)
            continue;
        TCartMachineFr* fr = ZoneCartFrame(APages, i);
        if (!fr || !fr->CP)
            continue;
        const TCartPanelSetItem* item = ASet->GetItem(i);
        // When the grid is refused, the continue below also skips the hot-key base and the
        // one-at-a-time flag, so the panel does not end up with half of the stored settings.
        if (!ApplyCartSet(item, fr->CP)) {
            LogEvent(QStringLiteral("Cart wall of tab %1 not loaded: %2 x %3 is outside 1..20")
                         .arg(ATabs->GetItem(i)->Caption)
                         .arg(item->Cols)
                         .arg(item->Rows),
                     rtError);
            continue;
        }
        fr->CP->SetHotKeyBase(item->HotKeyBase);
        fr->CP->OneAtATime = item->OneAtATime;
    }
}

void ChangeZoneCartFonts(TQVPageControl2* APages)
{
    const TProfile* p = MainProfile();
    if (!APages || !p)
        return;
    // The font is converted once for all pages. Each frame gets the font before UpdateLayout, so
    // the layout is worked out with the new one.
    const QFont font = TFontToQFont(*p->GetCartWallFont());
    for (int i = 0; i < APages->PageCount(); ++i)
        if (TCartMachineFr* fr = ZoneCartFrame(APages, i)) {
            fr->SetFont(font);
            fr->UpdateLayout();
        }
}

TWebPane* ZoneWebFrame(TQVPageControl2* APages, int AIndex)
{
    return PageFrame<TWebPane>(APages, AIndex);
}

void SaveZoneWebAddresses(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    if (!ATabs)
        return;
    // A web tab whose page has no browser yet is passed over and keeps the FileName it had. A save
    // made before InitZoneWebBrowsers has run therefore does not wipe the stored addresses.
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == 1)
            if (TWebPane* fr = ZoneWebFrame(APages, i))
                ATabs->GetItem(i)->FileName = fr->LastNavAddress();
}

// A browser filling page AIndex (pages built before start-up finished stay empty).
static TWebPane* MakeZoneWebFrame(TQVPageControl2* APages, int AIndex)
{
    QWidget* page = APages ? APages->GetPage(AIndex) : nullptr;
    if (!page)
        return nullptr;
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    // A widget can hold only one layout, so a new one is made only when the page has none. If the
    // page has a layout of another kind, the browser becomes a plain child of the page and is not
    // placed in that layout.
    if (!layout && !page->layout()) {
        layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* fr = NewWebPane(page);
    if (layout)
        layout->addWidget(fr);
    // Qt keeps a child hidden when it is added to a parent that is already visible, so it has to
    // be shown explicitly.
    fr->show();
    return fr;
}

void InitZoneWebBrowsers(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    if (!ATabs)
        return;
    // This completes the pages that AddZoneTabPage left empty because AWebNow was false. A browser
    // already on the page is reused, so a second call adds no second one, but it does run Init
    // again and reopens the recorded address.
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == 1)
            if (TWebPane* fr = ZoneWebFrame(APages, i) ? ZoneWebFrame(APages, i) : MakeZoneWebFrame(APages, i)) {
                fr->Init();
                fr->SetLastNavAddress(ATabs->GetItem(i)->FileName);
            }
}

// --- Pages --------------------------------------------------------------------------------------

namespace {

// What the zones' scheduler views need of the main window.
class TZoneSchedulerHost : public ISchedulerPaneHost
{
public:
    // The main window is looked up on each call and not stored, so a request that arrives while
    // there is no window does nothing.
    void RunNowEvent(int32_t AIdx) override
    {
        if (TForm1* f = MainForm())
            f->Core()->RunNowEvent(AIdx);
    }
    void SaveProfile() override
    {
        if (TForm1* f = MainForm())
            f->SaveProfileKeepingScheduleFile();
    }
    QWidget* DialogParent() override { return MainForm(); }
    void UpdateTimeLabels() override
    {
        if (TForm1* f = MainForm())
            f->UpdateTimeLabels();
    }
};

TZoneSchedulerHost& SchedulerHost()
{
    // One host serves the scheduler frames of all zones. The frames are given its address, so it
    // must outlive them, which a function static does.
    static TZoneSchedulerHost host;
    return host;
}

QVBoxLayout* PageLayout(QWidget* APage)
{
    // AddZoneTabPage works through this layout. A new one starts without margins, and the panel's
    // own margin is set when the panel is put in.
    if (auto* layout = qobject_cast<QVBoxLayout*>(APage->layout()))
        return layout;
    auto* layout = new QVBoxLayout(APage);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

template <class T> T* Frame(TQVPageControl2* APages, int AIndex)
{
    return PageFrame<T>(APages, AIndex);
}

} // namespace

namespace {
// Read only while a search or file-explorer page is being built. Panes that already exist keep the
// link they were given, so it has to be set before the zone's tabs are built. The pointer is not
// owned here.
TLibraryPlayerLink* GPaneLink = nullptr;
} // namespace

void SetZonePanePlayerLink(TLibraryPlayerLink* ALink)
{
    GPaneLink = ALink;
}

ISchedulerPaneHost& ZoneSchedulerHost()
{
    return SchedulerHost();
}

void AddZoneTabPage(TPlaylistTabs* ATabs, QTabBar* AStrip, TQVPageControl2* APages, bool AFromProfile, bool AWebNow,
                    int AIndex)
{
    // The record must already be in ATabs. The tab and the page are both appended at the end, so
    // strip, pages and records share indexes only when records are built in ascending order or
    // AIndex is the newest record.
    if (!ATabs || !AStrip || !APages || AIndex < 0 || AIndex >= ATabs->Count())
        return;
    // The first record replaces the placeholder tab.
    if (AStrip->count() > 0 && ATabs->Count() == 1)
        while (AStrip->count() > 0)
            AStrip->removeTab(AStrip->count() - 1);
    TPlaylistTab* rec = ATabs->GetItem(AIndex);
    // Adding the first tab to an empty QTabBar makes it current and emits currentChanged. The
    // signal is held back because the matching page does not exist at that moment.
    const QSignalBlocker block(AStrip);
    AStrip->addTab(rec->Caption);
    TMyTabSheet2* page = APages->AddTab();
    QVBoxLayout* layout = PageLayout(page);
    const int margin = ScaleForPPI(4);
    // Each page holds one panel, so the margin can be set on the whole page layout. Adding the
    // frame to the layout keeps it a direct child of the page, as PageFrame requires.
    const auto put = [&](QWidget* AFrame, int AMargin) {
        layout->setContentsMargins(AMargin, AMargin, AMargin, AMargin);
        layout->addWidget(AFrame);
        AFrame->show();
    };
    switch (rec->TabType) {
    case 1:
        // Without AWebNow the page is still added but stays empty, and InitZoneWebBrowsers puts
        // the browser in later.
        if (AWebNow) {
            auto* web = NewWebPane(page);
            put(web, 0);
            // A tab rebuilt from a profile opens where it was, so its address survives
            // the next save; a new tab starts empty.
            if (AFromProfile) {
                web->Init();
                web->SetLastNavAddress(rec->FileName);
            }
        }
        break;
    case 2: {
        auto* cart = new TCartMachineFr(page);
        // The name carries the index at build time, for example CM2 for the third tab. This code
        // finds cart frames by page through ZoneCartFrame and does not depend on the name.
        cart->setObjectName(QStringLiteral("CM%1").arg(AIndex));
        put(cart, 0);
        cart->Init();
        break;
    }
    case 3: {
        auto* search = new TSearchFr(page);
        put(search, margin);
        search->Init(false);
        search->SetPlayerLink(GPaneLink);
        break;
    }
    case 4: {
        auto* sched = new TSchedulerFr(&SchedulerHost(), page);
        put(sched, margin);
        sched->Init();
        SchedulerState().StatusUpdate();
        // A tab the user adds becomes the active view and is filled at once. One built from the
        // profile waits for LoadZoneSchedulerViews, which does the same after it has applied the
        // stored sort, groups and filter.
        if (!AFromProfile) {
            SchedulerState().SetActiveFrame(sched);
            UpdateSchedulerFrames(true);
        }
        break;
    }
    case 5: {
        auto* files = new TFileExplorerFr(page);
        put(files, margin);
        files->Init();
        files->SetPlayerLink(GPaneLink);
        break;
    }
    case 6: {
        auto* aux = new TAuxPlayerFr(page);
        // The record is attached before Init. LoadSettings is not called here, unlike for the
        // notepad below; LoadZoneAuxPlayers calls it.
        aux->Tab = rec;
        put(aux, 0);
        aux->Init();
        break;
    }
    case 7: {
        auto* note = new TNotepadFr(page);
        note->Tab = rec;
        put(note, 0);
        note->Init();
        note->LoadSettings();
        break;
    }
    case 8: {
        auto* stats = new TStatsFr(page);
        put(stats, ScaleForPPI(8));
        stats->Init();
        break;
    }
    // The page was added before the switch, so types without a panel still occupy their index and
    // later pages stay in line with their records.
    default:
        break; // an empty page
    }
}

void BuildZoneTabs(TPlaylistTabs* ATabs, QTabBar* AStrip, TQVPageControl2* APages, bool AWebNow)
{
    if (!AStrip || !APages)
        return;
    // AddZoneTabPage sets its own blocker inside this one. A QSignalBlocker restores the state it
    // found, so the strip stays silent until this function returns.
    const QSignalBlocker block(AStrip);
    while (AStrip->count() > 0)
        AStrip->removeTab(AStrip->count() - 1);
    while (APages->PageCount() > 0)
        APages->DeleteTab(APages->PageCount() - 1);
    // A null record list counts as zero records and ends with the placeholder, the same as an
    // empty list.
    const int n = ATabs ? ATabs->Count() : 0;
    for (int i = 0; i < n; ++i)
        AddZoneTabPage(ATabs, AStrip, APages, true, AWebNow, i);
    if (n == 0) {
        // The placeholder has neither a page nor a record, so the strip then counts one tab while
        // the other two count none. Code that takes an index from the strip must check it against
        // the records as well.
        AStrip->addTab(QString()); // the placeholder
        return;
    }
    APages->SetPageIndex(0); // the profile load then shows the stored tab
    AStrip->setCurrentIndex(0);
}

// --- Save and load ----------------------------------------------------------------------------------

// Walks the records of type AType whose page holds a frame of type T.
template <class T, class F> static void ForZoneFrames(TPlaylistTabs* ATabs, TQVPageControl2* APages, int AType, F AProc)
{
    if (!ATabs)
        return;
    // AType and T have to agree with the switch in AddZoneTabPage, for example 4 with
    // TSchedulerFr. A record whose page lacks the frame is skipped, so a save leaves its stored
    // values as they were.
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == AType)
            if (T* fr = Frame<T>(APages, i))
                AProc(ATabs->GetItem(i), fr);
}

void SaveZoneExplorerFolders(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    // FileName has a meaning per tab type: the folder for type 5 here, the address for web tabs in
    // SaveZoneWebAddresses.
    ForZoneFrames<TFileExplorerFr>(ATabs, APages, 5, [](TPlaylistTab* R, TFileExplorerFr* F) { R->FileName = F->Folder(); });
}

void SaveZoneNotepads(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TNotepadFr>(ATabs, APages, 7, [](TPlaylistTab* R, TNotepadFr* F) {
        // The frame is pointed at the record now standing at its index before it saves, so the
        // settings go into ATabs even if the frame was built with another record.
        F->Tab = R;
        F->SaveSettings();
    });
}

void SaveZoneStatsPeriods(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TStatsFr>(ATabs, APages, 8, [](TPlaylistTab* R, TStatsFr* F) { R->StatPeriodIndex = F->StatPeriodIdx(); });
}

void SaveZoneSchedulerViews(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TSchedulerFr>(ATabs, APages, 4, [](TPlaylistTab* R, TSchedulerFr* F) {
        R->ScheduleSortColumn = F->SortColumn();
        // Stored as a number, 1 for descending and 0 for ascending; LoadZoneSchedulerViews turns
        // it back into a flag.
        R->ScheduleSortDirection = F->SortDescending() ? 1 : 0;
        R->ScheduleShowGroups = F->Showgroups1->isChecked();
        R->ScheduleShowFilters = F->Filter1->isChecked();
        R->ScheduleMinGroups = F->MinimizedGroups;
        SaveTreeColumns(F->Tree(), R->GetCols());
    });
}

void SaveZoneSearchViews(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TSearchFr>(ATabs, APages, 3, [](TPlaylistTab* R, TSearchFr* F) {
        R->SearchIdx = F->FieldIdx();
        R->SearchSortDir = F->SearchSortDir();
        R->LibraryId = F->LibraryId();
        R->Folder = F->Folder();
        SaveTreeColumns(F->Tree(), R->GetCols());
    });
}

void SaveZoneAuxPlayers(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TAuxPlayerFr>(ATabs, APages, 6, [](TPlaylistTab* R, TAuxPlayerFr* F) {
        F->Tab = R;
        F->SaveSettings();
    });
}

void LoadZoneAuxPlayers(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TAuxPlayerFr>(ATabs, APages, 6, [](TPlaylistTab* R, TAuxPlayerFr* F) {
        F->Tab = R;
        F->LoadSettings();
    });
}

void LoadZoneNotepads(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TNotepadFr>(ATabs, APages, 7, [](TPlaylistTab* R, TNotepadFr* F) {
        F->Tab = R;
        F->LoadSettings();
    });
}

void LoadZoneStatsPeriods(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TStatsFr>(ATabs, APages, 8, [](TPlaylistTab* R, TStatsFr* F) { F->SetStatPeriodIdx(R->StatPeriodIndex); });
}

void LoadZoneSchedulerViews(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TSchedulerFr>(ATabs, APages, 4, [](TPlaylistTab* R, TSchedulerFr* F) {
        // The clamp makes a stored value outside the range usable: 5 becomes 1 and sorts
        // descending, -3 becomes 0 and sorts ascending.
        F->SetSort(R->ScheduleSortColumn, std::clamp(R->ScheduleSortDirection, 0, 1) == 1);
        // Setting the check state from code does not count as a click in Qt, so the click handler
        // is called by hand below with the same value. The filter gets the same treatment.
        F->Showgroups1->setChecked(R->ScheduleShowGroups);
        F->PushSkipListUpdate();
        F->Showgroups1Click(R->ScheduleShowGroups);
        F->Filter1->setChecked(R->ScheduleShowFilters);
        F->PushSkipListUpdate();
        F->Filter1Click(R->ScheduleShowFilters);
        F->CancelSkipListUpdate();
        F->MinimizedGroups = R->ScheduleMinGroups;
        // By now the sort, groups, filter and minimized groups are all in the frame, so the update
        // that follows works with the complete view. The column settings are restored after it.
        SchedulerState().SetActiveFrame(F);
        UpdateSchedulerFrames(true);
        RestoreTreeColumns(F->Tree(), R->GetCols());
    });
}

void LoadZoneSearchViews(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TSearchFr>(ATabs, APages, 3, [](TPlaylistTab* R, TSearchFr* F) {
        F->SetFieldIdx(R->SearchIdx);
        F->SetSearchSortDir(R->SearchSortDir);
        if (R->LibraryId != -1)
            F->SetLibraryId(R->LibraryId);
        if (!R->Folder.isEmpty())
            F->SetFolder(R->Folder);
        RestoreTreeColumns(F->Tree(), R->GetCols());
    });
}

void LoadZoneExplorerFolders(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    ForZoneFrames<TFileExplorerFr>(ATabs, APages, 5, [](TPlaylistTab* R, TFileExplorerFr* F) { F->SetFolder(R->FileName); });
}

// --- The zone handler -------------------------------------------------------------------------------

namespace {
struct TZoneControls
{
    // QPointers turn null when the owning window destroys the controls, so a zone whose window has
    // closed reads as having no controls instead of leaving dangling pointers.
    QPointer<TPlaylistTabStrip> Strip;
    QPointer<TQVPageControl2> Pages;
};
TZoneControls GZones[3];
} // namespace

void RegisterZoneControls(int AZone, TPlaylistTabStrip* AStrip, TQVPageControl2* APages)
{
    if (AZone < 0 || AZone > 2)
        throw std::invalid_argument("Invalid zone index.");
    // Registering again replaces the earlier pair. A handler already pointed at this zone keeps
    // its own copies until UpdateTabVars is called again.
    GZones[AZone].Strip = AStrip;
    GZones[AZone].Pages = APages;
}

TPlaylistTabs* ZoneTabs(int AZone)
{
    TProfileStd* p = MainProfile();
    if (!p)
        return nullptr;
    switch (AZone) {
    case 0:
        return p->GetZone2Tabs();
    case 1:
        return p->GetZone3Tabs();
    case 2:
        return p->GetZoneDTabs();
    default:
        return nullptr;
    }
}

TCartPanelSet* ZoneCartSet(int AZone)
{
    TProfileStd* p = MainProfile();
    if (!p)
        return nullptr;
    switch (AZone) {
    case 0:
        return p->GetCartPanelSetZ2();
    case 1:
        return p->GetCartPanelSetZ3();
    case 2:
        return p->GetCartPanelSetZD();
    default:
        return nullptr;
    }
}

TZoneHandler& ZoneHandler()
{
    static TZoneHandler handler;
    return handler;
}

QString ZoneTabWord(int ATabType)
{
    // The position in the list is the tab type, so the order must follow the types used in
    // AddZoneTabPage: 2 gives CART, 8 gives STATS, and 9 or -1 gives an empty string. A new type
    // needs a word here and a higher bound below.
    static const char* const words[] = {"PL", "WEB", "CART", "SEARCH", "SCHEDULER", "FILE", "AUX", "NOTE", "STATS"};
    return ATabType >= 0 && ATabType < 9 ? QString::fromLatin1(words[ATabType]) : QString();
}

void TZoneHandler::UpdateTabVars(int I)
{
    // The check comes before any assignment, so a bad index leaves the handler on the zone it had.
    if (I < 0 || I > 2)
        throw std::invalid_argument("Invalid zone index.");
    FZone = I;
    FTabCtrl = GZones[I].Strip;
    FPageCtrl = GZones[I].Pages;
    // A plain pointer into the profile that is current now. Unlike the two controls it does not
    // turn null by itself, so UpdateTabVars must run again after a change of profile before any
    // command is used.
    FTabs = ZoneTabs(I);
}

int TZoneHandler::Idx() const
{
    return FTabCtrl ? FTabCtrl->RightClickedIndex() : -1;
}

bool TZoneHandler::IdxValid() const
{
    const int i = Idx();
    // The index must fit both the strip and the records, because the placeholder is a tab without
    // a record. This check is what makes GetItem(Idx()) valid in the commands.
    return FTabCtrl && FTabs && i >= 0 && i < FTabCtrl->count() && i < FTabs->Count();
}

TCartPanel* TZoneHandler::CartOfIdx(bool ANeedRecord) const
{
    const int i = Idx();
    if (!FTabCtrl || !FTabs || i < 0 || i >= FTabCtrl->count())
        return nullptr;
    if (ANeedRecord && !IdxValid())
        return nullptr;
    if (i >= FTabs->Count() || FTabs->GetItem(i)->TabType != 2)
        return nullptr;
    TCartMachineFr* fr = ZoneCartFrame(FPageCtrl, i);
    return fr ? fr->CP : nullptr;
}

TCartPanel* TZoneHandler::CP() const
{
    return CartOfIdx(true);
}

void TZoneHandler::CmdAddTab(int ATabType)
{
    if (!UAC::HasPerm(ucAddDelTabs, true) || !FTabs || !FTabCtrl || !FPageCtrl)
        return;
    // With three records, a new cart tab is proposed as CART3. The number is a count and not an
    // identifier: after one of those three is deleted, the next proposal ends in 2, which may
    // already be in use. Tabs are told apart by index, so equal captions do no harm.
    QString caption = ZoneTabWord(ATabType) + QString::number(FTabs->Count());
    const bool ok = OnInput ? OnInput(QStringLiteral("New tab"), caption) : MyInputQuery(QStringLiteral("New tab"), caption);
    TForm1* form = MainForm();
    if (ok) {
        // The record is added and filled first, because AddZoneTabPage reads the caption and type
        // from it and ignores an index that has no record.
        TPlaylistTab* rec = FTabs->Add();
        rec->Caption = caption;
        rec->TabType = ATabType;
        const int index = FTabs->Count() - 1;
        AddZoneTabPage(FTabs, FTabCtrl, FPageCtrl, false, form && form->IsFinishInitDone(), index);
        if (form)
            form->UpdateInterfaceFromProfile(true);
        // The new tab is selected after the interface update, so it is the one left showing. Page
        // and strip are both set, which keeps them on the same index.
        FPageCtrl->SetPageIndex(index);
        FTabCtrl->setCurrentIndex(index);
    }
    // This runs after a cancelled input as well.
    if (form)
        form->Appearance().LoadButtonStyles(false);
}

void TZoneHandler::CmdDelete()
{
    if (!UAC::HasPerm(ucAddDelTabs, true) || !IdxValid())
        return;
    const int idx = Idx();
    const int answer = OnAsk ? OnAsk(MsgStr(31), QStringLiteral("Delete tab"), MB_YESNO | MB_ICONQUESTION)
                             : MyMessageBox(MsgStr(31), QStringLiteral("Delete tab"), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES)
        return;
    // The first playlist-type tab other than this one, else the first.
    int show = 0;
    // Indexes here still count the tab to be deleted. If there is no other playlist tab, show
    // stays 0, which is valid as long as one tab remains; when tab 0 itself goes, that is its
    // former neighbour.
    for (int i = 0; i < FTabs->Count(); ++i)
        if (i != idx && FTabs->GetItem(i)->TabType == 0) {
            show = i;
            break;
        }
    {
        // removeTab can change the current tab and emit currentChanged. The signal is held back
        // while page, tab and record are removed one after another and their indexes do not match.
        const QSignalBlocker block(FTabCtrl.data());
        FPageCtrl->DeleteTab(idx);
        FTabCtrl->removeTab(idx);
        FTabs->Delete(idx);
        // Tabs behind the deleted one move down by one. Deleting tab 1 while tab 3 is to be shown
        // means showing index 2.
        if (show > idx)
            --show;
        if (FTabs->Count() == 0) {
            FTabCtrl->addTab(QString());
        } else {
            // With the strip's signals blocked, nothing reacts to the change of tab, so the page
            // is switched explicitly.
            FPageCtrl->SetPageIndex(show);
            FTabCtrl->setCurrentIndex(show);
        }
    }
    FTabCtrl->update();
}

void TZoneHandler::CmdRename()
{
    if (!UAC::HasPerm(ucAddDelTabs, true) || !IdxValid())
        return;
    const int idx = Idx();
    QString caption = FTabCtrl->tabText(idx);
    const bool ok =
        OnInput ? OnInput(QStringLiteral("Rename tab"), caption) : MyInputQuery(QStringLiteral("Rename tab"), caption);
    if (!ok)
        return;
    // The caption lives in two places: the strip shows it, and the record is what BuildZoneTabs
    // reads when the tabs are rebuilt. Both must change together.
    FTabCtrl->setTabText(idx, caption);
    FTabs->GetItem(idx)->Caption = caption;
    FTabCtrl->update();
}

void TZoneHandler::MoveTabLeft(TQVPageControl2* APages, TPlaylistTabs* ATabs, TPlaylistTabStrip* AStrip)
{
    if (!AStrip || !ATabs || !APages)
        return;
    const int index = AStrip->RightClickedIndex();
    // Index 0 has no place to its left, and -1 means that no tab was right-clicked.
    if (index <= 0 || index >= ATabs->Count())
        return;
    const QSignalBlocker block(AStrip);
    // MoveAreaTab moves the record, the page and the tab together, so the shared index survives:
    // tab 2 of four becomes tab 1, and the old tab 1 becomes tab 2. The moved tab is then made
    // current.
    MoveAreaTab(ATabs, APages, AStrip, index, index - 1);
    AStrip->setCurrentIndex(index - 1);
}

void TZoneHandler::MoveTabRight(TQVPageControl2* APages, TPlaylistTabs* ATabs, TPlaylistTabStrip* AStrip)
{
    if (!AStrip || !ATabs || !APages)
        return;
    const int index = AStrip->RightClickedIndex();
    // The last tab has no place to its right: with four records, index 3 returns here and index 2
    // may still move.
    if (index < 0 || index >= ATabs->Count() - 1)
        return;
    const QSignalBlocker block(AStrip);
    MoveAreaTab(ATabs, APages, AStrip, index, index + 1);
    AStrip->setCurrentIndex(index + 1);
}

void TZoneHandler::CmdMoveLeft()
{
    if (UAC::HasPerm(ucAddDelTabs, true))
        MoveTabLeft(FPageCtrl, FTabs, FTabCtrl);
}

void TZoneHandler::CmdMoveRight()
{
    if (UAC::HasPerm(ucAddDelTabs, true))
        MoveTabRight(FPageCtrl, FTabs, FTabCtrl);
}

QString ChooseCartWallFile(QWidget* AParent, bool ASave,
                           const std::function<QString(bool ASave, const QString& AFolder)>& AChooser)
{
    TProfileStd* prof = MainProfile();
    const QString folder = prof ? prof->CartWallSaveDir : QString();
    const QString filter = QStringLiteral("Cart wall (*.cart)");
    QString fn = AChooser ? AChooser(ASave, folder)
                 : ASave  ? QFileDialog::getSaveFileName(AParent, QString(), folder, filter)
                          : QFileDialog::getOpenFileName(AParent, QString(), folder, filter);
    // A cancelled dialog returns before the profile's folder is touched.
    if (fn.isEmpty())
        return fn;
    const QFileInfo info(fn);
    // Only the part after the last dot is replaced: "show.txt" becomes "show.cart" and
    // "mix.v2.cart" stays as it is. A name typed as "mix.v2" loses its "v2" and becomes
    // "mix.cart". This applies to loading as well as saving.
    fn = info.dir().filePath(info.completeBaseName() + QStringLiteral(".cart"));
    // The folder is kept with a trailing slash. It changes only in the profile object in memory;
    // nothing is written to disk here.
    if (prof)
        prof->CartWallSaveDir = info.absolutePath() + u'/';
    return fn;
}

QString TZoneHandler::ChooseCartFile(bool ASave)
{
    return ChooseCartWallFile(MainForm(), ASave, OnChooseCartFile);
}

void TZoneHandler::CmdLoad()
{
    const QString fn = ChooseCartFile(false);
    if (fn.isEmpty())
        return;
    // The panel is looked up after the file dialog has closed, so no panel pointer is held while
    // the dialog runs. If the tab is not a cart tab, the chosen file is ignored.
    if (TCartPanel* cp = CartOfIdx(false)) {
        // A file error is shown to the user here, because Qt does not support exceptions passing
        // through its event loop.
        try {
            LoadCartSetFile(fn, cp);
        } catch (const std::exception& e) {
            ErrorMessageBox(QString::fromUtf8(e.what()));
        }
    }
}

void TZoneHandler::CmdSave()
{
    const QString fn = ChooseCartFile(true);
    if (fn.isEmpty())
        return;
    if (TCartPanel* cp = CartOfIdx(false)) {
        // Errors while writing are caught and shown for the same reason as in CmdLoad.
        try {
            SaveCartSetFile(fn, cp);
        } catch (const std::exception& e) {
            ErrorMessageBox(QString::fromUtf8(e.what()));
        }
    }
}

void TZoneHandler::CmdGridResize()
{
    if (TCartPanel* cp = CartOfIdx(false))
        ResizeCartGrid(cp);
}

void TZoneHandler::CmdHotKeyModifier(int AModifier)
{
    // This changes only the live panel. The value reaches the profile when SaveZoneCartWalls next
    // runs, and the same holds for the one-at-a-time flag below.
    if (TCartPanel* cp = CP())
        cp->SetHotKeyBase(AModifier);
}

void TZoneHandler::CmdOneCartAtTime(bool AOn)
{
    if (TCartPanel* cp = CP())
        cp->OneAtATime = AOn;
}
