#pragma once

// The tempo of an audio file in beats per minute (SoundTouch's detector), taken from
// 0:30 to 4:00 of a track at least 4 minutes long, else from its start to 4:00.
// Re-entrant: each call owns its stream, buffer and detector.
#include "library/sv_measure.h"
#include "platform/sound/snd_handle.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TBpmDetector;

// False (at once) for a track shorter than 60 s, for a file that cannot be decoded,
// and when nothing was detected; Bpm is then left as it was. On success Bpm is the
// tempo rounded to the nearest integer, halves to the even neighbour.
bool GetTrackBpm(const QString& AFileName, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue);
// The same over an open decoding channel, wherever it stands; the channel stays open.
bool GetTrackBpm(TSndHandle AChan, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue);

// GetTrackBpm's detector fed by another measurement's read of the whole stream from its start: it takes
// the part GetTrackBpm reads, so the answer is the same. One thread.
class TTrackBpmFeed
{
public:
    // Wanted() false for a track under 60 s or one not decodable. ALength: the stream's length in bytes
    // when known better than the channel knows it (-1: the channel's).
    explicit TTrackBpmFeed(TSndHandle AChan, int64_t ALength = -1);
    ~TTrackBpmFeed();
    bool Wanted() const { return FDetect != nullptr; }
    int64_t From() const { return FFrom; }   // the first byte it takes
    int64_t Until() const { return FUntil; } // the byte after its last
    // The ABytes read at byte position AAt.
    void Feed(const float* ABlock, int64_t AAt, int ABytes);
    bool Result(int32_t& Bpm) const; // false when nothing was detected
    // The detector's tempo before rounding (0: nothing detected); the first call ends the feed.
    float Tempo() const;
    // The autocorrelation by lag in decimated samples, as fed so far (before Tempo()).
    std::vector<float> Correlation() const;
    // Whether a feed for a stream of ALength bytes (of AChan's format) takes the same part as this one.
    bool SamePart(TSndHandle AChan, int64_t ALength) const;

private:
    // The part [AFrom, AUntil) of a stream of ALength bytes; false when the stream is too short.
    static bool Part(TSndHandle AChan, int64_t ALength, int64_t& AFrom, int64_t& AUntil);

    std::unique_ptr<TBpmDetector> FDetect;
    int FBytesPerFrame = 0;
    int64_t FFrom = 0, FUntil = 0; // the bytes taken: [FFrom, FUntil)
};

// Rounds to the nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double AValue);
