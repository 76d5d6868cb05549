// The main window's transport: mode buttons, main and monitor volume, gain, microphone,
// broadcast and archive switches, jingles and the relay's label.
#include "mainwindow/plmain.h"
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

enum class TSwitchLook { Off, On, Trouble };

// The broadcast and archive switches look switched on in every style: green when on, amber
// when on but not doing its work; the words go to the accessible description.
void ShowSwitchLook(QToolButton* AButton, TSwitchLook ALook, const QString& AWords)
{
    static const QString sheets[] = {
        QString(),
        QStringLiteral("QToolButton { background: #1B6E34; color: white; border: 1px solid #0F4520; "
                       "border-radius: 2px; padding: 2px 4px; }"),
        QStringLiteral("QToolButton { background: #F2A900; color: black; border: 1px solid #8A5F00; "
                       "border-radius: 2px; padding: 2px 4px; }")};
    AButton->setChecked(ALook != TSwitchLook::Off);
    const QString& sheet = sheets[int(ALook)];
    if (AButton->styleSheet() != sheet)
        AButton->setStyleSheet(sheet);
    if (AButton->accessibleDescription() != AWords)
        AButton->setAccessibleDescription(AWords);
}

// Why broadcasting, switched on, sends nothing somewhere: no output ticked, or the first ticked
// output that failed or waits to retry. Empty when every ticked output is on air or connecting.
QString BroadcastTroubleText(const TPlayerIni& APlayer)
{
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
        if (state.Kind != owConnecting)
            return QStringLiteral("output %1 %2").arg(i + 1).arg(OutputWaitText(state));
    }
    return ticked ? QString() : QStringLiteral("no output is ticked");
}

} // namespace

