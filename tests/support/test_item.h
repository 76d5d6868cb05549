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
