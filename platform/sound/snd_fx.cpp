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
        // to float as a pass of its own would, so the result is the same to the bit. A long run of bands goes
        // as several cascades, each no longer than the vector kernels keep in registers.
        TBand* cascade[kMaxCascade];
        int n = 0;
        for (auto& b : FBands) {
            if (!b.On || b.Params.fGain == 0)
                continue;
            if (chans == 2 && ChannelOn(b.Params.lChannel, 0) && ChannelOn(b.Params.lChannel, 1)) {
                cascade[n++] = &b;
                if (n == MaxCascade()) {
                    RunCascade(cascade, n, buf, frames);
                    n = 0;
                }
            } else {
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
    // pipelined: in step i band b works on frame i - 2b, so the bands' recursions are independent within a
    // step and overlap instead of each waiting on its own latency. A band's output is taken by the next band
    // two steps later, not one: in the vector kernels below, a vector's inputs come from another vector's
    // step before last, so the rounding of each output to float and back is off the critical path.
    static void RunCascade(TBand* const* bands, int n, float* buf, int frames)
    {
        if (n == 0 || frames <= 0)
            return;
        if (n == 1) {
            Filter(bands[0]->Coef, bands[0]->State.data(), buf, frames, 2, SND_FX_CHANALL);
            return;
        }
        TLanes q;
        const TLayout lay = LayoutFor(n);
        const int used = 2 * lay.Width * lay.Vecs;
        for (double* a : {q.B0, q.B1, q.B2, q.A1, q.A2, q.Z1, q.Z2, q.X, q.X1})
            std::fill(a, a + used, 0.0);
        for (int b = 0; b < n; b++) {
            const TCoef& k = bands[b]->Coef;
            for (int c = 0; c < 2; c++) {
                const int l = Lane(b, c, lay);
                q.B0[l] = k.b0, q.B1[l] = k.b1, q.B2[l] = k.b2, q.A1[l] = k.a1, q.A2[l] = k.a2;
                q.Z1[l] = bands[b]->State[size_t(c)].z1, q.Z2[l] = bands[b]->State[size_t(c)].z2;
            }
        }
        const int lag = 2 * (n - 1), steps = frames + lag;
        for (int i = 0; i < steps;) {
            if (i < frames)
                q.X[0] = buf[2 * i], q.X[1] = buf[2 * i + 1];
#ifdef SND_FX_X86
            // Every band busy from step 2 (n - 1) to the last frame: whole vectors of lanes at a time.
            if (i == lag && frames > i && lay.Width == 4) {
                CascadeAvx512Any(q, n, buf, frames, i);
                i = frames;
                continue;
            }
            if (i == lag && frames > i && HasAvx()) {
                CascadeAvxAny(q, n, buf, frames, i);
                i = frames;
                continue;
            }
#endif
            StepLanes(q, std::max(0, (i - frames + 2) / 2), std::min(n - 1, i / 2), n, lay, buf, i);
            i++;
        }
        for (int b = 0; b < n; b++)
            for (int c = 0; c < 2; c++)
                bands[b]->State[size_t(c)] = {q.Z1[Lane(b, c, lay)], q.Z2[Lane(b, c, lay)]};
    }

    // The cascade's lanes: Vecs vectors of Width bands (both sides of each), four doubles to a vector for
    // AVX, eight for AVX-512 where there are enough bands to fill two of them.
    struct TLayout
    {
        int Width, Vecs;
    };
    static constexpr int kMaxCascade = 12;
    static int MaxCascade()
    {
#ifdef SND_FX_X86
        if (HasAvx512())
            return kMaxCascade; // three vectors
#endif
        return 10; // five vectors of AVX
    }
    static TLayout LayoutFor(int n)
    {
#ifdef SND_FX_X86
        if (n > 4 && HasAvx512())
            return {4, (n + 3) / 4};
#endif
        return {2, (n + 1) / 2};
    }

    // Band b's lane for side c: bands 0..Vecs-1 in the first slot of vectors 0..Vecs-1, the next Vecs in the
    // second slot, and so on, silent lanes last. Each vector's inputs are then the outputs of the vector
    // before it (vector 0's those of the last one, a slot up, and the next frame), never its own.
    static int Lane(int b, int c, TLayout lay)
    {
        return (b % lay.Vecs) * 2 * lay.Width + (b / lay.Vecs) * 2 + c;
    }

    // The cascade's lanes (see Lane), padded with silent lanes to whole vectors. X holds each lane's input
    // for the step at hand, X1 each lane's output of the step before (the next band's input after this step).
    struct alignas(64) TLanes
    {
        static constexpr int kLanes = 2 * kMaxCascade;
        double B0[kLanes], B1[kLanes], B2[kLanes], A1[kLanes], A2[kLanes], Z1[kLanes], Z2[kLanes], X[kLanes],
            X1[kLanes];
    };

    // Step i for bands [lo, hi] (those with a frame i - 2b): each hands on its output (rounded to float) to
    // the next band's step after next, through X1; the last band's output is frame i - 2b of the buffer.
    static void StepLanes(TLanes& q, int lo, int hi, int n, TLayout lay, float* buf, int i)
    {
        double out[TLanes::kLanes];
        for (int b = lo; b <= hi; b++)
            for (int c = 0; c < 2; c++) {
                const int l = Lane(b, c, lay);
                const double x = q.X[l];
                const double y = q.B0[l] * x + q.Z1[l];
                q.Z1[l] = q.B1[l] * x - q.A1[l] * y + q.Z2[l];
                q.Z2[l] = q.B2[l] * x - q.A2[l] * y;
                if (b + 1 < n)
                    out[l] = float(y);
                else
                    buf[2 * (i - 2 * b) + c] = float(y);
            }
        for (int b = n - 1; b > 0; b--)
            for (int c = 0; c < 2; c++)
                q.X[Lane(b, c, lay)] = q.X1[Lane(b - 1, c, lay)];
        for (int b = lo; b <= hi && b + 1 < n; b++)
            for (int c = 0; c < 2; c++)
                q.X1[Lane(b, c, lay)] = out[Lane(b, c, lay)];
    }

#ifdef SND_FX_X86
    static bool HasAvx()
    {
        static const bool avx = __builtin_cpu_supports("avx");
        return avx;
    }
    static bool HasAvx512()
    {
        static const bool avx512 = __builtin_cpu_supports("avx512f");
        return avx512;
    }

    // One vector's biquad step, with StepLanes' arithmetic lane by lane (no fused multiply-add, so the sums
    // round as the scalar ones do): z1 and z2 move on; answers the output rounded to float, and yr that
    // output widened back (a later band's input).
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

    // AVX-512 has fused multiply-add, which the compiler would otherwise make of a product and a sum (rounding
    // once instead of twice): the products are left opaque to it.
    __attribute__((target("avx512f"), always_inline)) static inline __m512d Mul(__m512d a, __m512d b)
    {
        return _mm512_maskz_mul_round_pd(0xff, a, b, _MM_FROUND_CUR_DIRECTION);
    }

    __attribute__((target("avx512f"), always_inline)) static inline __m256
    StepVector(const TLanes& q, int o, __m512d x, __m512d& z1, __m512d& z2, __m512d& yr)
    {
        const __m512d y = _mm512_add_pd(Mul(_mm512_load_pd(q.B0 + o), x), z1);
        z1 = _mm512_add_pd(_mm512_sub_pd(Mul(_mm512_load_pd(q.B1 + o), x), Mul(_mm512_load_pd(q.A1 + o), y)), z2);
        z2 = _mm512_sub_pd(Mul(_mm512_load_pd(q.B2 + o), x), Mul(_mm512_load_pd(q.A2 + o), y));
        const __m256 yf = _mm512_maskz_cvtpd_ps(0xff, y);
        yr = _mm512_maskz_cvtps_pd(0xff, yf);
        return yf;
    }

    // The last band's two floats of a vector's rounded outputs, `slot` its place there.
    __attribute__((target("avx"), always_inline)) static inline void StoreSlot(float* out, __m128 yf, int slot)
    {
        if (slot == 0)
            _mm_storel_pi(reinterpret_cast<__m64*>(out), yf);
        else
            _mm_storeh_pi(reinterpret_cast<__m64*>(out), yf);
    }
    __attribute__((target("avx512f"), always_inline)) static inline void StoreSlot(float* out, __m256 yf, int slot)
    {
        StoreSlot(out, slot >= 2 ? _mm256_extractf128_ps(yf, 1) : _mm256_castps256_ps128(yf), slot % 2);
    }

    // Vector 0's inputs for the step after next: the frame `next` in its first slot, the last vector's outputs
    // a slot up.
    __attribute__((target("avx"), always_inline)) static inline __m256d Feed(__m128d next, __m256d last)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(next), _mm256_castpd256_pd128(last), 1);
    }
    __attribute__((target("avx512f"), always_inline)) static inline __m512d Feed(__m128d next, __m512d last)
    {
        return _mm512_permutex2var_pd(_mm512_castpd128_pd512(next), _mm512_set_epi64(13, 12, 11, 10, 9, 8, 1, 0), last);
    }

    // Steps from..frames-1, every band busy, a vector (TVec: lanes / 2 bands) at a time. Vector v takes at step
    // i + 1 what vector v - 1 gave at step i - 1 (p: the outputs of the step before); vector 0 takes the next
    // frame and the last vector's outputs. Leaves X and X1 set for step `frames`. V vectors known when
    // compiled, kept in registers. One body per instruction set.
