// Profiles through a stand-in main window: the file set, the save and load
// sequences, automatic saves, menus and the "Save profile" names.

#include "audio/sv_autoamp.h"
#include "audio/sv_autointro.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_m3u.h"
#include "mainwindow/plmain_profile.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_playlisttree.h"
#include "playout/sv_utils_playliststate.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <thread>

#include <memory>
#include <vector>

using namespace TestUtil;

namespace {

// Keeps the saver's thread busy until opened.
struct TGate
{
    std::promise<void> Entered, Open;
    void Hold()
    {
        std::shared_future<void> open = Open.get_future().share();
        PlaylistFileSaver().Post(QStringLiteral("gate"), [this, open] {
            Entered.set_value();
            open.wait();
        });
        Entered.get_future().wait();
    }
};

// Main-zone tabs are frames of their own (null: a tab without a playlist); the
// stand-in records what the sequences hand it.
class TStandInWindow : public IProfileWindow
{
public:
    TStandInWindow()
    {
        Msgs = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM, LPARAM, bool&) -> LRESULT {
            Posted << Msg;
            return 0;
        });
    }
    void SetTabs(const std::vector<bool>& APlaylist)
    {
        Frames.clear();
        for (bool p : APlaylist)
            Frames.push_back(p ? std::make_unique<TPlaylistTreeFr>() : nullptr);
    }
    TPlaylist* List(int i) { return Frames[i]->Playlist(); }

    HWND MainWindowHandle() override { return Msgs->Handle(); }
    void UpdateStatusBar() override {}
    void ResetPlaylists() override { Calls << "ResetPlaylists"; }
    TProfileWindowState WindowState() override { return State; }
    void SaveFontsAndColumns(TProfileStd&) override {}
    void SaveZoneWindowPosition() override {}
    void SaveZones(TProfileStd&) override { ++Saves; }
    void RebuildPlaylistTabs() override { Calls << "RebuildPlaylistTabs"; }
    void BuildZoneTabs() override {}
    int ZoneTabCount(int) override { return 2; }
    void SelectZoneTab(int AZone, int AIndex) override { Calls << QStringLiteral("SelectZoneTab %1 %2").arg(AZone).arg(AIndex); }
    int PlaylistTabCount() override { return int(Frames.size()); }
    TPlaylistFrameBase* PlaylistTabFrame(int i) override { return i < int(Frames.size()) ? Frames[i].get() : nullptr; }
    void SetTabStartTimer(int, bool) override {}
    void ClearTabFileName(int) override {}
    void ApplyNotes(const TProfileStd&, const QString& APosFile) override { NotesPos = APosFile; }
    void SetGain(int AGain) override
    {
        // The gain control's change event writes into the profile being loaded.
        MainProfile()->Gain = AGain + 1000;
        Calls << QStringLiteral("SetGain %1").arg(AGain);
    }
    void ApplyMenuChecks(const TProfileMenuChecks&) override {}
    void ApplySchedulerPane(const QStringList&, bool, bool) override {}
    void SetLevelMeter(bool, bool) override {}
    void SetAutoSaveChecked(bool) override {}
    void SetVolume(int APosition) override { Calls << QStringLiteral("SetVolume %1").arg(APosition); }
    void SetInformationVisible(bool) override {}
    void ApplyModeButtons(const bool ADown[4]) override
    {
        Calls << QStringLiteral("ApplyModeButtons %1%2%3%4").arg(ADown[0]).arg(ADown[1]).arg(ADown[2]).arg(ADown[3]);
    }
    bool BreakButtonDown() override { return false; }
    void SetSyncManualWithBreakChecked(bool) override {}
    void ApplyLayout(const TProfileStd&) override {}
    bool IsMaximized() override { return false; }
    void SetNormalBounds(const QRect& R) override
    {
        Calls << QStringLiteral("SetNormalBounds %1 %2 %3 %4").arg(R.left()).arg(R.top()).arg(R.width()).arg(R.height());
    }
    void Maximize() override { Calls << "Maximize"; }
    void SetPanelSizes(int W, int H, int HM) override { Calls << QStringLiteral("SetPanelSizes %1 %2 %3").arg(W).arg(H).arg(HM); }
    void RestoreWindowPosition() override {}
    void SetNowPlayingView(int) override {}
    void LoadNotepads() override {}
    void AfterProfileLoaded(TProfileStd&) override {}
    void SyncPlaylistQueueMode() override {}
    void SetProfileMenus(const QStringList& ACaptions) override { Menus = ACaptions; }
    void Repaint() override {}
    bool InputProfileName(QString& AName) override
    {
        AName = NameToType;
        return true;
    }
    void SetWindowEnabled(bool AEnabled) override { Calls << QStringLiteral("Enabled %1").arg(AEnabled); }

    TProfileWindowState State;
    std::vector<std::unique_ptr<TPlaylistTreeFr>> Frames;
    std::unique_ptr<TMessageWindow> Msgs;
    QList<UINT> Posted;
    QStringList Calls, Menus;
    QString NotesPos, NameToType;
    int Saves = 0;
};

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + QStringLiteral("/data/");
        QDir().mkpath(Data + "Profile");
        QDir().mkpath(Data + "Presets/Schedule");
        SetDataFolder(Data);
        SetProgramFolder(Tmp.path() + QStringLiteral("/prog/"));
        InitSmallIniPaths();
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        System = new TSystemIni;
        SetSystemIni(System);
        CreateMainLog();
        SetMessageBoxLogHook([this](const QString& T, const QString& C, int) { Boxes << C + ": " + T; });
        Win.SetTabs({true, false, true});
        Win.State.Bounds = QRect(10, 20, 1000, 700);
        Win.State.LeftPanelWidth = 300;
        Win.State.ControlPanelHeight = 400;
        Win.State.VolumeVisible = true;
        Win.State.Volume = 640;
        Win.State.AutoSaveChecked = true;
        Ctl = std::make_unique<TProfileController>(&Win);
    }
    void TearDown() override
    {
        Ctl.reset();
        ResetStartupLog(); // a load wrote this test's start-up log: the next test writes its own
        SetMessageBoxLogHook({});
        DoneSchedulerModule();
        ResetSchedulerState();
        FreeMainLog();
        SetSystemIni(nullptr);
        SetPlayerIni(nullptr);
    }
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& e : MainLog()->List())
            lines << e.Event;
        return lines;
    }
    void AddItems(TPlaylist* APl, int ACount, const QString& APrefix)
    {
        for (int i = 0; i < ACount; ++i) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = QStringLiteral("/music/%1%2.mp3").arg(APrefix).arg(i);
            APl->AddItem(std::move(item));
        }
    }
    QString Prf(const QString& AName) const { return Data + "Profile/" + AName + ".prf"; }

    QTemporaryDir Tmp;
    QString Data;
    TPlayerIni* Player = nullptr;
    TSystemIni* System = nullptr;
    TStandInWindow Win;
    std::unique_ptr<TProfileController> Ctl;
    QStringList Boxes;
};

} // namespace

