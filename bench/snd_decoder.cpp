// Decoder timings on a ten-minute MP3, FLAC and Ogg Vorbis file: opening with and
// without prescan, a straight decode, and the mean time of random seeks (prescanned
// seeks are sample-exact, so their cost is the jump plus the warm-up decode).
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/sound/snd_decoder.h"
#include "bench_ffmpeg.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}

} // namespace

int main()
{
    const int seconds = 600, rate = 44100;
    QTemporaryDir dir;
    struct
    {
        const char* Name;
        QStringList Codec;
    } files[] = {
        {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"long.flac", {"-c:a", "flac"}},
        {"long.ogg", {"-c:a", "libvorbis"}},
    };
    std::printf("%-10s %12s %12s %12s %14s %14s\n", "file", "open ms", "prescan ms", "decode ms", "seek ms",
                "seek ms (pre)");
    for (const auto& f : files) {
        QString path = dir.filePath(f.Name);
        QString src = QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", src, "-ac", "2"} + f.Codec + QStringList{path})) {
            std::fprintf(stderr, "ffmpeg failed for %s\n", f.Name);
            return 1;
        }
        int error = 0;
        TSndOpenFlags plain, prescan;
        prescan.Prescan = true;

        auto t = TClock::now();
        auto d = TSndDecoder::OpenFile(path, plain, &error);
        double openMs = MsSince(t);
        if (!d)
            return 1;
        std::vector<float> buf(4096 * 2);
        t = TClock::now();
        while (d->Read(buf.data(), 4096) > 0) {
        }
        double decodeMs = MsSince(t);

        t = TClock::now();
        auto p = TSndDecoder::OpenFile(path, prescan, &error);
        double prescanMs = MsSince(t);
        if (!p)
            return 1;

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
        std::printf("%-10s %12.1f %12.1f %12.1f %14.2f %14.2f\n", f.Name, openMs, prescanMs, decodeMs, seekMs[0],
                    seekMs[1]);
    }
    return 0;
}
