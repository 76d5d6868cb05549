#pragma once

// The background reader of a playlist's track information. It takes a batch of items
// to read in one call to the main thread, reads their tags, extra information and
// durations on its own thread, and hands the results back in the call that takes the
// next batch; the main thread puts them on the items a few milliseconds' worth at a
// time. It never touches the playlist off the main thread; its main-thread steps are
// bound to the playlist's hold on it, which StopAndRelease (or the destructor) revokes
// first, so no step reaches a playlist that let it go, and a step still waiting is
// given up at once. A result goes only to the item it was read for, and a batch taken
// before the playlist was asked to read again (an item edited) is dropped.

#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_thread.h"
#include "playout/audio_playback_playlist.h"

#include <vector>

class TTrackInfoLoader final : public TThread, public TPlaylistInfoLoader
{
public:
    TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList);
    ~TTrackInfoLoader() override; // any thread but its own; after StopAndRelease, the terminator's

    void Start() override;
    // Main thread, by the playlist: no step reaches the playlist from here on; the
    // thread ends and is freed in the background.
    void StopAndRelease() override;

    // Items taken in one call to the main thread.
    static constexpr size_t BatchItems = 64;
    // The main thread's share of one call: results are put on items until this is spent,
    // the rest in the next call.
    static constexpr int64_t DeliverBudgetNs = 6'000'000;

protected:
    void Execute() override;

private:
    struct TJob
    {
        int32_t Index = 0;
        int32_t ItemId = -1;
        TPlaylistEntry T;
    };

    void Step();
    void ReadJob(TJob& AJob); // the loader's thread
    // Main thread: puts the read results on their items within the budget; when all are
    // in, takes the next batch.
    void DeliverAndPick();
    bool Deliver();   // main thread; false: the list changed, the loader ends
    void PickBatch(); // main thread

    TPlaylist* FPlaylist;
    int32_t FIndex = 0; // where the next batch is looked for
    int32_t FCount = 0;
    std::vector<TJob> FJobs;
    bool FRead = false;     // FJobs hold their results
    size_t FDelivered = 0;  // of FJobs
    uint64_t FPickedAt = 0; // the playlist's read requests when the batch was taken
    bool FFinished = false; // no item left to take
    TTrackListBase* FTrackList;
    TLifetimeGuard FPlaylistHold; // the main-thread steps are bound to it
};

// Makes playlists start a TTrackInfoLoader after their changes.
void RegisterTrackInfoLoader();
