#include "platform/sys/sys_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

int SpawnClean(pid_t* APid, const posix_spawn_file_actions_t* AActions, char* const AArgv[], bool AUsePath)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int err = AUsePath ? posix_spawnp(APid, AArgv[0], AActions, &attr, AArgv, environ)
                             : posix_spawn(APid, AArgv[0], AActions, &attr, AArgv, environ);
    posix_spawnattr_destroy(&attr);
    return err;
}

int SpawnProcess(const QStringList& Args, TProcessHandle& Pid)
{
    Pid = 0;
    if (Args.isEmpty() || Args.first().isEmpty())
        return ENOENT;
    std::vector<QByteArray> bytes;
    bytes.reserve(Args.size());
    for (const QString& a : Args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no inherited descriptors
    pid_t pid = 0;
    const int err = SpawnClean(&pid, &actions, argv.data(), true);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return err;
    Pid = pid;
    return 0;
}

void CloseProcessHandle(TProcessHandle Pid)
{
    if (Pid <= 0)
        return;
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
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        int status = 0;
        const pid_t r = waitpid(Pid, &status, Timeout < 0 ? 0 : WNOHANG);
        if (r == Pid) {
            if (ExitCode)
                *ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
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
