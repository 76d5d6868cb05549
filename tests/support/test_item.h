#pragma once

// A playlist item as the tag reader leaves it for a file without extra information.
#include "playout/audio_playback_playlist.h"

#include <memory>

inline std::unique_ptr<TPlaylistItem> BareItem(const QString& fn, int64_t durationMs)
{
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = fn;
    item->T.Filename = fn;
    item->T.Duration = durationMs;
    for (int32_t TPlaylistEntry::*f :
         {&TPlaylistEntry::Intro, &TPlaylistEntry::Outro, &TPlaylistEntry::CueIn, &TPlaylistEntry::CueOut,
          &TPlaylistEntry::FadeIn, &TPlaylistEntry::FadeOut, &TPlaylistEntry::MixPoint})
        item->T.*f = -1;
    return item;
}

// Appends an item of the file with a title and a length, and no cue points.
inline TPlaylistItem* AddTitledItem(TPlaylist& AList, const QString& AFN, const QString& ATitle = {},
                                    int64_t ADurationMs = 0)
{
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = AFN;
    item->T.Filename = AFN;
    item->T.Duration = ADurationMs;
    item->T.CueIn = -1;
    item->T.CueOut = -1;
    item->TrackTitle = ATitle;
    return AList.AddItem(std::move(item));
}
