// Decodes and mixes eight files (MP3, FLAC, Ogg) with envelopes and a ten-band
// equaliser as fast as it can, then decodes the same files with
// `ffmpeg -i FILE -f null -`. Prints the ratio of CPU times and the worst time
// of one mixing block against the block's duration.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include "platform/sound/sound.h"

namespace {

double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool Ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main()
{
    const int seconds = 120, rate = 44100, blockFrames = 441; // 10 ms blocks
    QTemporaryDir dir;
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
    QStringList files;
    int i = 0;
    for (const auto& k : kinds) {
        QString path = dir.filePath(k.Name);
        QString src =
            QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(220 + 110 * i++).arg(k.Rate).arg(seconds);
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", src, "-ac", "2"} + k.Codec + QStringList{path})) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", k.Name);
            return 1;
        }
        files << path;
    }

    // Ours: decode, resample where needed, envelope, mix, equalise.
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    auto wall0 = std::chrono::steady_clock::now();
    TSndHandle mixer = SndMixerCreate(rate, 2, SND_STREAM_DECODE | SND_MIXER_END);
    TSndHandle eq = SndChannelSetFX(mixer, sndFxPeakEq, 49);
    const float centres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int b = 0; b < 10; b++) {
        TSndFxPeakEq band;
        band.lBand = b, band.fBandwidth = 1, band.fCenter = centres[b], band.fGain = float(b % 3) - 1;
        SndFXSetParameters(eq, &band);
    }
    for (const QString& f : files) {
        TSndHandle s = SndStreamCreateFile(f, 0, 0, SND_STREAM_DECODE | SND_STREAM_PRESCAN);
        if (!s) {
            std::fprintf(stderr, "cannot open %s: error %d\n", qPrintable(f), SndErrorGetCode());
            return 1;
        }
        SndMixerAddChannel(mixer, s, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_NORAMPIN);
        int64_t len = SndChannelSeconds2Bytes(mixer, seconds);
        int64_t fade = SndChannelSeconds2Bytes(mixer, 0.3);
        TSndEnvNode env[] = {{0, 0}, {fade, 1}, {len - fade, 1}, {len, 0}};
        SndMixerChannelSetEnvelope(s, env, 4);
    }
    std::vector<float> block(size_t(blockFrames) * 2);
    double worst = 0;
    int64_t blocks = 0;
    for (;;) {
        auto t0 = std::chrono::steady_clock::now();
        int got = SndChannelGetData(mixer, block.data(), uint32_t(block.size() * 4));
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (got <= 0)
            break;
        worst = std::max(worst, ms);
        blocks++;
    }
    SndChannelFree(mixer);
    double ours = CpuSeconds(RUSAGE_SELF) - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    // FFmpeg's own decoding of the same files.
    double child0 = CpuSeconds(RUSAGE_CHILDREN);
    for (const QString& f : files)
        if (!Ffmpeg({"-i", f, "-f", "null", "-"}))
            return 1;
    double theirs = CpuSeconds(RUSAGE_CHILDREN) - child0;

    std::printf("files: 8 x %d s; mixed %lld blocks of %d frames in %.2f s wall\n", seconds, (long long)blocks,
                blockFrames, wall);
    std::printf("CPU: ours %.2f s, ffmpeg -f null %.2f s, ratio %.3f (goal <= 1.15)\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    std::printf("worst block: %.3f ms of a %.1f ms block\n", worst, 1000.0 * blockFrames / rate);
    return 0;
}
