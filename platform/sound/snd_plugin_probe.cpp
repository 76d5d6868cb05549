// Plug-in discovery in child processes: the child's side (SndPluginProbeMain) and the parent's.
#include "platform/sound/snd_plugin_probe.h"

#include "platform/sound/snd_plugin.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
QString Field(QString s)
{
    return s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
}
} // namespace

int SndPluginProbeMain(const QString& file)
{
    QString error;
    const QStringList paths = SndPluginListFile(file, &error);
    if (paths.isEmpty() && !error.isEmpty())
        std::printf("E\t%s\t%s\n", qPrintable(Field(file)), qPrintable(Field(error)));
    std::vector<float> block(size_t(SND_PLUGIN_MAXBLOCK) * 2, 0.0f);
    for (const QString& path : paths) {
        const TSndHandle h = SndPluginOpen(path, 44100, 2, &error);
        if (!h) {
            std::printf("E\t%s\t%s\n", qPrintable(Field(path)), qPrintable(Field(error)));
        } else {
            SndPluginProcess(SndPluginProcessor(h), block.data(), SND_PLUGIN_MAXBLOCK);
            TSndPluginInfo info;
            SndPluginGetInfo(h, &info);
            std::printf("P\t%s\t%s\t%s\t%d\t%d\t%d\n", qPrintable(Field(path)), qPrintable(Field(info.Vendor)),
                        qPrintable(Field(info.Name)), info.ParamCount, int(info.HasEditor), int(info.HasX11UI));
            SndPluginClose(h);
        }
        std::fflush(stdout);
    }
    return 0;
}

namespace {
void Parse(const QByteArray& out, TSndProbeResult& r)
{
    for (const QByteArray& raw : out.split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split('\t');
        if (f.size() == 7 && f[0] == "P") {
            TSndProbedPlugin p;
            p.Path = f[1], p.Vendor = f[2], p.Name = f[3];
            p.ParamCount = f[4].toInt(), p.HasEditor = f[5] == "1", p.HasX11UI = f[6] == "1";
            r.Plugins.push_back(p);
        } else if (f.size() == 3 && f[0] == "E") {
            r.Refused << f[1] + ": " + f[2];
        }
    }
}
} // namespace

std::vector<TSndProbeResult> SndPluginProbeFiles(const QStringList& files, const QString& program,
                                                 const QStringList& args, int timeoutMs, int parallel,
                                                 const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // Waits in short slices so a cancel is seen; false on time-out or cancel.
    const auto waitFinished = [&cancelled](QProcess& p, qint64 ms) {
        QElapsedTimer waited;
        waited.start();
        while (!cancelled()) {
            const qint64 left = ms - waited.elapsed();
            if (left <= 0)
                return false;
            if (p.waitForFinished(int(std::min<qint64>(left, 100))))
                return true;
            if (p.state() == QProcess::NotRunning)
                return true;
        }
        return false;
    };
    std::vector<TSndProbeResult> results(size_t(files.size()));
    for (qsizetype first = 0; first < files.size() && !cancelled(); first += parallel) {
        const qsizetype last = std::min(files.size(), first + qsizetype(std::max(1, parallel)));
        std::vector<std::unique_ptr<QProcess>> procs;
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = first; i < last; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProgram(program);
            p->setArguments(args + QStringList{files[i]});
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start();
            procs.push_back(std::move(p));
        }
        for (qsizetype i = first; i < last; ++i) {
            QProcess& p = *procs[size_t(i - first)];
            TSndProbeResult& r = results[size_t(i)];
            r.File = files[i];
            if (!p.waitForStarted(timeoutMs)) {
                r.Failure = QStringLiteral("the probe program could not start: ") + p.errorString();
                continue;
            }
            const int left = int(std::max<qint64>(1, timeoutMs - clock.elapsed()));
            if (!waitFinished(p, left)) {
                p.kill();
                p.waitForFinished(-1);
                if (cancelled()) {
                    for (auto& rest : procs)
                        if (rest->state() != QProcess::NotRunning) {
                            rest->kill();
                            rest->waitForFinished(-1);
                        }
                    r.File.clear();
                    break;
                }
                r.Failure = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
                Parse(p.readAllStandardOutput(), r);
                continue;
            }
            Parse(p.readAllStandardOutput(), r);
            if (p.exitStatus() == QProcess::CrashExit)
                r.Failure = QStringLiteral("%1 (signal %2)").arg(QString::fromLocal8Bit(strsignal(p.exitCode())))
                                .arg(p.exitCode());
            else if (p.exitCode() != 0)
                r.Failure = QStringLiteral("the probe ended with code %1").arg(p.exitCode());
        }
    }
    return results;
}
