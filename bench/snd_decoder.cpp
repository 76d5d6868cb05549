// Decoder timings on a ten-minute MP3, FLAC and Ogg Vorbis file: opening with and
// without prescan, a straight decode against FFmpeg's own decoding of the same file in
// this process (libavformat + libavcodec + libswresample to interleaved float; goal: at
// most 1.05x, in CPU time of this thread, least of the rounds), and the mean time of
// random seeks (prescanned seeks are sample-exact, so their cost is the jump plus the
// warm-up decode).
//
//   bench_snd_decoder [--seconds S] [--rounds N] [--files DIR] [--only ours|libav]
// --files keeps the generated files in DIR and reuses them; --only decodes each file once with
// that side alone and nothing else (for an instruction count under callgrind).
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sound/snd_decoder.h"
#include "bench_clock.h"
#include "bench_ffmpeg.h"
#include "bench_libav.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}

// Ours, the whole file in 4096-frame reads; answers the frames.
int64_t DecodeOurs(const QString& path)
{
    int error = 0;
    auto d = TSndDecoder::OpenFile(path, TSndOpenFlags(), &error);
    if (!d)
        return -1;
    std::vector<float> buf(size_t(4096) * size_t(d->Info().Channels));
    int64_t frames = 0;
    for (int n; (n = d->Read(buf.data(), 4096)) > 0;)
        frames += n;
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 600, rounds = 3;
    QString keep, only;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--files DIR] [--only ours|libav]\n", argv[0]);
            return 2;
        }
    }
    const int rate = 44100;
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    struct
    {
        const char* Name;
        QStringList Codec;
    } files[] = {
        {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"long.flac", {"-c:a", "flac"}},
        {"long.ogg", {"-c:a", "libvorbis"}},
    };
    if (only.isEmpty())
        std::printf("%-10s %9s %11s %11s %11s %7s %10s %14s\n", "file", "open ms", "prescan ms", "decode ms",
                    "FFmpeg ms", "ratio", "seek ms", "seek ms (pre)");
    for (const auto& f : files) {
        const QString path = QDir(dir).filePath(QString("%1-%2").arg(seconds).arg(f.Name));
        const QString src = QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
        if (!QFileInfo::exists(path) &&
            !Ffmpeg(QStringList{"-f", "lavfi", "-i", src, "-ac", "2"} + f.Codec + QStringList{path})) {
            std::fprintf(stderr, "ffmpeg failed for %s\n", f.Name);
            return 1;
        }
        if (!only.isEmpty()) {
            const int64_t frames = only == "libav" ? LibavDecodeFile(path) : DecodeOurs(path);
            std::printf("%s: %lld frames (%s)\n", f.Name, (long long)frames, qPrintable(only));
            continue;
        }
        double decodeMs = 1e300, libavMs = 1e300;
        for (int r = 0; r < rounds; ++r) {
            double c = ThreadCpuMs();
            const int64_t ours = DecodeOurs(path);
            decodeMs = std::min(decodeMs, ThreadCpuMs() - c);
            c = ThreadCpuMs();
            const int64_t theirs = LibavDecodeFile(path);
            libavMs = std::min(libavMs, ThreadCpuMs() - c);
            if (ours <= 0 || theirs <= 0) {
                std::fprintf(stderr, "%s did not decode\n", f.Name);
                return 1;
            }
        }

        int error = 0;
        TSndOpenFlags plain, prescan;
        prescan.Prescan = true;
        auto t = TClock::now();
        auto d = TSndDecoder::OpenFile(path, plain, &error);
        const double openMs = MsSince(t);
        t = TClock::now();
        auto p = TSndDecoder::OpenFile(path, prescan, &error);
        const double prescanMs = MsSince(t);
        if (!d || !p)
            return 1;

        std::vector<float> buf(4096 * 2);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int64_t> pos(0, int64_t(seconds - 1) * rate);
        double seekMs[2] = {0, 0};
        const int seeks = 50;
        TSndDecoder* both[2] = {d.get(), p.get()};
        for (int k = 0; k < 2; ++k) {
            t = TClock::now();
            for (int i = 0; i < seeks; ++i) {
                both[k]->SeekFrame(pos(rng));
                both[k]->Read(buf.data(), 1024);
            }
            seekMs[k] = MsSince(t) / seeks;
        }
        std::printf("%-10s %9.1f %11.1f %11.1f %11.1f %6.3fx %10.2f %14.2f\n", f.Name, openMs, prescanMs, decodeMs,
                    libavMs, decodeMs / libavMs, seekMs[0], seekMs[1]);
    }
    if (only.isEmpty())
        std::printf("decode and FFmpeg: CPU ms of this thread, least of %d rounds; ratio goal: at most 1.05x\n",
                    rounds);
    return 0;
}
