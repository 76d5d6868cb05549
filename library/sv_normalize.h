#pragma once

// Integrated loudness (EBU R 128) of a whole audio file, as the gain that brings it
// to a target. Re-entrant: each call owns its stream, buffer and measuring state.
#include "library/sv_measure.h"
#include "platform/sound/snd_handle.h"

#include <QString>

#include <cstdint>
#include <functional>

// Gain := ATarget - the file's integrated loudness (LUFS), in dB. False when the file
// cannot be decoded, the measurement fails, or the loudness is not finite (a file
// silent throughout); Gain is then left as it was. A stop cut short still answers
// true, with the loudness of the part read.
bool GetLoudnessGain(const QString& AFileName, double& Gain, TMeasureStopTest AStopTest, void* AStopValue,
                     double ATarget);
// The same over an open decoding channel, from where it stands to its end; the channel stays open. AAlso
// sees every block read (its samples, its byte position, its size), for other measurements of the same read.
bool GetLoudnessGain(TSndHandle AChan, double& Gain, TMeasureStopTest AStopTest, void* AStopValue, double ATarget,
                     const std::function<void(const float*, int64_t, int)>& AAlso = {});
