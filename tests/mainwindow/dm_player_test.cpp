// The player data module over a real main controller on a mixer nobody pulls (the
// controller plays, the mix stays still), with stand-ins for the outputs and the
// now-playing export.

#include "mainwindow/dm_player.h"

#include "audio/sv_silencedetector.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/tdatetime.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"
#include "support/test_item.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <thread>

using namespace TestUtil;

namespace {

// Checks the player module against a real controller, while the outputs and the now-playing export
// are replaced by recorders. The fixture hands the module a set of host callbacks, through which
// it finds the controller, reads the time and asks for playback, so a test can move the clock and
// see requests without carrying them out. Some results come at once and are read from the
// recorders, the main log or the module; others travel through the event loop and need pumping
// first. The services, ini objects and log are process-wide and are taken down again after each
// test.
class TRecordingOutputs : public TBroadcastServices
{
public:
    // Fixed listener numbers, which reappear in the tray hint as "Current: 12 Peak: 30".
    int32_t GetTotalListeners() override { return 12; }
    int32_t GetPeakListeners() override { return 30; }
    void StartBroadcastOutput(int32_t) override {}
    void UpdateBroadcastTitle(const QString& ATitle, const TPlaylistEntry* ATrack) override
    {
        // The suffix shows whether the title came with a track, which the text alone would not
        // tell.
        Titles << ATitle + (ATrack ? "+track" : "");
    }
    QStringList Titles;
};

// Records each export as a line of text, so that a test can tell both whether and with which next
// item it happened.
class TRecordingExport : public TRemoteServices
{
public:
    void SendNotification(const QString&, TNotificationKind) override {}
    QString FormatTrackXml(const TPlaylistEntry&, bool) override { return QString(); }
    void ExportNowPlaying(const TPlaylistEntry* ACur, const TPlaylistEntry* ANext, const TPlaylistEntry*) override
    {
        // A null next item is written as "-". The current item is used without a check, so an
        // export needs one.
        Exports << ACur->Title + " / " + (ANext ? ANext->Identifier : QStringLiteral("-"));
    }
    QStringList Exports;
};

// Fixture that builds the module last, after the controller, log and services it works with, and
// takes it down first.
class PlayerModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Data = Dir.path() + "/data/";
        QDir().mkpath(Data);
        SetDataFolder(Data);
        // The watchdog test depends on this folder: only a guard program started from it may be
        // ended.
        SetProgramFolder(Dir.path() + "/prog/");
        InitSmallIniPaths();
        TDatabaseParams params;
        params.DBPath = Dir.filePath("tracks.db");
        params.UsrDir = Dir.path() + "/";
        InitAdditionalInfoStorage(aiAPE, params);
        SetSystemIni(new TSystemIni);
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        SetMainProfile(&Profile);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        Mixer = SndMixerCreate(kRate, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        ASSERT_NE(Mixer, 0u);
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return TDateTime(46000.5); });
        P->SetPlayerSettings(Player);
        P->SetProfileSettings(&Profile);
        P->SetFileTypes(Profile.FileTypes);
        P->SetCurrentPlaylist(&List);
        CreateMainLog();
        InstallServices<TBroadcastServices>(&Outputs);
        InstallServices<TRemoteServices>(&Export);
        TPlayerModuleHost host;
        host.MainPlayback = [this] { return P.get(); };
        // A start asked for by the module is only noted, as "index fade", and the controller stays
        // untouched.
        host.DoStartPlayback = [this](int32_t AIndex, int32_t AFade) {
            Started << QStringLiteral("%1 %2").arg(AIndex).arg(AFade);
        };
        // The module's tick is a plain number, so a test can let seconds pass by adding to Clock,
        // without waiting.
        host.Tick = [this] { return Clock; };
        Module = std::make_unique<TdmPlayer>(std::move(host));
    }
    void TearDown() override
    {
        // The module goes before the controller and the services because its callbacks lead to P.
        // The controller in turn goes before the mixer it was built on.
        Module.reset();
        InstallServices<TBroadcastServices>(nullptr);
        InstallServices<TRemoteServices>(nullptr);
        P.reset();
        SndChannelFree(Mixer);
        FreeTagLoader();
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
        SetSystemIni(nullptr);
        FinalizeTagEdit();
    }
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& e : MainLog()->List())
            lines << e.Event;
        return lines;
    }
    // Adds an item whose information counts as already read, so nothing waits for the loader. The
    // list takes ownership; the returned pointer is valid only while the item stays in the list,
    // and the scheduler test does delete some.
    TPlaylistItem* Add(const QString& AFN, const QString& AArtist = {}, const QString& ATitle = {})
    {
        auto item = BareItem(AFN, 0);
        item->T.Artist = AArtist;
        item->T.Title = ATitle;
        item->TrackTitle = AArtist + " - " + ATitle;
        item->InfoLoaded = true;
        return List.AddItem(std::move(item));
    }
    // Makes a real 5 s sound file. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString Tone(const QString& AName)
    {
        const QString path = Dir.filePath(AName);
        QString error;
        EXPECT_TRUE(
            TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "pcm_f32le", path}, &error))
            << error.toStdString();
        return path;
    }
    // The main controller plays a real file (the mix is not pulled, so it stays at its start).
    void StartPlaying()
    {
        // The item must be the current one before Play(), which is given no item of its own.
        TPlaylistItem* item = Add(Tone("song.wav"), "Artist", "Song");
        List.SetCurrentTrack(item);
        P->Play(0, false);
        ASSERT_EQ(P->PlaybackState(), psPlay);
        // The tag reader found nothing in the file: the record as a library would give it.
        item->T.Artist = "Artist";
        item->T.Title = "Song";
        item->TrackTitle = "Artist - Song";
    }

    QTemporaryDir Dir;
    QString Data;
    TPlayerIni* Player = nullptr;
    TProfileStd Profile;
    uint32_t Mixer = 0;
    std::unique_ptr<TPlayback> P;
    TPlaylist List;
    TRecordingOutputs Outputs;
    TRecordingExport Export;
    std::unique_ptr<TdmPlayer> Module;
    QStringList Started;
    int64_t Clock = 100000;
};

} // namespace

