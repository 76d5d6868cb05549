#pragma once

// Runs the ffmpeg command (the benchmarks' reference and their test-file maker), quietly, overwriting
// its output; true when it ran and succeeded.
#include <QProcess>
#include <QStringList>

#include <algorithm>

#include "bench_clock.h"

inline bool Ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(1800000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The CPU milliseconds of one run of `run` spent in reaped children (an ffmpeg reference), less what the
// same children spend on starting and stopping: `idle` runs them with nothing to process (an ffmpeg
// command with "-t 0" before its output), and its least of three is taken off. -1 when `run` failed.
template <class TRun, class TIdle>
double ChildCpuMsWithoutStartup(TRun run, TIdle idle, double* startupMs = nullptr)
{
    double c0 = ProcessCpuMs(RUSAGE_CHILDREN);
    if (!run())
        return -1;
    const double whole = ProcessCpuMs(RUSAGE_CHILDREN) - c0;
    double startup = 1e300;
    for (int i = 0; i < 3; ++i) {
        c0 = ProcessCpuMs(RUSAGE_CHILDREN);
        idle();
        startup = std::min(startup, ProcessCpuMs(RUSAGE_CHILDREN) - c0);
    }
    if (startupMs)
        *startupMs = startup;
    return whole - startup;
}

// ffmpeg's CPU for `args` (options, ending in the output), its start-up taken off as above.
inline double FfmpegCpuMsWithoutStartup(const QStringList& args, double* startupMs = nullptr)
{
    QStringList idle = args;
    idle.insert(idle.size() - 1, "0");
    idle.insert(idle.size() - 2, "-t");
    return ChildCpuMsWithoutStartup([&] { return Ffmpeg(args); }, [&] { return Ffmpeg(idle); }, startupMs);
}
