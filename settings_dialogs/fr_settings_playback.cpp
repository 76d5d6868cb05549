// The Playback page: output devices, miscellaneous options and fades.
#include "settings_dialogs/fr_settings_playback.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "settings_dialogs/frm_devices.h"
#include "settings_dialogs/frm_settings.h"

#include "controls/qv_lbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_utils.h"
#include "platform/sound/sound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

using SettingsUi::Named;

// The value is held in seconds from 0 to AMax. The arrows move it by 0.1, while typing can be
// finer: with the default two decimals, 0.25 is accepted as it stands.
QDoubleSpinBox* Seconds(QWidget* AParent, const char* AName, double AMax, int ADecimals = 2)
{
    auto* e = Named(new QDoubleSpinBox(AParent), AName);
    e->setRange(0, AMax);
    e->setDecimals(ADecimals);
    e->setSingleStep(0.1);
    e->setSuffix(QStringLiteral(" s"));
    return e;
}

using SettingsUi::Check;
using SettingsUi::Label;
using SettingsUi::Spin;

// A row of a form: label, control, and whatever follows it; without a label text the
// controls span the row.
void PlaybackRow(QFormLayout* AForm, QLabel* ALabel, std::initializer_list<QWidget*> AWidgets)
{
    // The row layout is created without a parent and is taken over by the form in addRow. The
    // widgets already belong to the page, so the layout just places them, and the stretch after
    // them keeps them packed to the left at their own width.
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    for (QWidget* w : AWidgets)
        h->addWidget(w);
    h->addStretch();
    // An empty label is still a child of the page but gets no place in a layout, so it has to be
    // hidden or it would sit in the page's top left corner. It stays alive and keeps its object
    // name. The filter row and the short track row take this branch.
    if (ALabel->text().isEmpty()) {
        ALabel->hide();
        AForm->addRow(h);
    } else {
        AForm->addRow(ALabel, h);
    }
}

// A form at the top of its page, the rest of the page empty below it.
QFormLayout* PlaybackTopForm(QWidget* APage)
{
    // Passing APage to the constructor installs this layout as the page's own, so a page must not
    // have another layout before the call. The stretch after the form takes the spare height;
    // without it the form would be spread over the page.
    auto* v = new QVBoxLayout(APage);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(6);
    v->addLayout(form);
    v->addStretch();
    return form;
}

using SettingsUi::Bar;

} // namespace

// ---- Devices -----------------------------------------------------------------------------

