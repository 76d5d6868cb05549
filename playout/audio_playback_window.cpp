// TPlayback: its message window, timers, network-stream notices and change events.

#include "playout/audio_playback_controller.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

namespace {

constexpr UINT_PTR kNextTrackTimerId = 1;
constexpr UINT_PTR kEvalNextTrackTimerId = 2;

} // namespace

// The wish is kept in FNextTrackTimerOn even when there is no window to carry a timer. Calling
// this again while the timer runs adds no second one: SetTimer with the same id replaces it and
// starts the 50 ms afresh.
void TPlayback::SetNextTrackTimer(bool AOn)
{
    FNextTrackTimerOn = AOn;
    if (!FWnd)
        return;
    if (AOn)
        SetTimer(FWnd->Handle(), kNextTrackTimerId, 50);
    else
        KillTimer(FWnd->Handle(), kNextTrackTimerId);
}

// Works as SetNextTrackTimer does, with a period of 100 ms and an id of its own, so either timer
// can be stopped without touching the other.
void TPlayback::SetEvalNextTrackTimer(bool AOn)
{
    FEvalNextTrackTimerOn = AOn;
    if (!FWnd)
        return;
    if (AOn)
        SetTimer(FWnd->Handle(), kEvalNextTrackTimerId, 100);
    else
        KillTimer(FWnd->Handle(), kEvalNextTrackTimerId);
}

// One step of the track change, reached from WM_TIMER and directly from WM_SV_ADVANCE with amNow.
// The timer is switched off first, so each start gives one tick and a further step needs
// SetNextTrackTimer(true) again.
void TPlayback::NextTrackTimer()
{
    SetNextTrackTimer(false);
    if (FInNextTrackTimer)
        return;
    FInNextTrackTimer = true;
    try {
        // Finished streams are cleaned up even while FStopFlag is set; only the mixing is skipped
        // then.
        FStreamManager->CleanupStreams();
        if (!FStopFlag)
            EngineMix(MainStream());
    } catch (...) {
        // Without this reset every later step would return at the guard above. The exception
        // itself travels on to the caller.
        FInNextTrackTimer = false;
        throw;
    }
    FInNextTrackTimer = false;
}

// Clears handled for messages and timer ids it doesn't know, so the caller can tell them from its
// own; the result is 0 either way.
LRESULT TPlayback::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Nothing may leave a message handler as an exception: it is logged instead.
    try {
        switch (Msg) {
        case WM_SV_ADVANCE:
            if (wParam == amRunGoesOn) {
                // A message whose lParam differs from the present FRunSlice belongs to another run
                // and is dropped, as is one that arrives after a stop.
                if (lParam == FRunSlice && !FStopFlag && FExpectedPlaying)
                    Play(-1, false);
            } else if (wParam == amNow) {
                // amNow does the step within this message; the remaining values wait for the 50 ms
                // timer, and amTimerFresh resets the start run before that.
                ResetStartRun();
                NextTrackTimer();
            } else {
                if (wParam == amTimerFresh)
                    ResetStartRun();
                SetNextTrackTimer(true);
            }
            break;
        case WM_SV_NEXTTRACKRESOLVED:
            if (FNextPlaylist && FNextTrack) {
                FNextTrack->InfoLoaded = false;
                FNextPlaylist->LoadTrackInfo();
            } else
                NextTrackUpdated();
            break;
        case WM_SV_STREAMEVENT:
            HandleNetStreamMessage(int32_t(wParam), int32_t(lParam));
            break;
        case WM_TIMER:
            if (wParam == kNextTrackTimerId)
                NextTrackTimer();
            else if (wParam == kEvalNextTrackTimerId)
                EvalNextTrackTimer();
            else
                handled = false;
            break;
        default:
            handled = false;
        }
    } catch (const std::exception& e) {
        DoReportEvent(QString::fromUtf8(e.what()), 0);
    }
    return 0;
}

