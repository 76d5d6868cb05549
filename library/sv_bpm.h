#pragma once

// The tempo of an audio file in beats per minute (SoundTouch's detector), taken from
// 0:30 to 4:00 of a track at least 4 minutes long, else from its start to 4:00.
// Re-entrant: each call owns its stream, buffer and detector.
#include "library/sv_measure.h"
#include "platform/sound/snd_handle.h"

#include <QString>

#include <cstdint>

// False (at once) for a track shorter than 60 s, for a file that cannot be decoded,
// and when nothing was detected; Bpm is then left as it was. On success Bpm is the
// tempo rounded to the nearest integer, halves to the even neighbour.
bool GetTrackBpm(const QString& AFileName, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue);
// The same over an open decoding channel, wherever it stands; the channel stays open.
bool GetTrackBpm(TSndHandle AChan, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue);

// Rounds to the nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double AValue);
