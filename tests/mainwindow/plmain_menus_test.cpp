// The menus and chrome: the settings dialog over a fake, versions, monitor controls, the
// left panel's limits, the level meter range, splitter gates, the screen-reader switch,
// the search command, the log view; and the layout handlers.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

#include "mainwindow/plmain_zones.h"

#include "foundation/com_settings.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_restart.h"

#include "audio/thrd_vis.h"
#include "controls/nowplayingbar.h"
#include "platform/sound/sound.h"
#include "support/test_alsa.h"

#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvvirtualtrees.h"
#include "foundation/com_broadcast.h"
#include "foundation/sv_services.h"
#include "foundation/sv_version.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <future>

namespace {

// The settings dialog as the window sees it: a result, and what the window did meanwhile.
class TFakeSettingsDialog : public TSettingsDialogsServices
{
public:
    // The category is noted first, then OnShow runs, and Result is read last, so a hook can still
    // change what the window gets back.
    TSettingsDialogResult ShowSettingsDialog(int32_t ACatIdx, QWidget*) override
    {
        Opened << ACatIdx;
        if (OnShow)
            OnShow();
        return Result;
    }
    // Left as constructed it acts as Cancel; a test sets Ok to make the window apply its settings.
    TSettingsDialogResult Result;
    QList<int> Opened;
    std::function<void()> OnShow;
};

// The update services as the window sees them: a stored result, started checks, dialogs.
class TFakeUpdateServices : public TUpdateServices
{
public:
    // The callback is kept instead of called, so the test decides when a check finishes and what
    // Result holds by then.
    void StartUpdateCheck(std::function<void()> ADone) override { Pending << std::move(ADone); }
    TUpdateCheckResult GetUpdateCheckResult() override { return Result; }
    void ShowCheckForUpdatesDialog() override { ++DialogsShown; }
    bool CreateSettingsBackup(const QString&, bool) override { return false; }
    void RestoreSettingsBackup(const QString&) override {}
    TUpdateCheckResult Result;
    QList<std::function<void()>> Pending;
    int DialogsShown = 0;
};

// Tests install fakes and hooks, call the window's handlers directly and read the outcome from the
// profile, the settings and the controls.
class Chrome : public MainWindowFixture
{
protected:
    // Both timers are stopped so that no tick changes the window between two steps of a test.
    void StartQuiet()
    {
        Start();
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
    }
    // The fakes are locals of the test bodies and are already destroyed here. Their pointers are
    // dropped before the base class takes the window down, so nothing can call into them during
    // that time.
    void TearDown() override
    {
        InstallServices<TSettingsDialogsServices>(nullptr);
        InstallServices<TUpdateServices>(nullptr);
        SetDeviceLister(nullptr);
        MainWindowFixture::TearDown();
    }
};

// Both arguments are ignored, so each query gets the same list: the "nosound" entry and one card.
QList<TDeviceListEntry> TwoDevices(int, bool)
{
    TDeviceListEntry none, card;
    none.Number = 0;
    none.Id = "nosound";
    none.Name = "No sound";
    card.Number = 1;
    card.Id = "card1";
    card.Name = "Card";
    return {none, card};
}

} // namespace