TEST_F(ProfileTest, SaveThenLoadRoundTrip)
{
    AddItems(Win.List(0), 3, "a");
    AddItems(Win.List(2), 2, "c");
    Win.State.Maximized = true;
    Win.State.ControlPanelHeight = 300; // below the least height
    Win.State.ModeDown[2] = true;       // break
    Ctl->LoadProfile(QString()); // defaults: two playlist tabs; tab 1 becomes a web tab, tab 2 a playlist
    MainProfile()->PlaylistTabs->GetItem(1)->TabType = 1;
    MainProfile()->PlaylistTabs->Add()->TabType = 0;
    ASSERT_TRUE(Ctl->SaveProfile(Data + "Profile/Studio", {}, false));

    // The file set: no file for the web tab 1, so the numbers have a gap.
    for (const char* f : {"Profile/Studio.prf", "Profile/Studio.prf.bak", "Profile/Studio_0.m3u",
                          "Profile/Studio_0.m3u.state", "Profile/Studio_2.m3u", "Presets/Schedule/Studio.sdl",
                          "Profile/lastprofile.ini"})
        EXPECT_TRUE(QFileInfo::exists(Data + f)) << f;
    EXPECT_FALSE(QFileInfo::exists(Data + "Profile/Studio_1.m3u"));
    EXPECT_EQ(GetCurrentProfileFileName(), Prf("Studio"));
    EXPECT_EQ(Win.Menus, QStringList{"Studio"});

    Win.SetTabs({true, false, true});
    Win.Calls.clear();
    Win.Posted.clear();
    Ctl->LoadProfile(Prf("Studio"));
    ASSERT_EQ(Win.List(0)->Count(), 3);
    EXPECT_EQ(Win.List(0)->GetPlaylistItem(2)->FN, "/music/a2.mp3");
    EXPECT_EQ(Win.List(2)->Count(), 2);
    // Maximised: saved as -799 x 573, loaded as those normal bounds, then maximised.
    EXPECT_TRUE(Win.Calls.contains("SetNormalBounds 10 20 799 573"));
    EXPECT_GT(Win.Calls.indexOf("Maximize"), Win.Calls.indexOf("SetNormalBounds 10 20 799 573"));
    EXPECT_TRUE(Win.Calls.contains("SetVolume 640"));
    EXPECT_TRUE(Win.Calls.contains("ApplyModeButtons 0010"));
    EXPECT_TRUE(Win.Calls.contains("SetPanelSizes 300 305 0"));
    EXPECT_EQ(MainProfile()->Sz_Height, 305);
    EXPECT_EQ(Win.NotesPos, Data + "Profile/Studio.notespos");
    // The gain handler's write went into the working copy, which was dropped.
    EXPECT_EQ(MainProfile()->Gain, 0);
    EXPECT_TRUE(Win.Calls.contains("SetGain 0"));
    EXPECT_TRUE(PumpUntil([&] { return Win.Posted.contains(WM_SV_STARTUPSTAGE4); }));
    QString startup = QString::fromUtf8(ReadFile(Data + "startuplog.txt"));
    startup = startup.mid(startup.lastIndexOf("Loading playlists")); // this load's lines
    for (const char* line : {"Loading playlists", "Loading playlist 0", "Loading playlist 2", "Done loading playlists",
                             "Loading notepad contents", "Done loading notepad contents"})
        EXPECT_TRUE(startup.contains(line)) << line;
    EXPECT_FALSE(startup.contains("Loading playlist 1"));
    EXPECT_FALSE(IsPlaylistLoadUTF8());
}

