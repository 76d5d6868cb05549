// The work zones against the real frames: the zone handler's commands with their
// permissions, the placeholder tab, the three parallel structures, the profile's
// zone records through a save and a load, the tab menus' rules, the View menu's zone
// items, the additional window's close rule and the scheduler's notepad command.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_viewmenus.h"

#include "foundation/uac.h"
#include "library/fr_search.h"
#include "mainwindow/QVCartPanel.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/fr_webpane.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_progress.h"
#include "mainwindow/plmain_additems.h"
#include "mainwindow/plmain_tabs.h"
#include "playout/audio_playback_playlist.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/sv_zones.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_scheduler_cmds.h"
#include "support/test_util.h"

#include <QAction>
#include <QApplication>
#include <QMetaProperty>
#include <QTextCursor>
#include <QTextListFormat>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QToolButton>

namespace {

class MainZones : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        ZoneHandler().OnInput = {};
        ZoneHandler().OnAsk = {};
        ZoneHandler().OnChooseCartFile = {};
        CoreHooks().CreateZoneWindow = {};
        CoreHooks().CloseZoneWindow = {};
        CoreHooks().LoadZoneStatsPeriods = {};
        CoreHooks().LoadZoneSchedulerViews = {};
        SetPlaylistFolderSearch({});
        SetNotepadLoader({});
        TProgressFrm::ShownHook() = {};
        UAC::Users()->Clear();
    }
    // Stages 1 to 3 with the zones bound and the additional window made, as the program
    // starts.
    void StartZones()
    {
        Form = std::make_unique<TForm1>(QStringList{});
        Form->CreatePlayerModule();
        BindZones();
        CallHook(CoreHooks().CreateZoneWindow, Form.get());
        Form->resize(1100, 720);
        Form->FormShow();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Stage3Done(); }));
        Z = ZoneCommands(Form.get());
        ZoneHandler().OnInput = [this](const QString& ACaption, QString& AText) {
            Inputs << ACaption + ":" + AText;
            if (!NextName.isEmpty())
                AText = NextName;
            return InputOk;
        };
        ZoneHandler().OnAsk = [this](const QString& AText, const QString&, uint32_t) {
            Boxes << AText;
            return AskAnswer;
        };
    }
    TPlaylistTabStrip* Strip(int AZone) const
    {
        return AZone == 0 ? Z->tsZone2 : AZone == 1 ? Z->tsZone3 : ZoneForm()->tsZone;
    }
    TQVPageControl2* Pages(int AZone) const
    {
        return AZone == 0 ? Form->pcZone2 : AZone == 1 ? Form->pcZone3 : ZoneForm()->pcZone2;
    }
    void Press(QWidget* AWidget, const QPoint& AAt, Qt::MouseButton AButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, AAt, AWidget->mapToGlobal(AAt), AButton, AButton, {});
        QApplication::sendEvent(AWidget, &e);
    }
    void RightPress(int AZone, int AIndex)
    {
        TPlaylistTabStrip* s = Strip(AZone);
        Press(s, s->tabRect(AIndex).center(), Qt::RightButton);
        ASSERT_EQ(s->RightClickedIndex(), AIndex);
    }
    // Adds a tab of AType to AZone through the handler, as the add menu does.
    void Add(int AZone, int AType)
    {
        ZoneHandler().UpdateTabVars(AZone);
        ZoneHandler().CmdAddTab(AType);
    }
    // The strip's captions, the pages' frames and the records stay at the same index.
    void ExpectInStep(int AZone)
    {
        TPlaylistTabs* tabs = ZoneTabs(AZone);
        TPlaylistTabStrip* s = Strip(AZone);
        ASSERT_EQ(Pages(AZone)->PageCount(), tabs->Count());
        if (tabs->Count() == 0) {
            ASSERT_EQ(s->count(), 1);
            EXPECT_TRUE(s->tabText(0).isEmpty());
            return;
        }
        ASSERT_EQ(s->count(), tabs->Count());
        for (int i = 0; i < tabs->Count(); ++i) {
            EXPECT_EQ(s->tabText(i), tabs->GetItem(i)->Caption) << i;
            QObject* frame = Pages(AZone)->PageFirstChild(i);
            const int type = tabs->GetItem(i)->TabType;
            if (type == 2) {
                EXPECT_TRUE(dynamic_cast<TCartMachineFr*>(frame)) << i;
            } else if (type == 7) {
                EXPECT_TRUE(dynamic_cast<TNotepadFr*>(frame)) << i;
            } else if (type == 3) {
                EXPECT_TRUE(dynamic_cast<TSearchFr*>(frame)) << i;
            }
        }
    }
    void RestrictUser(std::initializer_list<TUACPerm> AOff)
    {
        TUACUser* joe = UAC::Users()->Add();
        joe->Username = "Joe";
        joe->Permissions = TUACUser::DefaultPermissions();
        for (TUACPerm p : AOff)
            joe->SetPerm(p, false);
        ASSERT_TRUE(UAC::Login("Joe", ""));
    }
    // Runs the pending auto-save, so the next check sees only what follows.
    void ClearPending()
    {
        if (Form->Profiles()->ProfileChangedPending())
            Form->Profiles()->ProfileSaverTimer();
        ASSERT_FALSE(Form->Profiles()->ProfileChangedPending());
    }
    bool Pending() const { return Form->Profiles()->ProfileChangedPending(); }
    // Records of the given types for zone AZone in the profile (captions T<i>).
    void Records(int AZone, std::initializer_list<int> ATypes)
    {
        TPlaylistTabs* tabs = ZoneTabs(AZone);
        tabs->Clear();
        for (int t : ATypes) {
            TPlaylistTab* r = tabs->Add();
            r->TabType = t;
            r->Caption = QString("T%1").arg(tabs->Count() - 1);
        }
    }

    TZoneCommands* Z = nullptr;
    QStringList Inputs;
    QString NextName;
    bool InputOk = true;
    int AskAnswer = IDYES;
};

