/*
 * Pins down what the text commands do: which calls reach the target, what is logged, which
 * settings change and what comes back in the result. Many tests are tables of command texts with
 * their expected calls, run row by row on one fixture, so the recorded calls are cleared before
 * each row. Commands that act on settings, events or files are checked on the real objects
 * instead. The last three tests come in by other doors: IntExecCmd for a remote interface,
 * RunNowEvent for a scheduler event and ProcessDTMFExit for a tone code.
 */
#include "execcmd_fixture.h"

#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_utils_titles.h"
#include "platform/sys/sys_cmdline.h"
#include "support/test_util.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// One row of a table. Empty Calls or Log lists are expectations too: they state that the command
// reached nothing or logged nothing.
struct TCallCase
{
    const char* Cmd;
    int Code;
    QStringList Calls;
    QStringList Log; // entries expected, in order, as "kind: text"
};

} // namespace

// Commands that only drive the player and the main window: what reaches the target, and what is logged.
TEST_F(ExecCmdTest, PlayerCommandsReachTheTarget)
{
    // Volume is given in percent and passed on times ten, up to 999: 42 becomes 420, while 100 and
    // an unreadable value become 999. A second number makes it a slide over that many ms. For
    // next, a missing or unreadable fade falls back to the profile's 1500, while a bare fadeout
    // passes 0. relaystart 1 means line input 0, and an address goes with input -1. The age for
    // playrequestedsong is in minutes: 5 gives 5 * 60000 = 300000 ms. Group and playlist names
    // arrive in lower case, but run, send and series texts keep theirs.
    const TCallCase cases[] = {
        {"stop", cmdStop, {"DoStop always -1"}, {}},
        {"STOP", cmdStop, {"DoStop always -1"}, {}},
        {"'stop'", cmdStop, {"DoStop always -1"}, {}},
        {"stop now", cmdNone, {}, {}},
        {"next", cmdNext, {"Next 1500"}, {"playback: Next track"}},
        {"next 0", cmdNext, {"Next 0"}, {"playback: Next track"}},
        {"next 2500", cmdNext, {"Next 2500"}, {"playback: Next track"}},
        {"next soon", cmdNext, {"Next 1500"}, {"playback: Next track"}},
        {"next2000", cmdNext, {"Next 0"}, {"playback: Next track"}}, // the cut leaves "000"
        {"fadeout 3000", cmdFadeOut, {"DoStop none 3000"}, {}},
        {"fadeout", cmdFadeOut, {"DoStop none 0"}, {}},
        {"pause", cmdPause, {"DoPause -1"}, {}},
        {"setvol 100", cmdSetVol, {"SetMainVolume 999"}, {}},
        {"setvol 42", cmdSetVol, {"SetMainVolume 420"}, {}},
        {"setvol loud", cmdSetVol, {"SetMainVolume 999"}, {}},
        {"setvol 50 3000", cmdSetVol, {"SlideMainVolume 500 3000"}, {}},
        {"setvol 20 x", cmdSetVol, {"SlideMainVolume 200 0"}, {}},
        {"relaystart 1", cmdRelayStart, {"StartRelay 0 "}, {}},
        {"relaystart 2", cmdRelayStart, {"StartRelay 1 "}, {}},
        {"relaystart http://Radio/Live", cmdRelayStart, {"StartRelay -1 http://Radio/Live"}, {}},
        {"relaystop", cmdRelayStop, {"StopRelay"}, {}},
        {"stopoverlays", cmdStopOverlays, {"StopOverlays"}, {}},
        {"send COM1 Hello", cmdSend, {"ProcessSendCommand send COM1 Hello"}, {}},
        {"run Notify.exe \"A B\"", cmdRun, {"ProcessRunCommand run Notify.exe \"A B\""}, {}},
        {"series advance /Shows*01", cmdSeries, {"ProcessSeriesCommand series advance /Shows*01"}, {}},
        {"enablegroup News", cmdEnableGroup, {"SetEventGroupsEnabled news 1"}, {}},
        {"disablegroup News", cmdDisableGroup, {"SetEventGroupsEnabled news 0"}, {}},
        {"playlist Morning", cmdPlaylist, {"ActivatePlaylistTabByName morning"}, {}},
        {"makelibrary [x] Lib", cmdMakeLibrary, {"StartMakeLibrary [x] Lib"}, {}},
        {"download http://a/b.mp3", cmdDownload, {"StartDownloadJob download http://a/b.mp3"}, {}},
        {"playrequestedsong 5", cmdPlayRequestedSong, {"TakeRequestedSong 300000"}, {}},
        {"playrequestedsong", cmdPlayRequestedSong, {"TakeRequestedSong 0"}, {}},
        {"poweroff", cmdPowerOff, {"ShutdownComputer"}, {}},
        {"reboot", cmdReboot, {"RebootComputer"}, {}},
        {"scheduler pause", cmdScheduler, {}, {}},
        {"nonsense", cmdNone, {}, {}},
    };
    for (const TCallCase& c : cases) {
        SCOPED_TRACE(c.Cmd);
        Target.Calls.clear();
        // The log is not emptied between rows, so its length is noted here and only the entries
        // added after it are compared.
        const qsizetype logged = Log().size();
        const TScheduleCmdRes res = Exec(QString::fromUtf8(c.Cmd));
        EXPECT_EQ(res.Code, c.Code);
        EXPECT_EQ(Target.Calls, c.Calls);
        EXPECT_EQ(Log().mid(logged), c.Log);
        // None of these rows reports an error, not even the unknown command, which shows only by
        // its code cmdNone, or a request for a song when the target has none to give.
        EXPECT_TRUE(res.ErrMsg.isEmpty());
        EXPECT_TRUE(res.StrRes.isEmpty());
    }
}