TEST_F(ProfileTest, LoadEdgeCases)
{
    Ctl->LoadProfile(QString());
    MainProfile()->ctrVolume = false;
    MainProfile()->Volume = 300;
    ASSERT_TRUE(MainProfile()->Save(Prf("NoSlider")));
    Win.Calls.clear();
    Ctl->LoadProfile(Prf("NoSlider"));
    EXPECT_TRUE(Win.Calls.contains("SetVolume 999")) << Win.Calls.join(", ").toStdString();

    // A tab playlist that cannot be placed is logged with its number; a missing one is skipped.
    TestUtil::WriteFile(Data + "Profile/NoSlider_1.m3u", "/music/x.mp3\r\n");
    Win.SetTabs({true, false});
    Ctl->LoadProfile(Prf("NoSlider"));
    EXPECT_TRUE(Log().contains("Failed loading profile playlist #1")) << Log().join('\n').toStdString();
}

// A fresh start has read the enabled rules' jingles by the time the first track can match.
TEST_F(ProfileTest, LoadReadsTheAutoIntroJinglesAhead)
{
    const QString on = Data + "on/", off = Data + "off/";
    QDir().mkpath(on);
    QDir().mkpath(off);
    TestUtil::WriteFile(on + "jingle.wav", QByteArray("RIFF"));
    TestUtil::WriteFile(off + "jingle.wav", QByteArray("RIFF"));
    Ctl->LoadProfile(QString());
    for (const QString& path : {on, off}) {
        TAutoJingle* rule = MainProfile()->AutoJingles->Add();
        rule->Path = path;
        rule->Enabled = path == on;
    }
    ASSERT_TRUE(MainProfile()->Save(Prf("Intro")));
    ASSERT_TRUE(WaitForAutoJingles(10000));
    ClearAutoJingles();

    Ctl->LoadProfile(Prf("Intro"));
    ASSERT_TRUE(WaitForAutoJingles(10000));
    TPlaylistEntry t;
    ASSERT_TRUE(PickAutoJingleTrack(on, t));
    EXPECT_EQ(t.Filename, on + "jingle.wav");
    EXPECT_FALSE(PickAutoJingleTrack(off, t));
    ClearAutoJingles();
}