// Each call takes the next non-blank line of the format and begins again after the last, so two
// usable lines alternate over four calls.
TEST_F(PlayerModuleTest, TitleFormatLinesRotateAndBlankLinesAreDropped)
{
    // Before any engine: the track title with its en dashes made plain, or the item's own broadcast title.
    TPlaylistItem* other = Add("/music/x.mp3", "A", "B");
    other->TrackTitle = QString::fromUtf8("A \u2013 B");
    // Nothing is playing yet, so the format is not used and the title goes out without a track. An
    // item's own broadcast title wins over its track title.
    Module->BuildBroadcastTitle(other, false);
    other->BroadcastTitle = "Station ID";
    Module->BuildBroadcastTitle(other, false);
    EXPECT_EQ(Outputs.Titles, (QStringList{"A - B", "Station ID"}));

    // The middle line holds only blanks. Were it kept, every third title would be empty.
    Player->BroadcastTitleFormat = "%artist - %title\r\n   \r\n%title";
    StartPlaying();
    TPlaylistItem* item = List.CurrentTrack();
    Outputs.Titles.clear();
    for (int i = 0; i < 4; ++i)
        Module->BuildBroadcastTitle(item, false);
    EXPECT_EQ(Outputs.Titles, (QStringList{"Artist - Song+track", "Song+track", "Artist - Song+track", "Song+track"}));
    EXPECT_EQ(Module->LastBroadcastTitle(), "Song");
    // With the relay flag the outputs get nothing, yet the title is kept.
    Outputs.Titles.clear();
    // The last title still changes from "Song" to "Artist - Song", so it is kept even when nothing
    // is sent.
    Module->BuildBroadcastTitle(item, true);
    EXPECT_TRUE(Outputs.Titles.isEmpty());
    EXPECT_EQ(Module->LastBroadcastTitle(), "Artist - Song");
}

