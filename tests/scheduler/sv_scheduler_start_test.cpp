// Event start: commands to the interpreter, tracks into a real playlist and queue
// at the right place, overlays, and the declined starts.
#include "scheduler/sv_scheduler_getfile.h"
#include "scheduler_test_support.h"

#include "foundation/sv_paths.h"
#include "scheduler/sv_scheduler_start.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>

namespace {

class SchedulerStartTest : public SchedulerTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Audio.isValid());
        for (const auto& [name, freq] : {std::pair{"tone1.wav", 440}, {"tone2.wav", 880}}) {
            QString error;
            ASSERT_TRUE(TestUtil::Ffmpeg(
                {"-f", "lavfi", "-i", QString("sine=frequency=%1:duration=1").arg(freq), Audio.filePath(name)}, &error))
                << error.toStdString();
        }
        TestUtil::WriteFile(Audio.filePath("list.m3u8"), "#EXTM3U\r\n" + Audio.filePath("tone1.wav").toUtf8() + "\r\n" +
                                                             Audio.filePath("tone2.wav").toUtf8() + "\r\n");
    }
    void SetUp() override
    {
        SchedulerTest::SetUp();
        SetSchedulerPlayer(&P);
        Profile.NextTrackFadeOut = 700;
        Clock = At(2026, 12, 14, 12, 0, 0);
    }
    void TearDown() override
    {
        SetSchedulerPlayer(nullptr);
        SchedulerTest::TearDown();
    }
    static QString Tone(int n) { return Audio.filePath(QString("tone%1.wav").arg(n)); }
    // The playing item: index AIndex of the playlist.
    void PlayAt(int AIndex)
    {
        P.IsPlaying = true;
        P.List.SetCurrentTrack(P.List[AIndex]);
        P.Last.SetIndex(AIndex);
    }

    static QTemporaryDir Audio;
    TFakePlayer P;
};

QTemporaryDir SchedulerStartTest::Audio;

} // namespace

TEST_F(SchedulerStartTest, AStopActionPlacesAStopEntryThatImmStartsAtOnce)
{
    P.AddItems({"A", "B"});
    PlayAt(0);
    TSchedule* e = AddEvent("stop");
    e->Imm = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(P.Names(), QStringList({"A", "stop.command", "B"}));
    ASSERT_EQ(P.Started.size(), 1u);
    EXPECT_EQ(P.Started[0], std::make_pair(1, 700));
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(e->StartFlag);
    EXPECT_TRUE(e->WasStartedLast);
    EXPECT_EQ(e->StartTime, Clock);
    EXPECT_EQ(LastScheduledEventName(), "stop");
    EXPECT_FALSE(P.SelChangePaused);
}

TEST_F(SchedulerStartTest, AFileAndACommandGoIntoTheMultiActionPlaylist)
{
    P.AddItems({"A"});
    PlayAt(0);
    AddEvent(Tone(1) + "\r\nsetvol 50")->TaskName = "Both";
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    const QByteArray file = TestUtil::ReadFile(GetMultiActionFileName());
    EXPECT_EQ(file, "\xEF\xBB\xBF" + Tone(1).toUtf8() + "\r\nsetvol 50.command\r\n");
    EXPECT_EQ(P.Names(), QStringList({"A", "tone1.wav", "setvol 50.command"}));
    EXPECT_TRUE(P.List[1]->Scheduled);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(LastScheduledEventName(), "Both");
    EXPECT_TRUE(Log().contains("Schedule: [Both] tmpevent.m3u8 (" + GetMultiActionFileName() + ")"));
}

TEST_F(SchedulerStartTest, AllCommandEventsRunEachLineOnce)
{
    P.AddItems({"A"});
    PlayAt(0);
    AddEvent("setvol 50\r\nsetvol 60");
    AddEvent("playlist Music\r\nsetvol 70");
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_EQ(StartScheduledEvent(1, false), 0);
    EXPECT_EQ(Commands(), QStringList({"setvol 50", "setvol 60", "playlist Music", "setvol 70"}));
    EXPECT_EQ(Calls[0].Idx, 0);
    EXPECT_EQ(Calls[2].Idx, -1); // the tab switch runs first, for no event
    EXPECT_EQ(Calls[3].Idx, 1);
    EXPECT_EQ(P.Names(), QStringList({"A"}));
    EXPECT_TRUE(Log().contains("Command \"setvol 60\""));

    // A list load among the lines answers 1.
    AddEvent("setvol 1\r\nload /x.sdl");
    EXPECT_EQ(StartScheduledEvent(2, false), 1);
}