void TForm1::BuildTransport()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    Gain = new TTBar(pnControl);
    Gain->setObjectName(QStringLiteral("Gain"));
    Gain->setRange(-31, 31);
    Gain->setFixedWidth(120);
    lbcmgain = new QLabel(QStringLiteral("0 dB"), pnControl);
    lbcmgain->setObjectName(QStringLiteral("lbcmgain"));
    lbcmgain->setMinimumWidth(56);
    Label14 = new QLabel(pnControl);
    Label14->setObjectName(QStringLiteral("Label14"));
    row->addWidget(new QLabel(QStringLiteral("Gain:"), pnControl));
    row->addWidget(Gain);
    row->addWidget(lbcmgain);
    auto* autoAmp = new QToolButton(pnControl);
    autoAmp->setObjectName(QStringLiteral("btnAutoAmp"));
    autoAmp->setText(QStringLiteral("AutoAmp:"));
    autoAmp->setAutoRaise(true);
    connect(autoAmp, &QToolButton::clicked, this, [this] {
        if (UAC::HasPerm(ucDSP, true))
            ShowAutoAmpDialog(this);
    });
    row->addWidget(autoAmp);
    row->addWidget(Label14);
    auto* gapKiller = new QToolButton(pnControl);
    gapKiller->setObjectName(QStringLiteral("btnGapKiller"));
    gapKiller->setText(QStringLiteral("Gap killer:"));
    gapKiller->setAutoRaise(true);
    connect(gapKiller, &QToolButton::clicked, this, [this] { OpenSettingsWindow(3); });
    row->addWidget(gapKiller);
    row->addWidget(FBand->Label10);
    row->addStretch(1);
    static_cast<QBoxLayout*>(pnControl->layout())->addLayout(row);

    // Transport and modes.
    btPrevTrack = new TQVButton(pnControl);
    btPrevTrack->setObjectName(QStringLiteral("btPrevTrack"));
    btPrevTrack->SetCaption(QStringLiteral("Prev"));
    btPrevTrack->SetHint(QStringLiteral("Prev track"));
    btPrevTrack->setMinimumSize(48, 32);
    btPrevTrack->setVisible(false); // shown by centre-aligned button styles
    if (auto* buttons = pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(0, btPrevTrack);
    btPlay->SetHint(QStringLiteral("Play"));
    btPause->SetHint(QStringLiteral("Pause"));
    btStop->SetHint(QStringLiteral("Stop"));
    btNext->SetHint(QStringLiteral("Next track"));
    btRepeat->SetHint(QStringLiteral("Repeat"));
    btBreak->SetHint(QStringLiteral("Stop after playing track"));
    btShuffle->SetHint(QStringLiteral("Shuffle"));
    btRepeatList->SetHint(QStringLiteral("Repeat list"));
    btPlay->OnClick = [this](TQVButton*) { ClickPlay(); };
    btPause->OnClick = [this](TQVButton*) { ClickPause(); };
    btStop->OnClick = [this](TQVButton*) { ClickStop(); };
    btStop->OnDblClick = [this](TQVButton*) { DblClickStop(); };
    btNext->OnClick = [this](TQVButton*) { ClickNextTrack(); };
    btPrevTrack->OnClick = [this](TQVButton*) { ClickPrevTrack(); };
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
                } else if (ASender == btBreak && ClockTick() - FLastBreakPopup >= 100) {
                    FLastBreakPopup = ClockTick();
                    mBreak->popup(btBreak->mapToGlobal(QPoint(0, btBreak->height())));
                }
            } else if (AButton == Qt::LeftButton) {
                LogEvent(ASender->toolTip() + QStringLiteral(": ") + MsgStr(ASender->Down() ? 7 : 8), rtNone);
            }
        };
    }
    mBreak = new QMenu(this);
    brOneTrack = mBreak->addAction(QStringLiteral("One track only"));
    brOneTrack->setCheckable(true);
    brOneTrack->setChecked(true);
    connect(brOneTrack, &QAction::triggered, this, [this](bool AOn) {
        btBreak->SetCaption(AOn ? QStringLiteral("1") : QString());
        if (TProfileStd* prof = MainProfile())
            prof->Break1 = AOn;
    });
    miSyncManualBreak = mBreak->addAction(QStringLiteral("Synchronize Manual scheduler state"));
    miSyncManualBreak->setCheckable(true);
    connect(miSyncManualBreak, &QAction::triggered, this, [](bool AOn) {
        if (TProfileStd* prof = MainProfile())
            prof->SyncManualWithBreak = AOn;
    });
    mRepeat = new QMenu(this);
    mRepeat->addAction(mnRepeatOffAfterNext);
    connect(mnRepeatOffAfterNext, &QAction::triggered, this, [](bool AOn) {
        if (TProfileStd* prof = MainProfile())
            prof->DisableRptOnNext = AOn;
    });

    // Volume.
    imgVolume = new QLabel(QStringLiteral("\u266A"), pnControl);
    imgVolume->setObjectName(QStringLiteral("imgVolume"));
    imgVolume->installEventFilter(this);
    if (auto* buttons = pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(tbVol), imgVolume);
    pnVolHint = new QLabel(this);
    pnVolHint->setObjectName(QStringLiteral("pnVolHint"));
    pnVolHint->setFixedSize(22, 18);
    pnVolHint->setAlignment(Qt::AlignCenter);
    pnVolHint->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray"));
    pnVolHint->setVisible(false);
    tbVol->OnPosChange = [this](TQVTrack*) { tbVolPosChange(FUserVolume); };
    tbVol->installEventFilter(this);
    btMute->SetCheckButton(true);
    btMute->SetHint(QStringLiteral("Mute monitor"));
    btMute->OnClick = [this](TQVButton*) {
        if (!UAC::HasPerm(ucPlayback, true)) {
            btMute->SetDownFromForm(!btMute->Down());
            return;
        }
        if (TProfileStd* prof = MainProfile())
            prof->MutePressed = btMute->Down();
        ApplyMonitorVolume();
    };

    // Microphone: the control panel's button and the centre panel's, red while on.
    MicBtn2 = new TQVButton2(pnControl);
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
        b->OnClick = [this](TQVButton2*) { MicBtnClick(); };
    }
    for (QLabel** l : {&lbPTT1, &lbPTT2}) {
        *l = new QLabel(l == &lbPTT1 ? MicBtn : MicBtn2);
        (*l)->setObjectName(l == &lbPTT1 ? QStringLiteral("lbPTT1") : QStringLiteral("lbPTT2"));
        (*l)->setAttribute(Qt::WA_TranslucentBackground);
        (*l)->setVisible(false);
        (*l)->installEventFilter(this);
    }

    // Broadcast and archive switches.
    tbBroadcastOn->setToolTip(QStringLiteral("Broadcasting"));
    connect(tbBroadcastOn, &QToolButton::clicked, this, [this] { ClickBroadcastButton(); });
    tbStreamArchive = new QToolButton(pnControl);
    tbStreamArchive->setObjectName(QStringLiteral("tbStreamArchive"));
    tbStreamArchive->setText(QStringLiteral("Stream Archive"));
    tbStreamArchive->setCheckable(true);
    connect(tbStreamArchive, &QToolButton::clicked, this, [this] { ClickStreamArchive(); });
    if (auto* buttons = pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(tbBroadcastOn) + 1, tbStreamArchive);

    Label17 = new QLabel(pnControl);
    Label17->setObjectName(QStringLiteral("Label17"));
    QFont bold = Label17->font();
    bold.setBold(true);
    bold.setPixelSize(ScaleForPPI(19));
    Label17->setFont(bold);
    Label17->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (auto* buttons = pnControl->findChild<QHBoxLayout*>())
        buttons->insertWidget(buttons->indexOf(lbOnAir), Label17);

    // Level meters: Peak or RMS.
    auto* types = new QActionGroup(this);
    miPeak = new QAction(QStringLiteral("Peak"), this);
    miRMS = new QAction(QStringLiteral("RMS"), this);
    for (QAction* a : {miPeak, miRMS}) {
        a->setCheckable(true);
        types->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { SetLevelMeterType(a == miRMS); });
    }
    miPeak->setChecked(true);
    // The relay's label every 200 ms; the transport's re-alignment after a resize.
    connect(tmrRelayStatus, &QTimer::timeout, this, [this] {
        const QString text = RelayStatusText();
        FBand->lbRelayStatus->setText(text);
        FBand->lbRelayStatus->setVisible(!text.isEmpty());
    });
    connect(tmrPlaybackAlign, &QTimer::timeout, this, [this] { LoadButtonStyles(true); });
    pnControl->installEventFilter(this);
    for (TQVLevelGraph2* m : {LevelMeterL, LevelMeterR}) {
        m->installEventFilter(this); // a click clears the clip mark
        m->setContextMenuPolicy(Qt::ActionsContextMenu);
        m->addAction(miPeak);
        m->addAction(miRMS);
    }
    connect(Gain, &QSlider::valueChanged, this, [this](int AValue) {
        if (FCore->MainPlayback())
            FCore->MainPlayback()->SetStreamGain(AValue);
        lbcmgain->setText(AValue == -31 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(AValue));
    });
    Gain->OnMouseRight = [](TTBar* ASender) { ASender->setValue(0); };
    connect(tmrSliders, &QTimer::timeout, this, [this] { UpdateGainLabel(); });
}

