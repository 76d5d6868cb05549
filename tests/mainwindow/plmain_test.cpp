// The main window TForm1 in the test process: the ping and the private messages, the
// WM_COPYDATA records, the close decisions and the close sequence, and its pictures
// while loading and after start-up.
#include "broadcast/sv_broadcast.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "foundation/sv_processflags.h"
#include "playout/audio_playback_playlist.h"
#include "controls/qvpagecontrol.h"
#include "mainwindow/plmain.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "library/sv_helper_protocol.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_profile.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "scheduler/frm_event.h"
#include "scheduler/sv_scheduler.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include "controls/wmxstatusbar.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QToolButton>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

// Each test starts from these settings: SetUp writes them to system.ini in the test's data folder.
const QByteArray kSystemIni = TestUtil::NoSoundSystemIni("  Priority = 1\r\n");

// Gives each test a data folder of its own and, through Make, at most one window at a time. The
// settings, the health flag, the close reason and the log belong to the process, not to the
// fixture, so SetUp sets them and TearDown puts them back; otherwise one test would decide the
// next one's outcome.
class MainWindowTest : public ::testing::Test
{
protected:
    // The order matters: the folders are set and system.ini is written before the settings objects
    // are created, so these start out with this test's folder and file in place.
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        // A child run of a test may be given its parent's folder.
        Data = (qEnvironmentVariableIsSet("SV_FORCED_EXIT_DATA") ? qEnvironmentVariable("SV_FORCED_EXIT_DATA")
                                                                 : Tmp.path()) +
               "/";
        QDir().mkpath(Data + "Profile");
        QDir().mkpath(Data + "Presets/Schedule");
        SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
        SetDataFolder(Data);
        TestUtil::WriteFile(Data + "system.ini", kSystemIni);
        InitSettingsObjects();
        InitSettingsModuleRest();
        // The flag outlives a test, and the ping test can leave it at 0, so it is raised again
        // here.
        HealthFlag().store(1);
        SetCloseReason(0);
        // The hook keeps a pointer to this fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        SetMessageBoxLogHook([this](const QString& AText, const QString&, int) { Boxes << AText; });
    }
    void TearDown() override
    {
        // The window goes first, while the settings, the log and the helper window it was built
        // with still exist.
        Form.reset();
        FinalizeBroadcast(); // the broadcast module forgets this test's player settings
        // A close marked playback shut down and the program closing, for the process.
        SetPlaybackShutdown(false);
        SetProgramClosing(false);
        // The report target is cleared before the helper window is destroyed, so no report is sent
        // to a handle that is gone.
        SetReportWindow(0);
        Helper.reset();
        SetMessageBoxLogHook({});
        FreeMainLog();
        DoneSettingsObjects();
    }
    // The window as the entry makes it, with its profile; not shown.
    void Make(const QStringList& AArgs = {})
    {
        // The log and the report window are in place before the profile is loaded, so what the
        // load reports can reach them. A test that counts log lines must therefore take its
        // starting count after Make.
        Form = std::make_unique<TForm1>(AArgs);
        Form->CreatePlayerModule();
        CreateMainLog();
        Helper = std::make_unique<TSVWndProc>();
        SetReportWindow(Helper->Wnd());
        Form->LoadProfile(Data + "Profile/Default.prf");
    }
    // Copies the log as "kind: event" lines, and gives an empty list while there is no main log.
    // Tests note the size before an action and use mid() to see just the lines it added.
    QStringList Log() const
    {
        QStringList lines;
        if (MainLog())
            for (const TMainLogEntry& e : MainLog()->List())
                lines << e.Kind + ": " + e.Event;
        return lines;
    }
    // Calls the window procedure directly with both parameters zero, so the answer comes back at
    // once without the message loop. The handled flag is dropped; callers see just the result.
    LRESULT Send(UINT AMsg)
    {
        bool handled = false;
        return Form->WndProc(AMsg, 0, 0, handled);
    }
    void SaveScreen(QWidget& AWidget, const QString& AName)
    {
        TestUtil::SaveGrab(&AWidget, AName);
    }

    // Declared first and so destroyed last: the folder is removed after the window and the helper
    // are gone.
    QTemporaryDir Tmp;
    // Ends with a slash, so file names are appended to it directly.
    QString Data;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TSVWndProc> Helper;
    QStringList Boxes;
};

} // namespace

