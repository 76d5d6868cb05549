// The microphone end to end: the test's own capture device fed from a pipe,
// TAudio's microphone mixer pulled through the main mix, the voice gate, and the
// hidden helper window ducking the main controller's music.
#include "audio/audio_engine_test_util.h"
#include "audio/capture_feed.h"
#include "audio/sv_mic.h"
#include "mainwindow/sv_wndproc.h"
#include "foundation/qv_utils.h"
#include "playout/audio_playback_controller.h"

#include <cmath>

using namespace EngineTest;

namespace {

class TMicTarget : public ISVWndProcTarget
{
public:
    explicit TMicTarget(TPlayback* AP) : P(AP) {}
    bool MicButtonDown() override { return MicDown; }
    TVolumeSlider* MicSlider() override { return P->VolSliderMic(); }
    double MicAttenuation() override { return P->StreamMicAtt(); }
    TPlaybackState MainPlaybackState() override { return psNone; }
    void DoStartPlayback(int32_t, int32_t) override {}
    void EnableEncoderSetTitleTimer() override {}
    TPlayback* P;
    bool MicDown = true;
};

class MicE2E : public TAlsaEngineTest
{
protected:
    // Microphone input 0 on the capture device fed with `level`.
    bool StartDevice(float level)
    {
        if (!InChild())
            return false;
        EXPECT_TRUE(Feed.Start(FDir, level));
        UseCapture(In(0), "ALSA|selvantro_capture_in");
        MakeAudio();
        Audio->InitInputs();
        TMicrophone::SetStateCallback([this](bool on) { States.push_back(on); });
        return true;
    }
    void TearDown() override
    {
        TMicrophone::Stop();
        TMicrophone::SetStateCallback(nullptr);
        TMicrophone::SetNotifyWnd(0);
        TAlsaEngineTest::TearDown();
        Feed.Stop();
    }
    // Pulls the main mix once; the peak of what came.
    float PullMain(int frames = 4800)
    {
        std::vector<float> data;
        Pull(Audio->MainMixer(), data, frames);
        return PeakOf(data);
    }
    // Pulls the main mix until `done`, serving the event loop between pulls.
    bool PullUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return TestUtil::PumpUntil(
            [&] {
                PullMain(480);
                return done();
            },
            timeoutMs);
    }
    static int64_t Queued(TSndHandle h) { return SndStreamPutData(h, nullptr, 0); }

    TCaptureFeed Feed;
    std::vector<bool> States;
};

TEST_F(MicE2E, TheMicrophoneIsHeardInTheMainMixWithItsPreamp)
{
    Ini->MicPreamp = 6;
    if (!StartDevice(0.25f))
        return;
    ASSERT_TRUE(TMicrophone::Start());
    const TSndHandle chan = TMicrophone::Channel();
    ASSERT_NE(chan, 0u);
    EXPECT_EQ(States, (std::vector<bool>{false, true})); // Start stops first
    ASSERT_TRUE(PullUntil([&] { return Queued(chan) > 48000 * 8; }));
    EXPECT_NEAR(PullMain(), 0.25 * std::pow(10.0, 6 / 20.0), 0.01);
}

TEST_F(MicE2E, TheGateClosesOnSilenceOpensOnSpeechAndDucksOnlyWhileTheButtonIsDown)
{
    Ini->MicSidechain = true;
    Ini->MicSidechainThreshold = -20;
    Ini->MicSidechainAttack = 50;
    Ini->MicSidechainRelease = 200;
    Ini->MicSidechainFadeIn = 0;
    Ini->MicSidechainFadeOut = 0;
    Ini->MicMusicVol = -15;
    Ini->MicMusicFadeOut = 0;
    Ini->MicMusicFade = 0;
    if (!StartDevice(0))
        return;
    TPlayback P(0, nullptr, {});
    TMicTarget target(&P);
    TSVWndProc helper(&target);
    TMicrophone::SetNotifyWnd(helper.Wnd());
    P.SetStreamMicAtt(-15); // the MIC button ducked the music when it went down

    const int64_t started = TickCount64();
    ASSERT_TRUE(TMicrophone::Start());
    EXPECT_TRUE(TMicrophone::GateOpen());
    // Silence: the gate closes after the release time, and the music comes back up.
    ASSERT_TRUE(PullUntil([] { return !TMicrophone::GateOpen(); }));
    EXPECT_GT(TickCount64() - started, 200);
    ASSERT_TRUE(PullUntil([&] { return P.StreamMicAtt() == 0; }));
    Feed.Level = 0.5f;
    ASSERT_TRUE(PullUntil([] { return TMicrophone::GateOpen(); }));
    ASSERT_TRUE(PullUntil([&] { return P.StreamMicAtt() == -15; }));
    ASSERT_TRUE(PullUntil([&] { return PullMain() > 0.49f; }));

    // With the MIC button up the gate still works, but the music stays where it is.
    target.MicDown = false;
    Feed.Level = 0;
    ASSERT_TRUE(PullUntil([] { return !TMicrophone::GateOpen(); }));
    ASSERT_TRUE(PullUntil([&] { return PullMain() == 0; }));
    TestUtil::PumpUntil([] { return false; }, 150); // two slider ticks
    EXPECT_EQ(P.StreamMicAtt(), -15);
}

TEST_F(MicE2E, StopWithTheGateClosedStillReportsAndPlaysOutTheQueue)
{
    Ini->MicSidechain = true;
    Ini->MicSidechainThreshold = -20;
    Ini->MicSidechainRelease = 50;
    if (!StartDevice(0))
        return;
    ASSERT_TRUE(TMicrophone::Start());
    const TSndHandle chan = TMicrophone::Channel();
    ASSERT_TRUE(PullUntil([] { return !TMicrophone::GateOpen(); }));
    TInputSrc* src = Audio->GetMic(0)->Input;
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Queued(chan) > 48000 * 8; }));

    TMicrophone::Stop();
    EXPECT_EQ(States, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(TMicrophone::Channel(), 0u);
    // The channel lives on until the mixer has played what it had queued, then goes with the device.
    EXPECT_NE(SndChannelIsActive(chan), sndActiveStopped);
    EXPECT_GT(Queued(chan), 0);
    ASSERT_TRUE(PullUntil([&] { return src->ChannelCount() == 0; }));
    EXPECT_FALSE(src->DeviceInitialized());
}

TEST_F(MicE2E, ASecondStartStopsTheFirst)
{
    if (!StartDevice(0.25f))
        return;
    ASSERT_TRUE(TMicrophone::Start());
    const TSndHandle first = TMicrophone::Channel();
    ASSERT_TRUE(TMicrophone::Start());
    const TSndHandle second = TMicrophone::Channel();
    EXPECT_NE(first, second);
    EXPECT_EQ(States, (std::vector<bool>{false, true, false, true}));
    TInputSrc* src = Audio->GetMic(0)->Input;
    ASSERT_TRUE(PullUntil([&] { return src->ChannelCount() == 1; }));
    EXPECT_EQ(src->Channels(), QList<TSndHandle>{second});
}

using MicNoInput = TEngineSettings;

TEST_F(MicNoInput, StartAnswersFalse)
{
    MakeAudio(); // inputs never set up: no microphone 0
    std::vector<bool> states;
    TMicrophone::SetStateCallback([&](bool on) { states.push_back(on); });
    EXPECT_FALSE(TMicrophone::Start());
    EXPECT_EQ(TMicrophone::Channel(), 0u);
    EXPECT_EQ(states, std::vector<bool>{false}); // only Start's own Stop
    TMicrophone::SetStateCallback(nullptr);
}

} // namespace