void TForm1::UpdateGainLabel()
{
    if (!FCore->MainPlayback())
        return;
    const int a = int(std::trunc(FCore->MainPlayback()->StreamMicAtt()));
    const int g = int(std::trunc(FCore->MainPlayback()->StreamGain()));
    lbcmgain->setStyleSheet(a != 0 ? QStringLiteral("color: red") : QString());
    lbcmgain->setText(a + g < -30 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(a + g));
}

void TForm1::UpdateAutoGainLabel()
{
    TPlaybackEngine* e = FCore->MainPlayback() ? FCore->MainPlayback()->MainStream() : nullptr;
    if (!CurrentFXParams().AutoAmpOn)
        Label14->setText(QStringLiteral("off"));
    else if (e && e->AutoAmp())
        Label14->setText(QString::asprintf("x%.2f", double(e->AutoAmp()->StateData().multiplier)));
    else
        Label14->setText(QString());
    if (e && PlayerIni() && PlayerIni()->ReplayGainType > 0 && e->HasReplayGain()) {
        const double rg = e->Preamp()->GetValue(TPreampValues::ReplayGain);
        Label14->setText(QString::asprintf("ReplayGain: %s%.1f dB", rg >= 0 ? "+" : "", rg));
    }
}

// --- Transport ---------------------------------------------------------------------------------

