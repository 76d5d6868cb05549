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
int SpawnClean(pid_t* APid, const posix_spawn_file_actions_t* AActions, char* const AArgv[], bool AUsePath);
// The handle is no longer wanted: the process runs on, and is reaped in the
// background when it ends, so it never stays behind as a zombie.
void CloseProcessHandle(TProcessHandle Pid);
// Waits at most Timeout ms (negative: without limit) for the process to end.
// True with its exit code (128 + signal when killed) once it has ended; the
// handle is then used up.
bool WaitForProcess(TProcessHandle Pid, int Timeout, int* ExitCode = nullptr);
// "System Error.  Code: %d.\r\n%s": the run time's text for an operating-system error.
QString SystemErrorText(int Code);