TEST_F(SchedulerStartTest, APlaylistLineSwitchesTheTabBeforeTheFileIsPlaced)
{
    P.AddItems({"A"});
    PlayAt(0);
    Answer = [&](const QString& ACmd, TScheduleCmdRes&) {
        if (ACmd.startsWith("playlist ")) {
            EXPECT_EQ(P.List.Count(), 1); // nothing placed yet
        }
    };
    AddEvent("playlist News\r\n" + Tone(2));
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(Commands(), QStringList({"playlist News"}));
    EXPECT_EQ(P.Names(), QStringList({"A", "tone2.wav"}));
}

TEST_F(SchedulerStartTest, ManualModeLetsOnlyBackgroundCommandsRun)
{
    SchedulerState().SetManualVisible(true);
    SchedulerState().SetManual(true);
    TSchedule* e = AddEvent(Tone(1));
    AddEvent("weather update");
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_EQ(StartScheduledEvent(1, false), 0);
    EXPECT_EQ(Commands(), QStringList({"weather update"}));
    EXPECT_EQ(P.List.Count(), 0);
    EXPECT_TRUE(e->StartFlag); // not tried again for this occurrence
    const QStringList log = Log();
    const qsizetype start = log.indexOf("Starting event \"" + Tone(1) + "\"");
    ASSERT_GE(start, 0);
    EXPECT_EQ(log[start + 1], "Event was not started because \"Manual\" option is enabled (" + Tone(1) + ")");

    // Run Now is forced past Manual.
    EXPECT_EQ(StartScheduledEvent(0, true), 1);
    EXPECT_EQ(P.List.Count(), 1);
}

TEST_F(SchedulerStartTest, EventsThatMustNotRunWhileStopped)
{
    P.AddItems({"A"});
    TSchedule* e = AddEvent(Tone(1));
    e->DoNotRunIfStopped = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_TRUE(Log().last().startsWith("Event was not started because the \"Do not action event when the "
                                        "playlist is stopped\" flag is enabled"));
    EXPECT_EQ(P.List.Count(), 1);

    // The legacy setting places the tracks but does not start them.
    Player->DoNotActionWhenStoppedLegacy = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(P.List.Count(), 2);
    EXPECT_TRUE(P.Started.empty());
}

