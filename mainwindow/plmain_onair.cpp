// The main window's on-air band: clock block, last, now and next track, counters,
// intro countdown, band modes, seeking and the station logo.
#include "mainwindow/plmain_onair.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"

#include "audio/sv_visdisplay_controls.h"
#include "audio/thrd_waveform.h"
#include "audio/frm_video.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "controls/nowplayingbar.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvprogressbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "platform/wnd/wnd.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/plmain_colors.h"
#include "mainwindow/plmain_tabstrip.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTimer>

#include <cmath>

namespace {

QLabel* MakeLabel(QWidget* AParent, const QString& AName, const QString& AText, int APixelSize, bool ABold)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    QFont f = l->font();
    f.setPixelSize(ScaleForPPI(APixelSize));
    f.setBold(ABold);
    l->setFont(f);
    return l;
}

TNowPlayingBar* MakeBar(QWidget* AParent, const QString& AName, bool ALabelMode, TColor ABack, TColor AFrame,
                        int AAlpha)
{
    auto* b = new TNowPlayingBar(AParent);
    b->setObjectName(AName);
    b->LabelMode = ALabelMode;
    b->BackColor = ABack;
    b->FrameColor = AFrame;
    b->TextWhiteAlpha = AAlpha;
    return b;
}

} // namespace

TDateTime TForm1::ClockNow() const
{
    return NowClock ? NowClock() : AdjustedNow();
}

int64_t TForm1::ClockTick() const
{
    return TickClock ? TickClock() : TickCount64();
}

TOnAirBand::TOnAirBand(TForm1& AForm) : F(AForm) {}

TOnAirBand::~TOnAirBand() = default;

void TForm1::UpdateNowPlayingBarMarks() { FBand->UpdateNowPlayingBarMarks(); }
void TForm1::ShowIntroProgress(int AIntroMs) { FBand->ShowIntroProgress(AIntroMs); }
void TForm1::UpdateTimeLabels() { FBand->UpdateTimeLabels(); }
void TForm1::UpdateTopPanelProportions() { FBand->UpdateTopPanelProportions(); }
void TForm1::LoadCustomLogo() { FBand->LoadCustomLogo(); }
void TMainProfileWindow::SetNowPlayingView(int AMode) { F.FBand->ApplyTopPanelMode(AMode); }
bool TForm1::StopTrackWaveform(int ATimeoutMs) { return FBand->StopTrackWaveform(ATimeoutMs); }

// --- Building ------------------------------------------------------------------------------------

