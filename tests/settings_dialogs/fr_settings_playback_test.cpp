// The Playback page and the device windows: round trips, labels and the "Change..." flow.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_playback.h"
#include "settings_dialogs/frm_devices.h"

#include "controls/qv_lbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_stream.h"
#include "platform/sound/sound.h"

#include <QCoreApplication>
#include <QFile>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

// Devices of a made-up machine: two default-method outputs, one ALSA output (and an input
// that is never listed for output), one JACK device.
QList<TDeviceListEntry> FakeDevices(int AMethod, bool ARecording)
{
    // No recording devices exist on this machine, so an input window finds nothing to offer
    // whatever the method.
    if (ARecording)
        return {};
    switch (AMethod) {
    case 0:
        return {{1, "pa:Speakers", "Speakers", true, false, false}, {2, "pa:USB", "USB Audio", true, false, false}};
    case 1:
        // The input comes first on purpose. Once it is filtered out, "Card" sits at position 0 of
        // the output window's list, so list positions and device numbers differ.
        return {{1, "hw:Mic", "Mic", true, true, false}, {2, "hw:Card", "Card", true, false, false}};
    case 2:
        return {{1, "jack:system", "system", true, false, false}};
    default:
        return {};
    }
}

// Tests the playback pages inside the settings dialog, and the device windows both through that
// dialog and on their own. The fixture swaps the device and channel listers for fixed lists and
// routes each dialog to OnDialog, where a test plays the user before DialogAnswer closes it. Page
// values are loaded at Open and stored at OK, while a confirmed device window changes its output
// entry at once. The listers are shared by the whole program, so TearDown puts them back.
class PlaybackPages : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        SetDeviceLister(&FakeDevices);
        // The tests address outputs by role, 0 to 6, so there must be seven entries; those already
        // present are kept.
        while (SystemIni()->OutputDevice->Count() < 7)
            SystemIni()->OutputDevice->Add();
        // Three channels allow a right channel of 2, which cannot be mistaken for the preselected
        // pair 0 and 1.
        SetChannelLister([](int, bool) { return QStringList{"[0]: system:playback_1", "[1]: system:playback_2", "[2]: system:playback_3"}; });
        // OnDialog and DialogAnswer are read at each call, so a test can change them between two
        // dialogs. With no callback set, the answer alone is returned.
        SettingsDialogHooks().ExecDialog = [this](QDialog* ADialog) {
            if (OnDialog)
                OnDialog(ADialog);
            return DialogAnswer;
        };
    }
    void TearDown() override
    {
        // A null lister brings back the machine's own devices, as the Screens test also uses it.
        SetDeviceLister(nullptr);
        SetChannelLister({});
        SettingsFixture::TearDown();
    }
    TOutputDevice* Out(int ARole) { return SystemIni()->OutputDevice->GetItem(ARole); }
    TPlaybackDevicesFr* Devices() { return static_cast<TPlaybackDevicesFr*>(Dialog->Page(2, 0)); }

    std::function<void(QDialog*)> OnDialog;
    int DialogAnswer = QDialog::Accepted;
};

} // namespace

TEST_F(PlaybackPages, MiscAndFadingRoundTrips)
{
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = Profile.get();
    ps->Threshold = 0;       // shows -80.0 and is 0.0001 at show
    // 0.05 is about -26.02 dB; shown as -26.0 and converted back it would be 0.0501, so an
    // untouched field must not be written.
    ps->ThresholdEnd = 0.05; // untouched: kept, not 0.0501
    ps->NetReadTimeout = 0;
    ps->ResampleQuality = 3;
    // The field shows whole seconds, here 12. Writing it back would turn 12345 ms into 12000.
    prof->FlashFinishingTrackMs = 12345; // untouched: kept
    prof->FlashFinishingExcludeMs = 5000;
    prof->MuteLevel = -31;
    prof->StopFadeDuration = 1000;
    prof->CPPlaylistFadeOut = 700;
    prof->CPDelayStart = 0;
    Open(3);
    auto* misc = static_cast<TPlaybackMiscFr*>(Dialog->Page(2, 1));
    auto* fading = static_cast<TPlaybackFadingFr*>(Dialog->Page(2, 2));
    // The clamp is written while the page is shown, before any OK; 0.0001 is -80 dB, the value in
    // the field.
    EXPECT_DOUBLE_EQ(ps->Threshold, 0.0001);
    EXPECT_EQ(misc->edThreshold->text(), "-80.0 dB");
    // A level of -31 reads as "-Inf", yet the stored number must still be -31 after OK.
    EXPECT_EQ(misc->edMuteLevel->text(), "-Inf");
    EXPECT_EQ(misc->edFlashFinishing->value(), 12);
    EXPECT_EQ(misc->cbResampleQuality->currentIndex(), 3);
    EXPECT_EQ(misc->edNetReadTimeout->value(), 0);

    misc->edFlashExclude->setValue(7);
    // Seconds become milliseconds by rounding. 2.01 * 1000 comes out just under 2010 in binary
    // floating point, and cutting it off would store 2009.
    fading->edStopFade->setValue(2.01);
    fading->edCPPlaylistFadeOut->setValue(1.5);
    fading->chCPDelayStart->setChecked(true);
    misc->cbResampleQuality->setCurrentIndex(4);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_DOUBLE_EQ(ps->ThresholdEnd, 0.05);
    EXPECT_EQ(prof->FlashFinishingTrackMs, 12345);
    EXPECT_EQ(prof->FlashFinishingExcludeMs, 7000);
    EXPECT_EQ(prof->StopFadeDuration, 2010);
    EXPECT_EQ(prof->CPPlaylistFadeOut, 1500);
    // The delay was 0, which shows as unticked. Once ticked it is stored as 1500, matching the new
    // fade-out and not the earlier 700.
    EXPECT_EQ(prof->CPDelayStart, 1500);
    EXPECT_EQ(ps->ResampleQuality, 4);
    EXPECT_EQ(ps->NetReadTimeout, 0);
    EXPECT_EQ(prof->MuteLevel, -31);
}

