// The private device mixer of a player's output role: made once on a regular device,
// freed for other device types, and never left holding a bad handle after an audio error.

#include "audio/sv_regularoutput.h"

#include "audio_engine_test_util.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_report.h"

using namespace EngineTest;

namespace {

// Both tests prepare Out(5) and then open role orAux1. The handle is passed by reference, so the
// call can zero it or replace it, and that change is what the tests look at.
class RegularOutput : public TAlsaEngineTest
{
protected:
    void TearDown() override
    {
        // Both hooks outlive a test unless cleared. The message box hook captures this fixture and
        // writes to Boxes, so it has to go before the fixture does.
        SetRegularOutputFaultHook(nullptr);
        SetMessageBoxLogHook(nullptr);
        TAlsaEngineTest::TearDown();
    }
    void UseRegular(int role, const QString& id)
    {
        Out(role)->Method = 0;
        Out(role)->DeviceID = id;
        // Takes everything after the first bar: "ALSA|selvantro_null" gives "selvantro_null".
        Out(role)->DeviceName2 = id.section('|', 1);
        Out(role)->DevType = odRegular;
    }
    QStringList Boxes;
    void CatchBoxes()
    {
        // Non-interactive first, so that no box waits for a click while the hook collects its text
        // as "caption: text".
        SetMessageBoxNonInteractive(true);
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
    }
};

TEST_F(RegularOutput, OtherDeviceTypesFreeTheMixerAndAnUnknownDeviceLeavesIt)
{
    MakeAudio();
    CatchBoxes();
    TSndHandle mixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    ASSERT_NE(mixer, 0u);
    // The call overwrites mixer, so the old value is kept to ask afterwards whether that channel
    // still exists.
    const TSndHandle before = mixer;
    Out(5)->DevType = odMixer;
    OpenRegularOutput(mixer, 0, orAux1);
    EXPECT_EQ(mixer, 0u);
    TSndChannelInfo info;
    EXPECT_FALSE(SndChannelGetInfo(before, &info)) << "the mixer was freed";

    // mixer is already 0 here: the call must leave it so and report the unknown device in a box.
    UseRegular(5, "ALSA|no such device");
    OpenRegularOutput(mixer, 0, orAux1);
    EXPECT_EQ(mixer, 0u);
    EXPECT_EQ(Boxes, QStringList{"Playback error: Incorrect playback device selected. Please check settings."});
}

// The -1 fault: an audio error leaves no invalid handle; the next call makes the mixer.
TEST_F(RegularOutput, AnAudioErrorIsLoggedFallsBackAndTheNextCallTriesAgain)
{
    if (!InChild())
        return;
    UseRegular(5, "ALSA|selvantro_null");
    MakeAudio();
    TReportLog log;
    SetRegularOutputFaultHook([](int32_t) { return int32_t(sndErrMem); });
    TSndHandle mixer = 0;
    OpenRegularOutput(mixer, 0, orAux1);
    EXPECT_EQ(mixer, 0u);
    // The log line arrives through the event loop, so it is pumped for; the assert also guards the
    // access to Lines[0].
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !log.Lines.isEmpty(); }));
    EXPECT_TRUE(log.Lines[0].contains("Aux1 device init error: ")) << log.Lines[0].toStdString();

    SetRegularOutputFaultHook(nullptr);
    OpenRegularOutput(mixer, 0, orAux1);
    ASSERT_NE(mixer, 0u);
    TSndChannelInfo info;
    ASSERT_TRUE(SndChannelGetInfo(mixer, &info));
    EXPECT_EQ(info.Freq, 48000);
    EXPECT_EQ(info.Chans, 2);
    EXPECT_EQ(info.Flags & SND_STREAM_DECODE, 0u) << "a playing mixer";
    EXPECT_EQ(SndChannelGetDevice(mixer), SndDeviceNumber(sndMethodDefault, Out(5)->DeviceIdx()));
    EXPECT_EQ(SndChannelIsActive(mixer), sndActivePlaying);
    // A further call with unchanged settings must return the same handle, not a second mixer.
    const TSndHandle first = mixer;
    OpenRegularOutput(mixer, 0, orAux1);
    EXPECT_EQ(mixer, first) << "made once";
}

} // namespace
