/*
 * Starts programs with posix_spawn and follows them by pid, through waitpid for children and
 * through /proc for processes that need not be children. SpawnProcess and SpawnInSession both go
 * through SpawnArgs, which builds the argument array and passes it to SpawnClean. A started child
 * has to be reaped once, either by WaitForProcess returning true or by CloseProcessHandle; after
 * that its pid may belong to another program. The other functions set scheduling priorities or
 * remove a leftover JACK database.
 */
#include "platform/sys/sys_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

int SpawnClean(pid_t* APid, const posix_spawn_file_actions_t* AActions, char* const AArgv[], bool AUsePath,
               bool ANewSession)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the signal mask survive an exec, so both are reset. Otherwise signals
    // blocked by HoldQuitSignals, for example, would stay blocked in the child.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ANewSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    const int err = AUsePath ? posix_spawnp(APid, AArgv[0], AActions, &attr, AArgv, environ)
                             : posix_spawn(APid, AArgv[0], AActions, &attr, AArgv, environ);
    posix_spawnattr_destroy(&attr);
    return err;
}

namespace {

// An argument list started with no inherited descriptors, optionally in a folder and a
// session of its own; AUsePath looks the program up on the PATH.
int SpawnArgs(const QStringList& Args, const QString& WorkDir, bool NewSession, bool UsePath, TProcessHandle& Pid)
{
    Pid = 0;
    if (Args.isEmpty() || Args.first().isEmpty())
        return ENOENT;
    // Owns the encoded strings that argv only points into, so it is filled before any pointer is
    // taken and must outlive the spawn.
    std::vector<QByteArray> bytes;
    bytes.reserve(Args.size());
    for (const QString& a : Args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(WorkDir);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no inherited descriptors
    // The child changes folder before the program is loaded, so a relative path in Args[0] is
    // resolved from WorkDir.
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    pid_t pid = 0;
    const int err = SpawnClean(&pid, &actions, argv.data(), UsePath, NewSession);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return err;
    Pid = pid;
    return 0;
}

} // namespace

int SpawnProcess(const QStringList& Args, TProcessHandle& Pid)
{
    return SpawnArgs(Args, {}, false, true, Pid);
}

void CloseProcessHandle(TProcessHandle Pid)
{
    if (Pid <= 0)
        return;
    // Not joined: it holds the process id only, and ends when the process does.
    std::thread([Pid] {
        pthread_setname_np(pthread_self(), "ProcessReaper");
        while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool WaitForProcess(TProcessHandle Pid, int Timeout, int* ExitCode)
{
    if (Pid <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    // With a limit, the pauses are 1, 2, 4, 8, 16, 32 and then 50 ms: a short-lived child is
    // noticed quickly and a long wait costs little, but the return may come about one pause late.
    // Without a limit waitpid itself blocks.
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        int status = 0;
        const pid_t r = waitpid(Pid, &status, Timeout < 0 ? 0 : WNOHANG);
        if (r == Pid) {
            // An exit with 3 gives 3; a kill by signal 9 gives 128 + 9 = 137.
            if (ExitCode)
                *ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        // For example, the pid is no child of this process or was reaped before, so false does not
        // always mean that the time ran out.
        if (r < 0 && errno != EINTR)
            return false;
        if (Timeout >= 0 && clock.elapsed() >= Timeout)
            return false;
        if (r == 0)
            usleep(pause * 1000);
    }
}

QString SystemErrorText(int Code)
{
    return QStringLiteral("System Error.  Code: %1.\r\n%2")
        .arg(Code)
        .arg(QString::fromStdString(std::generic_category().message(Code)));
}

int SpawnInSession(const QStringList& Args, const QString& WorkDir, bool NewSession, TProcessHandle& Pid)
{
    return SpawnArgs(Args, WorkDir, NewSession, false, Pid);
}

bool ProcessAlive(pid_t Pid)
{
    if (Pid <= 0)
        return false;
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    // "pid (comm) S ...": the state follows the last ')', since comm may hold one.
    const int close = stat.lastIndexOf(')');
    // In "12 (a) b) S 1" the last ')' is at index 8 and the state at 10. Z (zombie) and X (dead)
    // count as ended.
    return close > 0 && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool AnyProcessNamed(const QStringList& Names)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The kernel cuts a program's name here to 15 characters, so longer entries in Names do
        // not match. A process that ends during the scan fails to open and is passed over.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid.front().isDigit() && comm.open(QIODevice::ReadOnly) &&
            Names.contains(QString::fromUtf8(comm.readAll().trimmed())))
            return true;
    }
    return false;
}

bool ClearStaleJackDatabase(const QString& AShmDir, const QStringList& AServers)
{
    if (AnyProcessNamed(AServers))
        return false;
    bool removed = false;
    const QDir shm(AShmDir);
    // The removal stands to the left of ||, so it runs for each matching folder even after an
    // earlier one succeeded.
    for (const QFileInfo& db : shm.entryInfoList({QStringLiteral("jack_db-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (db.ownerId() == ::getuid() && !db.isSymLink())
            removed = QDir(db.filePath()).removeRecursively() || removed;
    return removed;
}

bool ProcessRunsFile(pid_t Pid, const QString& File)
{
    if (Pid <= 1)
        return false;
    // The kernel's link already names the real file, so only File is made canonical. An ended
    // process, an unreadable link or a missing File leaves one side empty and gives false.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(Pid));
    const QString want = QFileInfo(File).canonicalFilePath();
    return !exe.isEmpty() && !want.isEmpty() && exe == want;
}

// Polls /proc because waitpid works only for children, and reaps nothing. Unlike in
// WaitForProcess, a negative Timeout means a single check, not an endless wait.
bool WaitForProcessEnd(pid_t Pid, int Timeout)
{
    QElapsedTimer clock;
    clock.start();
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        if (!ProcessAlive(Pid))
            return true;
        if (clock.elapsed() >= Timeout)
            return false;
        usleep(pause * 1000);
    }
}

bool SetProcessNice(int ANice, const QString& AAutogroupFile)
{
    if (setpriority(PRIO_PROCESS, 0, ANice) != 0)
        return false;
    // Only a group of our own: a session we share (a terminal's) is not ours to lift.
    if (getsid(0) == getpid()) {
        // The group's value is an extra: failing to write it changes neither the result nor the
        // caller's errno.
        const int saved = errno;
        QFile group(AAutogroupFile);
        if (group.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
            group.write(QByteArray::number(ANice));
        errno = saved;
    }
    return true;
}

bool SetProcessRealTime(pid_t APid, int APriority)
{
    sched_param param{};
    param.sched_priority = APriority;
    // Becomes true once one thread has been changed. A thread that ends during the loop is
    // skipped, while EPERM stops at once with errno intact for the caller.
    bool any = false;
    // A program started a moment ago has its first thread only, and those it makes later inherit.
    for (const QString& tid :
         QDir(QStringLiteral("/proc/%1/task").arg(APid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sched_setscheduler(pid_t(tid.toInt()), SCHED_FIFO, &param) == 0)
            any = true;
        else if (errno == EPERM)
            return false;
    return any;
}