// Two hundred entries must ask for exactly two saves, by a message to the main window.
TEST_F(PlayerModuleTest, EveryHundredthHistoryEntrySavesTheHistory)
{
    int saves = 0;
    // A hidden window takes the place of the main one and counts the save messages it receives.
    TMessageWindow helper([&](UINT Msg, WPARAM, LPARAM, bool&) -> LRESULT {
        saves += Msg == WM_SV_SAVEHISTORY;
        return 0;
    });
    SetSVWndHandle(helper.Handle());
    List.SetCurrentTrack(Add("/music/a.mp3", "A", "Song"));
    for (int i = 0; i < 200; ++i)
        Module->AddTrackToPlayedHistory();
    EXPECT_TRUE(PumpUntil([&] { return saves >= 2; }));
    // Waiting for two would not notice a third, so the loop runs a little longer before the exact
    // count is compared.
    Pump(50);
    // The handle is withdrawn while the helper still exists, so later messages are not sent to a
    // window that is gone.
    SetSVWndHandle(0);
    EXPECT_EQ(saves, 2);
    TPlayedHistoryRead history;
    ASSERT_FALSE(history.List().empty());
    EXPECT_EQ(history.List().front().Title, "A - Song");
    EXPECT_EQ(history.List().front().PlaylistItem, List.CurrentTrack());
}

// One call looks at no more than 7500 items and remembers where it stopped, so a long list is
// checked over several calls.
TEST_F(PlayerModuleTest, ExpiredScheduledItemsAreCheckedInChunks)
{
    // A day is 1.0 in this time type, so this is one hour ago.
    const TDateTime past = AdjustedNow() - 1.0 / 24;
    for (int i = 0; i < 20000; ++i) {
        TPlaylistItem* item = Add(QStringLiteral("/music/%1.mp3").arg(i));
        // Two items to delete within the first chunk: both go in one call, yet only one line is
        // logged.
        if (i == 10 || i == 20) {
            item->Expires = past; // action 0: delete
        } else if (i == 16000) {
            item->Expires = past;
            item->ExpireAction = 1; // start
        } else if (i == 16001) {
            item->Expires = past; // the same event: its expiry goes too
            item->ExpireAction = 1;
        }
    }
    // The fade comes back as the second number of the recorded start.
    Profile.NextTrackFadeOut = 700;
    Module->SchedulerCheckQueue(); // 0 .. 7500
    EXPECT_EQ(List.Count(), 19998);
    EXPECT_EQ(Log(), QStringList{"Deleting event from the playlist according to the \"maximum time wait\" option."});
    EXPECT_EQ(Module->ScheduleCheckPos(), 7500);
    Module->SchedulerCheckQueue(); // 7500 .. 15000
    EXPECT_TRUE(Started.isEmpty());
    EXPECT_EQ(Module->ScheduleCheckPos(), 15000);
    Module->SchedulerCheckQueue(); // 15000 .. the end
    // The item added at 16000 has moved to 15998, as two items before it were deleted.
    EXPECT_EQ(Started, QStringList{"15998 700"});
    EXPECT_EQ(List.GetPlaylistItem(15998)->Expires, 0);
    // The second expired item is cleared along with the first, so the next round will not start it
    // again and cut into the event.
    EXPECT_EQ(List.GetPlaylistItem(15999)->Expires, 0);
    EXPECT_EQ(Log().last(), "Starting event playback according to the \"maximum time wait\" option.");
    // After the end of the list the position returns to 0 and the next call begins a new round.
    EXPECT_EQ(Module->ScheduleCheckPos(), 0);
}