void TOnAirBand::Build(QBoxLayout* AContent)
{
    pnTop = new QWidget(F.Panel24);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    auto* top = new QVBoxLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Panel1 = new QWidget(pnTop);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(ScaleForPPI(81));
    auto* band = new QHBoxLayout(Panel1);
    band->setContentsMargins(ScaleForPPI(2), 0, ScaleForPPI(2), 0);
    band->setSpacing(ScaleForPPI(6));

    // Clock block.
    Panel28 = new QWidget(Panel1);
    Panel28->setObjectName(QStringLiteral("Panel28"));
    Panel28->setFixedWidth(ScaleForPPI(140));
    auto* clock = new QVBoxLayout(Panel28);
    clock->setContentsMargins(0, 0, 0, 0);
    clock->setSpacing(0);
    lbTodayDate = MakeLabel(Panel28, QStringLiteral("lbTodayDate"), QString(), 13, true);
    lbTodayDate->setAlignment(Qt::AlignCenter);
    clock->addWidget(lbTodayDate);
    lbNoDatabase = MakeLabel(Panel28, QStringLiteral("lbNoDatabase"), QStringLiteral("No database connection!"), 11, true);
    lbNoDatabase->setStyleSheet(QStringLiteral("color: red"));
    lbNoDatabase->setVisible(false);
    clock->addWidget(lbNoDatabase);
    NowPlayingBar1 = MakeBar(Panel28, QStringLiteral("NowPlayingBar1"), true, RGBColor(0xF2, 0xF2, 0xF2),
                             RGBColor(150, 150, 150), 0);
    auto* clockBar = new QVBoxLayout(NowPlayingBar1);
    clockBar->setContentsMargins(0, ScaleForPPI(3), 0, ScaleForPPI(2));
    clockBar->setSpacing(0);
    lbTimeDisplay = MakeLabel(NowPlayingBar1, QStringLiteral("lbTimeDisplay"), QStringLiteral("00:00:00"), 17, true);
    lbTimeDisplay->setAlignment(Qt::AlignCenter);
    lbTimeDisplay->setCursor(Qt::PointingHandCursor);
    lbThisHour = MakeLabel(NowPlayingBar1, QStringLiteral("lbThisHour"), QStringLiteral("00:00:00"), 17, true);
    lbThisHour->setAlignment(Qt::AlignCenter);
    lbThisHour->setStyleSheet(QStringLiteral("color: #008080"));
    lbThisHour->setToolTip(QStringLiteral("Remaining this hour"));
    clockBar->addWidget(lbTimeDisplay);
    clockBar->addWidget(lbThisHour);
    clock->addWidget(NowPlayingBar1, 1);
    band->addWidget(Panel28);

    // The three slots.
    Panel15 = new QSplitter(Qt::Horizontal, Panel1);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setHandleWidth(ScaleForPPI(6));
    Panel15->setChildrenCollapsible(false);
    const auto slot = [this](const QString& AName) {
        auto* w = new QWidget(Panel15);
        w->setObjectName(AName);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        return w;
    };
    pnLastTrack = slot(QStringLiteral("pnLastTrack"));
    pnLastTrack->setMinimumWidth(ScaleForPPI(50));
    Label11 = MakeLabel(pnLastTrack, QStringLiteral("Label11"), QStringLiteral("Last track"), 13, true);
    lbLastPlayed = MakeBar(pnLastTrack, QStringLiteral("lbLastPlayed"), true, RGBColor(0xFF, 0xCB, 0x97),
                           RGBColor(0x96, 0x96, 0x96), 128);
    lbLastPlayed->TitleLabel = Label11;
    pnLastTrack->layout()->addWidget(Label11);
    pnLastTrack->layout()->addWidget(lbLastPlayed);

    pnNowPlaying = slot(QStringLiteral("pnNowPlaying"));
    pnNowPlaying->setMinimumWidth(ScaleForPPI(50));
    auto* nowRow = new QHBoxLayout;
    nowRow->setSpacing(ScaleForPPI(4));
    Label36 = MakeLabel(pnNowPlaying, QStringLiteral("Label36"), QStringLiteral("On air "), 13, true);
    edToEnd2 = MakeLabel(pnNowPlaying, QStringLiteral("edToEnd2"), QStringLiteral("- 00:00.0"), 13, true);
    lbAutoIntro = MakeLabel(pnNowPlaying, QStringLiteral("lbAutoIntro"), QString(), 11, false);
    lbAutoIntro->setVisible(false);
    lbIntro = MakeLabel(pnNowPlaying, QStringLiteral("lbIntro"), QString(), 11, true);
    lbIntro->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbIntro->setVisible(false);
    pbIntro = new TQVProgressBar(pnNowPlaying);
    pbIntro->setObjectName(QStringLiteral("pbIntro"));
    pbIntro->SetFrameColor(QColor(0x49, 0x49, 0x49));
    pbIntro->SetBackColor(QColor(0x40, 0x80, 0x80));
    pbIntro->SetProgressColor(Qt::white);
    pbIntro->setFixedHeight(ScaleForPPI(10));
    pbIntro->setVisible(false);
    pbIntro->Clock = [this] { return F.ClockTick(); };
    pbIntro->OnPosChange = [this](TQVProgressBar*) { IntroPosChange(); };
    EdToEnd = MakeLabel(pnNowPlaying, QStringLiteral("EdToEnd"), QStringLiteral("- 00:00.0"), 13, true);
    EdToEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nowRow->addWidget(Label36);
    nowRow->addWidget(edToEnd2);
    nowRow->addWidget(lbAutoIntro);
    nowRow->addStretch(1);
    nowRow->addWidget(lbIntro);
    nowRow->addWidget(pbIntro, 2);
    nowRow->addWidget(EdToEnd);
    static_cast<QBoxLayout*>(pnNowPlaying->layout())->addLayout(nowRow);
    lbRelayStatus = MakeLabel(pnNowPlaying, QStringLiteral("lbRelayStatus"), QString(), 11, false);
    lbRelayStatus->setVisible(false);
    pnNowPlaying->layout()->addWidget(lbRelayStatus);
    // The relay label's menu: "Stop relaying" stops the relay and reports its new state.
    lbRelayStatus->setContextMenuPolicy(Qt::ActionsContextMenu);
    mnStopRelaying = new QAction(QStringLiteral("Stop relaying"), lbRelayStatus);
    mnStopRelaying->setObjectName(QStringLiteral("mnStopRelaying"));
    lbRelayStatus->addAction(mnStopRelaying);
    QObject::connect(mnStopRelaying, &QAction::triggered, &F, [] { ::StopRelay(true); });
    NPBar = MakeBar(pnNowPlaying, QStringLiteral("NPBar"), false, RGBColor(0xB1, 0xFF, 0xB3), RGBColor(0x75, 0x75, 0x75),
                    220);
    NPBar->TitleLabel = Label36;
    NPBar->setFocusPolicy(Qt::StrongFocus);
    NPBar->installEventFilter(&F);
    pnNowPlaying->layout()->addWidget(NPBar);

    pnNextTrack = slot(QStringLiteral("pnNextTrack"));
    pnNextTrack->setMinimumWidth(ScaleForPPI(50));
    auto* nextRow = new QHBoxLayout;
    Label21 = MakeLabel(pnNextTrack, QStringLiteral("Label21"), QStringLiteral("Coming up next"), 13, true);
    lScheduleEventToStart = MakeLabel(pnNextTrack, QStringLiteral("lScheduleEventToStart"), QString(), 12, true);
    lScheduleEventToStart->setStyleSheet(QStringLiteral("color: red"));
    lScheduleEventToStart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lScheduleEventToStart->setVisible(false);
    nextRow->addWidget(Label21);
    nextRow->addStretch(1);
    nextRow->addWidget(lScheduleEventToStart);
    static_cast<QBoxLayout*>(pnNextTrack->layout())->addLayout(nextRow);
    auto* nextCell = new QGridLayout;
    lNextTrack = MakeBar(pnNextTrack, QStringLiteral("lNextTrack"), true, RGBColor(0xEF, 0xF5, 0xC0),
                         RGBColor(0x96, 0x96, 0x96), 140);
    lNextTrack->TitleLabel = Label21;
    lScheduleEvent = MakeBar(pnNextTrack, QStringLiteral("lScheduleEvent"), true, RGBColor(0xFF, 0x79, 0x79),
                             RGBColor(0x96, 0x96, 0x96), 10);
    lScheduleEvent->FontColor = RGBColor(255, 255, 255);
    lScheduleEvent->TitleLabel = Label21;
    lScheduleEvent->setVisible(false);
    nextCell->addWidget(lNextTrack, 0, 0);
    nextCell->addWidget(lScheduleEvent, 0, 0);
    static_cast<QBoxLayout*>(pnNextTrack->layout())->addLayout(nextCell);
    Panel15->setStretchFactor(0, 0);
    Panel15->setStretchFactor(1, 1);
    Panel15->setStretchFactor(2, 0);
    QObject::connect(Panel15, &QSplitter::splitterMoved, &F, [this] {
        // The operator's shares of the last and next slots are kept in the profile.
        TProfileStd* prof = MainProfile();
        const int a = Panel15->width() - 2 * Panel15->handleWidth();
        if (prof && a > 0) {
            prof->NPPanelProp0 = double(lbLastPlayed->width()) / a;
            prof->NPPanelProp1 = double(lNextTrack->width()) / a;
        }
    });
    band->addWidget(Panel15, 1);
    Panel15->installEventFilter(&F);

    // Station logo.
    Panel12 = new QWidget(Panel1);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    Panel12->setFixedWidth(ScaleForPPI(58));
    auto* logo = new QVBoxLayout(Panel12);
    logo->setContentsMargins(0, 0, 0, 0);
    Image10 = new QLabel(Panel12);
    Image10->setObjectName(QStringLiteral("Image10"));
    Image10->setAlignment(Qt::AlignCenter);
    Image10->installEventFilter(&F);
    logo->addWidget(Image10);
    band->addWidget(Panel12);
    top->addWidget(Panel1);

    Panel10 = new QWidget(pnTop);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFixedHeight(ScaleForPPI(3));
    Panel10->setAutoFillBackground(true);
    QPalette sep = Panel10->palette();
    sep.setColor(QPalette::Window, QColor(0xC7, 0xC7, 0xC7));
    Panel10->setPalette(sep);
    top->addWidget(Panel10);
    AContent->addWidget(pnTop);

    // The slots' clicks scroll the playlist view to their track.
    lbLastPlayed->OnClick = [this](TNowPlayingBar*) {
        if (F.FCore->PlayerControl())
            F.FCore->PlayerControl()->ScrollToTrack(tscPrev, true, true);
    };
    NPBar->OnClick = [this](TNowPlayingBar*) {
        if (F.FCore->PlayerControl())
            F.FCore->PlayerControl()->ScrollToTrack(tscCurrent, true, true);
    };
    for (TNowPlayingBar* b : {lNextTrack, lScheduleEvent})
        b->OnClick = [this](TNowPlayingBar*) {
            if (F.FCore->PlayerControl())
                F.FCore->PlayerControl()->ScrollToTrack(tscNext, true, true);
        };
    lbTimeDisplay->installEventFilter(&F);
    lbThisHour->installEventFilter(&F);

    Label10 = new QLabel(F.pnControl ? F.pnControl : F.Panel24);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setVisible(false);

    TrackEndFlashTmr = new QTimer(&F);
    TrackEndFlashTmr->setInterval(400);
    QObject::connect(TrackEndFlashTmr, &QTimer::timeout, &F, [this] { FlashRemainingTime(); });
}

