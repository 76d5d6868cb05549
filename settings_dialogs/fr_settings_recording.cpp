// The Recording page: inputs, ducking, microphone gain and echo, buffers.
#include "settings_dialogs/fr_settings_recording.h"

#include "settings_dialogs/frm_devices.h"
#include "settings_dialogs/frm_micdsp.h"
#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/frm_sidechain.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_services.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <cmath>

using namespace SettingsUi;

// The programs are listed in order of preference, each with the arguments that open its sound
// section. OpenSoundProperties takes the first one that can be started. The list is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const QList<TSoundSettingsProgram>& SoundSettingsPrograms()
{
    static const QList<TSoundSettingsProgram> list{
        {QStringLiteral("pavucontrol"), {}},
        {QStringLiteral("pavucontrol-qt"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("mate-volume-control"), {}},
        {QStringLiteral("cinnamon-settings"), {QStringLiteral("sound")}},
    };
    return list;
}

TRecordingFr::TRecordingFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("RecordingFr"));
    auto* lay = new QVBoxLayout(this);

    // The three inputs.
    static const char* const groups[3] = {"MIC button", "Input 1 (Line.In)", "Input 2 (Line2.In)"};
    static const char* const labelNames[3] = {"lbMicDev", "lbLine1Dev", "lbLine2Dev"};
    static const char* const buttonNames[3] = {"btnMicDev", "btnLine1Dev", "btnLine2Dev"};
    QGroupBox* inputGroups[3];
    // The index i is the entry number in the system settings' input list, and ChangeInput receives
    // it unchanged. The group boxes get their layouts further down, since the microphone's differs
    // from the other two.
    for (int i = 0; i < 3; ++i) {
        inputGroups[i] = new QGroupBox(QString::fromLatin1(groups[i]), this);
        inputGroups[i]->setObjectName(QStringLiteral("gbInput%1").arg(i));
        InputLabels[i] = Label(inputGroups[i], labelNames[i], QString());
        InputLabels[i]->setMinimumWidth(220);
        InputButtons[i] = Named(new QPushButton(QStringLiteral("Change..."), inputGroups[i]), buttonNames[i]);
        InputButtons[i]->setProperty("deviceChange", true);
        connect(InputButtons[i], &QPushButton::clicked, this, [this, i] { ChangeInput(i); });
    }

    // The microphone's group: device, ducking, gain and its options.
    auto* mic = new QGridLayout(inputGroups[0]);
    mic->addWidget(InputLabels[0], 0, 0, 1, 3);
    mic->addWidget(InputButtons[0], 0, 3);
    tbMusicVol = Bar(inputGroups[0], "tbMusicVol", QStringLiteral("Music level:"), -50, 0, QStringLiteral("dB"));
    mic->addWidget(tbMusicVol, 1, 0, 1, 4);
    edFadeOut = Seconds(inputGroups[0], "edFadeOut", 0, 10, 0.1, 1);
    edFadeIn = Seconds(inputGroups[0], "edFadeIn", 0, 10, 0.1, 1);
    auto* fades = new QHBoxLayout;
    fades->addWidget(Label(inputGroups[0], "lbFadeOut", QStringLiteral("Fade out")));
    fades->addWidget(edFadeOut);
    fades->addSpacing(12);
    fades->addWidget(Label(inputGroups[0], "lbFadeIn", QStringLiteral("Fade in")));
    fades->addWidget(edFadeIn);
    fades->addStretch();
    mic->addLayout(fades, 2, 0, 1, 4);
    tbMicAmp = Bar(inputGroups[0], "tbMicAmp", QStringLiteral("Mic amplifier:"), -30, 30, QStringLiteral("dB"));
    tbMicAmp->SetShowSign(true);
    btnPreview = Named(new QPushButton(QStringLiteral("Preview"), inputGroups[0]), "btnPreview");
    // A checkable button flips itself on a click, before the handler runs; PreviewClick then sets
    // it to the microphone's real state.
    btnPreview->setCheckable(true);
    mic->addWidget(tbMicAmp, 3, 0, 1, 3);
    mic->addWidget(btnPreview, 3, 3);
    chLocalMute = Check(inputGroups[0], "chLocalMute", QStringLiteral("Disable local echo"));
    chPushToTalk = Check(inputGroups[0], "chPushToTalk", QStringLiteral("Push-To-Talk"));
    btnDSP = Named(new QPushButton(QStringLiteral("DSP"), inputGroups[0]), "btnDSP");
    mic->addWidget(chLocalMute, 4, 0);
    mic->addWidget(chPushToTalk, 4, 1);
    mic->addWidget(btnDSP, 4, 3);
    chSidechain = Check(inputGroups[0], "chSidechain", QStringLiteral("Voice activated (sidechain compression)"));
    btnSidechain = Named(new QPushButton(QStringLiteral("..."), inputGroups[0]), "btnSidechain");
    btnSidechain->setMaximumWidth(40);
    mic->addWidget(chSidechain, 5, 0, 1, 3);
    mic->addWidget(btnSidechain, 5, 3);
    mic->setColumnStretch(2, 1);
    lay->addWidget(inputGroups[0]);

    for (int i = 1; i < 3; ++i) {
        auto* h = new QHBoxLayout(inputGroups[i]);
        h->addWidget(InputLabels[i], 1);
        h->addWidget(InputButtons[i]);
        lay->addWidget(inputGroups[i]);
    }

    // Sound properties and the advanced panel.
    btnSoundProperties = Named(new QPushButton(QStringLiteral("Sound properties"), this), "btnSoundProperties");
    btnAdvanced = Named(new QPushButton(QStringLiteral("Advanced"), this), "btnRecAdvanced");
    btnAdvanced->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSoundProperties);
    buttons->addStretch();
    buttons->addWidget(btnAdvanced);
    lay->addLayout(buttons);
    pnAdvanced = Named(new QGroupBox(QStringLiteral("Advanced"), this), "pnRecAdvanced");
    auto* adv = new QFormLayout(pnAdvanced);
    adv->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    edMicPrebuf = Seconds(pnAdvanced, "edMicPrebuf", 0.001, 1, 0.005, 3);
    adv->addRow(Label(pnAdvanced, "lbMicPrebuf", QStringLiteral("DirectSound Input prebuf")), edMicPrebuf);
    edWasapiBuf = Seconds(pnAdvanced, "edWasapiBuf", 0.001, 1, 0.005, 3);
    adv->addRow(Label(pnAdvanced, "lbWasapiBuf", QStringLiteral("WASAPI Input buffer")), edWasapiBuf);
    edAsioBuf = Spin(pnAdvanced, "edAsioBuf", 0, 8192);
    auto* lbAsio = Label(pnAdvanced, "lbAsioBuf", QStringLiteral("ASIO Input buffer (0=default)"));
    adv->addRow(lbAsio, edAsioBuf);
    lbAsio->hide();
    edAsioBuf->hide();
    chMuteMonitor = Check(pnAdvanced, "chMuteMonitor", QStringLiteral("Mute monitor sound card when the MIC is on"));
    adv->addRow(chMuteMonitor);
    // The panel starts hidden to match the unchecked Advanced button, whose toggled signal drives
    // its visibility from then on.
    pnAdvanced->hide();
    lay->addWidget(pnAdvanced);
    lay->addStretch();

    connect(btnAdvanced, &QPushButton::toggled, pnAdvanced, &QWidget::setVisible);
    connect(btnSoundProperties, &QPushButton::clicked, this, [this] { OpenSoundProperties(); });
    // Connected to clicked and not to toggled, because LoadPage and PreviewClick call setChecked
    // themselves. That emits toggled, and the microphone would be switched again.
    connect(btnPreview, &QPushButton::clicked, this, [this] { PreviewClick(); });
    connect(btnDSP, &QPushButton::clicked, this, [] { ShowMicDSPDialog(); });
    connect(btnSidechain, &QPushButton::clicked, this, [this] { SidechainClick(); });
    connect(edWasapiBuf, &QDoubleSpinBox::valueChanged, this, [this] { FDialog->NeedRestart = true; });
    // Moving the bar changes the running microphone at once, before the page is stored, so the
    // user hears the new gain while adjusting it.
    tbMicAmp->OnValueChange = [this](TLBar*) {
        if (!FLoading) // loading the stored value is no change of the running gain
            ApplyMicAmp();
    };

    // In the order they are stored.
    TSystemIni* sys = SystemIni();
    TProfileStd* prof = MainProfile();
    if (sys)
        FBinder.Bind(edWasapiBuf, sys, "InputWasapiBufSize", TBindKind::SecondsMs);
    if (prof)
        FBinder.Bind(chMuteMonitor, prof, "MuteMonitorWhenMicOn", TBindKind::Check);
    // The system settings are tested again instead of being merged with the block above, because
    // the order of the Bind calls is the order of storing.
    if (sys) {
        FBinder.Bind(tbMusicVol, sys, "MicMusicVol", TBindKind::LBarPos);
        FBinder.Bind(edFadeOut, sys, "MicMusicFadeOut", TBindKind::SecondsMs);
        FBinder.Bind(edFadeIn, sys, "MicMusicFade", TBindKind::SecondsMs);
        FBinder.Bind(tbMicAmp, sys, "MicPreamp", TBindKind::LBarPos);
        FBinder.Bind(chLocalMute, sys, "MicLocalMute", TBindKind::Check);
    }
    if (prof)
        FBinder.Bind(chPushToTalk, prof, "MicPushToTalk", TBindKind::Check);
    if (sys)
        FBinder.Bind(chSidechain, sys, "MicSidechain", TBindKind::Check);
}