TEST_F(Chrome, SettingsDialogAppliesWithTheMicrophoneOffAndSavesBothFiles)
{
    StartQuiet();
    TFakeSettingsDialog dialog;
    InstallServices<TSettingsDialogsServices>(&dialog);
    TSystemIni* sys = SystemIni();
    // Input 0 must exist before its Method is set, and the button is refreshed afterwards so that
    // the click below finds the microphone usable.
    if (sys->GetInputs()->Count() == 0)
        sys->GetInputs()->Add();
    sys->GetInputs()->GetItem(0)->Method = 0;
    Form->UpdateMicButtonDisplay();
    QStringList mic;
    // The hooks note the calls in place of a real input. Returning true reports a successful
    // start, which the button needs in order to stay down.
    Form->Transport().OnMicStart = [&] {
        mic << "on";
        return true;
    };
    Form->Transport().OnMicStop = [&] { mic << "off"; };
    Form->MicBtnClick();
    ASSERT_TRUE(Form->Transport().MicBtn->Down());

    // Cancel changes nothing.
    Form->OpenSettingsWindow(2);
    // The category goes through unchanged, and the list still holds only the "on" from the click,
    // so Cancel did not touch the microphone.
    EXPECT_EQ(dialog.Opened, QList<int>{2});
    EXPECT_EQ(mic, QStringList{"on"});

    // OK: the microphone goes off during the apply and on after; both files are saved.
    QFile::remove(Data + "system.ini");
    // With both files gone beforehand, finding them later proves that this apply wrote them.
    QFile::remove(Data + "player.ini");
    dialog.Result.Ok = true;
    TStandInFrame* f = AddStandInTab("Titles");
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = "/music/a.mp3";
    // Marked as loaded while its title is still empty: this pair survives only if nothing reloads
    // the item, and the last check of the test looks for it.
    item->InfoLoaded = true;
    f->Pl.AddItem(std::move(item));
    dialog.Result.PlaylistTitleFormatChanged = true;
    bool micDuring = true;
    Form->Transport().OnMicStart = [&] {
        mic << "on";
        micDuring = false;
        return true;
    };
    Form->OpenSettingsWindow(0);
    // The first "on" is the click before the dialog; "off" and the second "on" come from the
    // apply.
    EXPECT_EQ(mic, (QStringList{"on", "off", "on"}));
    EXPECT_TRUE(Form->Transport().MicBtn->Down());
    EXPECT_TRUE(QFileInfo::exists(Data + "system.ini"));
    EXPECT_TRUE(QFileInfo::exists(Data + "player.ini"));
    // A changed title format reloads every playlist tab's titles.
    EXPECT_FALSE(f->Pl.GetPlaylistItem(0)->InfoLoaded && f->Pl.GetPlaylistItem(0)->TrackTitle.isEmpty());
}

TEST_F(Chrome, ARestartFromTheSettingsDialogSavesClosesWithoutAskingAndStartsTheWatchdog)
{
    StartQuiet();
    TFakeSettingsDialog dialog;
    InstallServices<TSettingsDialogsServices>(&dialog);
    QList<QStringList> spawned;
    // The hook collects the arguments instead of starting a process. It refers to a local list, so
    // it is removed again at the end of the test.
    SetRestartSpawnHook([&](const QStringList& AArgs) { spawned << AArgs; });
    QFile::remove(Data + "system.ini");
    QFile::remove(Data + "player.ini");
    dialog.Result.Ok = true;
    // Ok is set as well, so the restart comes on top of a normal apply and both files must still
    // be written.
    dialog.Result.RestartRequested = true;
    Form->OpenSettingsWindow(0);
    EXPECT_TRUE(QFileInfo::exists(Data + "system.ini"));
    EXPECT_TRUE(QFileInfo::exists(Data + "player.ini"));
    EXPECT_TRUE(RestartAfterCloseRequested());
    EXPECT_EQ(CloseReason(), 1) << "the close that does not ask";
    // After the module tear-down (and from the forced exit), once.
    StartRestartIfRequested();
    // The first call uses up the request, so the second must add nothing and the list stays at one
    // entry.
    StartRestartIfRequested();
    ASSERT_EQ(spawned.size(), 1);
    // Only the first three arguments are compared: the guard program, the switch and this
    // process's id. Others may follow them.
    EXPECT_EQ(spawned[0].mid(0, 3),
              (QStringList{GetProgramFolder() + "selvantro_guard", "--restart",
                           QString::number(QCoreApplication::applicationPid())}));
    SetRestartSpawnHook({});
}