// --- Notifications -------------------------------------------------------------------------------

void TForm1::PlaybackEvent(int AEventType)
{
    TPlayback* pb = FCore->MainPlayback();
    switch (TPlaybackNotifyType(AEventType)) {
    case plnPlay:
        if (mnRepeatOffAfterNext && mnRepeatOffAfterNext->isChecked() && FTransport->btRepeat->Down()) {
            FTransport->btRepeat->SetDown(false);
            if (pb)
                pb->Options()->SetRepeatTrack(false);
        }
        FBand->ResetIntroCaptured();
        break;
    case plnAfterPlay:
        FBand->NewTrackUpdate();
        break;
    case plnStop:
        FBand->ShowStoppedDisplay();
        FBand->ShowComingUpNext();
        FBand->ResetIntroCaptured();
        ShowIntroProgress(0);
        StopTrackWaveform(-1);
        break;
    case plnPause:
        FBand->pbIntro->Pause();
        break;
    case plnUnpause:
        FBand->pbIntro->Unpause();
        break;
    case plnColumnsChange:
        if (FCore->PlayerControl())
            if (TPlaylistFrameBase* f = FCore->PlayerControl()->PlaylistFr())
                CopyColumnsToAllPlaylists(f);
        break;
    case plnSelectionChange:
        if (FCore->PlayerControl())
            if (TPlaylistFrameBase* f = FCore->PlayerControl()->PlaylistFr(); f && f->FocusedNode() >= 0)
                if (TPlaylistItem* item = f->NodeItem(f->FocusedNode())) {
                    if (FStatus->StatusBar1->PanelCount() > 0)
                        FStatus->StatusBar1->Panel(0)->SetText(item->FN);
                    if (NotesForm())
                        NotesForm()->SetTxFile(GetCommentFileName(item->FN));
                }
        FTimers->tmrUpdateTagInfo->start(300);
        break;
    case plnNextTrackUpdated:
        UpdateNowPlayingBarMarks();
        FBand->ShowComingUpNext();
        break;
    case plnPlayingTitleUpdate:
        if (pb && pb->CurrentPlaylist())
            if (TPlaylistItem* item = pb->CurrentTrack()) {
                FBand->ShowPlayingTagInfo();
                FBand->NPBar->SetTitle(item->TrackTitle);
                FBand->NPBar->SetHint(FBand->NPBar->Title());
            }
        break;
    case plnPlaylistChanged:
        if (FProfiles)
            FProfiles->MarkProfileChanged();
        MarkActivePlaylistTab();
        break;
    case plnOutro:
        FBand->NextTrackIntroCountdown();
        break;
    case plnCurrentPlaylistChange:
        MarkActivePlaylistTab();
        break;
    case plnTrackEnd:
        if (pb && pb->Options()->Break() != FTransport->btBreak->Down())
            FTransport->btBreak->SetDown(pb->Options()->Break());
        break;
    case plnBreak:
        if (pb && pb->CurrentPlaylist() && pb->CurrentPlaylist() == pb->NextPlaylist()) {
            TPlaylist* pl = pb->CurrentPlaylist();
            const int32_t row = pb->LastStarted().Index + 1;
            if (row >= 0 && row < pl->Count())
                for (int i = 0; i < FProfileWindow->PlaylistTabCount(); ++i)
                    if (TPlaylistFrameBase* f = FProfileWindow->PlaylistTabFrame(i); f && f->Playlist() == pl) {
                        f->ClearSelection();
                        f->SelectNode(f->FindNodeByIndex(row));
                        break;
                    }
        }
        break;
    }
}