TPlaybackDevicesFr::TPlaybackDevicesFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    // Builds one group box for each of the seven output roles. The row number r is also the index
    // into SystemIni's OutputDevice list, into Labels and Buttons, and the argument of
    // ChangeDevice, so the order of the table below is part of the data format and must not be
    // changed alone.
    setObjectName(QStringLiteral("PlaybackDevicesFr"));
    struct TRoleDef
    {
        const char* Group;
        const char* LabelName;
        const char* ButtonName;
    };
    // Two positions carry extra meaning further down: entry 3 (jingles) and entry 4 (cart wall)
    // get a mixer box, and entry 0 is treated apart as the main card. Inserting a role before them
    // would shift these numbers here and in the load, store and check functions.
    static const TRoleDef roles[7] = {
        {"Main soundcard", "lbMixerDev", "Button16"},  {"Monitor soundcard", "lbMonitorDev", "Button22"},
        {"Pre-listen", "lbPrelistenDev", "Button21"},   {"Jingles output", "lbJingleDev", "btJinDev"},
        {"Cart wall output", "lbCartDev", "btCartDev"}, {"AUX 1", "lbAUX1Dev", "btAUX1"},
        {"AUX 2", "lbAUX2Dev", "btAUX2"},
    };
    auto* lay = new QGridLayout(this);
    lay->setHorizontalSpacing(6);
    // The two mixer boxes must exist before the loop, since rows 3 and 4 put them into their
    // layouts. Being added there also moves them from the page to the group box as their parent.
    chJinMixer = Check(this, "chJinMixer", QStringLiteral("Main soundcard"));
    chCartMixer = Check(this, "chCartMixer", QStringLiteral("Main soundcard"));
    for (int r = 0; r < 7; ++r) {
        auto* g = Named(new QGroupBox(QString::fromLatin1(roles[r].Group), this), roles[r].Group);
        // The final object name follows the role index, gbRole0 to gbRole6, so it does not depend
        // on the title text.
        g->setObjectName(QStringLiteral("gbRole%1").arg(r));
        auto* h = new QHBoxLayout(g);
        Labels[r] = Label(g, roles[r].LabelName, QString());
        Labels[r]->setMinimumWidth(220);
        Buttons[r] = Named(new QPushButton(QStringLiteral("Change..."), g), roles[r].ButtonName);
        if (r > 0)
            Buttons[r]->setProperty("deviceChange", true);
        h->addWidget(Labels[r], 1);
        if (r == 3)
            h->addWidget(chJinMixer);
        if (r == 4)
            h->addWidget(chCartMixer);
        h->addWidget(Buttons[r]);
        lay->addWidget(g, r, 0);
        // The role is captured by value, as the loop variable is gone by the time a button is
        // clicked. One handler thus serves the seven buttons.
        connect(Buttons[r], &QPushButton::clicked, this, [this, r] { ChangeDevice(r); });
    }
    // This replaces the name from the table, so the main card's button is found as btnChangeMain
    // and not as Button16.
    Buttons[0]->setObjectName(QStringLiteral("btnChangeMain"));
    chProduceSilence = Check(this, "chProduceSilence", QStringLiteral("Produce silent output when nothing is playing"));
    lay->addWidget(chProduceSilence, 7, 0);
    lay->setRowStretch(8, 1);
    // A ticked box sends the role through the main soundcard, so its own device label and button
    // are greyed out. The loop variable is copied by "role = role" because C++17 does not let a
    // lambda capture a structured binding directly. LoadPage relies on this handler: setChecked
    // emits toggled when the state changes, and both roles start out enabled, which matches an
    // unticked box.
    for (auto [box, role] : {std::pair{chJinMixer, 3}, std::pair{chCartMixer, 4}})
        connect(box, &QCheckBox::toggled, this, [this, role = role](bool AOn) {
            Labels[role]->setEnabled(!AOn);
            Buttons[role]->setEnabled(!AOn);
        });
    if (TSystemIni* sys = SystemIni())
        FBinder.Bind(chProduceSilence, sys, "ProduceSilence", TBindKind::Check);
}

// Looks up the chosen device of each role and writes the outcome to its label. It also refreshes
// DeviceName in the settings object itself, so calling it changes more than the display. LoadPage
// calls it, and so does ChangeDevice after its dialog closes.
void TPlaybackDevicesFr::UpdateOutputDeviceLabels()
{
    TSystemIni* sys = SystemIni();
    if (!sys)
        return;
    // The list may hold fewer than seven outputs; the labels beyond its end keep their former
    // text.
    for (int r = 0; r < 7 && r < sys->OutputDevice->Count(); ++r) {
        TOutputDevice* d = sys->OutputDevice->GetItem(r);
        // The index is asked for just when the method is one of the three known ones, 0 to 2;
        // otherwise -1 stands for no index. For roles 3 and up index 0 also counts as no device,
        // while roles 0 to 2 accept it as a real choice.
        const int idx = d->Method >= 0 && d->Method <= 2 ? d->DeviceIdx() : -1;
        // An output with no device chosen is not used; only a chosen device that is gone is an error.
        if (d->Method < 0 || d->Method > 2 || (r >= 3 && idx == 0) || d->DeviceID.isEmpty()) {
            Labels[r]->setText(QStringLiteral("No device"));
            continue;
        }
        // A successful lookup replaces the stored name with the current one. A failed lookup gives
        // "Error!" for methods 0 and 1, but leaves the stored name for method 2. For example,
        // method 1 with index -1 skips the lookup and the label becomes the method's text followed
        // by "Error!".
        TSndDevice info;
        if (idx >= 0 && SndGetDeviceInfo(SndDeviceNumber(d->Method, idx), &info))
            d->DeviceName = info.Name;
        else if (d->Method != 2)
            d->DeviceName = QStringLiteral("Error!");
        Labels[r]->setText(MethodLabel(d->Method) + ' ' + d->DeviceName);
    }
}

