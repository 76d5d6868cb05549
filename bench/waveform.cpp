// The waveform thread on a 60-minute 48 kHz MP3 made here: wall and CPU time of
// the whole decode into the bar's points, and the size of the point array, against
// `ffmpeg -i F -ac 1 -f null -` decoding the same file in the same run.
#include "audio/sv_visdisplay.h"
#include "audio/thrd_waveform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include "bench_clock.h"
#include "bench_ffmpeg.h"

namespace {

struct TBar : TNowPlayingPicture
{
    TNPVisMode VisMode() const override { return visWave; }
    int64_t Len() const override { return LenMs; }
    std::vector<int8_t>& WF() override
    {
        PeakBytes = std::max<int64_t>(PeakBytes, int64_t(FWF.capacity()));
        return FWF;
    }
    void SetMaxD(float AValue) override { MaxD = AValue; }
    std::vector<float>& FFT() override { return FFFT; }
    std::vector<int32_t>& FFTPeaks() override { return FI; }
    std::vector<int32_t>& FFTFallOff() override { return FI; }
    std::vector<int32_t>& FFTPeakStay() override { return FI; }
    void NeedRedraw() override {}
    void Repaint() override { ++Repaints; }
    int64_t LenMs = 0, PeakBytes = 0;
    float MaxD = -1;
    int Repaints = 0;
    std::vector<int8_t> FWF;
    std::vector<float> FFFT;
    std::vector<int32_t> FI;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An MP3 may be given (path and seconds) to time it again without making one.
    const int seconds = argc > 2 ? QString(argv[2]).toInt() : 3600;
    QTemporaryDir dir;
    const QString file = argc > 2 ? QString(argv[1]) : dir.filePath("hour.mp3");
    if (argc <= 2)
        std::printf("making a %d s 48 kHz MP3 ...\n", seconds);
    if (argc <= 2 && !Ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-ac",
                 "2", "-c:a", "libmp3lame", "-b:a", "192k", file})) {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        return 1;
    }

    // The reference first: it also brings the file into the page cache for both.
    QElapsedTimer t;
    double child = ProcessCpuMs(RUSAGE_CHILDREN);
    t.start();
    if (!Ffmpeg({"-i", file, "-ac", "1", "-f", "null", "-"}))
        return 1;
    const double refWall = double(t.nsecsElapsed()) / 1e6;
    const double refCpu = ProcessCpuMs(RUSAGE_CHILDREN) - child;

    TBar bar;
    bar.LenMs = int64_t(seconds) * 1000;
    const double self = ProcessCpuMs(RUSAGE_SELF);
    t.restart();
    StartTrackWaveform(file, &bar);
    const auto done = TrackWaveformThread()->FinishedEvent();
    {
        // The main thread waits in its event loop, as in the program, serving the thread's hand-overs.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done->IsSet())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    const double wall = double(t.nsecsElapsed()) / 1e6;
    const double cpu = ProcessCpuMs(RUSAGE_SELF) - self;
    StopTrackWaveform();

    std::printf("%-28s %12s %12s\n", "", "wall ms", "cpu ms");
    std::printf("%-28s %12.0f %12.0f\n", "ffmpeg -ac 1 -f null", refWall, refCpu);
    std::printf("%-28s %12.0f %12.0f\n", "waveform thread", wall, cpu);
    std::printf("ratio (cpu): %.2f  (wall): %.2f   goal: within 1.2\n", cpu / refCpu, wall / refWall);
    std::printf("points: %zu, array peak %lld bytes, bound %lld; MaxD %.3f; repaints %d\n", bar.FWF.size(),
                static_cast<long long>(bar.PeakBytes), static_cast<long long>(kWaveformMaxPoints), bar.MaxD,
                bar.Repaints);
    return 0;
}