TEST_F(MainWindowTest, PingAnswersTheHealthFlagAfterFatalErrors)
{
    Make();
    EXPECT_EQ(Send(WM_SV_HELPERPING), 10000);
    // The flag drops only when the watchdog is on and the error is a failed allocation. Then two
    // lines are logged, the error and the restart notice, and the ping answers 0. Any other pair
    // leaves the ping at 1; with the watchdog on the error goes to the log, with it off to a
    // message box.
    const struct
    {
        bool Watchdog;
        bool BadAlloc;
        LRESULT Ping;
        int ErrorLines;
        int Boxes;
    } cases[] = {
        {true, true, 0, 2, 0},  // logged, the flag drops, no box
        {false, true, 1, 1, 0}, // logged only
        {true, false, 1, 0, 1}, // the standard box, the program goes on
        {false, false, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // The first row leaves the flag at 0, so each row raises it again and checks the ping
        // before its own error.
        HealthFlag().store(1);
        Boxes.clear();
        SystemIni()->IsWatchdog = c.Watchdog;
        const int before = Log().size();
        EXPECT_EQ(Send(WM_WATCHDOG_PING), 1);
        HandleApplicationException(QStringLiteral("Out of memory"), c.BadAlloc);
        EXPECT_EQ(Send(WM_WATCHDOG_PING), c.Ping) << c.Watchdog << c.BadAlloc;
        const QStringList added = Log().mid(before);
        EXPECT_EQ(added.size(), c.ErrorLines) << added.join('\n').toStdString();
        if (c.ErrorLines == 2) {
            EXPECT_TRUE(added[1].endsWith("Program will be restarted bacause of fatal error."));
        }
        EXPECT_EQ(Boxes.size(), c.Boxes);
    }
}

TEST_F(MainWindowTest, StartingTheWatchdog)
{
    // The program folder has no watchdog program here.
    SetProgramFolder(Data + "prog/");
    // The timer column follows the watchdog setting, not the process id: the second row has an
    // unusable pid and still gets a timer, while the third is resumed with pid 1 and gets none. No
    // row ends up with a kept process id.
    const struct
    {
        const char* Name;
        bool Watchdog;
        QStringList Args;
        const char* Logged; // a line that begins so, or none
        bool Timer;
    } cases[] = {
        {"watchdog on, it cannot start", true, {}, "error: Watchdog error: System Error.  Code: 2.", true},
        {"started by a watchdog, no valid pid",
         true,
         {"+?wdog_resume", "abc"},
         "error: Watchdog process not kept: ",
         true},
        {"started by a watchdog, pid 1", false, {"+?wdog_resume", "1"}, "error: Watchdog process not kept: ", false},
        {"watchdog off", false, {}, nullptr, false},
    };
    for (const auto& c : cases) {
        SetWatchdogProcessId(0);
        SystemIni()->IsWatchdog = c.Watchdog;
        // The arguments go in through the constructor, so each row needs a new window.
        Make(c.Args);
        const int before = Log().size();
        Form->StartWatchdog();
        const QStringList added = Log().mid(before);
        if (c.Logged) {
            ASSERT_EQ(added.size(), 1) << c.Name << ": " << added.join('\n').toStdString();
            EXPECT_TRUE(added.first().startsWith(QLatin1String(c.Logged))) << added.first().toStdString();
        } else {
            EXPECT_TRUE(added.isEmpty()) << c.Name;
        }
        EXPECT_EQ(WatchdogProcessId(), 0) << c.Name;
        EXPECT_EQ(Form->Profiles()->WatchdogTimerEnabled(), c.Timer) << c.Name;
        // The same order as in TearDown, since the next row's Make builds window, log and helper
        // again.
        Form.reset();
        SetReportWindow(0);
        Helper.reset();
        FreeMainLog();
    }
}

TEST_F(MainWindowTest, TheIdlePassShowsTheBroadcastState)
{
    Make();
    // The button follows bEnableBroadcast alone, while the label needs both settings: broadcasting
    // without ShowOnAir hides it, and so does ShowOnAir without broadcasting.
    const struct
    {
        bool Enabled, ShowOnAir;
        bool Down;
        bool LabelShown;
    } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, false}};
    for (const auto& c : cases) {
        PlayerIni()->bEnableBroadcast = c.Enabled;
        PlayerIni()->ShowOnAir = c.ShowOnAir;
        Form->IdlePass();
        EXPECT_EQ(Form->Transport().tbBroadcastOn->isChecked(), c.Down);
        // Width stands for visibility here: the window is not shown, so isVisible() would be false
        // for the label in every row.
        EXPECT_EQ(Form->Transport().lbOnAir->width() > 0, c.LabelShown) << c.Enabled << c.ShowOnAir;
        // Without this the next row's pass would start from the idle times this pass left behind.
        Form->ResetIdleTimes();
    }
}