TEST_F(Chrome, TheBroadcastLockIsReleasedWhenAStepRaises)
{
    StartQuiet();
    TFakeSettingsDialog dialog;
    dialog.Result.Ok = true;
    InstallServices<TSettingsDialogsServices>(&dialog);
    PlayerIni()->bEnableBroadcast = true;
    while (PlayerIni()->BOutputs->Count() < 1)
        PlayerIni()->BOutputs->Add();
    // An output whose start raises inside the locked loop.
    PlayerIni()->BOutputs->GetItem(0)->hEncoder = 0;
    Form->Transport().OnBroadcastOutput = [](int, bool) { throw std::runtime_error("output failed"); };
    // Whether the exception leaves OpenSettingsWindow or is caught inside does not matter here;
    // only the state of the lock afterwards does.
    try {
        Form->OpenSettingsWindow(0);
    } catch (...) {
    }
    // The lock is tried from a second thread, because a lock that its owner may enter again would
    // let the test's own thread in even while it was still held.
    auto other = std::async(std::launch::async, [] {
        TBroadcastSettings::EnterCS();
        TBroadcastSettings::LeaveCS();
    });
    // Being ready means that the other thread both entered and left; the five seconds limit this
    // wait if it cannot get in.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    PlayerIni()->bEnableBroadcast = false;
}

TEST_F(Chrome, VersionsCompareByNumbers)
{
    const struct
    {
        const char *Latest, *Installed;
        bool Newer;
    } table[] = {
        {"4.5.10.0", "4.5.9.0", true}, {"4.5.9.0", "4.5.10.0", false}, {"4.5.9.0", "4.5.9.0", false},
        {"4.6", "4.5.99.99", true},    {"4.5.9.1", "4.5.9", true},     {"4.5.9", "4.5.9.0", false},
        {"garbage", "4.5.9.0", false}, {"4.5.x.0", "4.5.9.0", false},  {"", "1.0", false},
        {"5.0.0.0", "", true}, // an invalid text counts as older than every valid one
    };
    for (const auto& t : table)
        EXPECT_EQ(IsNewerVersion(t.Latest, t.Installed), t.Newer) << t.Latest << " vs " << t.Installed;
}