TEST_F(ProfileTest, AdditionalFXOfWrongLengthResetsTheAutomaticGain)
{
    Ctl->LoadProfile(QString());
    MainProfile()->AdditionalFX = QStringLiteral("short");
    ASSERT_TRUE(MainProfile()->Save(Prf("Fx")));
    CurrentFXParams().AutoAmpPreset.target_lev = 99;
    Ctl->LoadProfile(Prf("Fx"));
    TFXParams fresh;
    fresh.Reset();
    EXPECT_EQ(CurrentFXParams().AutoAmpPreset.target_lev, fresh.AutoAmpPreset.target_lev);
}

TEST_F(ProfileTest, ChangesInABurstSaveOnce2000msAfterTheFirst)
{
    Ctl->LoadProfile(QString());
    ASSERT_TRUE(Ctl->SaveProfile(Prf("Auto"), {}, true));
    Win.Saves = 0;
    QElapsedTimer t;
    t.start();
    Ctl->MarkProfileChanged();
    Pump(400);
    Ctl->MarkProfileChanged();
    Pump(400);
    // The save runs from the event loop: while none has run, the timer of the first mark is
    // still pending and this mark joins its burst. A machine slow enough to have saved already
    // makes this mark the first of a burst of its own, saved 2000 ms later.
    const int burstsSaved = Win.Saves;
    Ctl->MarkProfileChanged();
    ASSERT_TRUE(PumpUntil([&] { return Win.Saves > burstsSaved; }, 5000));
    EXPECT_GE(t.elapsed(), 2000);
    Pump(300);
    EXPECT_EQ(Win.Saves, burstsSaved + 1);
    EXPECT_FALSE(Ctl->ProfileChangedPending());
    const int saves = Win.Saves;

    // Once the program closes, its close sequence has saved: neither timer saves again.
    SetProgramClosing();
    Ctl->MarkProfileChanged();
    Ctl->ProfileSaverTimer();
    Ctl->WatchdogTimerTimer();
    EXPECT_EQ(Win.Saves, saves);
    SetProgramClosing(false);

    // Without AutoSavePrf the timer runs out and nothing is written.
    MainProfile()->AutoSavePrf = false;
    Ctl->MarkProfileChanged();
    Ctl->ProfileSaverTimer();
    EXPECT_EQ(Win.Saves, saves);
}

