// The main window's transport: mode buttons, main and monitor volume, gain, microphone,
// broadcast and archive switches, jingles and the relay's label.
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_onair.h"

#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "audio/frm_autoamp.h"
#include "audio/sv_autoamp.h"
#include "audio/sv_mic.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/frm_streamarchive.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_broadcast.h"
#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvtrack.h"
#include "controls/tbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/sv_wndproc.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"
#include "audio/thrd_vis.h"
#include "playout/fr_overlay.h"
#include "playout/sv_overlay.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"
#include "scheduler/fr_scheduler_state.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Builds the main window's transport controls and carries their use to playback, the audio
// outputs, the microphone, broadcasting, the stream archive and the relay. Build() works in steps
// that use widgets made by earlier steps, by the window or by the timers object. Clicks reach
// handlers of TTransportPanel or TForm1, which change the profile or player settings and call the
// core, many after a permission check. Output volumes are worked out again from shared state: the
// slider's position, the mute flags and the monitor's mute button. The window's event filter
// handles mouse and resize events for these widgets.
enum class TSwitchLook { Off, On, Trouble };

// The broadcast and archive switches look switched on in every style: green when on, amber
// when on but not doing its work; the words go to the accessible description.
void ShowSwitchLook(QToolButton* AButton, TSwitchLook ALook, const QString& AWords)
{
    // Indexed by the enum's value, so the order here must follow TSwitchLook: 0 is Off with an
    // empty sheet, 1 On, 2 Trouble.
    static const QString sheets[] = {
        QString(),
        QStringLiteral("QToolButton { background: #1B6E34; color: white; border: 1px solid #0F4520; "
                       "border-radius: 2px; padding: 2px 4px; }"),
        QStringLiteral("QToolButton { background: #F2A900; color: black; border: 1px solid #8A5F00; "
                       "border-radius: 2px; padding: 2px 4px; }")};
    AButton->setChecked(ALook != TSwitchLook::Off);
    const QString& sheet = sheets[int(ALook)];
    // Set only on a change, because a new style sheet makes Qt restyle the button and this may be
    // called again with the same look.
    if (AButton->styleSheet() != sheet)
        AButton->setStyleSheet(sheet);
    if (AButton->accessibleDescription() != AWords)
        AButton->setAccessibleDescription(AWords);
}

// Why broadcasting, switched on, sends nothing somewhere: no output ticked, or the first ticked
// output that failed or waits to retry. Empty when every ticked output is on air or connecting.
QString BroadcastTroubleText(const TPlayerIni& APlayer)
{
    // Held until the function returns, so the outputs cannot change under the loop for code that
    // takes the same lock.
    TBroadcastLock lock;
    const TBroadcastOutputs& outputs = *APlayer.GetBOutputs();
    bool ticked = false;
    for (int i = 0; i < outputs.Count(); ++i) {
        const TBroadcastOutput* o = outputs.GetItem(i);
        if (!o->bEnabled)
            continue;
        ticked = true;
        if (o->ReaderThrd)
            continue;
        const TOutputWaitState state = OutputWaitState(*o);
        // The number shown is one more than the index: trouble at index 0 reads "output 1 ...".
        // Later outputs are then not looked at.
        if (state.Kind != owConnecting)
            return QStringLiteral("output %1 %2").arg(i + 1).arg(OutputWaitText(state));
    }
    return ticked ? QString() : QStringLiteral("no output is ticked");
}

} // namespace

TTransportPanel::TTransportPanel(TForm1& AForm) : F(AForm) {}

// The gain slider must exist before the last step connects it. That step also connects
// tmrRelayStatus, tmrSliders and tmrPlaybackAlign; tmrPlaybackAlign is made in TMainTimers::Wire,
// so Wire has to run before this. The menus come after the buttons that open them, which works
// because the callbacks read the menu pointers only on a click.
void TTransportPanel::Build()
{
    BuildGainRow();
    BuildModeButtons();
    BuildModeMenus();
    BuildVolume();
    BuildMicButtons();
    BuildSwitches();
    BuildMetersAndTimers();
}

// The gain row: the stream's gain, AutoAmp, the gap killer and the silence-cut label.
void TTransportPanel::BuildGainRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    Gain = new TTBar(F.pnControl);
    Gain->setObjectName(QStringLiteral("Gain"));
    // The lowest step, -31, is shown as -Inf dB by the valueChanged handler, so the numbered range
    // is -30 to 31.
    Gain->setRange(-31, 31);
    Gain->setFixedWidth(120);
    lbcmgain = new QLabel(QStringLiteral("0 dB"), F.pnControl);
    lbcmgain->setObjectName(QStringLiteral("lbcmgain"));
    lbcmgain->setMinimumWidth(56);
    Label14 = new QLabel(F.pnControl);
    Label14->setObjectName(QStringLiteral("Label14"));
    row->addWidget(new QLabel(QStringLiteral("Gain:"), F.pnControl));
    row->addWidget(Gain);
    row->addWidget(lbcmgain);
    auto* autoAmp = new QToolButton(F.pnControl);
    autoAmp->setObjectName(QStringLiteral("btnAutoAmp"));
    autoAmp->setText(QStringLiteral("AutoAmp:"));
    autoAmp->setAutoRaise(true);
    QObject::connect(autoAmp, &QToolButton::clicked, &F, [this] {
        if (UAC::HasPerm(ucDSP, true))
            ShowAutoAmpDialog(&F);
    });
    row->addWidget(autoAmp);
    row->addWidget(Label14);
    auto* gapKiller = new QToolButton(F.pnControl);
    gapKiller->setObjectName(QStringLiteral("btnGapKiller"));
    gapKiller->setText(QStringLiteral("Gap killer:"));
    gapKiller->setAutoRaise(true);
    QObject::connect(gapKiller, &QToolButton::clicked, &F, [this] { F.OpenSettingsWindow(3); });
    row->addWidget(gapKiller);
    row->addWidget(F.FBand->Label10);
    row->addStretch(1);
    static_cast<QBoxLayout*>(F.pnControl->layout())->addLayout(row);
}

