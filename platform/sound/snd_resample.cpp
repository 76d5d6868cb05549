// Polyphase windowed-sinc resampling for mixer sources.
#include "platform/sound/snd_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <tuple>

#include "platform/sound/snd_core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SND_X86 1
#endif

namespace snd {

namespace {

// Per quality level: taps at the lower of the two rates, and the stop-band attenuation designed for.
// The transition band is centred on the lower rate's Nyquist frequency, so that every alias and image of
// what lies below the transition band is attenuated by the full amount; longer filters narrow it.
struct TLevel
{
    int Taps;
    double Db;
};
constexpr TLevel kLevels[5] = {{8, 40}, {16, 60}, {32, 80}, {64, 100}, {128, 120}};
constexpr int64_t kMaxExactPhases = 1024; // beyond: interpolated phases
constexpr int kInterpPhases = 512;

double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 64; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double KaiserBeta(double db)
{
    if (db > 50)
        return 0.1102 * (db - 8.7);
    if (db > 21)
        return 0.5842 * std::pow(db - 21, 0.4) + 0.07886 * (db - 21);
    return 0;
}

std::shared_ptr<TSndFilter> Design(double inRate, int outRate, int quality)
{
    auto f = std::make_shared<TSndFilter>();
    const TLevel lv = kLevels[quality];
    f->InRate = int(std::lround(inRate));
    f->OutRate = outRate;
    f->Quality = quality;
    f->AttenuationDb = lv.Db;
    const double down = std::max(1.0, inRate / outRate); // source frames per output frame, when above 1
    f->Taps = (int(std::ceil(lv.Taps * down)) + 3) / 4 * 4;
    f->Cutoff = 0.5 / down;
    if (double(f->InRate) == inRate) {
        const int64_t g = std::gcd(int64_t(f->InRate), int64_t(outRate));
        if (int64_t(outRate) / g <= kMaxExactPhases) {
            f->Phases = int(outRate / g);
            f->Den = f->Phases;
            f->StepInt = (f->InRate / g) / f->Den;
            f->StepNum = (f->InRate / g) % f->Den;
        }
    }
    if (f->Phases == 0) {
        // Units of 1 / (outRate * phases) source frames: the step (inRate * phases) is exact for whole rates.
        f->Interp = true;
        f->Phases = kInterpPhases;
        f->Den = int64_t(outRate) * kInterpPhases;
        const auto step = int64_t(std::llround(inRate * kInterpPhases));
        f->StepInt = step / f->Den;
        f->StepNum = step % f->Den;
    }
    const int rows = f->Phases + (f->Interp ? 1 : 0);
    const int half = f->Taps / 2;
    const double beta = KaiserBeta(lv.Db), i0b = BesselI0(beta);
    // Rows of whole vectors of eight, from a 32-byte boundary on: a row's loads never straddle two cache lines.
    f->Stride = (f->Taps + 7) / 8 * 8;
    f->Coef.assign(size_t(rows) * f->Stride + 8, 0.f);
    f->First = (8 - (reinterpret_cast<uintptr_t>(f->Coef.data()) / sizeof(float)) % 8) % 8;
    for (int p = 0; p < rows; p++) {
        const double phase = double(p) / f->Phases;
        float* row = f->Coef.data() + f->First + size_t(p) * f->Stride;
        double sum = 0;
        std::vector<double> h(f->Taps);
        for (int k = 0; k < f->Taps; k++) {
            const double x = double(k - half + 1) - phase; // distance from the output's position
            const double r = x / half;
            const double w = r * r >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - r * r)) / i0b;
            const double a = 2 * f->Cutoff * x;
            const double sinc = std::abs(a) < 1e-12 ? 1 : std::sin(M_PI * a) / (M_PI * a);
            h[k] = 2 * f->Cutoff * sinc * w;
            sum += h[k];
        }
        for (int k = 0; k < f->Taps; k++) // unity gain at DC in every phase
            row[k] = float(h[k] / sum);
    }
    return f;
}

