// The device windows and the playback page against real devices: ALSA devices of the
// test's own (two file-backed PCMs) and a JACK server on the dummy backend.
#include "settings_fixture.h"

#include "audio/audio_engine_test_util.h"
#include "settings_dialogs/fr_settings_playback.h"
#include "settings_dialogs/frm_devices.h"
#include "support/test_alsa.h"

#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <chrono>
#include <thread>

namespace {

// A second file-backed device beside the default one (which writes "tone.raw").
constexpr const char* kSecondDevice = R"cfg(
pcm.selvantro_second {
    type plug
    slave { pcm "selvantro_second_file"; format S16_LE; rate 48000; channels 2 }
}
pcm.selvantro_second_file { type file; slave.pcm "selvantro_null"; file "@DIR@/second.raw"; format "raw" }
)cfg";

struct TToneFile
{
    qsizetype Frames = 0;
    int Peak = 0;
    int Crossings = 0; // of the left channel, over the 0.4 s after the tone's first 50 ms
};

// What a 16-bit stereo file written by a device holds.
TToneFile ReadTone(const QString& AName)
{
    TToneFile r;
    QFile f(AName);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray raw = f.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(raw.constData());
    r.Frames = raw.size() / 4;
    qsizetype first = 0;
    while (first < r.Frames && std::abs(s[2 * first]) < 100)
        ++first;
    for (qsizetype i = first; i < r.Frames; ++i)
        r.Peak = std::max(r.Peak, std::abs(int(s[2 * i])));
    if (r.Frames - first > 2400 + 19200 + 1)
        for (qsizetype i = first + 2400; i < first + 2400 + 19200; ++i)
            r.Crossings += (s[2 * i] > 0 && s[2 * i + 2] <= 0) || (s[2 * i] < 0 && s[2 * i + 2] >= 0);
    return r;
}

class RealDevices : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Seven roles as the engine has them: main on a device, the rest unused or in the mix.
        TSystemIni* sys = SystemIni();
        while (sys->OutputDevice->Count() < 7)
            sys->OutputDevice->Add();
        for (int i = 0; i < 7; ++i) {
            TOutputDevice* d = Out(i);
            d->Method = i == 1 ? -1 : 0;
            d->DeviceID.clear();
            d->SampleFreq = 48000;
            d->BufSize = 100;
            d->DevType = i == 2 ? TOutputDevice::odRegular : i < 2 ? TOutputDevice::odMixer : TOutputDevice::odNotUsed;
        }
        for (int i = 0; i < sys->GetInputs()->Count(); ++i)
            sys->GetInputs()->GetItem(i)->Method = -1;
        sys->MixerFreq = 48000;
        // The outputs are re-initialised for real.
        SettingsDialogHooks().InitMainOutputs = [this](int ARole) {
            Trace << QString("init %1").arg(ARole);
            Audio()->InitMainOutputs(ARole);
        };
    }
    void TearDown() override
    {
        Dialog.reset();
        FAudio.reset();
        SettingsFixture::TearDown();
    }
    TOutputDevice* Out(int ARole) { return SystemIni()->OutputDevice->GetItem(ARole); }
    void MakeAudio()
    {
        FAudio = std::make_unique<TAudio>(SystemIni(), TAudioErrorReportCallback());
        FAudio->InitMixer();
        FAudio->InitMainOutputs(-1);
        FAudio->SetVolume(0, 50);
    }
    // Answers the next device window with AChoose.
    void OnDeviceWindow(std::function<void(TDevicesFrm*)> AChoose)
    {
        SettingsDialogHooks().ExecDialog = [AChoose](QDialog* ADialog) {
            AChoose(static_cast<TDevicesFrm*>(ADialog));
            return int(QDialog::Accepted);
        };
    }

    std::unique_ptr<TAudio> FAudio;
};

} // namespace