TEST_F(MainZones, InvalidZoneIndex)
{
    for (int bad : {-1, 3, 4, 100}) {
        try {
            ZoneHandler().UpdateTabVars(bad);
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid zone index.");
        }
    }
}

TEST_F(MainZones, PlaceholderAddMoveDeleteKeepTheZoneInStep)
{
    StartZones();
    // An empty zone shows one placeholder tab.
    ExpectInStep(0);

    Add(0, 7);
    EXPECT_EQ(Inputs.last(), "New tab:NOTE0");
    ExpectInStep(0); // the placeholder is gone
    Add(0, 3);
    Add(0, 2);
    EXPECT_EQ(Inputs.last(), "New tab:CART2"); // the count before adding
    ExpectInStep(0);
    EXPECT_EQ(Form->pcZone2->ActivePageIndex(), 2);
    EXPECT_EQ(Strip(0)->currentIndex(), 2);
    EXPECT_EQ(ZoneTabs(1)->Count(), 0); // zone 3 untouched

    // Cancel adds nothing.
    InputOk = false;
    Add(0, 5);
    EXPECT_EQ(ZoneTabs(0)->Count(), 3);
    InputOk = true;

    // Moving the first tab left or the last right does nothing.
    RightPress(0, 0);
    ZoneHandler().CmdMoveLeft();
    RightPress(0, 2);
    ZoneHandler().CmdMoveRight();
    EXPECT_EQ(ZoneTabs(0)->GetItem(0)->Caption, "NOTE0");
    EXPECT_EQ(ZoneTabs(0)->GetItem(2)->Caption, "CART2");
    // The middle tab moves right, with its page.
    RightPress(0, 1);
    ZoneHandler().CmdMoveRight();
    EXPECT_EQ(ZoneTabs(0)->GetItem(2)->Caption, "SEARCH1");
    EXPECT_EQ(Form->pcZone2->ActivePageIndex(), 2);
    ExpectInStep(0);

    // Rename the right-clicked tab.
    NextName = "Jingles";
    RightPress(0, 1);
    ZoneHandler().CmdRename();
    EXPECT_EQ(Strip(0)->tabText(1), "Jingles");
    EXPECT_EQ(ZoneTabs(0)->GetItem(1)->Caption, "Jingles");

    // Delete asks first; No keeps the tab.
    AskAnswer = IDNO;
    RightPress(0, 2);
    ZoneHandler().CmdDelete();
    EXPECT_EQ(ZoneTabs(0)->Count(), 3);
    // Yes deletes and shows the first tab.
    AskAnswer = IDYES;
    ZoneHandler().CmdDelete();
    EXPECT_EQ(ZoneTabs(0)->Count(), 2);
    EXPECT_EQ(Form->pcZone2->ActivePageIndex(), 0);
    ExpectInStep(0);
    RightPress(0, 0);
    ZoneHandler().CmdDelete();
    RightPress(0, 0);
    ZoneHandler().CmdDelete();
    ExpectInStep(0); // the placeholder is back
    // The placeholder is no tab to act on.
    RightPress(0, 0);
    Boxes.clear();
    ZoneHandler().CmdDelete();
    ZoneHandler().CmdRename();
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainZones, CommandsNeedTheirRights)
{
    StartZones();
    Add(0, 7);
    Add(0, 2);
    RestrictUser({ucAddDelTabs});
    const int inputs = Inputs.size();
    Add(0, 3);
    RightPress(0, 0);
    ZoneHandler().CmdRename();
    ZoneHandler().CmdDelete();
    ZoneHandler().CmdMoveRight();
    EXPECT_EQ(Inputs.size(), inputs);
    EXPECT_EQ(ZoneTabs(0)->GetItem(0)->Caption, "NOTE0");
    EXPECT_EQ(ZoneTabs(0)->Count(), 2);
    EXPECT_GE(MainWindowFixture::Boxes.size(), 4); // each refusal shown
    // The add button is refused as well: no menu.
    Z->btAddZone2->click();
    EXPECT_FALSE(Z->Menus.Add->isVisible());
}

