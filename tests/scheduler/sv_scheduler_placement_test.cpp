// Events whose playlist file is read on a worker: placed when the items arrive, at the
// place and with the start a synchronous placement gives, in the order the events
// started; an event gone or a scheduler stopped meanwhile places nothing.
#include "scheduler_test_support.h"

#include "playout/audio_playback_load.h"
#include "scheduler/sv_scheduler_start.h"
#include "support/test_util.h"

#include <QDir>

namespace {

class SchedulerPlacementTest : public SchedulerTest
{
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        SetSchedulerPlayer(&P);
        Profile.NextTrackFadeOut = 700;
        Clock = At(2026, 12, 14, 12, 0, 0);
        P.AddItems({"A", "B"});
        P.IsPlaying = true;
        P.List.SetCurrentTrack(P.List[0]);
        P.Last.SetIndex(0);
    }
    // A playlist file of ACount entries "<APrefix><n>.mp3", large enough to be read on a worker.
    QString BigList(const QString& APrefix, int ACount)
    {
        QByteArray text = "#EXTM3U\r\n";
        for (int i = 0; i < ACount; ++i)
            text += (Data + APrefix + QString::number(i) + ".mp3\r\n").toUtf8();
        const QString file = Data + APrefix + ".m3u8";
        TestUtil::WriteFile(file, text);
        return file;
    }
    static QStringList Names(const QString& APrefix, int ACount)
    {
        QStringList names;
        for (int i = 0; i < ACount; ++i)
            names << APrefix + QString::number(i) + ".mp3";
        return names;
    }
    bool WaitPlaced()
    {
        return TestUtil::PumpUntil([] { return PendingEventPlacements() == 0; });
    }

    TFakePlayer P;
};

} // namespace

TEST_F(SchedulerPlacementTest, ALargePlaylistIsPlacedWhenReadAndStartsAsBefore)
{
    const QString big = BigList("t", 3000);
    const struct
    {
        const char* Name;
        bool Imm;
        std::vector<std::pair<int32_t, int32_t>> Started;
    } cases[] = {{"after the current track", false, {}}, {"at once", true, {{1, 700}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SchedulerEvents().Clear();
        while (P.List.Count() > 2)
            P.List.DelTrack(1);
        P.Started.clear();
        TSchedule* e = AddEvent(big);
        e->Imm = c.Imm;
        e->TaskName = "Block";
        EXPECT_EQ(StartScheduledEvent(0, false), 1);
        EXPECT_EQ(PendingEventPlacements(), 1);
        EXPECT_EQ(P.List.Count(), 2); // nothing before the items arrive
        ASSERT_TRUE(WaitPlaced());
        EXPECT_EQ(P.Names(), QStringList{"A"} + Names("t", 3000) + QStringList{"B"});
        EXPECT_EQ(P.Started, c.Started);
        EXPECT_TRUE(P.List[1]->Scheduled);
        EXPECT_EQ(P.List[3000]->EventId, P.List[1]->EventId);
        EXPECT_EQ(LastScheduledEventName(), "Block");
    }

    // The playlist generator's event outside the list is gone once the call returns.
    auto loose = std::make_unique<TSchedule>();
    loose->AddToPlaylistEnd = true;
    EXPECT_TRUE(LoadEventTracks(loose.get(), "*api_temp*" + big, -1));
    loose.reset();
    ASSERT_TRUE(WaitPlaced());
    EXPECT_EQ(P.List.Count(), 2 + 3000 + 3000);
    EXPECT_EQ(P.Names().last(), "t2999.mp3");
}

TEST_F(SchedulerPlacementTest, EventsDueTogetherArePlacedInTheirOrder)
{
    // Each placement goes behind the scheduled items after the current track. The second
    // large file is the smaller, so its read usually ends first.
    TestUtil::WriteFile(Data + "small.m3u8", (Data + "small.mp3\r\n").toUtf8());
    for (const QString& file : {BigList("first", 6000), Data + "small.m3u8", BigList("third", 1500)})
        AddEvent(file)->Time = EncodeTime(12, 0, 0, 0);
    // The tick starts one placing event a tick.
    for (int k = 0; k < 40 && SchedulerEvents()[2]->StartTime == 0; ++k) {
        Clock = At(2026, 12, 14, 11, 59, 59) + k * 0.24 / 86400;
        SchedulerTick();
    }
    EXPECT_EQ(PendingEventPlacements(), 3);
    // The small file waits its turn, read as its event started: a later rewrite does not count.
    TestUtil::WriteFile(Data + "small.m3u8", (Data + "rewritten.mp3\r\n").toUtf8());
    ASSERT_TRUE(WaitPlaced());
    EXPECT_TRUE(P.Names() == QStringList{"A"} + Names("first", 6000) + QStringList{"small.mp3"} + Names("third", 1500) +
                                 QStringList{"B"});
    // A placement alone is synchronous again.
    AddEvent(Data + "small.m3u8");
    EXPECT_EQ(StartScheduledEvent(3, false), 1);
    EXPECT_EQ(P.Names().mid(P.List.Count() - 2), QStringList({"rewritten.mp3", "B"}));
}

TEST_F(SchedulerPlacementTest, AnEventDeletedWhileItsFileIsReadPlacesNothing)
{
    const QString big = BigList("t", 3000);
    AddEvent(big);
    AddEvent(Data + "after.mp3");
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(StartScheduledEvent(1, false), 1);
    SchedulerEvents().Delete(0);
    ASSERT_TRUE(WaitPlaced());
    EXPECT_EQ(P.Names(), QStringList({"A", "after.mp3", "B"}));
    EXPECT_TRUE(Log().contains("Unable to place event tracks: Event does not exist (" + big + ")"));
}

TEST_F(SchedulerPlacementTest, AStopOrShutdownCancelsTheReadsAndNothingArrivesLater)
{
    const QString big = BigList("t", 3000);
    const bool timerWanted = SchedulerTimerEnabled();
    for (const auto& stop :
         std::vector<std::function<void()>>{[] { SetSchedulerTimerEnabled(false); }, [] { DoneSchedulerModule(); }}) {
        AddEvent(big);
        EXPECT_EQ(StartScheduledEvent(SchedulerEvents().Count() - 1, false), 1);
        stop();
        EXPECT_EQ(PendingEventPlacements(), 0);
        EXPECT_TRUE(Log().last().startsWith("Event tracks not placed: the scheduler"));
        // The worker ends and is joined; whatever it posted finds its read gone.
        ASSERT_TRUE(TestUtil::PumpUntil([] {
            JoinEndedPlaylistLoads(false);
            return PlaylistLoadsGivenUp() == 0;
        }));
        TestUtil::Pump(20);
        EXPECT_EQ(P.Names(), QStringList({"A", "B"}));
    }
    SetSchedulerTimerEnabled(timerWanted);
}

TEST_F(SchedulerPlacementTest, AFolderIsReadOnAWorker)
{
    QDir().mkpath(Data + "folder");
    for (const char* name : {"f1.mp3", "f2.mp3"})
        TestUtil::WriteFile(Data + "folder/" + name, "x");
    TSchedule* e = AddEvent(Data + "folder");
    e->AddToPlaylistEnd = true;
    EXPECT_EQ(StartScheduledEvent(0, false), 1);
    EXPECT_EQ(PendingEventPlacements(), 1);
    ASSERT_TRUE(WaitPlaced());
    QStringList names = P.Names().mid(2);
    names.sort();
    EXPECT_EQ(names, QStringList({"f1.mp3", "f2.mp3"}));
}
