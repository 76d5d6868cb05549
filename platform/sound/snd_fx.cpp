// Effects: biquad filters (RBJ cookbook), the resonant low-pass, the multi-band
// peaking equaliser, the compressor and the volume. They run inside the mixing:
// parameters change under the channel's lock, state lives in fixed arrays.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/sound/snd_core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SND_FX_X86 1
#endif

namespace snd {

namespace {

bool ChannelOn(int mask, int c)
{
    return mask == SND_FX_CHANALL || (c < 31 && (mask & (1 << c)));
}

struct TCoef
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct TState
{
    double z1 = 0, z2 = 0;
};

// RBJ cookbook. bandwidth in octaves is used when q and s are 0.
bool Design(int type, double fs, double f0, double gainDb, double bw, double q, double s, TCoef& out)
{
    if (!(f0 > 0) || f0 >= fs / 2 || !std::isfinite(gainDb) || gainDb < -60 || gainDb > 60)
        return false;
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * M_PI * f0 / fs;
    const double cw = std::cos(w0), sw = std::sin(w0);
    double alpha;
    if (q > 0)
        alpha = sw / (2 * q);
    else if (s > 0 && (type == sndBqfLowShelf || type == sndBqfHighShelf))
        alpha = sw / 2 * std::sqrt((A + 1 / A) * (1 / s - 1) + 2);
    else if (bw > 0)
        alpha = sw * std::sinh(std::log(2.0) / 2 * bw * w0 / sw);
    else
        return false;
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case sndBqfLowpass:
        b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfHighpass:
        b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfBandpass: // constant skirt gain
        b0 = sw / 2, b1 = 0, b2 = -sw / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfBandpassQ: // constant 0 dB peak gain
        b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfNotch:
        b0 = 1, b1 = -2 * cw, b2 = 1, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfAllpass:
        b0 = 1 - alpha, b1 = -2 * cw, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case sndBqfPeakingEq:
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        break;
    case sndBqfLowShelf: {
        double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * cw + r), b1 = 2 * A * ((A - 1) - (A + 1) * cw),
        b2 = A * ((A + 1) - (A - 1) * cw - r);
        a0 = (A + 1) + (A - 1) * cw + r, a1 = -2 * ((A - 1) + (A + 1) * cw), a2 = (A + 1) + (A - 1) * cw - r;
        break;
    }
    case sndBqfHighShelf: {
        double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * cw + r), b1 = -2 * A * ((A - 1) + (A + 1) * cw),
        b2 = A * ((A + 1) + (A - 1) * cw - r);
        a0 = (A + 1) - (A - 1) * cw + r, a1 = 2 * ((A - 1) - (A + 1) * cw), a2 = (A + 1) - (A - 1) * cw - r;
        break;
    }
    default:
        return false;
    }
    out = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    return true;
}

// Transposed direct form II, in double for stable low corners.
void Filter(const TCoef& k, TState* st, float* buf, int frames, int chans, int mask)
{
    if (chans == 2 && ChannelOn(mask, 0) && ChannelOn(mask, 1)) {
        // Both sides in one pass: two independent chains keep the pipeline busy.
        double l1 = st[0].z1, l2 = st[0].z2, r1 = st[1].z1, r2 = st[1].z2;
        for (int f = 0; f < frames; f++) {
            double xl = buf[2 * f], xr = buf[2 * f + 1];
            double yl = k.b0 * xl + l1, yr = k.b0 * xr + r1;
            l1 = k.b1 * xl - k.a1 * yl + l2;
            r1 = k.b1 * xr - k.a1 * yr + r2;
            l2 = k.b2 * xl - k.a2 * yl;
            r2 = k.b2 * xr - k.a2 * yr;
            buf[2 * f] = float(yl);
            buf[2 * f + 1] = float(yr);
        }
        st[0] = {l1, l2};
        st[1] = {r1, r2};
        return;
    }
    for (int c = 0; c < chans && c < kMaxChans; c++) {
        if (!ChannelOn(mask, c))
            continue;
        double z1 = st[c].z1, z2 = st[c].z2;
        float* p = buf + c;
        for (int f = 0; f < frames; f++, p += chans) {
            double x = *p;
            double y = k.b0 * x + z1;
            z1 = k.b1 * x - k.a1 * y + z2;
            z2 = k.b2 * x - k.a2 * y;
            *p = float(y);
        }
        st[c] = {z1, z2};
    }
}