// Transport and modes.
void TTransportPanel::BuildModeButtons()
{
    btPrevTrack = new TQVButton(F.pnControl);
    btPrevTrack->setObjectName(QStringLiteral("btPrevTrack"));
    btPrevTrack->SetCaption(QStringLiteral("Prev"));
    btPrevTrack->SetHint(QStringLiteral("Prev track"));
    btPrevTrack->setMinimumSize(48, 32);
    btPrevTrack->setVisible(false); // shown by centre-aligned button styles
    // findChild returns the first QHBoxLayout it meets under the panel. The gain row is one as
    // well, so the button row has to come ahead of it in the object tree.
    if (auto* buttons = F.pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(0, btPrevTrack);
    const struct
    {
        TQVButton* Button;
        const char* Hint;
    } hints[] = {{btPlay, "Play"},       {btPause, "Pause"},           {btStop, "Stop"},
                 {btNext, "Next track"}, {btRepeat, "Repeat"},         {btBreak, "Stop after playing track"},
                 {btShuffle, "Shuffle"}, {btRepeatList, "Repeat list"}};
    for (const auto& h : hints)
        h.Button->SetHint(QString::fromLatin1(h.Hint));
    btPlay->OnClick = [this](TQVButton*) { ClickPlay(); };
    btPause->OnClick = [this](TQVButton*) { ClickPause(); };
    btStop->OnClick = [this](TQVButton*) { ClickStop(); };
    btStop->OnDblClick = [this](TQVButton*) { DblClickStop(); };
    btNext->OnClick = [this](TQVButton*) { ClickNextTrack(); };
    btPrevTrack->OnClick = [this](TQVButton*) { ClickPrevTrack(); };
    // Two pairs exclude each other: Repeat with Stop after playing track, Shuffle with Repeat
    // list. With Repeat down, a click on Break puts Break down and releases Repeat; a click that
    // releases a button leaves its partner alone, so both of a pair can be up.
    for (TQVButton* b : {btRepeat, btBreak, btShuffle, btRepeatList}) {
        b->SetCheckButton(true);
        b->OnClick = [this](TQVButton* ASender) {
            // The button flipped itself; its partner is released.
            TQVButton* partner = ASender == btRepeat       ? btBreak
                                 : ASender == btBreak      ? btRepeat
                                 : ASender == btShuffle    ? btRepeatList
                                                           : btShuffle;
            if (ASender->Down() && partner->Down())
                partner->SetDown(false);
        };
        b->OnDownChange = [this](TQVButton* ASender) {
            ApplyPlaybackModeButtons();
            if (ASender == btBreak && MainProfile() && MainProfile()->SyncManualWithBreak)
                SchedulerState().SetManual(btBreak->Down());
        };
        b->OnMouseUp = [this](TQVButton* ASender, Qt::MouseButton AButton, int, int) {
            if (AButton == Qt::RightButton) {
                if (ASender == btRepeat) {
                    mRepeat->popup(btRepeat->mapToGlobal(QPoint(0, btRepeat->height())));
                } else if (ASender == btBreak && F.ClockTick() - FLastBreakPopup >= 100) {
                    // The time is stored before the menu opens; another right release within 100
                    // ms of it opens no second menu.
                    FLastBreakPopup = F.ClockTick();
                    mBreak->popup(btBreak->mapToGlobal(QPoint(0, btBreak->height())));
                }
            } else if (AButton == Qt::LeftButton) {
                LogEvent(ASender->toolTip() + QStringLiteral(": ") + MsgStr(ASender->Down() ? 7 : 8), rtNone);
            }
        };
    }
}

// The Break and Repeat buttons' menus.
void TTransportPanel::BuildModeMenus()
{
    mBreak = new QMenu(&F);
    brOneTrack = mBreak->addAction(QStringLiteral("One track only"));
    brOneTrack->setCheckable(true);
    // The connections below use triggered, which setChecked does not emit, so setting a check mark
    // from code writes nothing to the profile.
    brOneTrack->setChecked(true);
    QObject::connect(brOneTrack, &QAction::triggered, &F, [this](bool AOn) {
        btBreak->SetCaption(AOn ? QStringLiteral("1") : QString());
        if (TProfileStd* prof = MainProfile())
            prof->Break1 = AOn;
    });
    miSyncManualBreak = mBreak->addAction(QStringLiteral("Synchronize Manual scheduler state"));
    miSyncManualBreak->setCheckable(true);
    QObject::connect(miSyncManualBreak, &QAction::triggered, &F, [](bool AOn) {
        if (TProfileStd* prof = MainProfile())
            prof->SyncManualWithBreak = AOn;
    });
    mRepeat = new QMenu(&F);
    mRepeat->addAction(F.mnRepeatOffAfterNext);
    QObject::connect(F.mnRepeatOffAfterNext, &QAction::triggered, &F, [](bool AOn) {
        if (TProfileStd* prof = MainProfile())
            prof->DisableRptOnNext = AOn;
    });
}

void TTransportPanel::BuildVolume()
{
    // Volume.
    imgVolume = new QLabel(QStringLiteral("\u266A"), F.pnControl);
    imgVolume->setObjectName(QStringLiteral("imgVolume"));
    imgVolume->installEventFilter(&F);
    if (auto* buttons = F.pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(tbVol), imgVolume);
    // A child of the window and not of the panel, so it can stand above the slider without being
    // cut off at the panel's edge; its position is therefore in window coordinates.
    pnVolHint = new QLabel(&F);
    pnVolHint->setObjectName(QStringLiteral("pnVolHint"));
    pnVolHint->setFixedSize(22, 18);
    pnVolHint->setAlignment(Qt::AlignCenter);
    pnVolHint->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray"));
    pnVolHint->setVisible(false);
    // SetVolumeSliderPos clears FUserVolume during its own move; other moves, SetMainVolume's
    // included, count as the user's and stop a running slide.
    tbVol->OnPosChange = [this](TQVTrack*) { tbVolPosChange(FUserVolume); };
    tbVol->installEventFilter(&F);
    btMute->SetCheckButton(true);
    btMute->SetHint(QStringLiteral("Mute monitor"));
    btMute->OnClick = [this](TQVButton*) {
        if (!UAC::HasPerm(ucPlayback, true)) {
            // The button has flipped itself by now, so a refused click is undone by flipping it
            // back; the profile and the volume stay untouched.
            btMute->SetDownFromForm(!btMute->Down());
            return;
        }
        if (TProfileStd* prof = MainProfile())
            prof->MutePressed = btMute->Down();
        F.ApplyMonitorVolume();
    };
}

void TTransportPanel::BuildMicButtons()
{
    // Microphone: the control panel's button and the centre panel's, red while on.
    MicBtn2 = new TQVButton2(F.pnControl);
    MicBtn2->setObjectName(QStringLiteral("MicBtn2"));
    MicBtn2->setVisible(false); // shown once an input is set up
    for (TQVButton2* b : {MicBtn, MicBtn2}) {
        b->SetCaption(QStringLiteral("MIC"));
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->SetColorNormal(QColor(0xF7, 0xF7, 0xF7));
        b->SetColorDown(QColor(0xFF, 0x35, 0x35));
        b->SetColorHover(QColor(0xE6, 0xE6, 0xE6));
        b->SetColorHoverDown(QColor(0xFF, 0x4F, 0x4F));
        b->SetFrameColor(QColor(0x80, 0x80, 0x80));
        // The caption is drawn from the left edge: the button leaves room on both sides.
        b->setFixedSize(QFontMetrics(bold).horizontalAdvance(QStringLiteral("MIC")) + ScaleForPPI(8) + 1,
                        ScaleForPPI(32));
        b->OnClick = [this](TQVButton2*) { F.MicBtnClick(); };
    }
    // Each label is a child of its button and later covers it. The window's filter takes the
    // label's press and release as push-to-talk and swallows them, so the toggling click does not
    // reach the button.
    for (QLabel** l : {&lbPTT1, &lbPTT2}) {
        *l = new QLabel(l == &lbPTT1 ? MicBtn : MicBtn2);
        (*l)->setObjectName(l == &lbPTT1 ? QStringLiteral("lbPTT1") : QStringLiteral("lbPTT2"));
        (*l)->setAttribute(Qt::WA_TranslucentBackground);
        (*l)->setVisible(false);
        (*l)->installEventFilter(&F);
    }
}

void TTransportPanel::BuildSwitches()
{
    // Broadcast and archive switches.
    tbBroadcastOn->setToolTip(QStringLiteral("Broadcasting"));
    QObject::connect(tbBroadcastOn, &QToolButton::clicked, &F, [this] { F.ClickBroadcastButton(); });
    tbStreamArchive = new QToolButton(F.pnControl);
    tbStreamArchive->setObjectName(QStringLiteral("tbStreamArchive"));
    tbStreamArchive->setText(QStringLiteral("Stream Archive"));
    // Qt flips a checkable button before it emits clicked, so each way through ClickStreamArchive
    // ends by showing the real state again.
    tbStreamArchive->setCheckable(true);
    QObject::connect(tbStreamArchive, &QToolButton::clicked, &F, [this] { ClickStreamArchive(); });
    if (auto* buttons = F.pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(tbBroadcastOn) + 1, tbStreamArchive);

    F.Label17 = new QLabel(F.pnControl);
    F.Label17->setObjectName(QStringLiteral("Label17"));
    QFont bold = F.Label17->font();
    bold.setBold(true);
    bold.setPixelSize(ScaleForPPI(19));
    F.Label17->setFont(bold);
    F.Label17->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (auto* buttons = F.pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(lbOnAir), F.Label17);
}

void TTransportPanel::BuildMetersAndTimers()
{
    // Level meters: Peak or RMS.
    auto* types = new QActionGroup(&F);
    miPeak = new QAction(QStringLiteral("Peak"), &F);
    miRMS = new QAction(QStringLiteral("RMS"), &F);
    for (QAction* a : {miPeak, miRMS}) {
        a->setCheckable(true);
        types->addAction(a);
        QObject::connect(a, &QAction::triggered, &F, [this, a] { SetLevelMeterType(a == miRMS); });
    }
    miPeak->setChecked(true);
    // The relay's label every 200 ms; the transport's re-alignment after a resize.
    QObject::connect(F.FTimers->tmrRelayStatus, &QTimer::timeout, &F, [this] {
        const QString text = RelayStatusText();
        F.FBand->lbRelayStatus->setText(text);
        F.FBand->lbRelayStatus->setVisible(!text.isEmpty());
    });
    // The timer is single shot and started again by each resize of the panel, so the styles are
    // reloaded once, 100 ms after the last one.
    QObject::connect(F.FTimers->tmrPlaybackAlign, &QTimer::timeout, &F, [this] { F.FAppearance->LoadButtonStyles(true); });
    F.pnControl->installEventFilter(&F);
    for (TQVLevelGraph2* m : {LevelMeterL, LevelMeterR}) {
        m->installEventFilter(&F); // a click clears the clip mark
        m->setContextMenuPolicy(Qt::ActionsContextMenu);
        m->addAction(miPeak);
        m->addAction(miRMS);
    }
    // Writes the plain slider value at once; the tmrSliders tick then replaces it with the sum
    // that includes the microphone's attenuation.
    QObject::connect(Gain, &QSlider::valueChanged, &F, [this](int AValue) {
        if (F.FCore->MainPlayback())
            F.FCore->MainPlayback()->SetStreamGain(AValue);
        lbcmgain->setText(AValue == -31 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(AValue));
    });
    Gain->OnMouseRight = [](TTBar* ASender) { ASender->setValue(0); };
    QObject::connect(F.FTimers->tmrSliders, &QTimer::timeout, &F, [this] { UpdateGainLabel(); });
}

void TTransportPanel::UpdateGainLabel()
{
    if (!F.FCore->MainPlayback())
        return;
    // Both parts are cut towards zero before adding: an attenuation of -12.7 and a gain of 3.9
    // give -12 + 3, shown as -9 dB in red. A sum of -30 is still shown as a number, -31 becomes
    // -Inf dB.
    const int a = int(std::trunc(F.FCore->MainPlayback()->StreamMicAtt()));
    const int g = int(std::trunc(F.FCore->MainPlayback()->StreamGain()));
    lbcmgain->setStyleSheet(a != 0 ? QStringLiteral("color: red") : QString());
    lbcmgain->setText(a + g < -30 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(a + g));
}

void TTransportPanel::UpdateAutoGainLabel()
{
    TPlaybackEngine* e = F.FCore->MainPlayback() ? F.FCore->MainPlayback()->MainStream() : nullptr;
    if (!CurrentFXParams().AutoAmpOn)
        Label14->setText(QStringLiteral("off"));
    else if (e && e->AutoAmp())
        Label14->setText(QString::asprintf("x%.2f", double(e->AutoAmp()->StateData().multiplier)));
    else
        Label14->setText(QString());
    // Runs last so that ReplayGain replaces the AutoAmp text, even the word off. A gain of 3 gives
    // "ReplayGain: +3.0 dB"; a negative one brings its own sign.
    if (e && PlayerIni() && PlayerIni()->ReplayGainType > 0 && e->HasReplayGain()) {
        const double rg = e->Preamp()->GetValue(TPreampValues::ReplayGain);
        Label14->setText(QString::asprintf("ReplayGain: %s%.1f dB", rg >= 0 ? "+" : "", rg));
    }
}

// --- Transport ---------------------------------------------------------------------------------

void TTransportPanel::ApplyPlaybackModeButtons()
{
    if (!F.FCore->MainPlayback())
        return;
    // All four are written on each call, so it does not matter which button changed. When a click
    // releases the partner as well, a later call simply writes the final pair.
    TPlaybackOptions* o = F.FCore->MainPlayback()->Options();
    o->SetRepeatTrack(btRepeat->Down());
    o->SetBreak(btBreak->Down());
    o->SetShuffle(btShuffle->Down());
    o->SetRepeatList(btRepeatList->Down());
}

// Does by code what a mouse click does: the state is flipped first, because OnClick reads the new
// state to decide whether the partner is released.
void TTransportPanel::ModeButtonClick(TQVButton* AButton)
{
    AButton->SetDown(!AButton->Down());
    if (AButton->OnClick)
        AButton->OnClick(AButton);
}

void TTransportPanel::ClickPlay()
{
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->PlayButton(F.pcPlaylist->ActivePageIndex());
}

void TTransportPanel::ClickPause()
{
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->DoPause(-1);
}

void TTransportPanel::ClickStop()
{
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->DoStop(msWhenPlaying, -1);
}

void TTransportPanel::DblClickStop()
{
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->DoStop(msNone, 0);
}

void TTransportPanel::ClickNextTrack()
{
    // Logged before the permission is checked, so a refused press leaves a line as well.
    LogEvent(QStringLiteral("Next track"), rtPlayback);
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->DoNextTrack();
}

void TTransportPanel::ClickPrevTrack()
{
    LogEvent(QStringLiteral("Prev track"), rtPlayback);
    if (UAC::HasPerm(ucPlayback, true))
        F.FCore->PrevTrack();
}

// --- Volume ------------------------------------------------------------------------------------

int TTransportPanel::VolumeHintValue(int APosition)
{
    // Round half to even of p / 10.
    const int q = APosition / 10, r = APosition % 10;
    // 25 gives 2 (remainder 5, even quotient), 35 gives 4, 26 gives 3. The remainder test expects
    // a position of 0 or more.
    return r > 5 || (r == 5 && q % 2 == 1) ? q + 1 : q;
}

void TTransportPanel::SetOutputVolume(int AOutput, int AVolume)
{
    FOutputVolumes[AOutput] = AVolume;
    if (TAudio* a = Audio())
        a->SetVolume(AOutput, AVolume);
}

// Works out one volume from the slider and the main mute flag and sends it to the outputs. A
// user's move first stops a running slide, which would otherwise go on against it; a move through
// SetVolumeSliderPos leaves the slide running.
void TTransportPanel::tbVolPosChange(bool AUser)
{
    if (AUser && F.FCore->MainPlayback())
        F.FCore->MainPlayback()->VolSliderCustom()->Stop();
    const int v = FMuting ? 0 : VolumePercent(tbVol->Position());
    const TSystemIni* sys = SystemIni();
    const int outputs = sys ? sys->GetOutputDevice()->Count() : 2;
    // At least outputs 0 and 1 are set, even with one device listed. Output 1 is the monitor:
    // while btMute is down it is passed over and keeps the 0 that ApplyMonitorVolume gave it.
    for (int i = 0; i < std::max(outputs, 2); ++i)
        if (i != 1 || !btMute->Down())
            SetOutputVolume(i, v);
    if (F.FStatus->StatusBar1->PanelCount() > 0)
        F.FStatus->StatusBar1->Panel(0)->SetText(QStringLiteral("Volume: %1").arg(v));
}

void TForm1::ToggleMute()
{
    // The flag must change before tbVolPosChange reads it. The slider keeps its position while
    // muted, so the second call finds the old volume there again.
    FTransport->SetMuting(!FTransport->Muting());
    FTransport->imgVolume->setText(FTransport->Muting() ? QStringLiteral("\u00D7") : QStringLiteral("\u266A"));
    FTransport->imgVolume->setToolTip(FTransport->Muting() ? QStringLiteral("Muted") : QString());
    FTransport->tbVolPosChange(true);
}

void TForm1::ApplyMonitorVolume()
{
    if (FTransport->btMute->isHidden())
        return;
    FTransport->SetOutputVolume(1, FTransport->btMute->Down() ? 0 : FTransport->VolumeHintValue(FTransport->tbVol->Position()));
}

void TTransportPanel::TogglePrelistenMainMute()
{
    // The flag still holds the old state here: if it was set, output 0 gets the volume for the
    // slider's present position, otherwise 0. The slider itself does not move, so no earlier
    // volume has to be remembered.
    SetOutputVolume(0, FPrelistenMute ? VolumePercent(tbVol->Position()) : 0);
    FPrelistenMute = !FPrelistenMute;
}

// StartSlider takes the time first and the target second, the reverse of this method's parameters.
// The start value is the slider's present position, so the slide begins without a jump.
void TTransportPanel::SlideMainVol(int AToValue, int ATimeMs)
{
    if (F.FCore->MainPlayback())
        F.FCore->MainPlayback()->VolSliderCustom()->StartSlider(ATimeMs, AToValue, tbVol->Position());
}

void TTransportPanel::SetVolumeSliderPos(double AValue)
{
    // Lowered around the move alone, as the slider's OnPosChange callback reads it. The fraction
    // of AValue is cut off, so 499.9 sets 499.
    FUserVolume = false;
    tbVol->SetPosition(int(AValue));
    FUserVolume = true;
}

void TForm1::SelectPlaylistTab(int AIndex)
{
    if (AIndex >= 0 && AIndex < tsPlaylist->count())
        tsPlaylist->setCurrentIndex(AIndex);
    if (AIndex >= 0 && AIndex < pcPlaylist->PageCount())
        pcPlaylist->SetPageIndex(AIndex);
}

void TTransportPanel::SetLevelMeterType(bool ARMS)
{
    if (TProfileStd* prof = MainProfile()) {
        // When the profile already holds this type, neither the check mark nor the meter thread is
        // touched. Without a profile the choice is still applied, just not kept.
        if (prof->LevelMeterRMS == ARMS)
            return;
        prof->LevelMeterRMS = ARMS;
    }
    (ARMS ? miRMS : miPeak)->setChecked(true);
    SetLevelMeterRMS(ARMS); // the meter thread measures so from its next block
}

// --- Microphone --------------------------------------------------------------------------------

void TForm1::MicBtnClick()
{
    // Both are tested because the centre panel hides MicBtn while MicBtn2 goes on serving;
    // UpdateMicButtonDisplay hides both when no input is set up.
    if (FTransport->MicBtn->isHidden() && FTransport->MicBtn2->isHidden())
        return;
    // MicBtn's state decides and MicBtn2 follows it. PushToTalk relies on this: it sets the state
    // opposite to the wanted one and lets this flip do the rest.
    const bool down = !FTransport->MicBtn->Down();
    FTransport->MicBtn->SetDown(down);
    FTransport->MicBtn2->SetDown(down);
    const TPlayerIni* ps = PlayerIni();
    const bool archiveMicOnly = ps && ps->StreamArchiveOn && ps->StreamArchiveMicOnly;
    bool started = false;
    if (down) {
        if (FTransport->OnMicStart) {
            started = FTransport->OnMicStart();
        } else {
            if (TAudio* a = Audio(); a && !a->GetMic(0))
                a->InitMic(0, 0);
            started = TMicrophone::Start();
        }
        if (!started) {
            // A microphone that did not start is shown off: nothing ducks, mutes or records for it.
            ReportError(QStringLiteral("Microphone: unable to start the microphone input"));
            FTransport->MicBtn->SetDown(false);
            FTransport->MicBtn2->SetDown(false);
            return;
        }
    } else {
        if (FTransport->OnMicStop)
            FTransport->OnMicStop();
        else
            TMicrophone::Stop();
    }
    // In mic-only mode the archive is opened and closed here with the microphone, and not by
    // accepting the archive dialog.
    if (archiveMicOnly)
        ::StreamArchiveSwitch(down, true);
    const TSystemIni* sys = SystemIni();
    if (FCore->MainPlayback() && sys) {
        TVolumeSlider* ramp = FCore->MainPlayback()->VolSliderMic();
        // The ramp begins at the attenuation reached so far, so closing the microphone halfway
        // through a fade turns it round from there without a jump.
        const double from = FCore->MainPlayback()->StreamMicAtt();
        // Closing brings the attenuation back to 0 over MicMusicFade. With MicSidechain on,
        // opening does so too and leaves the lowering out; without it, opening goes to MicMusicVol
        // over MicMusicFadeOut.
        if (!down || sys->MicSidechain)
            ramp->StartSlider(sys->MicMusicFade, 0, from);
        else
            ramp->StartSlider(sys->MicMusicFadeOut, sys->MicMusicVol, from);
    }
    if (MainProfile() && MainProfile()->MuteMonitorWhenMicOn)
        FTransport->SetOutputVolume(1, down ? 0 : FTransport->VolumePercent(FTransport->tbVol->Position()));
}

void TForm1::UpdateMicButtonDisplay()
{
    const TSystemIni* sys = SystemIni();
    // The count is tested first, as GetItem(0) needs an entry; a Method below 0 counts as no
    // input.
    const bool configured = sys && sys->GetInputs()->Count() > 0 && sys->GetInputs()->GetItem(0)->Method >= 0;
    const bool ptt = configured && MainProfile() && MainProfile()->MicPushToTalk;
    for (QWidget* w : std::initializer_list<QWidget*>{FTransport->MicBtn, FTransport->MicBtn2})
        w->setVisible(configured);
    FTransport->lbPTT1->setVisible(ptt);
    FTransport->lbPTT2->setVisible(ptt);
    // The centre panel carries the microphone while it shows.
    if (FTransport->CenterPanelShown()) {
        FTransport->MicBtn->setVisible(false);
        FTransport->lbPTT1->setVisible(false);
    }
    FTransport->lbPTT1->setGeometry(FTransport->MicBtn->rect());
    FTransport->lbPTT2->setGeometry(FTransport->MicBtn2->rect());
}

// Does the label part of UpdateMicButtonDisplay alone, for a resize of the centre panel. It does
// not ask whether an input is set up, but a label stays unseen while its button is hidden.
void TForm1::UpdatePushToTalkLabels()
{
    const bool ptt = MainProfile() && MainProfile()->MicPushToTalk;
    FTransport->lbPTT1->setVisible(ptt && !FTransport->CenterPanelShown());
    FTransport->lbPTT2->setVisible(ptt);
    FTransport->lbPTT1->setGeometry(FTransport->MicBtn->rect());
    FTransport->lbPTT2->setGeometry(FTransport->MicBtn2->rect());
}

bool TTransportPanel::CenterPanelShown() const
{
    // The panel pointer may still be null. isHidden is used and not isVisible, so a hidden window
    // does not change the answer.
    return F.FViewMenus->pnlCenterLevel && !F.FViewMenus->pnlCenterLevel->isHidden();
}

void TTransportPanel::PushToTalk(bool APressed)
{
    // Pressing always opens the microphone, releasing always closes it.
    MicBtn->SetDown(!APressed);
    MicBtn2->SetDown(!APressed);
    // A press has just set both buttons up, so the flip in MicBtnClick gives down and starts the
    // microphone; a release has set them down, so it stops. The earlier state does not matter.
    F.MicBtnClick();
}

// --- Broadcast and archive switches ------------------------------------------------------------

void TForm1::ClickBroadcastButton()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps || !UAC::HasPerm(ucSettings, true)) {
        ShowBroadcastButton(ps && ps->bEnableBroadcast);
        return;
    }
    const auto output = [this](int AIndex, bool AStart) { FTransport->SwitchOutput(AIndex, AStart); };
    if (ps->bEnableBroadcast) {
        if (Ask(MsgStr(63), QStringLiteral("Broadcast"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            ShowBroadcastButton(true);
            return;
        }
        ps->bEnableBroadcast = false;
        LogEvent(QStringLiteral("Broadcasting turned off"), rtSystem);
        {
            // The lock covers the loop alone; SwitchOutput runs under it, so code put into
            // OnBroadcastOutput does too.
            TBroadcastLock lock;
            for (int i = 0; i < ps->BOutputs->Count(); ++i)
                output(i, false);
        }
        SetStartPlaybackOnNextConnect(true);
    } else {
        ps->bEnableBroadcast = true;
        KillReconnectTimer(-1);
        bool ticked = false;
        {
            // Released before the message box further down, which would otherwise keep other users
            // of the lock waiting for the answer.
            TBroadcastLock lock;
            for (int i = 0; i < ps->BOutputs->Count(); ++i) {
                ticked = ticked || ps->BOutputs->GetItem(i)->bEnabled;
                // An output that already has an encoder is left as it is. Unticked ones are passed
                // on as well; the loop only notes whether one is ticked.
                if (ps->BOutputs->GetItem(i)->hEncoder == 0)
                    output(i, true);
            }
        }
        if (!ticked) {
            // A new output starts unticked: without this the switch would do nothing, silently.
            ShowBroadcastButton(true);
            const QString text = QStringLiteral("Broadcasting is on, but no output is ticked: nothing is sent. "
                                                "Tick an output in Settings > Broadcast.");
            LogEvent(text, rtError);
            Ask(text, QStringLiteral("Broadcast"), MB_OK | MB_ICONWARNING);
        }
    }
    ShowBroadcastButton(ps->bEnableBroadcast);
    UpdateStatusBar();
}

void TTransportPanel::SwitchOutput(int AIndex, bool AStart)
{
    if (OnBroadcastOutput)
        OnBroadcastOutput(AIndex, AStart);
    else if (AStart)
        F.FCore->StartBroadcastOutput(AIndex);
    else
        F.FCore->StopBroadcastOutput(AIndex);
}

void TForm1::ShowBroadcastButton(bool ADown)
{
    const TPlayerIni* ps = PlayerIni();
    const QString trouble = ADown && ps ? BroadcastTroubleText(*ps) : QString();
    if (!ADown)
        ShowSwitchLook(FTransport->tbBroadcastOn, TSwitchLook::Off, QStringLiteral("off"));
    else if (trouble.isEmpty())
        ShowSwitchLook(FTransport->tbBroadcastOn, TSwitchLook::On, QStringLiteral("on"));
    else
        ShowSwitchLook(FTransport->tbBroadcastOn, TSwitchLook::Trouble, QStringLiteral("trouble: ") + trouble);
}

void TTransportPanel::ClickStreamArchive()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps || !UAC::HasPerm(ucSettings, true)) {
        F.UpdateStreamArchiveButton();
        return;
    }
    // A running archive is switched off without asking. Otherwise the dialog comes first, and
    // accepting it starts recording if the archive is on and not mic-only; a mic-only one waits
    // for the microphone button.
    if (StreamArchiveActive()) {
        ps->StreamArchiveOn = false;
        ::StreamArchiveSwitch(false, true);
    } else if (OnArchiveDialog ? OnArchiveDialog() : ShowStreamArchiveDialog(ps, true, &F)) {
        ::StreamArchiveSwitch(ps->StreamArchiveOn && !ps->StreamArchiveMicOnly, true);
    }
    F.UpdateStreamArchiveButton();
}

