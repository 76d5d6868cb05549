// TPlayback: the planned start times of the items after the playing one.

#include "playout/audio_playback_controller.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"

#include <algorithm>
#include <cmath>

namespace {

// A TDateTime counts days, so its fraction is the time of day: a value ending in .25 gives 21600
// seconds, six in the morning.
double TimeOfDaySeconds(TDateTime ADate)
{
    return (ADate - std::floor(ADate)) * 86400.0;
}

// Playable, information loaded, or a URL or pause entry whose text gives its length.
double ItemSeconds(const TPlaylistItem* AItem)
{
    if ((AItem->Playable() && AItem->InfoLoaded) || IsURL(AItem->FN) || IsPauseItem(AItem->FN))
        return AItem->GetDuration() / 1000.0;
    return 0;
}

} // namespace

// A null playlist means the current one. Items flagged KeepStartTime hold on to their time unless
// AResetAll is set; the others go back to -1, the value for no planned time.
void TPlayback::ResetStartTime(TPlaylist* APlaylist, bool AResetAll)
{
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl)
        return;
    pl->StartTimesTouched(); // UpdateStartTime's writes come after this
    for (int32_t i = 0; i < pl->Count(); ++i) {
        TPlaylistItem* item = pl->GetPlaylistItem(i);
        if (AResetAll || !item->KeepStartTime)
            item->StartTime = -1.0;
    }
    pl->DoPlaylistUpdated(true);
}

// Walks forward from AStart, where -1 means the current track: each start is the start before it
// plus that item's length, less its mix, plus a fixed 0.0565 seconds.
void TPlayback::UpdateStartTime(TPlaylist* APlaylist, int32_t AStart, bool AUpdateCurrent)
{
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl)
        return;
    if (AStart == -1)
        AStart = pl->CurrentTrackIndex();
    const int32_t count = pl->Count();
    const bool playingHere = pl == FCurrentPlaylist && pl->CurrentTrack();
    // Under shuffle the row below is not what plays next, so the playing playlist gets no plan.
    if (AStart < 0 || AStart >= count || (FOptions->Shuffle() && playingHere))
        return;
    const int32_t last = std::min(AStart + PS().CountStartTimeFor, count - 1);
    TPlaylistItem* start = pl->GetPlaylistItem(AStart);
    TDateTime base = FGetCurrentTime();
    if (start->TempStartTime != -1.0 && start != pl->CurrentTrack())
        base = start->TempStartTime;
    double t = TimeOfDaySeconds(base);
    ResetStartTime(pl, false);
    if (AUpdateCurrent) {
        start->StartTime = t / 86400.0;
        start->KeepStartTime = true;
    }
    double d = ItemSeconds(start);
    // Moves from now back to the moment the item began. At 36000 s with 60 s played, t becomes
    // 35940; a 200 s item without a mix puts the next at 36140.0565.
    if (playingHere)
        t -= PlaybackPos() / 1000.0;
    const TProfileSettings& prof = Prof();
    for (int32_t i = AStart + 1; i <= last; ++i) {
        const TPlaylistItem* p = pl->GetPlaylistItem(i - 1);
        if (p->T.MixPoint >= 0)
            d -= p->T.MixPoint / 1000.0;
        else {
            const TPlFileType* r = Rule(ItemRuleIndex(p));
            // A track no longer than its mix is played whole (ComputeMixFade).
            if (r->IsMix && (!prof.DoNotCrossfadeShortTracks || p->T.Duration > prof.ShortTrackDuration * 1000) &&
                p->T.Duration > SecToMs(r->Mix))
                d -= r->Mix;
        }
        // The clamp keeps a mix longer than its item from moving the next start back in time.
        t += std::max(d, 0.0) + 0.0565;
        TPlaylistItem* item = pl->GetPlaylistItem(i);
        item->StartTime = t / 86400.0;
        item->KeepStartTime = false;
        d = ItemSeconds(item);
    }
    pl->DoPlaylistUpdated(true);
}