// The classifier decides which command a text is and where its argument begins (the one
// table of words); the interpreter has a handler row for every command the classifier returns.
TEST(ExecCmdTable, EveryCommandHasARowWithTheClassifiersWord)
{
    // Relies on the command ids being consecutive numbers. A command added after cmdAdsRemote is
    // not covered until this upper bound moves with it.
    for (int id = cmdStop; id <= cmdAdsRemote; ++id) {
        const QString word = QString(CommandWord(id)).trimmed();
        // Gaps in the numbering, which must have neither a word nor a handler row. An id that is
        // put to use has to leave this condition, or the test fails.
        if (id == 3 || id == 11 || id == 15) { // never returned
            EXPECT_TRUE(word.isEmpty()) << id;
            EXPECT_FALSE(TExecCmdInterpreter::Handles(id)) << id;
            continue;
        }
        SCOPED_TRACE(word.toStdString());
        ASSERT_FALSE(word.isEmpty()) << id;
        EXPECT_TRUE(TExecCmdInterpreter::Handles(id));
        // Either form is enough, since commands differ in whether they take an argument: "stop" is
        // a command and "stop now" is none, while other words may be taken only with something
        // after them.
        const auto takenFor = [id](const QString& AText) {
            return ClassifyCommand(AText) == id || ClassifyCommand(AText + QStringLiteral(" 1")) == id;
        };
        EXPECT_TRUE(takenFor(word));
        // A word cut by its last letter must not be taken for the same command, so "sto" is not
        // stop. This notices a table entry that matches too early.
        EXPECT_FALSE(takenFor(word.chopped(1)));
    }
    EXPECT_FALSE(TExecCmdInterpreter::Handles(cmdNone));
}

// The command counts tracks from 1 and DoStartPlayback from 0, so in a list of three "play 3"
// starts index 2, while 0, 99 and -1 lie outside and are dropped without a call or a log line.
TEST_F(ExecCmdTest, PlayStartsAnItemOnlyInsideThePlaylist)
{
    // The code tells which command was recognised, not whether it had an effect, so it is cmdPlay
    // even with nothing to play.
    EXPECT_EQ(Exec(QStringLiteral("play")).Code, cmdPlay); // an empty playlist
    EXPECT_TRUE(Target.Calls.isEmpty());

    AddItems(3);
    for (const char* cmd : {"play 0", "play 99", "play -1"}) {
        Exec(QString::fromUtf8(cmd));
        EXPECT_TRUE(Target.Calls.isEmpty()) << cmd;
    }
    EXPECT_TRUE(Log().isEmpty());
    // Without a number, the first item of this fresh list starts. The log names it as track #1
    // although the call carries index 0.
    Exec(QStringLiteral("play"));
    Exec(QStringLiteral("play 3"));
    EXPECT_EQ(Target.Calls, QStringList({"DoStartPlayback 0 1500", "DoStartPlayback 2 1500"}));
    EXPECT_EQ(Log(), QStringList({"playback: Play track #1", "playback: Play track #3"}));
}