// ---- kernels: one run of outputs whose taps are all in the history, per instruction set.

// out[c] = sum over n taps (a multiple of 4) of h[k] * x[c][k].
[[maybe_unused]] inline void DotScalar(const float* h, const float* const* x, int chans, int n, float* out)
{
    for (int c = 0; c < chans; c++) {
        float a[4] = {};
        const float* xc = x[c];
        for (int k = 0; k < n; k += 4)
            for (int j = 0; j < 4; j++)
                a[j] += h[k + j] * xc[k + j];
        out[c] = (a[0] + a[2]) + (a[1] + a[3]);
    }
}

#ifdef SND_X86
__attribute__((always_inline)) inline float Sum4(__m128 v)
{
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

__attribute__((always_inline)) inline void DotSse(const float* h, const float* const* x, int chans, int n, float* out)
{
    if (chans == 2) {
        const float* x0 = x[0];
        const float* x1 = x[1];
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
        for (int k = 0; k < n; k += 4) {
            const __m128 hk = _mm_loadu_ps(h + k);
            a0 = _mm_add_ps(a0, _mm_mul_ps(hk, _mm_loadu_ps(x0 + k)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(hk, _mm_loadu_ps(x1 + k)));
        }
        out[0] = Sum4(a0);
        out[1] = Sum4(a1);
        return;
    }
    for (int c = 0; c < chans; c++) {
        const float* xc = x[c];
        __m128 a0 = _mm_setzero_ps();
        for (int k = 0; k < n; k += 4)
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(h + k), _mm_loadu_ps(xc + k)));
        out[c] = Sum4(a0);
    }
}

__attribute__((target("avx2,fma"), always_inline)) inline void DotAvx(const float* h, const float* const* x, int chans,
                                                                      int n, float* out)
{
    const int n8 = n & ~7;
    if (chans == 2) { // the common case: one pass over the taps for both channels
        const float* x0 = x[0];
        const float* x1 = x[1];
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        for (int k = 0; k < n8; k += 8) {
            const __m256 hk = _mm256_loadu_ps(h + k);
            a0 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(x0 + k), a0);
            a1 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(x1 + k), a1);
        }
        __m128 s0 = _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1));
        __m128 s1 = _mm_add_ps(_mm256_castps256_ps128(a1), _mm256_extractf128_ps(a1, 1));
        if (n8 < n) {
            const __m128 hk = _mm_loadu_ps(h + n8);
            s0 = _mm_fmadd_ps(hk, _mm_loadu_ps(x0 + n8), s0);
            s1 = _mm_fmadd_ps(hk, _mm_loadu_ps(x1 + n8), s1);
        }
        // Both sums at once: [s0 0+2, s1 0+2, s0 1+3, s1 1+3], then its halves added: [left, right].
        __m128 t = _mm_add_ps(_mm_unpacklo_ps(s0, s1), _mm_unpackhi_ps(s0, s1));
        t = _mm_add_ps(t, _mm_movehl_ps(t, t));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), t);
        return;
    }
    for (int c = 0; c < chans; c++) {
        const float* xc = x[c];
        __m256 a0 = _mm256_setzero_ps();
        for (int k = 0; k < n8; k += 8)
            a0 = _mm256_fmadd_ps(_mm256_loadu_ps(h + k), _mm256_loadu_ps(xc + k), a0);
        __m128 s0 = _mm_add_ps(_mm256_castps256_ps128(a0), _mm256_extractf128_ps(a0, 1));
        if (n8 < n)
            s0 = _mm_fmadd_ps(_mm_loadu_ps(h + n8), _mm_loadu_ps(xc + n8), s0);
        s0 = _mm_add_ps(s0, _mm_movehl_ps(s0, s0));
        s0 = _mm_add_ss(s0, _mm_shuffle_ps(s0, s0, 1));
        out[c] = _mm_cvtss_f32(s0);
    }
}
#endif

