// Decodes and mixes eight files (MP3, FLAC, Ogg) with envelopes and a ten-band
// equaliser as fast as it can, and decodes the same files with
// `ffmpeg -i FILE -f null -`, in alternating rounds: prints the ratio of CPU
// times per round (this process's threads against FFmpeg's decoding alone),
// against two references: the files decoded one after another on one thread,
// and the files decoded side by side, a thread each, as ours decodes them (a
// read-ahead thread a file). Decoding side by side on the same cores costs
// FFmpeg's decoder more CPU for the same work (5-15 % on two cores, as much on
// two threads as on eight); the second reference pays that as ours does, and
// the goal is judged against it.
// The reference is what `ffmpeg -i FILE -f null -` does, done in this process
// with libavformat, libavcodec and libswresample (to interleaved float, as
// ours delivers): whole ffmpeg processes spent more on starting (about 0.4 s
// of CPU each) than on decoding.
// Then pulls the same mix in real time from the "No sound" output and prints the
// worst time spent in one mixing block against the block's duration.
//
//   bench_sound_mix [--rounds N] [--realtime-seconds S] [--files DIR] [--ours-only | --reference-only] [--prescan]
//                   [--threads N] [--dump FILE]
// --files keeps the generated files in DIR and reuses them on the next run;
// --ours-only skips ffmpeg and the real-time pass, --reference-only runs FFmpeg's decoding alone (for profiling,
// or comparing instruction counts under callgrind on a loaded machine); --prescan opens the files with
// their exact-length prescan; --threads decodes the side-by-side reference on N threads instead of one a file
// (to tell what running at once costs from what taking turns costs); --dump writes one mix (raw interleaved float) to
// FILE and stops, for comparing two builds' output sample by sample.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench_clock.h"
#include "platform/sound/sound.h"

#include "bench_ffmpeg.h"
#include "bench_libav.h"

namespace {

constexpr int kSeconds = 120, kRate = 44100;
// As the playback engine opens a track; --prescan adds the exact-length scan (the PrescanMP3 setting),
// which decodes each file one more time.
uint32_t gOpenFlags = SND_ASYNCFILE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;

double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool MakeFiles(const QString& dir, QStringList& files)
{
    struct
    {
        const char* Name;
        int Rate;
        QStringList Codec;
    } kinds[] = {
        {"a.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"b.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"c.mp3", 48000, {"-c:a", "libmp3lame", "-b:a", "256k"}},
        {"d.flac", 44100, {}},
        {"e.flac", 48000, {}},
        {"f.flac", 44100, {}},
        {"g.ogg", 44100, {"-c:a", "libvorbis", "-q:a", "5"}},
        {"h.ogg", 48000, {"-c:a", "libvorbis", "-q:a", "3"}},
    };
    int i = 0;
    for (const auto& k : kinds) {
        const QString path = QDir(dir).filePath(k.Name);
        const QString src =
            QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(220 + 110 * i++).arg(k.Rate).arg(kSeconds);
        if (!QFileInfo::exists(path) &&
            !Ffmpeg(QStringList{"-f", "lavfi", "-i", src, "-ac", "2"} + k.Codec + QStringList{path})) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", k.Name);
            return false;
        }
        files << path;
    }
    return true;
}

// The mix of the eight files: each with a 0.3 s fade in and out, through a ten-band equaliser.
TSndHandle MakeMix(const QStringList& files)
{
    TSndHandle mixer = SndMixerCreate(kRate, 2, SND_STREAM_DECODE | SND_MIXER_END);
    TSndHandle eq = SndChannelSetFX(mixer, sndFxPeakEq, 49);
    const float centres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int b = 0; b < 10; b++) {
        TSndFxPeakEq band;
        band.lBand = b, band.fBandwidth = 1, band.fCenter = centres[b], band.fGain = float(b % 3) - 1;
        SndFXSetParameters(eq, &band);
    }
    for (const QString& f : files) {
        TSndHandle s = SndStreamCreateFile(f, 0, 0, gOpenFlags);
        if (!s) {
            std::fprintf(stderr, "cannot open %s: error %d\n", qPrintable(f), SndErrorGetCode());
            SndChannelFree(mixer);
            return 0;
        }
        SndMixerAddChannel(mixer, s, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_NORAMPIN);
        int64_t len = SndChannelSeconds2Bytes(mixer, kSeconds);
        int64_t fade = SndChannelSeconds2Bytes(mixer, 0.3);
        TSndEnvNode env[] = {{0, 0}, {fade, 1}, {len - fade, 1}, {len, 0}};
        SndMixerChannelSetEnvelope(s, env, 4);
    }
    return mixer;
}