void TForm1::UpdateStreamArchiveButton()
{
    const bool on = StreamArchiveActive();
    const TPlayerIni* ps = PlayerIni();
    // Three cases: recording is on; wanted but not recording is trouble; all else is off,
    // including a mic-only archive that waits for the microphone.
    if (on)
        ShowSwitchLook(FTransport->tbStreamArchive, TSwitchLook::On, QStringLiteral("on"));
    else if (ps && ps->StreamArchiveOn && !ps->StreamArchiveMicOnly)
        ShowSwitchLook(FTransport->tbStreamArchive, TSwitchLook::Trouble, QStringLiteral("trouble: switched on, not recording"));
    else
        ShowSwitchLook(FTransport->tbStreamArchive, TSwitchLook::Off, QStringLiteral("off"));
    const QString hint = on ? QStringLiteral("Stream Archive (recording)") : QStringLiteral("Stream Archive");
    if (FTransport->tbStreamArchive->toolTip() != hint)
        FTransport->tbStreamArchive->setToolTip(hint);
}

// --- Jingles and relay -------------------------------------------------------------------------

void TForm1::PlayJingle(int AIndex)
{
    FToolBar->CheckJingles();
    const TProfileStd* prof = MainProfile();
    if (!prof || AIndex < 0 || AIndex >= prof->GetJingles()->Count() || !FOverlays)
        return;
    const QString file = prof->GetJingles()->GetItem(AIndex)->Value;
    // The test goes by file, so a second press while the jingle plays does nothing, and two slots
    // with the same file block each other.
    if (file.isEmpty() || FOverlays->CheckIsPlaying(file))
        return;
    FOverlays->NewPlaybackWnd(file, QStringLiteral("Jingle"), prof->JVol, prof->ScheduleFadeTime, stJingle, -1);
}