TEST_F(MainWindowTest, AHintShowsCharacterOneAsABar)
{
    Make();
    // The escape ends at the P, which is no hex digit. Before an "a" it would swallow the letter
    // and become character 0x1A, which is why the call to HintText below joins QChar(1) and the
    // text instead.
    QStatusTipEvent tip(QStringLiteral("Play\x01Pause"));
    QApplication::sendEvent(Form.get(), &tip);
    EXPECT_EQ(Form->StatusBar().StatusBar1->Panel(0)->Text(), QStringLiteral("Play|Pause"));
    EXPECT_EQ(HintText(QChar(1) + QStringLiteral("a") + QChar(1)), QStringLiteral("|a|"));
}

TEST_F(MainWindowTest, CopyDataRecordsOfExactSizes)
{
    Make();
    // Builds a record of exactly ABytes bytes: zeros, with the text from AOffset on as UTF-16, low
    // byte first. With offset 16 the first character fills bytes 16 and 17. Text that does not fit
    // is cut, and the zeros left over end the string.
    const auto utf16 = [](const QString& AText, int ABytes, int AOffset = 0) {
        QByteArray b(ABytes, '\0');
        for (int i = 0; i < AText.size() && AOffset + 2 * i + 1 < ABytes; ++i) {
            b[AOffset + 2 * i] = char(AText[i].unicode() & 0xFF);
            b[AOffset + 2 * i + 1] = char(AText[i].unicode() >> 8);
        }
        return b;
    };
    // A library record has seven day characters in bytes 0 to 6, a zero in byte 7, the time as a
    // double in bytes 8 to 15 and the text from byte 16. At 4120 bytes that leaves 4104 for the
    // text, or 2052 UTF-16 units.
    const auto library = [&](int ASize, const char* ADays) {
        QByteArray b = utf16(QStringLiteral("makelibrary Jazz|/music/jazz"), ASize, 16);
        std::memcpy(b.data(), ADays, 7);
        const double time = 0.5;
        if (ASize >= 16)
            std::memcpy(b.data() + 8, &time, sizeof time);
        return b;
    };
    const int events = SchedulerEvents().Count();
    // Sizes must match to the byte: 4119 and 4121 are refused where 4120 is taken, and a scheduler
    // text of 2048 is refused where 2050 is taken. A day character other than 0 or 1 refuses the
    // record too. An accepted scheduler text still answers 0, so just the pending file name tells
    // it from a refused one.
    const struct
    {
        uintptr_t Tag;
        QByteArray Data;
        LRESULT Result;
        bool NewEvent;
        bool Pending;
    } cases[] = {
        {CD_SV_LIBRARYUPDATE, library(4120, "0111110"), 1, true, false},
        {CD_SV_LIBRARYUPDATE, library(4119, "0111110"), 0, false, false},
        {CD_SV_LIBRARYUPDATE, library(4121, "0111110"), 0, false, false},
        {CD_SV_LIBRARYUPDATE, library(4120, "01111x0"), 0, false, false},
        {CD_SV_SCHEDULERTEXT, utf16("/lists/news.m3u", 2050), 0, false, true},
        {CD_SV_SCHEDULERTEXT, utf16("/lists/other.m3u", 2048), 0, false, false},
        {CD_SV_ADSUPDATE, utf16("/ads/week.sdl", 2048), 0, false, false},
        {0x1234, utf16("x", 2050), 0, false, false},
    };
    int expectedEvents = events;
    for (const auto& c : cases) {
        // Cleared for each row, or the name left by the accepted scheduler text would make the
        // later rows look accepted.
        SetPendingEventFileName(QString());
        COPYDATASTRUCT cd{c.Tag, DWORD(c.Data.size()), const_cast<char*>(c.Data.constData())};
        EXPECT_EQ(Form->WMCopyData(&cd), c.Result) << std::hex << c.Tag << std::dec << " " << c.Data.size();
        expectedEvents += c.NewEvent ? 1 : 0;
        EXPECT_EQ(SchedulerEvents().Count(), expectedEvents);
        EXPECT_EQ(!PendingEventFileName().isEmpty(), c.Pending);
    }
    // Just the first row adds an event, so it sits at the index that was the count before the
    // loop.
    const TSchedule* added = SchedulerEvents()[events];
    EXPECT_EQ(added->TaskName, QStringLiteral("LibraryUpdate-Jazz"));
    EXPECT_EQ(added->FileName, QStringLiteral("makelibrary Jazz|/music/jazz"));
    EXPECT_DOUBLE_EQ(added->Time, 0.5);
    EXPECT_TRUE(added->UseDaysOfWeek);
    EXPECT_TRUE(Log().join('\n').contains("Library update record ignored"));
}

