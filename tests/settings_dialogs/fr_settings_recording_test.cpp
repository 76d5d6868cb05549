// The Recording page: round trips, the restart rule, input labels and dialogs, the sound
// settings program, and Preview following the main window's MIC button.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_recording.h"
#include "settings_dialogs/frm_devices.h"
#include "settings_dialogs/frm_micdsp.h"
#include "settings_dialogs/frm_sidechain.h"

#include "controls/qv_lbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_stream.h"
#include "foundation/sv_services.h"
#include "platform/sound/sound.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The main window as Preview sees it: its MIC button and its click handler.
class TMicWindow : public IRemoteTarget
{
public:
    TPlayback* MainController() override { return nullptr; }
    TPlaybackControl* PlayerControl() override { return nullptr; }
    QString LastPlayedTitle() override { return {}; }
    QList<TRemoteOverlayInfo> Overlays() override { return {}; }
    QString GetPlaylistItemTitle(const TPlaylistItem*, const TPlaylist*) override { return {}; }
    void ToggleShuffle() override {}
    // Down is first set to the opposite of the request and then flipped, as a click on the real
    // button would do. With AOn true it goes false, then true if StartWorks holds; with AOn false
    // it goes true, then false. The result is AOn && StartWorks.
    void SetMicOn(bool AOn) override
    {
        Down = !AOn;
        // The handler flips the button; a microphone that cannot start shows off.
        Down = !Down && StartWorks;
        ++Clicks;
    }
    bool MicOn() override { return Down; }
    bool GetCompressor(TRemoteCompressor&) override { return false; }
    bool SetCompressor(const TRemoteCompressor&) override { return false; }
    bool Down = false;
    bool StartWorks = true;
    // Counts the calls of SetMicOn, including those where the microphone did not start, so a test
    // can tell that a click on Preview reached the main window.
    int Clicks = 0;
};

class RecordingPage : public SettingsFixture
{
protected:
    // The base SetUp runs first, then the dialog hook is replaced. From there a window opened
    // through ExecDialog is not run: its object name goes to Shown, OnDialog may act on it as the
    // user would, and DialogAnswer is returned as the way it was closed.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        SettingsDialogHooks().ExecDialog = [this](QDialog* ADialog) {
            Shown << ADialog->objectName();
            if (OnDialog)
                OnDialog(ADialog);
            return DialogAnswer;
        };
    }
    // The number given to Open is a node of the tree, not a page index: Open(5) shows the page
    // that Page(4) returns. The cast is unchecked, so both numbers must stay in step with the
    // dialog.
    TRecordingFr* Page() { return static_cast<TRecordingFr*>(Dialog->Page(4)); }
    TInputDevice* In(int i) { return SystemIni()->GetInputs()->GetItem(i); }

    // Empty unless a test sets it, hence the check before the call. It runs before the answer is
    // given, so edits made here are in place when the caller sees Accepted or Rejected.
    std::function<void(QDialog*)> OnDialog;
    int DialogAnswer = QDialog::Accepted;
    QStringList Shown;
};

} // namespace