// The outputs [0, count) from the history, advancing the position; the caller made sure their taps are held.
// One body per instruction set, each with its dot product inlined.
#define SND_RESAMPLE_RUN(NAME, ATTR, DOT)                                                                              \
    ATTR void NAME(const TSndFilter& f, const TSndResampler& r, int64_t& pos, int64_t& num, int count, float* out)     \
    {                                                                                                                  \
        const int taps = f.Taps, half = taps / 2, sc = r.Chans;                                                        \
        const float* coef = f.Rows();                                                                                  \
        const float* hist = r.Hist.data();                                                                             \
        const float* rows[kMaxChans];                                                                                  \
        float y[kMaxChans], y2[kMaxChans];                                                                             \
        for (int i = 0; i < count; i++) {                                                                              \
            const size_t off = size_t(pos - half + 1 - r.Start);                                                       \
            for (int c = 0; c < sc; c++)                                                                               \
                rows[c] = hist + size_t(c) * r.Cap + off;                                                              \
            float* o = out + size_t(i) * sc;                                                                           \
            if (!f.Interp)                                                                                             \
                DOT(coef + size_t(num) * f.Stride, rows, sc, taps, o);                                                 \
            else {                                                                                                     \
                const int64_t p = num / f.OutRate; /* Den = OutRate * Phases */                                        \
                const float a = float(num % f.OutRate) / float(f.OutRate);                                             \
                DOT(coef + size_t(p) * f.Stride, rows, sc, taps, y);                                                   \
                DOT(coef + size_t(p + 1) * f.Stride, rows, sc, taps, y2);                                              \
                for (int c = 0; c < sc; c++)                                                                           \
                    o[c] = y[c] + a * (y2[c] - y[c]);                                                                  \
            }                                                                                                          \
            pos += f.StepInt;                                                                                          \
            num += f.StepNum;                                                                                          \
            if (num >= f.Den) {                                                                                        \
                num -= f.Den;                                                                                          \
                pos++;                                                                                                 \
            }                                                                                                          \
        }                                                                                                              \
    }

using TRun = void (*)(const TSndFilter&, const TSndResampler&, int64_t&, int64_t&, int, float*);
#ifdef SND_X86
SND_RESAMPLE_RUN(RunSse, , DotSse)
SND_RESAMPLE_RUN(RunAvxAny, __attribute__((target("avx2,fma"))), DotAvx)

// The read position's walk through the outputs, with the filter's fields it needs copied out, so that the
// kernels keep all of it in registers.
struct TWalk
{
    int64_t Pos, Num;
    const int64_t StepInt, StepNum, Den, OutRate;
    const float* Coef;
    const int Taps, Stride;
    // Exact phases: the row of phase Num, and how far it moves per output and at a wrap (unused when
    // interpolated).
    const float* Row;
    const ptrdiff_t RowStep, RowWrap;
    TWalk(const TSndFilter& f, int64_t pos, int64_t num)
        : Pos(pos), Num(num), StepInt(f.StepInt), StepNum(f.StepNum), Den(f.Den), OutRate(f.OutRate), Coef(f.Rows()),
          Taps(f.Taps), Stride(f.Stride), Row(f.Interp ? Coef : Coef + size_t(num) * f.Stride),
          RowStep(ptrdiff_t(StepNum) * Stride), RowWrap(ptrdiff_t(Den) * Stride)
    {
    }
};

