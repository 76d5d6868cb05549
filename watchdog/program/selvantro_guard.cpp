// The watchdog program: restarts the main program when it stops answering.
#include "watchdog/sv_guard.h"

#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

namespace {
// The main program ends its watchdog with SIGTERM at a clean close: a plain end.
void QuitNow(int)
{
    _exit(0);
}
} // namespace

int main(int argc, char** argv)
{
    // Restarted programs are reaped by the kernel: the watchdog keeps one thread.
    std::signal(SIGCHLD, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, QuitNow);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Selvantro Guard"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return RunGuard(args);
}