TEST_F(ProfileTest, AutomaticSavesLeaveAnUnreadableProfileAlone)
{
    System->Read();
    Player->Read();
    TestUtil::WriteFile(Prf("Broken"), "object Profile: TProfileStd\r\n  Volume = \r\n garbage");
    const QByteArray before = ReadFile(Prf("Broken"));
    Ctl->LoadProfile(Prf("Broken"));
    ASSERT_TRUE(MainProfile()->ReadFailed());
    SetCurrentProfileFileName(Prf("Broken"));
    Ctl->ProfileSaverTimer();
    Ctl->WatchdogTimerTimer();
    PlaylistFileSaver().Flush();
    EXPECT_EQ(ReadFile(Prf("Broken")), before);
    EXPECT_TRUE(QFileInfo::exists(Data + "system.ini")); // the rest of the watchdog save went on
    EXPECT_EQ(Log().filter("not saved automatically").size(), 1);
    // "Save profile" still writes it.
    EXPECT_TRUE(Ctl->SaveProfile(Prf("Broken"), {}, true));
    EXPECT_NE(ReadFile(Prf("Broken")), before);
}

// The watchdog's saves of system.ini and player.ini are written on the saver's thread from
// the values of the moment, private to the user; a save at once after them stays the newest,
// and a write that fails is noted and shown in the status bar, not boxed.
TEST_F(ProfileTest, TheWatchdogSavesTheSettingsFilesInTheBackgroundAndASaveAtOnceStaysNewest)
{
    TReportToMainLog report;
    System->Read();
    Player->Read();
    Ctl->LoadProfile(QString());
    const QString sys = Data + "system.ini", player = Data + "player.ini";
    System->SetPriority(0);
    System->Save();
    Player->Save();
    const QByteArray sys0 = ReadFile(sys), player0 = ReadFile(player);
    System->SetPriority(2);
    Player->NetBuffer += 1000;
    System->Save();
    Player->Save();
    const QByteArray sys2 = ReadFile(sys), player2 = ReadFile(player);
    ASSERT_NE(sys2, sys0);
    ASSERT_NE(player2, player0);
    for (const QString& f : {sys, player, sys + ".bak", player + ".bak"})
        ASSERT_TRUE(QFile::remove(f)) << f.toStdString();
    {
        TGate gate;
        gate.Hold();
        Ctl->WatchdogTimerTimer();
        System->SetPriority(0); // after the timer: not in what it wrote
        Player->NetBuffer -= 1000;
        EXPECT_FALSE(QFileInfo::exists(sys)) << "written on the saver's thread, not before the timer returns";
        EXPECT_FALSE(QFileInfo::exists(player));
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
    }
    for (const QString& f : {sys, player, sys + ".bak", player + ".bak"}) {
        EXPECT_EQ(ReadFile(f), f.startsWith(sys) ? sys2 : player2) << f.toStdString();
        EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << f.toStdString();
    }

    // Queued, then saved at once with newer values: the queued text never lands over them.
    {
        TGate gate;
        gate.Hold();
        Ctl->WatchdogTimerTimer(); // the values of sys0 and player0
        System->SetPriority(2);
        Player->NetBuffer += 1000;
        System->Save();
        Player->Save();
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
    }
    EXPECT_EQ(ReadFile(sys), sys2);
    EXPECT_EQ(ReadFile(player), player2);

    // A file that cannot be written: noted once in the log and standing in the status bar.
    ASSERT_TRUE(QFile::remove(sys));
    ASSERT_TRUE(QDir().mkdir(sys));
    Ctl->WatchdogTimerTimer();
    PlaylistFileSaver().Flush();
    EXPECT_TRUE(SaveFailureText().contains("system.ini")) << SaveFailureText().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Log().join('\n').contains("Error saving file (system.ini)"); }))
        << Log().join('\n').toStdString();
    ASSERT_TRUE(QDir().rmdir(sys));
    ResetSaveStatus();
}