// The tab menu: cart items shown only for a cart tab, enabled only with ucCartWall,
// checked from the panel; the rest always shown.
TEST_F(MainZones, TabMenuRules)
{
    StartZones();
    Add(1, 7);
    Add(1, 2);
    TCartPanel* cp = ZoneCartFrame(Form->pcZone3, 1)->CP;
    cp->SetHotKeyBase(1);
    cp->OneAtATime = true;
    const QStringList cart{"miZoneCartLoad", "miZoneCartSave", "miZoneCartGrid", "miZoneCartHotKey",
                           "miZoneCartOneAtATime"};
    struct Case
    {
        int Tab;
        bool CartRight;
        bool Visible, Enabled;
    };
    // A hidden item is also disabled (Qt disables what it hides).
    const Case cases[] = {{1, true, true, true}, {0, true, false, false}, {1, false, true, false}, {0, false, false, false}};
    for (const Case& c : cases) {
        if (!c.CartRight)
            RestrictUser({ucCartWall});
        Press(Strip(1), Strip(1)->tabRect(c.Tab).center(), Qt::RightButton);
        ZoneTabMenuPopup(Z->Menus, Z->Zone2ControlTag);
        EXPECT_EQ(ZoneHandler().Zone(), 1);
        for (const QString& n : cart) {
            EXPECT_EQ(Z->Menus.Action(n)->isVisible(), c.Visible) << n.toStdString() << c.Tab;
            EXPECT_EQ(Z->Menus.Action(n)->isEnabled(), c.Enabled) << n.toStdString() << c.CartRight;
        }
        for (const char* n : {"miZoneRename", "miZoneDelete", "miZoneMoveLeft", "miZoneMoveRight"})
            EXPECT_TRUE(Z->Menus.Action(n)->isVisible());
        if (c.Visible) {
            EXPECT_TRUE(Z->Menus.Action("miZoneCartHotKey")->menu()->findChild<QAction*>("miZoneCartHotKey1")->isChecked());
            EXPECT_TRUE(Z->Menus.Action("miZoneCartOneAtATime")->isChecked());
        }
    }
    // The items act on the right-clicked cart tab, and mark no profile change.
    UAC::Users()->Clear();
    ClearPending();
    RightPress(1, 1);
    ZoneTabMenuPopup(Z->Menus, Z->Zone2ControlTag);
    Z->Menus.Action("miZoneCartHotKey")->menu()->findChild<QAction*>("miZoneCartHotKey3")->trigger();
    EXPECT_EQ(cp->HotKeyBase(), 3);
    Z->Menus.Action("miZoneCartOneAtATime")->trigger(); // unchecks itself
    EXPECT_FALSE(cp->OneAtATime);
    EXPECT_FALSE(Pending());
    // The add menu offers no playlist, and statistics only in the main window.
    EXPECT_FALSE(Z->Menus.Action("miZoneAdd0")->isVisible());
    EXPECT_TRUE(Z->Menus.Action("miZoneAdd8"));
    EXPECT_FALSE(ZoneForm()->Menus.Action("miZoneAdd8"));
}

