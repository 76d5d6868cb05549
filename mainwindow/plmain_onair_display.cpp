// The main window's on-air band as playback runs: the player's notifications, the titles of
// the last, current and next tracks, the intro countdown, the counters and the clock block
// once a second.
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

// --- Notifications -------------------------------------------------------------------------------

void TForm1::PlaybackEvent(int AEventType)
{
    // The playback may be null here. The cases that use it test it first, and the others reach it
    // through band methods that make their own check.
    TPlayback* pb = FCore->MainPlayback();
    switch (TPlaybackNotifyType(AEventType)) {
    case plnPlay:
        // Repeat is switched off as the next playback starts. The button and the playback option
        // are both cleared so that what the window shows and what the player does agree.
        if (mnRepeatOffAfterNext && mnRepeatOffAfterNext->isChecked() && FTransport->btRepeat->Down()) {
            FTransport->btRepeat->SetDown(false);
            if (pb)
                pb->Options()->SetRepeatTrack(false);
        }
        // A countdown begun during the previous track's outro has set this flag. Clearing it lets
        // NewTrackUpdate show the new track's own intro and lets the next plnOutro begin another
        // countdown.
        FBand->ResetIntroCaptured();
        break;
    case plnAfterPlay:
        FBand->NewTrackUpdate();
        break;
    case plnStop:
        FBand->ShowStoppedDisplay();
        FBand->ShowComingUpNext();
        FBand->ResetIntroCaptured();
        // Zero takes the hiding branch, which does not depend on the band's mode, so a running
        // countdown disappears in each mode.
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
        // The file name goes to the status bar at once, but the tag panel waits 300 ms. A further
        // selection change restarts the wait, so running quickly down a list does not refresh the
        // panel for each row passed.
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
                // The title is written straight to the bar. SetNowPlayingTitle would copy the
                // bar's old title into the last-track slot and clear the waveform, although the
                // same track is still playing.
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
        // The playback may have changed its Break option by itself, so the button is brought back
        // in line with it when the two differ.
        if (pb && pb->Options()->Break() != FTransport->btBreak->Down())
            FTransport->btBreak->SetDown(pb->Options()->Break());
        break;
    case plnBreak:
        // After a break the row below the last started one is selected, so row 5 if row 4 was
        // started. Nothing is selected when the next track comes from another playlist or when the
        // last started row was the final one.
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

// Brings the band, the notes window and the playlist view to the track that has just started. It
// leaves without changes when there is no current playlist or track.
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
    // The message is posted, not sent, so the resume point is handled from the message loop after
    // this method has returned.
    PostMessage(F.MessageWindow(), WM_SV_SAVERESUMEPOINT);
    // This must come before the waveform is started further down, because SetNowPlayingTitle
    // empties the bar's waveform data.
    SetNowPlayingTitle(item->TrackTitle);
    if (NotesForm())
        NotesForm()->SetTxFile(GetCommentFileName(item->FN));

    // Looks for the tab that shows the playing playlist. It stays null when no tab does, and then
    // the selection, tag panel and repaint steps are skipped.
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
        // The pending delayed refresh is cancelled because the panel is filled right here. With
        // the selection following playback this is left out, as ShowPlayingTagInfo would fall back
        // to the focused row in that case.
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
        // With a cue-in of 1500, a length of 200000 and a cue-out of 197000 the label reads
        // "start: 1.5s end: 3.0s".
        Label10->setText(QString::asprintf("start: %.1fs end: %.1fs", cueIn / 1000.0,
                                           (e->GetTimeMark(tmLen) - e->GetTimeMark(tmCueOut)) / 1000.0));
        // The intro mark counts from the start of the file while playback begins at the cue-in, so
        // an intro of 12000 with a cue-in of 1500 gives a countdown of 10500 ms. A captured
        // countdown is already running and must not be restarted.
        if (!FIntroCaptured && !pb->VoicetrackNow())
            ShowIntroProgress(int(item->T.Intro - cueIn));
    }
}

