#include "library/sv_bpm.h"

#include "platform/sound/sound.h"

#include <BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// SoundTouch's detector with its autocorrelation done here: the library's own correlates one
// offset at a time along a chain of dependent adds, and also tracks beat positions, which only
// its getBeats() reads. This one keeps the library's decimation and its peak search (getBpm()),
// and computes every sum with the library's operations in the library's order (four partial
// sums over every fourth sample, added (0+2)+(1+3)), only several offsets at once in vector
// lanes, so the tempo is the library's to the bit.
class TBpmDetector final : public soundtouch::BPMDetect
{
public:
    TBpmDetector(int AChans, int AFreq);
    void Input(const float* AFrames, int ACount);
    float Bpm();
    std::vector<float> Correlation() const { return {xcorr, xcorr + windowLen}; }

private:
    static constexpr int kSequence = 200;       // samples a correlation update weighs
    static constexpr int kStep = kSequence / 4; // samples between updates
    static constexpr int kLanes = 4;
    static constexpr int kPad = 2 * kLanes; // readable samples past the last one an update needs
    void Correlate(const float* ABuf);

    std::vector<float> FBuf; // decimated samples, from FRead to FEnd, then at least kPad more
    size_t FRead = 0, FEnd = 0;
    size_t FNeed = 0;              // samples an update needs
    float FWeight[kSequence] = {}; // the library's window, squared
    float FDecay = 0;
    std::optional<float> FBpm;
};

TBpmDetector::TBpmDetector(int chans, int freq) : soundtouch::BPMDetect(chans, freq)
{
    FNeed = size_t(std::max(windowLen + kSequence, 2 * kSequence));
    for (int i = 0; i < kSequence; ++i)
        FWeight[i] = hamw[i] * hamw[i];
    FDecay = float(std::pow(0.5, 1.0 / (30.0 * 1000 / kSequence))); // half in 30 s
    FBuf.resize(FNeed + kPad + 4096);
}

void TBpmDetector::Input(const float* frames, int count)
{
    if (count <= 0 || FBpm)
        return;
    const size_t room = size_t(count / decimateBy) + 2 + kPad;
    if (FEnd + room > FBuf.size()) {
        // Drop what every update has passed, then grow if that is not enough.
        std::memmove(FBuf.data(), FBuf.data() + FRead, (FEnd - FRead) * sizeof(float));
        FEnd -= FRead;
        FRead = 0;
        if (FEnd + room > FBuf.size())
            FBuf.resize(FEnd + room);
    }
    FEnd += size_t(decimate(FBuf.data() + FEnd, frames, count));
    for (; FEnd - FRead >= FNeed; FRead += kStep)
        Correlate(FBuf.data() + FRead);
}

void TBpmDetector::Correlate(const float* buf)
{
    using v4 = float __attribute__((vector_size(16)));
    using v4u = float __attribute__((vector_size(16), aligned(4)));
    v4 t[kSequence];
    for (int i = 0; i < kSequence; ++i) {
        const float x = FWeight[i] * buf[i];
        t[i] = v4{x, x, x, x};
    }
    // Two groups of four offsets a pass: eight independent chains keep the adder busy. The last
    // group may run past windowLen into the padding; those lanes are not stored.
    for (int o = windowStart; o < windowLen; o += 2 * kLanes) {
        v4 a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
        const float* p = buf + o;
        for (int i = 0; i < kSequence; i += 4) {
            a0 += *reinterpret_cast<const v4u*>(p + i) * t[i];
            b0 += *reinterpret_cast<const v4u*>(p + i + kLanes) * t[i];
            a1 += *reinterpret_cast<const v4u*>(p + i + 1) * t[i + 1];
            b1 += *reinterpret_cast<const v4u*>(p + i + 1 + kLanes) * t[i + 1];
            a2 += *reinterpret_cast<const v4u*>(p + i + 2) * t[i + 2];
            b2 += *reinterpret_cast<const v4u*>(p + i + 2 + kLanes) * t[i + 2];
            a3 += *reinterpret_cast<const v4u*>(p + i + 3) * t[i + 3];
            b3 += *reinterpret_cast<const v4u*>(p + i + 3 + kLanes) * t[i + 3];
        }
        const v4 a = (a0 + a2) + (a1 + a3), b = (b0 + b2) + (b1 + b3);
        const int n = std::min(2 * kLanes, windowLen - o);
        for (int k = 0; k < n; ++k)
            xcorr[o + k] = xcorr[o + k] * FDecay + std::fabs(k < kLanes ? a[k] : b[k - kLanes]);
    }
}

float TBpmDetector::Bpm()
{
    if (!FBpm)
        FBpm = getBpm(); // reworks the correlation in place: once only
    return *FBpm;
}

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
        FDetect = std::make_unique<TBpmDetector>(info.Chans, info.Freq);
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
        FDetect->Input(ABlock + (from - AAt) / int64_t(sizeof(float)), int((until - from) / FBytesPerFrame));
}

float TTrackBpmFeed::Tempo() const
{
    return FDetect ? FDetect->Bpm() : 0;
}

std::vector<float> TTrackBpmFeed::Correlation() const
{
    return FDetect ? FDetect->Correlation() : std::vector<float>{};
}

bool TTrackBpmFeed::Result(int32_t& Bpm) const
{
    const float tempo = Tempo();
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