// The profile is marked changed exactly where the handlers' table says.
TEST_F(MainZones, ProfileMarkedWhereTheTableSays)
{
    StartZones();
    struct Case
    {
        const char* What;
        std::function<void()> Run;
        bool Marks;
    };
    NextName = "Name";
    const Case cases[] = {
        {"add in the main window", [&] { Z->Menus.Action("miZoneAdd2")->trigger(); }, true},
        {"add in the additional window", [&] { ZoneForm()->Menus.Action("miZoneAdd7")->trigger(); }, false},
        {"rename", [&] { RightPress(0, 0); Z->Menus.Action("miZoneRename")->trigger(); }, true},
        {"move right", [&] { Z->Menus.Action("miZoneMoveRight")->trigger(); }, true},
        {"hot key", [&] {
             ZoneTabMenuPopup(Z->Menus, 0);
             Z->Menus.Action("miZoneCartHotKey")->menu()->findChild<QAction*>("miZoneCartHotKey1")->trigger();
             EXPECT_EQ(ZoneHandler().CP()->HotKeyBase(), 1);
         }, false},
        {"one cart", [&] {
             Z->Menus.Action("miZoneCartOneAtATime")->trigger();
             EXPECT_TRUE(ZoneHandler().CP()->OneAtATime);
         }, false},
        {"load", [&] {
             ZoneHandler().OnChooseCartFile = [](bool, const QString&) { return QString(); };
             Z->Menus.Action("miZoneCartLoad")->trigger();
         }, false},
        {"delete", [&] { Z->Menus.Action("miZoneDelete")->trigger(); }, true},
    };
    for (const Case& c : cases) {
        ClearPending();
        c.Run();
        EXPECT_EQ(Pending(), c.Marks) << c.What;
    }
    EXPECT_EQ(ZoneTabs(0)->Count(), 0);
    EXPECT_EQ(ZoneTabs(2)->Count(), 1);
}

// Right-clicking zone 3's strip, or pressing its add button, makes the add menu add to zone 3.
TEST_F(MainZones, AddButtonAddsToItsOwnZone)
{
    StartZones();
    Press(Z->tsZone3, Z->tsZone3->rect().center(), Qt::RightButton);
    EXPECT_EQ(Z->Zone2ControlTag, 1);
    emit Z->Menus.Add->aboutToShow();
    Z->Menus.Action("miZoneAdd7")->trigger();
    EXPECT_EQ(ZoneTabs(1)->Count(), 1);
    EXPECT_EQ(ZoneTabs(0)->Count(), 0);

    // A press on zone 2's strip, then zone 3's add button: still zone 3.
    Press(Z->tsZone2, Z->tsZone2->rect().center(), Qt::LeftButton);
    EXPECT_EQ(Z->Zone2ControlTag, 0);
    Z->btAddZone3->click();
    EXPECT_TRUE(Z->Menus.Add->isVisible());
    Z->Menus.Action("miZoneAdd3")->trigger();
    Z->Menus.Add->hide();
    EXPECT_EQ(ZoneTabs(1)->Count(), 2);
    EXPECT_EQ(ZoneTabs(0)->Count(), 0);
}