// The module compares its tick with the time of the last output feed: 5 s without one is accepted,
// 11 s is taken as a stall.
TEST_F(PlayerModuleTest, StalledMainDeviceIsReinitialised)
{
    // The feed time stays at this value, so every step of Clock widens the gap.
    int64_t lastFeed = Clock;
    int reinits = 0, failWith = 0;
    // The callbacks are added after the module was built; Host() gives access to the set that it
    // uses.
    Module->Host().LastOutputFeedTime = [&] { return lastFeed; };
    Module->Host().ReinitMainOutput = [&] {
        ++reinits;
        return failWith;
    };
    StartPlaying();
    Clock += 5000;
    Module->DeviceCheckerTimer();
    EXPECT_EQ(reinits, 0);
    Clock += 6000; // 11 s without a feed
    failWith = 7;
    Module->DeviceCheckerTimer();
    // After a failed attempt the checker waits 30 s for the next one; a success brings it back to
    // 5 s.
    EXPECT_EQ(Module->DeviceCheckerInterval(), 30000);
    EXPECT_EQ(Log(), (QStringList{"Main device appears to be stalled. Reinitializing.",
                                  "Unable to reinit main device, error 7"}));
    failWith = 0;
    // Clock has not moved. The feed is still 11 s old, so the second check tries again, this time
    // with success.
    Module->DeviceCheckerTimer();
    EXPECT_EQ(reinits, 2);
    EXPECT_EQ(Log().last(), "Main device started successfully.");
    EXPECT_EQ(Module->DeviceCheckerInterval(), 5000);
}

// The hint is put together from the song, the profile name without folder and ending, and, with
// broadcasting on, the listener numbers.
TEST_F(PlayerModuleTest, TrayHintAndTitles)
{
    SetCurrentProfileFileName(Data + "Profile/Morning.prf");
    Module->SetTrayIcon(); // offscreen: no tray, and no complaint
    EXPECT_FALSE(Module->HasTrayIcon());
    // Blanks around the song text are dropped.
    Module->UpdateTrayHint("  Song ");
    EXPECT_EQ(Module->TrayHint(), "Song (Morning)");
    Player->bEnableBroadcast = true;
    Module->UpdateTrayHint("Song");
    EXPECT_EQ(Module->TrayHint(), "Song (Morning) (Current: 12 Peak: 30)");
    Player->UserTrayText = "Radio 1";
    // With no song text, the user's own text still opens the hint.
    Module->UpdateTrayHint("");
    EXPECT_EQ(Module->TrayHint(), "Radio 1 Selvantro (Morning) (Current: 12 Peak: 30)");

    Player->StrTrackList = "[TL]";
    Player->StrPlaylist = "[PL]";
    // The file name decides the form. A command shows its name without folder and ending and
    // ignores the track title, a local playlist gets the playlist mark, and an m3u address on the
    // web counts as a stream and keeps its plain title.
    const struct
    {
        const char* FN;
        const char* TrackTitle;
        const char* Expect;
    } titles[] = {
        {"/music/a.mp3", "Artist - Song", "Artist - Song"},
        {"/cmds/Go home.command", "x", "(Command) Go home"},
        {"/lists/Morning.m3u", "Morning", "[PL] Morning"},
        {"http://host/list.m3u", "Stream", "Stream"},
    };
    for (const auto& t : titles) {
        SCOPED_TRACE(t.FN);
        TPlaylistItem* item = Add(QString::fromUtf8(t.FN));
        item->TrackTitle = QString::fromUtf8(t.TrackTitle);
        EXPECT_EQ(GetPlaylistItemTitle(item, &List, P.get()), QString::fromUtf8(t.Expect));
    }
}