// The timers' saves hand the tabs' playlists to the saver's thread; a save at once
// after them still leaves the newest list on disk, and a failed write is logged.
TEST_F(ProfileTest, TimerSavesWriteThePlaylistsInTheBackgroundAndASaveAtOnceStaysNewest)
{
    TReportToMainLog report;
    Ctl->LoadProfile(QString());
    ASSERT_TRUE(Ctl->SaveProfile(Prf("Auto"), {}, true));
    const QString list0 = ProfilePlaylistFileName(Prf("Auto"), 0);
    const auto count = [&] {
        TPlaylistEntryArr entries;
        return LoadM3UFile(list0, entries) == 0 ? int(entries.size()) : -1;
    };
    ASSERT_EQ(count(), 0);

    AddItems(Win.List(0), 3, "a");
    {
        TGate gate;
        gate.Hold();
        Ctl->WatchdogTimerTimer();
        EXPECT_EQ(count(), 0) << "written on the saver's thread, not before the timer returns";
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
        EXPECT_EQ(count(), 3);
        EXPECT_TRUE(QFileInfo::exists(PlaylistStateFileName(list0)));
    }
    {
        TGate gate;
        gate.Hold();
        AddItems(Win.List(0), 2, "b");
        Ctl->WatchdogTimerTimer(); // 5 items, queued
        AddItems(Win.List(0), 1, "c");
        ASSERT_TRUE(Ctl->SaveProfile(Prf("Auto"), {}, true));
        EXPECT_EQ(count(), 6);
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
        EXPECT_EQ(count(), 6) << "the queued older list never overwrites the newer";
    }

    // Loading the profile again reads what the timer's save wrote, not the file before it.
    AddItems(Win.List(0), 20000, "d");
    Ctl->WatchdogTimerTimer();
    Win.SetTabs({true, false, true});
    Ctl->LoadProfile(Prf("Auto"));
    EXPECT_EQ(Win.List(0)->Count(), 20006);

    // A folder that is gone: the background write's failure reaches the program log.
    const QString gone = Data + "gone/Auto.prf";
    SetCurrentProfileFileName(gone);
    Ctl->WatchdogTimerTimer();
    PlaylistFileSaver().Flush();
    EXPECT_TRUE(PumpUntil([&] { return Log().join('\n').contains(ProfilePlaylistFileName(gone, 0)); }))
        << Log().join('\n').toStdString();
}

