// The meter thread on the "No sound" device: a sine in the music mixer, the main
// mix pulled in real time by the drain, the meters and the bar fed on the main
// thread through their interfaces.

#include "audio/sv_visdisplay.h"
#include "audio/thrd_streamread.h"
#include "audio/thrd_vis.h"
#include "audio_engine_test_util.h"
#include "support/test_util.h"
#include "vis_test_util.h"

#include <cmath>

using namespace EngineTest;
using namespace VisTest;

namespace {

class VisTimer : public TEngineSettings
{
protected:
    void SetUp() override
    {
        TEngineSettings::SetUp();
        SetVisLevelMeters({&Left, &Right});
        SetVisNowPlayingBar(&Bar);
    }
    void TearDown() override
    {
        StopAndWait();
        StopStreamReadTimer();
        for (TSndHandle h : Streams)
            SndStreamFree(h);
        SetVisLevelMeters({});
        SetVisNowPlayingBar(nullptr);
        TEngineSettings::TearDown();
    }
    // The engine with a sine in the music mixer (or the microphone mixer), pulled by the drain, and the meter.
    void Run(int ARate, bool AOnMic = false)
    {
        Ini->MixerFreq = ARate;
        Ini->ProduceSilence = true;
        MakeAudio();
        Sine = std::make_unique<TSine>();
        Sine->Rate = ARate;
        const TSndHandle h = Sine->Stream();
        Streams.push_back(h);
        ASSERT_TRUE(SndMixerAddChannel(AOnMic ? Audio->MicMixer() : Audio->MusicMixer(), h, 0));
        StartStreamReadTimer();
        ASSERT_NE(StreamReadTimer(), nullptr);
        StartVisTimer();
        ASSERT_NE(::VisTimer(), nullptr);
    }
    void StopAndWait()
    {
        if (TVisTimer* t = ::VisTimer()) {
            const auto done = t->FinishedEvent();
            StopVisTimer();
            EXPECT_EQ(done->WaitFor(5000), wrSignaled);
        }
    }
    // Waits for the meters' levels to settle near AValue (the first passes may see a partly filled split).
    bool LevelsNear(float AValue)
    {
        return TestUtil::PumpUntil(
            [&] { return std::fabs(Left.L - AValue) < AValue * 0.01f && std::fabs(Left.R - AValue) < AValue * 0.01f; },
            5000);
    }

    TTestMeter Left, Right;
    TTestBar Bar;
    std::unique_ptr<TSine> Sine;
    std::vector<TSndHandle> Streams;
};

TEST_F(VisTimer, PeakAndRmsLevelsAndTheFlagChangeShowsInTheNextReading)
{
    Run(48000);
    ASSERT_TRUE(LevelsNear(0.5f)) << Left.L << " " << Left.R;
    EXPECT_FLOAT_EQ(Right.L, Left.L); // both meters take the same levels

    // Changed inside a hand-over, while the thread waits: its next measurement is the next reading. (A pass
    // that found no new sound in the split reads 0: that is no reading of the tone.)
    int changedAt = -1;
    bool checked = false;
    Left.OnLevels = [&] {
        if (changedAt < 0) {
            EXPECT_FALSE(SetLevelMeterRMS(true));
            changedAt = Left.Count;
        } else if (!checked && Left.L > 0) {
            checked = true;
            EXPECT_NEAR(Left.L, 0.3536f, 0.0036f);
            EXPECT_NEAR(Left.R, 0.3536f, 0.0036f);
        }
    };
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return checked; }, 5000));
    Left.OnLevels = nullptr;
    EXPECT_TRUE(SetLevelMeterRMS(false)); // answers the old value
}

TEST_F(VisTimer, WithoutAThreadTheRmsFlagIsAnsweredAsGiven)
{
    EXPECT_TRUE(SetLevelMeterRMS(true));
    EXPECT_FALSE(SetLevelMeterRMS(false));
}