// Cancel does not undo the clamp, because it is made on show and is not part of what OK stores.
TEST_F(PlaybackPages, ThresholdClampSurvivesCancel)
{
    PlayerIni()->Threshold = 0;
    Open(3);
    Dialog->reject();
    EXPECT_DOUBLE_EQ(PlayerIni()->Threshold, 0.0001);
}

TEST_F(PlaybackPages, DeviceLabels)
{
    Out(0)->Method = 0;
    Out(0)->DeviceID = ":decode"; // device 0
    Out(1)->Method = -1;
    Out(2)->Method = 1;
    Out(2)->DeviceID = "hw:Gone"; // a vanished ALSA device
    Out(3)->Method = 0;
    Out(3)->DeviceID = ":decode";
    Out(4)->Method = 2;
    Out(4)->DeviceID = "jack:gone";
    Out(4)->DeviceName = "studio";
    Out(5)->Method = 0;
    Out(5)->DeviceID.clear(); // never chosen: not used, not an error
    Open(2);
    TSndDevice none;
    // The name of device 0 comes from the sound layer, so the expected label is built from it
    // instead of a fixed text.
    ASSERT_TRUE(SndGetDeviceInfo(SndDeviceNumber(0, 0), &none));
    EXPECT_EQ(Devices()->Labels[0]->text(), "[Default] " + none.Name);
    EXPECT_EQ(Devices()->Labels[1]->text(), "No device");
    // A vanished ALSA device is reported as an error, whereas the vanished JACK device below is
    // still shown by its stored name.
    EXPECT_EQ(Devices()->Labels[2]->text(), "[ALSA] Error!");
    // Role 3 has the same method and id as role 0, but here device 0 reads as "No device".
    EXPECT_EQ(Devices()->Labels[3]->text(), "No device");
    EXPECT_EQ(Devices()->Labels[4]->text(), "[JACK] studio");
    EXPECT_EQ(Devices()->Labels[5]->text(), "No device");
}

