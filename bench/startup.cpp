// The main thread's answers while the station starts after long use: the real program on a
// data folder with today's report of about 44.5 MB and an autostart playlist
// ("startplaylist" in autoexec.ini) of 100,000 entries that cannot play (nine in ten name
// files that do not exist, one in ten files that will not decode). From the moment its IPC
// window can be found, the watchdog's ping is sent again as soon as each answer comes, until
// the playlist has been gone through (its last entry reported in the day's report) or the
// time given has passed. Printed: the time to the first answered ping, and after it the
// longest round trip, when in the run it came and the 99th percentile. Goal: no round trip
// over 100 ms (the main thread never stalls over 100 ms). The reference, in the same run:
// the same pings to the same program started on a data folder without report or autostart.
// Run on demand: bench_startup [seconds (default 25)] [--verbose: each round trip over 50 ms,
// the start-up log, the program's id and start on the monotonic clock, for a profiler's trace]
// [--keep: the folders stay, so that a profiler finds the programs' symbols]
#include "bench/bench_station.h"
#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_process.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int KEntries = 100000;
constexpr qint64 KReportBytes = 44500000;

void WriteFile(const QString& AName, const QByteArray& ABytes)
{
    QDir().mkpath(QFileInfo(AName).absolutePath());
    QFile f(AName);
    f.open(QIODevice::WriteOnly);
    f.write(ABytes);
}

// A portable installation in ADir.
QString MakeProgramFolder(const QString& ADir)
{
    const QString prog = ADir + "/";
    MakeStationProgramFolder(prog);
    return prog;
}