// One biquad over the chosen channels; passes data through until parameters are set.
template <class TParams> class TSingleBiquadFx : public TSndEffect
{
public:
    void Process(float* buf, int frames, int chans) override
    {
        if (FOn)
            Filter(FCoef, FState.data(), buf, frames, chans, FParams.lChannel);
    }
    bool Set(const void* params) override
    {
        const TParams p = *static_cast<const TParams*>(params);
        TCoef k;
        if (!DesignFor(p, k))
            return false;
        FParams = p;
        FCoef = k;
        FOn = true;
        return true;
    }
    bool Get(void* params) override
    {
        *static_cast<TParams*>(params) = FParams;
        return true;
    }
    void Reset() override { FState.fill({}); }

protected:
    virtual bool DesignFor(const TParams& p, TCoef& k) const = 0;

private:
    TParams FParams;
    TCoef FCoef;
    bool FOn = false;
    std::array<TState, kMaxChans> FState{};
};

class TBiquadFx : public TSingleBiquadFx<TSndFxBiquad>
{
protected:
    bool DesignFor(const TSndFxBiquad& p, TCoef& k) const override
    {
        return Design(p.lFilter, FRate, p.fCenter, p.fGain, p.fBandwidth, p.fQ, p.fS, k);
    }
};

class TLpfFx : public TSingleBiquadFx<TSndFxLpf>
{
protected:
    bool DesignFor(const TSndFxLpf& p, TCoef& k) const override
    {
        if (!(p.fResonance > 0) || p.fResonance > 20)
            return false;
        return Design(sndBqfLowpass, FRate, p.fCutOffFreq, 0, 0, p.fResonance / std::sqrt(2.0), 0, k);
    }
};

class TPeakEqFx : public TSndEffect
{
public:
    static constexpr int kMaxBands = 64;
    TPeakEqFx() { FBands.reserve(kMaxBands); }
    void Process(float* buf, int frames, int chans) override
    {
        // Stereo bands on both sides run as one cascade, a frame at a time through every band: the bands'
        // recursions then overlap in the pipeline instead of each band waiting on its own. Each band rounds
        // to float as a pass of its own would, so the result is the same to the bit.
        TBand* cascade[kMaxBands];
        int n = 0;
        for (auto& b : FBands) {
            if (!b.On || b.Params.fGain == 0)
                continue;
            if (chans == 2 && ChannelOn(b.Params.lChannel, 0) && ChannelOn(b.Params.lChannel, 1))
                cascade[n++] = &b;
            else {
                RunCascade(cascade, n, buf, frames);
                n = 0;
                Filter(b.Coef, b.State.data(), buf, frames, chans, b.Params.lChannel);
            }
        }
        RunCascade(cascade, n, buf, frames);
    }
    bool Set(const void* params) override
    {
        TSndFxPeakEq p = *static_cast<const TSndFxPeakEq*>(params);
        if (p.lBand < 0)
            p.lBand = 0;
        if (p.lBand >= kMaxBands)
            return false;
        TCoef k;
        if (!Design(sndBqfPeakingEq, FRate, p.fCenter, p.fGain, p.fBandwidth, p.fQ, 0, k))
            return false;
        if (size_t(p.lBand) >= FBands.size())
            FBands.resize(size_t(p.lBand) + 1); // capacity reserved: no allocation
        TBand& b = FBands[size_t(p.lBand)];
        b.Params = p;
        b.Coef = k;
        b.On = true;
        return true;
    }
    bool Get(void* params) override
    {
        auto* p = static_cast<TSndFxPeakEq*>(params);
        size_t band = size_t(std::max(0, p->lBand));
        if (band >= FBands.size() || !FBands[band].On)
            return false;
        *p = FBands[band].Params;
        return true;
    }
    void Reset() override
    {
        for (auto& b : FBands)
            b.State.fill({});
    }

private:
    struct TBand
    {
        TSndFxPeakEq Params;
        TCoef Coef;
        bool On = false;
        std::array<TState, kMaxChans> State{};
    };

