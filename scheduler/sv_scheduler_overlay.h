#pragma once

// The scheduler's side of the overlay players: opening the overlay of an event that
// plays above the playlist (what TSchedulerPlayerLink::OpenOverlay does in the program)
// and the "getfile" bookkeeping of the playlists overlays play. Main thread only.

class TOverlayManager;
class TOverlayPlaybackFr;
struct TOverlayOpenParams;

// Opens the overlay on AManager with the event at AParams.Idx (an index out of the
// event list is the caller's error and raises), then sets its DTMF exit code, expiry
// and expiry action and starts its wait timer when the event waits.
TOverlayPlaybackFr* OpenSchedulerOverlay(TOverlayManager& AManager, const TOverlayOpenParams& AParams);

// Points the manager's "getfile" bookkeeping at the scheduler.
void BindOverlayManagerToScheduler(TOverlayManager& AManager);