// Ours, as fast as it goes; answers the CPU seconds of this process's threads, and in *mixing those of the
// thread that opens and mixes (the rest is the read-ahead threads' decoding).
double RunOurs(const QStringList& files, int64_t* frames, double* mixing, std::FILE* dump = nullptr)
{
    const double cpu0 = CpuSeconds(RUSAGE_SELF), own0 = ThreadCpuMs();
    TSndHandle mixer = MakeMix(files);
    if (!mixer)
        return -1;
    std::vector<float> block(size_t(4096) * 2);
    *frames = 0;
    for (;;) {
        int got = SndChannelGetData(mixer, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
        if (got <= 0)
            break;
        if (dump)
            std::fwrite(block.data(), 1, size_t(got), dump);
        *frames += got / 8;
    }
    SndChannelFree(mixer);
    *mixing = (ThreadCpuMs() - own0) / 1e3;
    return CpuSeconds(RUSAGE_SELF) - cpu0;
}

// FFmpeg's decoding of the files, in this process: demux, decode, convert to interleaved float. Answers CPU
// seconds, -1 on failure.
double RunLibav(const QStringList& files)
{
    const double t0 = CpuSeconds(RUSAGE_SELF); // as ours is measured
    for (const QString& f : files)
        if (LibavDecodeFile(f) < 0)
            return -1;
    return CpuSeconds(RUSAGE_SELF) - t0;
}

// The same decoding with the files side by side on `threads` threads (files dealt out in turn; by default one
// thread a file, as ours decodes them with a read-ahead thread a file). Answers CPU seconds of the process, -1 on
// failure.
double RunLibavConcurrent(const QStringList& files, int threads)
{
    std::atomic<bool> failed{false};
    const double t0 = CpuSeconds(RUSAGE_SELF);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&failed, &files, t, threads] {
            for (qsizetype i = t; i < files.size(); i += threads)
                if (LibavDecodeFile(files[i]) < 0)
                    failed = true;
        });
    for (auto& t : pool)
        t.join();
    const double cpu = CpuSeconds(RUSAGE_SELF) - t0;
    return failed ? -1 : cpu;
}

// The mix pulled by the "No sound" output's real-time thread, a 10 ms block at a time.
struct TRealTime
{
    TSndHandle Mixer = 0;
    std::atomic<int64_t> Blocks{0}, Short{0};
    std::atomic<double> WorstMs{0};
    std::atomic<double> WorstCpuMs{0}; // the pull thread's own CPU time: the block's work without preemption
    std::vector<double> Times;         // per block, ms; written by the pull thread only
    static int Proc(float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TRealTime*>(user);
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuMs();
        const int got = SndChannelGetData(self->Mixer, buffer, uint32_t(bytes) | SND_DATA_FLOAT);
        const double cpu = ThreadCpuMs() - cpu0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (cpu > self->WorstCpuMs.load())
            self->WorstCpuMs.store(cpu);
        if (got < bytes)
            self->Short.fetch_add(1);
        const int64_t n = self->Blocks.fetch_add(1);
        if (size_t(n) < self->Times.size())
            self->Times[size_t(n)] = ms;
        if (ms > self->WorstMs.load())
            self->WorstMs.store(ms);
        return std::max(got, 0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3, rtSeconds = 30, threads = 0; // threads of the side-by-side reference; 0: one a file
    bool oursOnly = false, referenceOnly = false;
    QString keep;
    const char* dumpPath = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--realtime-seconds") && i + 1 < argc)
            rtSeconds = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--ours-only"))
            oursOnly = true;
        else if (!std::strcmp(argv[i], "--reference-only"))
            referenceOnly = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--prescan"))
            gOpenFlags |= SND_STREAM_PRESCAN;
        else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc)
            dumpPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--realtime-seconds S] [--files DIR] [--ours-only | --reference-only] "
                         "[--threads N] [--prescan] [--dump FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    QStringList files;
    if (!MakeFiles(dir, files))
        return 1;
    if (threads == 0)
        threads = int(files.size());
    if (dumpPath) {
        std::FILE* f = std::fopen(dumpPath, "wb");
        int64_t frames = 0;
        double mixing = 0;
        const bool ok = f && RunOurs(files, &frames, &mixing, f) >= 0;
        if (f)
            std::fclose(f);
        std::printf("%s: %lld frames\n", dumpPath, (long long)frames);
        return ok ? 0 : 1;
    }
    if (referenceOnly) {
        for (int r = 0; r < rounds; r++) {
            const double seq = RunLibav(files);
            std::printf("round %d: FFmpeg decoding %.3f s CPU one file after another, %.3f s CPU on %d threads at "
                        "once\n",
                        r + 1, seq, RunLibavConcurrent(files, threads), threads);
        }
        return 0;
    }
    if (!oursOnly)
        std::printf("reference: FFmpeg's decoding alone (libavformat + libavcodec + libswresample to float, in "
                    "this process), not whole ffmpeg processes\n");