// Table-driven: store the values, open the page, compare what it shows, edit, press OK, compare
// what was written. Handling the rows together, not one dialog per row, also shows that one
// control does not overwrite another's setting.
TEST_F(RecordingPage, RoundTrip)
{
    TSystemIni* sys = SystemIni();
    TPlayerIni* ps = PlayerIni();
    struct Row
    {
        const char* Name;
        std::function<void()> Store;        // the stored value
        std::function<QString()> Shown;     // what the page shows
        std::function<void()> Edit;         // a change on the page
        std::function<QString()> Written;   // what OK wrote
        const char* ExpectShown;
        const char* ExpectWritten;
    };
    // The row functions capture this pointer by reference and it is null while the table is built.
    // Shown and Edit may therefore run only after p has been set from Page() below.
    TRecordingFr* p = nullptr;
    // The two sides differ in unit in several rows: the buffer and fade settings are stored in
    // milliseconds and shown in seconds, so 250 reads "0.250 s" and an edit of 2.3 is written as
    // 2300. MicMusicFade is displayed rounded to "1.2 s"; writing that text back would give 1200,
    // and the row expects 1234.
    const std::vector<Row> rows{
        {"MicPrebuffer", [&] { ps->MicPrebuffer = 0.123; }, [&] { return p->edMicPrebuf->text(); },
         [&] { p->edMicPrebuf->setValue(0.5); }, [&] { return QString::number(ps->MicPrebuffer); }, "0.123 s", "0.5"},
        {"InputWasapiBufSize", [&] { sys->InputWasapiBufSize = 250; }, [&] { return p->edWasapiBuf->text(); },
         [&] { p->edWasapiBuf->setValue(0.029); }, [&] { return QString::number(sys->InputWasapiBufSize); }, "0.250 s", "29"},
        {"MuteMonitorWhenMicOn", [&] { Profile->MuteMonitorWhenMicOn = true; },
         [&] { return QString::number(p->chMuteMonitor->isChecked()); }, [&] { p->chMuteMonitor->setChecked(false); },
         [&] { return QString::number(Profile->MuteMonitorWhenMicOn); }, "1", "0"},
        {"MicMusicVol", [&] { sys->MicMusicVol = -20; }, [&] { return p->tbMusicVol->ValueText(); },
         [&] { p->tbMusicVol->SetValue(-35); }, [&] { return QString::number(sys->MicMusicVol); }, "-20 dB", "-35"},
        {"MicMusicFadeOut", [&] { sys->MicMusicFadeOut = 1500; }, [&] { return p->edFadeOut->text(); },
         [&] { p->edFadeOut->setValue(2.3); }, [&] { return QString::number(sys->MicMusicFadeOut); }, "1.5 s", "2300"},
        {"MicMusicFade", [&] { sys->MicMusicFade = 1234; }, [&] { return p->edFadeIn->text(); }, [] {},
         [&] { return QString::number(sys->MicMusicFade); }, "1.2 s", "1234"}, // untouched: kept to the ms
        {"MicPreamp", [&] { sys->MicPreamp = 6; }, [&] { return p->tbMicAmp->ValueText(); },
         [&] { p->tbMicAmp->SetValue(-12); }, [&] { return QString::number(sys->MicPreamp); }, "+6 dB", "-12"},
        {"MicLocalMute", [&] { sys->MicLocalMute = false; }, [&] { return QString::number(p->chLocalMute->isChecked()); },
         [&] { p->chLocalMute->setChecked(true); }, [&] { return QString::number(sys->MicLocalMute); }, "0", "1"},
        {"MicPushToTalk", [&] { Profile->MicPushToTalk = true; }, [&] { return QString::number(p->chPushToTalk->isChecked()); },
         [&] { p->chPushToTalk->setChecked(false); }, [&] { return QString::number(Profile->MicPushToTalk); }, "1", "0"},
        {"MicSidechain", [&] { sys->MicSidechain = false; }, [&] { return QString::number(p->chSidechain->isChecked()); },
         [&] { p->chSidechain->setChecked(true); }, [&] { return QString::number(sys->MicSidechain); }, "0", "1"},
    };
    // The values must be in the settings before Open, because the page is filled from them when it
    // is shown.
    for (const Row& r : rows)
        r.Store();
    Open(5);
    p = Page();
    for (const Row& r : rows)
        EXPECT_EQ(r.Shown().toStdString(), r.ExpectShown) << r.Name;
    // isVisibleTo(p) asks whether the control would be visible if the page were, so the result
    // does not depend on the dialog really being on screen.
    EXPECT_FALSE(p->edAsioBuf->isVisibleTo(p));
    EXPECT_FALSE(p->pnAdvanced->isVisibleTo(p));
    p->btnAdvanced->click();
    EXPECT_TRUE(p->pnAdvanced->isVisibleTo(p));
    for (const Row& r : rows)
        r.Edit();
    // An assertion, not an expectation: if OK were refused, nothing would have been written and
    // the comparisons below would only add noise.
    ASSERT_TRUE(Dialog->Button1Click());
    for (const Row& r : rows)
        EXPECT_EQ(r.Written().toStdString(), r.ExpectWritten) << r.Name;
}

// The change that needs no restart goes first. In the other order an AskRestart left in Trace by
// the buffer change could be mistaken for one caused by the prebuffer. The buffer's 0.5 s is
// stored as 500 ms.
TEST_F(RecordingPage, OnlyTheAlsaInputBufferAsksForARestart)
{
    Open(5);
    Page()->edMicPrebuf->setValue(0.4);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(Trace.contains("AskRestart"));
    Open(5);
    Page()->edWasapiBuf->setValue(0.5);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(Trace.contains("AskRestart"));
    EXPECT_EQ(SystemIni()->InputWasapiBufSize, 500);
}