// Today's report as the station writes it (UTF-16 with a byte-order mark, "time;kind;event;
// file[;track]" lines): mostly played tracks with their track element, some system lines.
void MakeDayLog(const QString& AProg)
{
    QString text;
    text.reserve(KReportBytes / 2 + 4096);
    text += QChar(0xFEFF);
    std::mt19937 rnd(7);
    int n = 0;
    while (text.size() * 2 < KReportBytes) {
        const QTime t = QTime(0, 0).addSecs(int(qint64(text.size()) * 2 * 86000 / KReportBytes));
        const QString time = t.toString("HH:mm:ss");
        const QString file =
            QStringLiteral("/srv/music/artist%1/album%2/track%3.mp3").arg(rnd() % 900).arg(rnd() % 20).arg(n);
        if (n % 25 == 0)
            text += time + ";system;\"Scheduler event \"\"Hourly ID\"\" started\";\r\n";
        else
            text +=
                time + ";playback;\"Artist " + QString::number(rnd() % 900) + " - Title " + QString::number(n) + "\";" +
                file + ";\"<TRACK SKIPREPORT=\"\"False\"\" LISTENERS=\"\"12\"\" IDENT=\"\"\"\" ARTIST=\"\"Artist " +
                QString::number(rnd() % 900) + "\"\" TITLE=\"\"Title " + QString::number(n) +
                "\"\" ALBUM=\"\"Album\"\" YEAR=\"\"1999\"\" GENRE=\"\"Pop\"\" DURATION=\"\"03:21\"\" FILENAME=\"\"" +
                file + "\"\" />\"\r\n";
        ++n;
    }
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    WriteFile(AProg + "Report/" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv", utf16.encode(text));
}

// The main playlist (the default profile's first tab) of entries that cannot play, and
// autoexec.ini starting it. Returns the last entry's file name.
QString MakeAutostart(const QString& AProg)
{
    const QString media = AProg + "media/";
    QDir().mkpath(media);
    std::mt19937 rnd(11);
    for (int i = 0; i < 100; ++i) {
        QByteArray junk(4096 + int(rnd() % 4096), Qt::Uninitialized);
        for (char& c : junk)
            c = char(rnd());
        WriteFile(media + QStringLiteral("broken%1.mp3").arg(i), junk);
    }
    QByteArray m3u;
    m3u.reserve(KEntries * 48);
    QString last;
    for (int i = 0; i < KEntries; ++i) {
        last = i % 10 == 0 ? media + QStringLiteral("broken%1.mp3").arg(i / 10 % 100)
                           : media + QStringLiteral("missing/track%1.mp3").arg(i);
        m3u += last.toUtf8() + "\r\n";
    }
    WriteFile(AProg + "Profile/Default_0.m3u", m3u);
    WriteFile(AProg + "autoexec.ini", "startplaylist\r\n");
    return last;
}

// The last bytes of the file, decoded from UTF-16.
QString Tail(const QString& AFile, qint64 ABytes)
{
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = f.size();
    qint64 from = std::max<qint64>(2, size - ABytes);
    from -= from % 2;
    f.seek(from);
    const QByteArray b = f.read(size - from);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

struct TPing
{
    double AtMs; // since the program was started
    double Ms;   // round trip
};

struct TRun
{
    double FirstAnswerMs = -1; // from the start to the first answer
    double WindowMs = -1;      // from the start until the IPC window could be found
    double SettledMs = -1;     // when the end condition was seen
    std::vector<TPing> Pings;  // after the first answer
    int Failed = 0;
    double Longest = 0, LongestAt = 0, P99 = 0, Median = 0;
};

// Starts the program in AProg and pings its window until ASettled answers true (asked every
// 200 ms) or ASeconds pass after the first answer.
TRun RunProgram(const QString& AProg, double ASeconds, const std::function<bool()>& ASettled, bool AVerbose)
{
    TRun r;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    SpawnInSession({AProg + "selvantro"}, AProg, false, pid);
    if (AVerbose) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("  program id %d, started at %.3f s of the monotonic clock\n", int(pid),
                    double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(clock.nsecsElapsed()) / 1e9);
    }
    HWND wnd = 0;
    while ((wnd = StationWindowOf(pid, "TForm1")) == 0 && clock.elapsed() < 60000)
        QThread::msleep(2);
    if (!wnd) {
        std::fprintf(stderr, "the program's window did not come up\n");
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return r;
    }
    r.WindowMs = double(clock.nsecsElapsed()) / 1e6;
    double lastCheck = 0;
    for (;;) {
        LRESULT answer = 0;
        const double t0 = double(clock.nsecsElapsed()) / 1e6;
        const bool ok = SendMessageTimeout(wnd, WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK, 60000, &answer) && answer == 1;
        const double t1 = double(clock.nsecsElapsed()) / 1e6;
        if (!ok) {
            ++r.Failed;
            if (r.Failed > 20)
                break;
            QThread::msleep(5);
            continue;
        }
        if (r.FirstAnswerMs < 0)
            r.FirstAnswerMs = t1;
        else
            r.Pings.push_back({t0, t1 - t0});
        if (AVerbose && t1 - t0 > 50)
            std::printf("    %.0f ms round trip at %.0f ms\n", t1 - t0, t0);
        if (t1 - lastCheck > 200) {
            lastCheck = t1;
            if (ASettled()) {
                r.SettledMs = t1;
                break;
            }
        }
        if (t1 - r.FirstAnswerMs > ASeconds * 1000)
            break;
    }
    ::kill(pid, SIGTERM);
    QElapsedTimer close;
    close.start();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (close.elapsed() > 15000) {
            std::fprintf(stderr, "the program did not close in 15 s: killed\n");
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        QThread::msleep(20);
    }
    if (AVerbose) {
        QFile log(AProg + "startuplog.txt");
        if (log.open(QIODevice::ReadOnly))
            std::printf("  start-up log:\n%s\n", log.readAll().constData());
    }
    if (r.Pings.empty())
        return r;
    std::vector<double> ms;
    for (const TPing& p : r.Pings) {
        ms.push_back(p.Ms);
        if (p.Ms > r.Longest) {
            r.Longest = p.Ms;
            r.LongestAt = p.AtMs;
        }
    }
    std::sort(ms.begin(), ms.end());
    r.Median = ms[ms.size() / 2];
    r.P99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    return r;
}

void Print(const char* AName, const TRun& ARun)
{
    std::printf("  %-34s window %6.0f ms, first answer %6.0f ms; then %6zu pings: median %7.3f ms, p99 %7.2f ms, "
                "longest %7.1f ms at %6.0f ms",
                AName, ARun.WindowMs, ARun.FirstAnswerMs, ARun.Pings.size(), ARun.Median, ARun.P99, ARun.Longest,
                ARun.LongestAt);
    if (ARun.Failed)
        std::printf(", %d failed", ARun.Failed);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 25;
    bool verbose = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--verbose")
            verbose = true;
        else if (QByteArray(argv[i]) == "--keep")
            keep = true;
        else
            seconds = std::max(2.0, atof(argv[i]));
    }
    QTemporaryDir tmp;
    if (keep) {
        tmp.setAutoRemove(false);
        std::printf("folders kept in %s\n", qPrintable(tmp.path()));
    }
    SetStationEnvironment(tmp.path());
    QCoreApplication app(argc, argv);

    const QString empty = MakeProgramFolder(tmp.path() + "/empty");
    const QString used = MakeProgramFolder(tmp.path() + "/used");
    MakeDayLog(used);
    const QString last = MakeAutostart(used);
    const QString report = used + "Report/" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv";
    const QString lastName = QFileInfo(last).fileName();

    // The reference first: the programs' pages are then as warm for the used folder.
    std::printf("reference: empty data folder\n");
    const TRun ref = RunProgram(
        empty, std::min(seconds, 8.0), [] { return false; }, verbose);
    std::printf("used data folder: %.1f MB report, %d unplayable autostart entries\n",
                double(QFileInfo(report).size()) / 1e6, KEntries);
    const qint64 reportSize = QFileInfo(report).size();
    const TRun start = RunProgram(
        used, seconds, [&] { return Tail(report, 64 * 1024).contains(lastName); }, verbose);
    if (verbose) {
        const QString added = Tail(report, QFileInfo(report).size() - reportSize);
        const QStringList lines = added.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        std::printf("  %lld lines added to the report; the last:\n", (long long)lines.size());
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 3); i < lines.size(); ++i)
            std::printf("    %s\n", qPrintable(lines.at(i)));
    }

    std::printf("watchdog ping round trips while the station starts (times from the program's start)\n");
    Print("reference (empty data folder):", ref);
    Print("report + 100,000 unplayable:", start);
    if (start.SettledMs >= 0)
        std::printf("  the autostart reached the playlist's last entry at %.1f s\n", start.SettledMs / 1000);
    else
        std::printf("  the autostart had not reached the playlist's last entry after %.0f s\n", seconds);
    std::printf("  longest %.1f ms, p99 %.2f ms (goal: longest < 100 ms: %s); reference longest %.1f ms\n",
                start.Longest, start.P99, start.Longest < 100 && start.FirstAnswerMs >= 0 ? "met" : "MISSED",
                ref.Longest);
    return 0;
}