TEST_F(PlaybackPages, ChangeFlow)
{
    Open(2);
    // The main output confirmed twice on the second default device, at 44100 Hz.
    OnDialog = [](QDialog* ADialog) {
        auto* d = static_cast<TDevicesFrm*>(ADialog);
        EXPECT_TRUE(d->rbNoDevice->isEnabled());
        d->SelectMethod(0);
        ASSERT_EQ(d->cbDevice->count(), 3); // "No sound" and two devices: position = number
        d->cbDevice->setCurrentIndex(2);
        d->cbSampleFreq->setCurrentText("44100");
        d->edBufSize->setValue(300);
    };
    // The second call repeats the same choices; the trace at the end of the test shows that it
    // initialises the output again all the same.
    Devices()->ChangeDevice(0);
    Devices()->ChangeDevice(0);
    EXPECT_EQ(Out(0)->Method, 0);
    // Position 0 is "No sound", so position 2 is the second device of the made-up list.
    EXPECT_EQ(Out(0)->DeviceID, "pa:USB");
    EXPECT_EQ(Out(0)->DeviceName2, "USB Audio");
    EXPECT_EQ(Out(0)->BufSize, 300);
    // The main output's rate is checked in the shared mixer setting, that of prelisten further
    // down in its own entry.
    EXPECT_EQ(SystemIni()->MixerFreq, 44100);

    // Prelisten: only the default method, not re-initialised; a rate that is no number is 48000.
    OnDialog = [](QDialog* ADialog) {
        auto* d = static_cast<TDevicesFrm*>(ADialog);
        EXPECT_FALSE(d->rbASIO->isEnabled());
        EXPECT_FALSE(d->rbWASAPI->isEnabled());
        EXPECT_FALSE(d->rbNoDevice->isEnabled());
        d->cbSampleFreq->setCurrentText("abc");
    };
    Devices()->ChangeDevice(2);
    EXPECT_EQ(Out(2)->SampleFreq, 48000);

    // AUX 1 becomes a regular output even when its dialog is cancelled.
    Out(5)->DevType = TOutputDevice::odMixer;
    // The text is taken while DevType is odMixer, and DevType is set back before the comparison,
    // so only some other change could make the two differ.
    const QByteArray aux = ComponentToText(Out(5));
    DialogAnswer = QDialog::Rejected;
    // The prelisten callback is still installed, so its expectations hold for this window too, and
    // the rate it types must be dropped when the dialog is rejected.
    Devices()->ChangeDevice(5);
    EXPECT_EQ(Out(5)->DevType, TOutputDevice::odRegular);
    Out(5)->DevType = TOutputDevice::odMixer;
    EXPECT_EQ(ComponentToText(Out(5)), aux); // nothing else changed

    ASSERT_TRUE(Dialog->Button1Click());
    // Only the two confirmations of the main output initialise a device. Prelisten, the cancelled
    // AUX 1 window and OK add nothing.
    EXPECT_EQ(Trace.filter("init ").join(","), "init 0,init 0");
}

TEST_F(PlaybackPages, OutputWindowPerMethod)
{
    struct Case
    {
        int Method;
        int Item;
        const char* Id;
        bool Exclusive;
    };
    // Item is the position in the window's list, not the device number. Method -1 has no device,
    // hence position -1 and an empty id.
    const Case cases[] = {{1, 0, "hw:Card", true}, {2, 0, "jack:system", false}, {-1, -1, "", false}};
    for (const Case& c : cases) {
        TOutputDevice e;
        TDevicesFrm d(nullptr);
        // Enabled by hand so that the last case can choose "no device".
        d.rbNoDevice->setEnabled(true);
        d.SelectMethod(c.Method);
        if (c.Method == 1) {
            EXPECT_EQ(d.cbDevice->count(), 1); // the ALSA input is not offered
        }
        d.cbDevice->setCurrentIndex(c.Item);
        if (c.Method == 1) {
            // The window is never shown, so isVisible would be false for each child; isVisibleTo
            // tells whether the box would appear along with the window.
            EXPECT_TRUE(d.chExclusive->isVisibleTo(&d));
            d.chExclusive->setChecked(true);
        }
        if (c.Method == 2) {
            // JACK starts with the first two channels as the left and right pair.
            EXPECT_EQ(d.cbChan1->currentIndex(), 0);
            EXPECT_EQ(d.cbChan2->currentIndex(), 1);
            EXPECT_FALSE(d.btnAsioCP->isEnabled());
            d.cbChan2->setCurrentIndex(2);
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            // sendEvent delivers the key straight to the box, without focus or an event loop.
            // Delete clears the choice, and the channel is then picked again so that StoreTo has
            // one to store.
            QCoreApplication::sendEvent(d.cbChan2, &del);
            EXPECT_EQ(d.cbChan2->currentIndex(), -1);
            d.cbChan2->setCurrentIndex(2);
        }
        d.StoreTo(e);
        EXPECT_EQ(e.Method, c.Method);
        EXPECT_EQ(e.DeviceID, c.Id);
        EXPECT_EQ(e.Exclusive, c.Exclusive);
        if (c.Method == 2) {
            EXPECT_EQ(e.Chan1, 0);
            EXPECT_EQ(e.Chan2, 2);
            // The name is stored as the whole list text, index prefix included.
            EXPECT_EQ(e.Chan2Name, "[2]: system:playback_3");
        }
        EXPECT_FALSE(d.btnVac->isVisibleTo(&d));
    }

    // An entry whose ALSA device has gone: no choice, and an empty id at OK.
    TOutputDevice gone;
    gone.Method = 1;
    gone.DeviceID = "hw:Gone";
    TDevicesFrm d(nullptr);
    // The id matches nothing in the made-up list, so no position is chosen, and StoreTo then
    // replaces "hw:Gone" with an empty id.
    d.LoadFrom(gone);
    EXPECT_EQ(d.cbDevice->currentIndex(), -1);
    d.StoreTo(gone);
    EXPECT_EQ(gone.DeviceID, "");
}

