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

namespace {

constexpr int kSequence = 200; // samples a correlation update weighs

// W floats in a vector, aligned and not (the size cannot follow a template argument).
template <int W> struct TLanes;
#define SV_BPM_LANES(W)                                                                                                \
    template <> struct TLanes<W>                                                                                       \
    {                                                                                                                  \
        typedef float V __attribute__((vector_size(4 * W)));                                                           \
        typedef float VU __attribute__((vector_size(4 * W), aligned(4)));                                              \
    };
SV_BPM_LANES(4)
SV_BPM_LANES(8)
SV_BPM_LANES(16)
#undef SV_BPM_LANES

// One correlation update of the lags [AFrom, ATo): per lag, the products of the weighed samples
// AT with the samples that lag on, summed as SoundTouch sums them (four partial sums over every
// fourth sample, then (0+2)+(1+3)), its magnitude added to the decayed sum so far. W lags a
// vector, two vectors a pass (eight chains keep the adder busy); the last pass may read up to
// 2W - 1 samples past ATo + kSequence and does not store those lanes.
template <int W>
__attribute__((always_inline)) inline void CorrelateLags(const float* ABuf, const float* AT, float* AXcorr, int AFrom,
                                                         int ATo, float ADecay)
{
    using V = typename TLanes<W>::V;
    using VU = typename TLanes<W>::VU;
    const auto mac = [](V& acc, const float* p, float t) {
        V product = *reinterpret_cast<const VU*>(p) * t;
        asm("" : "+v"(product)); // rounded on its own, never fused into the add
        acc += product;
    };
    for (int o = AFrom; o < ATo; o += 2 * W) {
        V a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
        const float* p = ABuf + o;
        for (int i = 0; i < kSequence; i += 4) {
            mac(a0, p + i, AT[i]);
            mac(b0, p + i + W, AT[i]);
            mac(a1, p + i + 1, AT[i + 1]);
            mac(b1, p + i + 1 + W, AT[i + 1]);
            mac(a2, p + i + 2, AT[i + 2]);
            mac(b2, p + i + 2 + W, AT[i + 2]);
            mac(a3, p + i + 3, AT[i + 3]);
            mac(b3, p + i + 3 + W, AT[i + 3]);
        }
        const V a = (a0 + a2) + (a1 + a3), b = (b0 + b2) + (b1 + b3);
        const int n = std::min(2 * W, ATo - o);
        for (int k = 0; k < n; ++k)
            AXcorr[o + k] = AXcorr[o + k] * ADecay + std::fabs(k < W ? a[k] : b[k - W]);
    }
}

using TCorrelate = void (*)(const float*, const float*, float*, int, int, float);

__attribute__((target("avx512f"))) void CorrelateAvx512(const float* b, const float* t, float* x, int f, int e, float d)
{
    CorrelateLags<16>(b, t, x, f, e, d);
}

__attribute__((target("avx"))) void CorrelateAvx(const float* b, const float* t, float* x, int f, int e, float d)
{
    CorrelateLags<8>(b, t, x, f, e, d);
}

void CorrelateSse(const float* b, const float* t, float* x, int f, int e, float d)
{
    CorrelateLags<4>(b, t, x, f, e, d);
}

} // namespace

// SoundTouch's detector with the work before its peak search done here. The library's own
// correlates one lag at a time along a chain of dependent adds, decimates along one chain of
// adds, and also tracks beat positions, which only its getBeats() reads. This one keeps its
// window, its correlation (xcorr) and its peak search (getBpm()), and does every sum with the
// library's operations in the library's order, only side by side in vector lanes: several lags
// at once, several decimated samples at once. The tempo is the library's to the bit.
class TBpmDetector final : public soundtouch::BPMDetect
{
public:
    TBpmDetector(int AChans, int AFreq);
    void Input(const float* AFrames, int ACount);
    float Bpm();
    std::vector<float> Correlation() const { return {xcorr, xcorr + windowLen}; }

private:
    static constexpr int kStep = kSequence / 4; // samples between updates
    static constexpr int kPad = 32;             // readable samples past the last one an update needs
    // Decimates ACount samples (whole frames) onto FBuf's end.
    void Decimate(const float* ASamples, size_t ACount);
    void Correlate(const float* ABuf);

