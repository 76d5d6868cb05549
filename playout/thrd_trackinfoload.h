#pragma once

// The background reader of a playlist's track information: one item at a time it
// reads tags, extra information and duration on its own thread, and hands each
// result to the playlist on the main thread. It never touches the playlist off the
// main thread; every main-thread step checks the terminate flag first, and a result
// goes only to the item it was read for.

#include "platform/sys/sys_thread.h"
#include "playout/audio_playback.h"

class TTrackInfoLoader final : public TThread, public TPlaylistInfoLoader
{
public:
    TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList);
    ~TTrackInfoLoader() override;

    void Start() override;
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
};

// Makes playlists start a TTrackInfoLoader after their changes.
void RegisterTrackInfoLoader();