// A timer's save writes the profile file on the saver's thread too, the very bytes a save
// at once writes, with its backup. A save still queued when another profile loads or when
// a save at once (the close's) comes is on disk after it, and never over a newer text.
TEST_F(ProfileTest, TimerSavesWriteTheProfileFileInTheBackgroundAsASaveAtOnceWould)
{
    Ctl->LoadProfile(QString());
    const QString prf = Prf("Auto");
    const QString list0 = ProfilePlaylistFileName(prf, 0);
    AddItems(Win.List(0), 3, "s");
    TPlaylistItem* item = Win.List(0)->GetPlaylistItem(1);
    item->Played = true;
    item->CueIn = 1500;
    item->Level = -3.5;
    Win.List(0)->GetPlaylistItem(2)->Scheduled = true;
    auto event = std::make_unique<TSchedule>();
    event->TaskName = QStringLiteral("News");
    event->FileName = QStringLiteral("/music/news.mp3");
    SchedulerEvents().Add(std::move(event));
    ASSERT_TRUE(Ctl->SaveProfile(prf, {}, true));
    const QString events = Data + "Presets/Schedule/Auto.sdl";
    const QList<QString> files{prf, prf + ".bak", list0, PlaylistStateFileName(list0), events};
    QList<QByteArray> atOnce;
    for (const QString& f : files) {
        atOnce << ReadFile(f);
        ASSERT_TRUE(QFile::remove(f)) << f.toStdString();
    }
    {
        TGate gate;
        gate.Hold();
        Ctl->WatchdogTimerTimer();
        EXPECT_FALSE(QFileInfo::exists(prf)) << "written on the saver's thread, not before the timer returns";
        EXPECT_FALSE(QFileInfo::exists(events));
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
    }
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadFile(files[i]), atOnce[i]) << files[i].toStdString();

    // Opens the gate while the main thread waits for the saver.
    const auto openLater = [](TGate& AGate) {
        return std::thread([&AGate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            AGate.Open.set_value();
        });
    };
    const auto savedVolume = [&] {
        TProfileStd p;
        p.Read(prf);
        return p.Volume;
    };
    // Queued, then a newer save at once: the queued text never lands over it.
    {
        TGate gate;
        gate.Hold();
        Win.State.Volume = 321;
        Ctl->WatchdogTimerTimer();
        Win.State.Volume = 777;
        ASSERT_TRUE(Ctl->SaveProfileAutomatic({}));
        EXPECT_EQ(savedVolume(), 777);
        gate.Open.set_value();
        PlaylistFileSaver().Flush();
        EXPECT_EQ(savedVolume(), 777);
    }
    // Queued when another profile loads: written before the load reads it; a change made
    // while it waited goes in the next save.
    {
        TGate gate;
        gate.Hold();
        Win.State.Volume = 456;
        Ctl->WatchdogTimerTimer();
        Win.State.Volume = 457;
        EXPECT_EQ(savedVolume(), 777);
        std::thread opener = openLater(gate);
        Ctl->LoadProfile(prf);
        opener.join();
        EXPECT_EQ(MainProfile()->Volume, 456);
        Ctl->WatchdogTimerTimer();
        PlaylistFileSaver().Flush();
        EXPECT_EQ(savedVolume(), 457);
    }
    // Queued when the profile is deleted: written before the file goes, not after.
    {
        TGate gate;
        gate.Hold();
        Ctl->WatchdogTimerTimer();
        Ctl->UpdateProfileMenus();
        ASSERT_EQ(Win.Menus, QStringList{"Auto"});
        std::thread opener = openLater(gate);
        Ctl->DeleteProfileClick(0);
        opener.join();
        PlaylistFileSaver().Flush();
        EXPECT_FALSE(QFileInfo::exists(prf));
        EXPECT_FALSE(QFileInfo::exists(prf + ".bak"));
    }
}

TEST_F(ProfileTest, MenusDeleteAndSaveNames)
{
    Ctl->LoadProfile(QString());
    for (const char* n : {"b", "A", "c"})
        ASSERT_TRUE(Ctl->SaveProfile(Prf(n), {}, true));
    Ctl->UpdateProfileMenus();
    EXPECT_EQ(Win.Menus, (QStringList{"A", "b", "c"}));

    // Deleting the profile in use: the current file stays named, the next save writes it again.
    ASSERT_EQ(GetCurrentProfileFileName(), Prf("c"));
    Ctl->DeleteProfileClick(2);
    EXPECT_FALSE(QFileInfo::exists(Prf("c")));
    EXPECT_FALSE(QFileInfo::exists(Prf("c") + ".bak"));
    EXPECT_EQ(Win.Menus, (QStringList{"A", "b"}));
    EXPECT_EQ(GetCurrentProfileFileName(), Prf("c"));
    ASSERT_TRUE(Ctl->SaveProfileAutomatic(soDoNotChangeCurrentFile));
    EXPECT_TRUE(QFileInfo::exists(Prf("c")));

    const struct
    {
        const char* Typed;
        const char* File; // null: refused with the error box
    } names[] = {{"a:b?c", "abc"}, {"??", nullptr}, {"x/y", "xy"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.Typed);
        Boxes.clear();
        Win.NameToType = QString::fromUtf8(n.Typed);
        Ctl->SaveProfileClick();
        if (n.File) {
            EXPECT_TRUE(QFileInfo::exists(Prf(n.File)));
            EXPECT_EQ(GetCurrentProfileFileName(), Prf(n.File));
            EXPECT_TRUE(Boxes.isEmpty());
        } else {
            EXPECT_EQ(Boxes, QStringList{"Error: Profile name contains incorrect characters or empty."});
        }
    }
}

