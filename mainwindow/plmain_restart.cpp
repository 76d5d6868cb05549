// The restart after the normal close.
#include "mainwindow/plmain_restart.h"

#include "foundation/sv_paths.h"
#include "platform/sys/sys_process.h"

#include <QFileInfo>

#include <atomic>
#include <functional>
#include <mutex>

namespace {

std::mutex GLock;
QStringList GArgs;          // GLock
std::function<void(const QStringList&)> GHook; // GLock
std::atomic<bool> GRequested{false};
std::atomic<bool> GStarted{false};

} // namespace

void RequestRestartAfterClose()
{
    // The arguments are stored before the flag is raised, so a thread that sees the request also
    // finds them under the lock.
    std::lock_guard g(GLock);
    GArgs = GuardRestartArguments();
    GRequested = true;
}

bool RestartAfterCloseRequested()
{
    return GRequested;
}

void StartRestartIfRequested()
{
    // The exchange runs only after a request, so an early call does not use up the single start.
    if (!GRequested || GStarted.exchange(true))
        return;
    QStringList args;
    std::function<void(const QStringList&)> hook;
    {
        // Copied out so that the hook runs unlocked: calling SetRestartSpawnHook from it would
        // otherwise deadlock.
        std::lock_guard g(GLock);
        args = GArgs;
        hook = GHook;
    }
    if (hook) {
        hook(args);
        return;
    }
    TProcessHandle pid = 0;
    if (SpawnInSession(args, QFileInfo(args.value(0)).absolutePath(), true, pid) == 0)
        CloseProcessHandle(pid);
}

void SetRestartSpawnHook(std::function<void(const QStringList&)> AHook)
{
    std::lock_guard g(GLock);
    GHook = std::move(AHook);
    GRequested = false;
    GStarted = false;
}