// The time in milliseconds is passed in, so a minute needs no waiting. It counts from the last
// logged error: 1059999 is 59999 after the first and is dropped, 1060000 is exactly 60000 after it
// and passes. If dropped errors restarted the minute, the last one would be lost too.
TEST_F(PlayerModuleTest, StatisticsErrorsReachTheLogOncePerMinute)
{
    TReportLog log;
    StatsDatabaseErrorHandlerAt("locked", 1000000);
    StatsDatabaseErrorHandlerAt("locked again", 1030000);
    StatsDatabaseErrorHandlerAt("still", 1059999);
    StatsDatabaseErrorHandlerAt("later", 1060000);
    EXPECT_TRUE(PumpUntil([&] { return log.Lines.size() >= 2; }));
    // Gives a surplus line the time to arrive, so that the count of two is exact.
    Pump(20);
    ASSERT_EQ(log.Lines.size(), 2) << log.Lines.join('\n').toStdString();
    // Only the end is compared, as a logged line may begin with other text.
    EXPECT_TRUE(log.Lines[0].endsWith("Stats database error: locked"));
    EXPECT_TRUE(log.Lines[1].endsWith("Stats database error: later"));
}

// An export that needs the next item is put off until that item has been read, and the main thread
// stays free in the meantime.
TEST_F(PlayerModuleTest, ExportWaitsForTheNextItemWithoutBlockingTheMainThread)
{
    Player->IncludeNextTrack = true;
    StartPlaying();
    TPlaylistItem* next = Add("/music/next.mp3", "Next", "Tune");
    next->InfoLoaded = false; // the track-info loader has not read it yet
    // The new item was added after playback began, so the earlier choice of the next track is
    // thrown away and made again.
    P->InvalidateNextTrack();
    P->EvaluateNextTrack();
    ASSERT_EQ(P->NextTrack(), next);

    Module->PublishCurrentTrack();
    EXPECT_TRUE(Export.Exports.isEmpty());
    EXPECT_TRUE(Module->ExportPending());
    // The reader takes 2 s; the main thread's timers keep firing meanwhile.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    TLifetimeGuard guard;
    // The thread only sleeps. The item and the module are touched in the queued function, which
    // runs on the main thread, so they need no lock.
    std::thread reader([&, token = TLifetimeToken(guard)] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        QueueToMainThread(token, [&] {
            next->InfoLoaded = true;
            Module->NextTrackInfoArrived();
        });
    });
    ASSERT_TRUE(PumpUntil([&] { return !Export.Exports.isEmpty(); }, 10000));
    reader.join();
    // Two seconds at 100 ms give about 20 ticks; half of that allows for a slow machine, while a
    // blocked main thread would give next to none.
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(Export.Exports, QStringList{"Song / Next - Tune"});
    // A start whose next item is already read exports at once.
    Export.Exports.clear();
    Module->PublishCurrentTrack();
    EXPECT_EQ(Export.Exports.size(), 1);
}

// A process is ended only if the program behind its number is the guard from this program folder.
// The number alone is not enough, as the system gives it to another process once the first has
// ended.
TEST_F(PlayerModuleTest, TerminateWatchdogEndsOnlyThisFoldersGuard)
{
    // Sends reports to the main log for the length of the test, so that Log() shows the refusals.
    TReportToMainLog toLog;
    const QString prog = Dir.path() + "/prog/";
    const QString elsewhere = Dir.path() + "/other/";
    QDir().mkpath(prog);
    QDir().mkpath(elsewhere);
    // Copies of sleep under the guard's name give real processes that do nothing but wait.
    ASSERT_TRUE(QFile::copy("/bin/sleep", prog + "selvantro_guard"));
    ASSERT_TRUE(QFile::copy("/bin/sleep", elsewhere + "selvantro_guard"));
    for (const QString& f : {prog + "selvantro_guard", elsewhere + "selvantro_guard"})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner);

    // The argument makes each process end by itself after 30 s, even when the test does not get to
    // its clean-up.
    const auto start = [](const QString& AProgram) {
        auto p = std::make_unique<QProcess>();
        p->start(AProgram, {"30"});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    };
    // Process 1 always exists on the system and is never the guard.
    EXPECT_FALSE(TerminateWatchdog(1));
    auto sleeper = start("/bin/sleep");
    EXPECT_FALSE(TerminateWatchdog(sleeper->processId())); // another program
    // The same name in another folder: a pid that now belongs to someone else.
    auto stranger = start(elsewhere + "selvantro_guard");
    EXPECT_FALSE(TerminateWatchdog(stranger->processId()));
    EXPECT_EQ(sleeper->state(), QProcess::Running);
    EXPECT_EQ(stranger->state(), QProcess::Running);
    // One line for each refusal: process 1, the plain sleep and the namesake from the other
    // folder.
    EXPECT_EQ(Log().filter("not ended").size(), 3);

    auto guard = start(prog + "selvantro_guard");
    EXPECT_TRUE(TerminateWatchdog(guard->processId()));
    // A true result alone would not show that the process is gone, so its end is awaited as well.
    EXPECT_TRUE(guard->waitForFinished(10000));
    for (auto* p : {sleeper.get(), stranger.get()}) {
        p->kill();
        p->waitForFinished();
    }
}