// Called on plnOutro, while the current track is still playing, to count down to the end of the
// next track's intro. Nothing is shown when playback is to stop or break after this track, as the
// next one will not follow on.
void TOnAirBand::NextTrackIntroCountdown()
{
    TPlayback* pb = F.FCore->MainPlayback();
    if (!pb || pb->StopFlag() || pb->Options()->Break())
        return;
    TPlaylistItem* next = pb->NextTrack();
    // A repeated plnOutro must not restart a countdown that is still on show, and voice tracks get
    // none.
    if (!next || (pbIntro->isVisible() && FIntroCaptured) || IsVoiceTrack(next->FN, next))
        return;
    TPlaybackEngine* e = pb->MainStream();
    const int32_t outroLeft = e ? e->GetTimeMark(tmOutro) - e->GetTimeMark(tmMix) : 0;
    // Adds the stretch between the current track's outro and mix marks to the next track's intro
    // after its cue-in. Marks of 20000 and 5000, an intro of 12000 and a cue-in of 1500 give 15000
    // + 12000 - 1500 = 25500 ms. A negative cue-in counts as 0.
    ShowIntroProgress(outroLeft + next->T.Intro - std::max(next->T.CueIn, 0));
    // From here on NewTrackUpdate leaves the bar alone, until plnPlay, plnStop or the end of the
    // countdown clears the flag.
    FIntroCaptured = true;
}

// --- Titles ------------------------------------------------------------------------------------

void TOnAirBand::SetNowPlayingTitle(const QString& ATitle)
{
    // Has to run before the bar takes the new title, since the bar's present title is the source
    // of the last-track slot.
    lbLastPlayed->SetTitle(NPBar->Title());
    QStringList hint;
    {
        // The inner block ends the history reader before the widgets are updated, so it is held
        // just for the copying of at most five entries.
        TPlayedHistoryRead history;
        for (const TPlayedTrack& t : history.List()) {
            if (hint.size() == 5)
                break;
            hint << QStringLiteral("(%1) %2").arg(DateTimeToQt(t.TS).toString(QStringLiteral("hh:mm:ss")), t.Title);
        }
    }
    lbLastPlayed->SetHint(hint.join(QStringLiteral("\r\n")));
    lbLastPlayed->update();
    // The old track's waveform must not remain under the new title.
    NPBar->WF.clear();
    NPBar->SetTitle(ATitle);
    NPBar->SetHint(ATitle + QStringLiteral(" \r\n\r\n") + MsgStr(46));
    // Sets the marks from the playback's current track. Without a current track or stream it
    // returns early and leaves the marks as they were.
    UpdateNowPlayingBarMarks();
    NPBar->update();
    if (F.FPlayerModule)
        F.FPlayerModule->UpdateTrayHint(NPBar->Title());
}

// The row passed to the panel is an index in the current playlist, so it means the right track
// only while the shown view displays that same playlist. The checks below make sure of this before
// the row is used.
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
        // In a list of 10 the last row is 9. The title is cleared when the next track sits at row
        // 9 and that row was either the last one started or is already marked as played. A last
        // track that is still to be played keeps its title.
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
    // The title goes first, so that the finished track moves to the last-track slot. Clear follows
    // because setting the title may also write marks into the bar.
    SetNowPlayingTitle(empty);
    NPBar->Clear();
    // An active relay keeps its own broadcast title. Otherwise the empty title is sent unless the
    // settings forbid it, and it is also sent when there are no settings.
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
    // The bar ends at the cue-out, not at the end of the file, so the silence after the cue-out is
    // taken off the mix, fade-out and outro marks. A length of 200000 and a cue-out of 197000 give
    // 3000: a mix mark of 8000 becomes 5000, and a fade-out mark of 2000 is held at 0.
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
    // Zero or less ends the countdown in each band mode, for example when the cue-in lies at or
    // beyond the intro mark.
    if (AIntroMs <= 0) {
        pbIntro->SetMax(1);
        lbIntro->setVisible(false);
        pbIntro->setVisible(false);
    }
    // Countdowns appear only in band mode 0 and only above 500 ms. A value from 1 to 500 changes
    // nothing, so a bar already on show stays.
    if (FTopPanelMode == 0 && AIntroMs > 500) {
        // The maximum is the countdown's length in milliseconds. IntroPosChange relies on this
        // when it turns the distance to the maximum into seconds.
        pbIntro->SetMax(AIntroMs);
        pbIntro->GotoMax();
        lbIntro->setVisible(true);
        pbIntro->setVisible(true);
    }
}

