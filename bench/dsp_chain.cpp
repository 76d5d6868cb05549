// The main DSP chain's cost: a 120 s file decoded as fast as possible through a 10-band
// equaliser, the compressor, an LV2 and a LADSPA plug-in on a carrier channel, against
// ffmpeg decoding the same file through the same two plug-ins, ten equalizer bands and
// acompressor, in the same run. CPU time of the whole process (decoder thread included)
// against the CPU time of the ffmpeg child, less what ffmpeg spends starting (the same command
// cut to no output, least of three runs).
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "platform/sound/snd_plugin.h"
#include "platform/sound/sound.h"
#include "bench_clock.h"
#include "bench_ffmpeg.h"

namespace {

const int Centres[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const int Gains[10] = {3, 2, 0, -1, 0, 1, 0, -2, 2, 1};

double OurChain(const QString& path)
{
    const double before = ProcessCpuMs(RUSAGE_SELF);
    const TSndHandle file = SndStreamCreateFile(path, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    TSndChannelInfo info;
    SndChannelGetInfo(file, &info);
    const TSndHandle carrier = SndStreamCreateDummy(info.Freq, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    const TSndHandle eq = SndChannelSetFX(carrier, sndFxPeakEq, 49);
    for (int i = 0; i < 10; ++i) {
        TSndFxPeakEq b;
        b.lBand = i, b.fBandwidth = 2.5f, b.fCenter = float(Centres[i]), b.fGain = float(Gains[i]);
        SndFXSetParameters(eq, &b);
    }
    const TSndHandle comp = SndChannelSetFX(carrier, sndFxCompressor, 49);
    TSndFxCompressor c;
    c.fGain = 4, c.fThreshold = -16, c.fRatio = 5, c.fAttack = 10, c.fRelease = 200;
    SndFXSetParameters(comp, &c);
    QString error;
    const TSndHandle lv2 = SndPluginChannelSetDSP(carrier, "/usr/lib/lv2/eg-amp.lv2#http://lv2plug.in/plugins/eg-amp",
                                                  49, &error);
    const TSndHandle ladspa = SndPluginChannelSetDSP(carrier, "/usr/lib/ladspa/amp.so#amp_stereo", 49, &error);
    if (!lv2 || !ladspa) {
        std::fprintf(stderr, "plug-in: %s\n", qPrintable(error));
        return -1;
    }
    std::vector<float> buf(4096 * 2);
    int64_t frames = 0;
    for (;;) {
        const int got = SndChannelGetData(file, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        if (got <= 0)
            break;
        SndChannelGetData(carrier, buf.data(), uint32_t(got) | SND_DATA_FLOAT);
        frames += got / 8;
    }
    SndPluginChannelRemoveDSP(carrier, lv2);
    SndPluginChannelRemoveDSP(carrier, ladspa);
    SndChannelFree(carrier);
    SndChannelFree(file);
    const double ms = ProcessCpuMs(RUSAGE_SELF) - before;
    std::printf("ours:   %8.1f ms CPU for %.1f s of sound\n", ms, double(frames) / info.Freq);
    return ms;
}

double FfmpegChain(const QString& path)
{
    QStringList filters{"lv2=p=http\\\\://lv2plug.in/plugins/eg-amp", "ladspa=f=amp:p=amp_stereo"};
    for (int i = 0; i < 10; ++i)
        filters << QStringLiteral("equalizer=f=%1:t=o:w=2.5:g=%2").arg(Centres[i]).arg(Gains[i]);
    filters << "acompressor=threshold=-16dB:ratio=5:attack=10:release=200:makeup=4dB";
    double startup = 0;
    const double ms = FfmpegCpuMsWithoutStartup({"-i", path, "-af", filters.join(','), "-f", "null", "-"}, &startup);
    if (ms < 0)
        return -1;
    std::printf("ffmpeg: %8.1f ms CPU (its start-up, %.1f ms, taken off)\n", ms, startup);
    return ms;
}

} // namespace

int main()
{
    SndInit(0, 44100, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("long.flac");
    if (!Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=120", "-ac", "2", path})) {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        return 1;
    }
    const double ref = FfmpegChain(path);
    const double ours = OurChain(path);
    if (ref <= 0 || ours <= 0)
        return 1;
    std::printf("ratio:  %.2fx (goal: within 1.1x: %s)\n", ours / ref, ours / ref <= 1.1 ? "met" : "missed");
    return 0;
}