int TForm1::OverlayCount() const
{
    // Page 0 is the log's.
    return FOverlayPages ? std::max(0, FOverlayPages->PageCount() - 1) : 0;
}

void TTransportPanel::RelayTitleChanged(const QString& ATitle)
{
    const TPlayerIni* ps = PlayerIni();
    // Without settings the format is the bare placeholder, so the title passes unchanged. A format
    // of "Live: %relaytitle" turns "Song A" into "Live: Song A".
    QString title = ps ? ps->RelayTitleFormat : QStringLiteral("%relaytitle");
    title.replace(QStringLiteral("%relaytitle"), ATitle);
    if (F.FCore->MainPlayback()) {
        F.FCore->MainPlayback()->ResetRelayInfo();
        if (TPlaylistItem* info = F.FCore->MainPlayback()->RelayInfo()) {
            info->TrackTitle = title;
            info->T.Title = title;
            if (F.FPlayerModule)
                F.FPlayerModule->PublishNowPlaying(info, 2);
        }
    }
    TPlayedTrack played;
    played.Title = title;
    played.T.Title = title;
    played.TS = F.ClockNow();
    const int32_t count = AddPlayedTrack(played);
    // A save is asked for at counts such as 100 or 200, by a posted message, so this call does not
    // wait for the write. An empty title is still added but asks for no save.
    if (!title.isEmpty() && count % 100 == 0 && F.FHelper)
        PostMessage(F.FHelper->Wnd(), WM_SV_SAVEHISTORY);
    F.FBand->lbRelayStatus->setToolTip(title);
}

