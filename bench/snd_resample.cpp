// The mixer's sample-rate conversion against libswresample called directly, in the same run, at
// comparable settings (the same filter length at the lower rate, a Kaiser window of the same beta,
// the cut-off on the lower rate's Nyquist frequency, exact rational phases): CPU per second of
// converted stereo audio, for each quality level and rate (the program's default level marked), and both
// sides' alias and image products for a tone well inside the band and a tone at 90% of the lower rate's
// Nyquist frequency, where a converter's filter shows its edge.
//
//   bench_snd_resample [--seconds S] [--rounds N] [--rate R] [--quality Q]   (R, Q: only that rate or level)
// "ours" is the whole mixer path (a source at the other rate through a 44.1 kHz stereo mixer); "mixer
// only" is the same with a source at 44.1 kHz, so ours minus it is the converter's own cost.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <time.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "bench_clock.h"
#include "platform/sound/snd_resample.h"
#include "platform/sound/sound.h"

namespace {

constexpr int kOut = 44100, kBlock = 4096;

// A source of `Total` floats taken round and round from `Data`: long runs without a long buffer.
struct TSource
{
    const std::vector<float>* Data;
    size_t Total = 0, Pos = 0;

    size_t Take(float* buf, size_t floats)
    {
        const size_t n = std::min(floats, Total - Pos);
        for (size_t done = 0; done < n;) {
            const size_t at = (Pos + done) % Data->size(), k = std::min(n - done, Data->size() - at);
            std::memcpy(buf + done, Data->data() + at, k * 4);
            done += k;
        }
        Pos += n;
        return n;
    }
};

uint32_t SourceProc(TSndHandle, float* buf, uint32_t bytes, void* user)
{
    auto* s = static_cast<TSource*>(user);
    const size_t n = s->Take(buf, bytes / 4);
    return uint32_t(n * 4) | (s->Pos == s->Total ? SND_STREAMPROC_END : 0);
}

std::vector<float> Tone(int rate, double freq, double seconds)
{
    std::vector<float> v(size_t(rate * seconds) * 2);
    for (size_t i = 0; i < v.size() / 2; i++)
        v[2 * i] = v[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * freq * double(i) / rate));
    return v;
}

