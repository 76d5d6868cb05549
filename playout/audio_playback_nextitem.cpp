// TPlayback: the choice of the next item (queue, repeat, shuffle) and moving on to it.

#include "playout/audio_playback_controller.h"

#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

// Drops the choice at once, so no one uses a pointer to an item that may have gone, and leaves the
// new choice to the timer.
void TPlayback::InvalidateNextTrack()
{
    if (!FCurrentPlaylist)
        return;
    FNextTrack = nullptr;
    SetEvalNextTrackTimer(true);
}

void TPlayback::EvalNextTrackTimer()
{
    SetEvalNextTrackTimer(false);
    if (FInEvalNextTrackTimer)
        return;
    // Choosing an item runs callbacks that can lead back here; the flag stops a nested choice. It
    // must be cleared on an exception too, or the timer would never choose again.
    FInEvalNextTrackTimer = true;
    try {
        if (!FNextTrack)
            EvaluateNextTrack();
    } catch (...) {
        FInEvalNextTrackTimer = false;
        throw;
    }
    FInEvalNextTrackTimer = false;
}

// With the break option on there is no next item. For a track list item the track is requested
// from FTrackList and NextTrackUpdated is not called here; otherwise the marks are updated at
// once.
void TPlayback::EvaluateNextTrack()
{
    SetEvalNextTrackTimer(false);
    FNextTrack = nullptr;
    if (!FOptions->Break())
        ChooseNextTrack(FNextTrack, FNextPlaylist);
    else
        FNextPlaylist = nullptr;
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    // Puts back the item's own name, which a resolved file may have replaced. The current item is
    // left alone, as its record describes what is playing.
    if (FNextTrack && FNextTrack != cur)
        FNextTrack->T.Filename = FNextTrack->FN;
    if (FNextTrack && IsTrackListItem(FNextTrack->FN) && FTrackList) {
        if (FNextTrack != cur)
            FNextTrack->TrackTitle.clear();
        FTrackList->GetNextTrackThrd(Wnd(), FNextTrack->FN, false, true);
    } else
        NextTrackUpdated();
}

void TPlayback::NextTrackUpdated()
{
    UpdateCurrentTrackMixFade();
    if (OnNextTrackUpdate)
        OnNextTrackUpdate(this);
}

// Tests the entries after AStart, not AStart itself, so -1 with step 1 begins at index 0. AProbe
// also tells where a failed search ended: at Count() when it ran off the end, which
// ChooseNextTrack uses to wrap around.
int32_t TPlayback::FindPlayable(TPlaylist* APlaylist, int32_t AStart, int32_t& AProbe, int32_t AStep)
{
    AProbe = AStart;
    for (;;) {
        AProbe += AStep;
        if (AProbe < 0 || AProbe >= APlaylist->Count())
            return -1;
        if (APlaylist->GetPlaylistItem(AProbe)->Playable())
            return AProbe;
    }
}

void TPlayback::ChooseNextTrack(TPlaylistItem*& AItem, TPlaylist*& APlaylist)
{
    APlaylist = FCurrentPlaylist;
    AItem = nullptr;
    FPlaybackQueue->Cleanup();
    // An active queue beats repeat, shuffle and list order, and may lead to another playlist.
    if (FPlaybackQueue->ActiveQueue()) {
        const TPlaybackQueueItem q = FPlaybackQueue->Get(false);
        APlaylist = q.Playlist;
        AItem = q.Item;
        return;
    }
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return;
    int32_t a = pl->CurrentTrackIndex();
    int32_t probe = 0;
    // Looked up before the options apply, so that shuffle cannot jump over a scheduled item that
    // is due next in order.
    const int32_t inOrder = FindPlayable(pl, a, probe, 1);
    const bool nextScheduled = inOrder >= 0 && pl->GetPlaylistItem(inOrder)->Scheduled;
    // Without a current item the search goes on from the last started index. One is subtracted
    // because the search begins one further on: with index 5 it starts from 4 and tests 5 first,
    // the entry that has moved into that place.
    if (a == -1) {
        a = FLastStarted.Index == -2 ? -1 : FLastStarted.Index;
        if (a >= 0 && !FOptions->RepeatTrack())
            a -= 1;
    }
    TPlaylistItem* cur = pl->CurrentTrack();
    // A command file is not repeated, even under track repeat.
    const bool repeat = FOptions->RepeatTrack() && !(cur && IsCommandFile(cur->FN));
    probe = a;
    if (!repeat || a == -1)
        a = FindPlayable(pl, a, probe, 1);
    if (FOptions->RepeatList() && probe >= pl->Count())
        a = 0;
    if (FOptions->Shuffle() && !repeat && !FOptions->RepeatList() && pl->Count() > 0 && !nextScheduled) {
        a = GetNextRandomTrack();
        FRandomTrack.Index = a;
    }
    // This range check also covers an empty list, where list repeat sets index 0, and a failed
    // search, which gives -1.
    if (a >= 0 && a < pl->Count()) {
        AItem = pl->GetPlaylistItem(a);
        FRandomTrack.ItemId = AItem->ItemId;
    }
}

