// The Recording page on a running microphone: the test's own capture device fed from a
// pipe, the main mix pulled. The gain acts at once and survives Cancel; local echo at OK
// takes the microphone out of the main mix and leaves the microphone mixer as it was.
#include "audio/audio_engine_test_util.h"
#include "audio/capture_feed.h"

#include "settings_dialogs/fr_settings_recording.h"
#include "settings_dialogs/frm_settings.h"

#include "audio/sv_mic.h"
#include "controls/qv_lbar.h"
#include "platform/sys/sys_msgbox.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"

#include <QCheckBox>
#include <cmath>
#include <memory>

using namespace EngineTest;

namespace {

class RecordingMic : public TAlsaEngineTest
{
protected:
    bool StartDevice(float level)
    {
        if (!InChild())
            return false;
        EXPECT_TRUE(Feed.Start(FDir, level));
        UseCapture(In(0), "ALSA|selvantro_capture_in");
        MakeAudio();
        Audio->InitInputs();
        SetMainProfile(&Profile);
        TSettingsDialogHooks& h = SettingsDialogHooks();
        h.SaveSystemIni = [] {};
        h.SavePlayerIni = [] {};
        h.NoRealOutputDevices = [] { return false; };
        h.UpdateMixerFlags = [] {};
        h.MessageBox = [](const QString&, const QString&, uint32_t) { return IDNO; };
        return true;
    }
    void TearDown() override
    {
        Dialog.reset();
        ResetSettingsDialogHooks();
        SetMainProfile(nullptr);
        TMicrophone::Stop();
        TAlsaEngineTest::TearDown();
        Feed.Stop();
    }
    TRecordingFr* Open()
    {
        Dialog.reset(CreateSettingsDialog(nullptr));
        Dialog->ItemSel = 5;
        Dialog->FormShow();
        return static_cast<TRecordingFr*>(Dialog->Page(4));
    }
    float PullMain(int frames = 4800)
    {
        std::vector<float> data;
        Pull(Audio->MainMixer(), data, frames);
        return PeakOf(data);
    }
    bool PullUntil(const std::function<bool(float)>& done, int timeoutMs = 10000)
    {
        return TestUtil::PumpUntil([&] { return done(PullMain(480)); }, timeoutMs);
    }

    TCaptureFeed Feed;
    TProfileStd Profile;
    std::unique_ptr<TfrmSettings> Dialog;
};

bool Near(float AValue, double ATarget)
{
    return std::fabs(AValue - ATarget) < 0.01;
}

} // namespace

TEST_F(RecordingMic, GainActsAtOnceAndLocalEchoAtOk)
{
    Ini->MicPreamp = 0;
    Ini->MicLocalMute = false;
    if (!StartDevice(0.25f))
        return;
    ASSERT_TRUE(TMicrophone::Start());
    ASSERT_TRUE(PullUntil([](float p) { return Near(p, 0.25); }));

    // Moving the bar: the running microphone's level follows; Cancel keeps it.
    TRecordingFr* page = Open();
    page->tbMicAmp->SetValue(6);
    ASSERT_TRUE(PullUntil([](float p) { return Near(p, 0.25 * std::pow(10.0, 6 / 20.0)); }));
    Dialog->reject();
    EXPECT_EQ(Ini->MicPreamp, 0);
    ASSERT_TRUE(PullUntil([](float p) { return Near(p, 0.25 * std::pow(10.0, 6 / 20.0)); }));
    EXPECT_TRUE(Near(PullMain(), 0.25 * std::pow(10.0, 6 / 20.0)));
    // Opening the page again shows the stored gain without touching the running one.
    page = Open();
    EXPECT_EQ(page->tbMicAmp->Value(), 0);
    Dialog->reject();
    // (a second of pulls: the device queue turns over many times, so a reset gain would show)
    EXPECT_FALSE(PullUntil([](float p) { return p > 0 && Near(p, 0.25); }, 1000));

    // OK stores the gain and sets it again; local echo off takes the microphone out of the
    // main mix, while the microphone mixer (the broadcast's) still has it.
    page = Open();
    page->tbMicAmp->SetValue(-6);
    page->chLocalMute->setChecked(true);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(Ini->MicPreamp, -6);
    EXPECT_TRUE(Ini->MicLocalMute);
    ASSERT_TRUE(PullUntil([](float p) { return p == 0; }));
    float vol = -1;
    ASSERT_TRUE(SndChannelGetAttribute(Audio->MicMixerSplit(), sndAttribVol, &vol));
    EXPECT_EQ(vol, 0);
    ASSERT_TRUE(SndChannelGetAttribute(Audio->MicMixer(), sndAttribVol, &vol));
    EXPECT_EQ(vol, 1);
    EXPECT_NE(TMicrophone::Channel(), 0u);

    // And back.
    page = Open();
    page->chLocalMute->setChecked(false);
    ASSERT_TRUE(Dialog->Button1Click());
    ASSERT_TRUE(PullUntil([](float p) { return Near(p, 0.25 * std::pow(10.0, -6 / 20.0)); }));
}