// Zone records through a profile save and load: cart sets in step with the tabs, the
// stored active tab, the search pane's library and folder, the scheduler's sort.
TEST_F(MainZones, ProfileSaveAndLoad)
{
    StartZones();
    Records(0, {7, 3, 2});
    Records(1, {4, 3});
    Records(2, {2});
    Form->ProfileWindow().BuildZoneTabs();
    ExpectInStep(0);
    ExpectInStep(1);
    ExpectInStep(2);
    TCartPanel* cp = ZoneCartFrame(Form->pcZone2, 2)->CP;
    cp->Item(0)->SetFN("/music/a.mp3");
    cp->Item(0)->SetTitle("A");
    cp->SetHotKeyBase(1);
    Form->pcZone2->SetPageIndex(1);
    TPlaylistTab* search = ZoneTabs(1)->GetItem(1);

    const QString prf = Data + "Profile/Zones.prf";
    ASSERT_TRUE(Form->Profiles()->SaveProfile(prf, {}, true));
    TProfileStd* p = MainProfile();
    ASSERT_EQ(p->GetCartPanelSetZ2()->Count(), 3);
    EXPECT_EQ(p->GetCartPanelSetZ2()->GetItem(0)->Cols, 0);
    EXPECT_EQ(p->GetCartPanelSetZ2()->GetItem(1)->Cols, 0);
    EXPECT_EQ(p->GetCartPanelSetZ2()->GetItem(2)->Cols, cp->ColCount());
    EXPECT_EQ(p->GetCartPanelSetZ2()->GetItem(2)->HotKeyBase, 1);
    EXPECT_EQ(p->GetCartPanelSetZD()->Count(), 1);
    EXPECT_EQ(p->Zone2TabIndex, 1);
    (void)search;

    // Stored values a load must treat with care: an active tab past the end, a search
    // without a library and folder, a sort direction of 5.
    {
        TProfileStd edited;
        edited.Read(prf);
        edited.Zone3TabIndex = 7;
        edited.GetZone3Tabs()->GetItem(0)->ScheduleSortDirection = 5;
        edited.GetZone3Tabs()->GetItem(0)->ScheduleSortColumn = 1;
        edited.GetZone3Tabs()->GetItem(1)->LibraryId = -1;
        edited.GetZone3Tabs()->GetItem(1)->Folder.clear();
        ASSERT_TRUE(edited.Save(prf));
    }
    Form->Profiles()->LoadProfile(prf);
    // The search pane's own folder before stage 4 loads the views.
    auto* pane = dynamic_cast<TSearchFr*>(Form->pcZone3->PageFirstChild(1));
    ASSERT_TRUE(pane);
    pane->SetFolder(Data);
    const int32_t lib = pane->LibraryId();
    ASSERT_TRUE(PumpPosted()); // stage 4
    EXPECT_EQ(Form->pcZone3->ActivePageIndex(), 0);
    EXPECT_EQ(Form->pcZone2->ActivePageIndex(), 1);
    EXPECT_EQ(pane->Folder(), Data);
    EXPECT_EQ(pane->LibraryId(), lib);
    auto* sched = dynamic_cast<TSchedulerFr*>(Form->pcZone3->PageFirstChild(0));
    ASSERT_TRUE(sched);
    EXPECT_TRUE(sched->SortDescending());
    ExpectInStep(0);
    // The cart wall came back.
    TCartPanel* back = ZoneCartFrame(Form->pcZone2, 2)->CP;
    EXPECT_EQ(back->Item(0)->Title(), "A");
    EXPECT_EQ(back->HotKeyBase(), 1);
}