    // Stereo frames through bands[0..n) in order, with the arithmetic of Filter pass by pass. Software
    // pipelined: in step i band 0 takes frame i while band b works on frame i - b, so the bands' recursions
    // are independent within a step and overlap instead of each waiting on its own latency.
    static void RunCascade(TBand* const* bands, int n, float* buf, int frames)
    {
        if (n == 0 || frames <= 0)
            return;
        if (n == 1) {
            Filter(bands[0]->Coef, bands[0]->State.data(), buf, frames, 2, SND_FX_CHANALL);
            return;
        }
        TLanes q;
        const int used = (2 * n + 3) / 4 * 4;
        for (double* a : {q.B0, q.B1, q.B2, q.A1, q.A2, q.Z1, q.Z2, q.X})
            std::fill(a, a + used, 0.0);
        for (int b = 0; b < n; b++) {
            const TCoef& k = bands[b]->Coef;
            for (int c = 0; c < 2; c++) {
                const int l = 2 * b + c;
                q.B0[l] = k.b0, q.B1[l] = k.b1, q.B2[l] = k.b2, q.A1[l] = k.a1, q.A2[l] = k.a2;
                q.Z1[l] = bands[b]->State[size_t(c)].z1, q.Z2[l] = bands[b]->State[size_t(c)].z2;
            }
        }
        const int steps = frames + n - 1;
        for (int i = 0; i < steps;) {
            if (i < frames)
                q.X[0] = buf[2 * i], q.X[1] = buf[2 * i + 1];
#ifdef SND_FX_X86
            // Every band busy from step n - 1 to the last frame: whole vectors of lanes at a time.
            if (i == n - 1 && frames > i && HasAvx()) {
                CascadeAvxAny(q, n, buf, frames, i);
                i = frames;
                continue;
            }
#endif
            StepLanes(q, std::max(0, i - frames + 1), std::min(n - 1, i), n, buf, i);
            i++;
        }
        for (int b = 0; b < n; b++)
            for (int c = 0; c < 2; c++)
                bands[b]->State[size_t(c)] = {q.Z1[2 * b + c], q.Z2[2 * b + c]};
    }

    // The cascade's lanes: band b's left side at 2b, its right at 2b + 1, padded with silent lanes to whole
    // vectors of four. X holds each lane's input for the step at hand.
    struct alignas(32) TLanes
    {
        static constexpr int kLanes = 2 * kMaxBands;
        double B0[kLanes], B1[kLanes], B2[kLanes], A1[kLanes], A2[kLanes], Z1[kLanes], Z2[kLanes], X[kLanes];
    };

    // Step i for bands [lo, hi], the last first, so each hands on its output (rounded to float) after the
    // next band has taken its input; the last band's output is frame i - b of the buffer.
    static void StepLanes(TLanes& q, int lo, int hi, int n, float* buf, int i)
    {
        for (int b = hi; b >= lo; b--)
            for (int l = 2 * b; l < 2 * b + 2; l++) {
                const double x = q.X[l];
                const double y = q.B0[l] * x + q.Z1[l];
                q.Z1[l] = q.B1[l] * x - q.A1[l] * y + q.Z2[l];
                q.Z2[l] = q.B2[l] * x - q.A2[l] * y;
                const float out = float(y);
                if (b + 1 < n)
                    q.X[l + 2] = out;
                else
                    buf[2 * (i - b) + (l - 2 * b)] = out;
            }
    }

#ifdef SND_FX_X86
    static bool HasAvx()
    {
        static const bool avx = __builtin_cpu_supports("avx");
        return avx;
    }

