// Video on a 60 s 1280x720 H.264/AAC file made here. First the picture decoded and
// painted into a 960x540 offscreen window as fast as it goes: the process's CPU per
// second of video against `ffmpeg -i F -vf scale=960:540,format=bgra -f null -` in
// the same run. Then the file played in real time from the "No sound" device: frames
// shown, late or dropped, and the main thread's CPU per frame shown.
#include "audio/frm_video.h"
#include "audio/sv_video.h"
#include "bench_clock.h"
#include "platform/sound/snd_device.h"
#include "platform/sound/sound.h"
#include "platform/video/vid_decoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include "bench_ffmpeg.h"

namespace {

bool HasEncoder(const char* AName)
{
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-encoders"});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().contains(AName);
}

struct TPull
{
    TSndHandle Mixer = 0;
    static void Render(void* user, float* out, int frames)
    {
        auto* self = static_cast<TPull*>(user);
        SndChannelGetData(self->Mixer, out, uint32_t(frames * 8) | SND_DATA_FLOAT);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = 60;
    QTemporaryDir dir;
    const QString file = dir.filePath("clip.mp4");
    const bool x264 = HasEncoder("libx264");
    const QStringList codec = x264 ? QStringList{"-c:v", "libx264", "-preset", "fast", "-crf", "23"}
                                   : QStringList{"-c:v", "mpeg4", "-q:v", "4"};
    std::printf("making a %d s 1280x720 %s/AAC file ...\n", seconds, x264 ? "H.264" : "MPEG-4");
    if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", QString("testsrc2=s=1280x720:r=25:d=%1").arg(seconds), "-f", "lavfi",
                            "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)} +
                codec + QStringList{"-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", file})) {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        return 1;
    }

    // 1. As fast as it goes ("--realtime" leaves it out).
    const bool fast = !(argc > 1 && QString(argv[1]) == "--realtime");
    QElapsedTimer t;
    TVideoWindowFrm window;
    window.resize(960, 540);
    window.show();
    QApplication::processEvents();
    if (fast) {
        const double child = ProcessCpuMs(RUSAGE_CHILDREN);
        t.start();
        if (!Ffmpeg({"-i", file, "-an", "-vf", "scale=960:540,format=bgra", "-f", "null", "-"}))
            return 1;
        const double refWall = double(t.nsecsElapsed()) / 1e6;
        const double refCpu = ProcessCpuMs(RUSAGE_CHILDREN) - child;

        int error = 0;
        auto dec = TVidDecoder::Open(file, &error);
        if (!dec) {
            std::fprintf(stderr, "could not open: %d\n", error);
            return 1;
        }
        dec->SetTargetSize(QSize(960, 540));
        const double self = ProcessCpuMs(RUSAGE_SELF);
        t.restart();
        dec->Start();
        int64_t painted = 0;
        for (;;) {
            TVidFrame f;
            if (dec->TakeNext(&f)) {
                window.ShowFrame(f.Image);
                window.repaint();
                ++painted;
            } else if (dec->AtEnd())
                break;
            else
                QThread::usleep(200);
        }
        const double wall = double(t.nsecsElapsed()) / 1e6;
        const double cpu = ProcessCpuMs(RUSAGE_SELF) - self;
        dec.reset();
        std::printf("\nas fast as it goes (%lld frames painted)\n", static_cast<long long>(painted));
        std::printf("%-36s %10s %14s\n", "", "wall ms", "cpu ms / s");
        std::printf("%-36s %10.0f %14.1f\n", "ffmpeg scale=960:540,format=bgra", refWall, refCpu / seconds);
        std::printf("%-36s %10.0f %14.1f\n", "decoder + window", wall, cpu / seconds);
        std::printf("ratio (cpu): %.2f   goal: within 1.3\n", cpu / refCpu);
    }

    // 2. In real time on "No sound".
    SndSetDevice(0);
    TPull pull;
    pull.Mixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    const int chan = CreateVideoStream(file, SND_STREAM_DECODE, &window, 0);
    if (!chan) {
        std::fprintf(stderr, "CreateVideoStream: %d\n", GetVideoLastError());
        return 1;
    }
    SndMixerAddChannel(pull.Mixer, GetVideoAudioChannel(chan), SND_MIXER_CHAN_NORAMPIN);
    auto out = TSndOutput::OpenNoSound(48000, 2, 10, &TPull::Render, &pull);
    const double mainCpu = ThreadCpuMs();
    PlayVideo(chan);
    out->Start();
    t.restart();
    {
        // The main thread waits in its event loop, as in the program: the presentation timer shows the frames.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (GetVideoPosition(chan) >= GetVideoDuration(chan) - 100 || t.elapsed() > (seconds + 10) * 1000)
                loop.quit();
        });
        poll.start(100);
        loop.exec();
    }
    const double mainMs = ThreadCpuMs() - mainCpu;
    out.reset();
    const int64_t shown = GetVideoFramesShown(chan), dropped = GetVideoFramesDropped(chan),
                  late = GetVideoFramesDecodedLate(chan);
    FreeVideoStream(chan);
    SndStreamFree(pull.Mixer);
    std::printf("\nreal time on No sound: %lld frames shown, %lld late or dropped (goal: none; %lld of them decoded "
                "late), main thread %.2f ms per frame shown\n",
                static_cast<long long>(shown), static_cast<long long>(dropped), static_cast<long long>(late),
                shown ? mainMs / double(shown) : 0.0);
    return 0;
}