// Every tab type each zone allows, through a load and a save with the real frames:
// the second save equals the first field by field, the notepad's text byte for byte.
TEST_F(MainZones, EveryTabTypeSurvivesALoadAndASave)
{
    StartZones();
    QStringList tones;
    for (int i = 0; i < 2; ++i) {
        tones << Data + QString("tone%1.wav").arg(i);
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i", QString("sine=frequency=%1:duration=1").arg(440 + i * 110), tones.last()}, &error))
            << error.toStdString();
    }
    Records(0, {7, 2, 3, 4, 5, 6, 8});
    Records(1, {3, 7});
    Records(2, {2, 7, 4});
    TPlaylistTabs* z2 = ZoneTabs(0);
    z2->GetItem(4)->FileName = Data;
    z2->GetItem(5)->PlaylistContents = "#EXTM3U\r\n" + tones[0] + "\r\n" + tones[1] + "\r\n";
    z2->GetItem(6)->StatPeriodIndex = 3;
    z2->GetItem(3)->ScheduleSortColumn = 2;
    z2->GetItem(3)->ScheduleSortDirection = 1;
    z2->GetItem(3)->ScheduleMinGroups = QStringList{"News"};
    Form->ProfileWindow().BuildZoneTabs();
    Form->WMStartupStage4();
    // The notepad: bold text and a bulleted list.
    auto* note = dynamic_cast<TNotepadFr*>(Form->pcZone2->PageFirstChild(0));
    ASSERT_TRUE(note);
    QTextCursor c(note->RichEdit1->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText("Headline", bold);
    c.insertBlock();
    c.insertList(QTextListFormat::ListDisc);
    c.insertText("first point", QTextCharFormat());
    c.insertBlock();
    c.insertText("second point");
    // No library chosen: a fresh pane answers 0, which names no library here.
    for (TQVPageControl2* pc : {Form->pcZone2, Form->pcZone3})
        for (int i = 0; i < pc->PageCount(); ++i)
            if (auto* search = dynamic_cast<TSearchFr*>(pc->PageFirstChild(i)))
                search->SetLibraryId(-1);
    dynamic_cast<TSearchFr*>(Form->pcZone3->PageFirstChild(0))->SetFolder(Data);
    TCartPanel* cp = ZoneCartFrame(Form->pcZone2, 1)->CP;
    cp->Item(2)->SetFN(tones[0]);
    cp->Item(2)->SetTitle("Bed");
    cp->SetHotKeyBase(1);
    cp->OneAtATime = true;

    const QString first = Data + "Profile/First.prf", second = Data + "Profile/Second.prf";
    ASSERT_TRUE(Form->Profiles()->SaveProfile(first, {}, true));
    ASSERT_FALSE(z2->GetItem(0)->NotepadContents.isEmpty());
    EXPECT_TRUE(z2->GetItem(0)->NotepadContents.startsWith("{\\rtf"));
    EXPECT_EQ(z2->GetItem(5)->PlaylistContents.count(".wav"), 2);
    Form->Profiles()->LoadProfile(first);
    ASSERT_TRUE(PumpPosted()); // stage 4
    ASSERT_TRUE(Form->Profiles()->SaveProfile(second, {}, true));

    TProfileStd a, b;
    a.Read(first);
    b.Read(second);
    const auto same = [](TPlaylistTabs* A, TPlaylistTabs* B, const char* AZone) {
        ASSERT_EQ(A->Count(), B->Count()) << AZone;
        const QMetaObject* mo = A->GetItem(0)->metaObject();
        for (int i = 0; i < A->Count(); ++i)
            for (int k = mo->propertyOffset(); k < mo->propertyCount(); ++k) {
                const QMetaProperty prop = mo->property(k);
                if (QString(prop.name()) == "Cols") {
                    TMyColumns* ca = A->GetItem(i)->GetCols();
                    TMyColumns* cb = B->GetItem(i)->GetCols();
                    ASSERT_EQ(ca->Count(), cb->Count()) << AZone << i;
                    for (int j = 0; j < ca->Count(); ++j) {
                        EXPECT_EQ(ca->GetItem(j)->Width, cb->GetItem(j)->Width);
                        EXPECT_EQ(ca->GetItem(j)->Pos, cb->GetItem(j)->Pos);
                        EXPECT_EQ(ca->GetItem(j)->Visible, cb->GetItem(j)->Visible);
                    }
                    continue;
                }
                EXPECT_EQ(prop.read(A->GetItem(i)), prop.read(B->GetItem(i))) << AZone << " tab " << i << " " << prop.name();
            }
    };
    same(a.GetZone2Tabs(), b.GetZone2Tabs(), "zone 2");
    same(a.GetZone3Tabs(), b.GetZone3Tabs(), "zone 3");
    same(a.GetZoneDTabs(), b.GetZoneDTabs(), "additional");
    EXPECT_EQ(b.GetZone2Tabs()->GetItem(6)->StatPeriodIndex, 3);
    EXPECT_EQ(b.GetZone2Tabs()->GetItem(3)->ScheduleSortDirection, 1);
    EXPECT_EQ(b.GetZone3Tabs()->GetItem(0)->Folder, Data);
    EXPECT_EQ(b.GetZone2Tabs()->GetItem(0)->NotepadContents.toUtf8(), a.GetZone2Tabs()->GetItem(0)->NotepadContents.toUtf8());
    for (auto [sa, sb] : {std::pair{a.GetCartPanelSetZ2(), b.GetCartPanelSetZ2()}, {a.GetCartPanelSetZD(), b.GetCartPanelSetZD()}}) {
        ASSERT_EQ(sa->Count(), sb->Count());
        for (int i = 0; i < sa->Count(); ++i) {
            EXPECT_EQ(sa->GetItem(i)->Cols, sb->GetItem(i)->Cols);
            EXPECT_EQ(sa->GetItem(i)->Rows, sb->GetItem(i)->Rows);
            EXPECT_EQ(sa->GetItem(i)->HotKeyBase, sb->GetItem(i)->HotKeyBase);
            EXPECT_EQ(sa->GetItem(i)->OneAtATime, sb->GetItem(i)->OneAtATime);
        }
    }
    EXPECT_EQ(b.GetCartPanelSetZ2()->GetItem(1)->HotKeyBase, 1);
    EXPECT_TRUE(b.GetCartPanelSetZ2()->GetItem(1)->OneAtATime);
}

// The program's bindings of the progress window: "Add folder" fills the shown playlist in
// listing order, "Copy to folder..." numbers the copies of a full selection.
TEST_F(MainZones, AddFolderAndCopyToFolderRunUnderTheProgressWindow)
{
    StartZones();
    const QString tree = Data + "tree/";
    const QStringList names{"b.wav", "A/a.wav", "c.wav", "A/skip.txt"};
    for (const QString& n : names) {
        QDir().mkpath(QFileInfo(tree + n).path());
        if (n.endsWith(".txt")) {
            TestUtil::WriteFile(tree + n, "x");
            continue;
        }
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", tree + n}, &error))
            << error.toStdString();
    }
    int windows = 0;
    TProgressFrm::ShownHook() = [&](TProgressFrm*) { ++windows; };
    TAddItemCommands* add = AddItemCommands(Form.get());
    add->OnChooseFolder = [&] { return tree; };
    add->AddFolder();
    TPlaylistTabCommands* tabs = PlaylistTabCommands(Form.get());
    TPlaylistFr* view = tabs->ShownView();
    ASSERT_TRUE(view);
    QStringList listed;
    for (int i = 0; i < view->Playlist()->Count(); ++i)
        listed << view->Playlist()->GetPlaylistItem(i)->FN;
    EXPECT_EQ(listed, (QStringList{tree + "A/a.wav", tree + "b.wav", tree + "c.wav"}));
    EXPECT_EQ(windows, 1);

    const QString out = Data + "copies/";
    QDir().mkpath(out);
    tabs->OnChooseFolder = [&](const QString&) { return out; };
    view->SelectAll();
    tabs->CopyToFolder();
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"001. a.wav", "002. b.wav", "003. c.wav"}));
}