void TTransportPanel::RelayStateChanged(int AState)
{
    // Indexed by AState, so 0 to 3 must keep this order; 1 and 3, the two endings, are tested
    // below by number.
    static const char* texts[4] = {"Relay activated", "Relay deactivated", "Relay connected", "Relay disconnected"};
    if (AState < 0 || AState > 3)
        return;
    LogEvent(QString::fromLatin1(texts[AState]), rtSystem);
    if (AState == 1 || AState == 3) {
        const TPlayerIni* ps = PlayerIni();
        // On an ending, playback moves to the next track if that is set and a track is playing;
        // otherwise the current track's artwork and title go out again in place of the relay's.
        if (ps && ps->RelayNextSongOnEnd && F.FCore->MainPlayback() && F.FCore->MainPlayback()->PlaybackState() == psPlay) {
            F.FCore->DoNextTrack();
        } else if (F.FCore->MainPlayback() && F.FCore->MainPlayback()->CurrentPlaylist()) {
            if (TBroadcastServices* b = BroadcastServices())
                b->SetBroadcastArtwork(F.FCore->MainPlayback()->CurrentArtwork());
            if (TPlaylistItem* cur = F.FCore->MainPlayback()->CurrentTrack(); cur && F.FPlayerModule)
                F.FPlayerModule->PublishNowPlaying(cur, 0);
        }
    }
    if (F.FOverlays)
        F.FOverlays->UpdateOverlayTabs();
}

