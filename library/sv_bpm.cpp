#include "library/sv_bpm.h"

#include "platform/sound/sound.h"

#include <BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

TTrackBpmFeed::TTrackBpmFeed(TSndHandle chan)
{
    const int64_t length = SndChannelGetLength(chan);
    if (length < 0 || SndChannelSeconds2Bytes(chan, 60.0) > length)
        return; // too short for a tempo worth storing
    TSndChannelInfo info;
    if (!SndChannelGetInfo(chan, &info) || info.Chans <= 0 || info.Freq <= 0)
        return;
    const int64_t stopAt = SndChannelSeconds2Bytes(chan, 240.0);
    // The first half minute of a long track (intro, talk-over) says little about its tempo.
    FFrom = stopAt <= length ? SndChannelSeconds2Bytes(chan, 30.0) : 0;
    // Whole reads from there, up to the one that reaches 4:00.
    FUntil = stopAt <= length ? FFrom + (stopAt - FFrom + kMeasureBlockBytes - 1) / kMeasureBlockBytes * kMeasureBlockBytes
                              : std::numeric_limits<int64_t>::max();
    FBytesPerFrame = int(sizeof(float)) * info.Chans;
    try {
        FDetect = std::make_unique<soundtouch::BPMDetect>(info.Chans, info.Freq);
    } catch (...) {
    }
}

TTrackBpmFeed::~TTrackBpmFeed() = default;

void TTrackBpmFeed::Feed(const float* ABlock, int64_t AAt, int ABytes)
{
    const int64_t from = std::max(AAt, FFrom), until = std::min(AAt + ABytes, FUntil);
    if (FDetect && from < until)
        FDetect->inputSamples(ABlock + (from - AAt) / int64_t(sizeof(float)), int((until - from) / FBytesPerFrame));
}

bool TTrackBpmFeed::Result(int32_t& Bpm) const
{
    if (!FDetect)
        return false;
    const float tempo = FDetect->getBpm();
    if (tempo == 0 || !std::isfinite(tempo))
        return false;
    Bpm = RoundHalfEven(tempo);
    return true;
}

bool GetTrackBpm(TSndHandle chan, int32_t& Bpm, TMeasureStopTest AStopTest, void* AStopValue)
{
    TTrackBpmFeed feed(chan);
    if (!feed.Wanted())
        return false;
    if (SndChannelGetPosition(chan) != feed.From() && !SndChannelSetPosition(chan, feed.From()))
        return false;
    std::vector<float> block(kMeasureBlockBytes / sizeof(float));
    for (int64_t at = feed.From();;) {
        const int n = SndChannelGetData(chan, block.data(), kMeasureBlockBytes | SND_DATA_FLOAT);
        if (n <= 0)
            break;
        feed.Feed(block.data(), at, n);
        at += n;
        if (at >= feed.Until())
            break;
        if (AStopTest && AStopTest(AStopValue))
            break;
    }
    return feed.Result(Bpm);
}