    TCorrelate FCorrelate = CorrelateSse;
    std::vector<float> FBuf; // decimated samples, from FRead to FEnd, then at least kPad more
    size_t FRead = 0, FEnd = 0;
    size_t FNeed = 0;              // samples an update needs
    float FWeight[kSequence] = {}; // the library's window, squared
    float FDecay = 0;
    int FGroup = 0;   // input samples (all channels) a decimated sample averages
    float FScale = 0; // 1 / FGroup, as the library multiplies by it
    float FSum = 0;   // the group under way: its sum so far
    int FSummed = 0;  // and its samples so far
    std::optional<float> FBpm;
};

TBpmDetector::TBpmDetector(int chans, int freq) : soundtouch::BPMDetect(chans, freq)
{
    FNeed = size_t(std::max(windowLen + kSequence, 2 * kSequence));
    for (int i = 0; i < kSequence; ++i)
        FWeight[i] = hamw[i] * hamw[i];
    FDecay = float(std::pow(0.5, 1.0 / (30.0 * 1000 / kSequence))); // half in 30 s
    FGroup = decimateBy * channels;
    FScale = 1.0f / float(FGroup);
    FBuf.resize(FNeed + kPad + 4096);
    // Picked once, thread-safely (the processor's features are read into a global).
    static const TCorrelate correlate = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") ? CorrelateAvx512
               : __builtin_cpu_supports("avx")   ? CorrelateAvx
                                                 : CorrelateSse;
    }();
    FCorrelate = correlate;
}

void TBpmDetector::Input(const float* frames, int count)
{
    if (count <= 0 || FBpm)
        return;
    const size_t samples = size_t(count) * size_t(channels);
    const size_t room = samples / size_t(FGroup) + 2 + kPad;
    if (FEnd + room > FBuf.size()) {
        // Drop what every update has passed, then grow if that is not enough.
        std::memmove(FBuf.data(), FBuf.data() + FRead, (FEnd - FRead) * sizeof(float));
        FEnd -= FRead;
        FRead = 0;
        if (FEnd + room > FBuf.size())
            FBuf.resize(FEnd + room);
    }
    Decimate(frames, samples);
    for (; FEnd - FRead >= FNeed; FRead += kStep)
        Correlate(FBuf.data() + FRead);
}

void TBpmDetector::Decimate(const float* x, size_t count)
{
    float* out = FBuf.data() + FEnd;
    const size_t n = size_t(FGroup);
    // The group under way, then whole groups eight at a time (each lane adds one group's samples
    // in their order, as the library's single sum does), then the rest one by one.
    if (FSummed > 0) {
        for (; FSummed < FGroup && count > 0; --count, ++FSummed)
            FSum += *x++;
        if (FSummed < FGroup)
            return;
        *out++ = FSum * FScale;
        FSum = 0;
        FSummed = 0;
    }
    using v4 = float __attribute__((vector_size(16)));
    for (; count >= 8 * n; count -= 8 * n, x += 8 * n, out += 8) {
        v4 lo{}, hi{};
        for (size_t j = 0; j < n; ++j) {
            const float* p = x + j;
            lo += v4{p[0], p[n], p[2 * n], p[3 * n]};
            hi += v4{p[4 * n], p[5 * n], p[6 * n], p[7 * n]};
        }
        lo *= FScale;
        hi *= FScale;
        std::memcpy(out, &lo, sizeof lo);
        std::memcpy(out + 4, &hi, sizeof hi);
    }
    for (; count > 0; --count) {
        FSum += *x++;
        if (++FSummed == FGroup) {
            *out++ = FSum * FScale;
            FSum = 0;
            FSummed = 0;
        }
    }
    FEnd = size_t(out - FBuf.data());
}

void TBpmDetector::Correlate(const float* buf)
{
    float t[kSequence];
    for (int i = 0; i < kSequence; ++i)
        t[i] = FWeight[i] * buf[i];
    FCorrelate(buf, t, xcorr, windowStart, windowLen, FDecay);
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