// Edits the role's entry in place: an accepted dialog writes to the settings object at once and
// does not wait for StorePage. A role outside the list, or missing system settings, makes the call
// do nothing.
void TPlaybackDevicesFr::ChangeDevice(int ARole)
{
    TSystemIni* sys = SystemIni();
    if (!sys || ARole < 0 || ARole >= sys->OutputDevice->Count())
        return;
    TOutputDevice* d = sys->OutputDevice->GetItem(ARole);
    TDevicesFrm dlg(FDialog);
    // The main and monitor cards may be set to no device and keep the ASIO and WASAPI choices. The
    // other five roles have those two choices disabled.
    if (ARole <= 1) {
        dlg.rbNoDevice->setEnabled(true);
    } else {
        dlg.rbASIO->setEnabled(false);
        dlg.rbWASAPI->setEnabled(false);
    }
    if (ARole >= 5)
        d->DevType = TOutputDevice::odRegular; // whether or not the dialog is confirmed
    dlg.LoadFrom(*d);
    // Accepting the dialog marks the role for a restart even if the same device was picked again,
    // because no comparison is made. Pre-listen, role 2, is the exception and is not reported.
    if (SettingsDialogHooks().ExecDialog(&dlg) == QDialog::Accepted) {
        if (ARole != 2)
            FDialog->AddRestartDevice(ARole);
        dlg.StoreTo(*d);
        // The mixer runs at the main card's rate, so it is copied after StoreTo has put the
        // dialog's choice into the entry; read earlier, it would still be the old rate.
        if (ARole == 0)
            sys->MixerFreq = d->SampleFreq;
    }
    // Runs after a cancelled dialog too, which also picks up devices that have come or gone in the
    // meantime.
    UpdateOutputDeviceLabels();
}

// Translates the two mixer boxes back into device types: ticked gives odNotUsed, unticked gives
// odRegular. Another type held by role 3 or 4 is therefore overwritten, which is the case
// PlaybackDevicesPageNeeded looks for. With fewer than five outputs role 4 does not exist and
// neither role is written.
void TPlaybackDevicesFr::StoreMixerChoices()
{
    TSystemIni* sys = SystemIni();
    if (!sys || sys->OutputDevice->Count() < 5)
        return;
    for (auto [box, role] : {std::pair{chJinMixer, 3}, std::pair{chCartMixer, 4}})
        sys->OutputDevice->GetItem(role)->DevType = box->isChecked() ? TOutputDevice::odNotUsed : TOutputDevice::odRegular;
}

void TPlaybackDevicesFr::LoadPage()
{
    // The inverse of StoreMixerChoices, under the same minimum of five outputs. A type that is
    // neither odNotUsed nor odRegular shows as an unticked box.
    if (TSystemIni* sys = SystemIni(); sys && sys->OutputDevice->Count() >= 5) {
        chJinMixer->setChecked(sys->OutputDevice->GetItem(3)->DevType == TOutputDevice::odNotUsed);
        chCartMixer->setChecked(sys->OutputDevice->GetItem(4)->DevType == TOutputDevice::odNotUsed);
    }
    UpdateOutputDeviceLabels();
    FBinder.Load();
}

void TPlaybackDevicesFr::StorePage()
{
    StoreMixerChoices();
    FBinder.Store();
}

// ---- Miscellaneous -----------------------------------------------------------------------