    // One vector's biquad step, with StepLanes' arithmetic lane by lane: z1 and z2 move on; answers the
    // output rounded to float, and yr that output widened back (the next band's input).
    __attribute__((target("avx"), always_inline)) static inline __m128 StepVector(const TLanes& q, int o, __m256d x,
                                                                                  __m256d& z1, __m256d& z2, __m256d& yr)
    {
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(q.B0 + o), x), z1);
        z1 = _mm256_add_pd(
            _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(q.B1 + o), x), _mm256_mul_pd(_mm256_load_pd(q.A1 + o), y)), z2);
        z2 = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(q.B2 + o), x), _mm256_mul_pd(_mm256_load_pd(q.A2 + o), y));
        const __m128 yf = _mm256_cvtpd_ps(y);
        yr = _mm256_cvtps_pd(yf);
        return yf;
    }

    // The last band's output of step i: frame i - (n - 1), from the upper half of its vector for an even count.
    __attribute__((target("avx"), always_inline)) static inline void StoreLast(float* buf, int i, int n, __m128 yf)
    {
        float* out = buf + 2 * (i - n + 1);
        if (n % 2 == 0)
            _mm_storeh_pi(reinterpret_cast<__m64*>(out), yf);
        else
            _mm_storel_pi(reinterpret_cast<__m64*>(out), yf);
    }

    // Steps from..frames-1, every band busy, four lanes to a vector with StepLanes' arithmetic lane by lane
    // (no fused multiply-add, so the sums round as the scalar ones do). Each step's rounded outputs, moved
    // up one band, are the next step's inputs; band 0 takes the next frame. Leaves X set for step `frames`.
    // V vectors of lanes, kept in registers; 0: any number, kept in memory.
    template <int V>
    __attribute__((target("avx"))) static void CascadeAvx(TLanes& q, int n, float* buf, int frames, int from)
    {
        const int vecs = V ? V : (2 * n + 3) / 4;
        __m256d x[V ? V : TLanes::kLanes / 4], z1[V ? V : TLanes::kLanes / 4], z2[V ? V : TLanes::kLanes / 4];
        for (int v = 0; v < vecs; v++)
            x[v] = _mm256_load_pd(q.X + 4 * v), z1[v] = _mm256_load_pd(q.Z1 + 4 * v),
            z2[v] = _mm256_load_pd(q.Z2 + 4 * v);
        for (int i = from; i < frames; i++) {
            __m128d next = _mm_setzero_pd();
            if (i + 1 < frames)
                next = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(buf + 2 * (i + 1)))));
            __m256d before = _mm256_setzero_pd(); // the rounded outputs of the vector below
#pragma GCC unroll 8
            for (int v = 0; v < vecs; v++) {
                __m256d yr;
                const __m128 yf = StepVector(q, 4 * v, x[v], z1[v], z2[v], yr);
                if (v == vecs - 1)
                    StoreLast(buf, i, n, yf);
                x[v] = v == 0 ? _mm256_insertf128_pd(_mm256_castpd128_pd256(next), _mm256_castpd256_pd128(yr), 1)
                              : _mm256_permute2f128_pd(before, yr, 0x21);
                before = yr;
            }
        }
        for (int v = 0; v < vecs; v++) {
            _mm256_store_pd(q.X + 4 * v, x[v]);
            _mm256_store_pd(q.Z1 + 4 * v, z1[v]);
            _mm256_store_pd(q.Z2 + 4 * v, z2[v]);
        }
    }

    // CascadeAvx for V vectors known when compiled, each vector's state a variable of its own (the arrays
    // above stay in memory, a store of each state every step): the same steps, so the same bits.
    template <int V, size_t... I>
    __attribute__((target("avx"))) static void CascadeAvxFixed(TLanes& q, int n, float* buf, int frames, int from,
                                                               std::index_sequence<I...>)
    {
        __m256d x[V], z1[V], z2[V];
        ((x[I] = _mm256_load_pd(q.X + 4 * I), z1[I] = _mm256_load_pd(q.Z1 + 4 * I),
          z2[I] = _mm256_load_pd(q.Z2 + 4 * I)),
         ...);
        for (int i = from; i < frames; i++) {
            __m128d next = _mm_setzero_pd();
            if (i + 1 < frames)
                next = _mm_cvtps_pd(
                    _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(buf + 2 * (i + 1)))));
            __m256d before = _mm256_setzero_pd();
            auto one = [&]<size_t v>() __attribute__((target("avx"), always_inline))
            {
                __m256d yr;
                const __m128 yf = StepVector(q, 4 * int(v), x[v], z1[v], z2[v], yr);
                if constexpr (v == V - 1)
                    StoreLast(buf, i, n, yf);
                if constexpr (v == 0)
                    x[v] = _mm256_insertf128_pd(_mm256_castpd128_pd256(next), _mm256_castpd256_pd128(yr), 1);
                else
                    x[v] = _mm256_permute2f128_pd(before, yr, 0x21);
                before = yr;
            };
            (one.template operator()<I>(), ...);
        }
        ((_mm256_store_pd(q.X + 4 * I, x[I]), _mm256_store_pd(q.Z1 + 4 * I, z1[I]),
          _mm256_store_pd(q.Z2 + 4 * I, z2[I])),
         ...);
    }

    static void CascadeAvxAny(TLanes& q, int n, float* buf, int frames, int from)
    {
        switch ((2 * n + 3) / 4) {
        case 1:
            return CascadeAvxFixed<1>(q, n, buf, frames, from, std::make_index_sequence<1>());
        case 2:
            return CascadeAvxFixed<2>(q, n, buf, frames, from, std::make_index_sequence<2>());
        case 3:
            return CascadeAvxFixed<3>(q, n, buf, frames, from, std::make_index_sequence<3>());
        case 4:
            return CascadeAvxFixed<4>(q, n, buf, frames, from, std::make_index_sequence<4>());
        case 5:
            return CascadeAvxFixed<5>(q, n, buf, frames, from, std::make_index_sequence<5>());
        default:
            return CascadeAvx<0>(q, n, buf, frames, from);
        }
    }