void TOnAirBand::NewTrackUpdate()
{
    TPlayback* pb = F.FCore->MainPlayback();
    if (!pb || !pb->CurrentPlaylist())
        return;
    TPlaylistItem* item = pb->CurrentTrack();
    if (!item)
        return;
    // An audio track takes the video window away when the settings ask for it (only a
    // window that exists: none is made for this).
    if (PlayerIni() && PlayerIni()->HideVideoWindowOnAudioTrack && !IsVideoFile(item->FN))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* video = dynamic_cast<TVideoWindowFrm*>(w))
                video->hide();
    PostMessage(F.MessageWindow(), WM_SV_SAVERESUMEPOINT);
    SetNowPlayingTitle(item->TrackTitle);
    if (NotesForm())
        NotesForm()->SetTxFile(GetCommentFileName(item->FN));

    TPlaylistFrameBase* view = nullptr;
    for (int i = 0; i < F.FProfileWindow->PlaylistTabCount() && !view; ++i)
        if (TPlaylistFrameBase* f = F.FProfileWindow->PlaylistTabFrame(i); f && f->Playlist() == pb->CurrentPlaylist())
            view = f;
    if (view) {
        const bool follow = F.mnSelectionFollowsPlayback->isChecked();
        if (follow)
            if (const int32_t node = view->FindNodeByPlaylistItem(item); node >= 0) {
                view->ClearSelection();
                view->SelectNode(node);
            }
        if (F.isVisible() && F.mnUpdateTrackInfo->isChecked() && !follow) {
            F.FTimers->tmrUpdateTagInfo->stop();
            ShowPlayingTagInfo();
        }
        view->RepaintView();
    }
    if (MainProfile() && MainProfile()->CenterList && F.FCore->PlayerControl())
        F.FCore->PlayerControl()->ScrollToTrack(tscCurrent, false, false);
    if (NPBar->VisMode() == visWave && FNPPicture)
        StartTrackWaveform(item->FN, FNPPicture.get());

    if (TPlaybackEngine* e = pb->MainStream()) {
        const int32_t cueIn = e->GetTimeMark(tmCueIn);
        Label10->setText(QString::asprintf("start: %.1fs end: %.1fs", cueIn / 1000.0,
                                           (e->GetTimeMark(tmLen) - e->GetTimeMark(tmCueOut)) / 1000.0));
        if (!FIntroCaptured && !pb->VoicetrackNow())
            ShowIntroProgress(int(item->T.Intro - cueIn));
    }
}

void TOnAirBand::NextTrackIntroCountdown()
{
    TPlayback* pb = F.FCore->MainPlayback();
    if (!pb || pb->StopFlag() || pb->Options()->Break())
        return;
    TPlaylistItem* next = pb->NextTrack();
    if (!next || (pbIntro->isVisible() && FIntroCaptured) || IsVoiceTrack(next->FN, next))
        return;
    TPlaybackEngine* e = pb->MainStream();
    const int32_t outroLeft = e ? e->GetTimeMark(tmOutro) - e->GetTimeMark(tmMix) : 0;
    ShowIntroProgress(outroLeft + next->T.Intro - std::max(next->T.CueIn, 0));
    FIntroCaptured = true;
}

// --- Titles ------------------------------------------------------------------------------------

void TOnAirBand::SetNowPlayingTitle(const QString& ATitle)
{
    lbLastPlayed->SetTitle(NPBar->Title());
    QStringList hint;
    {
        TPlayedHistoryRead history;
        for (const TPlayedTrack& t : history.List()) {
            if (hint.size() == 5)
                break;
            hint << QStringLiteral("(%1) %2").arg(DateTimeToQt(t.TS).toString(QStringLiteral("hh:mm:ss")), t.Title);
        }
    }
    lbLastPlayed->SetHint(hint.join(QStringLiteral("\r\n")));
    lbLastPlayed->update();
    NPBar->WF.clear();
    NPBar->SetTitle(ATitle);
    NPBar->SetHint(ATitle + QStringLiteral(" \r\n\r\n") + MsgStr(46));
    UpdateNowPlayingBarMarks();
    NPBar->update();
    if (F.FPlayerModule)
        F.FPlayerModule->UpdateTrayHint(NPBar->Title());
}

void TOnAirBand::ShowPlayingTagInfo()
{
    TPlayback* pb = F.FCore->MainPlayback();
    TPlaylistFrameBase* shown = F.FCore->PlayerControl() ? F.FCore->PlayerControl()->PlaylistFr() : nullptr;
    // The current item by its row, when its view is the one shown; else the focused row.
    if (pb && pb->CurrentTrack() && shown && shown->Playlist() == pb->CurrentPlaylist() &&
        F.mnUpdateTrackInfo->isChecked() && !F.mnSelectionFollowsPlayback->isChecked())
        F.FLeftPanel->ShowTagInfoOf(pb->CurrentPlaylist()->IndexOf(pb->CurrentTrack()));
    else
        F.RefreshTagInfo();
}

void TOnAirBand::ShowComingUpNext()
{
    if (!F.FCore->PlayerControl())
        return;
    QString title = F.FCore->PlayerControl()->NextTrackTitle();
    // A playlist that ran out offers its last track, played, again as the next one (Play
    // starts it again): nothing comes up next. A repeated track or list is still to come.
    if (TPlayback* pb = F.FCore->MainPlayback(); pb && pb->NextTrack() && pb->NextPlaylist() &&
                                            !pb->Options()->RepeatTrack() && !pb->Options()->RepeatList()) {
        const int32_t last = pb->NextPlaylist()->Count() - 1;
        const bool lastStarted = pb->LastStarted().Playlist == pb->NextPlaylist() && pb->LastStarted().Index == last;
        if (pb->NextPlaylist()->IndexOf(pb->NextTrack()) == last && (lastStarted || pb->NextTrack()->Played))
            title.clear();
    }
    lNextTrack->SetTitle(title);
    lNextTrack->SetHint(title);
}