// The next output's history position and its coefficients (blended into `blend` when interpolated);
// advances the position.
template <bool Interp>
__attribute__((target("avx2,fma"), always_inline)) inline int64_t NextOutput(TWalk& w, float* blend, const float*& h)
{
    const int64_t at = w.Pos;
    const int taps = w.Taps, n8 = taps & ~7;
    if constexpr (Interp) {
        const int64_t p = w.Num / w.OutRate; // Den = OutRate * Phases
        const float frac = float(w.Num % w.OutRate) / float(w.OutRate);
        const __m256 a = _mm256_set1_ps(frac);
        const float* c0 = w.Coef + size_t(p) * w.Stride;
        const float* c1 = c0 + w.Stride;
        for (int k = 0; k < n8; k += 8) {
            const __m256 x0 = _mm256_loadu_ps(c0 + k);
            _mm256_storeu_ps(blend + k, _mm256_fmadd_ps(a, _mm256_sub_ps(_mm256_loadu_ps(c1 + k), x0), x0));
        }
        if (n8 < taps) {
            const __m128 x0 = _mm_loadu_ps(c0 + n8);
            _mm_storeu_ps(blend + n8, _mm_fmadd_ps(_mm_set1_ps(frac), _mm_sub_ps(_mm_loadu_ps(c1 + n8), x0), x0));
        }
        h = blend;
    } else {
        h = w.Row;
        w.Row += w.RowStep;
    }
    w.Pos += w.StepInt;
    w.Num += w.StepNum;
    if (w.Num >= w.Den) {
        w.Num -= w.Den;
        w.Pos++;
        if constexpr (!Interp)
            w.Row -= w.RowWrap;
    }
    return at;
}

// Stereo, the common case, two outputs at a time: the four sums (both outputs, both channels) come out of
// one reduction already in the output's interleaved order. With interpolated phases the two neighbouring
// rows are blended first, so each output still takes one pass over the history. V: the whole vectors of
// eight taps, known when compiled for the lengths of the usual levels (no loop to run), or 0.
template <bool Interp, int V>
__attribute__((target("avx2,fma"))) void RunAvxStereo(const TSndFilter& f, const TSndResampler& r, int64_t& pos,
                                                      int64_t& num, int count, float* out)
{
    const int taps = f.Taps, half = taps / 2, n8 = V ? 8 * V : taps & ~7;
    TWalk w(f, pos, num);
    const float* l = r.Hist.data() - r.Start - half + 1;
    const float* rr = l + r.Cap;
    alignas(32) float blendA[Interp ? 4096 : 1], blendB[Interp ? 4096 : 1];
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const float *ha, *hb;
        const int64_t a = NextOutput<Interp>(w, blendA, ha);
        const int64_t b = NextOutput<Interp>(w, blendB, hb);
        const float *la = l + a, *ra = rr + a, *lb = l + b, *rb = rr + b;
        __m256 al = _mm256_setzero_ps(), ar = _mm256_setzero_ps(), bl = _mm256_setzero_ps(),
               br = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int k = 0; k < n8; k += 8) {
            const __m256 hka = _mm256_loadu_ps(ha + k), hkb = _mm256_loadu_ps(hb + k);
            al = _mm256_fmadd_ps(hka, _mm256_loadu_ps(la + k), al);
            ar = _mm256_fmadd_ps(hka, _mm256_loadu_ps(ra + k), ar);
            bl = _mm256_fmadd_ps(hkb, _mm256_loadu_ps(lb + k), bl);
            br = _mm256_fmadd_ps(hkb, _mm256_loadu_ps(rb + k), br);
        }
        // [al ar bl br] summed: hadd pairs the lanes, the halves add last.
        const __m256 t = _mm256_hadd_ps(_mm256_hadd_ps(al, ar), _mm256_hadd_ps(bl, br));
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
        if (n8 < taps) {
            const __m128 hka = _mm_loadu_ps(ha + n8), hkb = _mm_loadu_ps(hb + n8);
            const __m128 ql = _mm_mul_ps(hka, _mm_loadu_ps(la + n8)), qr = _mm_mul_ps(hka, _mm_loadu_ps(ra + n8));
            const __m128 pl = _mm_mul_ps(hkb, _mm_loadu_ps(lb + n8)), pr = _mm_mul_ps(hkb, _mm_loadu_ps(rb + n8));
            s = _mm_add_ps(s, _mm_hadd_ps(_mm_hadd_ps(ql, qr), _mm_hadd_ps(pl, pr)));
        }
        _mm_storeu_ps(out + size_t(i) * 2, s);
    }
    if (i < count) {
        const float* h;
        const int64_t a = NextOutput<Interp>(w, blendA, h);
        const float* rows[2] = {l + a, rr + a};
        DotAvx(h, rows, 2, taps, out + size_t(i) * 2);
    }
    pos = w.Pos;
    num = w.Num;
}