#endif

    std::vector<TBand> FBands;
};

// Feed-forward compressor on a peak envelope, linked over its channels.
class TCompressorFx : public TSndEffect
{
public:
    TCompressorFx() { Set(&FParams); }
    void Process(float* buf, int frames, int chans) override
    {
        const int mask = FParams.lChannel;
        for (int f = 0; f < frames; f++) {
            float* fr = buf + size_t(f) * chans;
            float peak = 0;
            for (int c = 0; c < chans; c++)
                if (ChannelOn(mask, c))
                    peak = std::max(peak, std::fabs(fr[c]));
            FEnv = peak > FEnv ? FAtt * FEnv + (1 - FAtt) * peak : FRel * FEnv + (1 - FRel) * peak;
            float gainDb = FParams.fGain;
            if (FEnv > 1e-9f) {
                float lvl = 20.f * std::log10(FEnv);
                if (lvl > FParams.fThreshold)
                    gainDb += (FParams.fThreshold + (lvl - FParams.fThreshold) / FParams.fRatio) - lvl;
            }
            float g = std::pow(10.f, gainDb / 20.f);
            for (int c = 0; c < chans; c++)
                if (ChannelOn(mask, c))
                    fr[c] *= g;
        }
    }
    bool Set(const void* params) override
    {
        TSndFxCompressor p = *static_cast<const TSndFxCompressor*>(params);
        if (!(p.fRatio >= 1) || !(p.fAttack > 0) || !(p.fRelease > 0) || !(p.fThreshold <= 0) ||
            !std::isfinite(p.fGain) || std::fabs(p.fGain) > 60)
            return false;
        FParams = p;
        FAtt = std::exp(-1.f / (p.fAttack * 0.001f * float(FRate)));
        FRel = std::exp(-1.f / (p.fRelease * 0.001f * float(FRate)));
        return true;
    }
    bool Get(void* params) override
    {
        *static_cast<TSndFxCompressor*>(params) = FParams;
        return true;
    }
    void Reset() override { FEnv = 0; }

private:
    TSndFxCompressor FParams;
    float FAtt = 0, FRel = 0, FEnv = 0;
};

class TVolumeFx : public TSndEffect
{
public:
    void Process(float* buf, int frames, int chans) override
    {
        if (FParams.fVolume == 1.f)
            return;
        int mask = FParams.lChannel == 0 ? SND_FX_CHANALL : FParams.lChannel;
        for (int c = 0; c < chans; c++)
            if (ChannelOn(mask, c))
                for (int f = 0; f < frames; f++)
                    buf[size_t(f) * chans + c] *= FParams.fVolume;
    }
    bool Set(const void* params) override
    {
        TSndFxVolume p = *static_cast<const TSndFxVolume*>(params);
        if (!(p.fVolume >= 0) || !std::isfinite(p.fVolume))
            return false;
        FParams = p;
        return true;
    }
    bool Get(void* params) override
    {
        *static_cast<TSndFxVolume*>(params) = FParams;
        return true;
    }
    void Reset() override {}

private:
    TSndFxVolume FParams;
};

} // namespace

std::unique_ptr<TSndEffect> CreateEffect(int type, int rate, int)
{
    std::unique_ptr<TSndEffect> fx;
    switch (type) {
    case sndFxBiquad:
        fx = std::make_unique<TBiquadFx>();
        break;
    case sndFxLpf:
        fx = std::make_unique<TLpfFx>();
        break;
    case sndFxPeakEq:
        fx = std::make_unique<TPeakEqFx>();
        break;
    case sndFxCompressor:
        fx = std::make_unique<TCompressorFx>();
        break;
    case sndFxVolume:
        fx = std::make_unique<TVolumeFx>();
        break;
    default:
        return nullptr;
    }
    fx->FRate = rate;
    if (type == sndFxCompressor) {
        TSndFxCompressor p;
        fx->Set(&p); // coefficients for this rate
    }
    return fx;
}

} // namespace snd
