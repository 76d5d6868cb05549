// Sweepers: the choice, the step's distances and gap, the preload thread with real
// files, the log, and the dialogs rendered to build/screens/.
#include "audio/audio_trackscanner.h"
#include "audio_fixtures.h"
#include "foundation/qv_logger.h"
#include "foundation/qv_utils_forms.h"
#include "playout/sv_playedhistory.h"
#include "scheduler/sv_sweepers.h"
#include "scheduler/sv_sweepers_forms.h"
#include "scheduler_test_support.h"
#include "support/test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QToolButton>

using TestUtil::PumpUntil;

namespace {

// Checks how a sweeper is chosen, timed and preloaded, using a fake player whose positions the
// tests set by hand. The fixture fills the player's list with two tracks and makes the first
// current, so an inserted sweeper shows up at index 1. Some tests call InsertSweeper with a gap in
// ms, others drive PrepareFillers with the event's time to start, and the preload tests start the
// worker thread and pump the event loop until its result arrives. Outcomes are read from the
// playlist, the event's FillerData and sweeperlog.txt.
class TSweepPlayer : public TFakePlayer
{
public:
    int64_t PlaybackMixPosMs() override { return MixPos; }
    int64_t PlaybackPosMs() override { return Pos; }
    int64_t NextTrackDurationMs() override { return NextDuration; }
    int64_t MixTimeMarkMs() override { return MixMark; }
    int64_t MixPos = 0, Pos = 0, NextDuration = 0, MixMark = 0;
};

class SweepersTest : public SchedulerTest
{
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        Sp.IsPlaying = true;
        Sp.AddItems({"/music/now.mp3", "/music/later.mp3"});
        // InsertSweeper needs a current track; without one it inserts nothing and returns false.
        Sp.List.SetCurrentTrack(Sp.List[0]);
        SetSchedulerPlayer(&Sp);
        InstallSweepers();
        Clock = At(2026, 6, 1, 12, 0, 0);
    }
    void TearDown() override
    {
        // Preloads are stopped first, while the events still exist; the pump then drains
        // hand-overs already queued before the base class tears the scheduler down.
        StopSweeperPreloads();
        TestUtil::Pump(10);
        {
            // The played history outlives a test, so an entry left here could make a later test
            // skip a sweeper as a repeat. The inner block ends the write access before the base
            // teardown runs.
            TPlayedHistoryWrite h;
            h.List().clear();
        }
        SchedulerTest::TearDown();
    }

    TSchedule* SweeperEvent(std::initializer_list<int64_t> ADurationsMs)
    {
        TSchedule* e = AddEvent("stop");
        // The Id comes from the event count, so events added one after another in a test get
        // different Ids.
        e->Id = QStringLiteral("ev%1").arg(SchedulerEvents().Count());
        e->UseFillers = true;
        for (int64_t d : ADurationsMs) {
            TPlaylistEntry entry;
            // The name carries the length in whole seconds, so 31000 ms becomes /sweepers/31.mp3
            // and a test can tell from the name which length was picked.
            entry.Filename = QStringLiteral("/sweepers/%1.mp3").arg(d / 1000);
            entry.Duration = d;
            e->FillerData.D.append(entry);
        }
        return e;
    }
    // The file names the current playlist holds after the current track.
    QString Inserted() const { return Sp.List.Count() > 2 ? Sp.List[1]->FN : QString(); }
    QStringList SweeperLog() const
    {
        // Trimming drops a carriage return left by the split at line feeds, which would otherwise
        // defeat the endsWith checks.
        QStringList lines =
            QString::fromUtf8(TestUtil::ReadFile(Data + "Log/sweeperlog.txt")).split('\n', Qt::SkipEmptyParts);
        for (QString& l : lines)
            l = l.trimmed();
        return lines;
    }

    TSweepPlayer Sp;
};