// A trailing on or off outweighs the verb: "clr shuffle on" switches shuffle on. Shuffle and list
// repeat exclude each other, and so do track repeat and break: switching one on releases its
// partner, switching it off leaves the partner alone. List repeat is clicked first and then set
// explicitly, so the last call decides its state whatever the click did. COM port names and lines
// arrive in lower case.
TEST_F(ExecCmdTest, SetAndClrSwitchTheModeButtons)
{
    const struct
    {
        const char* Cmd;
        QStringList Calls;
    } cases[] = {
        {"set shuffle", {"SetModeButton shuffle 1", "SetModeButton repeatlist 0"}},
        {"clr shuffle on", {"SetModeButton shuffle 1", "SetModeButton repeatlist 0"}},
        {"clr shuffle", {"SetModeButton shuffle 0"}},
        {"SET SHUFFLE OFF", {"SetModeButton shuffle 0"}},
        {"set repeat_list", {"ClickModeButton repeatlist", "SetModeButton repeatlist 1", "SetModeButton shuffle 0"}},
        {"clr repeat_list", {"ClickModeButton repeatlist", "SetModeButton repeatlist 0"}},
        {"set repeat_track", {"SetModeButton repeattrack 1", "SetModeButton break 0"}},
        {"set break", {"SetModeButton break 1", "SetModeButton repeattrack 0"}},
        {"set autoamp off", {"SetAutoAmp 0"}},
        {"clr autoamp", {"SetAutoAmp 0"}},
        {"set COM1 DTR on", {"ProcessComPortCommand com1 dtr 1"}},
        {"clr com2 txd", {"ProcessComPortCommand com2 txd 0"}},
        {"set com3 dtr off", {"ProcessComPortCommand com3 dtr 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cmd);
        Target.Calls.clear();
        const TScheduleCmdRes res = Exec(QString::fromUtf8(c.Cmd));
        EXPECT_EQ(res.Code, cmdSetClr);
        EXPECT_EQ(Target.Calls, c.Calls);
        EXPECT_TRUE(res.ErrMsg.isEmpty());
    }
}

// These switches live in three places: http_request in the player settings, autointro in the
// profile and manual in the scheduler state. The effect is therefore read from those objects and
// not from the recorded calls.
TEST_F(ExecCmdTest, SetAndClrChangeSettingsAndRefuseUnknownSwitches)
{
    Exec(QStringLiteral("set http_request"));
    EXPECT_TRUE(Player->bHTTPOn);
    Exec(QStringLiteral("set http_request off"));
    EXPECT_FALSE(Player->bHTTPOn);

    Exec(QStringLiteral("set autointro"));
    EXPECT_TRUE(Profile.AutoJinglesEnabled);
    Exec(QStringLiteral("clr autointro"));
    EXPECT_FALSE(Profile.AutoJinglesEnabled);

    Exec(QStringLiteral("set manual"));
    EXPECT_TRUE(SchedulerState().Manual());
    Exec(QStringLiteral("set manual off"));
    EXPECT_FALSE(SchedulerState().Manual());

    // The show name keeps the case written.
    Exec(QStringLiteral("\"set %showname=Morning Show\""));
    EXPECT_EQ(GetShowName(), QStringLiteral("Morning Show"));

    // An unknown name, a switch word with no name, blanks alone and a misspelling. The code stays
    // cmdSetClr because the command itself was recognised; only ErrMsg tells the caller that it
    // failed.
    for (const char* cmd : {"set foo", "clr on", "set  ", "set shufle"}) {
        Target.Calls.clear();
        const TScheduleCmdRes res = Exec(QString::fromUtf8(cmd));
        EXPECT_EQ(res.Code, cmdSetClr) << cmd;
        EXPECT_EQ(res.ErrMsg, QStringLiteral("Invalid command syntax.")) << cmd;
        EXPECT_TRUE(Target.Calls.isEmpty()) << cmd;
    }
}

TEST_F(ExecCmdTest, SchedulerSwitchCommands)
{
    // Manual mode is on beforehand, so the check after "scheduler on" shows that the command also
    // ends it.
    SchedulerState().SetManual(true);
    Exec(QStringLiteral("scheduler on"));
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbChecked);
    EXPECT_FALSE(SchedulerState().Manual());
    Exec(QStringLiteral("Scheduler OFF"));
    // Off is held as cbGrayed and not as an unchecked state, so code that asks for "on" has to
    // compare with cbChecked.
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbGrayed);
    // Pause after off must not switch the scheduler on again.
    Exec(QStringLiteral("scheduler pause"));
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbGrayed);
}

TEST_F(ExecCmdTest, LoadOfAnEventFileReplacesTheListAndMarksItsLoadEvents)
{
    // A real event file, written by the scheduler's own writer.
    const QString file = Data + QStringLiteral("Presets/Schedule/day.sdl");
    ASSERT_TRUE(QDir().mkpath(Data + QStringLiteral("Presets/Schedule")));
    for (const char* action : {"load night.sdl", "/music/news.mp3", "next"}) {
        auto e = std::make_unique<TSchedule>();
        e->FileName = QString::fromUtf8(action);
        SchedulerEvents().Add(std::move(e));
    }
    ASSERT_TRUE(SaveEvents(file));
    // Empties the list in memory, so the three events found after the load can only have come from
    // the file.
    ClearEvents(false);
    // An event that is not in the file: if the load appended instead of replacing, the count below
    // would be 4 and not 3.
    auto old = std::make_unique<TSchedule>();
    old->FileName = QStringLiteral("stop");
    SchedulerEvents().Add(std::move(old));

    // A bare event file name is looked up in Presets/Schedule under the data folder, as the full
    // path of the current schedule file shows.
    const TScheduleCmdRes res = Exec(QStringLiteral("load day.sdl"));
    EXPECT_EQ(res.Code, cmdLoad);
    EXPECT_TRUE(res.ErrMsg.isEmpty());
    EXPECT_EQ(CurrentScheduleFile(), file);
    const TScheduleList& list = SchedulerEvents();
    ASSERT_EQ(list.Count(), 3);
    // Only the first event has a load as its own action, so it alone is flagged to start, with the
    // scheduler clock's present time. The track and the next command wait for their turn.
    EXPECT_TRUE(list[0]->StartFlag);
    EXPECT_EQ(list[0]->StartTime, Clock);
    EXPECT_FALSE(list[1]->StartFlag);
    EXPECT_FALSE(list[2]->StartFlag);

    // A missing file leaves the list alone and says so.
    const TScheduleCmdRes missing = Exec(QStringLiteral("load nothere.sdl"));
    EXPECT_EQ(missing.Code, cmdLoad);
    EXPECT_TRUE(missing.ErrMsg.contains(QStringLiteral("nothere.sdl")));
    EXPECT_EQ(SchedulerEvents().Count(), 3);
    EXPECT_EQ(CurrentScheduleFile(), file);
}