TEST_F(Chrome, UpdateCheckTimerStartsASilentCheckAndTheNoticeFollowsItsResult)
{
    StartQuiet();
    TFakeUpdateServices updates;
    InstallServices<TUpdateServices>(&updates);
    EXPECT_EQ(Form->Timers().tmrUpdateChecker->interval(), 4000);
    Form->Menus().tmrUpdateCheckerTimer();
    // The first check is due 4 seconds after the start; the handler then stretches the interval to
    // 43,200,000 ms, which is 12 hours.
    EXPECT_EQ(Form->Timers().tmrUpdateChecker->interval(), 43200000);
    ASSERT_EQ(updates.Pending.size(), 1);

    // The result is filled in before the callback runs, because the window fetches it from the
    // services at that moment. Each call takes one pending check off the list, so a timer call has
    // to come before it.
    const auto finish = [&](const char* ALatest, const char* AInstalled) {
        updates.Result.LatestVer = ALatest;
        updates.Result.InstalledVer = AInstalled;
        updates.Pending.takeFirst()();
    };
    finish("4.5.9.0", "4.5.10.0");
    EXPECT_FALSE(Form->Menus().mnUpdateNotice->isVisible());
    Form->Menus().tmrUpdateCheckerTimer();
    finish("n/a", "4.5.9.0");
    EXPECT_FALSE(Form->Menus().mnUpdateNotice->isVisible());
    Form->Menus().tmrUpdateCheckerTimer();
    // IsNewerVersion alone would say yes to this pair, as an empty text counts as older than a
    // valid one. The notice therefore depends on a further condition, an installed version that is
    // known.
    finish("5.0.0.0", ""); // no installed version: no notice
    EXPECT_FALSE(Form->Menus().mnUpdateNotice->isVisible());
    Form->Menus().tmrUpdateCheckerTimer();
    finish("4.5.10.0", "4.5.9.0");
    EXPECT_TRUE(Form->Menus().mnUpdateNotice->isVisible());
    EXPECT_NE(Form->menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
    Form->Menus().tmrUpdateCheckerTimer();
    // An older result after a newer one leaves the notice standing.
    finish("4.5.8.0", "4.5.9.0"); // never hidden here
    EXPECT_TRUE(Form->Menus().mnUpdateNotice->isVisible());

    // Both the menu item and the notice open the check window.
    Form->Menus().mnCheckForUpdates->trigger();
    Form->Menus().mnUpdateNotice->trigger();
    EXPECT_EQ(updates.DialogsShown, 2);
}

TEST_F(Chrome, CheckForUpdatesIsGreyedWithoutUpdateServices)
{
    StartQuiet();
    QMenu* help = nullptr;
    // The menu is found by the action it contains, so the test does not depend on its title or
    // position.
    for (QAction* a : Form->menuBar()->actions())
        if (a->menu() && a->menu()->actions().contains(Form->Menus().mnCheckForUpdates))
            help = a->menu();
    ASSERT_NE(help, nullptr);
    // Sent by hand, the signal runs the refresh that comes with opening the menu, without putting
    // a popup on the screen.
    emit help->aboutToShow();
    EXPECT_FALSE(Form->Menus().mnCheckForUpdates->isEnabled());
    Form->Menus().tmrUpdateCheckerTimer(); // no services: no check, no crash
    Form->Menus().OnUpdateCheckDone();
    EXPECT_FALSE(Form->Menus().mnUpdateNotice->isVisible());

    TFakeUpdateServices updates;
    InstallServices<TUpdateServices>(&updates);
    // Sent again so that the item's state is worked out with the services now in place.
    emit help->aboutToShow();
    EXPECT_TRUE(Form->Menus().mnCheckForUpdates->isEnabled());
}

TEST_F(Chrome, MonitorButtonFollowsTheMonitorDevice)
{
    // Installed before the window starts, so that its start-up already sees these two devices.
    SetDeviceLister(&TwoDevices);
    StartQuiet();
    TOutputDevice* monitor = SystemIni()->GetOutputDevice()->GetItem(1);
    // The button needs both a method in use and a real device: "nosound" hides it under method 0,
    // and method -1 hides it even with the card chosen.
    const struct
    {
        int Method;
        const char* Id;
        bool Shown;
    } table[] = {{0, "nosound", false}, {0, "card1", true}, {-1, "card1", false}};
    for (const auto& t : table) {
        monitor->Method = t.Method;
        monitor->DeviceID = t.Id;
        // With the stored name cleared, only the id is left to identify the device.
        monitor->DeviceName2.clear();
        Form->UpdateMonitorControls();
        // isHidden() reads the button's own state; isVisible() would be false throughout, because
        // the window is never shown in this test.
        EXPECT_EQ(!Form->Transport().btMute->isHidden(), t.Shown) << t.Method << " " << t.Id;
    }
}

TEST_F(Chrome, LeftPanelLimitsLevelRangeAndSplitterGate)
{
    StartQuiet();
    Form->Menus().ToggleLeftPanel();
    EXPECT_TRUE(Form->pnLeft->isHidden());
    // Without the left panel the window may shrink further, by 342 pixels in width and 200 in
    // height compared with the limits checked below.
    EXPECT_EQ(Form->minimumSize(), QSize(453, 370));
    EXPECT_FALSE(MainProfile()->ShowLeftTab);
    Form->Menus().ToggleLeftPanel();
    EXPECT_EQ(Form->minimumSize(), QSize(795, 570));
    EXPECT_TRUE(MainProfile()->ShowLeftTab);

    // Re-choosing the range already in use changes nothing, not even the profile.
    MainProfile()->LevelMeterMax = 0;
    Form->Menus().SetLevelMeterMax(0);
    Form->Menus().mnLevelMax0->trigger();
    EXPECT_EQ(MainProfile()->LevelMeterMax, 0);
    // A real change has to arrive in three places: the profile, the meter and the menu's check
    // mark.
    Form->Menus().SetLevelMeterMax(3);
    EXPECT_EQ(MainProfile()->LevelMeterMax, 3);
    EXPECT_EQ(Form->Transport().LevelMeterR->Max_dB(), 3);
    EXPECT_TRUE(Form->Menus().mnLevelMax3->isChecked());

    // Zone 2 may widen only while zone 1 keeps more than 300 pixels.
    EXPECT_TRUE(TForm1::Zone2WidthAllowed(true, 800, 300, 496, 3));  // zone 1 keeps 301
    // 800 - 497 - 3 leaves 300, and the limit itself is refused; one pixel less for zone 2 leaves
    // 301 and passes.
    EXPECT_FALSE(TForm1::Zone2WidthAllowed(true, 800, 300, 497, 3)); // 300 is refused
    // Going from 600 to 550 leaves zone 1 only 247 pixels, yet it is allowed because the step
    // gives zone 1 more room than it had.
    EXPECT_TRUE(TForm1::Zone2WidthAllowed(true, 800, 600, 550, 3));  // narrowing always
    EXPECT_FALSE(TForm1::Zone2WidthAllowed(false, 800, 600, 550, 3)); // without ucMoveUI never
}

TEST_F(Chrome, ScreenReaderAnsweredNoChangesNothing)
{
    StartQuiet();
    const bool before = SystemIni()->ScreenReaderMode;
    // OnAsk answers in place of the message box, so the test does not wait for a user.
    Form->OnAsk = [](const QString&, const QString&, uint32_t) { return IDNO; };
    Form->Menus().ScreenReaderSwitch();
    EXPECT_EQ(SystemIni()->ScreenReaderMode, before);
    EXPECT_EQ(Form->Menus().mnScreenReader->isChecked(), before);
    QStringList asked;
    // Yes leads to two messages: the question, then the notice that a restart is needed, whose
    // text is checked below.
    Form->OnAsk = [&](const QString& AText, const QString&, uint32_t) {
        asked << AText;
        return IDYES;
    };
    Form->Menus().ScreenReaderSwitch();
    // Compared with the earlier value and not with true, so the test holds whichever mode the
    // settings start in.
    EXPECT_NE(SystemIni()->ScreenReaderMode, before);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].startsWith("Screen reader mode "));
    EXPECT_TRUE(asked[1].endsWith("Please restart Selvantro."));
}

