#pragma once

// Stand-ins for the main window's level meters and now-playing bar: they keep
// what the meter and waveform threads hand them, and count the repaints.

#include "audio/sv_visdisplay.h"

#include <functional>

namespace VisTest {

struct TTestMeter : TLevelMeterSink
{
    void SetLevels(float ALeft, float ARight) override
    {
        L = ALeft;
        R = ARight;
        ++Count;
        if (OnLevels)
            OnLevels();
    }
    void Reset() override { L = R = 0; }
    float L = -1, R = -1;
    int Count = 0;
    std::function<void()> OnLevels;
};

struct TTestBar : TNowPlayingPicture
{
    TNPVisMode VisMode() const override { return Mode; }
    int64_t Len() const override { return LenMs; }
    std::vector<int8_t>& WF() override { return FWF; }
    void SetMaxD(float AValue) override { MaxD = AValue; }
    std::vector<float>& FFT() override { return FFFT; }
    std::vector<int32_t>& FFTPeaks() override { return FPeaks; }
    std::vector<int32_t>& FFTFallOff() override { return FFall; }
    std::vector<int32_t>& FFTPeakStay() override { return FStay; }
    void NeedRedraw() override { ++Redraws; }
    void Repaint() override { ++Repaints; }

    TNPVisMode Mode = visNone;
    int64_t LenMs = 1;
    float MaxD = -1;
    int Redraws = 0, Repaints = 0;
    std::vector<int8_t> FWF;
    std::vector<float> FFFT;
    std::vector<int32_t> FPeaks, FFall, FStay;
};

} // namespace VisTest