void TOnAirBand::IntroPosChange()
{
    // Reaching the maximum ends the countdown and releases the flag, so another one can be
    // captured.
    if (pbIntro->Pos() >= pbIntro->Max()) {
        lbIntro->setVisible(false);
        pbIntro->setVisible(false);
        pbIntro->SetMax(1);
        FIntroCaptured = false;
    } else if (F.FCore->MainPlayback() && F.FCore->MainPlayback()->PlaybackState() == psPlay) {
        // With a maximum of 10500 and a position of 4000 the label reads "6.5". It is rewritten
        // only during play, so it stands still in a pause.
        lbIntro->setText(QString::asprintf("%.1f", double(pbIntro->Max() - pbIntro->Pos()) / 1000));
    }
}

// --- Counters ------------------------------------------------------------------------------------

void TOnAirBand::SetEdToEndOpaque(bool AOpaque)
{
    // Without the fill the palette's background colour has no effect, so it is set only when the
    // fill is switched on.
    EdToEnd->setAutoFillBackground(AOpaque);
    if (AOpaque) {
        QPalette p = EdToEnd->palette();
        p.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x80));
        EdToEnd->setPalette(p);
    }
}

// One step of the blinking. The tag swaps between 0 and 1, and the background is filled on the
// steps that find it at 1, so from a tag of 0 the first step clears and the second fills.
void TOnAirBand::FlashRemainingTime()
{
    const int old = FFlashTag;
    FFlashTag = 1 - FFlashTag;
    SetEdToEndOpaque(old == 1);
}

bool TOnAirBand::RemainingTimeFlashes(int64_t ALeftMs, int64_t AEndMs, int AFlashMs, int AExcludeMs)
{
    // With AFlashMs 10000 the blinking starts below 10400 ms left. With AExcludeMs 30000 an item
    // ending at 20000 never blinks, nor does one ending at exactly 30000. The cast keeps the sum
    // from overflowing an int.
    return ALeftMs < int64_t(AFlashMs) + 400 && (AExcludeMs == 0 || AExcludeMs < AEndMs);
}