// The extension decides, in either case: m3u and m3u8 are playlists, prf is a profile, and a txt
// name is recognised as a load but starts nothing. A bare name goes to the Playlist or Profile
// folder under the data folder, a path with a leading slash is kept, and one with a leading
// backslash is taken from the data folder with its separators turned. The profile command adds
// .prf when it is missing. %1 in the expected calls stands for the data folder.
TEST_F(ExecCmdTest, LoadChoosesByKindAndFolder)
{
    const struct
    {
        const char* Cmd;
        QStringList Calls;
    } cases[] = {
        {"load news.m3u8", {"AddRecentPlaylist %1Playlist/news.m3u8", "LoadPlaylist %1Playlist/news.m3u8"}},
        {"load /lists/Show.M3U", {"AddRecentPlaylist /lists/Show.M3U", "LoadPlaylist /lists/Show.M3U"}},
        {"load \\Lists\\a.m3u", {"AddRecentPlaylist %1Lists/a.m3u", "LoadPlaylist %1Lists/a.m3u"}},
        {"load Morning.PRF", {"LoadProfile %1Profile/Morning.PRF"}},
        {"load /etc/selvantro/x.prf", {"LoadProfile /etc/selvantro/x.prf"}},
        {"load notes.txt", {}},
        {"profile Morning", {"LoadProfile %1Profile/Morning.prf"}},
        {"profile Morning.prf", {"LoadProfile %1Profile/Morning.prf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cmd);
        Target.Calls.clear();
        const TScheduleCmdRes res = Exec(QString::fromUtf8(c.Cmd));
        EXPECT_NE(res.Code, cmdNone);
        QStringList expected;
        // arg() on a text without a place marker prints a warning, so rows with absolute paths are
        // passed on as they are.
        for (const QString& call : c.Calls)
            expected << (call.contains(QLatin1String("%1")) ? call.arg(Data) : call);
        EXPECT_EQ(Target.Calls, expected);
        EXPECT_TRUE(res.ErrMsg.isEmpty());
    }

    // A playlist that cannot be loaded leaves an error line.
    Target.PlaylistLoads = false;
    Exec(QStringLiteral("load gone.m3u8"));
    EXPECT_EQ(Log().last(),
              QStringLiteral("error: Unable to load playlist ") + Data + QStringLiteral("Playlist/gone.m3u8"));

    // Notepad text hands its error back.
    Target.Calls.clear();
    Target.NotepadError = QStringLiteral("No notepad tab");
    const TScheduleCmdRes text = Exec(QStringLiteral("load TEXT Hello World"));
    // The target receives the whole command with its case kept, since the text is meant to be
    // shown, and whatever it returns becomes ErrMsg.
    EXPECT_EQ(Target.Calls, QStringList({"ProcessNotepadCommand load TEXT Hello World"}));
    EXPECT_EQ(text.ErrMsg, QStringLiteral("No notepad tab"));
}

TEST_F(ExecCmdTest, RefusedPathsAreNotActedOn)
{
    QStringList asked;
    // Refuses every path and notes it, so the test can tell both that a command asked and what
    // exactly it asked about.
    Interp.PathAllowed = [&asked](const QString& APath, bool AFlag) {
        EXPECT_TRUE(AFlag);
        asked << APath;
        return false;
    };
    // The event in memory says "stop" and the one in the file "next". Were the refused file loaded
    // all the same, the count would still be 1, so the name is compared at the end as well.
    auto e = std::make_unique<TSchedule>();
    e->FileName = QStringLiteral("stop");
    SchedulerEvents().Add(std::move(e));
    ASSERT_TRUE(QDir().mkpath(Data + QStringLiteral("Presets/Schedule")));
    TestUtil::WriteFile(Data + QStringLiteral("Presets/Schedule/day.sdl"), "[event0]\r\nFileName=next\r\n");

    for (const char* cmd : {"load news.m3u8", "load day.sdl", "load x.prf", "profile Evening",
                            "streamarchive 60 /rec/x.mp3", "createbackup /backup/set", "getrandomplaylist /lists",
                            "getfile \"/my music\" /newest", "run /opt/tools/notify --now"}) {
        SCOPED_TRACE(cmd);
        Target.Calls.clear();
        const TScheduleCmdRes res = Exec(QString::fromUtf8(cmd));
        EXPECT_NE(res.Code, cmdNone);
        EXPECT_TRUE(res.ErrMsg.startsWith(QLatin1String("Path not allowed: "))) << res.ErrMsg.toStdString();
        EXPECT_TRUE(res.StrRes.isEmpty());
        // streamarchive refreshes its button even when its path is refused. That call changes
        // nothing, so it is taken out before the check that no others were made.
        Target.Calls.removeAll(QStringLiteral("UpdateStreamArchiveButton"));
        EXPECT_TRUE(Target.Calls.isEmpty()) << Target.Calls.join(QLatin1Char('|')).toStdString();
    }
    // Nine commands and nine questions: each path is put to the check once.
    EXPECT_EQ(asked.size(), 9);
    // The check gets the bare path, without the quotes around it and without options such as
    // /newest or --now.
    EXPECT_TRUE(asked.contains("/my music") && asked.contains("/opt/tools/notify")) << asked.join('|').toStdString();
    EXPECT_EQ(SchedulerEvents().Count(), 1);
    EXPECT_EQ(SchedulerEvents()[0]->FileName, QStringLiteral("stop"));
    EXPECT_FALSE(Player->StreamArchiveOn);

    // A profile name stays inside the profile folder, whatever the check says.
    Interp.PathAllowed = {};
    Target.Calls.clear();
    EXPECT_FALSE(Exec(QStringLiteral("profile ../../etc/evil")).ErrMsg.isEmpty());
    EXPECT_TRUE(Target.Calls.isEmpty());
}

TEST_F(ExecCmdTest, ConnectAndDisconnectOutputs)
{
    // Commands number the outputs from 1 and the target from 0, so "connect 2" enables and starts
    // index 1.
    AddOutputs(3);
    TBroadcastOutputs* outs = Player->BOutputs;

    // Out of range: nothing starts, but broadcasting is on and the button pressed.
    Exec(QStringLiteral("connect 9"));
    EXPECT_TRUE(Player->bEnableBroadcast);
    EXPECT_EQ(Target.Calls, QStringList({"ShowBroadcastButton 1"}));

    Target.Calls.clear();
    Exec(QStringLiteral("connect 2"));
    EXPECT_TRUE(outs->GetItem(1)->bEnabled);
    EXPECT_EQ(Target.Calls, QStringList({"StartBroadcastOutput 1", "ShowBroadcastButton 1"}));

    // A running encoder is left alone.
    Target.Calls.clear();
    // Any handle other than 0 counts as a running encoder; the 7 itself has no meaning.
    outs->GetItem(0)->hEncoder = 7;
    Exec(QStringLiteral("connect 1"));
    Exec(QStringLiteral("connect"));
    // "connect 1" finds output 0 running and only presses the button. The bare "connect" then
    // starts the other two before it presses the button again. Output 1 is started a second time
    // because the recording target never gives it an encoder handle.
    EXPECT_EQ(Target.Calls, QStringList({"ShowBroadcastButton 1", "StartBroadcastOutput 1", "StartBroadcastOutput 2",
                                         "ShowBroadcastButton 1"}));

    Target.Calls.clear();
    Exec(QStringLiteral("disconnect 2"));
    EXPECT_FALSE(outs->GetItem(1)->bEnabled);
    EXPECT_TRUE(Player->bEnableBroadcast);
    // 0 is out of range here, as outputs count from 1, so it adds no call. Disconnecting a single
    // output leaves broadcasting as a whole switched on.
    Exec(QStringLiteral("disconnect 0"));
    EXPECT_EQ(Target.Calls, QStringList({"StopBroadcastOutput 1"}));

    Target.Calls.clear();
    Exec(QStringLiteral("disconnect"));
    EXPECT_FALSE(Player->bEnableBroadcast);
    // Without a number the button is released first and then each output is stopped, also those
    // whose encoder handle is 0.
    EXPECT_EQ(Target.Calls, QStringList({"ShowBroadcastButton 0", "StopBroadcastOutput 0", "StopBroadcastOutput 1",
                                         "StopBroadcastOutput 2"}));
    EXPECT_EQ(Log().last(), QStringLiteral("system: Broadcasting turned off"));
}

TEST_F(ExecCmdTest, SetEncoderSourceTakesOnlyZeroToTwo)
{
    AddOutputs(2);
    // Starts from a valid value that none of the commands name, so a refused one that was stored
    // anyway would be noticed.
    Player->BroadcastSource = 1;
    for (const char* cmd : {"setencodersource -2", "setencodersource 3", "setencodersource x"}) {
        Exec(QString::fromUtf8(cmd));
        EXPECT_EQ(Log().last(), QStringLiteral("error: setencodersource: invalid parameter")) << cmd;
    }
    EXPECT_EQ(Player->BroadcastSource, 1);
    EXPECT_TRUE(Target.Calls.isEmpty());

    Exec(QStringLiteral("setencodersource 2"));
    EXPECT_EQ(Player->BroadcastSource, 2);
    // After the new source is selected, each output has to be connected to it anew, one call per
    // output.
    EXPECT_EQ(Target.Calls,
              QStringList({"SelectBroadcastSource", "ConnectOutputToSource 0", "ConnectOutputToSource 1"}));
}

TEST_F(ExecCmdTest, StreamArchiveCommands)
{
    // The length is given in seconds and passed on in ms: 3600 becomes 3600000, and -1 stands for
    // no length. In the row with a blank in the name, "/rec/My" is not a number, so the length is
    // -1 and only "Music.mp3" is left as the name. The button is refreshed in each row, even when
    // nothing was switched.
    const struct
    {
        const char* Cmd;
        QStringList Calls;
        bool On;
    } cases[] = {
        {"streamarchive ON", {"StreamArchiveSwitch 1", "UpdateStreamArchiveButton"}, true},
        {"streamarchive off", {"StreamArchiveSwitch 0", "UpdateStreamArchiveButton"}, false},
        {"streamarchive 3600 /rec/show.mp3",
         {"SetNextArchiveRecording /rec/show.mp3 3600000", "StreamArchiveSwitch 1", "UpdateStreamArchiveButton"},
         true},
        {"streamarchive /rec/show.mp3",
         {"SetNextArchiveRecording /rec/show.mp3 -1", "StreamArchiveSwitch 1", "UpdateStreamArchiveButton"},
         true},
        // The part before the first blank is the length: a name with a blank needs one.
        {"streamarchive /rec/My Music.mp3",
         {"SetNextArchiveRecording Music.mp3 -1", "StreamArchiveSwitch 1", "UpdateStreamArchiveButton"},
         true},
        {"streamarchive ", {"UpdateStreamArchiveButton"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cmd);
        Target.Calls.clear();
        // Reset for each row, so the On column shows what this command did and not what the row
        // before left behind.
        Player->StreamArchiveOn = false;
        EXPECT_EQ(Exec(QString::fromUtf8(c.Cmd)).Code, cmdStreamArchive);
        EXPECT_EQ(Target.Calls, c.Calls);
        EXPECT_EQ(Player->StreamArchiveOn, c.On);
    }
}

TEST_F(ExecCmdTest, CreateBackupForcesZipAndCopiesAnSQLiteDatabase)
{
    // The extension is replaced or added: settings.7z becomes settings.zip, and the database copy
    // gets the same name with .db. In the second command ?yyyy is replaced by the current year.
    Exec(QStringLiteral("createbackup /backup/settings.7z"));
    Exec(QStringLiteral("createbackup /backup/set-?yyyy"));
    // With the data held on a MySQL server there is no database file to copy, so the third command
    // leads to a settings backup alone.
    System->AdditionalInfoStorage = aiMySQL;
    Exec(QStringLiteral("createbackup /backup/plain.zip"));
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_EQ(Target.Calls,
              QStringList({"CreateSettingsBackup /backup/settings.zip", "DatabaseBackup /backup/settings.db",
                           "CreateSettingsBackup /backup/set-" + year + ".zip",
                           "DatabaseBackup /backup/set-" + year + ".db", "CreateSettingsBackup /backup/plain.zip"}));
    Target.Calls.clear();
    EXPECT_FALSE(Exec(QStringLiteral("createbackup ")).ErrMsg.isEmpty());
    EXPECT_TRUE(Target.Calls.isEmpty());
}

TEST_F(ExecCmdTest, FileProducingCommandsFillTheResult)
{
    // These commands do not play what they find: the path comes back in StrRes, and it is left to
    // the caller to use it.
    Target.GetfileResult = QStringLiteral("/music/a.mp3");
    TScheduleCmdRes res = Exec(QStringLiteral("getfile /music"));
    EXPECT_EQ(res.Code, cmdGetFile);
    EXPECT_EQ(res.StrRes, QStringLiteral("/music/a.mp3"));
    EXPECT_TRUE(res.ErrMsg.isEmpty());

    // An empty answer from the target is turned into an error here, whereas playrequestedsong
    // without a song comes back empty and without a message.
    Target.GetfileResult.clear();
    res = Exec(QStringLiteral("getfile /music"));
    EXPECT_TRUE(res.StrRes.isEmpty());
    EXPECT_EQ(res.ErrMsg, QStringLiteral("getfile failed: Folder is empty"));

    Target.RequestedSong = QStringLiteral("/music/request.mp3");
    res = Exec(QStringLiteral("playrequestedsong 2"));
    EXPECT_EQ(res.StrRes, QStringLiteral("/music/request.mp3"));

    // A real folder of playlists for getrandomplaylist.
    const QString lists = Tmp.path() + QStringLiteral("/lists");
    // With a single playlist in the folder the random choice has only one outcome.
    TestUtil::WriteFile(lists + QStringLiteral("/only.m3u8"), "#EXTM3U\r\n");
    res = Exec(QStringLiteral("getrandomplaylist ") + lists);
    EXPECT_EQ(res.Code, cmdGetRandomPlaylist);
    EXPECT_TRUE(res.StrRes.endsWith(QLatin1String("only.m3u8"))) << res.StrRes.toStdString();
}

TEST_F(ExecCmdTest, SilenceDetectorAndDtmfSourceSettings)
{
    Exec(QStringLiteral("silencedetector ON"));
    EXPECT_TRUE(Profile.QOn);
    EXPECT_EQ(Target.Calls, QStringList({"ApplySilenceDetectorSettings", "UpdateStatusBar"}));
    Exec(QStringLiteral("silencedetector off"));
    EXPECT_FALSE(Profile.QOn);
    Exec(QStringLiteral("silencedetector timeout 30"));
    EXPECT_EQ(Profile.QInterval, 30);
    // An unreadable time becomes 1; it does not leave the earlier 30 in place.
    Exec(QStringLiteral("silencedetector timeout soon"));
    EXPECT_EQ(Profile.QInterval, 1);
    Exec(QStringLiteral("silencedetector playlist Fillers"));
    EXPECT_EQ(Profile.QList, QStringLiteral("fillers"));

    // The checker is stopped and, while no event wants it, stays stopped.
    struct TDtmf : TSchedulerDtmfLink
    {
        bool Active() override { return false; }
        void StartOnLineInput(int32_t) override {}
        void StartOnUrl(const QString&) override {}
        void Stop() override { ++Stops; }
        QString GetDTMFSequence(bool) override { return QString(); }
        int Stops = 0;
    } dtmf;
    SetSchedulerDtmf(&dtmf);
    // Source 1 is the address, so the line inputs take the values around it: input 1 is stored as
    // 0 and input 2 as 2. Only the address form fills DTMFUrl, and it keeps its case.
    const struct
    {
        const char* Cmd;
        int Source;
        const char* Url;
    } cases[] = {{"setdtmfsource 1", 0, ""},
                 {"setdtmfsource 2", 2, ""},
                 {"setdtmfsource http://Host/Live", 1, "http://Host/Live"}};
    for (const auto& c : cases) {
        Player->DTMFUrl.clear();
        Exec(QString::fromUtf8(c.Cmd));
        EXPECT_EQ(Player->DTMFSource, c.Source) << c.Cmd;
        EXPECT_EQ(Player->DTMFUrl, QString::fromUtf8(c.Url)) << c.Cmd;
    }
    // One stop for each of the three commands at least, even though Active() reports that nothing
    // is running.
    EXPECT_GE(dtmf.Stops, 3);
}

TEST_F(ExecCmdTest, PlaylistAndVoiceOverCommands)
{
    AddItems(3);
    for (int i = 0; i < 3; ++i)
        Target.List[i]->Played = true;
    Exec(QStringLiteral("resetplayedstate"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Target.List[i]->Played);
    // The items are changed in the list itself, so the view has to be told to repaint; that is the
    // one call expected.
    EXPECT_EQ(Target.Calls, QStringList({"InvalidateCurrentPlaylistView"}));
    Exec(QStringLiteral("clearplaylist"));
    EXPECT_EQ(Target.List.Count(), 0);

    Exec(QStringLiteral("disablevo"));
    EXPECT_FALSE(VoiceOverEnabled());
    Exec(QStringLiteral("enablevo"));
    EXPECT_TRUE(VoiceOverEnabled());

    // Without a current playlist these do nothing.
    Target.HasPlaylist = false;
    // CurrentPlaylist() now returns null, which the handlers have to test for before they touch
    // the list.
    Target.Calls.clear();
    Exec(QStringLiteral("clearplaylist"));
    Exec(QStringLiteral("resetplayedstate"));
    Exec(QStringLiteral("play 1"));
    EXPECT_TRUE(Target.Calls.isEmpty());
}

TEST_F(ExecCmdTest, GenerateBuildsAQuotedCommandLine)
{
    auto e = std::make_unique<TSchedule>();
    TSchedule* event = e.get();
    SchedulerEvents().Add(std::move(e));

    Exec(QStringLiteral("generate [PRO] Morning Mix "), 0);
    const QString prog = GetProgramFolder() + QStringLiteral("Brellwick.exe");
    // The mark in brackets is dropped from the preset. The trailing blank is trimmed in the
    // -preset argument but stays in the preset name handed over beside it. The window handle of
    // the target goes in as -player.
    EXPECT_EQ(Target.JobCmdLine,
              QStringLiteral("\"%1\" \"-preset=Morning Mix\" \"-out=%2\" -player=4242").arg(prog, GetPGTempFileName()));
    EXPECT_EQ(Target.JobPreset, QStringLiteral("Morning Mix "));
    EXPECT_EQ(Target.JobEvent, event);

    Exec(QStringLiteral("generate Evening"), -1);
    EXPECT_EQ(Target.JobEvent, nullptr);
    // An index past the end of the event list has to give no event at all, the same as -1.
    Exec(QStringLiteral("generate Evening"), 7); // no such event
    EXPECT_EQ(Target.JobEvent, nullptr);

    // A quote in the preset stays inside its argument.
    Exec(QStringLiteral("generate x\" \"-out=/etc/passwd"));
    // Splitting the line again shows what the started program will receive. If the quote ended the
    // preset's argument early, there would be five arguments, with a second -out before the
    // intended one.
    const QStringList args = SplitCommandLine(Target.JobCmdLine);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[1], QStringLiteral("-preset=x\" \"-out=/etc/passwd"));
    EXPECT_EQ(args[2], QStringLiteral("-out=") + GetPGTempFileName());
}

// The advertisement scheduler is started from an argument list: a program folder with
// blanks and shell characters reaches it as one path, and nothing is run by a shell.
TEST_F(ExecCmdTest, AdsCommandsStartTheCompanionWithoutAShell)
{
    // A shell would split this path at the blank and end the command at the semicolon, so the
    // program is found only if the path is passed on whole.
    const QString prog = Tmp.path() + QStringLiteral("/prog dir;x/");
    const QString argsFile = Tmp.path() + QStringLiteral("/args.txt");
    // The script stands in for the companion and writes one argument per line. It writes to a
    // temporary name and renames it at the end, so the file the test waits for appears only when
    // it is complete. The single arg() call fills all three %1 places.
    TestUtil::WriteFile(
        prog + QStringLiteral("Osmerand.exe"),
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
            .arg(argsFile)
            .toUtf8());
    // Without the right to execute, the script could not be started and the wait below would run
    // out.
    QFile::setPermissions(prog + QStringLiteral("Osmerand.exe"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetProgramFolder(prog);

    for (const auto& [cmd, expected] : {std::pair{"adsupdate", "-player=4242\n-hidden\n"},
                                        std::pair{"adsremote", "-player=4242\n-hidden\n-remote\n"}}) {
        // A file left by the first command would end the second wait at once and be compared with
        // the wrong arguments.
        QFile::remove(argsFile);
        EXPECT_EQ(Exec(QString::fromUtf8(cmd)).Code, ClassifyCommand(QString::fromUtf8(cmd)));
        // The companion is a process of its own and may finish after Exec has returned, so the
        // test keeps handling events for up to ten seconds until the file is there.
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return QFile::exists(argsFile); }, 10000)) << cmd;
        EXPECT_EQ(TestUtil::ReadFile(argsFile), QByteArray(expected)) << cmd;
    }

    // A missing companion is ignored.
    SetProgramFolder(Tmp.path() + QStringLiteral("/none/"));
    EXPECT_EQ(Exec(QStringLiteral("adsupdate")).Code, cmdAdsUpdate);
}

TEST_F(ExecCmdTest, RemoteInterfaceRefusesTrackInsertingCommands)
{
    // Both answers are filled in, so a command that slipped past the refusal would give itself
    // away in StrRes as well as in Calls.
    Target.GetfileResult = QStringLiteral("/music/a.mp3");
    Target.RequestedSong = QStringLiteral("/music/b.mp3");
    const TExecCmdHandler exec = Interp.Handler();
    // Quoted twice, the command is still the one refused: it is parsed once.
    for (const char* cmd : {"getrandomplaylist /lists", "playrequestedsong 1", "getfile /music", "\"'getfile /music'\""}) {
        const TScheduleCmdRes res = IntExecCmd(QString::fromUtf8(cmd), exec);
        EXPECT_EQ(res.Code, 0) << cmd;
        EXPECT_TRUE(res.StrRes.isEmpty()) << cmd;
    }
    EXPECT_TRUE(Target.Calls.isEmpty());

    // Any other command runs on the main thread, also when asked from a server thread.
    std::atomic<bool> done{false};
    TScheduleCmdRes res;
    Qt::HANDLE ranOn = nullptr;
    // Wraps the real handler only to note the thread it is called on.
    const TExecCmdHandler recording = [&](const TCommand& ACmd, int32_t AIdx) {
        ranOn = QThread::currentThreadId();
        return exec(ACmd, AIdx);
    };
    std::thread server([&] {
        res = IntExecCmd(QStringLiteral("next 100"), recording);
        done = true;
    });
    // The command is carried out on this thread while the server thread waits for its result, so
    // events have to be handled here first. Calling join() straight away would leave both waiting
    // for each other.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return done.load(); }));
    server.join();
    EXPECT_EQ(res.Code, cmdNext);
    // The handler ran on the thread of the test and not on the one that asked.
    EXPECT_EQ(ranOn, QThread::currentThreadId());
    EXPECT_EQ(Target.Calls, QStringList({"Next 100"}));

    // Without a main window nothing runs.
    EXPECT_EQ(IntExecCmd(QStringLiteral("stop")).Code, 0);
}

TEST_F(ExecCmdTest, RunNowEventStartsItAndHonoursSkipNextRun)
{
    // RunNowEvent reaches the target through the scheduler's own handler, so the interpreter has
    // to be installed there first.
    SetSchedulerCmdHandler(Interp.Handler());
    auto e = std::make_unique<TSchedule>();
    e->FileName = QStringLiteral("stopoverlays");
    SchedulerEvents().Add(std::move(e));

    Interp.RunNowEvent(0);
    EXPECT_EQ(Target.Calls, QStringList({"StopOverlays"}));
    EXPECT_FALSE(SchedulerEvents()[0]->SkipNextRun);

    // The switch does not hold back the run asked for now: the event is started again, and only
    // its own flag is set.
    SchedulerState().SetSkipNextRun(true);
    Interp.RunNowEvent(0);
    EXPECT_TRUE(SchedulerEvents()[0]->SkipNextRun);
    Interp.RunNowEvent(5); // no such event
    // Two runs of event 0 make two calls; index 5 adds none.
    EXPECT_EQ(Target.Calls.size(), 2);
}

TEST_F(ExecCmdTest, DtmfExitEndsTheEventsItems)
{
    // Builds a list with one item per code, an empty text meaning no exit code: {"", "AB"} gives
    // /music/x.mp3 and /music/AB.mp3.
    const auto fill = [this](const QStringList& ACodes) {
        Target.List.ClearPlaylist();
        for (const QString& code : ACodes) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN =
                QStringLiteral("/music/") + (code.isEmpty() ? QStringLiteral("x") : code) + QStringLiteral(".mp3");
            item->DTMFExit = code;
            Target.List.AddItem(std::move(item));
        }
    };
    // The current item's group: marked, removed, and the next item plays.
    fill({"", "12", "12", "", "12"});
    Target.List.SetCurrentTrack(Target.List[1]);
    // Kept as a pointer, because removing the items before it shifts its index.
    TPlaylistItem* after = Target.List[3];
    Interp.ProcessDTMFExit(QStringLiteral("12"));
    EXPECT_EQ(Target.Calls, QStringList({"CloseOverlayByDtmf 12", "Play 1500"}));
    // Three of the five items carry the code 12, and two items are left. The item at index 3, the
    // first after the current one without the code, is now current and starts with the profile's
    // fade.
    EXPECT_EQ(Target.List.Count(), 2);
    EXPECT_EQ(Target.List.CurrentTrack(), after);
    EXPECT_EQ(Log().last(), QStringLiteral("scheduler: Event ended by DTMF [12]"));

    // The group ran to the end of the playlist: the player moves on by itself.
    Target.Calls.clear();
    fill({"", "AB"});
    Target.List.SetCurrentTrack(Target.List[1]);
    // The code is matched without regard to case, so "ab" ends the item marked "AB"; the overlays
    // are handed the text as it came in.
    Interp.ProcessDTMFExit(QStringLiteral("ab"));
    EXPECT_EQ(Target.Calls, QStringList({"CloseOverlayByDtmf ab", "DoNextTrack"}));
    EXPECT_EQ(Target.List.Count(), 1);

    // No current item: only the overlays hear it.
    Target.Calls.clear();
    // The item has the matching code, but the list was refilled and no track made current, so it
    // stays and nothing is logged.
    fill({"9"});
    const int logged = Log().size();
    Interp.ProcessDTMFExit(QStringLiteral("9"));
    EXPECT_EQ(Target.Calls, QStringList({"CloseOverlayByDtmf 9"}));
    EXPECT_EQ(Target.List.Count(), 1);
    EXPECT_EQ(Log().size(), logged);
}