TEST_F(SweepersTest, ChoiceTable)
{
    // For a gap of 30000 ms the files are 5000, 1000, 3000 and 10000 ms off. A delta of 5000 lets
    // 31 and 33 compete, while the 25 s file, exactly 5000 off, is not picked. With a delta of 500
    // no file is close enough, and the nearest one, 31, is taken instead.
    struct TCase
    {
        int Delta;
        QStringList Allowed;
    } cases[] = {{5000, {"/sweepers/31.mp3", "/sweepers/33.mp3"}}, {500, {"/sweepers/31.mp3"}}};
    for (const TCase& c : cases) {
        Player->SweeperDelta = c.Delta;
        QSet<QString> seen;
        // The pick among several candidates varies, so it is repeated until both allowed names
        // have almost surely turned up. Fewer rounds would make the exact set comparison below
        // fail now and then.
        for (int i = 0; i < 30; ++i) {
            TSchedule* e = SweeperEvent({25000, 31000, 33000, 40000});
            ASSERT_TRUE(InsertSweeper(e, 30000));
            EXPECT_TRUE(e->FillerData.FillerInserted);
            seen.insert(Inserted());
            // Brings the list back to two tracks, so that Inserted() reports the next round's
            // sweeper and not a leftover.
            Sp.List.DelTrack(1);
        }
        EXPECT_EQ(seen, QSet<QString>(c.Allowed.begin(), c.Allowed.end())) << c.Delta;
    }
    // The log in the Part's form: time-stamped lines of each choice.
    const QStringList log = SweeperLog();
    // Must be an ASSERT, since the fixed indexes 0 to 3 are read below.
    ASSERT_GE(log.size(), 4);
    const QRegularExpression stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
    for (const QString& l : log)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(log[0].endsWith("S----------------------------"));
    EXPECT_TRUE(log[1].endsWith("F = 30.00"));
    // M is the zero-based index of the chosen file (31 s is entry 1), MFc the number of files
    // within the delta, and MT the smallest distance: 31000 - 30000 = 1000.
    EXPECT_TRUE(log[2].endsWith("M = 1, MFc = 2, MT = 1000, RptSkip = 0")) << log[2].toStdString();
    EXPECT_TRUE(log[3].endsWith("E----------------------------"));
    // The last M line belongs to the case with delta 500: no file lies within it, so MFc is 0, yet
    // entry 1 is still chosen as the nearest.
    EXPECT_TRUE(log.filter("M = ").last().endsWith("M = 1, MFc = 0, MT = 1000, RptSkip = 0"))
        << log.filter("M = ").last().toStdString();
}

TEST_F(SweepersTest, ARecentRepeatIsSkippedAndCounted)
{
    Player->SweeperDelta = 500;
    Player->SwDoNotRepeatTrack = true;
    Player->SwDoNotRepeatTrackTime = 60;
    TPlayedTrack played;
    // Upper case on purpose: the history entry must match /sweepers/31.mp3 regardless of case.
    played.T.Filename = "/SWEEPERS/31.mp3";
    // Times are in days, so 10.0 / 1440 is ten minutes, well inside the 60-minute repeat window.
    played.TS = Now() - 10.0 / 1440;
    AddPlayedTrack(played);
    TSchedule* e = SweeperEvent({25000, 31000, 33000, 40000});
    ASSERT_TRUE(InsertSweeper(e, 30000));
    EXPECT_EQ(Inserted(), "/sweepers/33.mp3");
    // With 31 skipped, the nearest file left is 33 at index 2, 3000 ms off the gap. That is beyond
    // the delta of 500, so MFc stays 0.
    EXPECT_TRUE(SweeperLog().filter("M = ").last().endsWith("M = 2, MFc = 0, MT = 3000, RptSkip = 1"));
}

TEST_F(SweepersTest, WithoutACurrentTrackNothingCountsAsInserted)
{
    Sp.List.SetCurrentTrack(nullptr);
    TSchedule* e = SweeperEvent({31000});
    EXPECT_FALSE(InsertSweeper(e, 30000));
    EXPECT_FALSE(e->FillerData.FillerInserted);
    EXPECT_EQ(Sp.List.Count(), 2);
    EXPECT_TRUE(SweeperLog().filter("No current track").size() == 1);
}