// Finds the engine and the playlist item for AItemId, then acts on the code. Either may be absent,
// so each case tests what it uses.
void TPlayback::HandleNetStreamMessage(int32_t ACode, int32_t AItemId)
{
    if (FSilenceDetector)
        FSilenceDetector->Reset();
    TPlaybackEngine* e = nullptr;
    // The preloaded engine is passed over here and tried only afterwards, so when it shares its
    // item id with a stream in the list, the one in the list wins.
    for (auto& x : FStreamManager->List())
        if (x->ItemId() == AItemId && x->Kind() == pkNetworkStream && x.get() != FPreloaded.E.get()) {
            e = x.get();
            break;
        }
    if (!e && FPreloaded.E && FPreloaded.E->ItemId() == AItemId && FPreloaded.E->Kind() == pkNetworkStream)
        e = FPreloaded.E.get();
    // A null engine casts to null, so net is null both when no engine was found and when the
    // engine lacks this interface.
    auto* net = dynamic_cast<INetStreamEngineInfo*>(e);
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->GetItemById(AItemId) : nullptr;
    const TProfileSettings& prof = Prof();

    switch (ACode) {
    case 0:
        if (net && net->HasNetStream() && item) {
            const QString status = net->NetStatus();
            const QString a = QStringLiteral("[%1]").arg(status);
            const QString b = prof.HideStreamURL ? PS().StrStreamHideURL : StripItemDuration(item->FN);
            // With status "Connecting" and the name "Radio" the title becomes "[Connecting]
            // Radio"; with an empty status it is just "Radio".
            item->TrackTitle = status.isEmpty() ? b : a + u' ' + b;
            FCurrentPlaylist->DoPlaylistUpdated();
        }
        break;
    case 1:
        if (e) {
            if (net)
                net->StartStreamChecker();
            const bool preloadedHere =
                FPreloaded.E && FPreloaded.E->Kind() == pkNetworkStream && FPreloaded.E->ItemId() == AItemId;
            // A preloaded stream gets its checker started but no fade-in, as its turn to play has
            // not come.
            if (!preloadedHere)
                e->FadeIn();
            if (OnNetStreamReady)
                OnNetStreamReady(this);
        }
        break;
    case 3:
        if (item && net && net->HasNetStream()) {
            const QString song = net->NetSongTitle();
            const QString name = net->NetStreamName();
            QString title = song;
            if (prof.IncludeStreamNameInTitle)
                title = song.trimmed().isEmpty() ? name : QStringLiteral("%1 (%2)").arg(song, name);
            const bool isPreloaded = e == FPreloaded.E.get();
            // A broadcast title set on the item overrides what the stream sends, but only for the
            // current or the preloaded track. FCurrentPlaylist can't be null here, since item came
            // from it.
            if ((item == FCurrentPlaylist->CurrentTrack() || isPreloaded) && !item->BroadcastTitle.isEmpty())
                title = item->BroadcastTitle;
            item->TrackTitle = title;
            if (isPreloaded) {
                FPreloaded.StreamTitle = title;
                FPreloaded.NeedSendTitle = true;
            }
            FCurrentPlaylist->DoPlaylistUpdated();
            if (e == MainStream() && OnPlayingTitleUpdate)
                OnPlayingTitleUpdate(this);
        }
        break;
    case 4:
        if (net && net->HasNetStream()) {
            const int code = net->NetErrorCode();
            DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetAudioErrorText(code)),
                          0);
        }
        break;
    default:
        break;
    }
}

void TPlayback::QueueChanged()
{
    InvalidateNextTrack();
    QList<TPlaylist*> done;
    for (int32_t i = 0; i < FPlaybackQueue->Count(); ++i) {
        // A playlist queued several times is refreshed once: a queue of A, B, A updates A and B.
        // DoPlaylistUpdated is called only on a playlist that is still registered.
        TPlaylist* pl = FPlaybackQueue->GetItem(i).Playlist;
        if (pl && !done.contains(pl) && IsPlaylistRegistered(pl)) {
            done.append(pl);
            pl->DoPlaylistUpdated();
        }
    }
    if (OnPlaybackQueueChange)
        OnPlaybackQueueChange();
}

void TPlayback::PlaylistChanged(TPlaylist* APlaylist)
{
    // Only these two lists bear on the choice of the next track; the event below is raised for any
    // playlist.
    if (APlaylist == FCurrentPlaylist || APlaylist == FNextPlaylist)
        InvalidateNextTrack();
    if (OnPlaylistChange)
        OnPlaylistChange(this, APlaylist);
}