#define SND_CASCADE_RUN(NAME, ATTR, TVEC)                                                                              \
    template <int V> ATTR static void NAME(TLanes& q, int n, float* buf, int frames, int from)                         \
    {                                                                                                                  \
        constexpr int lanes = sizeof(TVEC) / sizeof(double), vecs = V;                                                 \
        const int last = (n - 1) % vecs, slot = (n - 1) / vecs;                                                        \
        TVEC x[V], p[V], z1[V], z2[V], yr[V];                                                                          \
        _Pragma("GCC unroll 16") for (int v = 0; v < vecs; v++)                                                        \
        {                                                                                                              \
            std::memcpy(&x[v], q.X + lanes * v, sizeof(TVEC)), std::memcpy(&p[v], q.X1 + lanes * v, sizeof(TVEC));     \
            std::memcpy(&z1[v], q.Z1 + lanes * v, sizeof(TVEC)), std::memcpy(&z2[v], q.Z2 + lanes * v, sizeof(TVEC));  \
        }                                                                                                              \
        for (int i = from; i < frames; i++) {                                                                          \
            __m128d next = _mm_setzero_pd();                                                                           \
            if (i + 1 < frames)                                                                                        \
                next = _mm_cvtps_pd(                                                                                   \
                    _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(buf + 2 * (i + 1)))));           \
            _Pragma("GCC unroll 16") for (int v = 0; v < vecs; v++)                                                    \
            {                                                                                                          \
                const auto yf = StepVector(q, lanes * v, x[v], z1[v], z2[v], yr[v]);                                   \
                if (v == last)                                                                                         \
                    StoreSlot(buf + 2 * (i - 2 * (n - 1)), yf, slot);                                                  \
            }                                                                                                          \
            x[0] = Feed(next, p[vecs - 1]);                                                                            \
            _Pragma("GCC unroll 16") for (int v = vecs - 1; v > 0; v--) x[v] = p[v - 1];                               \
            _Pragma("GCC unroll 16") for (int v = 0; v < vecs; v++) p[v] = yr[v];                                      \
        }                                                                                                              \
        _Pragma("GCC unroll 16") for (int v = 0; v < vecs; v++)                                                        \
        {                                                                                                              \
            std::memcpy(q.X + lanes * v, &x[v], sizeof(TVEC)), std::memcpy(q.X1 + lanes * v, &p[v], sizeof(TVEC));     \
            std::memcpy(q.Z1 + lanes * v, &z1[v], sizeof(TVEC)), std::memcpy(q.Z2 + lanes * v, &z2[v], sizeof(TVEC));  \
        }                                                                                                              \
    }
    SND_CASCADE_RUN(CascadeRunAvx, __attribute__((target("avx"))), __m256d)
    SND_CASCADE_RUN(CascadeRunAvx512, __attribute__((target("avx512f"))), __m512d)
#undef SND_CASCADE_RUN

    static void CascadeAvxAny(TLanes& q, int n, float* buf, int frames, int from)
    {
        switch ((n + 1) / 2) {
        case 1:
            return CascadeRunAvx<1>(q, n, buf, frames, from);
        case 2:
            return CascadeRunAvx<2>(q, n, buf, frames, from);
        case 3:
            return CascadeRunAvx<3>(q, n, buf, frames, from);
        case 4:
            return CascadeRunAvx<4>(q, n, buf, frames, from);
        default:
            return CascadeRunAvx<5>(q, n, buf, frames, from);
        }
    }

    static void CascadeAvx512Any(TLanes& q, int n, float* buf, int frames, int from)
    {
        if (n <= 8)
            return CascadeRunAvx512<2>(q, n, buf, frames, from);
        return CascadeRunAvx512<3>(q, n, buf, frames, from);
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