    // Two references: the files decoded one after another on one thread, and side by side on a thread each, as
    // ours decodes them.
    std::vector<double> ratios, concurrentRatios, concurrencyCosts;
    for (int r = 0; r < rounds; r++) {
        int64_t frames = 0;
        double mixing = 0;
        const auto wall0 = std::chrono::steady_clock::now();
        const double ours = RunOurs(files, &frames, &mixing);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (ours < 0)
            return 1;
        if (oursOnly) {
            std::printf("round %d: ours %.3f s CPU (mixing thread %.3f s), %.2f s wall, %lld frames\n", r + 1, ours,
                        mixing, wall, (long long)frames);
            continue;
        }
        // The two references take turns at going first, so that neither always finds the caches as ours left them.
        double theirs = 0, side = 0;
        if (r % 2 == 0) {
            theirs = RunLibav(files);
            side = RunLibavConcurrent(files, threads);
        } else {
            side = RunLibavConcurrent(files, threads);
            theirs = RunLibav(files);
        }
        if (theirs <= 0 || side <= 0)
            return 1;
        ratios.push_back(ours / theirs);
        concurrentRatios.push_back(ours / side);
        concurrencyCosts.push_back(side / theirs);
        std::printf("round %d: ours %.3f s CPU (mixing thread %.3f s; %.2f s wall), FFmpeg decoding %.3f s CPU, "
                    "ratio %.3f; FFmpeg decoding on %d threads at once %.3f s CPU (%.3fx its one-after-another), "
                    "ratio %.3f\n",
                    r + 1, ours, mixing, wall, theirs, ours / theirs, threads, side, side / theirs, ours / side);
        std::fflush(stdout);
    }
    if (oursOnly)
        return 0;
    for (auto* v : {&ratios, &concurrentRatios, &concurrencyCosts})
        std::sort(v->begin(), v->end());
    const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("files: 8 x %d s, %d rounds\n", kSeconds, rounds);
    std::printf("  against FFmpeg's decoding one file after another on one thread: CPU ratio min %.3f, median %.3f, "
                "worst %.3f\n",
                ratios.front(), median(ratios), ratios.back());
    std::printf("  against FFmpeg's decoding on %d threads at once%s: CPU ratio min %.3f, median %.3f, worst %.3f\n",
                threads, threads == files.size() ? " (one a file, as ours)" : "", concurrentRatios.front(),
                median(concurrentRatios), concurrentRatios.back());
    std::printf("  FFmpeg's decoding side by side against one after another: median %.3fx the CPU\n",
                median(concurrencyCosts));
    // Ours decodes the files side by side; the reference decoding them the same way pays what decoding side by
    // side costs as ours does, so that ratio is ours against FFmpeg's for the same work.
    std::printf("goal: decode + mix + EQ <= 1.2x FFmpeg's decoding at the same concurrency (like with like): median "
                "%.3f, %s\n",
                median(concurrentRatios), median(concurrentRatios) <= 1.2 ? "met" : "missed");

    if (rtSeconds > 0) {
        TRealTime rt;
        rt.Mixer = MakeMix(files);
        if (!rt.Mixer)
            return 1;
        rt.Times.assign(size_t(rtSeconds) * 100 + 1000, 0.0);
        TSndHandle out = SndOutputOpen(0, kRate, 2, 0, &TRealTime::Proc, &rt);
        if (!out || !SndOutputStart(out)) {
            std::fprintf(stderr, "cannot open the No-sound output: error %d\n", SndErrorGetCode());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(rtSeconds));
        SndOutputFree(out);
        SndChannelFree(rt.Mixer);
        const size_t n = std::min<size_t>(size_t(rt.Blocks.load()), rt.Times.size());
        std::vector<double> t(rt.Times.begin(), rt.Times.begin() + long(n));
        std::sort(t.begin(), t.end());
        const double blockMs = 10.0;
        std::printf("real time: %zu blocks of %.0f ms; mean %.3f ms, 99.9%% %.3f ms, worst %.3f ms of a %.1f ms "
                    "block (%.1f %%), worst CPU time in one block %.3f ms; %lld short blocks\n",
                    n, blockMs, n ? std::accumulate(t.begin(), t.end(), 0.0) / double(n) : 0.0,
                    n ? t[std::min(n - 1, n * 999 / 1000)] : 0.0, rt.WorstMs.load(), blockMs,
                    100.0 * rt.WorstMs.load() / blockMs, rt.WorstCpuMs.load(), (long long)rt.Short.load());
    }
    return 0;
}