// RunAvxStereo's exact-phase case with the row length known when compiled (V vectors of eight: the taps and
// the zeros that pad them to Stride, so that no shorter vector and no second reduction is needed for a last
// four), its walk kept in a few registers: the history pointer moves with the position and the phase's row
// with the phase. The zeros add nothing; the sums round as RunAvxStereo's do but for the last four taps,
// which go into the vectors' lanes before the horizontal sum instead of after it.
template <int V>
__attribute__((target("avx2,fma"))) void RunAvxStereoExact(const TSndFilter& f, const TSndResampler& r, int64_t& pos,
                                                           int64_t& num, int count, float* out)
{
    constexpr int n8 = 8 * V;
    const int taps = f.Taps;
    const ptrdiff_t cap = r.Cap, stepInt = ptrdiff_t(f.StepInt);
    const int64_t stepNum = f.StepNum, den = f.Den;
    const ptrdiff_t stride = f.Stride, rowStep = ptrdiff_t(stepNum) * stride, rowWrap = ptrdiff_t(den) * stride;
    const float* const x0 = r.Hist.data() + (pos - r.Start - taps / 2 + 1); // the left row at the first tap
    const float* x = x0;
    const float* h = f.Rows() + size_t(num) * stride;
    int64_t n = num;
    auto step = [&] { // without a branch: the phase wraps at uneven intervals, which a branch mispredicts
        n += stepNum;
        const int64_t wrap = n >= den;
        n -= -wrap & den;
        x += stepInt + wrap;
        h += rowStep - (-wrap & rowWrap);
    };
    float* const end = out + size_t(count & ~1) * 2;
    for (float* o = out; o != end; o += 4) {
        const float *ha = h, *la = x;
        step();
        const float *hb = h, *lb = x;
        step();
        __m256 al = _mm256_setzero_ps(), ar = _mm256_setzero_ps(), bl = _mm256_setzero_ps(), br = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int k = 0; k < n8; k += 8) {
            const __m256 hka = _mm256_loadu_ps(ha + k), hkb = _mm256_loadu_ps(hb + k);
            al = _mm256_fmadd_ps(hka, _mm256_loadu_ps(la + k), al);
            ar = _mm256_fmadd_ps(hka, _mm256_loadu_ps(la + cap + k), ar);
            bl = _mm256_fmadd_ps(hkb, _mm256_loadu_ps(lb + k), bl);
            br = _mm256_fmadd_ps(hkb, _mm256_loadu_ps(lb + cap + k), br);
        }
        const __m256 t = _mm256_hadd_ps(_mm256_hadd_ps(al, ar), _mm256_hadd_ps(bl, br));
        _mm_storeu_ps(o, _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1)));
    }
    if (count & 1) {
        const float* rows[2] = {x, x + cap};
        DotAvx(h, rows, 2, taps, end);
        step();
    }
    pos += x - x0;
    num = n;
}