TEST_F(MainWindowTest, CloseDecisions)
{
    Make();
    int steps = 0;
    Form->Closing().OnCloseStep = [&](const QString&) { ++steps; };
    QStringList asked;
    int answer = IDNO;
    // Answers in place of the question box and keeps the captions, so a row can tell "not asked"
    // from "asked and refused".
    Form->OnAsk = [&](const QString& AText, const QString& ACaption, uint32_t) {
        asked << ACaption;
        return answer;
    };
    TProfileStd* prof = MainProfile();
    ASSERT_NE(prof, nullptr);
    PlayerIni()->AskOnExit = true;

    // Reason 0 is the close button, 2 is File > Exit. The rows that minimise carry the answer Yes:
    // if the question were asked after all, the window would close and the row would fail. The
    // last row depends on the one before it, where the refused exit must have put the reason back
    // to 0.
    const struct
    {
        const char* Name;
        int CloseBtn;
        int Reason;
        int Answer;
        bool Closes;
        int ReasonAfter;
        bool Asked;
    } cases[] = {
        {"close button without CloseBtn minimises", 0, 0, IDYES, false, 0, false},
        {"close button answered No", 1, 0, IDNO, false, 0, true},
        {"File > Exit answered No forgets the exit", 0, 2, IDNO, false, 0, true},
        {"then the close button still minimises", 0, 0, IDYES, false, 0, false},
    };
    for (const auto& c : cases) {
        asked.clear();
        prof->CloseBtn = c.CloseBtn;
        SetCloseReason(c.Reason);
        answer = c.Answer;
        EXPECT_EQ(Form->Closing().FormClose(), c.Closes) << c.Name;
        EXPECT_EQ(CloseReason(), c.ReasonAfter) << c.Name;
        EXPECT_EQ(!asked.isEmpty(), c.Asked) << c.Name;
        if (c.Asked) {
            EXPECT_EQ(asked.first(), QStringLiteral("Close Selvantro"));
        }
        EXPECT_TRUE(Form->isEnabled()) << c.Name;
        EXPECT_FALSE(Form->Closing().DeinitDone()) << c.Name;
    }
    EXPECT_EQ(steps, 0);

    // Closing without asking (session end): the sequence runs once, the window is disabled.
    asked.clear();
    // AskOnExit is still on and CloseBtn is 0 from the last row, so reason 1 has to override both
    // the question and the minimising.
    SetCloseReason(1);
    EXPECT_TRUE(Form->Closing().FormClose());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(Form->isEnabled());
    EXPECT_TRUE(Form->Closing().DeinitDone());
    EXPECT_EQ(steps, TMainClose::CloseStepNames().size());
    EXPECT_TRUE(Log().last().endsWith("Exit"));
    // A second close request: nothing twice.
    EXPECT_TRUE(Form->Closing().FormClose());
    EXPECT_EQ(steps, TMainClose::CloseStepNames().size());
}

// The File menu's Exit and "Reset to Default" reach the close through the window's own
// close: a refused question leaves everything as it was; a confirmed reset closes
// without the exit question.
TEST_F(MainWindowTest, TheFileMenuReachesTheClose)
{
    Make();
    int steps = 0;
    Form->Closing().OnCloseStep = [&](const QString&) { ++steps; };
    QStringList asked;
    int answer = IDNO;
    Form->OnAsk = [&](const QString&, const QString& ACaption, uint32_t) {
        asked << ACaption;
        return answer;
    };
    PlayerIni()->AskOnExit = true;

    // Both items are answered No. Each asks its own question, so the captions below also prove
    // that the refused reset did not go on to the close.
    Form->ResettoDefault1->trigger();
    Form->N20->trigger();
    EXPECT_EQ(asked.join(" | ").toStdString(), "Reset profile to default | Close Selvantro");
    EXPECT_EQ(CloseReason(), 0);
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Form->Closing().DeinitDone());
    EXPECT_EQ(steps, 0);

    asked.clear();
    answer = IDYES;
    Form->ResettoDefault1->trigger();
    // The close may still be under way when trigger() returns, so events are pumped until the
    // sequence has finished.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Closing().DeinitDone(); }));
    // AskOnExit is still on, yet "Close Selvantro" is missing from the captions: the two reset
    // questions stand in for it.
    EXPECT_EQ(asked.join(" | ").toStdString(), "Reset profile to default | Reset");
    EXPECT_EQ(steps, TMainClose::CloseStepNames().size());
    EXPECT_TRUE(Log().last().endsWith("Exit"));
}

