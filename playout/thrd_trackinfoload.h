#pragma once

// The background reader of a playlist's track information: one item at a time it
// reads tags, extra information and duration on its own thread, and hands each
// result to the playlist on the main thread. It never touches the playlist off the
// main thread; its main-thread steps are bound to the playlist's hold on it, which
// StopAndRelease (or the destructor) revokes first, so no step reaches a playlist
// that let it go, and a step still waiting is given up at once. A result goes only
// to the item it was read for.

#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_thread.h"
#include "playout/audio_playback_playlist.h"

class TTrackInfoLoader final : public TThread, public TPlaylistInfoLoader
{
public:
    TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList);
    ~TTrackInfoLoader() override; // any thread but its own; after StopAndRelease, the terminator's

    void Start() override;
    // Main thread, by the playlist: no step reaches the playlist from here on; the
    // thread ends and is freed in the background.
    void StopAndRelease() override;

protected:
    void Execute() override;

private:
    void Step();
    void FindNextItem();  // main thread
    void DeliverResult(); // main thread

    TPlaylist* FPlaylist;
    int32_t FIndex = 0;
    int32_t FCount = 0;
    TPlaylistEntry FT;
    int32_t FItemId = -1;
    TTrackListBase* FTrackList;
    TLifetimeGuard FPlaylistHold; // the main-thread steps are bound to it
};

// Makes playlists start a TTrackInfoLoader after their changes.
void RegisterTrackInfoLoader();
