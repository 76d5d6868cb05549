#pragma once

// What the meter and waveform threads write to on the main window: its two
// stereo level meters and the now-playing bar's pictures. The in-house controls
// implement these; until the main window sets them, the threads measure and
// decode but hand their results to nobody. Everything here is main-thread only.

#include "foundation/basetype.h"

#include <QList>
#include <cstdint>
#include <vector>

// A stereo level meter: levels are 0 .. 1 of full scale.
class TLevelMeterSink
{
public:
    virtual ~TLevelMeterSink() = default;
    virtual void SetLevels(float ALeft, float ARight) = 0;
    virtual void Reset() = 0;
};

// The now-playing bar's pictures: the waveform points (-127 .. 127) with their peak,
// and the spectrum with the bar's own peak-marker arrays, sized alike.
class TNowPlayingPicture
{
public:
    virtual ~TNowPlayingPicture() = default;
    virtual TNPVisMode VisMode() const = 0;
    virtual int64_t Len() const = 0; // the track's length, ms
    virtual std::vector<int8_t>& WF() = 0;
    virtual void SetMaxD(float AValue) = 0;
    virtual std::vector<float>& FFT() = 0;
    virtual std::vector<int32_t>& FFTPeaks() = 0;
    virtual std::vector<int32_t>& FFTFallOff() = 0;
    virtual std::vector<int32_t>& FFTPeakStay() = 0;
    virtual void NeedRedraw() = 0;
    virtual void Repaint() = 0;
};

// The main window's meters and bar; an empty list or null while there are none. Main thread.
void SetVisLevelMeters(const QList<TLevelMeterSink*>& AMeters);
const QList<TLevelMeterSink*>& VisLevelMeters();
void SetVisNowPlayingBar(TNowPlayingPicture* ABar);
TNowPlayingPicture* VisNowPlayingBar();