TEST_F(RealDevices, MovingTheMainOutputSendsTheMixToTheChosenDevice)
{
    if (!TestUtil::InChildWithAlsa(kSecondDevice))
        return;
    const QString dir = TestUtil::TestAlsaDir();
    Out(0)->DeviceID = "ALSA|default"; // tone.raw
    Out(0)->DeviceName2 = "default";
    MakeAudio();
    ASSERT_EQ(FAudio->Outputs()[0].InitResult, 0);

    Open(2);
    OnDeviceWindow([](TDevicesFrm* d) {
        d->SelectMethod(0);
        const int i = d->DeviceIds.indexOf("ALSA|selvantro_second");
        ASSERT_GT(i, 0) << d->DeviceIds.join(", ").toStdString();
        d->cbDevice->setCurrentIndex(i);
        d->cbSampleFreq->setCurrentText("48000");
    });
    static_cast<TPlaybackDevicesFr*>(Dialog->Page(2, 0))->ChangeDevice(0);
    EXPECT_EQ(Out(0)->DeviceID, "ALSA|selvantro_second");
    EXPECT_EQ(FAudio->Outputs()[0].InitResult, 0) << "not re-initialised before OK";
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(Trace.filter("init ").join(","), "init 0");
    ASSERT_EQ(FAudio->Outputs()[0].InitResult, 0);
    FAudio->SetVolume(0, 50);

    // A 1 kHz tone at half scale, pulled through the mix by the new device.
    EngineTest::TSine tone;
    tone.Limit = 24000;
    ASSERT_TRUE(SndMixerAddChannel(FAudio->MusicMixer(), tone.Stream(), SND_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return tone.Frames.load() >= 24000; }, 10000));
    // The file device writes what it took.
    ASSERT_TRUE(TestUtil::WaitForLoudFrames(dir + "/second.raw", 24000 * 9 / 10, 30));
    FAudio.reset(); // closes the device: the file is complete

    const TToneFile second = ReadTone(dir + "/second.raw");
    ASSERT_GE(second.Frames, 24000);
    EXPECT_NEAR(second.Peak, 8192, 200); // 0.5 × 50 %
    EXPECT_NEAR(second.Crossings, 800, 4); // 1 kHz over 0.4 s
    EXPECT_LT(ReadTone(dir + "/tone.raw").Peak, 100) << "the first device had none of the tone";
}

TEST_F(RealDevices, JackDeviceListsItsPortsAndTheChosenPairIsStoredWithItsNames)
{
    if (!TestUtil::InTestChild()) {
        TestUtil::TTestAlsaConfig alsa;
        TestUtil::RunTestInChildWithJack("selvantro-settings", alsa.Environment());
        return;
    }
    ASSERT_TRUE(TestUtil::PumpUntil([] { return !SndListDevices(sndMethodChannel, false).isEmpty(); }, 10000));

    TDevicesFrm out(nullptr);
    out.rbNoDevice->setEnabled(true);
    out.SelectMethod(2);
    ASSERT_GE(out.cbDevice->count(), 1);
    out.cbDevice->setCurrentIndex(0);
    out.DeviceChange();
    QStringList ports;
    for (int i = 0; i < out.cbChan1->count(); ++i)
        ports << out.cbChan1->itemText(i);
    ASSERT_GE(ports.size(), 2) << ports.join(", ").toStdString();
    EXPECT_EQ(ports.mid(0, 2), QStringList({"[0]: system:playback_1", "[1]: system:playback_2"}));
    EXPECT_EQ(out.cbChan2->count(), out.cbChan1->count()) << "both boxes list the ports";
    out.cbChan1->setCurrentIndex(1);
    out.cbChan2->setCurrentIndex(0);
    TOutputDevice e;
    out.StoreTo(e);
    EXPECT_EQ(e.Method, 2);
    EXPECT_EQ(e.DeviceID, out.DeviceIds.value(0));
    EXPECT_FALSE(e.DeviceID.isEmpty());
    EXPECT_EQ(e.Chan1, 1);
    EXPECT_EQ(e.Chan2, 0);
    EXPECT_EQ(e.Chan1Name, "[1]: system:playback_2");
    EXPECT_EQ(e.Chan2Name, "[0]: system:playback_1");

    // Read back, the window shows the same pair.
    TDevicesFrm again(nullptr);
    again.LoadFrom(e);
    EXPECT_EQ(again.Method(), 2);
    EXPECT_EQ(again.cbChan1->currentText(), "[1]: system:playback_2");
    EXPECT_EQ(again.cbChan2->currentText(), "[0]: system:playback_1");

    // The input window lists the capture ports.
    TInputDevicesFrm in(nullptr);
    in.SelectMethod(2);
    ASSERT_GE(in.cbDevice->count(), 1);
    in.cbDevice->setCurrentIndex(0);
    in.DeviceChange();
    ASSERT_GE(in.cbChan1->count(), 2);
    EXPECT_EQ(in.cbChan1->itemText(0), "[0]: system:capture_1");
}