void TOnAirBand::ShowStoppedDisplay()
{
    const TPlayerIni* ps = PlayerIni();
    const QString empty = ps ? ps->StrNowPlayingEmpty : QString();
    SetNowPlayingTitle(empty);
    NPBar->Clear();
    if (!RelayIsActive() && !(ps && ps->DoNotSendEmptyTitleWhenStopped))
        UpdateBroadcastTitle(empty, nullptr);
    // The export's stopped form: StrNowPlayingEmpty as the file name, no next or previous.
    if (TRemoteServices* remote = RemoteServices())
        remote->ExportNowPlayingStopped();
}

void TOnAirBand::UpdateNowPlayingBarMarks()
{
    TPlayback* pb = F.FCore->MainPlayback();
    if (!pb || !pb->CurrentPlaylist())
        return;
    TPlaylistItem* item = pb->CurrentTrack();
    TPlaybackEngine* e = pb->MainStream();
    if (!item || !e)
        return;
    const int32_t endSilence = e->GetTimeMark(tmLen) - e->GetTimeMark(tmCueOut);
    NPBar->SetLen(e->GetTimeMark(tmCueOut));
    NPBar->MixPoint = std::max(0, e->GetTimeMark(tmMix) - endSilence);
    NPBar->FadeOut = std::max(0, e->GetTimeMark(tmFadeOut) - endSilence);
    NPBar->Intro = item->T.Intro;
    NPBar->Outro = item->T.Outro - endSilence;
    NPBar->VOPos = e->VOPos();
    NPBar->VOLen = e->VOLen();
    NPBar->NeedRedraw();
}

// --- Intro countdown ------------------------------------------------------------------------------

void TOnAirBand::ShowIntroProgress(int AIntroMs)
{
    if (AIntroMs <= 0) {
        pbIntro->SetMax(1);
        lbIntro->setVisible(false);
        pbIntro->setVisible(false);
    }
    if (FTopPanelMode == 0 && AIntroMs > 500) {
        pbIntro->SetMax(AIntroMs);
        pbIntro->GotoMax();
        lbIntro->setVisible(true);
        pbIntro->setVisible(true);
    }
}

void TOnAirBand::IntroPosChange()
{
    if (pbIntro->Pos() >= pbIntro->Max()) {
        lbIntro->setVisible(false);
        pbIntro->setVisible(false);
        pbIntro->SetMax(1);
        FIntroCaptured = false;
    } else if (F.FCore->MainPlayback() && F.FCore->MainPlayback()->PlaybackState() == psPlay) {
        lbIntro->setText(QString::asprintf("%.1f", double(pbIntro->Max() - pbIntro->Pos()) / 1000));
    }
}

// --- Counters ------------------------------------------------------------------------------------

void TOnAirBand::SetEdToEndOpaque(bool AOpaque)
{
    EdToEnd->setAutoFillBackground(AOpaque);
    if (AOpaque) {
        QPalette p = EdToEnd->palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x80));
        EdToEnd->setPalette(p);
    }
}

void TOnAirBand::FlashRemainingTime()
{
    const int old = FFlashTag;
    FFlashTag = 1 - FFlashTag;
    SetEdToEndOpaque(old == 1);
}

bool TOnAirBand::RemainingTimeFlashes(int64_t ALeftMs, int64_t AEndMs, int AFlashMs, int AExcludeMs)
{
    return ALeftMs < int64_t(AFlashMs) + 400 && (AExcludeMs == 0 || AExcludeMs < AEndMs);
}

void TOnAirBand::RefreshCounters()
{
    ++FCounterTicks;
    TPlayback* pb = F.FCore->MainPlayback();
    TPlaybackEngine* e = pb ? pb->MainStream() : nullptr;
    const int64_t p = e ? e->GetPlaybackPos() : 0;

    lbAutoIntro->setVisible(e && e->AJBeforeStart() != -1);
    if (lbAutoIntro->isVisible() && FCounterTicks % 5 == 0)
        lbAutoIntro->move(edToEnd2->geometry().right() + ScaleForPPI(6), edToEnd2->y());

    const TPlaybackState state = pb ? pb->PlaybackState() : psNone;
    if (state != psPlay && state != psPause) {
        EdToEnd->setText(QStringLiteral("00:00.0"));
        edToEnd2->setText(QStringLiteral("00:00.0"));
        TrackEndFlashTmr->stop();
        SetEdToEndOpaque(false);
        NPBar->SetPos(0);
        return;
    }
    const int64_t end = pb->PlaybackEndPos();
    EdToEnd->setVisible(e && e->GetPlaybackLen() > 0);
    if (EdToEnd->isVisibleTo(EdToEnd->parentWidget()) || !EdToEnd->isHidden()) {
        EdToEnd->setText(QStringLiteral("\u2013 ") + FormatMsMinSecTenths(end - p));
        const TProfileStd* prof = MainProfile();
        const int flash = prof ? prof->FlashFinishingTrackMs : 0;
        const int exclude = prof ? prof->FlashFinishingExcludeMs : 0;
        if (RemainingTimeFlashes(end - p, end, flash, exclude)) {
            if (!TrackEndFlashTmr->isActive())
                TrackEndFlashTmr->start();
        } else {
            TrackEndFlashTmr->stop();
            SetEdToEndOpaque(false);
        }
    }
    NPBar->SetPos(p);
    edToEnd2->setText(FormatMsMinSecTenths(p));
    if (e) {
        if (const int32_t remain = e->AJRemain(); remain >= 1)
            lbAutoIntro->setText(QStringLiteral("AutoIntro \u2013%1").arg(FormatMsMinSecTenths(remain)));
        else if (const int32_t before = e->AJBeforeStart(); before > 0)
            lbAutoIntro->setText(QStringLiteral("AutoIntro starts in %1").arg(FormatMsMinSecTenths(before)));
    }
}

