/*
 * Pings a program's main window at a steady pace and starts the program again when the answers
 * stop, or starts it once on request. RunGuard chooses between the two from the arguments;
 * watching builds a TGuard and stays in its loop. Poll turns each ping's result into a miss count,
 * and above 20 RestartMainProgram ends the old process, starts a new one and replaces the pid,
 * window and times that the next poll uses. A failed start goes to GuardReport and the loop
 * carries on.
 */
#include "watchdog/sv_guard.h"

#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_process.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

void SleepMs(int AMs)
{
    if (AMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
}

QString ProgramFolderOf(const QString& APath)
{
    return QFileInfo(APath).absolutePath();
}

// Kills process APid, waits for its end and clears what a kill inside libjack leaves held.
void KillProgram(pid_t APid)
{
    ::kill(APid, SIGKILL);
    // The wait comes before the clearing, because a process that is still dying may still hold the
    // database.
    WaitForProcessEnd(APid, 10000);
    if (ClearStaleJackDatabase())
        GuardReport(QStringLiteral("Removed the JACK database a killed program may have left locked."),
                    QStringLiteral("Selvantro Watchdog"));
}

} // namespace

TGuardPeriods GuardPeriodsFromEnvironment()
{
    TGuardPeriods p;
    const QStringList parts = qEnvironmentVariable("SELVANTRO_TEST_GUARD_PERIODS").split(QLatin1Char(','));
    if (parts.size() != 4)
        return p;
    int* fields[4] = {&p.PollMs, &p.PingTimeoutMs, &p.WindowWaitMs, &p.SettleMs};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        // A bad or negative value leaves just its own default: "10,x,3000,40" keeps PingTimeoutMs
        // at 1000.
        if (ok && v >= 0)
            *fields[i] = v;
    }
    return p;
}

TGuardMode GuardModeOf(const QStringList& AArgs)
{
    const QString first = AArgs.value(0);
    if (first.left(9) != QLatin1String("--restart"))
        return gmWatch;
    if (first == QLatin1String("--restart"))
        return gmRestart;
    if (first == QLatin1String("--restart_reinstall"))
        return gmRestartReinstall;
    return gmRestartWait;
}

