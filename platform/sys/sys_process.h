#pragma once

// Starting other programs from an argument list, never through a shell: the
// stand-in for CreateProcess and process handles. A process handle is the pid.
#include <QStringList>
#include <spawn.h>
#include <sys/types.h>

using TProcessHandle = pid_t;

// Starts Args[0] (looked up on PATH when it has no '/') with the rest as its
// arguments, the caller's environment and current folder, and no descriptors but
// standard input, output and error. Returns 0 and the pid, or the errno of the
// failure (ENOENT = 2 for a missing program).
int SpawnProcess(const QStringList& Args, TProcessHandle& Pid);
// posix_spawn (posix_spawnp with AUsePath) with the child's signals at their defaults and none
// blocked, whatever this process has set up for itself; the descriptors are the caller's actions.
// ANewSession: in a session of its own.
int SpawnClean(pid_t* APid, const posix_spawn_file_actions_t* AActions, char* const AArgv[], bool AUsePath,
               bool ANewSession = false);
// The handle is no longer wanted: the process runs on, and is reaped in the
// background when it ends, so it never stays behind as a zombie.
void CloseProcessHandle(TProcessHandle Pid);
// Waits at most Timeout ms (negative: without limit) for the process to end.
// True with its exit code (128 + signal when killed) once it has ended; the
// handle is then used up.
bool WaitForProcess(TProcessHandle Pid, int Timeout, int* ExitCode = nullptr);
// "System Error.  Code: %d.\r\n%s": the run time's text for an operating-system error.
QString SystemErrorText(int Code);

// Starts Args[0] (a path) with the rest as arguments in WorkDir (empty: the caller's),
// in a session of its own when NewSession (a signal to the caller's terminal or process
// group does not reach it). Returns 0 and the pid, or the errno of the failure.
int SpawnInSession(const QStringList& Args, const QString& WorkDir, bool NewSession, TProcessHandle& Pid);
// True while the process exists and is not a zombie (any process, not only children).
bool ProcessAlive(pid_t Pid);
// True when process Pid runs the program file File (both compared as canonical paths):
// a pid that another program has taken since is never mistaken for ours.
bool ProcessRunsFile(pid_t Pid, const QString& File);
// True while a process (any user's) whose name is one of Names runs.
bool AnyProcessNamed(const QStringList& Names);
// A program killed inside libjack's metadata database (PortAudio's start opens it, with
// or without a JACK server) leaves the database's lock held, and every later JACK client,
// the restarted program's sound start among them, waits on it for ever. With no JACK
// server running (a process named as one of AServers) the database (AShmDir/jack_db-*, ours
// only) holds nothing worth keeping: it is removed. True when something was removed.
bool ClearStaleJackDatabase(const QString& AShmDir = QStringLiteral("/dev/shm"),
                            const QStringList& AServers = {QStringLiteral("jackd"), QStringLiteral("jackdbus")});
// Waits at most Timeout ms for process Pid (any process) to end; true once it has.
bool WaitForProcessEnd(pid_t Pid, int Timeout);

// Sets the calling thread's nice value (threads it starts later inherit it) and, when this
// process leads a session of its own, that session's scheduling group's too: the kernel's
// automatic groups share the processor between sessions first, so a nice value of the
// process alone does not lift it over the programs of other sessions. False, with errno
// set, when the thread's value could not be set; a kernel without automatic groups, or
// a group whose value may not be raised, leaves the group as it was.
bool SetProcessNice(int ANice, const QString& AAutogroupFile = QStringLiteral("/proc/self/autogroup"));
// Puts every thread of process APid (one this process started) under first-in, first-out
// real-time scheduling at APriority where the system allows it (root, or RLIMIT_RTPRIO); the
// threads it makes later inherit it. False, with errno set, when it is not allowed.
bool SetProcessRealTime(pid_t APid, int APriority);
