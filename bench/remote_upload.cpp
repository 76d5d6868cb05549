// The advertisement package upload of a large package: the process's peak memory growth while
// the body is received, unpacked, rebased and imported, against the package's size.
// Run on demand: bench_remote_upload [MiB]. Needs python3 and curl.
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "scheduler/sv_scheduler.h"
#include "services/sv_remote.h"
#include "services/sv_remote_upload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers 0 when the value cannot be read. As the baseline in main, a 0 would make the whole peak
// appear as growth.
long StatusKb(const char* AName)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AName))
            return line.mid(int(std::strlen(AName))).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? std::atoi(argv[1]) : 500;
    QTemporaryDir dir;
    // The data folder lies in the temporary directory, so the imported events and the log stay out
    // of a real installation and vanish with dir when main returns.
    const QString data = dir.path() + QStringLiteral("/data/");
    QDir().mkpath(data);
    SetDataFolder(data);
    SetPlayerIni(new TPlayerIni);
    // The curl command below names the same port; change both together.
    PlayerIni()->RemotePort = 39519;
    CreateMainLog();
    InstallRemoteUpload();
    StartRemoteControl();
    if (RemoteControlPort() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    // A package of one stored file of random bytes (incompressible), with the body's head.
    const QString body = dir.filePath("body.bin");
    QProcess py;
    // The body is five bytes, 00 01 00 00 00, followed by the zip. Storing without compression
    // keeps the package at the size asked for: 500 gives 524,288,000 bytes of audio entry.
    // force_zip64 is needed because the entry is streamed with its size unknown, and zipfile would
    // otherwise refuse one that grows past 2 GiB.
    py.start("python3", {"-c", QStringLiteral(
        "import os,zipfile,io,struct,sys\n"
        "z=zipfile.ZipFile(sys.argv[1]+'.zip','w',zipfile.ZIP_STORED)\n"
        "z.writestr('Events.sdl','[E1]\\r\\nTaskName=[Osmerander]\\r\\nFileName=C:\\\\x\\\\spot.mp3\\r\\n')\n"
        "with z.open(zipfile.ZipInfo('spot.mp3'),'w',force_zip64=True) as f:\n"
        "    for i in range(%1): f.write(os.urandom(1<<20))\n"
        "z.close()\n"
        "with open(sys.argv[1],'wb') as o:\n"
        "    o.write(bytes([0])+struct.pack('<i',1))\n"
        "    with open(sys.argv[1]+'.zip','rb') as i:\n"
        "        while True:\n"
        "            b=i.read(1<<20)\n"
        "            if not b: break\n"
        "            o.write(b)\n"
        "os.remove(sys.argv[1]+'.zip')\n").arg(mib), body});
    // Waits without a time limit, as a large package can take longer than QProcess's default of 30
    // seconds.
    py.waitForFinished(-1);
    if (py.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", py.readAllStandardError().constData());
        return 1;
    }

    const long before = StatusKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // Closing flushes QFile's buffer; without it the reset would reach the kernel only at the end
    // of main, after the peak is read.
    clear.close();
    QProcess curl;
    QElapsedTimer t;
    t.start();
    // curl is a process of its own, so the memory it needs for the body is not part of the figures
    // measured here.
    curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + body, "-H",
                        "Content-Type: application/octet-stream", "http://127.0.0.1:39519/"});
    // QProcess notices curl's end through the event loop, so the loop has to keep turning. If curl
    // cannot be started, the wait ends and the status prints empty.
    while (curl.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double ms = t.nsecsElapsed() / 1e6;
    const long peak = StatusKb("VmHWM:");
    StopRemoteControl();
    // The package lists one event, so the count printed beside the status helps to tell whether
    // the import took place.
    std::printf("package: %d MiB; reply status %s; %.0f ms; events now %d\n", mib,
                curl.readAllStandardOutput().constData(), ms, SchedulerEvents().Count());
    std::printf("peak memory growth during the upload: %.1f MiB\n", (peak - before) / 1024.0);
    DoneSchedulerModule();
    FreeMainLog();
    return 0;
}