TEST_F(PlaybackPages, InputWindowPairsChannels)
{
    TInputDevicesFrm d(nullptr);
    d.SelectMethod(2);
    d.cbChan1->addItems({"[0]: a", "[1]: b", "[2]: c", "[3]: d"});
    d.cbChan2->addItems({"[0]: a", "[1]: b", "[2]: c", "[3]: d"});
    d.cbChan2->setCurrentIndex(0);
    // With 2 on the left, the right box moves from 0 to 3, the next channel.
    d.cbChan1->setCurrentIndex(2);
    d.LeftChannelChange();
    EXPECT_EQ(d.cbChan2->currentIndex(), 3);
    d.cbChan2->setCurrentIndex(0);
    // With 1 on the left, the right box keeps its 0, so not each left channel pulls its neighbour
    // along.
    d.cbChan1->setCurrentIndex(1);
    d.LeftChannelChange();
    EXPECT_EQ(d.cbChan2->currentIndex(), 0);

    // "Not used" stores -1 and no device; the boxes are stored whatever the kind.
    TInputDevice e;
    e.Method = 3; // the Windows mixer reads as the default method
    e.Stereo = true;
    // D names the entry that LoadFromEntry reads and StoreToEntry writes, so it has to be set
    // before either call.
    d.D = &e;
    d.LoadFromEntry();
    EXPECT_EQ(d.Method(), 0);
    EXPECT_TRUE(d.chStereo->isChecked());
    d.SelectMethod(-1);
    // Ticked after "not used" was chosen, while Stereo comes from the loaded entry; both must
    // reach the entry although no device is stored.
    d.chKeepAlive->setChecked(true);
    d.StoreToEntry();
    EXPECT_EQ(e.Method, -1);
    EXPECT_EQ(e.DeviceID, "");
    EXPECT_TRUE(e.KeepAlive);
    EXPECT_TRUE(e.Stereo);
}

TEST_F(PlaybackPages, Screens)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    // The machine's own devices; every role on device 0 ("No sound").
    SetDeviceLister(nullptr);
    for (int r = 0; r < 7; ++r) {
        Out(r)->Method = 0;
        Out(r)->DeviceID = ":decode";
    }
    // One role is set to no device so that the picture shows that label as well.
    Out(1)->Method = -1;
    QFile lang(QString(qEnvironmentVariable("SELVANTRO_SOURCE_DIR")) + "/resources/Lang/En/lang.ini");
    ASSERT_TRUE(lang.open(QIODevice::ReadOnly));
    QDir().mkpath(Program + "Lang/En");
    QFile copy(Program + "Lang/En/lang.ini");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(lang.readAll());
    // Closing writes out the buffered text, so the language file is complete before the dialog is
    // opened.
    copy.close();
    const char* names[3] = {"settings_playback_devices.png", "settings_playback_misc.png", "settings_playback_fading.png"};
    // Nodes 2, 3 and 4 are the devices, misc and fading parts of the Playback page.
    for (int i = 0; i < 3; ++i) {
        Open(2 + i);
        Dialog->resize(860, 680);
        Dialog->show();
        EXPECT_TRUE(Dialog->grab().save(dir + names[i]));
        Dialog->hide();
    }
    // The device windows are pictured with the made-up devices again, so these pictures do not
    // depend on the machine.
    SetDeviceLister(&FakeDevices);
    const std::pair<int, const char*> methods[] = {
        {0, "device_output_default.png"}, {1, "device_output_alsa.png"}, {2, "device_output_jack.png"}, {-1, "device_output_none.png"}};
    for (auto [m, name] : methods) {
        TDevicesFrm d(nullptr);
        d.rbNoDevice->setEnabled(true);
        d.SelectMethod(m);
        // The default method moves off "No sound" to the first real device. ALSA and JACK offer a
        // single entry and keep their initial choice.
        if (d.cbDevice->count() > 1)
            d.cbDevice->setCurrentIndex(1);
        d.show();
        EXPECT_TRUE(d.grab().save(dir + name));
    }
    for (auto [m, name] : {std::pair{0, "device_input_default.png"}, std::pair{2, "device_input_jack.png"}}) {
        TInputDevicesFrm d(nullptr);
        d.SelectMethod(m);
        d.show();
        EXPECT_TRUE(d.grab().save(dir + name));
    }
}
