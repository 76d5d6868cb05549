#pragma once

// Helpers for the engine, scanner and tone tests: generated files of exact
// shape, a decode-only mixer pulled by hand, and a stand-in controller.
#include "audio/audio_playback.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace PlaybackTest {

// A mono 44100 Hz WAV of `seconds` whose samples follow an ffmpeg expression of t
// (e.g. "if(lt(t,1),0,0.5)"); float samples unless int16 is asked for.
QString MakeExpr(const QString& dir, const QString& name, const QString& expr, double seconds, bool int16 = false);

// Reads a decoding channel to its end (or at most maxFrames frames) as float.
std::vector<float> ReadAll(TSndHandle chan, int64_t maxFrames = -1);

// A decode-only mixer pulled in blocks by the test thread; the engines' window messages
// are delivered between blocks.
class TPulledMixer
{
public:
    explicit TPulledMixer(int chans = 1, int blockFrames = 4410);
    ~TPulledMixer();
    TSndHandle Handle() const { return FMixer; }
    // Pulls one block, appends it to Out, then delivers posted messages.
    void Block();
    void PullMs(int64_t ms);
    int64_t PosMs() const; // of the mixer's output so far
    int64_t Frames() const { return FFrames; }
    std::vector<float> Out;
    bool Keep = true; // whether to keep what was pulled in Out

private:
    TSndHandle FMixer;
    int FChans, FBlock;
    int64_t FFrames = 0;
};

class TTestHost : public TPlaybackHost
{
public:
    TTestHost();
    ~TTestHost() override;
    TPlayerSettings* PlayerSettings() const override { return FSettings; }
    TProfileSettings* ProfileSettings() const override { return FProfile; }
    HWND Wnd() const override { return 0; }
    int32_t CurrentItemId() const override { return ItemId; }
    double StreamGain() const override { return Gain; }
    double StreamVolume() const override { return Volume; }
    double StreamMicAtt() const override { return MicAtt; }
    double StreamGainVT() const override { return GainVT; }
    TVolumeSlider* VolSliderVT() const override { return SliderVT; }

    TPlayerSettings* FSettings;
    TProfileSettings* FProfile;
    int32_t ItemId = 0;
    double Gain = 0, Volume = 100, MicAtt = 0, GainVT = 0;
    TVolumeSlider* SliderVT = nullptr;
};

} // namespace PlaybackTest