TEST_F(ProfileTest, GoldenDefaultProfileWithTabPlaylistsLoads)
{
    QByteArray golden =
        ReadFile(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/foundation/golden/Default.prf");
    ASSERT_NE(golden, "<missing>");
    golden.replace("<DATA>/", Data.toUtf8());
    WriteFile(Prf("Default"), golden);
    for (int i = 0; i < 3; ++i)
        WriteFile(Data + QStringLiteral("Profile/Default_%1.m3u").arg(i),
                  QStringLiteral("/music/t%1a.mp3\r\n/music/t%1b.mp3\r\n").arg(i).toUtf8());
    Win.SetTabs({true, true});
    Ctl->LoadProfile(Prf("Default"));
    ASSERT_FALSE(MainProfile()->ReadFailed());
    EXPECT_EQ(MainProfile()->PlaylistTabs->Count(), 2); // the third file has no tab
    EXPECT_EQ(Win.List(0)->Count(), 2);
    EXPECT_EQ(Win.List(1)->GetPlaylistItem(1)->FN, "/music/t1b.mp3");
    EXPECT_EQ(GetCurrentProfileFileName(), Prf("Default"));
    EXPECT_FALSE(Log().join('\n').contains("Failed"));
}

TEST_F(ProfileTest, DatabaseBackupReplacesTheFileOnlyWhenComplete)
{
    const QString file = Data + "backup.db";
    WriteFile(file, "old");
    EXPECT_FALSE(Ctl->BackupDatabase(file, [](const QString& AFile) {
        WriteFile(AFile, "half");
        return false;
    }));
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_FALSE(QFileInfo::exists(file + ".part"));
    EXPECT_TRUE(Ctl->BackupDatabase(file, [](const QString& AFile) {
        WriteFile(AFile, "new");
        return true;
    }));
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(Boxes.last(), "Database backup: Backup created successfully.");
}

TEST_F(ProfileTest, RestoreDatabaseAndSettingsBackups)
{
    QString restoredFrom;
    EXPECT_TRUE(Ctl->RestoreDatabase(Data + "old.db", [&](const QString& AFile) {
        restoredFrom = AFile;
        return true;
    }));
    EXPECT_EQ(restoredFrom, Data + "old.db");
    EXPECT_EQ(Boxes, (QStringList{"Database: Are you sure you want to load this backup file? This will overwrite the "
                                  "current database contents.",
                                  "Database: Database successfull restored."}));

    // The window takes no input while the archive is written; the folder is remembered.
    struct TBackups : TUpdateServices
    {
        void StartUpdateCheck(std::function<void()>) override {}
        TUpdateCheckResult GetUpdateCheckResult() override { return {}; }
        void ShowCheckForUpdatesDialog() override {}
        bool CreateSettingsBackup(const QString& AZip, bool ASilent) override
        {
            Calls->append(QStringLiteral("backup %1 %2").arg(AZip).arg(ASilent));
            return true;
        }
        void RestoreSettingsBackup(const QString& AFile) override { Calls->append("restore " + AFile); }
        QStringList* Calls;
    } backups;
    backups.Calls = &Win.Calls;
    InstallServices<TUpdateServices>(&backups);
    Ctl->LoadProfile(QString());
    Win.Calls.clear();
    Ctl->BackupSettings(Data + "Backups/2026-12-14.zip");
    EXPECT_EQ(Win.Calls, (QStringList{"Enabled 0", "backup " + Data + "Backups/2026-12-14.zip 0", "Enabled 1"}));
    EXPECT_EQ(MainProfile()->SettingsBackupPath, Data + "Backups");
    Ctl->RestoreSettings(Data + "Other/old.zip");
    EXPECT_EQ(Win.Calls.last(), "restore " + Data + "Other/old.zip");
    EXPECT_EQ(MainProfile()->SettingsBackupPath, Data + "Other");
    InstallServices<TUpdateServices>(nullptr);
}