void TOnAirBand::RefreshCounters()
{
    ++FCounterTicks;
    TPlayback* pb = F.FCore->MainPlayback();
    TPlaybackEngine* e = pb ? pb->MainStream() : nullptr;
    const int64_t p = e ? e->GetPlaybackPos() : 0;

    lbAutoIntro->setVisible(e && e->AJBeforeStart() != -1);
    // The AutoIntro label stands to the right of the elapsed time, whose width may change with its
    // text. Its place is corrected on every fifth run, not on each one.
    if (lbAutoIntro->isVisible() && FCounterTicks % 5 == 0)
        lbAutoIntro->move(edToEnd2->geometry().right() + ScaleForPPI(6), edToEnd2->y());

    const TPlaybackState state = pb ? pb->PlaybackState() : psNone;
    // Any state but playing or paused resets the counters and leaves. A null playback counts as
    // psNone, so pb needs no further check below this block.
    if (state != psPlay && state != psPause) {
        EdToEnd->setText(QStringLiteral("00:00.0"));
        edToEnd2->setText(QStringLiteral("00:00.0"));
        TrackEndFlashTmr->stop();
        // Stopping the timer alone could leave the label filled, if the last blink step had filled
        // it.
        SetEdToEndOpaque(false);
        NPBar->SetPos(0);
        return;
    }
    const int64_t end = pb->PlaybackEndPos();
    EdToEnd->setVisible(e && e->GetPlaybackLen() > 0);
    // This asks whether the label itself is hidden, not whether the window is on screen, so the
    // text stays current while the window is hidden.
    if (EdToEnd->isVisibleTo(EdToEnd->parentWidget()) || !EdToEnd->isHidden()) {
        EdToEnd->setText(QStringLiteral("\u2013 ") + FormatMsMinSecTenths(end - p));
        const TProfileStd* prof = MainProfile();
        const int flash = prof ? prof->FlashFinishingTrackMs : 0;
        const int exclude = prof ? prof->FlashFinishingExcludeMs : 0;
        if (RemainingTimeFlashes(end - p, end, flash, exclude)) {
            // Starting a running timer again would begin its interval anew. If this method ran
            // more often than that interval, the label would never blink.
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
        // Time remaining comes before time to the start. When neither applies the label keeps its
        // last text, and its visibility is decided above.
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
        // Seconds left in the hour: at 14:45:30 it is 3600 - 2700 - 30 = 870, shown as "14:30". On
        // the full hour it shows "60:00".
        const int left = 3600 - now.time().minute() * 60 - now.time().second();
        lbThisHour->setText(QString::asprintf("%.2d:%.2d", left / 60, left % 60));
    } else if (info == 1 && FTimeLabelRuns % 10 == 1) {
        // Runs on the 1st, 11th, 21st pass and so on, so the line is filled on the very first pass
        // and then about every ten seconds.
        UpdateWeatherLine();
    }

    // 4: the upcoming event's countdown, while its event is still listed.
    if (lScheduleEventToStart->isVisibleTo(pnNextTrack)) {
        // The event is looked up by its id on each pass, not held by pointer, since the list may
        // have changed in between. If it is gone, the label keeps its last text.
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
                // An empty status means there is nothing to report and hides the panel below. Only
                // an error or a source still connecting makes it visible.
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
    // Rewritten on each pass, so the item keeps the last count taken while it was current.
    if (cur)
        cur->Listeners = total;

    // 9-10: playing time left.
    const TPlaybackOptions* opt = pb ? pb->Options() : nullptr;
    // Shuffle and repeat leave no fixed end to the list, so no remaining time is given.
    if (!pl || !opt || opt->Shuffle() || opt->RepeatTrack() || opt->RepeatList()) {
        F.Label29->setVisible(false);
    } else {
        // The first row after the current one. Without a current item it is 0 and the whole list
        // is counted.
        const int32_t i = cur ? pl->IndexOf(cur) + 1 : 0;
        const int32_t count = pl->Count();
        // The sum is made anew on each pass in the main thread, so long lists are left out. Of
        // 2500 rows with row 100 playing, 2398 reach the limit and hide the label; with row 500
        // playing, 1998 do not.
        if (count - 1 - i >= 2000) {
            F.Label29->setVisible(false);
        } else {
            TPlaybackEngine* e = pb->MainStream();
            const int64_t p = e ? e->GetPlaybackPos() : 0;
            // This total is a duration and hides the listener count of the same name. The current
            // item adds just what is left of it, and never less than 0.
            int64_t total = cur ? std::max<int64_t>(0, F.FCore->PlayerControl()->GetItemDuration(cur, true) - p) : 0;
            for (int32_t k = i; k < count; ++k)
                total += F.FCore->PlayerControl()->GetItemDuration(pl->GetPlaylistItem(k), k != count - 1);
            F.Label29->setText(MsgStr(22) + QStringLiteral(" ") + FormatDurationMs(total, MsgStr(51)));
            F.Label29->setVisible(true);
        }
    }
    // Must follow the code that shows the label: it takes the label away again when the track
    // counter reaches into it. The next pass decides afresh.
    if (F.Label29->isVisibleTo(F.Label29->parentWidget()) && F.lbTracks->isVisibleTo(F.lbTracks->parentWidget()) &&
        F.lbTracks->geometry().right() >= F.Label29->x())
        F.Label29->setVisible(false);

    // 11: the stream archive's running time.
    if (F.FStatus->StatusBar1->PanelCount() > 1) {
        TwmxStatusPanel* rec = F.FStatus->StatusBar1->Panel(1);
        if (StreamArchiveActive()) {
            // The difference of the ticks is turned into whole seconds, with a start later than
            // the present tick counting as 0. 125 seconds show as "02:05" and 3725 as "1:02:05".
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
    // The text is refreshed before it is read on the next line, so the label does not get the
    // previous one.
    UpdateClockWeatherText(true);
    QString text = GetClockWeatherText();
    const QFileInfo file(GetDataFolder() + QStringLiteral("Temp/weather.ini"));
    // The setting is in hours while the clock's differences are in days, so 6 hours become 0.25.
    // Without settings the period is 0, and a file with any age counts as out of date.
    const double validDays = (PlayerIni() ? PlayerIni()->WeatherValidPeriod : 0) / 24.0;
    if (file.exists() && F.ClockNow() - DateTimeFromQt(file.lastModified()) <= validDays) {
        text = ExpandWeatherTokens(text);
        lbThisHour->setToolTip(QStringLiteral("Last updated: %1")
                                   .arg(QLocale().toString(file.lastModified(), QLocale::ShortFormat)));
    } else {
        lbThisHour->setToolTip(QString());
    }
    // "?temp_f" has to be replaced before "?temp", which is its beginning; the other way round it
    // would end up as "--_f". This also covers tokens that the expansion left in place, so no raw
    // token of these three reaches the label.
    for (const char* token : {"?temp_f", "?temp", "?humidity"})
        text.replace(QString::fromLatin1(token), QStringLiteral("--"));
    lbThisHour->setText(text);
}