// Keys in the additional window reach the main window's handlers: Ctrl+Tab steps the
// main area's playlist page.
TEST_F(MainZones, KeysInTheAdditionalWindowReachTheMainWindow)
{
    StartZones();
    Records(2, {7});
    Form->ProfileWindow().BuildZoneTabs();
    Z->mnAdditional->trigger();
    TZoneFrm* zf = ZoneForm();
    zf->activateWindow();
    zf->tsZone->setFocus();
    QApplication::processEvents();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : zf;
    ASSERT_EQ(target->window(), zf);
    ASSERT_GE(Form->pcPlaylist->PageCount(), 2);
    Form->pcPlaylist->SetPageIndex(0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(target, &press);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 1);
}

// Web tabs: a zone rebuilt after start-up gets its browsers at once, opened at the stored
// address, so the address survives the next save; a tab the user adds starts empty.
TEST_F(MainZones, WebTabsAfterStartUp)
{
    StartZones();
    ASSERT_TRUE(Form->IsFinishInitDone());
    Records(0, {7, 1});
    ZoneTabs(0)->GetItem(1)->FileName = "http://127.0.0.1:9/zone.html";
    Form->ProfileWindow().BuildZoneTabs(); // as a profile load after start-up does
    TWebPane* web = ZoneWebFrame(Form->pcZone2, 1);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->LastNavAddress(), "http://127.0.0.1:9/zone.html");
    ZoneTabs(0)->GetItem(1)->FileName.clear();
    SaveZoneWebAddresses(ZoneTabs(0), Form->pcZone2);
    EXPECT_EQ(ZoneTabs(0)->GetItem(1)->FileName, "http://127.0.0.1:9/zone.html");

    Add(0, 1);
    TWebPane* added = ZoneWebFrame(Form->pcZone2, 2);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->LastNavAddress().isEmpty());
}

TEST_F(MainZones, ViewMenuWorkZonesAndAdditional)
{
    StartZones();
    Form->show();
    struct Case
    {
        int Tag;
        bool MoveUI;
        int Zones; // WorkZones afterwards
    };
    const Case cases[] = {{3, true, 3}, {2, true, 2}, {1, true, 1}, {3, false, 1}};
    for (const Case& c : cases) {
        if (!c.MoveUI)
            RestrictUser({ucMoveUI});
        Z->mnWorkZones[c.Tag - 1]->trigger();
        EXPECT_EQ(MainProfile()->WorkZones, c.Zones) << c.Tag;
        EXPECT_TRUE(Z->mnWorkZones[c.Zones - 1]->isChecked()) << c.Tag;
        EXPECT_EQ(Z->pnZone2->isVisible(), c.Zones >= 2) << c.Tag;
        EXPECT_EQ(Z->pnZone3->isVisible(), c.Zones == 3) << c.Tag;
    }
    // "Additional" without the right: refused, the check restored.
    Z->mnAdditional->trigger();
    EXPECT_FALSE(Z->mnAdditional->isChecked());
    EXPECT_FALSE(ZoneForm()->isVisible());
    UAC::Users()->Clear();
    Z->mnAdditional->trigger();
    EXPECT_TRUE(ZoneForm()->isVisible());
    EXPECT_TRUE(MainProfile()->WorkZoneD);
    Z->tbWzAdd->click();
    EXPECT_FALSE(ZoneForm()->isVisible());
    EXPECT_FALSE(MainProfile()->WorkZoneD);
    EXPECT_EQ(Z->mnAdditional->shortcut(), QKeySequence("Ctrl+4"));
    EXPECT_EQ(Z->mnWorkZones[2]->shortcut(), QKeySequence("Ctrl+3"));
}

