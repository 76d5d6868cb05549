/*
 * Opens an overlay player through the overlay manager, hands it the exit and expiry settings from
 * the open parameters, and routes the manager's used-file notices to the scheduler.
 */
#include "scheduler/sv_scheduler_overlay.h"
#include "scheduler/sv_scheduler_getfile.h"

#include "playout/fr_overlay.h"
#include "playout/sv_overlay.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"

TOverlayPlaybackFr* OpenSchedulerOverlay(TOverlayManager& AManager, const TOverlayOpenParams& AParams)
{
    // Index -1 means no event: the list is not touched and the overlay gets null.
    const TSchedule* event = AParams.Idx == -1 ? nullptr : SchedulerEvents().Items(AParams.Idx);
    TOverlayPlaybackFr* frame = AManager.NewPlaybackWnd(AParams.FN, AParams.Caption, AParams.Volume,
                                                        AParams.FadeTime, AParams.StreamType, AParams.Idx, event);
    frame->SetDtmfOut(AParams.DtmfOut);
    frame->SetExpires(AParams.Expires);
    frame->SetExpireAction(AParams.ExpireAction);
    // Comes last, so the timer starts with the expiry and its action already set.
    if (AParams.WaitTimer)
        frame->StartWaitTimer();
    return frame;
}

void BindOverlayManagerToScheduler(TOverlayManager& AManager)
{
    AManager.MarkGetfileFileUsed = [](const QString& AFileName) { MarkGetfileFileUsed(AFileName); };
}