// Takes the gain from the bar, not from the settings, and applies it to microphone 0. The fraction
// is cut towards zero, so 2.7 gives 2 and -2.7 gives -2. Without audio or a microphone it does
// nothing.
void TRecordingFr::ApplyMicAmp()
{
    TAudio* a = Audio();
    if (TQVInput* mic = a ? a->GetMic(0) : nullptr)
        mic->SetAmp(int(std::trunc(tbMicAmp->Value())));
}

void TRecordingFr::UpdateInputDeviceLabels()
{
    TSystemIni* sys = SystemIni();
    if (!sys)
        return;
    TInputDevicesList* inputs = sys->GetInputs();
    for (int i = 0; i < 3; ++i) {
        // An entry beyond the end of the list is treated like one with an unknown method and shows
        // "No device".
        const TInputDevice* d = i < inputs->Count() ? inputs->GetItem(i) : nullptr;
        if (!d || d->Method < 0 || d->Method > 3) {
            InputLabels[i]->setText(QStringLiteral("No device"));
            continue;
        }
        // The Windows mixer method has no counterpart here: it is the default method.
        const int method = d->Method == 3 ? 0 : d->Method;
        // The device number for the lookup has the method in the upper bits and the index in the
        // lower 16: method 1 with index 2 gives 65536 + 2 = 65538. If the lookup fails, methods 0
        // and 1 show "Error!", while method 2 keeps the name already in FNames. The input entry
        // itself is not changed.
        const int idx = d->DeviceIdx();
        TSndDevice info;
        // Recording devices are numbered from 0 within their method ("No sound" plays only).
        if (idx >= 0 && SndRecordGetDeviceInfo((method << 16) | idx, &info))
            FNames[i] = info.Name;
        else if (method != 2)
            FNames[i] = QStringLiteral("Error!");
        InputLabels[i]->setText(MethodLabel(method) + ' ' + FNames[i]);
    }
}