TEST_F(MainZones, AdditionalWindowClosesOnlyWithTheRightOrAtShutdown)
{
    StartZones();
    Z->mnAdditional->trigger();
    TZoneFrm* zf = ZoneForm();
    ASSERT_TRUE(zf->isVisible());
    RestrictUser({ucMoveUI});
    EXPECT_FALSE(zf->close());
    EXPECT_TRUE(zf->isVisible());
    EXPECT_TRUE(MainProfile()->WorkZoneD);
    // Without the right the border is fixed, by the window's rights routine.
    Form->ViewMenus().UpdateVisibleControlsUAC();
    EXPECT_EQ(zf->minimumSize(), zf->maximumSize());
    // The move guard puts the window back.
    const QPoint at = zf->pos();
    zf->move(at + QPoint(40, 30));
    EXPECT_EQ(zf->pos(), at);
    // The shutdown closes it.
    CallHook(CoreHooks().CloseZoneWindow);
    EXPECT_FALSE(zf->isVisible());
    EXPECT_FALSE(Z->mnAdditional->isChecked());
}

// The scheduler's "load text" reaches the notepad of the named tab.
TEST_F(MainZones, LoadTextReachesTheNotepad)
{
    StartZones();
    Records(1, {3, 7});
    ZoneTabs(1)->GetItem(1)->Caption = "News";
    Form->ProfileWindow().BuildZoneTabs();
    EXPECT_TRUE(ProcessNotepadCommand("load text Z3 news;Breaking story").isEmpty());
    auto* note = dynamic_cast<TNotepadFr*>(Form->pcZone3->PageFirstChild(1));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->RichEdit1->toPlainText(), "Breaking story");
}

TEST_F(MainZones, Screens)
{
    StartZones();
    Records(0, {7, 2});
    Records(1, {3});
    Records(2, {2, 7});
    Form->ProfileWindow().BuildZoneTabs();
    MainProfile()->WorkZones = 3;
    Form->ApplyWorkZoneLayout(false);
    Form->UpdateInterfaceFromProfile(true);
    // The main area shows a cart wall beside the notepad of zone 2 and the search of zone 3.
    TPlaylistTab* carts = MainProfile()->GetPlaylistTabs()->Add();
    carts->TabType = 2;
    carts->Caption = "Carts";
    Form->ProfileWindow().RebuildPlaylistTabs();
    const int last = Form->pcPlaylist->PageCount() - 1;
    Form->pcPlaylist->SetPageIndex(last);
    Form->tsPlaylist->setCurrentIndex(last);
    if (TCartMachineFr* fr = ZoneCartFrame(Form->pcPlaylist, last)) {
        fr->CP->Item(0)->SetTitle("Station ID");
        fr->CP->Item(1)->SetTitle("Traffic bed");
    }
    auto* note = dynamic_cast<TNotepadFr*>(Form->pcZone2->PageFirstChild(0));
    ASSERT_TRUE(note);
    note->SetText("On air at 9: the morning show\nCall-in number 555-0100");
    Form->show();
    QApplication::processEvents();
    SaveScreen(*Form, "main_window_zones");
    ZoneForm()->resize(420, 460);
    ZoneForm()->show();
    QApplication::processEvents();
    SaveScreen(*ZoneForm(), "zone_window");
    // The dark styles reach the panes of every zone, those of the additional window too.
    CopyStyles();
    for (const char* style : {"Dark", "Black"}) {
        MainProfile()->ApplyStyle(style);
        Form->UpdateInterfaceFromProfile(true);
        QApplication::processEvents();
        EXPECT_LT(ZoneForm()->tsZone->palette().color(QPalette::Button).lightness(), 100) << style;
        const QString name = QString(style).toLower();
        SaveScreen(*Form, "main_window_zones_" + name);
        SaveScreen(*ZoneForm(), "zone_window_" + name);
    }
}

} // namespace
