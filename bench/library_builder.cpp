// The library builder with loudness measurement ("<normalize:-23>") as N concurrent
// builds, one thread each on its own library and share of the files, against FFmpeg's
// own EBU R 128 meter (libavfilter's ebur128 behind libavcodec's decoding, in this process,
// bench_libav_meter.h) run on N threads over the same shares; rows land in the SQLite track
// database and in a MariaDB server of the benchmark's own; then the same builds with the full
// four-way analysis (loudness, silence, mix point, tempo) against the same meter. The meter
// runs in-process so that its figure is its own work: an ffmpeg process per file spends more
// on its start-up (loading its libraries) than on a few minutes of audio, and that start-up,
// taken off by a subtraction, swung the reference several-fold between runs. Then one build of
// all files with the full analysis on 1, 2 and 4 cores (its files side by side), and the full
// analysis of single files beside the meter on each.
// Figures: seconds of audio per CPU-second and per wall-second, at every N; the CPU ratio
// of the full analysis against its goal (at least 0.9x the meter). The meter runs before and
// after each N's builds and counts as the mean of the two.
// Run on demand: bench_library_builder [files] [seconds per file]; BENCH_LIBRARY_SCALING_ONLY=1
// runs the one build on 1, 2 and 4 cores alone.
#include "audio/thrd_baseupdate.h"
#include "bench_clock.h"
#include "bench_ffmpeg.h"
#include "bench_libav_meter.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "library/db_sqlite.h"
#include "library/tagedit.h"
#include "library/tagger.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sched.h>