// Ours, over `seconds` of `in` repeated: answers CPU seconds; the output's left channel in `out` when asked.
double RunOurs(const std::vector<float>& in, double seconds, int rate, int quality, std::vector<float>* out)
{
    SndSetConfig(sndConfigSrcQuality, quality);
    TSource src{&in, size_t(seconds * rate) * 2};
    TSndHandle m = SndMixerCreate(kOut, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_END);
    TSndHandle s = SndStreamCreateProc(rate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, SourceProc, &src);
    SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    std::vector<float> block(size_t(kBlock) * 2);
    const double t0 = ThreadCpuMs();
    for (;;) {
        const int got = SndChannelGetData(m, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
        if (got <= 0)
            break;
        if (out)
            for (int i = 0; i < got / 8; i++)
                out->push_back(block[size_t(i) * 2]);
    }
    const double cpu = (ThreadCpuMs() - t0) / 1e3; // seconds
    SndChannelFree(m);
    return cpu;
}

double RunSwr(const std::vector<float>& in, double seconds, int rate, int quality, std::vector<float>* out)
{
    auto filter = snd::SndFilterFor(rate, kOut, quality);
    const int taps[] = {8, 16, 32, 64, 128};
    const double beta = filter->AttenuationDb > 50 ? 0.1102 * (filter->AttenuationDb - 8.7)
                                                   : 0.5842 * std::pow(filter->AttenuationDb - 21, 0.4) +
                                                         0.07886 * (filter->AttenuationDb - 21);
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, kOut, &stereo, AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
    av_opt_set_int(swr, "filter_size", taps[quality], 0);
    av_opt_set_int(swr, "phase_shift", 10, 0);
    av_opt_set_int(swr, "linear_interp", 1, 0);
    av_opt_set_int(swr, "exact_rational", 1, 0);
    av_opt_set_double(swr, "cutoff", 1.0, 0);
    av_opt_set_int(swr, "filter_type", SWR_FILTER_TYPE_KAISER, 0);
    av_opt_set_int(swr, "kaiser_beta", int(std::lround(beta)), 0);
    if (swr_init(swr) < 0) {
        std::fprintf(stderr, "swr_init failed\n");
        return -1;
    }
    std::vector<float> block(size_t(kBlock) * 2 * 4), input(size_t(kBlock) * 2);
    TSource src{&in, size_t(seconds * rate) * 2};
    const double t0 = ThreadCpuMs();
    for (;;) {
        const int n = int(src.Take(input.data(), input.size()) / 2);
        const uint8_t* ip = reinterpret_cast<const uint8_t*>(input.data());
        uint8_t* op = reinterpret_cast<uint8_t*>(block.data());
        const int got = swr_convert(swr, &op, int(block.size() / 2), n ? &ip : nullptr, n);
        if (out)
            for (int i = 0; i < got; i++)
                out->push_back(block[size_t(i) * 2]);
        if (n == 0 && got <= 0)
            break;
    }
    const double cpu = (ThreadCpuMs() - t0) / 1e3; // seconds
    swr_free(&swr);
    return cpu;
}

double ResidueDb(const std::vector<float>& all, double freq)
{
    // The middle second, where both converters have settled.
    const size_t from = all.size() / 2 - kOut / 2;
    std::vector<float> y(all.begin() + long(from), all.begin() + long(from + kOut));
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < y.size(); i++) {
        const double w = 2 * M_PI * freq * double(i) / kOut, s = std::sin(w), c = std::cos(w);
        ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double rest = 0;
    for (size_t i = 0; i < y.size(); i++) {
        const double w = 2 * M_PI * freq * double(i) / kOut;
        const double e = y[i] - a * std::sin(w) - b * std::cos(w);
        rest += e * e;
    }
    return 10 * std::log10(rest / ((a * a + b * b) / 2 * double(y.size())));
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 1200;
    int rounds = 3, onlyRate = 0, onlyQuality = -1;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(10.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            onlyRate = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc)
            onlyQuality = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--rate R] [--quality Q]\n", argv[0]);
            return 2;
        }
    }
    std::printf("reference: libswresample (swr_convert, float stereo) in this process, same settings as ours;\n"
                "CPU ms per second of audio, median of %d rounds of %.0f s\n",
                rounds, seconds);
    const int programDefault = 1; // the player settings' resampling quality when none is set
    std::printf("%6s %3s | %9s %9s %9s %9s | %7s %7s | %7s %7s | %8s %7s %7s\n", "rate", "q", "ours", "mixer",
                "converter", "swr", "all/swr", "cnv/swr", "ours dB", "swr dB", "near Hz", "ours dB", "swr dB");
    // Ten seconds of tone, repeated for as long as a round lasts.
    const std::vector<float> same = Tone(kOut, 15000, 10);
    for (int rate : {48000, 22050, 96000, 47999}) { // 47999: interpolated phases
        if (onlyRate && rate != onlyRate)
            continue;
        const double freq = rate == 22050 ? 9000 : 15000;
        const std::vector<float> in = Tone(rate, freq, 10);
        for (int q = 0; q <= 4; q++) {
            if (onlyQuality >= 0 && q != onlyQuality)
                continue;
            std::vector<double> ours, mixer, swr;
            for (int r = 0; r < rounds; r++) {
                ours.push_back(RunOurs(in, seconds, rate, q, nullptr));
                mixer.push_back(RunOurs(same, seconds, kOut, q, nullptr));
                swr.push_back(RunSwr(in, seconds, rate, q, nullptr));
            }
            for (auto* v : {&ours, &mixer, &swr})
                std::sort(v->begin(), v->end());
            const double o = ours[ours.size() / 2] / seconds * 1e3, m = mixer[mixer.size() / 2] / seconds * 1e3,
                         s = swr[swr.size() / 2] / seconds * 1e3;
            double residue[2][2]; // [far, near][ours, swr]
            const double nearFreq = 0.9 * std::min(rate, kOut) / 2;
            for (int k = 0; k < 2; ++k) {
                std::vector<float> a, b;
                const std::vector<float> shortIn = Tone(rate, k ? nearFreq : freq, 3);
                RunOurs(shortIn, 3, rate, q, &a);
                RunSwr(shortIn, 3, rate, q, &b);
                residue[k][0] = ResidueDb(a, k ? nearFreq : freq);
                residue[k][1] = ResidueDb(b, k ? nearFreq : freq);
            }
            std::printf("%6d %2d%s | %9.3f %9.3f %9.3f %9.3f | %7.2f %7.2f | %7.1f %7.1f | %8.0f %7.1f %7.1f\n", rate,
                        q, q == programDefault ? "*" : " ", o, m, o - m, s, o / s, (o - m) / s, residue[0][0],
                        residue[0][1], nearFreq, residue[1][0], residue[1][1]);
            std::fflush(stdout);
        }
    }
    std::printf("* the program's default quality\n");
    SndSetConfig(sndConfigSrcQuality, 2);
    return 0;
}
