#pragma once

// A decoding mixer pulled in real time by the "No sound" device's drain thread, as
// the program plays: the peak of every pulled block is kept, stamped with the
// milliseconds of audio pulled before it.
#include "platform/sound/sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

class TNoSoundPull
{
public:
    TNoSoundPull(int ARate = 48000, int AChans = 2) : FRate(ARate), FChans(AChans)
    {
        Mixer = SndMixerCreate(ARate, AChans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        FOut = SndOutputOpen(0, ARate, AChans, 0, &Proc, this);
    }
    ~TNoSoundPull()
    {
        SndOutputFree(FOut);
        SndChannelFree(Mixer);
    }
    bool Start() { return FOut && SndOutputStart(FOut); }
    void Stop() { SndOutputStop(FOut); }

    // Milliseconds of audio pulled so far.
    int64_t PulledMs() const { return FFrames.load() * 1000 / FRate; }
    // Highest block peak in [AFromMs, AToMs) of pulled audio.
    float PeakBetween(int64_t AFromMs, int64_t AToMs) const
    {
        std::lock_guard g(FLock);
        float p = 0;
        for (auto& [ms, peak] : FPeaks)
            if (ms >= AFromMs && ms < AToMs)
                p = std::max(p, peak);
        return p;
    }
    std::vector<std::pair<int64_t, float>> Peaks() const
    {
        std::lock_guard g(FLock);
        return FPeaks;
    }

    TSndHandle Mixer = 0;

private:
    static int Proc(float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TNoSoundPull*>(user);
        const int got = SndChannelGetData(self->Mixer, buffer, uint32_t(bytes) | SND_DATA_FLOAT);
        if (got <= 0)
            return 0;
        float peak = 0;
        for (int i = 0; i < got / 4; ++i)
            peak = std::max(peak, std::fabs(buffer[i]));
        const int64_t at = self->FFrames.load() * 1000 / self->FRate;
        self->FFrames += got / 4 / self->FChans;
        // A test's short lock: the drain thread is not a device's real-time callback.
        std::lock_guard g(self->FLock);
        self->FPeaks.emplace_back(at, peak);
        return got;
    }

    int FRate, FChans;
    TSndHandle FOut = 0;
    std::atomic<int64_t> FFrames{0};
    mutable std::mutex FLock;
    std::vector<std::pair<int64_t, float>> FPeaks; // guarded by FLock
};