void TRecordingFr::ChangeInput(int AEntry)
{
    TSystemIni* sys = SystemIni();
    if (!sys || AEntry < 0 || AEntry >= sys->GetInputs()->Count())
        return;
    TInputDevicesFrm dlg(FDialog);
    dlg.rbNotUsed->setEnabled(true);
    // The dialog is given the list's own entry to work on. Acceptance is noted in the settings
    // dialog, and the labels are refreshed after a cancel as well.
    dlg.D = sys->GetInputs()->GetItem(AEntry);
    if (SettingsDialogHooks().ExecDialog(&dlg) == QDialog::Accepted)
        FDialog->FInputChanged = true;
    UpdateInputDeviceLabels();
}

// Returns true once a program has been started. One that is not installed, or is found but fails
// to start, is passed over for the next in the list.
bool TRecordingFr::OpenSoundProperties()
{
    QStringList tried;
    for (const TSoundSettingsProgram& p : SoundSettingsPrograms()) {
        tried << p.Program;
        const QString path = QStandardPaths::findExecutable(p.Program);
        if (path.isEmpty())
            continue;
        TProcessHandle pid = 0; // detached, without our descriptors
        // Zero means the program was started. Its handle is closed straight away, as nothing here
        // waits for the program to end.
        if (SpawnInSession(QStringList{path} + p.Args, {}, true, pid) == 0) {
            CloseProcessHandle(pid);
            return true;
        }
    }
    // Reached when the whole list has failed, so the message names every program in it.
    SettingsDialogHooks().MessageBox(
        QStringLiteral("No sound settings program was found. Install one of these: %1.").arg(tried.join(QStringLiteral(", "))),
        QStringLiteral("Sound properties"), MB_OK | MB_ICONWARNING);
    return false;
}

