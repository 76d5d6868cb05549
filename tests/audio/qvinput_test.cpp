// Recording inputs without a device: signatures, sharing, and the errors a
// channel request reports.

#include "audio/qvinput.h"
#include "audio_engine_test_util.h"

using namespace EngineTest;

namespace {

using InputSettings = TEngineSettings;

TEST_F(InputSettings, SignatureJoinsTheSettingsInFixedWidth)
{
    TInputDevice* d = In(1);
    d->Method = 2;
    d->Chan1 = 3;
    d->Chan2 = -1;
    d->Stereo = true;
    d->KeepAlive = true;
    // Chan1, Chan2, device index (-1: no such device), Method, Stereo, EventDriven, KeepAlive.
    EXPECT_EQ(InputDeviceSignature(1), "       3      -1      -1       2       1       0       1");
    // A setting that does not exist reads as "no device".
    EXPECT_EQ(InputDeviceSignature(9), InputDeviceSignature(-1));
    EXPECT_EQ(InputDeviceSignature(9), "       0       0      -1      -1       0       0       0");
}

TEST_F(InputSettings, InputsWithEqualSettingsShareASource)
{
    In(0)->KeepAlive = false; // the microphone's default, which would set it apart
    MakeAudio();
    Audio->InitInputs(); // all three unused: one signature
    EXPECT_EQ(InputSourceCount(), 1);
    EXPECT_EQ(Audio->GetMic(0)->Input, Audio->GetLine(1)->Input);
    In(2)->Chan1 = 5;
    Audio->InitLine(1, 2);
    EXPECT_EQ(InputSourceCount(), 2);
    EXPECT_NE(Audio->GetLine(0)->Input, Audio->GetLine(1)->Input);
    Audio->FreeMic(0);
    EXPECT_EQ(InputSourceCount(), 2); // line 0 still uses the first
    Audio.reset();
    EXPECT_EQ(InputSourceCount(), 0);
}

TEST_F(InputSettings, ChannelRequestsReportDeviceErrors)
{
    QStringList reports;
    SetErrorReportCallback([&](const QString& text) { reports << text; });
    MakeAudio();
    Audio->InitInputs();
    In(1)->Method = 0;
    In(1)->DeviceID = "no such recorder"; // not among the (empty) device list
    Audio->InitLine(0, 1);

    EXPECT_EQ(Audio->GetMic(0)->CreateChan(SND_STREAM_DECODE), 0u);
    EXPECT_EQ(Audio->GetLine(0)->CreateDummyChan(SND_STREAM_DECODE), 0u);
    ASSERT_EQ(reports.size(), 2);
    for (const QString& r : reports)
        EXPECT_TRUE(r.startsWith("Input device error: No input device selected: ")) << r.toStdString();
    EXPECT_FALSE(Audio->GetMic(0)->Input->DeviceInitialized());
    EXPECT_EQ(Audio->GetMic(0)->Input->ChannelCount(), 0);

    // Without anyone to report to, the request fails loudly rather than silently.
    SetErrorReportCallback(nullptr);
    EXPECT_THROW(Audio->GetMic(0)->CreateChan(SND_STREAM_DECODE), std::logic_error);
}

} // namespace