// The step: preload and insertion distances, the gap it measures, Imm, FillerAllowMax.
TEST_F(SweepersTest, StepDistancesAndGap)
{
    struct TCase
    {
        const char* Name;
        double Seconds; // the event's time to start
        bool Imm, AllowMax;
        int64_t NextDuration;
        bool Preload;
        // With a cap of 120 s, 200 s is too early to insert but near enough to preload, and 300 s
        // is too early for both. Imm lengthens the gap by one second, 100000 to 101000. A next
        // track of 180 s fits into 240 s, so no sweeper is chosen, unless FillerAllowMax is set,
        // as in the last case.
        int64_t Gap; // the F the choice logs, -1 when no choice is made
    } cases[] = {
        {"100 s away", 100, false, false, 0, true, 100000},
        {"200 s away: preload only", 200, false, false, 0, true, -1},
        {"300 s away: nothing", 300, false, false, 0, false, -1},
        {"Imm", 100, true, false, 0, true, 101000},
        {"next track fits", 240, false, false, 180000, true, -1},
        {"next track fits, allow max", 100, false, true, 60000, true, 100000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with an empty log, so one F line means one choice in this case.
        QFile::remove(Data + "Log/sweeperlog.txt");
        TSchedule* e = SweeperEvent({});
        e->FillerMaxAmount = 120;
        // Raises the cap above 240 s, so that only the fitting next track can be what prevents the
        // choice.
        if (c.NextDuration == 180000)
            e->FillerMaxAmount = 300; // a gap of 4 minutes
        // This folder does not exist, so the real preload cannot add entries beside the one
        // appended below.
        e->FillersSource = Data + "none";
        e->IntTimeToStart = c.Seconds / 86400;
        e->Imm = c.Imm;
        e->FillerAllowMax = c.AllowMax;
        Sp.NextDuration = c.NextDuration;
        PrepareFillers(e, 0);
        // TS is non-zero once a preload has been started for the event.
        EXPECT_EQ(e->FillerData.TS != 0, c.Preload);
        // The preload's hand-over is stood in for; the next tick more than 2 s later inserts.
        e->FillerData.D.append(TPlaylistEntry{});
        e->FillerData.D.back().Filename = "/sweepers/long.mp3";
        e->FillerData.D.back().Duration = 600000;
        // Three seconds back, expressed in days. It is set even where no preload started, so the
        // 300 s case shows that distance alone blocks the insertion.
        e->FillerData.TS = Clock - 3.0 / 86400;
        PrepareFillers(e, 0);
        const QStringList f = SweeperLog().filter("F = ");
        if (c.Gap < 0) {
            EXPECT_TRUE(f.isEmpty());
        } else {
            ASSERT_EQ(f.size(), 1);
            EXPECT_TRUE(f[0].endsWith(QStringLiteral("F = %1").arg(c.Gap / 1000.0, 0, 'f', 2))) << f[0].toStdString();
        }
        StopSweeperPreloads();
        if (Sp.List.Count() > 2)
            Sp.List.DelTrack(1);
    }
    // The gap runs from the current track's mix point, plus the engine's mix mark.
    QFile::remove(Data + "Log/sweeperlog.txt");
    TSchedule* e = SweeperEvent({600000});
    e->IntTimeToStart = 100.0 / 86400;
    e->FillerData.TS = Clock - 3.0 / 86400;
    // The last case left 60000 here, and a next track that fits would suppress the choice.
    Sp.NextDuration = 0;
    Sp.MixPos = 50000;
    Sp.Pos = 20000;
    Sp.MixMark = 1500;
    PrepareFillers(e, 0);
    ASSERT_EQ(SweeperLog().filter("F = ").size(), 1);
    // The current track reaches its mix point in 50 - 20 = 30 s, which leaves 100 - 30 = 70 s
    // before the event; the mix mark adds 1.5 s, giving 71.50.
    EXPECT_TRUE(SweeperLog().filter("F = ")[0].endsWith("F = 71.50"));
}

TEST_F(SweepersTest, UsableLength)
{
    TPlaylistEntry info;
    info.CueIn = 2000;
    info.CueOut = 28000;
    // Both cues set: 28000 - 2000 = 26000. A cue of -1 counts as unset, so the length then runs
    // from 0 or up to the full duration.
    EXPECT_EQ(SweeperUsableLength(info, 30000, nullptr), 26000);
    info.CueIn = -1;
    EXPECT_EQ(SweeperUsableLength(info, 30000, nullptr), 28000);
    info.CueOut = -1;
    EXPECT_EQ(SweeperUsableLength(info, 30000, nullptr), 30000);
    TTrackScanData scan;
    scan.start_sec = 0.5;
    scan.end_sec = 1.25;
    // The scan values are seconds to cut off at each end, not positions: 30000 - 500 - 1250 =
    // 28250.
    EXPECT_EQ(SweeperUsableLength(info, 30000, &scan), 28250);
}

TEST_F(SweepersTest, PreloadOfRealFilesAndAMissingFolder)
{
    const QString dir = Data + "sweepers";
    ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
    // 8000 frames at 8000 Hz last 1000 ms, and the 16000 frames of b.wav last 2000 ms; the names
    // checked below carry these durations.
    ASSERT_TRUE(AudioFixtures::MakeTone(dir + "/a.wav", 440, 8000, 1, 8000));
    ASSERT_TRUE(AudioFixtures::MakeTone(dir + "/sub/b.wav", 440, 8000, 1, 16000));
    TestUtil::WriteFile(dir + "/notes.txt", "x");
    // A link back up must not make the walk endless.
    ASSERT_TRUE(QFile::link(dir, dir + "/sub/loop"));
    TSchedule* e = SweeperEvent({});
    e->FillersSource = dir;
    e->FillersRecurse = true;
    StartSweeperPreload(e);
    // The result is delivered through the event loop, so the test has to pump. Stopping at the
    // first non-empty D works only because the whole list is handed over at once.
    ASSERT_TRUE(PumpUntil([&] { return !e->FillerData.D.isEmpty(); })) << Log().join('\n').toStdString();
    QStringList names;
    for (const TPlaylistEntry& d : e->FillerData.D)
        names << QFileInfo(d.Filename).fileName() + "=" + QString::number(d.Duration);
    // Sorted because the order in which the folder walk finds files is not part of the check.
    names.sort();
    EXPECT_EQ(names, QStringList({"a.wav=1000", "b.wav=2000"}));

    // A missing folder: one error line per preload.
    TSchedule* missing = SweeperEvent({});
    missing->FillersSource = Data + "none";
    StartSweeperPreload(missing);
    ASSERT_TRUE(PumpUntil([&] { return SweeperPreloadsRunning() == 0; }));
    // The thread may be gone before its queued error line is delivered, hence the extra pump.
    TestUtil::Pump(20);
    EXPECT_EQ(Log().filter("Error loading sweepers (Path=" + Data + "none)").size(), 1)
        << Log().join('\n').toStdString();
}

// A stop in the middle of a large folder, then the events freed: the late hand-over
// finds nothing and touches nothing (run under the AddressSanitizer build too).
TEST_F(SweepersTest, StopDuringALargePreloadThenFreeTheEvents)
{
    const QString dir = Data + "many";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int i = 0; i < 20000; ++i) {
        // Zero-padded to five digits, e.g. s00042.mp3. The files are empty; their number alone
        // keeps the walk busy.
        QFile f(QStringLiteral("%1/s%2.mp3").arg(dir).arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TSchedule* e = SweeperEvent({});
    e->FillersSource = dir;
    StartSweeperPreload(e);
    EXPECT_EQ(SweeperPreloadsRunning(), 1);
    // Gives the worker time to get into the folder, so the stop lands in the middle of the walk.
    TestUtil::Pump(50);
    StopSweeperPreloads();
    EXPECT_EQ(SweeperPreloadsRunning(), 0); // stopped within one file, long before 2 s
    // Frees the events, so e must not be touched from here on.
    DoneSchedulerModule();
    TestUtil::Pump(50);
    // A new event with the same Id after the stop takes nothing from the old preload.
    TSchedule* again = SweeperEvent({});
    again->Id = "ev1";
    TestUtil::Pump(50);
    EXPECT_TRUE(again->FillerData.D.isEmpty());
}

TEST_F(SweepersTest, Dialogs)
{
    TFillersFrm fillers;
    // The two flags differ on purpose, so a mix-up of Recurse and AllowMax would show when the
    // values are read back.
    fillers.SetValues({"/srv/sweepers", 45, false, true});
    TestUtil::SaveScreen(&fillers, "TFillersFrm");
    const TFillerOptions back = fillers.Values();
    EXPECT_EQ(back.Folder, "/srv/sweepers");
    EXPECT_EQ(back.MaxAmount, 45);
    EXPECT_FALSE(back.Recurse);
    EXPECT_TRUE(back.AllowMax);

    Player->SwDoNotRepeatTrack = true;
    Player->SwDoNotRepeatTrackTime = 90;
    Player->SwDoNotRepeatArtistTime = 30;
    SetDurationUnitWords("d", "h", "min"); // the language file's words, as the main window sets them
    TSweeperRptFrm rpt;
    TestUtil::SaveScreen(&rpt, "TSweeperRptFrm");
    EXPECT_EQ(rpt.windowTitle(), "Sweeper repeat protection");
    EXPECT_TRUE(rpt.cbNoRptTrack->isChecked());
    EXPECT_EQ(rpt.uNoRptTrack->value(), 90);
    // The hour label appears from the interval's length: 90 minutes for the track shows it, 30
    // minutes for the artist does not.
    EXPECT_TRUE(rpt.Label13->isVisibleTo(&rpt));
    EXPECT_FALSE(rpt.Label8->isVisibleTo(&rpt)); // under an hour
    // The interval menu sets the up-down whose button opened it.
    QStringList entries;
    for (QAction* a : rpt.pmInterval->actions())
        entries << a->text();
    EXPECT_EQ(entries, QStringList({"1 hour", "3 hours", "6 hours", "12 hours", "24 hours", "36 hours", "2 days",
                                    "3 days", "5 days", "1 week"}));
    rpt.MenuTarget = rpt.uNoRptArt; // as the artist edit's button leaves it (the menu itself is modal)
    // Entry 9 is "1 week", which is 7 * 24 * 60 = 10080 minutes; that is past an hour, so Label8
    // must appear too.
    rpt.pmInterval->actions()[9]->trigger();
    EXPECT_EQ(rpt.uNoRptArt->value(), 10080);
    EXPECT_TRUE(rpt.Label8->isVisibleTo(&rpt));
    rpt.SaveSettings();
    EXPECT_EQ(Player->SwDoNotRepeatArtistTime, 10080);
}

} // namespace