// --- Once a second ---------------------------------------------------------------------------------

void TOnAirBand::UpdateTimeLabels()
{
    ++FTimeLabelRuns;
    FLastTimeLabelsTick = F.ClockTick();
    const TProfileStd* prof = MainProfile();
    const QDateTime now = DateTimeToQt(F.ClockNow());
    const QLocale locale;
    lbTimeDisplay->setText(prof && prof->ForceClock24h ? now.toString(QStringLiteral("HH:mm:ss"))
                                                       : locale.toString(now.time(), QLocale::LongFormat));
    lbTodayDate->setText(locale.toString(now.date(), QStringLiteral("ddd ")) +
                         locale.toString(now.date(), QLocale::ShortFormat));
    const int info = prof ? prof->MainWindowInfo : 0;
    if (info == 0) {
        const int left = 3600 - now.time().minute() * 60 - now.time().second();
        lbThisHour->setText(QString::asprintf("%.2d:%.2d", left / 60, left % 60));
    } else if (info == 1 && FTimeLabelRuns % 10 == 1) {
        UpdateWeatherLine();
    }

    // 4: the upcoming event's countdown, while its event is still listed.
    if (lScheduleEventToStart->isVisibleTo(pnNextTrack)) {
        const QString id = lScheduleEventToStart->property("EventId").toString();
        TScheduleList& events = SchedulerEvents();
        for (int i = 0; i < events.Count(); ++i)
            if (events.Items(i)->Id == id) {
                lScheduleEventToStart->setText(events.Items(i)->TimeToStart);
                break;
            }
    }

    // 5: DTMF panel.
    if (F.FStatus->StatusBar1->PanelCount() > 3) {
        TwmxStatusPanel* dtmf = F.FStatus->StatusBar1->Panel(3);
        if (DTMFCheckerWanted()) {
            QString status;
            const int source = PlayerIni() ? PlayerIni()->DTMFSource : 0;
            if (!DTMFCheckerActive()) {
                status = QStringLiteral("error");
            } else if (source == 1) {
                const QString text = GetDTMFSourceStatus();
                dtmf->SetHint(text);
                status = text.startsWith(QStringLiteral("[OK]")) ? QString() : QStringLiteral("connecting");
            }
            dtmf->SetVisible(!status.isEmpty());
            dtmf->SetText(QStringLiteral("DTMF: ") + status);
        } else {
            dtmf->SetVisible(false);
        }
    }

    // 6-8: listeners, tray hint, the current item's listener count.
    const int32_t total = GetTotalListeners();
    if (F.FStatus->StatusBar1->PanelCount() > 2)
        F.FStatus->StatusBar1->Panel(2)->SetText(QStringLiteral("%1: |%2|  %3: |%4|")
                                          .arg(MsgStr(39))
                                          .arg(total)
                                          .arg(MsgStr(40))
                                          .arg(GetPeakListeners()));
    if (F.FPlayerModule)
        F.FPlayerModule->UpdateTrayHint(NPBar->Title());
    TPlayback* pb = F.FCore->MainPlayback();
    TPlaylist* pl = pb ? pb->CurrentPlaylist() : nullptr;
    TPlaylistItem* cur = pl ? pb->CurrentTrack() : nullptr;
    if (cur)
        cur->Listeners = total;

    // 9-10: playing time left.
    const TPlaybackOptions* opt = pb ? pb->Options() : nullptr;
    if (!pl || !opt || opt->Shuffle() || opt->RepeatTrack() || opt->RepeatList()) {
        F.Label29->setVisible(false);
    } else {
        const int32_t i = cur ? pl->IndexOf(cur) + 1 : 0;
        const int32_t count = pl->Count();
        if (count - 1 - i >= 2000) {
            F.Label29->setVisible(false);
        } else {
            TPlaybackEngine* e = pb->MainStream();
            const int64_t p = e ? e->GetPlaybackPos() : 0;
            int64_t total = cur ? std::max<int64_t>(0, F.FCore->PlayerControl()->GetItemDuration(cur, true) - p) : 0;
            for (int32_t k = i; k < count; ++k)
                total += F.FCore->PlayerControl()->GetItemDuration(pl->GetPlaylistItem(k), k != count - 1);
            F.Label29->setText(MsgStr(22) + QStringLiteral(" ") + FormatDurationMs(total, MsgStr(51)));
            F.Label29->setVisible(true);
        }
    }
    if (F.Label29->isVisibleTo(F.Label29->parentWidget()) && F.lbTracks->isVisibleTo(F.lbTracks->parentWidget()) &&
        F.lbTracks->geometry().right() >= F.Label29->x())
        F.Label29->setVisible(false);

    // 11: the stream archive's running time.
    if (F.FStatus->StatusBar1->PanelCount() > 1) {
        TwmxStatusPanel* rec = F.FStatus->StatusBar1->Panel(1);
        if (StreamArchiveActive()) {
            const int64_t s = std::max<int64_t>(0, (F.ClockTick() - GetArchiveStartTick()) / 1000);
            rec->SetText(s >= 3600 ? QString::asprintf("%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60))
                                   : QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60)));
            rec->SetVisible(true);
        } else {
            rec->SetVisible(false);
        }
    }
    SchedulerState().UpdateRunIn();
}

void TOnAirBand::UpdateWeatherLine()
{
    UpdateClockWeatherText(true);
    QString text = GetClockWeatherText();
    const QFileInfo file(GetDataFolder() + QStringLiteral("Temp/weather.ini"));
    const double validDays = (PlayerIni() ? PlayerIni()->WeatherValidPeriod : 0) / 24.0;
    if (file.exists() && F.ClockNow() - DateTimeFromQt(file.lastModified()) <= validDays) {
        text = ExpandWeatherTokens(text);
        lbThisHour->setToolTip(QStringLiteral("Last updated: %1")
                                   .arg(QLocale().toString(file.lastModified(), QLocale::ShortFormat)));
    } else {
        lbThisHour->setToolTip(QString());
    }
    for (const char* token : {"?temp_f", "?temp", "?humidity"})
        text.replace(QString::fromLatin1(token), QStringLiteral("--"));
    lbThisHour->setText(text);
}