void TForm1::ApplyPlaybackModeButtons()
{
    if (!FCore->MainPlayback())
        return;
    TPlaybackOptions* o = FCore->MainPlayback()->Options();
    o->SetRepeatTrack(btRepeat->Down());
    o->SetBreak(btBreak->Down());
    o->SetShuffle(btShuffle->Down());
    o->SetRepeatList(btRepeatList->Down());
}

void TForm1::ModeButtonClick(TQVButton* AButton)
{
    AButton->SetDown(!AButton->Down());
    if (AButton->OnClick)
        AButton->OnClick(AButton);
}

void TForm1::ClickPlay()
{
    if (UAC::HasPerm(ucPlayback, true))
        FCore->PlayButton(pcPlaylist->ActivePageIndex());
}

void TForm1::ClickPause()
{
    if (UAC::HasPerm(ucPlayback, true))
        FCore->DoPause(-1);
}

void TForm1::ClickStop()
{
    if (UAC::HasPerm(ucPlayback, true))
        FCore->DoStop(msWhenPlaying, -1);
}

void TForm1::DblClickStop()
{
    if (UAC::HasPerm(ucPlayback, true))
        FCore->DoStop(msNone, 0);
}

void TForm1::ClickNextTrack()
{
    LogEvent(QStringLiteral("Next track"), rtPlayback);
    if (UAC::HasPerm(ucPlayback, true))
        FCore->DoNextTrack();
}

void TForm1::ClickPrevTrack()
{
    LogEvent(QStringLiteral("Prev track"), rtPlayback);
    if (UAC::HasPerm(ucPlayback, true))
        FCore->PrevTrack();
}

// --- Volume ------------------------------------------------------------------------------------

int TForm1::VolumeHintValue(int APosition)
{
    // Round half to even of p / 10.
    const int q = APosition / 10, r = APosition % 10;
    return r > 5 || (r == 5 && q % 2 == 1) ? q + 1 : q;
}

void TForm1::SetOutputVolume(int AOutput, int AVolume)
{
    FOutputVolumes[AOutput] = AVolume;
    if (TAudio* a = Audio())
        a->SetVolume(AOutput, AVolume);
}

void TForm1::tbVolPosChange(bool AUser)
{
    if (AUser && FCore->MainPlayback())
        FCore->MainPlayback()->VolSliderCustom()->Stop();
    const int v = FMuting ? 0 : VolumePercent(tbVol->Position());
    const TSystemIni* sys = SystemIni();
    const int outputs = sys ? sys->GetOutputDevice()->Count() : 2;
    for (int i = 0; i < std::max(outputs, 2); ++i)
        if (i != 1 || !btMute->Down())
            SetOutputVolume(i, v);
    if (StatusBar1->PanelCount() > 0)
        StatusBar1->Panel(0)->SetText(QStringLiteral("Volume: %1").arg(v));
}

void TForm1::ToggleMute()
{
    FMuting = !FMuting;
    imgVolume->setText(FMuting ? QStringLiteral("\u00D7") : QStringLiteral("\u266A"));
    imgVolume->setToolTip(FMuting ? QStringLiteral("Muted") : QString());
    tbVolPosChange(true);
}

void TForm1::ApplyMonitorVolume()
{
    if (btMute->isHidden())
        return;
    SetOutputVolume(1, btMute->Down() ? 0 : VolumeHintValue(tbVol->Position()));
}

void TForm1::TogglePrelistenMainMute()
{
    SetOutputVolume(0, FPrelistenMute ? VolumePercent(tbVol->Position()) : 0);
    FPrelistenMute = !FPrelistenMute;
}

void TForm1::SlideMainVol(int AToValue, int ATimeMs)
{
    if (FCore->MainPlayback())
        FCore->MainPlayback()->VolSliderCustom()->StartSlider(ATimeMs, AToValue, tbVol->Position());
}