__attribute__((target("avx2,fma"))) void RunAvx(const TSndFilter& f, const TSndResampler& r, int64_t& pos,
                                               int64_t& num, int count, float* out)
{
    if (r.Chans == 2 && !f.Interp)
        switch (f.Stride) {
        case 8:
            return RunAvxStereoExact<1>(f, r, pos, num, count, out);
        case 16:
            return RunAvxStereoExact<2>(f, r, pos, num, count, out);
        case 24:
            return RunAvxStereoExact<3>(f, r, pos, num, count, out);
        case 32:
            return RunAvxStereoExact<4>(f, r, pos, num, count, out);
        case 40:
            return RunAvxStereoExact<5>(f, r, pos, num, count, out);
        default:
            break;
        }
    if (r.Chans != 2 || f.Taps > 4096)
        RunAvxAny(f, r, pos, num, count, out);
    else if (f.Interp)
        RunAvxStereo<true, 0>(f, r, pos, num, count, out);
    else
        switch (f.Taps / 8) {
        case 1:
            return RunAvxStereo<false, 1>(f, r, pos, num, count, out);
        case 2:
            return RunAvxStereo<false, 2>(f, r, pos, num, count, out);
        case 3:
            return RunAvxStereo<false, 3>(f, r, pos, num, count, out);
        case 4:
            return RunAvxStereo<false, 4>(f, r, pos, num, count, out);
        default:
            return RunAvxStereo<false, 0>(f, r, pos, num, count, out);
        }
}

TRun PickRun()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? RunAvx : RunSse;
}
#else
SND_RESAMPLE_RUN(RunScalar, , DotScalar)
TRun PickRun()
{
    return RunScalar;
}
#endif
#undef SND_RESAMPLE_RUN

const TRun gRun = PickRun();

#ifdef SND_X86
const bool gSplitAvx = __builtin_cpu_supports("avx2");

// Stereo frames into their two rows, eight at a time; answers the frames done (a multiple of eight).
__attribute__((target("avx2"))) int SplitAvx(const float* src, float* l, float* r, int frames)
{
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m256 a = _mm256_loadu_ps(src + 2 * k), b = _mm256_loadu_ps(src + 2 * k + 8);
        // In each half: the left (right) samples of a's and b's four frames, then the halves in order.
        const __m256 lo = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 hi = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(l + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(lo), 0xD8)));
        _mm256_storeu_ps(r + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(hi), 0xD8)));
    }
    return k;
}
#endif

} // namespace

