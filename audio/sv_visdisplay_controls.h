#pragma once

// The in-house now-playing bar and stereo level meter as the displays the meter and
// waveform threads write to (sv_visdisplay.h). The main window wraps its bar and
// meters in these and registers them; main thread only, as the controls are.
#include "audio/sv_visdisplay.h"
#include "controls/nowplayingbar.h"
#include "controls/qvlevelgraph.h"

class TNowPlayingBarPicture : public TNowPlayingPicture
{
public:
    explicit TNowPlayingBarPicture(TNowPlayingBar* ABar) : FBar(ABar) {}
    TNPVisMode VisMode() const override { return FBar->VisMode(); }
    int64_t Len() const override { return FBar->Len(); }
    std::vector<int8_t>& WF() override { return FBar->WF; }
    void SetMaxD(float AValue) override { FBar->SetMaxD(AValue); }
    std::vector<float>& FFT() override { return FBar->FFT; }
    std::vector<int32_t>& FFTPeaks() override { return FBar->FFTPeaks; }
    std::vector<int32_t>& FFTFallOff() override { return FBar->FFTFallOff; }
    std::vector<int32_t>& FFTPeakStay() override { return FBar->FFTPeakStay; }
    void NeedRedraw() override { FBar->NeedRedraw(); }
    void Repaint() override { FBar->repaint(); }

private:
    TNowPlayingBar* FBar; // not owned; outlives its registration
};

class TLevelGraphMeter : public TLevelMeterSink
{
public:
    explicit TLevelGraphMeter(TQVLevelGraph2* AMeter) : FMeter(AMeter) {}
    void SetLevels(float ALeft, float ARight) override
    {
        FMeter->SetLevelL(ALeft);
        FMeter->SetLevelR(ARight);
    }
    void Reset() override { FMeter->Reset(); }

private:
    TQVLevelGraph2* FMeter; // not owned; outlives its registration
};
