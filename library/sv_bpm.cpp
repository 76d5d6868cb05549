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

bool TTrackBpmFeed::Part(TSndHandle chan, int64_t length, int64_t& from, int64_t& until)
{
    if (length < 0 || SndChannelSeconds2Bytes(chan, 60.0) > length)
        return false; // too short for a tempo worth storing
    const int64_t stopAt = SndChannelSeconds2Bytes(chan, 240.0);
    // The first half minute of a long track (intro, talk-over) says little about its tempo.
    from = stopAt <= length ? SndChannelSeconds2Bytes(chan, 30.0) : 0;
    // Whole reads from there, up to the one that reaches 4:00.
    until = stopAt <= length ? from + (stopAt - from + kMeasureBlockBytes - 1) / kMeasureBlockBytes * kMeasureBlockBytes
                             : std::numeric_limits<int64_t>::max();
    return true;
}

TTrackBpmFeed::TTrackBpmFeed(TSndHandle chan, int64_t length)
{
    if (!Part(chan, length < 0 ? SndChannelGetLength(chan) : length, FFrom, FUntil))
        return;
    TSndChannelInfo info;
    if (!SndChannelGetInfo(chan, &info) || info.Chans <= 0 || info.Freq <= 0)
        return;
    FBytesPerFrame = int(sizeof(float)) * info.Chans;
    try {
        FDetect = std::make_unique<soundtouch::BPMDetect>(info.Chans, info.Freq);
    } catch (...) {
    }
}

bool TTrackBpmFeed::SamePart(TSndHandle chan, int64_t length) const
{
    int64_t from = 0, until = 0;
    const bool wanted = Part(chan, length, from, until);
    return wanted == (FDetect != nullptr) && (!wanted || (from == FFrom && until == FUntil));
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