std::shared_ptr<const TSndFilter> SndFilterFor(double inRate, int outRate, int quality)
{
    quality = std::clamp(quality, 0, 4);
    static std::mutex mx;
    static std::map<std::tuple<double, int, int>, std::shared_ptr<const TSndFilter>> cache;
    const std::tuple<double, int, int> key{inRate, outRate, quality};
    {
        std::lock_guard g(mx);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    // Designed unlocked: a mixing thread adding a source (a mix-time sync) only waits for the lookup, never for
    // another thread's design. Two threads designing the same filter keep the first.
    auto made = Design(inRate, outRate, quality);
    std::lock_guard g(mx);
    return cache.try_emplace(key, std::move(made)).first->second;
}

void TSndResampler::Setup(std::shared_ptr<const TSndFilter> filter, int chans, int maxPull)
{
    Filter = std::move(filter);
    Chans = chans;
    Cap = Filter ? Filter->Taps + maxPull : 0;
    // Eight more: a row's last taps read to its Stride (zero coefficients) past the last row's end.
    Hist.assign(size_t(Cap) * chans + 8, 0.f);
    Primed = false;
}

void TSndResampler::Reset(int64_t pos)
{
    const int half = Filter->Taps / 2;
    // Silence before the first frame: the frames the first outputs' filters reach back to.
    Start = pos - half + 1;
    Frames = half - 1;
    for (int c = 0; c < Chans; c++)
        std::fill_n(Hist.begin() + size_t(c) * Cap, Frames, 0.f);
    Pos = pos;
    Num = 0;
    End = -1;
    Primed = true;
}

int64_t TSndResampler::FramesUntil(int64_t frame) const
{
    const int64_t den = Filter->Den;
    if (frame < Pos || (frame == Pos && Num == 0))
        return 0;
    const int64_t ahead = frame - Pos;
    if (ahead > (int64_t(1) << 30))
        return int64_t(1) << 40; // far off: no cut needed soon
    const int64_t units = ahead * den - Num;
    const int64_t step = Filter->StepInt * den + Filter->StepNum;
    return (units + step - 1) / step;
}

int TSndResampler::Fill(TSndChannel* ch, int outputs, float* scratch, int maxPull)
{
    const TSndFilter& f = *Filter;
    const int half = f.Taps / 2, sc = Chans;
    // Keep only what the next output reaches back to.
    const int64_t keepFrom = std::min(Pos - half + 1, Start + Frames);
    if (const int drop = int(keepFrom - Start); drop > 0) {
        for (int c = 0; c < sc; c++) {
            float* r = Hist.data() + size_t(c) * Cap;
            std::memmove(r, r + drop, size_t(Frames - drop) * sizeof(float));
        }
        Start += drop;
        Frames -= drop;
    }
    // What the outputs need, and no more: the source's DSP runs as it is pulled.
    const double step = double(f.StepInt) + double(f.StepNum) / double(f.Den);
    const int64_t need = Pos + int64_t(std::ceil(double(outputs) * step)) + half + 1;
    const int want = int(std::min<int64_t>({need - (Start + Frames), Cap - Frames, maxPull}));
    if (want <= 0)
        return Covered();
    if (End >= 0) { // after the end: the silence the last outputs' filters reach into
        for (int c = 0; c < sc; c++)
            std::fill_n(Hist.begin() + size_t(c) * Cap + Frames, want, 0.f);
        Frames += want;
        return Covered();
    }
    float* src = nullptr;
    const int got = ch->PullView(scratch, want, true, &src); // src: scratch, or the channel's own ring
    if (sc == 2) { // the common case: both rows in one pass, eight or four frames at a time
        float* l = Hist.data() + Frames;
        float* r = l + Cap;
        int k = 0;
#ifdef SND_X86
        if (gSplitAvx)
            k = SplitAvx(src, l, r, got);
#endif
#if defined(__SSE2__)
        for (; k + 4 <= got; k += 4) {
            const __m128 a = _mm_loadu_ps(src + 2 * k), b = _mm_loadu_ps(src + 2 * k + 4);
            _mm_storeu_ps(l + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(r + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
#endif
        for (; k < got; k++)
            l[k] = src[2 * k], r[k] = src[2 * k + 1];
    } else
        for (int c = 0; c < sc; c++) {
            float* r = Hist.data() + size_t(c) * Cap + Frames;
            for (int k = 0; k < got; k++)
                r[k] = src[size_t(k) * sc + c];
        }
    ch->ReleaseView();
    Frames += got;
    if (got < want && ch->FEnded.load())
        End = Start + Frames;
    return Covered();
}

int TSndResampler::Covered() const
{
    // Outputs sit at Pos + Num/Den + k * step; one is covered while its whole part is at most `last`.
    const int64_t last = Start + Frames - 1 - Filter->Taps / 2;
    if (Pos > last)
        return 0;
    const int64_t den = Filter->Den, step = Filter->StepInt * den + Filter->StepNum;
    const int64_t room = (last + 1 - Pos) * den - Num;
    return int(std::min<int64_t>((room + step - 1) / step, int64_t(1) << 30));
}

int TSndResampler::Produce(TSndChannel* ch, float* out, int frames, float* scratch, int maxPull)
{
    const TSndFilter& f = *Filter;
    int made = 0;
    while (made < frames) {
        // Every output whose taps are all in the history, up to the end.
        int n = std::min(frames - made, Covered());
        if (End >= 0)
            n = int(std::min<int64_t>(n, FramesUntil(End)));
        if (n > 0) {
            gRun(f, *this, Pos, Num, n, out + size_t(made) * Chans);
            made += n;
        }
        if (made == frames || (End >= 0 && Pos >= End))
            break;
        if (Fill(ch, frames - made, scratch, maxPull) <= 0 && !(End >= 0))
            break; // stalled: no more than the data allows
    }
    return made;
}

} // namespace snd
