// Conversion of a ten-minute tone to MP3 through the conversion helper (decoder, PCM on
// the encoder's standard input, reports to a window of this process), against ffmpeg
// decoding to raw PCM piped into the same lame command, in the same run. Wall and CPU
// time (this process's children: the helper, ffmpeg and lame) and their ratios.
#include "bench_clock.h"
#include "bench_ffmpeg.h"
#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

// A ratio is printed only when Ok is true for both runs.
struct TRun
{
    double WallMs = 0, CpuMs = 0;
    bool Ok = false;
};

// Keeps the event loop turning until ADone answers true, so process state changes and window
// messages are delivered while waiting. The 20 ms caps one pass and there is no overall timeout.
// The polling costs CPU in this process only, which the child-only figures leave out.
void Pump(const std::function<bool()>& ADone)
{
    while (!ADone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("long.wav");
    if (!Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600", "-ac", "2", wav})) {
        std::fprintf(stderr, "ffmpeg could not make the tone\n");
        return 1;
    }
    const QString helper = QCoreApplication::applicationDirPath() + "/selvantro_helper";
    const QString lameCmd = "lame.exe -r -s %SR -b 192 -m s - ::s";
    int reports = 0;
    TIpcWindow wnd([&](UINT AMsg, WPARAM, LPARAM, bool&) -> LRESULT {
        reports += AMsg == WM_SV_STARTENCODING;
        return 0;
    });

    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so ARun must not
    // return before its processes have finished, or their CPU time would be missing from the
    // difference.
    auto measure = [](const std::function<bool()>& ARun) {
        TRun r;
        const double cpu0 = ProcessCpuMs(RUSAGE_CHILDREN);
        QElapsedTimer t;
        t.start();
        r.Ok = ARun();
        r.WallMs = double(t.nsecsElapsed()) / 1e6;
        r.CpuMs = ProcessCpuMs(RUSAGE_CHILDREN) - cpu0;
        return r;
    };
    const TRun ours = measure([&] {
        QProcess p;
        p.start(helper, {QString::number(wnd.GlobalHandle()), wav, dir.filePath("out"), "mp3", "plugins\\" + lameCmd});
        Pump([&] { return p.state() == QProcess::NotRunning; });
        // The exit code means something only after a normal exit, hence the order; the file test
        // also catches a run that ended with code 0 but left no MP3.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
               QFile::exists(dir.filePath("out/long.mp3"));
    });
    const TRun ref = measure([&] {
        QProcess ff, lame;
        // Joins ffmpeg's output directly to lame's input, so no audio passes through this process.
        // It has to be set before either program starts.
        ff.setStandardOutputProcess(&lame);
        ff.setStandardErrorFile(QProcess::nullDevice());
        lame.setStandardErrorFile(QProcess::nullDevice());
        // These options mirror lameCmd (raw input, 192 kbit/s, same mode). Change both together,
        // or the two runs no longer do equal work.
        lame.start("lame", {"-r", "-s", "44.1", "-b", "192", "-m", "s", "-", dir.filePath("ref.mp3")});
        ff.start("ffmpeg", {"-nostdin", "-v", "error", "-i", wav, "-f", "s16le", "-ac", "2", "-"});
        const bool ok = ff.waitForFinished(-1) && lame.waitForFinished(-1);
        return ok && lame.exitCode() == 0;
    });
    if (!ours.Ok || !ref.Ok) {
        std::fprintf(stderr, "a conversion failed (helper %d, reference %d)\n", ours.Ok, ref.Ok);
        return 1;
    }
    std::printf("%-28s %10s %10s\n", "10 min tone to MP3 192k", "wall ms", "cpu ms");
    std::printf("%-28s %10.0f %10.0f\n", "selvantro_helper", ours.WallMs, ours.CpuMs);
    std::printf("%-28s %10.0f %10.0f\n", "ffmpeg | lame (reference)", ref.WallMs, ref.CpuMs);
    // Above 1 the helper is the slower: 1200 ms against 1000 ms prints 1.20. The goal is only
    // printed and does not affect the exit code.
    std::printf("%-28s %10.2f %10.2f   (goal: within 1.2)\n", "ratio", ours.WallMs / ref.WallMs,
                ours.CpuMs / ref.CpuMs);
    std::printf("progress reports: %d\n", reports);
    return 0;
}