TEST_F(Chrome, SearchOpensTheShownViewsSearchBar)
{
    StartQuiet();
    TStandInFrame* f = AddStandInTab("Search me");
    // The tab just added is the last page and has to be the shown one, since the command goes to
    // the view on display.
    Form->pcPlaylist->SetPageIndex(Form->pcPlaylist->PageCount() - 1);
    Form->Menus().SearchCommand();
    EXPECT_EQ(f->Calls, QStringList{"ShowSearchPane"});
}

TEST_F(Chrome, LogRowsCellsAndDoubleClick)
{
    StartQuiet();
    QStringList opened;
    Form->Menus().OnShellOpen = [&](const QString& ATarget) { opened << ATarget; };
    MainLog()->Log("Database is slow", rtError, "DB_LOG");
    MainLog()->Log("Nothing to open", rtSystem);
    const int rows = Form->lvReport->model()->rowCount();
    ASSERT_GE(rows, 2);
    // The rows are searched by their text because the log may hold other lines and the order is
    // not assumed. -1 means not found, and the asserts stop the test before it is used as a row.
    int db = -1, plain = -1;
    for (int r = 0; r < rows; ++r) {
        if (Form->Menus().ReportCellText(r, 2) == "Database is slow")
            db = r;
        if (Form->Menus().ReportCellText(r, 2) == "Nothing to open")
            plain = r;
    }
    ASSERT_GE(db, 0);
    ASSERT_GE(plain, 0);
    EXPECT_TRUE(Form->Menus().ReportRowIsError(db));
    EXPECT_FALSE(Form->Menus().ReportRowIsError(plain));
    EXPECT_TRUE(Form->Menus().ReportCellText(db, 1).endsWith(' '));
    EXPECT_EQ(Form->Menus().ReportCellText(db, 3), "DB_LOG");
    Form->Menus().ReportDblClick(db);
    // The row's source "DB_LOG" decides which log file is opened; the message text plays no part
    // in the path.
    EXPECT_EQ(opened, QStringList{Data + "Log/databaselog.txt"});
    EXPECT_FALSE(Form->Menus().ReportRowHasFile(plain)); // its popup hides the file items
    // A row without a file must open nothing, so the count stays at the one from the row before.
    Form->Menus().ReportDblClick(plain);
    EXPECT_EQ(opened.size(), 1);

    // The popup's file items follow the selected row, not the row that merely has the focus.
    auto* location = Form->findChild<QAction*>("mnReportLocation");
    auto* cuebench = Form->findChild<QAction*>("mnReportCuebench");
    ASSERT_NE(location, nullptr);
    ASSERT_NE(cuebench, nullptr);
    QItemSelectionModel* sel = Form->lvReport->selectionModel();
    // Selecting through the selection model leaves the current row alone, which keeps selection
    // and focus apart. PrepareReportPopup is called directly because no popup is opened here.
    const auto select = [&](int ARow) {
        sel->select(Form->lvReport->model()->index(ARow, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Form->Menus().PrepareReportPopup();
    };
    select(db);
    EXPECT_TRUE(location->isVisible());
    EXPECT_TRUE(cuebench->isVisible());
    select(plain);
    EXPECT_FALSE(location->isVisible());
    EXPECT_FALSE(cuebench->isVisible());
    // setCurrentIndex makes the database row current and clearSelection then removes only the
    // selection. The focus thus rests on a row with a file while no row is selected, and the items
    // must still be hidden.
    Form->lvReport->setCurrentIndex(Form->lvReport->model()->index(db, 0));
    sel->clearSelection();
    Form->Menus().PrepareReportPopup();
    EXPECT_FALSE(location->isVisible()) << "no row selected";
}

TEST_F(Chrome, FullScreenFromMaximisedAndBackAndTheResizeGates)
{
    StartQuiet();
    // The window system answers each state change on its own time: each step waits for it.
    Form->show();
    Form->showMaximized();
    // The widget's state and the window's visibility can change at different moments, so going on
    // after just one of them could start the next step too early.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->isMaximized() && Form->windowHandle()->visibility() == QWindow::Maximized; }));
    Form->ClickFullscreen();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->windowHandle()->visibility() == QWindow::FullScreen; }));
    EXPECT_TRUE(Form->isFullScreen());
    EXPECT_TRUE(MainProfile()->FormFullScreen);
    EXPECT_LT(MainProfile()->FormWidth, 0) << "a maximised window is stored with a negative width";
    // Leaving full screen must lead back to the maximised state it was entered from, not to a
    // normal window.
    Form->ClickFullscreen();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->windowHandle()->visibility() == QWindow::Maximized; }));
    EXPECT_FALSE(Form->isFullScreen());
    EXPECT_TRUE(Form->isMaximized());
    EXPECT_FALSE(MainProfile()->FormFullScreen);

    EXPECT_FALSE(TForm1::LeftPanelResizeAllowed(245));
    // 246 is the first width accepted, the same number that the panel has as its minimum width
    // below.
    EXPECT_TRUE(TForm1::LeftPanelResizeAllowed(246));
    EXPECT_FALSE(TForm1::ControlPanelResizeAllowed(304));
    EXPECT_TRUE(TForm1::ControlPanelResizeAllowed(305));
    EXPECT_EQ(Form->pnLeft->minimumWidth(), 246);
}