namespace {

[[noreturn]] void Fail(const QString& AText)
{
    std::fprintf(stderr, "%s\n", qPrintable(AText));
    std::exit(1);
}

struct TFigures
{
    double Wall = 0; // s
    double Cpu = 0;  // s
};

// Folders share0..shareN-1, the files dealt out in turn.
QStringList Shares(const QString& ARoot, const QStringList& AFiles, int AN)
{
    QStringList shares;
    for (int s = 0; s < AN; ++s) {
        const QString dir = QStringLiteral("%1/n%2/share%3").arg(ARoot).arg(AN).arg(s);
        QDir().mkpath(dir);
        for (int i = s; i < AFiles.size(); i += AN)
            QFile::link(AFiles[i], dir + QLatin1Char('/') + QFileInfo(AFiles[i]).fileName());
        shares << dir;
    }
    return shares;
}

const QString kLoudness = QStringLiteral("<normalize:-23>");
const QString kFull = QStringLiteral("<normalize:-23|silence|mixpoint:-14|bpm>");

TFigures RunBuilds(const QStringList& AShares, const QString& ATag, const QString& AOptions)
{
    const double cpu0 = ProcessCpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    for (int s = 0; s < AShares.size(); ++s)
        StartMakeLibrary(QStringLiteral("%1 %2-%3|%4").arg(AOptions, ATag).arg(s).arg(AShares[s]));
    // A slow poll: the main thread's own wake-ups count in the builds' CPU, and the meter has none.
    while (LibraryUpdatesRunning() > 0) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {double(t.nsecsElapsed()) / 1e9, (ProcessCpuMs(RUSAGE_SELF) - cpu0) / 1e3};
}

// The meter over each share's files, one thread a share.
TFigures RunMeter(const QStringList& AShares)
{
    const double cpu0 = ProcessCpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (const QString& share : AShares)
        workers.emplace_back([share, &failed] {
            for (const QFileInfo& f : QDir(share).entryInfoList(QDir::Files, QDir::Name))
                if (LibavMeterFile(f.filePath()) <= 0)
                    failed = true;
        });
    for (auto& w : workers)
        w.join();
    if (failed)
        Fail("the meter could not measure a file");
    return {double(t.nsecsElapsed()) / 1e9, (ProcessCpuMs(RUSAGE_SELF) - cpu0) / 1e3};
}

int StartMariaDb(const QString& ADir)
{
    QProcess p;
    p.start("bash", {QStringLiteral(SELVANTRO_SOURCE_DIR "/tests/platform/db/mariadb_server.sh"), "start", ADir});
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        return 0;
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
}

void StopMariaDb(const QString& ADir)
{
    QProcess p;
    p.start("bash", {QStringLiteral(SELVANTRO_SOURCE_DIR "/tests/platform/db/mariadb_server.sh"), "remove", ADir});
    p.waitForFinished(120000);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SELVANTRO_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 16;
    const int seconds = argc > 2 ? std::max(30, std::atoi(argv[2])) : 180;

    QTemporaryDir dir;
    SetDataFolder(dir.filePath("data"));
    QDir().mkpath(dir.filePath("data"));
    SetSystemIni(new TSystemIni);
    SetPlayerIni(new TPlayerIni);
    BuildPlayableExtensionList(false);
    StartTagLoader();

    // 3 to 5 minutes each (scaled by the length asked for), MP3, FLAC and Ogg in turn.
    QStringList files;
    double audioSeconds = 0;
    const char* kinds[][3] = {{"mp3", "libmp3lame", "192k"}, {"flac", "flac", ""}, {"ogg", "libvorbis", "160k"}};
    std::printf("making %d files...\n", count);
    for (int i = 0; i < count; ++i) {
        const auto& k = kinds[i % 3];
        const double len = seconds * (1.0 + (i % 3) / 3.0);
        const QString fn = dir.filePath(QStringLiteral("src/t%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(k[0]));
        QDir().mkpath(dir.filePath("src"));
        QStringList args{"-f", "lavfi", "-i",
                         QStringLiteral("aevalsrc=exprs='0.3*sin(2*PI*(220+%1)*t)*(0.6+0.4*sin(2*PI*t*2))|"
                                        "0.2*(random(0)-0.5)+0.2*sin(2*PI*330*t)':s=44100:d=%2")
                             .arg(i * 7)
                             .arg(len),
                         "-c:a", k[1]};
        if (*k[2])
            args << "-b:a" << k[2];
        if (!Ffmpeg(args << fn))
            Fail("ffmpeg could not make " + fn);
        files << fn;
        audioSeconds += len;
    }

    const int cores = std::max(1, QThread::idealThreadCount());
    QList<int> ns{1, 2, 4};
    if (!ns.contains(cores))
        ns << cores;
    std::printf("%d files, %.0f s of audio, %d cores\n", count, audioSeconds, cores);

    const QString myDir = dir.filePath("mariadb");
    // BENCH_LIBRARY_SCALING_ONLY=1 runs the one-build scaling alone.
    const bool scalingOnly = qEnvironmentVariableIsSet("BENCH_LIBRARY_SCALING_ONLY");
    const int port = scalingOnly ? 0 : StartMariaDb(myDir);
    if (!port && !scalingOnly)
        std::printf("no MariaDB server could be started: its rows are left out\n");

    for (const bool mySql : {false, true}) {
        if (scalingOnly)
            break;
        if (mySql && !port)
            break;
        TDatabaseParams params;
        params.UsrDir = dir.filePath("data") + u'/';
        params.DBPath = dir.filePath(QStringLiteral("tracks.db"));
        if (mySql) {
            params.Host = QStringLiteral("127.0.0.1:%1").arg(port);
            params.User = QStringLiteral("selvantro");
            params.Pass = QStringLiteral("selvantro-test");
            params.Database = QStringLiteral("bench_library");
        }
        InitAdditionalInfoStorage(mySql ? aiMySQL : aiSQLite, params);
        if (!dmSQLite()->PingResult())
            Fail("the track database did not open");
        std::printf("\n%s\n", mySql ? "MariaDB" : "SQLite");
        std::printf("%4s %14s %14s %14s %14s %10s %10s %14s %14s %10s %12s\n", "N", "ours audio/cpu", "ours audio/wall",
                    "meter a/cpu", "meter a/wall", "cpu ratio", "speed-up r", "full audio/cpu", "full audio/wall",
                    "full ratio", "meter +-%");
        double ours1 = 0, ff1 = 0;
        for (int n : ns) {
            const QStringList shares = Shares(dir.filePath(mySql ? "my" : "lite"), files, n);
            // The meter before and after the builds: the machine's pace drifts by several per
            // cent over a few seconds, and one reading on one side of the builds swung the
            // ratios as much (one database's rows "missed" where the other's "met" with equal
            // builds). Their mean brackets the builds in time; their spread is printed.
            const TFigures ffBefore = RunMeter(shares);
            const TFigures ours = RunBuilds(shares, QStringLiteral("N%1").arg(n), kLoudness);
            const TFigures full = RunBuilds(shares, QStringLiteral("F%1").arg(n), kFull);
            const TFigures ffAfter = RunMeter(shares);
            const TFigures ff{(ffBefore.Wall + ffAfter.Wall) / 2, (ffBefore.Cpu + ffAfter.Cpu) / 2};
            const double spread = std::abs(ffBefore.Cpu - ffAfter.Cpu) / (ffBefore.Cpu + ffAfter.Cpu) * 100;
            for (const char* tag : {"N", "F"}) {
                int rows = 0;
                for (int s = 0; s < n; ++s) {
                    QList<TLibraryTrack> list;
                    dmSQLite()->LibrarySelect(
                        dmSQLite()->LibraryGetIdByName(QStringLiteral("%1%2-%3").arg(tag).arg(n).arg(s)), list);
                    rows += int(list.size());
                }
                if (rows != count)
                    Fail(QStringLiteral("%1 rows landed, %2 expected").arg(rows).arg(count));
            }
            if (n == 1) {
                ours1 = ours.Wall;
                ff1 = ff.Wall;
            }
            const double oursCpu = audioSeconds / ours.Cpu, ffCpu = audioSeconds / ff.Cpu;
            const double fullCpu = audioSeconds / full.Cpu;
            const double speedup = (ours1 / ours.Wall) / (ff1 / ff.Wall);
            std::printf("%4d %14.0f %14.0f %14.0f %14.0f %10.2f %10.2f %14.0f %14.0f %6.2f %-6s %5.1f\n", n, oursCpu,
                        audioSeconds / ours.Wall, ffCpu, audioSeconds / ff.Wall, oursCpu / ffCpu, speedup, fullCpu,
                        audioSeconds / full.Wall, fullCpu / ffCpu, fullCpu / ffCpu >= 0.9 ? "met" : "missed", spread);
        }
        std::printf("(cpu ratio: loudness alone; full ratio: the four analyses, goal at least 0.9x the meter; the "
                    "meter's figure is the mean of a run before the builds and one after, +-%% their spread)\n");
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
    }
    if (port)
        StopMariaDb(myDir);

    // One build of every file with the full analysis, its files analysed side by side on 1, 2 and 4
    // cores (the build takes one file per core its thread may run on).
    {
        TDatabaseParams params;
        params.UsrDir = dir.filePath("data") + u'/';
        params.DBPath = dir.filePath(QStringLiteral("scaling.db"));
        InitAdditionalInfoStorage(aiSQLite, params);
        cpu_set_t all;
        sched_getaffinity(0, sizeof all, &all);
        std::printf("\none build, full analysis, files side by side (SQLite)\n%6s %14s %14s %10s %10s\n", "cores",
                    "audio/cpu", "audio/wall", "speed-up", "per core");
        double wall1 = 0;
        for (int k : {1, 2, 4}) {
            if (k > CPU_COUNT(&all))
                break;
            cpu_set_t use;
            CPU_ZERO(&use);
            for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < k; ++c)
                if (CPU_ISSET(c, &all)) {
                    CPU_SET(c, &use);
                    ++kept;
                }
            sched_setaffinity(0, sizeof use, &use);
            const TFigures f = RunBuilds({dir.filePath("src")}, QStringLiteral("C%1").arg(k), kFull);
            sched_setaffinity(0, sizeof all, &all);
            if (k == 1)
                wall1 = f.Wall;
            std::printf("%6d %14.0f %14.0f %9.2fx %9.2fx\n", k, audioSeconds / f.Cpu, audioSeconds / f.Wall,
                        wall1 / f.Wall, wall1 / f.Wall / k);
        }
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
    }

    // The full analysis of one file of each kind, on one thread.
    // The decoder's read-ahead runs on a thread of its own: the process's CPU time counts both.
    std::printf("\nfull analysis per file (loudness, silence, mix point, tempo), one build thread\n");
    TMakeLibraryParams all;
    QString opts = kFull;
    ParseMakeLibraryOptions(opts, all);
    for (int i = 0; i < std::min<int>(3, int(files.size())); ++i) {
        TPlaylistEntry t;
        t.Filename = files[i];
        t.MixPoint = -1;
        const double cpu0 = ProcessCpuMs(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        TBaseUpdateThrd::AnalyseTrack(t, all, [] { return false; });
        const double len = seconds * (1.0 + (i % 3) / 3.0);
        const double cpu = (ProcessCpuMs(RUSAGE_SELF) - cpu0) / 1e3;
        const double meter0 = ThreadCpuMs();
        LibavMeterFile(files[i]);
        const double meter = (ThreadCpuMs() - meter0) / 1e3;
        std::printf("  %-5s %5.0f s of audio: %6.2f s wall, %6.2f s CPU, %5.0f s of audio per CPU-second "
                    "(the meter %5.0f, ratio %.2f)\n",
                    kinds[i % 3][0], len, double(timer.nsecsElapsed()) / 1e9, cpu, len / cpu, len / meter, meter / cpu);
    }
    FreeTagLoader();
    SetPlayerIni(nullptr);
    SetSystemIni(nullptr);
    return 0;
}