int32_t TPlayback::GetNextRandomTrack()
{
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return -1;
    const int32_t count = pl->Count();
    // An earlier pick stays valid while the same item is still at that index, so choosing again
    // does not change the announced next item.
    if (FRandomTrack.Index >= 0 && FRandomTrack.Index < count &&
        pl->GetPlaylistItem(FRandomTrack.Index)->ItemId == FRandomTrack.ItemId)
        return FRandomTrack.Index;
    if (count == 0)
        return -1;
    const TDateTime now = FGetCurrentTime();
    const QString artist = FLastStarted.Item ? FLastStarted.Item->T.Artist : QString();
    // Samples two thirds of the list, at most 100: 9 entries give 6, 300 give 100. For 4 entries
    // the result would be 2, so all 4 count. The draws are limited to 2 * n + 1, so a list with
    // few playable entries cannot keep the loop going; an entry can be drawn twice.
    int32_t n = std::min(count * 2 / 3, 100);
    if (n <= 2)
        n = count;
    std::vector<TRandomTrack> samples;
    auto* rnd = QRandomGenerator::global();
    for (int draws = 0; draws < 2 * n + 1 && int32_t(samples.size()) < n; ++draws) {
        const int32_t idx = int32_t(rnd->bounded(count));
        const TPlaylistItem* item = pl->GetPlaylistItem(idx);
        if (!item->Playable())
            continue;
        // Age is in days and the score in minutes, at most 1440: played half a day ago scores 720,
        // over a day ago or in the future 1440. The last started artist gets half.
        const double age = now - item->LastPlayed;
        float score = (age < 1.0 && age >= 0) ? float(age * 1440.0) : 1440.0f;
        if (!artist.isEmpty() && artist.compare(item->T.Artist, Qt::CaseInsensitive) == 0)
            score /= 2;
        samples.push_back({idx, score});
    }
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end(),
              [](const TRandomTrack& l, const TRandomTrack& r) { return l.Score > r.Score; });
    // Draws among the better half, at most 20, so the order stays unpredictable: 6 samples leave 3
    // to choose from, a single one is taken as it is.
    const int k = std::min<int>(int(samples.size()) / 2, 20);
    const int pos = k > 0 ? int(rnd->bounded(k)) : 0;
    const int32_t pick = samples[size_t(pos)].Idx;
    return pl->GetPlaylistItem(pick)->Playable() ? pick : -1;
}

void TPlayback::PlayNext()
{
    if (AdvanceIfAllowed())
        Play(-1, false);
}

// False means the start is held back: the timer is set, and FNextTrack stays for the next attempt.
bool TPlayback::AdvanceIfAllowed()
{
    if (!FNextTrack)
        EvaluateNextTrack();
    // Entries that play nothing are tried one after another at once. Only a run that comes back to an
    // entry it already tried (nothing but bad entries under repeat, or one bad entry repeated), or that
    // outgrows the entries there are (a playlist that brings itself back as new entries), is a loop: from
    // then on each start waits until a second after the one before, until something plays.
    if (FNextTrack && FNextTrackCount > 0) {
        // The larger of the limit from the run's beginning and the present count is used, so
        // entries removed or added during the run do not make it look like a loop.
        if (FStartRun.count(FNextTrack->ItemId) != 0 ||
            FNextTrackCount > std::max(FStartRunLimit, EntriesToTry()))
            FStartsHeld = true;
        if (FStartsHeld && Tick() - FPrevMixEventTS < 1000) {
            SetNextTrackTimer(true);
            return false;
        }
    }
    AdvanceToNext();
    return true;
}

void TPlayback::CountStart(int32_t AItemId, bool APlayed)
{
    if (APlayed) {
        ResetStartRun();
        return;
    }
    // Only the first failed start of a run fixes the limit. A start that played ends the run and
    // releases held starts.
    if (FNextTrackCount++ == 0)
        FStartRunLimit = EntriesToTry();
    FStartRun.insert(AItemId);
}

void TPlayback::ResetStartRun()
{
    FNextTrackCount = 0;
    FStartRun.clear();
    FStartsHeld = false;
}

int32_t TPlayback::EntriesToTry() const
{
    return (FCurrentPlaylist ? FCurrentPlaylist->Count() : 0) + FPlaybackQueue->Count();
}

int64_t TPlayback::Tick() const
{
    return FTickClock ? FTickClock() : TickCount64();
}

// The old playlist loses its current track before FCurrentPlaylist changes, and the last index is
// reset because it belonged to that list. OnCurrentPlaylistChange fires before the new current
// track is set.
void TPlayback::AdvanceToNext()
{
    if (FNextPlaylist && FNextPlaylist != FCurrentPlaylist) {
        if (FCurrentPlaylist)
            FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        FCurrentPlaylist = FNextPlaylist;
        if (!FCurrentPlaylist->Playback())
            FCurrentPlaylist->SetPlayback(this);
        if (OnCurrentPlaylistChange)
            OnCurrentPlaylistChange(this);
    }
    if (FCurrentPlaylist)
        FCurrentPlaylist->SetCurrentTrack(FNextTrack);
    // Must come last, as it clears FNextTrack, which has just become the current track.
    InvalidateNextTrack();
}
