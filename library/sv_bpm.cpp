#include "library/sv_bpm.h"

#include "platform/sound/sound.h"

#include <BPMDetect.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
struct TStreamCloser
{
    void operator()(TSndHandle* h) const
    {
        SndStreamFree(*h);
        delete h;
    }
};
} // namespace

int32_t RoundHalfEven(double AValue)
{
    const double f = std::floor(AValue);
    const double d = AValue - f;
    if (d > 0.5)
        return int32_t(f + 1);
    if (d < 0.5)
        return int32_t(f);
    return std::fmod(f, 2.0) == 0 ? int32_t(f) : int32_t(f + 1);
}

bool GetTrackBpm(const QString& AFileName, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue)
{
    const TSndHandle chan = SndStreamCreateFile(AFileName, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_UNICODE);
    if (!chan)
        return false;
    std::unique_ptr<TSndHandle, TStreamCloser> stream(new TSndHandle(chan));
    return GetTrackBpm(chan, Bpm, AStopTest, AStopValue);
}

bool GetTrackBpm(TSndHandle chan, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue)
{
    const int64_t length = SndChannelGetLength(chan);
    if (length < 0 || SndChannelSeconds2Bytes(chan, 60.0) > length)
        return false; // too short for a tempo worth storing
    TSndChannelInfo info;
    if (!SndChannelGetInfo(chan, &info) || info.Chans <= 0 || info.Freq <= 0)
        return false;
    std::unique_ptr<soundtouch::BPMDetect> detect;
    try {
        detect = std::make_unique<soundtouch::BPMDetect>(info.Chans, info.Freq);
    } catch (...) {
        return false;
    }

    const int64_t stopAt = SndChannelSeconds2Bytes(chan, 240.0);
    // The first half minute of a long track (intro, talk-over) says little about its tempo.
    const int64_t from = stopAt <= length ? SndChannelSeconds2Bytes(chan, 30.0) : 0;
    if (SndChannelGetPosition(chan) != from && !SndChannelSetPosition(chan, from))
        return false;
    std::vector<float> block(kMeasureBlockBytes / sizeof(float));
    for (;;) {
        const int n = SndChannelGetData(chan, block.data(), kMeasureBlockBytes | SND_DATA_FLOAT);
        if (n <= 0)
            break;
        detect->inputSamples(block.data(), int(size_t(n) / sizeof(float) / size_t(info.Chans)));
        if (SndChannelGetPosition(chan) >= stopAt)
            break;
        if (AStopTest && AStopTest(AStopValue))
            break;
    }
    const float tempo = detect->getBpm();
    if (tempo == 0 || !std::isfinite(tempo))
        return false;
    Bpm = RoundHalfEven(tempo);
    return true;
}