pid_t ParseGuardPid(const QString& AText)
{
    if (AText.isEmpty() || AText.size() > 10)
        return 0;
    // toLongLong would accept a sign and leading spaces, so each character has to be a digit
    // first.
    for (QChar c : AText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const qint64 v = AText.toLongLong();
    // Ten digits can still exceed a pid: 9999999999 passes the length check and becomes 0 here.
    return v > 1 && v <= 0x7FFFFFFF ? pid_t(v) : 0;
}

void GuardReport(const QString& AText, const QString& ACaption)
{
    const QByteArray line = (ACaption + QStringLiteral(": ") + AText).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    openlog("selvantro_guard", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", line.constData());
    closelog();
}

TGuard::TGuard(pid_t APid, const QString& AProgramPath, const TGuardPeriods& APeriods)
    : FPid(APid), FPath(AProgramPath), FPeriods(APeriods)
{
    FMainWindow = FindMainWindow(FPid);
    FNextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(FPeriods.PollMs);
}

HWND TGuard::FindMainWindow(pid_t APid)
{
    for (const TIpcWindowInfo& w : EnumIpcWindows())
        if (w.ProcessId == APid && w.ClassName.compare(QLatin1String(MainWindowClassName), Qt::CaseInsensitive) == 0)
            return w.Handle;
    return 0;
}

bool TGuard::Poll()
{
    // The poll period runs from one ping's start to the next, so that 21 misses take 21
    // periods and not 21 periods plus 21 time-outs.
    std::this_thread::sleep_until(FNextPing);
    FNextPing = std::chrono::steady_clock::now() + std::chrono::milliseconds(FPeriods.PollMs);
    // Read before the ping, so one that starts inside the grace is still forgiven if it times out
    // after the grace ends.
    const bool grace = InGrace();
    if (!FMainWindow)
        FMainWindow = FindMainWindow(FPid); // not found at start: it may be there by now
    LRESULT answer = 0;
    // The return value says whether an answer came and the variable holds what it was, so a reply
    // of 0 is kept apart from silence.
    const bool sent = FMainWindow != 0 && SendMessageTimeout(FMainWindow, WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK,
                                                             UINT(FPeriods.PingTimeoutMs), &answer) != 0;
    if (sent) {
        if (answer == 1) {
            FCount = 0;
            return false;
        }
        // The increment below makes this 21, so a bad answer restarts without waiting for more
        // misses.
        FCount = 20;
    } else if (grace && ProcessAlive(FPid)) {
        return false; // a slow start: no window yet, or no answer yet
    } else if (!FMainWindow || IpcGetLastError() != ERROR_TIMEOUT) {
        FCount = 20; // the window is gone
    }
    // A plain time-out gets here with the count as it was: 19 becomes 20 and returns, 20 becomes
    // 21 and restarts.
    if (++FCount <= 20)
        return false;
    FCount = 0;
    QString error;
    if (!RestartMainProgram(error))
        GuardReport(QStringLiteral("Unable to restart Selvantro. Error: ") + error,
                    QStringLiteral("Selvantro Watchdog"));
    return true;
}

void TGuard::WatchLoop()
{
    for (;;)
        Poll();
}

bool TGuard::RestartMainProgram(QString& AError)
{
    // The pid may have passed to another program by now, so it is killed only while it runs the
    // watched file.
    if (ProcessRunsFile(FPid, FPath))
        KillProgram(FPid);
    else if (ProcessAlive(FPid))
        GuardReport(QStringLiteral("Process %1 does not run %2; not ended.").arg(FPid).arg(FPath),
                    QStringLiteral("Selvantro Watchdog"));
    pid_t child = 0;
    const int err = SpawnInSession({FPath, QStringLiteral("+?wdog_resume"), QString::number(getpid())},
                                   ProgramFolderOf(FPath), true, child);
    if (err != 0) {
        AError = SystemErrorText(err);
        FMainWindow = 0; // the next poll finds the old window gone and tries again
        return false;
    }
    // Stands for the wait for input idle: the new process's main window exists.
    QElapsedTimer clock;
    clock.start();
    HWND found = 0;
    // Ends at the first of three: the window is there, WindowWaitMs is over, or the child has
    // gone. The handle may then still be 0, and Poll searches again.
    while (!(found = FindMainWindow(child)) && clock.elapsed() < FPeriods.WindowWaitMs && ProcessAlive(child))
        SleepMs(50);
    // Watched from the next poll on: a program that is gone again is restarted then; only
    // the silence of a slow start is forgiven for SettleMs.
    const auto now = std::chrono::steady_clock::now();
    FGraceEnd = now + std::chrono::milliseconds(FPeriods.SettleMs);
    // The wait for the window may have outlasted the old due time, which would then bring the next
    // ping at once.
    FNextPing = now + std::chrono::milliseconds(FPeriods.PollMs);
    FPid = child;
    FMainWindow = found;
    return true;
}

int RunRestartMode(TGuardMode AMode, pid_t APid, const QString& AProgramPath)
{
    // ParseGuardPid gives 0 for a refused pid, which skips the wait and goes on to the start.
    if (APid > 1 && ProcessAlive(APid)) {
        if (AMode == gmRestart) {
            // The old process has two seconds to end by itself before it is killed; the other
            // modes wait up to ten and do not kill.
            if (!WaitForProcessEnd(APid, 2000) && ProcessRunsFile(APid, AProgramPath))
                KillProgram(APid);
        } else {
            WaitForProcessEnd(APid, 10000);
        }
    }
    SleepMs(100);
    if (AMode == gmRestartReinstall)
        GuardReport(QStringLiteral("No installer ran: the silent reinstall is not available on this system."),
                    QStringLiteral("Update"));
    pid_t child = 0;
    const int err = SpawnInSession({AProgramPath}, ProgramFolderOf(AProgramPath), true, child);
    if (err != 0) {
        GuardReport(QStringLiteral("Unable to restart %1 (%2)").arg(AProgramPath, SystemErrorText(err)),
                    QStringLiteral("Error"));
        return 1;
    }
    return 0;
}

int RunGuard(const QStringList& AArgs)
{
    const TGuardMode mode = GuardModeOf(AArgs);
    // The mode word takes the first place here, so pid and path sit one further on than in watch
    // mode.
    if (mode != gmWatch)
        return RunRestartMode(mode, ParseGuardPid(AArgs.value(1)), AArgs.value(2));
    const pid_t pid = ParseGuardPid(AArgs.value(0));
    const QString path = AArgs.value(1);
    if (pid == 0 || path.isEmpty())
        return 0;
    TGuard guard(pid, path, GuardPeriodsFromEnvironment());
    guard.WatchLoop();
    return 0;
}