void TRecordingFr::PreviewClick()
{
    IRemoteTarget* main = RemoteTarget();
    if (main)
        main->SetMicOn(!main->MicOn()); // flips the MIC button and runs its handler
    // Reads the state back instead of assuming the switch worked. If there is no main target, or
    // the microphone stayed off, the button springs back up.
    btnPreview->setChecked(main && main->MicOn());
}

void TRecordingFr::SidechainClick()
{
    SettingsDialogHooks().ExecDialog(FDialog->Sidechain());
}

void TRecordingFr::LoadPage()
{
    // The stored names go in before the labels are updated, because the update leaves a name alone
    // when a method 2 device is not found.
    if (TSystemIni* sys = SystemIni())
        for (int i = 0; i < 3 && i < sys->GetInputs()->Count(); ++i)
            FNames[i] = sys->GetInputs()->GetItem(i)->DeviceName2;
    UpdateInputDeviceLabels();
    if (TPlayerIni* ps = PlayerIni()) {
        edMicPrebuf->setValue(ps->MicPrebuffer);
        // The value is read back from the field, which limits it to 0.001 to 1 and rounds it to
        // three decimals. A stored 0.0204 shows as 0.020, and comparing with the field's own value
        // lets StorePage see that nobody edited it and leave 0.0204 in place.
        FPrebufLoaded = edMicPrebuf->value();
    }
    // While the binder fills the bar, this flag stops its change handler from touching the running
    // microphone. It must be cleared afterwards, or later moves of the bar would have no effect
    // until the page is stored.
    FLoading = true;
    FBinder.Load();
    FLoading = false;
    IRemoteTarget* main = RemoteTarget();
    btnPreview->setChecked(main && main->MicOn());
}

void TRecordingFr::StorePage()
{
    if (TPlayerIni* ps = PlayerIni(); ps && edMicPrebuf->value() != FPrebufLoaded)
        ps->MicPrebuffer = edMicPrebuf->value();
    // The binder has to run before the volume is set below, since that step reads MicLocalMute
    // from the settings and not from the box.
    FBinder.Store();
    ApplyMicAmp();
    TSystemIni* sys = SystemIni();
    TAudio* a = Audio();
    // Local echo is switched by volume: 0 silences the microphone's split channel and 1 restores
    // it, so the change is heard without a restart.
    if (sys && a && a->MicMixerSplit())
        SndChannelSetAttribute(a->MicMixerSplit(), sndAttribVol, sys->MicLocalMute ? 0.0f : 1.0f);
}

// The page is owned by AParent through Qt, while ADialog is kept as the target for restart and
// input change marks.
ISettingsPage* CreateRecordingPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TRecordingFr(ADialog, AParent);
}
