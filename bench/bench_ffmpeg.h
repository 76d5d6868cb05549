#pragma once

// Runs the ffmpeg command (the benchmarks' reference and their test-file maker), quietly, overwriting
// its output; true when it ran and succeeded.
#include <QProcess>
#include <QStringList>

inline bool Ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(1800000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