// --- Layout of the band -----------------------------------------------------------------------------

void TOnAirBand::UpdateTopPanelProportions()
{
    // A band not on the screen has no width of its own yet: the first show computes.
    if (F.width() == F.FLastAutoPanelSizeWidth || !Panel15->isVisible())
        return;
    F.FLastAutoPanelSizeWidth = F.width();
    const TProfileStd* prof = MainProfile();
    const int a = Panel15->width() - 2 * Panel15->handleWidth();
    if (!prof || a <= 0)
        return;
    // The profile's first-run shares (1.65 each) and any pair that leaves the now-playing
    // slot no room would squeeze the outer slots to their captions: those take a quarter each.
    double p0 = prof->NPPanelProp0, p1 = prof->NPPanelProp1;
    if (!(p0 > 0 && p1 > 0 && p0 + p1 <= 0.8))
        p0 = p1 = 0.25;
    const int last = int(std::trunc(a * p0));
    const int next = int(std::trunc(a * p1));
    const int now = std::max(0, a - last - next);
    Panel15->setSizes({last, now, next});
    edToEnd2->setVisible(now >= ScaleForPPI(120));
}

void TOnAirBand::ApplyBandScale(bool AForce)
{
    if (!Panel28 || !EdToEnd)
        return;
    const double scale = std::clamp(std::min(F.width() / 1280.0, F.height() / 720.0), 1.0, 1.5);
    if (!AForce && std::abs(scale - FBandScale) < 0.02)
        return;
    FBandScale = scale;
    const auto grown = [scale](int APixels) { return int(std::lround(APixels * scale)); };
    QFont clock = lbTimeDisplay->font();
    clock.setPixelSize(grown(ScaleForPPI(17)));
    lbTimeDisplay->setFont(clock);
    lbThisHour->setFont(clock);
    Panel28->setFixedWidth(grown(ScaleForPPI(140)));
    if (const TProfileStd* prof = MainProfile()) {
        QFont counters = TFontToQFont(*prof->GetCountersFont());
        if (counters.pixelSize() > 0)
            counters.setPixelSize(grown(counters.pixelSize()));
        else
            counters.setPointSizeF(counters.pointSizeF() * scale);
        EdToEnd->setFont(counters);
        edToEnd2->setFont(counters);
    }
    if (FTopPanelMode != 0)
        return;
    // The clock's two lines need a taller bar; the band grows by as much.
    const int bar = std::max(ScaleForPPI(47), 2 * QFontMetrics(clock).height() + ScaleForPPI(5));
    F.FAppearance->FitCounterLabels();
    Panel1->setFixedHeight(Panel1->minimumHeight() + bar - ScaleForPPI(47));
    for (TNowPlayingBar* b : {lbLastPlayed, NPBar, lNextTrack, lScheduleEvent, NowPlayingBar1})
        b->setFixedHeight(bar);
}

void TOnAirBand::ApplyTopPanelMode(int AMode)
{
    if (AMode == FTopPanelMode)
        return;
    QAction* item = AMode == 0 ? F.mnTopFull : AMode == -1 ? F.mnTopMinimal : F.mnTopHide;
    if (AMode == -2) {
        Panel1->setVisible(false);
        Panel10->setVisible(false);
    } else if (AMode == 0 || AMode == -1) {
        const bool full = AMode == 0;
        Panel1->setVisible(true);
        Panel10->setVisible(true);
        int h;
        if (full) {
            const QFontMetrics fm(EdToEnd->font());
            Panel1->setFixedHeight(fm.height() + ScaleForPPI(64));
            EdToEnd->setFixedHeight(fm.height() + ScaleForPPI(3));
            edToEnd2->setFixedHeight(fm.height() + ScaleForPPI(3));
            h = ScaleForPPI(47);
        } else {
            Panel1->setFixedHeight(ScaleForPPI(46));
            h = ScaleForPPI(30);
        }
        for (TNowPlayingBar* b : {lbLastPlayed, NPBar, lNextTrack, lScheduleEvent, NowPlayingBar1})
            b->setFixedHeight(h);
        for (QWidget* w : std::initializer_list<QWidget*>{edToEnd2, EdToEnd, Panel12, lbTodayDate, Label11, Label36,
                                                          Label21, lbThisHour})
            w->setVisible(full);
        if (!full) {
            ShowIntroProgress(0);
            lScheduleEventToStart->setVisible(false);
        }
    } else {
        return;
    }
    FTopPanelMode = AMode;
    if (item)
        item->setChecked(true);
    ApplyBandScale(true);
}

// --- The now-playing bar's mouse and focus -------------------------------------------------------

void TOnAirBand::NPBarMouseUp(Qt::MouseButton AButton, int AX)
{
    const TProfileStd* prof = MainProfile();
    TPlayback* pb = F.FCore->MainPlayback();
    if (!prof || !prof->CanChangeTrackPos || !pb)
        return;
    if (AButton == Qt::RightButton) {
        const TPlaybackState state = pb->PlaybackState();
        if ((state != psPlay && state != psPause) || !UAC::HasPerm(ucPlayback, true) || NPBar->width() <= 0)
            return;
        const int64_t pos = NPBar->Len() * int64_t(AX) / NPBar->width();
        NPBar->SetPos(pos);
        pb->SetPlaybackPos(pos);
        pb->UpdateStartTime(pb->CurrentPlaylist(), -1, true);
        ShowIntroProgress(0);
    } else if (AButton == Qt::MiddleButton) {
        const TNPVisMode next = NPBar->VisMode() == visNone       ? visWave
                                : NPBar->VisMode() == visWave ? visSpectrum
                                                              : visNone;
        NPBar->SetVisMode(next);
        if (next == visWave && FNPPicture && pb->CurrentPlaylist())
            if (TPlaylistItem* cur = pb->CurrentTrack())
                StartTrackWaveform(cur->FN, FNPPicture.get());
        if (TPlayerIni* ps = PlayerIni())
            ps->NowPlayingVis = next;
    }
}

