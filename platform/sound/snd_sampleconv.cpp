// Decoded frames in the decoders' usual sample formats interleaved to float.

#include "platform/sound/snd_sampleconv.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

// Turns a run of decoded audio frames into interleaved float, for six sample formats: float,
// 16-bit and 32-bit integers, each packed or planar. ConvertPlainSamples switches on the frame's
// format: packed float is copied, packed integers are scaled as one flat run, and planar data is
// woven together plane by plane. The run and stereo loops go from the widest vectors the processor
// has down to single samples, each loop taking up the index where the last one stopped. The list
// here and that switch must name the same formats, since the switch writes nothing for others.
bool IsPlainSampleFormat(int format)
{
    switch (format) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        return true;
    default:
        return false;
    }
}

namespace {

// One sample as float: integers scaled as libswresample scales them, floats as they are.
inline float Sample(float v, float)
{
    // The unused scale parameter lets the templates call Sample the same way for every type.
    return v;
}
inline float Sample(int16_t v, float scale)
{
    return float(v) * scale;
}
inline float Sample(int32_t v, float scale)
{
    // A float holds 24 significant bits, so large values round here: 2147483647 becomes 2147483648
    // and scales to exactly 1.0.
    return float(v) * scale;
}

#if defined(__SSE2__)
// Four samples as float, the same values as Sample's (the conversion rounds as the scalar one does).
inline __m128 Sample4(const float* p, __m128)
{
    return _mm_loadu_ps(p);
}
inline __m128 Sample4(const int16_t* p, __m128 scale)
{
    // Loads only 8 bytes, the four samples wanted, so nothing past the run is read.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
    // arithmetic shift brings it down with its sign: -2 is 0xFFFE, then 0xFFFEFFFE, then
    // 0xFFFFFFFE.
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), scale);
}
inline __m128 Sample4(const int32_t* p, __m128 scale)
{
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), scale);
}
#endif

#if defined(__x86_64__)
// Eight at a time where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256 Sample8(const float* p, __m256)
{
    return _mm256_loadu_ps(p);
}
__attribute__((target("avx2"))) inline __m256 Sample8(const int16_t* p, __m256 scale)
{
    const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale);
}
__attribute__((target("avx2"))) inline __m256 Sample8(const int32_t* p, __m256 scale)
{
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), scale);
}

// Samples [0, answer) of the run; the caller does the rest.
template <class T> __attribute__((target("avx2"))) size_t ScaleRunAvx(const T* s, size_t count, float scale, float* out)
{
    const __m256 sc = _mm256_set1_ps(scale);
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps(out + k, Sample8(s + k, sc));
    return k;
}

// Frames [0, answer) of two planes, interleaved.
template <class T>
__attribute__((target("avx2"))) int Interleave2Avx(const T* l, const T* r, int n, float scale, float* out)
{
    const __m256 sc = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = Sample8(l + i, sc), b = Sample8(r + i, sc);
        const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b); // frames 0 1 4 5, 2 3 6 7
        // The unpacks work within 128-bit halves, so the low halves of lo and hi are joined for
        // frames 0 to 3, then the high halves for 4 to 7.
        _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    return i;
}

// The functions built for AVX2 may run only after this says yes; elsewhere their instructions
// would fault. The processor is asked once and the answer kept.
bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// With AVX2, a count of 15 goes as samples 0 to 7, then 8 to 11 by SSE2, then 12 to 14 singly.
template <class T> void ScaleRun(const T* s, size_t count, float scale, float* out)
{
    size_t k = 0;
#if defined(__x86_64__)
    if (HasAvx2())
        k = ScaleRunAvx(s, count, scale, out);
#endif
#if defined(__SSE2__)
    const __m128 sc = _mm_set1_ps(scale);
    for (; k + 4 <= count; k += 4) // and what AVX2 left
        _mm_storeu_ps(out + k, Sample4(s + k, sc));
#endif
    for (; k < count; k++)
        out[k] = Sample(s[k], scale);
}

// from and n count frames, which in a plane are also samples. Stereo has the vector path; other
// channel counts, mono included, fill every chans-th output slot one channel at a time.
template <class T>
void InterleavePlanes(const uint8_t* const* planes, int chans, int from, int n, float scale, float* out)
{
    if (chans == 2) {
        const T* l = reinterpret_cast<const T*>(planes[0]) + from;
        const T* r = reinterpret_cast<const T*>(planes[1]) + from;
        int i = 0;
#if defined(__x86_64__)
        if (HasAvx2())
            i = Interleave2Avx(l, r, n, scale, out);
#endif
#if defined(__SSE2__)
        const __m128 sc = _mm_set1_ps(scale);
        for (; i + 4 <= n; i += 4) {
            const __m128 a = Sample4(l + i, sc), b = Sample4(r + i, sc);
            _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
            _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
        }
#endif
        for (; i < n; i++) {
            out[2 * i] = Sample(l[i], scale);
            out[2 * i + 1] = Sample(r[i], scale);
        }
        return;
    }
    for (int c = 0; c < chans; c++) {
        const T* s = reinterpret_cast<const T*>(planes[c]) + from;
        for (int i = 0; i < n; i++)
            out[size_t(i) * chans + c] = Sample(s[i], scale);
    }
}

} // namespace

// The frame's samples [from, from + n) to out.
void ConvertPlainSamples(const AVFrame* f, int chans, int from, int n, float* out)
{
    // extended_data reaches every plane, while the frame's data array has room for only eight
    // pointers.
    const uint8_t* const* d = f->extended_data;
    // Packed samples are counted across channels: from 10 with 2 channels starts at sample 20.
    const size_t first = size_t(from) * size_t(chans), count = size_t(n) * size_t(chans); // interleaved formats
    // Full negative scale maps to -1.0: -32768 / 32768. The 32-bit divisor is unsigned because 1
    // << 31 does not fit an int.
    constexpr float s16 = 1.0f / (1 << 15), s32 = 1.0f / (1U << 31);
    switch (f->format) {
    case AV_SAMPLE_FMT_FLT:
        std::memcpy(out, reinterpret_cast<const float*>(d[0]) + first, count * sizeof(float));
        break;
    case AV_SAMPLE_FMT_FLTP: // the MPEG and Vorbis decoders' output
        InterleavePlanes<float>(d, chans, from, n, 1.0f, out);
        break;
    case AV_SAMPLE_FMT_S16:
        ScaleRun(reinterpret_cast<const int16_t*>(d[0]) + first, count, s16, out);
        break;
    case AV_SAMPLE_FMT_S16P:
        InterleavePlanes<int16_t>(d, chans, from, n, s16, out);
        break;
    case AV_SAMPLE_FMT_S32:
        ScaleRun(reinterpret_cast<const int32_t*>(d[0]) + first, count, s32, out);
        break;
    case AV_SAMPLE_FMT_S32P:
        InterleavePlanes<int32_t>(d, chans, from, n, s32, out);
        break;
    default:
        // out stays untouched here, so callers ask IsPlainSampleFormat first.
        break;
    }
}