TEST_F(Chrome, WorkZonesFollowTheProfile)
{
    StartQuiet();
    // Zones 2 and 3 are panels of a strip over their pages, in one column.
    QWidget* zone3 = ZoneCommands(Form.get())->pnZone3;
    // This column holds zones 2 and 3 together, so hiding it takes both away, and its own state is
    // what the table calls Zone2.
    QWidget* zone23 = zone3->parentWidget();
    const struct
    {
        int Zones;
        bool Zone2, Zone3;
    } table[] = {{1, false, false}, {2, true, false}, {3, true, true}};
    for (const auto& t : table) {
        MainProfile()->WorkZones = t.Zones;
        Form->ApplyWorkZoneLayout(true);
        EXPECT_EQ(!zone23->isHidden(), t.Zone2) << t.Zones;
        EXPECT_EQ(!zone3->isHidden(), t.Zone3) << t.Zones;
    }
}

// On the test's own ALSA devices: the pre-listen output's device is opened by the apply
// when the sound library has not opened it, without taking the main thread's device; a
// device that is gone leaves a line in the log and the rest of the settings applied.
TEST_F(Chrome, TheSettingsOpenThePrelistenDeviceOrSayWhyNot)
{
    // The rest runs only where this returns true; otherwise the test ends here without checking
    // anything.
    if (!TestUtil::InChildWithAlsa())
        return;
    SetDeviceLister(nullptr);
    StartQuiet();
    TFakeSettingsDialog dialog;
    dialog.Result.Ok = true;
    InstallServices<TSettingsDialogsServices>(&dialog);
    TOutputDevicesList* outs = SystemIni()->GetOutputDevice();
    // The pre-listen output is entry 2, so the list needs at least three entries.
    while (outs->Count() <= 2)
        outs->Add();
    TOutputDevice* pre = outs->GetItem(2);
    pre->Method = 0;
    pre->DeviceID = ":default";
    pre->SampleFreq = 48000;
    const int device = SndDeviceNumber(sndMethodDefault, 1);
    TSndDevice info;
    ASSERT_TRUE(SndGetDeviceInfo(device, &info));
    // The device must still be closed at this point, or finding it open later would say nothing
    // about the apply.
    ASSERT_FALSE(info.Initialized);
    const int current = SndGetDevice();
    Form->OpenSettingsWindow(0);
    ASSERT_TRUE(SndGetDeviceInfo(device, &info));
    EXPECT_TRUE(info.Initialized);
    EXPECT_EQ(SndGetDevice(), current) << "the main thread keeps its device";

    pre->DeviceID = "ALSA|selvantro_gone";
    pre->DeviceName2 = "selvantro_gone";
    // Removed once more, so that its return proves the settings were saved although the device
    // could not be opened.
    QFile::remove(Data + "system.ini");
    Form->OpenSettingsWindow(0);
    EXPECT_TRUE(QFileInfo::exists(Data + "system.ini"));
    bool logged = false;
    for (const TMainLogEntry& e : MainLog()->List())
        logged |= e.Event.contains("Pre-listen output") && e.Event.contains("selvantro_gone");
    EXPECT_TRUE(logged);

    // No device chosen: the output is not used, and nothing is logged.
    pre->DeviceID.clear();
    pre->DeviceName2.clear();
    // Only entries added from here on are examined; the line about the missing device is still in
    // the log and would match.
    const qsizetype before = MainLog()->List().size();
    Form->OpenSettingsWindow(0);
    for (qsizetype i = before; i < MainLog()->List().size(); ++i)
        EXPECT_FALSE(MainLog()->List()[i].Event.contains("Pre-listen output"))
            << MainLog()->List()[i].Event.toStdString();
}

