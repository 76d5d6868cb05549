// Plug-in discovery in child processes: the child's side (SndPluginProbeMain) and the parent's.
#include "platform/sound/snd_plugin_probe.h"

#include "platform/sound/snd_plugin.h"

#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// How long the probe program itself may take to start, apart from the plug-in's own time.
constexpr qint64 kProbeStartMs = 30000;

// The monotonic clock, the same in the child and the parent.
qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Field(QString s)
{
    return s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
}
} // namespace

int SndPluginProbeMain(const QString& file)
{
    // The plug-in's time starts here, not when the process was started: on a busy machine starting
    // the program alone can take longer than a plug-in is given. Both sides read the monotonic clock.
    std::printf("R\t%lld\n", static_cast<long long>(MonotonicMs()));
    std::fflush(stdout);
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
    const auto now = [] { return MonotonicMs(); };
    // Waits in short slices until done() or the monotonic time AUntil; false on time-out or cancel.
    const auto waitUntil = [&](QProcess& p, qint64 AUntil, const auto& done) {
        while (!cancelled()) {
            if (done())
                return true;
            const qint64 left = AUntil - now();
            if (left <= 0)
                return false;
            // A child that closed its output early would make waitForReadyRead return at once.
            if (!p.waitForReadyRead(int(std::min<qint64>(left, 100))) && p.state() != QProcess::NotRunning)
                p.waitForFinished(int(std::min<qint64>(std::max<qint64>(1, AUntil - now()), 100)));
        }
        return false;
    };
    std::vector<TSndProbeResult> results(size_t(files.size()));
    for (qsizetype first = 0; first < files.size() && !cancelled(); first += parallel) {
        const qsizetype last = std::min(files.size(), first + qsizetype(std::max(1, parallel)));
        std::vector<std::unique_ptr<QProcess>> procs;
        const qint64 started = now();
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
            if (!p.waitForStarted(int(std::max<qint64>(1, started + kProbeStartMs - now())))) {
                r.Failure = QStringLiteral("the probe program could not start: ") + p.errorString();
                continue;
            }
            QByteArray out;
            qint64 ready = -1; // the child's own stamp of its start
            const auto finished = [&] {
                out += p.readAllStandardOutput();
                if (ready < 0 && out.startsWith("R\t") && out.contains('\n'))
                    ready = out.mid(2, out.indexOf('\n') - 2).toLongLong();
                return p.state() == QProcess::NotRunning;
            };
            const bool began = waitUntil(p, started + kProbeStartMs, [&] { return finished() || ready >= 0; });
            const bool ended = began && waitUntil(p, (ready >= 0 ? ready : now()) + timeoutMs, finished);
            if (!ended) {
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
                r.Failure = began ? QStringLiteral("no answer within %1 ms").arg(timeoutMs)
                                  : QStringLiteral("the probe program did not start within %1 ms").arg(kProbeStartMs);
                Parse(out + p.readAllStandardOutput(), r);
                continue;
            }
            Parse(out + p.readAllStandardOutput(), r);
            if (p.exitStatus() == QProcess::CrashExit)
                r.Failure = QStringLiteral("%1 (signal %2)").arg(QString::fromLocal8Bit(strsignal(p.exitCode())))
                                .arg(p.exitCode());
            else if (p.exitCode() != 0)
                r.Failure = QStringLiteral("the probe ended with code %1").arg(p.exitCode());
        }
    }
    return results;
}
