#pragma once

// Generators and readers shared by the sound library's tests.
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/sound.h"

namespace SoundTest {

// A procedure stream's state: value(frame, channel) for `frames` frames (-1 = endless).
struct TGen
{
    enum TKind { gkConst, gkRamp, gkSine } Kind = gkConst;
    float Value = 1; // constant value, or sine amplitude
    double Freq = 0; // sine frequency
    int Rate = 44100;
    int Chans = 1;
    int64_t Frames = -1;
    int64_t Made = 0;
    float At(int64_t f, int c) const
    {
        switch (Kind) {
        case gkConst:
            return Value * (c % 2 ? -1.f : 1.f) * (c >= 2 ? 0.5f : 1.f);
        case gkRamp:
            return float(f) + 0.25f * float(c);
        case gkSine:
            return Value * float(std::sin(2 * M_PI * Freq * double(f) / Rate));
        }
        return 0;
    }
};

inline uint32_t GenProc(TSndHandle, float* buf, uint32_t bytes, void* user)
{
    auto* g = static_cast<TGen*>(user);
    int64_t frames = bytes / 4 / g->Chans;
    bool end = false;
    if (g->Frames >= 0 && g->Made + frames >= g->Frames) {
        frames = g->Frames - g->Made;
        end = true;
    }
    for (int64_t f = 0; f < frames; f++)
        for (int c = 0; c < g->Chans; c++)
            buf[f * g->Chans + c] = g->At(g->Made + f, c);
    g->Made += frames;
    return uint32_t(frames * g->Chans * 4) | (end ? SND_STREAMPROC_END : 0);
}

// Generators live as long as the test program; streams may outlive a test's scope on the sync thread.
inline TGen* Keep(const TGen& g)
{
    static std::mutex mx;
    static std::deque<std::unique_ptr<TGen>> all;
    std::lock_guard lock(mx);
    all.push_back(std::make_unique<TGen>(g));
    return all.back().get();
}

// A decoding stream of constant value (channel 1 = +v, channel 2 = -v, later channels +-v/2).
inline TSndHandle Const(int rate, int chans, float v, int64_t frames = -1, uint32_t flags = SND_STREAM_DECODE)
{
    TGen g;
    g.Kind = TGen::gkConst, g.Value = v, g.Rate = rate, g.Chans = chans, g.Frames = frames;
    return SndStreamCreateProc(rate, chans, flags, GenProc, Keep(g));
}

// A decoding stream whose sample is its frame number (plus 0.25 per channel index).
inline TSndHandle Ramp(int rate, int chans, int64_t frames = -1)
{
    TGen g;
    g.Kind = TGen::gkRamp, g.Rate = rate, g.Chans = chans, g.Frames = frames;
    return SndStreamCreateProc(rate, chans, SND_STREAM_DECODE, GenProc, Keep(g));
}

inline TSndHandle Sine(int rate, int chans, double freq, float amp, int64_t frames = -1)
{
    TGen g;
    g.Kind = TGen::gkSine, g.Value = amp, g.Freq = freq, g.Rate = rate, g.Chans = chans, g.Frames = frames;
    return SndStreamCreateProc(rate, chans, SND_STREAM_DECODE, GenProc, Keep(g));
}

// Reads up to `frames` frames; the vector holds what came.
inline std::vector<float> Read(TSndHandle h, int frames, int chans)
{
    std::vector<float> v(size_t(frames) * chans);
    int got = SndChannelGetData(h, v.data(), uint32_t(v.size() * 4) | SND_DATA_FLOAT);
    v.resize(got > 0 ? size_t(got) / 4 : 0);
    return v;
}

inline double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace SoundTest