// --- The interpreter's calls on the window's controls ------------------------------------------

void TForm1::SetMainVolume(int32_t APosition)
{
    FTransport->tbVol->SetPosition(APosition);
}

void TForm1::SlideMainVolume(int32_t APosition, int32_t ATimeMs)
{
    FTransport->SlideMainVol(APosition, ATimeMs);
}

void TForm1::SetModeButton(TModeButton AButton, bool ADown)
{
    TQVButton* b = AButton == mbShuffle      ? FTransport->btShuffle
                   : AButton == mbRepeatList ? FTransport->btRepeatList
                   : AButton == mbRepeatTrack ? FTransport->btRepeat
                                              : FTransport->btBreak;
    // Sets the state without calling OnClick itself, so the partner button is not released here;
    // ClickModeButton goes through OnClick and releases it. A value other than the three tested
    // means Break.
    b->SetDown(ADown);
}

void TForm1::ClickModeButton(TModeButton AButton)
{
    FTransport->ModeButtonClick(AButton == mbShuffle      ? FTransport->btShuffle
                    : AButton == mbRepeatList ? FTransport->btRepeatList
                    : AButton == mbRepeatTrack ? FTransport->btRepeat
                                               : FTransport->btBreak);
}

// --- Mouse over the volume and microphone controls ---------------------------------------------