// Applying the settings creates the detector, updates it or removes it, and the controller always
// points to the same one as the module.
TEST_F(PlayerModuleTest, SilenceDetectorFollowsTheProfile)
{
    Module->Host().MainMixer = [this] { return Mixer; };
    Profile.QOn = true;
    Profile.QInterval = 7;
    Profile.QThreshold = 0.01;
    Module->ApplySilenceDetectorSettings();
    TSilenceDetector* d = Module->SilenceDetector();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(P->SilenceDetector(), d);
    // The profile holds seconds and a linear level, the detector milliseconds and decibels: 7
    // becomes 7000, and 0.01 becomes 20 * log10(0.01) = -40.
    EXPECT_EQ(d->Duration(), 7000);
    EXPECT_DOUBLE_EQ(d->Threshold(), -40);
    // Set up again: the same detector with the new values; a level of 0 is -101 dB.
    Profile.QThreshold = 0;
    // A level of 0 has no finite value in decibels, so it needs a fixed number of its own.
    Module->ApplySilenceDetectorSettings();
    EXPECT_EQ(Module->SilenceDetector(), d);
    EXPECT_DOUBLE_EQ(d->Threshold(), -101);
    Profile.QOn = false;
    Module->ApplySilenceDetectorSettings();
    EXPECT_EQ(Module->SilenceDetector(), nullptr);
    // The controller must let go of the detector too, or it would hold a pointer to one that no
    // longer exists.
    EXPECT_EQ(P->SilenceDetector(), nullptr);
}

// While a relay runs, the song of the local controller is not what goes out, so it enters neither
// the history nor the titles nor the export.
TEST_F(PlayerModuleTest, WhileARelayRunsTheOutputsKeepItsTitles)
{
    StartPlaying();
    // A line-input relay: a channel of our own stands for the input.
    const TSndHandle input = SndStreamCreatePush(kRate, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    ASSERT_NE(input, 0u);
    StartRelay(input, QString()); // the relay owns the channel from here on
    // The relay does not have to be active as soon as StartRelay() returns, so the test pumps
    // until it is.
    ASSERT_TRUE(PumpUntil([] { return RelayIsActive(); }));
    // The history may hold entries already, so its size is compared with that before the call and
    // not with zero.
    const size_t before = TPlayedHistoryRead().List().size();
    Module->AddTrackToPlayedHistory();
    EXPECT_EQ(TPlayedHistoryRead().List().size(), before);
    Module->PublishCurrentTrack(); // with the relay flag: nothing to the outputs, no export
    EXPECT_TRUE(Outputs.Titles.isEmpty());
    EXPECT_TRUE(Export.Exports.isEmpty());
    EXPECT_EQ(Module->LastBroadcastTitle(), "Artist - Song"); // the track title while relaying
    // The relay is shared by the whole process, so it is stopped before the fixture takes down the
    // mixer and the log.
    StopRelay(false);
    EXPECT_FALSE(RelayIsActive());
}