// A timer's profile save still writing its playlists when the window closes: the close
// goes on only once they are on disk, also when it saves no profile of its own.
TEST_F(MainWindowTest, TheCloseWaitsForATimersPlaylistSave)
{
    Make();
    TPlaylistFrameBase* frame = Form->ProfileWindow().PlaylistTabFrame(0);
    ASSERT_TRUE(frame && frame->Playlist());
    for (const char* fn : {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"}) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QString::fromLatin1(fn);
        frame->Playlist()->AddItem(std::move(item));
    }
    // With auto-save off the close has no profile save of its own that could write the list and
    // hide a missing wait.
    Form->ProfileWindow().SetAutoSaveChecked(false);
    ASSERT_FALSE(GetCurrentProfileFileName().isEmpty());
    const QString list0 = ProfilePlaylistFileName(GetCurrentProfileFileName(), 0);
    // With the old file gone, whatever is read later must come from the timer's save.
    QFile::remove(list0);

    // The saver's thread is held until the close reaches its profile step.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    // This job blocks the saver's thread, so the save that the timer posts next has to queue
    // behind it. The future is shared because a plain std::future would make the lambda impossible
    // to copy.
    PlaylistFileSaver().Post(Data + "gate", [opened] { opened.wait(); });
    Form->Profiles()->WatchdogTimerTimer();
    QByteArray atNextStep;
    // The gate opens at the SaveProfile step and the list is read at CloseZoneWindow. If the close
    // did not wait in between, the read could find the file missing or incomplete. The gate must
    // open just once: a second set_value() would throw.
    Form->Closing().OnCloseStep = [&](const QString& AStep) {
        if (AStep == QLatin1String("SaveProfile"))
            open.set_value();
        else if (AStep == QLatin1String("CloseZoneWindow"))
            atNextStep = TestUtil::ReadFile(list0);
    };
    SetCloseReason(1);
    EXPECT_TRUE(Form->Closing().FormClose());
    EXPECT_TRUE(atNextStep.contains("/music/a.mp3\r\n") && atNextStep.contains("/music/c.mp3\r\n"))
        << atNextStep.toStdString();
}

TEST_F(MainWindowTest, AFailingCloseStepLeavesTheLaterSaves)
{
    Make();
    SetCloseReason(1);
    // The exception is thrown from within the step, so the close has to catch it there, log the
    // step's name with the message and carry on.
    Form->Closing().OnCloseStep = [](const QString& AStep) {
        if (AStep == QLatin1String("SavePlayerIni"))
            throw std::runtime_error("disk full");
    };
    // SetUp wrote this file, so its presence after the close proves something only if it is
    // removed first.
    QFile::remove(Data + "system.ini");
    EXPECT_TRUE(Form->Closing().FormClose());
    const QStringList log = Log();
    EXPECT_TRUE(log.join('\n').contains("Close step SavePlayerIni failed: disk full")) << log.join('\n').toStdString();
    // The steps after it still ran: the system settings, the profile, the history, "Exit".
    EXPECT_TRUE(QFileInfo::exists(Data + "system.ini"));
    EXPECT_TRUE(QFileInfo::exists(Data + "Profile/Default.prf"));
    EXPECT_TRUE(QFileInfo::exists(Data + "Temp/PlayedTracks3.dat"));
    EXPECT_TRUE(log.last().endsWith("Exit"));
    EXPECT_EQ(TMainClose::CurrentCloseStep(), QString());
}

// A close step that never returns: the forced exit ends the process with its own code and
// names the step. The close runs in a child run of this test (it ends the process).
TEST_F(MainWindowTest, AStuckCloseEndsWithTheForcedExitCode)
{
    // The same test plays both parts: with this variable set it is the child that gets stuck,
    // without it the parent that starts the child and checks how it ended.
    if (qEnvironmentVariableIsSet("SV_FORCED_EXIT_CHILD")) {
        Make();
        Form->Closing().OnCloseStep = [](const QString& AStep) {
            // Sleeps far longer than the child's 300 ms limit and the parent's 60 second wait, so
            // the child can end in time only through the forced exit.
            if (AStep == QLatin1String("SaveSystemIni"))
                std::this_thread::sleep_for(std::chrono::seconds(120));
        };
        SetCloseReason(1);
        Form->Closing().FormClose();
        // If the close does return, the child ends as a failed test, whose exit code is 1 and not
        // the 4 the parent expects.
        FAIL() << "the close came back";
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SV_FORCED_EXIT_CHILD", "1");
    env.insert("SELVANTRO_TEST_FORCED_EXIT_MS", "300");
    // The child writes into the parent's folder, so the parent can read the child's startuplog.txt
    // after it has ended.
    env.insert("SV_FORCED_EXIT_DATA", Tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MainWindowTest.AStuckCloseEndsWithTheForcedExitCode"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    // NormalExit rules out a crash, so the code checked next is one the process chose itself.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 4) << err.toStdString();
    const QString line = "Forced exit: the close did not end in time; still running: SaveSystemIni";
    EXPECT_TRUE(err.contains(line)) << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(TestUtil::ReadFile(Data + "startuplog.txt")).contains(line));
}

TEST_F(MainWindowTest, PicturesWhileLoadingAndAfterStartUp)
{
    // Written before the window exists, so that the start-up finds a playlist to show in the
    // picture.
    TestUtil::WriteFile(Data + "Profile/Default_0.m3u",
                        "#EXTM3U\n#EXTINF:184,Morning Show - Opening\n/music/opening.mp3\n"
                        "#EXTINF:215,The Band - First Song\n/music/first.mp3\n");
    // Make is left out on purpose: it loads the profile itself, while here FormShow has to run the
    // start-up stages.
    Form = std::make_unique<TForm1>(QStringList{});
    Form->CreatePlayerModule();
    Form->resize(1100, 720);
    // Stage 2 straight away: stage 3 is queued behind it, the loading panel covers all.
    Form->FormShow();
    EXPECT_TRUE(Form->IsInitialized());
    EXPECT_TRUE(Form->Stage3Pending());
    // On the screen, laid out, before the loop runs stage 3.
    Form->show();
    // Layouts are normally applied by the event loop, but running it would also run the queued
    // stage 3 and take the loading panel away. Activating both layouts by hand gives the final
    // sizes without it.
    Form->layout()->activate();
    Form->centralWidget()->layout()->activate();
    EXPECT_TRUE(Form->pnLoading->isVisible());
    EXPECT_EQ(Form->pnLoading->geometry(), Form->centralWidget()->rect());
    SaveScreen(*Form, "main_window_loading");
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Stage3Done(); }));
    EXPECT_TRUE(Form->IsFinishInitDone());
    EXPECT_FALSE(Form->pnLoading->isVisible());
    TestUtil::Pump(100);
    SaveScreen(*Form, "main_window_skeleton");

    // The control panel keeps one height for the normal and one for the maximised window.
    Form->pnControl->setFixedHeight(100);
    Form->SizeChanged(2); // maximised
    EXPECT_EQ(Form->NormalCPHeightValue(), 100);
    Form->pnControl->setFixedHeight(150);
    Form->SizeChanged(0); // restored
    EXPECT_EQ(Form->MaximizedCPHeightValue(), 150);
    EXPECT_EQ(Form->pnControl->height(), 100);
    Form->SizeChanged(2);
    EXPECT_EQ(Form->pnControl->height(), 150);
    Form->SizeChanged(1); // minimised: both forgotten
    EXPECT_EQ(Form->NormalCPHeightValue(), -1);
    EXPECT_EQ(Form->MaximizedCPHeightValue(), -1);
    SetCloseReason(1);
    EXPECT_TRUE(Form->Closing().FormClose());
}

TEST_F(MainWindowTest, ClosingBeforeStage3MeansItNeverRuns)
{
    Form = std::make_unique<TForm1>(QStringList{});
    Form->CreatePlayerModule();
    Form->FormShow();
    ASSERT_TRUE(Form->Stage3Pending());
    SetCloseReason(1);
    EXPECT_TRUE(Form->Closing().FormClose());
    // Gives the queued stage 3 its chance to run; without pumping, the check that it did not run
    // would prove nothing.
    TestUtil::Pump(200);
    EXPECT_FALSE(Form->Stage3Done());
    // Not pending either: the close has withdrawn the stage, so it is not merely late.
    EXPECT_FALSE(Form->Stage3Pending());
}
