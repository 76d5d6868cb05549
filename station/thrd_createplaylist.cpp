// The playlist generator's job.
#include "station/thrd_createplaylist.h"

#include "foundation/com_playerini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_process.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_start.h"

#include "foundation/basetype_schedule.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <memory>
#include <signal.h>

namespace {

std::atomic<int> GRunNumber{0};

// Errors go to the log from any thread; none once the program is closing.
void JobError(const QString& AText)
{
    if (ProgramClosing())
        return;
    try {
        ReportError(AText);
    } catch (const std::exception&) {
        // No log window: dropped.
    }
}

} // namespace

QString GeneratorResultText(int AExitCode)
{
    switch (AExitCode) {
    case 1:
        return QStringLiteral("not enough tracks");
    case 2:
        return QStringLiteral("timeout");
    case 3:
        return QStringLiteral("preset not found");
    default:
        return QString();
    }
}

void RunCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent,
                          TJobList::TJobState& AState, const TLifetimeToken& AMain)
{
    // A file of this run's own in place of the shared output file.
    const QString shared = GetPGTempFileName();
    // The placed file may still be read after placing (an overlay opens it), so it stays
    // until its slot comes round again; 16 slots are far more than runs that overlap.
    const QString out = QFileInfo(shared).path() + QStringLiteral("/PGTemp-%1.m3u8").arg(GRunNumber++ % 16 + 1);
    QStringList args = SplitCommandLine(ACmdLine);
    for (QString& a : args)
        if (a.startsWith(QLatin1String("-out="), Qt::CaseInsensitive))
            a = QStringLiteral("-out=") + out;
    QFile::remove(out);
    if (args.isEmpty()) {
        JobError(QStringLiteral("PlGen Error/Timeout: %1 preset: \"%2\". ").arg(2).arg(APreset));
        return;
    }
    // Windows program names: "Brellwick.exe" is found as "Brellwick" when only that exists.
    if (args[0].endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && !QFileInfo::exists(args[0]) &&
        QFileInfo::exists(args[0].chopped(4)))
        args[0] = args[0].chopped(4);

    TProcessHandle pid = 0;
    if (const int err = SpawnProcess(args, pid); err != 0) {
        JobError(QStringLiteral("PlGen Error/Timeout: %1 preset: \"%2\". ").arg(err).arg(APreset));
        return;
    }
    AState.Process = pid;
    const int64_t timeoutMs = int64_t(PlayerIni() ? PlayerIni()->GenerationTimeout : 1800) * 1000;
    const auto started = std::chrono::steady_clock::now();
    int exitCode = 0;
    bool ended = false;
    // Short waits, so that the close sequence's abort is seen at once.
    while (!ended) {
        const int64_t waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (waited >= timeoutMs || AState.Abort.load())
            break;
        ended = WaitForProcess(pid, int(std::min<int64_t>(100, timeoutMs - waited)), &exitCode);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        WaitForProcess(pid, -1);
        exitCode = 2;
    }
    AState.Process = 0;
    if (AState.Abort.load()) {
        QFile::remove(out);
        return;
    }
    if (exitCode != 0) {
        JobError(QStringLiteral("PlGen Error: %1 (%2) preset: \"%3\". Please try increasing the timeout in "
                                "Settings->Scheduler.")
                     .arg(exitCode)
                     .arg(GeneratorResultText(exitCode), APreset));
        QFile::remove(out);
        return;
    }
    RunInMainThread(AMain, [&] {
        if (ProgramClosing())
            return;
        if (AEvent && SchedulerEvents().IndexOf(AEvent) >= 0) {
            LoadEventTracks(AEvent, out, -1);
        } else if (!AEvent) {
            // An event outside the list carries the playlist; the marker lets LoadEventTracks take it.
            auto temp = std::make_unique<TSchedule>();
            LoadEventTracks(temp.get(), QStringLiteral("*api_temp*") + out, -1);
        }
    });
}