TEST_F(RecordingPage, InputLabels)
{
    // An empty device list makes the ALSA and JACK entries count as vanished whatever hardware the
    // machine has. The lister stays installed beyond the dialog, so the test takes it out again at
    // its end.
    SetDeviceLister([](int, bool) { return QList<TDeviceListEntry>{}; });
    In(0)->Method = 3; // the Windows mixer shows as the default method
    In(0)->DeviceID = ":default";
    In(1)->Method = 1;
    In(1)->DeviceID = "hw:Gone"; // a vanished ALSA device
    In(1)->DeviceName2 = "Gone";
    In(2)->Method = 2;
    In(2)->DeviceID = "jack:gone";
    In(2)->DeviceName2 = "studio";
    Open(5);
    // The default label depends on the machine, so the expected text is worked out here: the name
    // of recording device 0 if there is one, otherwise "Error!". The test thus runs with and
    // without sound hardware.
    TSndDevice def; // the machine's first recording device, when it has one
    const QString first = SndRecordGetDeviceInfo(0, &def) ? def.Name : QString("Error!");
    EXPECT_EQ(Page()->InputLabels[0]->text(), "[Default] " + first);
    EXPECT_EQ(Page()->InputLabels[1]->text(), "[ALSA] Error!");
    EXPECT_EQ(Page()->InputLabels[2]->text(), "[JACK] studio"); // JACK keeps the last name
    EXPECT_EQ(In(1)->DeviceName2, "Gone");                        // labels change no setting

    // "Not used" through the dialog: the label says so and the inputs are re-initialised.
    OnDialog = [](QDialog* ADialog) {
        // The cast relies on the input buttons being the only ones clicked in this test; the check
        // of Shown further down confirms which window it was.
        auto* d = static_cast<TInputDevicesFrm*>(ADialog);
        EXPECT_TRUE(d->rbNotUsed->isEnabled());
        d->LoadFromEntry();
        // Method -1 is the stored form of "Not used". StoreToEntry puts the choice into the entry
        // being edited, and it is called for the rejected round as well as for the accepted one.
        d->SelectMethod(-1);
        d->StoreToEntry();
    };
    // Same edits, different answer: with Rejected the page must not mark the inputs as changed,
    // although the window has stored into its entry. This round has to come first, since
    // FInputChanged is expected to be still false.
    DialogAnswer = QDialog::Rejected;
    Page()->InputButtons[1]->click();
    EXPECT_FALSE(Dialog->FInputChanged);
    DialogAnswer = QDialog::Accepted;
    Page()->InputButtons[1]->click();
    EXPECT_TRUE(Dialog->FInputChanged);
    EXPECT_EQ(In(1)->Method, -1);
    EXPECT_EQ(Page()->InputLabels[1]->text(), "No device");
    EXPECT_EQ(Shown, QStringList({"InputDevicesFrm", "InputDevicesFrm"}));
    SetDeviceLister(nullptr);
}

TEST_F(RecordingPage, SoundPropertiesStartsADesktopProgram)
{
    // The search path belongs to the whole process, so it is kept here and put back at the end;
    // tests that run later would otherwise find no programs.
    const QByteArray path = qgetenv("PATH");
    const QString bin = Tmp.path() + "/bin";
    QDir().mkpath(bin);
    // The new path holds one empty folder, which makes the outcome the same on machines that do
    // have a sound settings program installed.
    qputenv("PATH", bin.toUtf8());
    Open(5);
    Page()->btnSoundProperties->click();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Sound properties: No sound settings program was found")) << Boxes[0].toStdString();
    EXPECT_TRUE(Boxes[0].contains("pavucontrol"));

    const QString mark = Tmp.path() + "/started";
    QFile f(bin + "/pavucontrol");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\necho \"$#\" > '%1'\n").arg(mark).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(Page()->OpenSoundProperties());
    // The program runs on its own, so the test has to wait for it. It waits for a size above zero,
    // not for the file to exist: the shell creates the file for the redirection before echo has
    // written to it.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return QFile(mark).size() > 0; }, 10000));
    QFile m(mark);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    EXPECT_EQ(m.readAll().trimmed(), "0"); // no arguments
    // Still the one box from the failed search: a successful start reports nothing.
    EXPECT_EQ(Boxes.size(), 1);
    qputenv("PATH", path);
}

TEST_F(RecordingPage, PreviewFollowsTheMicButton)
{
    TMicWindow main;
    // The window lives on this test's stack while the service registry holds its address, so the
    // registration is withdrawn before the test returns.
    InstallServices<IRemoteTarget>(&main);
    main.Down = true;
    Open(5);
    EXPECT_TRUE(Page()->btnPreview->isChecked()); // at show
    Page()->btnPreview->click();
    EXPECT_FALSE(main.Down);
    // Preview shows what the main window reports after the click, not its own toggled state. The
    // failing start below tells the two apart: a plain checkable button would stay down there.
    EXPECT_FALSE(Page()->btnPreview->isChecked());
    Page()->btnPreview->click();
    EXPECT_TRUE(main.Down);
    EXPECT_TRUE(Page()->btnPreview->isChecked());
    // A microphone that fails to start leaves both up.
    Page()->btnPreview->click();
    main.StartWorks = false;
    Page()->btnPreview->click();
    EXPECT_FALSE(main.Down);
    EXPECT_FALSE(Page()->btnPreview->isChecked());
    // Off, on, off and the failed on: four clicks, one call for each, with no second call made
    // when the button falls back.
    EXPECT_EQ(main.Clicks, 4);
    InstallServices<IRemoteTarget>(nullptr);
    // Without a main window the button stays up.
    Page()->btnPreview->click();
    EXPECT_FALSE(Page()->btnPreview->isChecked());
}

TEST_F(RecordingPage, SidechainAndDspWindows)
{
    SystemIni()->MicSidechainThreshold = -12;
    Open(5);
    Page()->btnSidechain->click();
    // The window is asked for twice to show that the second click reuses the first one's; the
    // comparison of SidechainFrm with Sidechain() then confirms that the accessor hands out that
    // same object.
    Page()->btnSidechain->click();
    EXPECT_EQ(Shown, QStringList({"SidechainFrm", "SidechainFrm"}));
    EXPECT_EQ(Dialog->SidechainFrm, Dialog->Sidechain()); // one window for the dialog
    Page()->btnDSP->click();
    EXPECT_EQ(Shown.size(), 3);
    FreeMicDSPForm();
}
