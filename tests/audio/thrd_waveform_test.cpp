// The waveform thread: points and peak of generated files handed to a stand-in
// bar, the bound on the point array, and a replaced thread that hands nothing.

#include "audio/thrd_waveform.h"
#include "playback_test_util.h"
#include "support/test_util.h"
#include "vis_test_util.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VisTest;

namespace {

class Waveform : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (TTrackWaveFormThrd* t = TrackWaveformThread()) {
            const auto done = t->FinishedEvent();
            StopTrackWaveform();
            EXPECT_EQ(done->WaitFor(10000), wrSignaled);
        }
    }
    // Runs the thread on AFile for ABar and waits for its end.
    static void RunOn(const QString& AFile, TTestBar& ABar)
    {
        StartTrackWaveform(AFile, &ABar);
        const auto done = TrackWaveformThread()->FinishedEvent();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return done->IsSet(); }, 20000));
        TestUtil::Pump(10);
    }
    QTemporaryDir Dir;
};

TEST_F(Waveform, PointsAndSkippedEntries)
{
    struct
    {
        float Sample;
        int Point;
    } points[] = {{-1.2f, -127}, {1.5f, 127}, {0.5f, 63}, {-0.25f, -31}, {0.0f, 0}, {0.9999f, 126}};
    for (const auto& p : points)
        EXPECT_EQ(TTrackWaveFormThrd::Point(p.Sample), p.Point) << p.Sample;

    const int64_t threeHours = kWaveformMaxTrackMs;
    struct
    {
        const char* FN;
        int64_t Len;
        bool Skipped;
    } entries[] = {{"line.in", 1000, true},
                   {"/music/X.CDA", 1000, true},
                   {"/music/x.cda", 1000, true},
                   {"/music/a.mp3", threeHours + 1, true},
                   {"/music/a.mp3", threeHours, false},
                   {"/music/cda.mp3", 1000, false}};
    for (const auto& e : entries)
        EXPECT_EQ(TTrackWaveFormThrd::Skipped(e.FN, e.Len), e.Skipped) << e.FN << " " << e.Len;
}

TEST_F(Waveform, TenSecondsGiveOnePointPerFourSamplesAndThePeak)
{
    const QString file = PlaybackTest::MakeExpr(Dir.path(), "half.wav", "if(lt(t,5),0.5,-0.25)", 10);
    TTestBar bar;
    bar.LenMs = 10000;
    RunOn(file, bar);
    ASSERT_EQ(bar.WF().size(), size_t(441000 / 4 + 1));
    EXPECT_EQ(bar.WF()[0], 63);
    EXPECT_EQ(bar.WF()[55124], 63);  // sample 220496, before 5 s
    EXPECT_EQ(bar.WF()[55125], -31); // sample 220500, at 5 s
    EXPECT_EQ(bar.WF()[110249], -31);
    EXPECT_EQ(bar.WF()[110250], 0); // one past the last sample
    EXPECT_FLOAT_EQ(bar.MaxD, 0.5f);
    EXPECT_GE(bar.Redraws, 1);
}

TEST_F(Waveform, ABarOfThreeHoursKeepsThePointsWithinTheBoundAndThePeaks)
{
    // Short negative spikes every 10 ms over a quieter tone: a step of hundreds of samples must keep them.
    const QString file =
        PlaybackTest::MakeExpr(Dir.path(), "spikes.wav", "0.3*sin(2*PI*1000*t)-0.6*lt(mod(t,0.01),0.0002)", 10);
    TTestBar bar;
    bar.LenMs = kWaveformMaxTrackMs;
    RunOn(file, bar);
    const int64_t samples = kWaveformMaxTrackMs / 1000 * 44100;
    EXPECT_EQ(int64_t(bar.WF().size()), TTrackWaveFormThrd::PointsFor(samples));
    EXPECT_LE(int64_t(bar.WF().size()), kWaveformMaxPoints);
    const int64_t step = TTrackWaveFormThrd::StepFor(samples);
    EXPECT_GT(step, 441); // wider than the spikes' period
    const int64_t filled = 441000 / step;
    for (int64_t i = 0; i < filled; ++i)
        ASSERT_LT(bar.WF()[size_t(i)], -60) << i;
    EXPECT_EQ(bar.WF()[size_t(filled + 2)], 0);
    EXPECT_NEAR(bar.MaxD, 0.6f, 0.01f);
}

TEST_F(Waveform, AReplacedThreadHandsOverNoMoreBlocks)
{
    const QString first = PlaybackTest::MakeExpr(Dir.path(), "a.wav", "0.5", 10);
    const QString second = PlaybackTest::MakeExpr(Dir.path(), "b.wav", "0.25", 10);
    TTestBar barA, barB;
    barA.LenMs = barB.LenMs = 10000;
    StartTrackWaveform(first, &barA);
    TTrackWaveFormThrd* a = TrackWaveformThread();
    const auto aDone = a->FinishedEvent();
    // The main thread serves no events: the first block waits for it when the second thread takes over.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return MainThreadCallsWaiting() > 0; }, 10000));
    StartTrackWaveform(second, &barB);
    EXPECT_EQ(aDone->WaitFor(10000), wrSignaled);
    const auto bDone = TrackWaveformThread()->FinishedEvent();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return bDone->IsSet(); }, 20000));
    TestUtil::Pump(10);
    EXPECT_TRUE(barA.WF().empty());
    EXPECT_FLOAT_EQ(barA.MaxD, -1);
    EXPECT_EQ(barB.WF().size(), size_t(110251));
    EXPECT_FLOAT_EQ(barB.MaxD, 0.25f);
}

} // namespace