TEST_F(VisTimer, SpectrumSizeByMixerRateAndItsPeakAtTheTone)
{
    struct
    {
        int Rate, Values, BarValues;
    } cases[] = {{44100, 256, 256}, {48000, 256, 256}, {88200, 512, 512}, {96000, 512, 512}, {192000, 1024, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rate);
        int values = 0;
        TVisTimer::FFTKindForRate(c.Rate, &values);
        EXPECT_EQ(values, c.Values);
        Bar = TTestBar();
        Bar.Mode = visSpectrum;
        Run(c.Rate);
        // The first hand-over of levels tells the thread the bar's mode; spectra follow.
        // (A pass that found no new sound reads an empty spectrum.)
        ASSERT_TRUE(TestUtil::PumpUntil(
            [&] { return !Bar.FFT().empty() && *std::max_element(Bar.FFT().begin(), Bar.FFT().end()) > 0.2f; }, 5000));
        ASSERT_EQ(Bar.FFT().size(), size_t(c.BarValues));
        EXPECT_EQ(Bar.FFTPeaks().size(), size_t(c.BarValues));
        EXPECT_EQ(Bar.FFTFallOff().size(), size_t(c.BarValues));
        EXPECT_EQ(Bar.FFTPeakStay().size(), size_t(c.BarValues));
        const auto top = std::max_element(Bar.FFT().begin(), Bar.FFT().end()) - Bar.FFT().begin();
        const double binHz = double(c.Rate) / (2.0 * c.Values);
        EXPECT_LE(std::fabs(double(top) * binHz - 1000.0), binHz) << top;
        StopAndWait();
        StopStreamReadTimer();
        Audio.reset();
    }
}

TEST_F(VisTimer, SpectrumValuesAreCappedAndAtMost512)
{
    std::vector<float> data(1024, 0.25f);
    data[0] = 7.2f;
    data[1] = -3.0f;
    data[2] = -9.0f;
    TVisTimer::DeliverSpectrum(data.data(), int(data.size()), &Bar);
    ASSERT_EQ(Bar.FFT().size(), 512u);
    EXPECT_EQ(Bar.FFTPeakStay().size(), 512u);
    EXPECT_FLOAT_EQ(Bar.FFT()[0], 5.0f);
    EXPECT_FLOAT_EQ(Bar.FFT()[1], 3.0f);
    EXPECT_FLOAT_EQ(Bar.FFT()[2], 5.0f);
    EXPECT_FLOAT_EQ(Bar.FFT()[511], 0.25f);
    EXPECT_EQ(Bar.Redraws, 1);
    EXPECT_EQ(Bar.Repaints, 1);
}

TEST_F(VisTimer, MicLocalMuteAddsTheMicrophoneToTheMeter)
{
    Ini->MicLocalMute = true;
    Run(48000, true);
    ASSERT_TRUE(LevelsNear(0.5f)) << Left.L;
    // The main mix itself does not carry it.
    std::vector<float> out;
    const TSndHandle probe = SndSplitCreate(Audio->MainMixer(), SND_STREAM_DECODE | SND_SPLIT_SLAVE);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return SndSplitGetAvailable(probe) >= 4800 * 8; }, 5000));
    ASSERT_GT(Pull(probe, out, 4800), 0);
    EXPECT_LT(PeakOf(out), 0.001f);
    SndStreamFree(probe);
}

TEST_F(VisTimer, StopWhileTheMainThreadIsBusyDoesNotWait)
{
    Run(48000);
    TVisTimer* t = ::VisTimer();
    const auto done = t->FinishedEvent();
    // The main thread serves no events: the thread's hand-over of levels waits for it.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return MainThreadCallsWaiting() > 0; }, 5000));
    StopVisTimer();
    EXPECT_EQ(::VisTimer(), nullptr);
    // Let go without the main thread ever running the hand-over.
    EXPECT_EQ(done->WaitFor(5000), wrSignaled);
    EXPECT_EQ(Left.Count, 0);
}

} // namespace