void TForm1::SetVolumeSliderPos(double AValue)
{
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

void TForm1::SetLevelMeterType(bool ARMS)
{
    if (TProfileStd* prof = MainProfile()) {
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
    if (MicBtn->isHidden() && MicBtn2->isHidden())
        return;
    const bool down = !MicBtn->Down();
    MicBtn->SetDown(down);
    MicBtn2->SetDown(down);
    const TPlayerIni* ps = PlayerIni();
    const bool archiveMicOnly = ps && ps->StreamArchiveOn && ps->StreamArchiveMicOnly;
    bool started = false;
    if (down) {
        if (OnMicStart) {
            started = OnMicStart();
        } else {
            if (TAudio* a = Audio(); a && !a->GetMic(0))
                a->InitMic(0, 0);
            started = TMicrophone::Start();
        }
        if (!started) {
            // A microphone that did not start is shown off: nothing ducks, mutes or records for it.
            ReportError(QStringLiteral("Microphone: unable to start the microphone input"));
            MicBtn->SetDown(false);
            MicBtn2->SetDown(false);
            return;
        }
    } else {
        if (OnMicStop)
            OnMicStop();
        else
            TMicrophone::Stop();
    }
    if (archiveMicOnly)
        ::StreamArchiveSwitch(down, true);
    const TSystemIni* sys = SystemIni();
    if (FCore->MainPlayback() && sys) {
        TVolumeSlider* ramp = FCore->MainPlayback()->VolSliderMic();
        const double from = FCore->MainPlayback()->StreamMicAtt();
        if (!down || sys->MicSidechain)
            ramp->StartSlider(sys->MicMusicFade, 0, from);
        else
            ramp->StartSlider(sys->MicMusicFadeOut, sys->MicMusicVol, from);
    }
    if (MainProfile() && MainProfile()->MuteMonitorWhenMicOn)
        SetOutputVolume(1, down ? 0 : VolumePercent(tbVol->Position()));
}

void TForm1::UpdateMicButtonDisplay()
{
    const TSystemIni* sys = SystemIni();
    const bool configured = sys && sys->GetInputs()->Count() > 0 && sys->GetInputs()->GetItem(0)->Method >= 0;
    const bool ptt = configured && MainProfile() && MainProfile()->MicPushToTalk;
    for (QWidget* w : std::initializer_list<QWidget*>{MicBtn, MicBtn2})
        w->setVisible(configured);
    lbPTT1->setVisible(ptt);
    lbPTT2->setVisible(ptt);
    // The centre panel carries the microphone while it shows.
    if (CenterPanelShown()) {
        MicBtn->setVisible(false);
        lbPTT1->setVisible(false);
    }
    lbPTT1->setGeometry(MicBtn->rect());
    lbPTT2->setGeometry(MicBtn2->rect());
}

void TForm1::UpdatePushToTalkLabels()
{
    const bool ptt = MainProfile() && MainProfile()->MicPushToTalk;
    lbPTT1->setVisible(ptt && !CenterPanelShown());
    lbPTT2->setVisible(ptt);
    lbPTT1->setGeometry(MicBtn->rect());
    lbPTT2->setGeometry(MicBtn2->rect());
}

bool TForm1::CenterPanelShown() const
{
    return pnlCenterLevel && !pnlCenterLevel->isHidden();
}

void TForm1::PushToTalk(bool APressed)
{
    // Pressing always opens the microphone, releasing always closes it.
    MicBtn->SetDown(!APressed);
    MicBtn2->SetDown(!APressed);
    MicBtnClick();
}

// --- Broadcast and archive switches ------------------------------------------------------------

void TForm1::ClickBroadcastButton()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps || !UAC::HasPerm(ucSettings, true)) {
        ShowBroadcastButton(ps && ps->bEnableBroadcast);
        return;
    }
    const auto output = [this](int AIndex, bool AStart) { SwitchOutput(AIndex, AStart); };
    if (ps->bEnableBroadcast) {
        if (Ask(MsgStr(63), QStringLiteral("Broadcast"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            ShowBroadcastButton(true);
            return;
        }
        ps->bEnableBroadcast = false;
        LogEvent(QStringLiteral("Broadcasting turned off"), rtSystem);
        {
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
            TBroadcastLock lock;
            for (int i = 0; i < ps->BOutputs->Count(); ++i) {
                ticked = ticked || ps->BOutputs->GetItem(i)->bEnabled;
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

void TForm1::SwitchOutput(int AIndex, bool AStart)
{
    if (OnBroadcastOutput)
        OnBroadcastOutput(AIndex, AStart);
    else if (AStart)
        FCore->StartBroadcastOutput(AIndex);
    else
        FCore->StopBroadcastOutput(AIndex);
}

void TForm1::ShowBroadcastButton(bool ADown)
{
    const TPlayerIni* ps = PlayerIni();
    const QString trouble = ADown && ps ? BroadcastTroubleText(*ps) : QString();
    if (!ADown)
        ShowSwitchLook(tbBroadcastOn, TSwitchLook::Off, QStringLiteral("off"));
    else if (trouble.isEmpty())
        ShowSwitchLook(tbBroadcastOn, TSwitchLook::On, QStringLiteral("on"));
    else
        ShowSwitchLook(tbBroadcastOn, TSwitchLook::Trouble, QStringLiteral("trouble: ") + trouble);
}

void TForm1::ClickStreamArchive()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps || !UAC::HasPerm(ucSettings, true)) {
        UpdateStreamArchiveButton();
        return;
    }
    if (StreamArchiveActive()) {
        ps->StreamArchiveOn = false;
        ::StreamArchiveSwitch(false, true);
    } else if (OnArchiveDialog ? OnArchiveDialog() : ShowStreamArchiveDialog(ps, true, this)) {
        ::StreamArchiveSwitch(ps->StreamArchiveOn && !ps->StreamArchiveMicOnly, true);
    }
    UpdateStreamArchiveButton();
}

void TForm1::UpdateStreamArchiveButton()
{
    const bool on = StreamArchiveActive();
    const TPlayerIni* ps = PlayerIni();
    if (on)
        ShowSwitchLook(tbStreamArchive, TSwitchLook::On, QStringLiteral("on"));
    else if (ps && ps->StreamArchiveOn && !ps->StreamArchiveMicOnly)
        ShowSwitchLook(tbStreamArchive, TSwitchLook::Trouble, QStringLiteral("trouble: switched on, not recording"));
    else
        ShowSwitchLook(tbStreamArchive, TSwitchLook::Off, QStringLiteral("off"));
    const QString hint = on ? QStringLiteral("Stream Archive (recording)") : QStringLiteral("Stream Archive");
    if (tbStreamArchive->toolTip() != hint)
        tbStreamArchive->setToolTip(hint);
}

// --- Jingles and relay -------------------------------------------------------------------------

void TForm1::PlayJingle(int AIndex)
{
    CheckJingles();
    const TProfileStd* prof = MainProfile();
    if (!prof || AIndex < 0 || AIndex >= prof->GetJingles()->Count() || !FOverlays)
        return;
    const QString file = prof->GetJingles()->GetItem(AIndex)->Value;
    if (file.isEmpty() || FOverlays->CheckIsPlaying(file))
        return;
    FOverlays->NewPlaybackWnd(file, QStringLiteral("Jingle"), prof->JVol, prof->ScheduleFadeTime, stJingle, -1);
}

int TForm1::OverlayCount() const
{
    // Page 0 is the log's.
    return FOverlayPages ? std::max(0, FOverlayPages->PageCount() - 1) : 0;
}

void TForm1::RelayTitleChanged(const QString& ATitle)
{
    const TPlayerIni* ps = PlayerIni();
    QString title = ps ? ps->RelayTitleFormat : QStringLiteral("%relaytitle");
    title.replace(QStringLiteral("%relaytitle"), ATitle);
    if (FCore->MainPlayback()) {
        FCore->MainPlayback()->ResetRelayInfo();
        if (TPlaylistItem* info = FCore->MainPlayback()->RelayInfo()) {
            info->TrackTitle = title;
            info->T.Title = title;
            if (FPlayerModule)
                FPlayerModule->PublishNowPlaying(info, 2);
        }
    }
    TPlayedTrack played;
    played.Title = title;
    played.T.Title = title;
    played.TS = ClockNow();
    const int32_t count = AddPlayedTrack(played);
    if (!title.isEmpty() && count % 100 == 0 && FHelper)
        PostMessage(FHelper->Wnd(), WM_SV_SAVEHISTORY);
    FBand->lbRelayStatus->setToolTip(title);
}

void TForm1::RelayStateChanged(int AState)
{
    static const char* texts[4] = {"Relay activated", "Relay deactivated", "Relay connected", "Relay disconnected"};
    if (AState < 0 || AState > 3)
        return;
    LogEvent(QString::fromLatin1(texts[AState]), rtSystem);
    if (AState == 1 || AState == 3) {
        const TPlayerIni* ps = PlayerIni();
        if (ps && ps->RelayNextSongOnEnd && FCore->MainPlayback() && FCore->MainPlayback()->PlaybackState() == psPlay) {
            FCore->DoNextTrack();
        } else if (FCore->MainPlayback() && FCore->MainPlayback()->CurrentPlaylist()) {
            if (TBroadcastServices* b = BroadcastServices())
                b->SetBroadcastArtwork(FCore->MainPlayback()->CurrentArtwork());
            if (TPlaylistItem* cur = FCore->MainPlayback()->CurrentTrack(); cur && FPlayerModule)
                FPlayerModule->PublishNowPlaying(cur, 0);
        }
    }
    if (FOverlays)
        FOverlays->UpdateOverlayTabs();
}

// --- The interpreter's calls on the window's controls ------------------------------------------

void TForm1::SetMainVolume(int32_t APosition)
{
    tbVol->SetPosition(APosition);
}

void TForm1::SlideMainVolume(int32_t APosition, int32_t ATimeMs)
{
    SlideMainVol(APosition, ATimeMs);
}

void TForm1::SetModeButton(TModeButton AButton, bool ADown)
{
    TQVButton* b = AButton == mbShuffle      ? btShuffle
                   : AButton == mbRepeatList ? btRepeatList
                   : AButton == mbRepeatTrack ? btRepeat
                                              : btBreak;
    b->SetDown(ADown);
}

void TForm1::ClickModeButton(TModeButton AButton)
{
    ModeButtonClick(AButton == mbShuffle      ? btShuffle
                    : AButton == mbRepeatList ? btRepeatList
                    : AButton == mbRepeatTrack ? btRepeat
                                               : btBreak);
}

// --- Mouse over the volume and microphone controls ---------------------------------------------

bool TForm1::TransportEventFilter(QObject* AWatched, QEvent* AEvent)
{
    const QEvent::Type t = AEvent->type();
    if (AWatched == pnLeft && t == QEvent::Resize) {
        if (UIInitialized && !isMinimized())
            PostMessage(MessageWindow(), WM_SV_LEFTPANELRESIZED);
        return false;
    }
    if (AWatched == pnlCenterLevel && t == QEvent::Resize) {
        UpdatePushToTalkLabels();
        return false;
    }
    if (AWatched == pnControl && t == QEvent::Resize) {
        tmrPlaybackAlign->start();
        return false;
    }
    if ((AWatched == LevelMeterL || AWatched == LevelMeterR) && t == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        static_cast<TQVLevelGraph2*>(AWatched)->HitTopLevel = false;
        static_cast<QWidget*>(AWatched)->update();
        return false;
    }
    if (AWatched == imgVolume && t == QEvent::MouseButtonRelease) {
        ToggleMute();
        return true;
    }
    if (AWatched == tbVol) {
        if (t == QEvent::MouseButtonPress && UAC::HasPerm(ucPlayback, false))
            pnVolHint->setVisible(true);
        else if (t == QEvent::MouseButtonRelease)
            pnVolHint->setVisible(false);
        if ((t == QEvent::MouseMove || t == QEvent::MouseButtonPress) && !pnVolHint->isHidden()) {
            const int w = pnVolHint->width();
            const int x = std::clamp(int(static_cast<QMouseEvent*>(AEvent)->position().x()), w / 2,
                                     std::max(w / 2, tbVol->width() - w / 2));
            const QPoint at = tbVol->mapTo(this, QPoint(x - int(std::lround(w / 2.0)) - 1, -pnVolHint->height()));
            pnVolHint->move(at);
            pnVolHint->setText(QString::number(VolumeHintValue(tbVol->Position())));
            pnVolHint->raise();
        }
        return false;
    }
    if ((AWatched == lbPTT1 || AWatched == lbPTT2) &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        PushToTalk(t == QEvent::MouseButtonPress);
        return true;
    }
    return false;
}