bool TForm1::TransportEventFilter(QObject* AWatched, QEvent* AEvent)
{
    // True takes the event away from the watched widget, as for the mute sign and the push-to-talk
    // labels; the other branches only look and let it pass.
    const QEvent::Type t = AEvent->type();
    if (AWatched == pnLeft && t == QEvent::Resize) {
        if (UIInitialized && !isMinimized())
            PostMessage(MessageWindow(), WM_SV_LEFTPANELRESIZED);
        return false;
    }
    if (AWatched == FViewMenus->pnlCenterLevel && t == QEvent::Resize) {
        UpdatePushToTalkLabels();
        return false;
    }
    if (AWatched == pnControl && t == QEvent::Resize) {
        FTimers->tmrPlaybackAlign->start();
        return false;
    }
    if ((AWatched == FTransport->LevelMeterL || AWatched == FTransport->LevelMeterR) && t == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        static_cast<TQVLevelGraph2*>(AWatched)->HitTopLevel = false;
        static_cast<QWidget*>(AWatched)->update();
        return false;
    }
    if (AWatched == FTransport->imgVolume && t == QEvent::MouseButtonRelease) {
        ToggleMute();
        return true;
    }
    if (AWatched == FTransport->tbVol) {
        // A press shows the hint here first, so the test below already finds it shown and places
        // it for the same press. Without the permission it stays hidden and moves are ignored.
        if (t == QEvent::MouseButtonPress && UAC::HasPerm(ucPlayback, false))
            FTransport->pnVolHint->setVisible(true);
        else if (t == QEvent::MouseButtonRelease)
            FTransport->pnVolHint->setVisible(false);
        if ((t == QEvent::MouseMove || t == QEvent::MouseButtonPress) && !FTransport->pnVolHint->isHidden()) {
            const int w = FTransport->pnVolHint->width();
            // Keeps the hint inside the slider: it is 22 wide, so on a slider 200 wide x stays
            // within 11 to 189. std::clamp needs the low bound not above the high one, which the
            // inner max ensures for a slider narrower than the hint.
            const int x = std::clamp(int(static_cast<QMouseEvent*>(AEvent)->position().x()), w / 2,
                                     std::max(w / 2, FTransport->tbVol->width() - w / 2));
            // At x = 100 the left edge is 100 - 11 - 1 = 88, and the negative height puts the hint
            // directly above the slider.
            const QPoint at = FTransport->tbVol->mapTo(this, QPoint(x - int(std::lround(w / 2.0)) - 1, -FTransport->pnVolHint->height()));
            FTransport->pnVolHint->move(at);
            FTransport->pnVolHint->setText(QString::number(FTransport->VolumeHintValue(FTransport->tbVol->Position())));
            FTransport->pnVolHint->raise();
        }
        return false;
    }
    if ((AWatched == FTransport->lbPTT1 || AWatched == FTransport->lbPTT2) &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        FTransport->PushToTalk(t == QEvent::MouseButtonPress);
        return true;
    }
    return false;
}