TEST_F(SchedulerStartTest, PlacementPositions)
{
    const struct
    {
        const char* Name;
        std::function<void(TSchedule&, TFakePlayer&, TProfileStd&)> Setup;
        QStringList Expected;
        int Started; // index started, -1 none
    } cases[] = {
        {"behind the playing item",
         [](TSchedule&, TFakePlayer&, TProfileStd&) {},
         {"A", "B", "tone1.wav", "S1", "S2", "C"},
         -1},
        {"enqueued behind the scheduled items that follow",
         [](TSchedule& e, TFakePlayer&, TProfileStd&) { e.Enqueue = true; },
         {"A", "B", "S1", "S2", "tone1.wav", "C"},
         -1},
        {"old scheduled items removed first",
         [](TSchedule& e, TFakePlayer&, TProfileStd&) { e.DelPrev = true; },
         {"A", "B", "tone1.wav", "C"},
         -1},
        {"at the end",
         [](TSchedule& e, TFakePlayer&, TProfileStd&) { e.AddToPlaylistEnd = true; },
         {"A", "B", "S1", "S2", "C", "tone1.wav"},
         -1},
        {"playlist cleared, started at once",
         [](TSchedule& e, TFakePlayer&, TProfileStd&) {
             e.ClearMainPlaylist = true;
             e.Imm = true;
         },
         {"tone1.wav"},
         0},
        {"playback stopped: starts at once",
         [](TSchedule&, TFakePlayer& p, TProfileStd& prof) { p.IsPlaying = false; },
         {"A", "B", "tone1.wav", "S1", "S2", "C"},
         2},
        {"paused, not while paused",
         [](TSchedule&, TFakePlayer& p, TProfileStd& prof) {
             p.IsPlaying = false;
             p.IsPaused = true;
             prof.DonotStartEventsWhenPaused = true;
         },
         {"A", "B", "tone1.wav", "S1", "S2", "C"},
         -1},
        {"microphone on holds the start",
         [](TSchedule& e, TFakePlayer& p, TProfileStd& prof) {
             e.Imm = true;
             p.Mic = true;
             prof.DoNotStartEventsWhenMicOn = true;
         },
         {"A", "B", "tone1.wav", "S1", "S2", "C"},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        P.List.ClearPlaylist();
        P.Started.clear();
        P.Queue.Clear();
        P.IsPaused = false;
        P.Mic = false;
        Profile.DonotStartEventsWhenPaused = false;
        Profile.DoNotStartEventsWhenMicOn = false;
        ClearEvents(false);
        P.AddItems({"A", "B"});
        P.AddItems({"S1", "S2"}, true);
        P.AddItems({"C"});
        PlayAt(1);
        TSchedule* e = AddEvent(Tone(1));
        e->Enqueue = false;
        c.Setup(*e, P, Profile);
        EXPECT_EQ(StartScheduledEvent(0, false), 1);
        EXPECT_EQ(P.Names(), c.Expected);
        if (c.Started < 0)
            EXPECT_TRUE(P.Started.empty());
        else
            EXPECT_EQ(P.Started, (std::vector<std::pair<int32_t, int32_t>>{{c.Started, 700}}));
    }
}

TEST_F(SchedulerStartTest, PlacedItemsCarryTheEventsSettings)
{
    P.AddItems({"A"});
    PlayAt(0);
    TSchedule* e = AddEvent(Audio.filePath("list.m3u8"));
    e->TaskName = "Ads";
    e->TaskNameAsTitle = true;
    e->DTMFExitOn = true;
    e->DTMFExitString = "9";
    e->MaxTimeWaitOn = true;
    e->MaxTimeWaitSec = 60;
    e->MaxTimeWaitAction = 1;
    AddEvent(Tone(2))->DoNotMarkAsScheduled = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(StartScheduledEvent(1, false), 1);
    ASSERT_EQ(P.Names(), QStringList({"A", "tone1.wav", "tone2.wav", "tone2.wav"}));
    const TPlaylistItem* first = P.List[1];
    EXPECT_TRUE(first->Scheduled);
    EXPECT_EQ(first->BroadcastTitle, "Ads");
    EXPECT_EQ(first->DTMFExit, "9");
    EXPECT_NEAR(first->Expires, Clock + 60.0 / 86400, 1e-9);
    EXPECT_EQ(first->ExpireAction, 1);
    EXPECT_EQ(P.List[2]->EventId, first->EventId);
    EXPECT_FALSE(P.List[3]->Scheduled);
    // Successive placements take successive ids, from 1000 on.
    EXPECT_GE(first->EventId, 1000);
    EXPECT_EQ(P.List[3]->EventId, first->EventId + 1);
    EXPECT_EQ(NextPlacementId(), first->EventId + 2);
}

TEST_F(SchedulerStartTest, TheEventsBlockGoesIntoTheQueueWhenTheQueueIsInCharge)
{
    P.AddItems({"A", "B", "C"});
    PlayAt(0);
    P.Queue.Add(&P.List, P.List[2]); // the user queued C
    AddEvent(Audio.filePath("list.m3u8"));
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    ASSERT_EQ(P.Names(), QStringList({"A", "tone1.wav", "tone2.wav", "B", "C"}));
    ASSERT_EQ(P.Queue.Count(), 3);
    EXPECT_EQ(P.Queue[0].Item, P.List[1]);
    EXPECT_EQ(P.Queue[1].Item, P.List[2]);
    EXPECT_TRUE(P.Queue[0].Scheduled);
    EXPECT_EQ(P.Queue[2].Item, P.List[4]);
    EXPECT_EQ(P.Last.Index, 1);
}

TEST_F(SchedulerStartTest, OverlayEvents)
{
    const struct
    {
        const char* Name;
        int64_t Remaining;
        int WaitAction;
        double Expires; // seconds after the clock; negative: exactly 1.0
    } cases[] = {{"current track ends soon: expires at once", 20000, 1, -1},
                 {"current track runs longer", 60000, 1, 30},
                 {"delete action keeps its expiry", 20000, 0, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        P.Overlays.clear();
        ClearEvents(false);
        P.IsPlaying = true;
        P.Remaining = c.Remaining;
        TSchedule* e = AddEvent(Tone(1));
        e->Above = true;
        e->MuteLev = 30;
        e->MaxTimeWaitOn = true;
        e->MaxTimeWaitSec = 30;
        e->MaxTimeWaitAction = c.WaitAction;
        e->DTMFExitOn = true;
        e->DTMFExitString = "#";
        Profile.ScheduleFadeTime = 400;
        EXPECT_EQ(StartScheduledEvent(0, false), 0);
        ASSERT_EQ(P.Overlays.size(), 1u);
        const TOverlayOpenParams& o = P.Overlays[0];
        EXPECT_EQ(o.FN, Tone(1));
        EXPECT_EQ(o.Caption, "Schedule: tone1.wav");
        EXPECT_EQ(o.Volume, 30);
        EXPECT_EQ(o.FadeTime, 400);
        EXPECT_EQ(o.Idx, 0);
        EXPECT_EQ(o.DtmfOut, "#");
        EXPECT_TRUE(o.WaitTimer);
        EXPECT_EQ(o.ExpireAction, c.WaitAction);
        if (c.Expires < 0)
            EXPECT_EQ(o.Expires, 1.0);
        else
            EXPECT_NEAR(o.Expires, Clock + c.Expires / 86400, 1e-9);
        EXPECT_EQ(P.List.Count(), 0);
    }
    // Blocked overlays are skipped.
    P.Overlays.clear();
    SchedulerEvents()[0]->DoNotRunIfStopped = true;
    P.IsPlaying = false;
    Player->DoNotActionWhenStoppedLegacy = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_TRUE(P.Overlays.empty());
    EXPECT_EQ(Log().last(), "Event skipped: tone1.wav");
}

TEST_F(SchedulerStartTest, TrackInsertingCommandsPlaceWhatTheyAnswer)
{
    P.AddItems({"A"});
    PlayAt(0);
    Answer = [&](const QString& ACmd, TScheduleCmdRes& ARes) {
        if (ACmd.startsWith("getfile"))
            ARes.ErrMsg = "getfile failed: Folder is empty";
        else
            ARes.StrRes = Audio.filePath("list.m3u8");
    };
    AddEvent("getfile \"/empty\" /random");
    AddEvent("getrandomplaylist " + Audio.path());
    AddGetfileChosen(Audio.filePath("list.m3u8"));
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_EQ(P.List.Count(), 1);
    EXPECT_TRUE(Log().contains("getfile failed: Folder is empty"));
    EXPECT_EQ(StartScheduledEvent(1, false), 1);
    EXPECT_EQ(P.Names(), QStringList({"A", "tone1.wav", "tone2.wav"}));
    EXPECT_TRUE(GetfileFileUsed(Audio.filePath("list.m3u8")));
}

TEST_F(SchedulerStartTest, APlaylistThatCannotBeReadStartsNothing)
{
    P.AddItems({"A", "B"});
    TSchedule* e = AddEvent(Data + "missing.m3u8");
    e->Imm = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_EQ(P.Names(), QStringList({"A", "B"}));
    EXPECT_TRUE(P.Started.empty());
    EXPECT_TRUE(Log().last().startsWith("Unable to load scheduled file:"));
}

TEST_F(SchedulerStartTest, GeneratedPlaylistsAndLineInputs)
{
    TSchedule loose;
    EXPECT_FALSE(LoadEventTracks(&loose, Tone(1), -1));
    EXPECT_EQ(Log().last(), "Unable to load generated playlist: Event does not exist");
    EXPECT_TRUE(LoadEventTracks(&loose, "*api_temp*" + Tone(1), -1));
    EXPECT_EQ(P.Names(), QStringList({"tone1.wav"}));

    AddEvent("LINE.IN #60");
    StartScheduledEvent(0, false);
    EXPECT_EQ(P.List[P.List.Count() - 1]->FN, Data + "line.in #60");
    EXPECT_TRUE(Log().contains("Loading generated playlist") == false);
    SchedulerEvents()[0]->FileName = GetPGTempFileName();
    TestUtil::WriteFile(GetPGTempFileName(), "#EXTM3U\r\n" + Tone(2).toUtf8() + "\r\n");
    StartScheduledEvent(0, false);
    EXPECT_TRUE(Log().contains("Loading generated playlist"));
}

TEST_F(SchedulerStartTest, CommandsWithoutAnInterpreterAreNotPlacedAsTracks)
{
    SetSchedulerCmdHandler({});
    AddEvent("setvol 50");
    EXPECT_EQ(StartScheduledEvent(0, false), 0);
    EXPECT_EQ(P.List.Count(), 0);
    EXPECT_TRUE(Log().last().startsWith("No command interpreter"));
}

TEST_F(SchedulerStartTest, AStartSettlesIdsThatSlippedInTwice)
{
    TSchedule* a = AddEvent("setvol 1");
    TSchedule* b = AddEvent("setvol 2");
    StartScheduledEvent(0, false);
    EXPECT_TRUE(a->WasStartedLast);
    b->Id = a->Id; // as the remote interface may set it
    const QString kept = a->Id;
    StartScheduledEvent(1, false);
    // Put back in list order, the first of the two takes the new id.
    EXPECT_NE(a->Id, kept);
    EXPECT_EQ(b->Id, kept);
    EXPECT_EQ(a->Id.size(), 20);
    EXPECT_FALSE(a->WasStartedLast);
    EXPECT_TRUE(b->WasStartedLast);
    a->Id[0] = b->Id[0] == 'Q' ? 'R' : 'Q'; // changed in place
    a->Id = b->Id;
    StartScheduledEvent(0, false);
    EXPECT_NE(a->Id, b->Id);
}
