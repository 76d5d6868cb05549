// The watchdog's ping round trip to the running main program while it plays and logs,
// against the round trip to a bare IPC window in another process (this program started
// again with --bare-window), in the same run: median and 99th percentile. Goals: the
// median within 2x of the reference, the 99th percentile under 100 ms (a tenth of the
// watchdog's 1000 ms time-out). Also the time from start to "All done" and the length
// of the close sequence, without a goal.
// Run on demand: bench_watchdog_ping [pings]
#include "bench/bench_station.h"
#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int BareWindow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TIpcWindow wnd(
        [](UINT AMsg, WPARAM, LPARAM, bool& AHandled) -> LRESULT {
            if (AMsg == WM_WATCHDOG_PING)
                return 1;
            AHandled = false;
            return 0;
        },
        QStringLiteral("BareWindow"));
    return QCoreApplication::exec();
}

bool WaitFor(const std::function<bool()>& ADone, int AMs)
{
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
        if (t.elapsed() > AMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

struct TStats
{
    double Median = 0, P99 = 0;
    int Failed = 0;
};

TStats PingRounds(HWND AWnd, int ACount)
{
    std::vector<double> us;
    TStats s;
    for (int i = 0; i < ACount; ++i) {
        LRESULT answer = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = SendMessageTimeout(AWnd, WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK, 1000, &answer) && answer == 1;
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            ++s.Failed;
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    s.Median = us[us.size() / 2];
    s.P99 = us[std::min(us.size() - 1, size_t(us.size() * 0.99))];
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return BareWindow(argc, argv);
    const int pings = argc > 1 ? std::max(100, atoi(argv[1])) : 3000;

    QTemporaryDir tmp;
    SetStationEnvironment(tmp.path());
    QCoreApplication app(argc, argv);

    // The program folder: the programs, the resources, a playlist of tones, autoexec.
    const QString prog = tmp.path() + "/prog/";
    MakeStationProgramFolder(prog);
    QFile autoexec(prog + "autoexec.ini");
    autoexec.open(QIODevice::WriteOnly);
    autoexec.write("startplaylist\r\n");
    autoexec.close();
    QByteArray m3u = "#EXTM3U\n";
    for (int i = 0; i < 8; ++i) {
        const QString tone = tmp.path() + QStringLiteral("/tone%1.wav").arg(i);
        QProcess::execute("ffmpeg",
                          {"-y", "-v", "error", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=2").arg(300 + 50 * i), tone});
        m3u += tone.toUtf8() + "\n";
    }
    QFile list(prog + "Profile/Default_0.m3u");
    list.open(QIODevice::WriteOnly);
    list.write(m3u);
    list.close();

    // The reference: a bare window in another process.
    pid_t bare = 0;
    SpawnInSession({QCoreApplication::applicationFilePath(), "--bare-window"}, QString(), false, bare);
    HWND bareWnd = 0;
    if (!WaitFor([&] { return (bareWnd = StationWindowOf(bare, "BareWindow")) != 0; }, 20000)) {
        std::fprintf(stderr, "the bare window did not come up\n");
        return 1;
    }
    PingRounds(bareWnd, 100); // warm-up
    const TStats ref = PingRounds(bareWnd, pings);
    ::kill(bare, SIGKILL);
    waitpid(bare, nullptr, 0);

    // The program, from its start to "All done", playing.
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    SpawnInSession({prog + "selvantro"}, prog, false, pid);
    const auto allDone = [&] {
        QFile f(prog + "startuplog.txt");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("All done");
    };
    if (!WaitFor(allDone, 120000)) {
        std::fprintf(stderr, "the program did not start\n");
        ::kill(pid, SIGKILL);
        return 1;
    }
    const double startMs = double(clock.elapsed());
    HWND wnd = StationWindowOf(pid, "TForm1");
    QThread::msleep(500); // playing and logging by now
    PingRounds(wnd, 100);
    const TStats prog_ = PingRounds(wnd, pings);

    clock.restart();
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double closeMs = double(clock.elapsed());

    std::printf("ping round trip, %d pings each (microseconds)\n", pings);
    std::printf("  reference (bare IPC window): median %8.1f  p99 %8.1f  failed %d\n", ref.Median, ref.P99, ref.Failed);
    std::printf("  main program, playing:       median %8.1f  p99 %8.1f  failed %d\n", prog_.Median, prog_.P99,
                prog_.Failed);
    std::printf("  median ratio %.2fx (goal <= 2x); p99 %.1f ms (goal < 100 ms)\n", prog_.Median / ref.Median,
                prog_.P99 / 1000.0);
    std::printf("start to \"All done\": %.0f ms; close sequence (SIGTERM to exit, code %d): %.0f ms\n", startMs,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, closeMs);
    return 0;
}