void TOnAirBand::NPBarFocusEnter()
{
    TPlayback* pb = F.FCore->MainPlayback();
    const TPlaybackState state = pb ? pb->PlaybackState() : psNone;
    if (state != psPlay && state != psPause) {
        NPBar->SetAdditionalTitle(QString());
        return;
    }
    TPlaybackEngine* e = pb->MainStream();
    const int64_t r = (pb->PlaybackEndPos() - (e ? e->GetPlaybackPos() : 0)) / 1000;
    NPBar->SetAdditionalTitle(QStringLiteral("Remaining: %1 minutes %2 seconds. %3 listeners")
                                  .arg(r / 60)
                                  .arg(r % 60)
                                  .arg(GetTotalListeners()));
}

// --- Logo and clock colour ---------------------------------------------------------------------------

void TOnAirBand::LoadCustomLogo()
{
    const TProfileStd* prof = MainProfile();
    if (!prof || prof->CustomLogoPath.isEmpty())
        return;
    const QPixmap pic(ResolveDataPath(prof->CustomLogoPath));
    if (pic.isNull())
        return;
    Image10->setPixmap(pic);
    Panel12->setFixedWidth(pic.width() + 6);
}

void TOnAirBand::ChangeLogo()
{
    if (!UAC::HasPerm(ucLogo, true))
        return;
    const QString file = OnAskPictureFile ? OnAskPictureFile()
                                          : QFileDialog::getOpenFileName(&F, QString(), QString(),
                                                                         QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (file.isEmpty())
        return;
    try {
        QImageReader reader(file);
        const QImage pic = reader.read();
        if (pic.isNull())
            throw std::runtime_error(reader.errorString().toStdString());
        if (pic.height() == 0)
            return;
        const int w = int(std::lround(double(pic.width()) / pic.height() * 49));
        const QImage logo = pic.scaled(std::max(1, w), 49, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (!logo.save(&buf, "BMP"))
            throw std::runtime_error("the picture could not be written");
        const QString target = GetDataFolder() + QStringLiteral("logo.bmp");
        WriteFileAtomic(target, bytes);
        if (TProfileStd* prof = MainProfile())
            prof->CustomLogoPath = target;
        LoadCustomLogo();
    } catch (const std::exception& ex) {
        MyMessageBox(QStringLiteral("An error occurred while changing logo picture: %1").arg(QString::fromUtf8(ex.what())),
                     QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
}

void TOnAirBand::ClickClockColor()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    QColor c = lbTimeDisplay->palette().color(QPalette::WindowText);
    QStringList custom = prof->CustomColors;
    bool ok;
    if (OnAskColor) {
        ok = OnAskColor(c, custom);
    } else {
        ReadCustomColors(custom);
        c = QColorDialog::getColor(c, &F);
        ok = c.isValid();
        WriteCustomColors(custom);
    }
    if (!ok)
        return;
    lbTimeDisplay->setStyleSheet(QStringLiteral("color: %1").arg(c.name()));
    prof->CustomColors = custom;
    prof->ClockFontColor = RGBColor(c.red(), c.green(), c.blue());
}

// --- Mouse and focus of the band's controls -----------------------------------------------------------

bool TOnAirBand::EventFilter(QObject* AWatched, QEvent* AEvent)
{
    const QEvent::Type t = AEvent->type();
    if (AWatched == NPBar) {
        if (t == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            NPBarMouseUp(me->button(), int(me->position().x()));
        } else if (t == QEvent::FocusIn) {
            NPBarFocusEnter();
        }
    } else if (AWatched == Panel15) {
        // The slots follow the window's width once the band is laid out at it.
        if (t == QEvent::Resize || t == QEvent::Show)
            UpdateTopPanelProportions();
    } else if (AWatched == Image10) {
        if (t == QEvent::MouseButtonDblClick ||
            (t == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(AEvent)->button() == Qt::RightButton)) {
            ChangeLogo();
            return true;
        }
    } else if (AWatched == lbTimeDisplay && t == QEvent::MouseButtonRelease) {
        ClickClockColor();
    } else if (AWatched == lbThisHour && t == QEvent::MouseButtonRelease) {
        if (TProfileStd* prof = MainProfile(); prof && prof->MainWindowInfo == 1) {
            prof->WeatherUnit = 1 - prof->WeatherUnit;
            UpdateClockWeatherText(true);
            UpdateWeatherLine();
        }
    }
    return false;
}

// --- The display threads' bar and meters -----------------------------------------------------------

void TOnAirBand::RegisterVisDisplays(bool ARegister)
{
    if (ARegister) {
        FNPPicture = std::make_unique<TNowPlayingBarPicture>(NPBar);
        FMeterSinks.clear();
        QList<TLevelMeterSink*> sinks;
        for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR}) {
            FMeterSinks.push_back(std::make_unique<TLevelGraphMeter>(m));
            sinks << FMeterSinks.back().get();
        }
        SetVisNowPlayingBar(FNPPicture.get());
        SetVisLevelMeters(sinks);
        return;
    }
    ::StopTrackWaveform();
    if (VisNowPlayingBar() == FNPPicture.get())
        SetVisNowPlayingBar(nullptr);
    SetVisLevelMeters({});
}

bool TOnAirBand::StopTrackWaveform(int)
{
    // The waveform thread writes the bar only while it is the current one: after the stop
    // it touches nothing of the window.
    ::StopTrackWaveform();
    return true;
}