TEST_F(Chrome, TheSettingsSwitchTheMeterThreadAndKeepThePlayingTitle)
{
    StartQuiet();
    TFakeSettingsDialog dialog;
    dialog.Result.Ok = true;
    InstallServices<TSettingsDialogsServices>(&dialog);
    ASSERT_NE(VisTimer(), nullptr);
    // The title and the non-zero bars are set first, so that the checks can tell a kept title from
    // cleared bars.
    Form->Band().NPBar->SetTitle("Morning Show - Opening");
    Form->Band().NPBar->FFT = {0.5f, 1.5f};
    Form->Band().NPBar->FFTPeaks = {3, 4};

    SystemIni()->DisableVisThread = true;
    SystemIni()->MicSidechain = true;
    Form->OpenSettingsWindow(0);
    EXPECT_EQ(VisTimer(), nullptr);
    EXPECT_EQ(Form->Band().NPBar->Title(), "Morning Show - Opening") << "the track stays on the bar";
    // The bars go to zero but keep their length of two; an emptied vector would not compare equal.
    EXPECT_EQ(Form->Band().NPBar->FFT, (std::vector<float>{0, 0}));
    EXPECT_EQ(Form->Band().NPBar->FFTPeaks, (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(Form->Menus().miMicSidechain->isChecked());

    // Switching both settings back must start the meter thread again and clear the check mark, all
    // through the same apply.
    SystemIni()->DisableVisThread = false;
    SystemIni()->MicSidechain = false;
    Form->OpenSettingsWindow(0);
    EXPECT_NE(VisTimer(), nullptr);
    EXPECT_FALSE(Form->Menus().miMicSidechain->isChecked());
}
