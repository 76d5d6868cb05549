// The settings backup and restore of a generated data folder (5,000 small files, 300 MB
// of audio in VoiceTracks/, a 50 MB SQLite database), against bsdtar zipping the same
// folder with deflate and extracting it, in the same run. Between the two the small
// files change, so the restore replaces them and leaves the unchanged audio alone. Also the longest stall of the
// main thread (a 5 ms probe timer) while each runs. Median wall time of each; the ratios.
// Run on demand: bench_settings_backup [runs] [audio MB]
#include "foundation/com_settings.h"
#include "platform/sys/sys_msgbox.h"
#include "services/sv_settingsbackup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Fail(const char* AWhat)
{
    std::fprintf(stderr, "bench_settings_backup: %s\n", AWhat);
    std::exit(1);
}

void Write(const QString& APath, const QByteArray& AData)
{
    QDir().mkpath(APath.section('/', 0, -2));
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size())
        Fail("cannot write the fixture");
}

void Run(const QString& AProgram, const QStringList& AArgs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Fail(qPrintable(AProgram + " failed"));
}

// The small files; ASeed changes their content, so a restore has to replace each.
void WriteSmallFiles(const QString& AData, uint32_t ASeed)
{
    uint32_t seed = ASeed;
    for (int i = 0; i < 5000; ++i) {
        QByteArray text;
        const int lines = 20 + int(seed % 60);
        for (int l = 0; l < lines; ++l) {
            seed = seed * 1664525u + 1013904223u;
            text += "Key" + QByteArray::number(l) + "=" + QByteArray::number(seed) + " some settings text\r\n";
        }
        Write(AData + QStringLiteral("Folder%1/Sub%2/file%3.ini").arg(i % 25).arg(i % 7).arg(i), text);
    }
}

void MakeFolder(const QString& AData, int AAudioMb)
{
    WriteSmallFiles(AData, 11);
    // Speech-like audio: noise under a tone, as voice tracks compress a little.
    QDir().mkpath(AData + "VoiceTracks");
    const int files = std::max(1, AAudioMb / 30);
    const double seconds = double(AAudioMb) * 1024 * 1024 / files / (44100 * 4);
    for (int i = 0; i < files; ++i)
        Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QStringLiteral("anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:seed=%1:duration=%2")
                           .arg(i + 1)
                           .arg(seconds),
                       "-ac", "2", AData + QStringLiteral("VoiceTracks/vt%1.wav").arg(i)});
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(AData + "Database/library.db").constData(), &db) != SQLITE_OK &&
        (QDir().mkpath(AData + "Database"),
         sqlite3_open(QFile::encodeName(AData + "Database/library.db").constData(), &db) != SQLITE_OK))
        Fail("sqlite");
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, title TEXT, artist TEXT, path TEXT);"
                 "BEGIN;"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n LIMIT 330000) "
                 "INSERT INTO t(title, artist, path) SELECT 'Title ' || i || ' ' || hex(randomblob(8)), "
                 "'Artist ' || (i % 977), '/music/folder' || (i % 311) || '/track' || i || '.mp3' FROM n;"
                 "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Runs AWork on the main thread while a 5 ms timer measures the longest gap between its
// ticks (AStallMs), and the gap the work ends with (AEndMs: a restore's swap, done with
// no events processed right before the process would end).
double WithProbe(const std::function<void()>& AWork, double& AStallMs, double& AEndMs)
{
    QElapsedTimer since;
    double longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6 - 5);
        since.restart();
    });
    probe.start();
    since.start();
    QElapsedTimer t;
    t.start();
    AWork();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    AEndMs = std::max(0.0, double(since.nsecsElapsed()) / 1e6 - 5);
    AStallMs = longest;
    return ms;
}

double TimeMs(const std::function<void()>& AWork)
{
    QElapsedTimer t;
    t.start();
    AWork();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int audioMb = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    SetMessageBoxNonInteractive(true);
    SetMessageBoxLogHook([](const QString&, const QString&, int) {});

    QTemporaryDir tmp(QDir::tempPath() + "/bench_settings_backup-XXXXXX");
    const QString data = tmp.path() + "/data/";
    const QString program = tmp.path() + "/program/";
    const QString archives = tmp.path() + "/archives/";
    QDir().mkpath(program);
    QDir().mkpath(archives);
    MakeFolder(data, audioMb);
    Write(program + "selvantro_guard", "#!/bin/sh\n");
    QFile::setPermissions(program + "selvantro_guard", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetDataFolder(data);
    SetProgramFolder(program);
    bool restarted = false;
    SetRestartHooks({[](const QStringList&) { return 0; }, [&](int) { restarted = true; }, QString()});

    std::vector<double> ours, ref, ourRestore, refRestore;
    double stallBackup = 0, stallRestore = 0, swapRestore = 0;
    for (int r = 0; r < runs; ++r) {
        const QString zip = archives + "ours.zip";
        const QString refZip = archives + "ref.zip";
        QFile::remove(refZip);
        double stall = 0, end = 0;
        ours.push_back(WithProbe(
            [&] {
                if (!SettingsBackupCreate(zip, false))
                    Fail("backup failed");
            },
            stall, end));
        stallBackup = std::max({stallBackup, stall, end});
        ref.push_back(TimeMs([&] {
            Run("bsdtar", {"--format", "zip", "--options", "zip:compression=deflate", "-cf", refZip, "-C", data, "."});
        }));

        // The settings changed since the backup (the voice tracks did not): each small
        // file is replaced by the restore.
        WriteSmallFiles(data, 1000 + uint32_t(r));
        restarted = false;
        ourRestore.push_back(WithProbe([&] { RestoreSettingsBackup(zip); }, stall, end));
        if (!restarted)
            Fail("restore failed");
        stallRestore = std::max(stallRestore, stall);
        swapRestore = std::max(swapRestore, end);
        const QString out = tmp.path() + "/refout";
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        refRestore.push_back(TimeMs([&] { Run("bsdtar", {"-xf", refZip, "-C", out}); }));
        QDir(out).removeRecursively();
        std::printf("run %d: backup %.0f ms (bsdtar %.0f), restore %.0f ms (bsdtar %.0f)\n", r + 1, ours.back(),
                    ref.back(), ourRestore.back(), refRestore.back());
    }
    const qint64 zipSize = QFileInfo(archives + "ours.zip").size();
    const qint64 refSize = QFileInfo(archives + "ref.zip").size();
    std::printf("archive: %.1f MB (bsdtar %.1f MB)\n", zipSize / 1048576.0, refSize / 1048576.0);
    std::printf("backup:  median %.0f ms, bsdtar %.0f ms, ratio %.2fx (goal 1.3x)\n", Median(ours), Median(ref),
                Median(ours) / Median(ref));
    std::printf("restore: median %.0f ms, bsdtar %.0f ms, ratio %.2fx (goal 1.5x)\n", Median(ourRestore),
                Median(refRestore), Median(ourRestore) / Median(refRestore));
    std::printf("longest main-thread stall: backup %.1f ms, restore %.1f ms (goal < 100 ms)\n", stallBackup,
                stallRestore);
    std::printf("restore's final swap (no events, then the process ends): %.1f ms\n", swapRestore);
    return 0;
}
