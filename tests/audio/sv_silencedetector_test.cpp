// The silence detector on a real decoding channel pulled by hand, with the
// evaluation driven on a clock of the test's own.
#include <gtest/gtest.h>

#include "audio/sv_silencedetector.h"
#include "platform/sound/sound.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// A stereo stream of constant levels the test sets.
struct TLevels
{
    // Both levels start at 0, so the stream is silent until Second sets them. They are atomic
    // because Proc reads them from inside the sound library's call.
    std::atomic<float> L{0}, R{0};
    static uint32_t Proc(TSndHandle, float* buffer, uint32_t bytes, void* user)
    {
        auto* self = static_cast<TLevels*>(user);
        // A frame is two 4-byte floats, hence 8 bytes: a request of 3528 bytes fills 441 frames.
        for (uint32_t i = 0; i < bytes / 8; ++i) {
            buffer[2 * i] = self->L;
            buffer[2 * i + 1] = self->R;
        }
        return bytes;
    }
};

struct TPausedPlayback : ISilenceDetectorPlayback
{
    bool Suspended = false;
    bool SilenceDetectionSuspended() const override { return Suspended; }
};

class SilenceDetectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Chan = SndStreamCreateProc(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, &TLevels::Proc, &Levels);
        ASSERT_NE(Chan, 0u);
        Det = std::make_unique<TSilenceDetector>(Chan, &Playback);
        // The detector asks this for the time, so it moves only when Second advances Clock and no
        // test depends on real time.
        Det->Now = [this] { return Clock; };
        Det->SetDuration(3000);
        Det->SetThreshold(-40);
        // Stores the clock at each firing, which lets the tests check when it fired as well as how
        // often.
        Det->OnSilence = [this](TSilenceDetector*) { Fired.push_back(Clock); };
    }
    void TearDown() override
    {
        // The detector was built on the channel, so it goes first.
        Det.reset();
        SndStreamFree(Chan);
    }
    // One second: a block of the channel at these levels, then the evaluation.
    void Second(float l, float r)
    {
        Levels.L = l;
        Levels.R = r;
        // 882 floats are 441 stereo frames, only 10 ms of sound; the second passes on Clock alone.
        std::vector<float> buf(882);
        SndChannelGetData(Chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        // The clock moves before the evaluation, so the first call of Second in a test is
        // evaluated at 11000, not 10000.
        Clock += 1000;
        Det->Evaluate();
    }
    void Seconds(int n, float level)
    {
        for (int i = 0; i < n; ++i)
            Second(level, level);
    }

    TLevels Levels;
    TPausedPlayback Playback;
    TSndHandle Chan = 0;
    std::unique_ptr<TSilenceDetector> Det;
    int64_t Clock = 10000;
    std::vector<int64_t> Fired;
};

} // namespace

TEST_F(SilenceDetectorTest, FiresOncePerSilenceAndAgainAfterSoundReturns)
{
    Seconds(2, 0.5f);
    Seconds(10, 0.0f); // silence from 13000: fires at 16000, then stays quiet
    ASSERT_EQ(Fired.size(), 1u);
    EXPECT_EQ(Fired[0], 16000);
    EXPECT_TRUE(Det->IsSilence());
    Seconds(1, 0.5f);
    EXPECT_FALSE(Det->IsSilence());
    // Silent at 24000 and 25000: 1000 ms have passed, short of the 3000 needed.
    Seconds(2, 0.0f);
    EXPECT_EQ(Fired.size(), 1u);
    Seconds(5, 0.0f);
    ASSERT_EQ(Fired.size(), 2u);
    EXPECT_EQ(Fired[1], 27000); // silent since 24000
}

// Silence needs both channels below the threshold. At -40 dB the limit is 0.01, so 0.001 is below
// it and 0.5 is not.
TEST_F(SilenceDetectorTest, WhatCountsAsSound)
{
    // 0.5 is 16384 of 32768 exactly: a level equal to the threshold is not below it.
    const double half = 20 * std::log10(0.5);
    struct
    {
        const char* What;
        double Threshold;
        float L, R;
        bool Silent;
    } cases[] = {{"both below", -40, 0.001f, 0.001f, true},
                 {"left below, right above", -40, 0.001f, 0.5f, false},
                 {"at the threshold", half, 0.5f, 0.5f, false},
                 {"just below the threshold", half, 0.49f, 0.49f, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.What);
        Det->SetThreshold(c.Threshold);
        Fired.clear();
        // A second of sound ends the silence of the previous case, so each case counts from its
        // own start.
        Seconds(1, 0.5f);
        // Four evaluations are the fewest that can fire: the first starts the count and the fourth
        // comes 3000 ms later.
        for (int i = 0; i < 4; ++i)
            Second(c.L, c.R);
        EXPECT_EQ(Fired.size(), c.Silent ? 1u : 0u);
    }
}

TEST_F(SilenceDetectorTest, BeforeAnySoundItFiresAfterEveryDuration)
{
    // The first evaluation, at 11000, starts the count and it fires at 14000. The next count
    // starts with the evaluation at 15000, so the second firing is at 18000, 4000 ms after the
    // first.
    Seconds(8, 0.0f);
    EXPECT_EQ(Fired, (std::vector<int64_t>{14000, 18000}));
}

TEST_F(SilenceDetectorTest, NothingIsEvaluatedWhileThePlayerIsSuspended)
{
    Seconds(1, 0.5f);
    Playback.Suspended = true;
    Seconds(10, 0.0f);
    EXPECT_TRUE(Fired.empty());
    // Suspended evaluations must not even start the count; otherwise the ten silent seconds would
    // make it fire at once on resuming.
    EXPECT_EQ(Det->State().SilenceStarted, 0);
    Playback.Suspended = false;
    // Counted from 22000, the first evaluation after resuming, so it fires at 25000, the last of
    // these four.
    Seconds(4, 0.0f);
    EXPECT_EQ(Fired.size(), 1u);
}

TEST_F(SilenceDetectorTest, LowThresholdNeverSilentAndMissingParametersRaise)
{
    Det->SetThreshold(-101);
    Seconds(6, 0.0f);
    EXPECT_TRUE(Fired.empty());
    Det->SetThreshold(100);
    EXPECT_THROW(Det->Evaluate(), std::runtime_error);
    // A valid threshold again, so that the next exception can come only from the duration.
    Det->SetThreshold(-40);
    Det->SetDuration(-1);
    EXPECT_THROW(Det->Evaluate(), std::runtime_error);
}

TEST_F(SilenceDetectorTest, ResetRestartsTheCount)
{
    Seconds(1, 0.5f);
    Seconds(2, 0.0f);
    // Silent since 12000, it would have fired at 15000 without the reset.
    Det->Reset(); // counted again from 14000
    Seconds(3, 0.0f);
    EXPECT_TRUE(Fired.empty());
    Seconds(1, 0.0f);
    EXPECT_EQ(Fired, (std::vector<int64_t>{17000}));
}
