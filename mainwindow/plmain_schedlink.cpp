// The scheduler's link to the main window's player.
#include "mainwindow/plmain_schedlink.h"

#include "audio/audio_playback.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "playout/sv_overlay.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_overlay.h"

#include <memory>

namespace {

// Answers the scheduler from the form's current state. Nothing about playback is cached here, so a
// changed controller or stream is seen at the next call.
class TMainSchedulerLink final : public TSchedulerPlayerLink
{
public:
    explicit TMainSchedulerLink(TForm1* AForm) : FForm(AForm) {}
    TForm1* Form() const { return FForm; }

    IPlaylistPlayback* MainPlayback() override { return FForm->MainPlaybackController(); }
    bool Playing() override { return FForm->MainPlaybackState() == psPlay; }
    bool Paused() override { return FForm->MainPlaybackState() == psPause; }
    int64_t RemainingMs() override
    {
        TPlaybackEngine* e = Engine();
        // Widened to 64 bits before the subtraction. An end at 180000 and a position of 175000
        // leave 5000 ms; without a stream the answer is 0. The difference is not clamped, so a
        // position past the end gives a negative value.
        return e ? int64_t(e->GetPlaybackEndPos()) - e->GetPlaybackPos() : 0;
    }
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override { FForm->Core()->DoStartPlayback(AIndex, AFadeMs); }
    bool MicOn() override { return FForm->MicOn(); }
    void PauseSelChange(bool APause) override
    {
        TPlayback* c = FForm->MainPlaybackController();
        const TPlaylist* current = c ? c->CurrentPlaylist() : nullptr;
        if (!current)
            return;
        // The loop does not stop at the first hit, so every playlist pane showing the current list
        // gets the same pause state.
        for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
            if (auto* fr = dynamic_cast<TPlaylistFr*>(f); fr && fr->Playlist() == current)
                fr->SetPauseSelChange(APause);
    }
    void OpenOverlay(const TOverlayOpenParams& AParams) override
    {
        if (TOverlayManager* m = OverlayManager())
            OpenSchedulerOverlay(*m, AParams);
    }
    void ProcessDTMFExit(const QString& ADtmf) override
    {
        if (TOverlayManager* m = OverlayManager())
            m->CloseByDtmf(ADtmf);
    }
    int64_t PlaybackMixPosMs() override
    {
        TPlayback* c = FForm->MainPlaybackController();
        return c ? c->PlaybackMixPos() : 0;
    }
    int64_t PlaybackPosMs() override
    {
        TPlaybackEngine* e = Engine();
        return e ? e->GetPlaybackPos() : 0;
    }
    int64_t NextTrackDurationMs() override
    {
        TPlayback* c = FForm->MainPlaybackController();
        const TPlaylistItem* next = c ? c->NextTrack() : nullptr;
        return next ? next->GetDuration() : 0;
    }
    int64_t MixTimeMarkMs() override
    {
        TPlaybackEngine* e = Engine();
        return e ? e->GetTimeMark(tmMix) : 0;
    }

private:
    // Both the controller and its stream can be missing, so callers must test the result for null.
    TPlaybackEngine* Engine() const
    {
        TPlayback* c = FForm->MainPlaybackController();
        return c ? c->MainStream() : nullptr;
    }
    TForm1* FForm;
};

// Owns the link; the scheduler holds just a plain pointer to it.
std::unique_ptr<TMainSchedulerLink> GLink;

} // namespace

void InstallMainSchedulerLink(TForm1* AForm)
{
    GLink = std::make_unique<TMainSchedulerLink>(AForm);
    SetSchedulerPlayer(GLink.get());
}

void RemoveMainSchedulerLink(TForm1* AForm)
{
    // A form that is closing must not take away a link installed since for another form.
    if (!GLink || GLink->Form() != AForm)
        return;
    // The scheduler's pointer is cleared before the link is destroyed, or it would dangle. A
    // player set by someone else is left in place.
    if (SchedulerPlayer() == GLink.get())
        SetSchedulerPlayer(nullptr);
    GLink.reset();
}