TPlaybackMiscFr::TPlaybackMiscFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    // Creates the controls first and binds them to their settings at the end, so that loading and
    // storing need no code of their own beyond the binder.
    setObjectName(QStringLiteral("PlaybackMiscFr"));
    QFormLayout* form = PlaybackTopForm(this);
    chCutSilence = Check(this, "chCutSilence", QStringLiteral("Cut silence at start and end"));
    form->addRow(chCutSilence);
    auto db = [this](const char* AName) {
        auto* e = Named(new QDoubleSpinBox(this), AName);
        e->setRange(-80, 100); // the clamp's bottom (0.0001) is -80 dB
        e->setDecimals(1);
        e->setSingleStep(0.1);
        e->setSuffix(QStringLiteral(" dB"));
        return e;
    };
    edThreshold = db("edThreshold");
    edThresholdEnd = db("edThresholdEnd");
    PlaybackRow(form, Label(this, "lbThreshold", QStringLiteral("Threshold:")),
                {Label(this, "lbThrStart", QStringLiteral("start")), edThreshold,
                 Label(this, "lbThrEnd", QStringLiteral("end")), edThresholdEnd});
    // A spin box shows its special text at the lowest value, so -31 reads "-Inf" while -30 reads
    // "-30 dB". The number behind the text is still -31, and code using MuteLevel has to treat it
    // as silence.
    edMuteLevel = Spin(this, "edMuteLevel", -31, -1, QStringLiteral(" dB"));
    edMuteLevel->setSpecialValueText(QStringLiteral("-Inf"));
    edMuteFade = Seconds(this, "edMuteFade", 10);
    auto* mute = Named(new QGroupBox(QStringLiteral("Mute"), this), "gbMute");
    auto* ml = new QHBoxLayout(mute);
    ml->addWidget(edMuteLevel);
    ml->addWidget(edMuteFade);
    // The mute group is in no layout and is hidden explicitly, so showing the page does not bring
    // it up over the other controls. Its two fields are still bound below and take part in loading
    // and storing.
    mute->setVisible(false);
    chLPF = Check(this, "chLPF", QStringLiteral("Low-pass filter (LPF)"));
    edLPF = Spin(this, "edLPF", 100, 20000, QStringLiteral(" Hz"));
    chHPF = Check(this, "chHPF", QStringLiteral("High-pass filter (HPF)"));
    edHPF = Spin(this, "edHPF", 0, 10000, QStringLiteral(" Hz"));
    PlaybackRow(form, Label(this, "lbLPF", QString()), {chLPF, edLPF, chHPF, edHPF});
    cbReplayGain = Named(new QComboBox(this), "cbReplayGain");
    // The list is bound by position, so the order of the texts is the stored meaning: 0 is off, 1
    // is track gain, 2 is album gain. New entries belong at the end.
    cbReplayGain->addItems({QStringLiteral("Off"), QStringLiteral("Track gain"), QStringLiteral("Album gain")});
    PlaybackRow(form, Label(this, "lbReplayGain", QStringLiteral("ReplayGain")), {cbReplayGain});
    lbPreampRG = Bar(this, "lbPreampRG", QStringLiteral("Preamp for tracks with ReplayGain"), -30, 30, QStringLiteral("dB"));
    lbPreampNoRG = Bar(this, "lbPreampNoRG", QStringLiteral("Preamp for tracks w/o ReplayGain"), -30, 30, QStringLiteral("dB"));
    form->addRow(lbPreampRG);
    form->addRow(lbPreampNoRG);
    edNetBuffer = Spin(this, "edNetBuffer", 1000, 200000, QStringLiteral(" ms"));
    PlaybackRow(form, Label(this, "lbNetBuffer", QStringLiteral("Network playback buffer:")), {edNetBuffer});
    edNetReadTimeout = Spin(this, "edNetReadTimeout", 0, 600000, QStringLiteral(" ms"));
    PlaybackRow(form, Label(this, "lbNetReadTimeout", QStringLiteral("Network read timeout:")), {edNetReadTimeout});
    chSmoothSeek = Check(this, "chSmoothSeek", QStringLiteral("Smooth seeking"));
    form->addRow(chSmoothSeek);
    cbResampleQuality = Named(new QComboBox(this), "cbResampleQuality");
    // Each text starts with its own position in the list, so the number shown is the number stored
    // in ResampleQuality.
    cbResampleQuality->addItems({QStringLiteral("0"), QStringLiteral("1 (default)"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    PlaybackRow(form, Label(this, "lbResampleQuality", QStringLiteral("Resampling quality")), {cbResampleQuality});
    // Both flash fields are edited in whole seconds, while the profile fields they are bound to
    // are named in milliseconds; the SecDiv1000 binding stands between the two units, and 15 s
    // corresponds to 15000.
    edFlashFinishing = Spin(this, "edFlashFinishing", 0, 300, QStringLiteral(" s"));
    edFlashExclude = Spin(this, "edFlashExclude", 0, 300, QStringLiteral(" s"));
    PlaybackRow(form, Label(this, "lbFlashFinishing", QStringLiteral("Flash ending track")),
                {edFlashFinishing, Label(this, "lbFlashExclude", QStringLiteral("Exclude tracks shorter than")),
                 edFlashExclude});
    chSeparateDSP = Check(this, "chSeparateDSP", QStringLiteral("Apply main DSP to playback only (skip relay and microphone)"));
    form->addRow(chSeparateDSP);

    // The three settings objects are fetched here, when the page is built. If one of them is
    // missing, its controls are left unbound: they are still shown, but LoadPage and StorePage
    // pass them by.
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = MainProfile();
    TSystemIni* sys = SystemIni();
    if (prof) {
        FBinder.Bind(chCutSilence, prof, "CutSilence", TBindKind::Check);
        FBinder.Bind(edMuteLevel, prof, "MuteLevel", TBindKind::Int);
        FBinder.Bind(edMuteFade, prof, "MuteFadeTime", TBindKind::SecondsMs);
        FBinder.Bind(edFlashFinishing, prof, "FlashFinishingTrackMs", TBindKind::SecDiv1000);
        FBinder.Bind(edFlashExclude, prof, "FlashFinishingExcludeMs", TBindKind::SecDiv1000);
    }
    if (ps) {
        FBinder.Bind(edThreshold, ps, "Threshold", TBindKind::DbLinear);
        FBinder.Bind(edThresholdEnd, ps, "ThresholdEnd", TBindKind::DbLinear);
        FBinder.Bind(chLPF, ps, "UseLPF", TBindKind::Check);
        FBinder.Bind(edLPF, ps, "LPFCutOffFreq", TBindKind::Int);
        FBinder.Bind(chHPF, ps, "UseHPF", TBindKind::Check);
        FBinder.Bind(edHPF, ps, "HPFCutOffFreq", TBindKind::Int);
        FBinder.Bind(cbReplayGain, ps, "ReplayGainType", TBindKind::ItemIndex);
        FBinder.Bind(lbPreampRG, ps, "ReplayGainPreampRG", TBindKind::LBarPos);
        FBinder.Bind(lbPreampNoRG, ps, "ReplayGainPreampNoRG", TBindKind::LBarPos);
        FBinder.Bind(edNetBuffer, ps, "NetBuffer", TBindKind::Int);
        FBinder.Bind(edNetReadTimeout, ps, "NetReadTimeout", TBindKind::Int);
        FBinder.Bind(chSmoothSeek, ps, "SmoothSeek", TBindKind::Check);
        FBinder.Bind(cbResampleQuality, ps, "ResampleQuality", TBindKind::ItemIndex);
    }
    if (sys)
        FBinder.Bind(chSeparateDSP, sys, "SeparateMicAndMusicDSP", TBindKind::Check);
}

// ---- Fading ------------------------------------------------------------------------------

TPlaybackFadingFr::TPlaybackFadingFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    // Lays out the fades for stop and next track, then those for carts, then the voice track
    // options. The controls bind to the profile for the first two groups and to the player
    // settings for the third.
    setObjectName(QStringLiteral("PlaybackFadingFr"));
    QFormLayout* form = PlaybackTopForm(this);
    edStopFade = Seconds(this, "edStopFade", 10);
    PlaybackRow(form, Label(this, "lbStopFade", QStringLiteral("Fade out on stop")), {edStopFade});
    edNextFade = Seconds(this, "edNextFade", 10);
    PlaybackRow(form, Label(this, "lbNextFade", QStringLiteral("Fade out on next track")), {edNextFade});
    chNoFadeInManual = Check(this, "chNoFadeInManual", QStringLiteral("Do not fade out tracks when playlist is in manual mode"));
    form->addRow(chNoFadeInManual);
    chNoCrossfadeShort = Check(this, "chNoCrossfadeShort", QStringLiteral("Do not crossfade short tracks "));
    edShortTrack = Spin(this, "edShortTrack", 0, 600);
    PlaybackRow(form, Label(this, "lbNoCrossfadeShort", QString()),
                {chNoCrossfadeShort, edShortTrack, Label(this, "lbSecondsOrLess", QStringLiteral("seconds or less"))});
    edCPPlaylistFadeOut = Seconds(this, "edCPPlaylistFadeOut", 10);
    PlaybackRow(form,
                Label(this, "lbCPPlaylistFadeOut", QStringLiteral("Playlist fade out time when starting a cart:")),
                {edCPPlaylistFadeOut});
    edCPPlaylistFadeIn = Seconds(this, "edCPPlaylistFadeIn", 10);
    PlaybackRow(form, Label(this, "lbCPPlaylistFadeIn", QStringLiteral("Playlist fade in time on cart stop:")),
                {edCPPlaylistFadeIn});
    tbCPPlaylistVol = Bar(this, "tbCPPlaylistVol", QStringLiteral("Playlist volume when playing a cart:"), 0, 100, QString());
    form->addRow(tbCPPlaylistVol);
    chCPGapKiller = Check(this, "chCPGapKiller", QStringLiteral("Remove silence at the beginning and end of a track"));
    form->addRow(chCPGapKiller);
    edCPFadeIn = Seconds(this, "edCPFadeIn", 10);
    PlaybackRow(form, Label(this, "lbCPFadeIn", QStringLiteral("Cart fade in time:")), {edCPFadeIn});
    edCPFadeOut = Seconds(this, "edCPFadeOut", 10);
    PlaybackRow(form, Label(this, "lbCPFadeOut", QStringLiteral("Cart fade out time:")), {edCPFadeOut});
    // This box has no binding, because the setting behind it is a length of time and not a flag.
    // LoadPage and StorePage of this page translate between the two.
    chCPDelayStart = Check(this, "chCPDelayStart", QStringLiteral("Start cart after playlist fade out ends"));
    form->addRow(chCPDelayStart);
    edMusicAttForVT = Spin(this, "edMusicAttForVT", -30, 0, QStringLiteral(" dB"));
    edMusicAttForVTFade = Seconds(this, "edMusicAttForVTFade", 5, 2);
    PlaybackRow(form,
                Label(this, "lbMusicAttForVT", QStringLiteral("Attenuate music while voice track is being played:")),
                {edMusicAttForVT, Label(this, "lbVTFade", QStringLiteral("fade:")), edMusicAttForVTFade});
    // The voice track bed is plain text with one file on a line, so it can be edited by hand as
    // well as filled by the button beside it.
    mmVTBed = Named(new QPlainTextEdit(this), "mmVTBed");
    mmVTBed->setFixedHeight(60);
    btnVTBed = Named(new QPushButton(QStringLiteral("..."), this), "btnVTBed");
    btnVTBed->setMaximumWidth(40);
    PlaybackRow(form, Label(this, "lbVTBed", QStringLiteral("Voice track bed:")), {mmVTBed, btnVTBed});
    edVTBedLevel = Spin(this, "edVTBedLevel", -40, 0, QStringLiteral(" dB"));
    PlaybackRow(form, Label(this, "lbVTBedLevel", QStringLiteral("Bed level:")), {edVTBedLevel});
    edVTMargin = Seconds(this, "edVTMargin", 5);
    PlaybackRow(form, Label(this, "lbVTMargin", QStringLiteral("Voice track margin:")), {edVTMargin});

    connect(btnVTBed, &QPushButton::clicked, this, [this] {
        // The extension filter separates its parts with "|" where Qt expects ";;". The dialog
        // returns an empty list when cancelled, and then the text is left alone.
        const QStringList files = QFileDialog::getOpenFileNames(this, QString(), QString(), GetPlayableExtensionsFilter().replace('|', QStringLiteral(";;")));
        // Chosen files are added after the lines already there; a file picked twice is listed
        // twice.
        for (const QString& f : files)
            mmVTBed->appendPlainText(f);
    });

    TPlayerIni* ps = PlayerIni();
    if (TProfileStd* prof = MainProfile()) {
        FBinder.Bind(edStopFade, prof, "StopFadeDuration", TBindKind::SecondsMs);
        FBinder.Bind(edNextFade, prof, "NextTrackFadeOut", TBindKind::SecondsMs);
        FBinder.Bind(chNoFadeInManual, prof, "DoNotCrossfadeInManual", TBindKind::Check);
        FBinder.Bind(chNoCrossfadeShort, prof, "DoNotCrossfadeShortTracks", TBindKind::Check);
        FBinder.Bind(edShortTrack, prof, "ShortTrackDuration", TBindKind::Int);
        FBinder.Bind(edCPPlaylistFadeOut, prof, "CPPlaylistFadeOut", TBindKind::SecondsMs);
        FBinder.Bind(edCPPlaylistFadeIn, prof, "CPPlaylistFadeIn", TBindKind::SecondsMs);
        FBinder.Bind(tbCPPlaylistVol, prof, "CPPlaylistVol", TBindKind::LBarPos);
        FBinder.Bind(chCPGapKiller, prof, "CPGapKiller", TBindKind::Check);
        FBinder.Bind(edCPFadeIn, prof, "CPFadeIn", TBindKind::SecondsMs);
        FBinder.Bind(edCPFadeOut, prof, "CPFadeOut", TBindKind::SecondsMs);
    }
    if (ps) {
        FBinder.Bind(edMusicAttForVT, ps, "MusicAttForVT", TBindKind::Int);
        FBinder.Bind(edMusicAttForVTFade, ps, "MusicAttForVTFade", TBindKind::SecondsMs);
        FBinder.Bind(mmVTBed, ps, "VTBed", TBindKind::Text);
        FBinder.Bind(edVTBedLevel, ps, "VTBedLevel", TBindKind::Int);
        FBinder.Bind(edVTMargin, ps, "VTMargin", TBindKind::SecondsMs);
    }
}

void TPlaybackFadingFr::LoadPage()
{
    // Without a profile FDelayLoaded keeps its previous value, false at first, so the box is still
    // given a definite state below. With one, a stored delay of 1500 ticks the box and 0 clears
    // it.
    FBinder.Load();
    if (TProfileStd* prof = MainProfile())
        FDelayLoaded = prof->CPDelayStart > 0;
    chCPDelayStart->setChecked(FDelayLoaded);
}

void TPlaybackFadingFr::StorePage()
{
    // The binder must go first, because the delay is copied from prof->CPPlaylistFadeOut and has
    // to see the new value. If the box is ticked and the fade-out is edited, the delay becomes the
    // new fade-out. If neither was touched, a stored delay that differs from the fade-out
    // survives. A ticked box with a fade-out of 0 stores 0, which loads as unticked.
    FBinder.Store();
    TProfileStd* prof = MainProfile();
    // The delay follows the playlist fade-out just stored; untouched, it stays as stored.
    if (prof && (chCPDelayStart->isChecked() != FDelayLoaded || FBinder.Changed(edCPPlaylistFadeOut)))
        prof->CPDelayStart = chCPDelayStart->isChecked() ? prof->CPPlaylistFadeOut : 0;
}

// AParent becomes the Qt parent of the new page and deletes it together with its other children,
// so the caller must not free the page separately while that parent lives.
ISettingsPage* CreatePlaybackDevicesPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TPlaybackDevicesFr(ADialog, AParent);
}

ISettingsPage* CreatePlaybackMiscPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TPlaybackMiscFr(ADialog, AParent);
}

ISettingsPage* CreatePlaybackFadingPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TPlaybackFadingFr(ADialog, AParent);
}

// Tells whether storing the devices page would change a type the user has not touched:
// StoreMixerChoices can write just two types, so any other one in role 3 or 4 would be lost. It
// reads the settings alone and needs no page.
bool PlaybackDevicesPageNeeded()
{
    const TSystemIni* sys = SystemIni();
    if (!sys || sys->OutputDevice->Count() < 5)
        return false;
    for (int role : {3, 4}) {
        const auto t = sys->OutputDevice->GetItem(role)->DevType;
        if (t != TOutputDevice::odNotUsed && t != TOutputDevice::odRegular)
            return true;
    }
    return false;
}

// True when at least one of the two silence thresholds lies outside what the decibel fields can
// hold, so that a pass through the page would alter it. Missing player settings count as nothing
// to do.
bool PlaybackMiscPageNeeded()
{
    const TPlayerIni* ps = PlayerIni();
    return ps && (NeedsLinearClamp(ps->Threshold) || NeedsLinearClamp(ps->ThresholdEnd));
}
