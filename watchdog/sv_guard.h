#pragma once

// The watchdog program's work: watch the main program's main window with a ping and
// restart the program when it stops answering, or restart it on request. One thread;
// every wait blocks it.

#include "platform/wnd/wnd_types.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <sys/types.h>

// The periods of the watch loop, in ms.
struct TGuardPeriods
{
    int PollMs = 1500;        // from one ping to the next; a ping's wait for its answer is inside it
    int PingTimeoutMs = 1000; // the ping's time-out
    int WindowWaitMs = 20000; // for the restarted program's main window
    int SettleMs = 20000;     // then a slow start's silence is not counted this long
};
// The product's periods, or those of SELVANTRO_TEST_GUARD_PERIODS
// ("poll,timeout,window,settle" in ms), a setting only tests use.
TGuardPeriods GuardPeriodsFromEnvironment();

enum TGuardMode : int { gmWatch, gmRestart, gmRestartWait, gmRestartReinstall };
// The mode from the first argument: its first nine characters decide (case matters).
TGuardMode GuardModeOf(const QStringList& AArgs);

// A process id as the command line gives it: a decimal number above 1; else 0.
pid_t ParseGuardPid(const QString& AText);

// The report of a failure: standard error and the system log (no box stops the loop).
void GuardReport(const QString& AText, const QString& ACaption);

class TGuard
{
public:
    TGuard(pid_t APid, const QString& AProgramPath, const TGuardPeriods& APeriods);

    // The window of class "TForm1" (any case) of process APid; 0 when none.
    static HWND FindMainWindow(pid_t APid);

    // One poll: waits until a poll period has passed since the last ping began, pings,
    // updates the miss count and restarts the program above 20. During the grace after a
    // restart a ping that times out is not counted; a process or window that is gone, or an
    // unhealthy answer, restarts at once. True when a restart was tried.
    bool Poll();
    // Polls for ever.
    void WatchLoop();
    // Ends the watched process (when it runs the program file), starts the program with
    // "+?wdog_resume <own pid>", waits for its main window and watches it from then on,
    // with the grace of SettleMs. False with AError when the start failed.
    bool RestartMainProgram(QString& AError);

    void SetPeriods(const TGuardPeriods& APeriods) { FPeriods = APeriods; }
    pid_t WatchedPid() const { return FPid; }
    HWND MainWindow() const { return FMainWindow; }
    int MissCount() const { return FCount; }
    bool InGrace() const { return std::chrono::steady_clock::now() < FGraceEnd; }

private:
    pid_t FPid;
    QString FPath;
    TGuardPeriods FPeriods;
    HWND FMainWindow = 0;
    int FCount = 0;
    std::chrono::steady_clock::time_point FNextPing; // a poll period after the last ping began
    std::chrono::steady_clock::time_point FGraceEnd; // a restarted program's slow start
};

// The restart modes: wait for (and in "--restart" end) process APid, then start the
// program without arguments. Returns the exit code.
int RunRestartMode(TGuardMode AMode, pid_t APid, const QString& AProgramPath);

// The whole program for its arguments (without the program name); the exit code.
int RunGuard(const QStringList& AArgs);
