/*
 * Moves the reaction to a quit signal out of the signal handler and into the event loop by way of
 * a pipe. InstallQuitSignals needs the application object, and unblocks the signals only after the
 * pipe, notifier and handlers are in place.
 */
#include "platform/sys/sys_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
int GQuitPipe[2] = {-1, -1};
std::function<void()> GQuitHandler; // empty: quit the event loop

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void OnQuitSignal(int)
{
    // The write does not block: if the pipe is full the byte is dropped, but others already wait
    // to wake the reader.
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(GQuitPipe[1], &b, 1);
}
} // namespace

void InstallQuitSignals()
{
    if (GQuitPipe[0] >= 0)
        return;
    const sigset_t set = QuitSignals();
    if (pipe2(GQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // no clean way out: the signals end it as they would
        return;
    }
    auto* notifier = new QSocketNotifier(GQuitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        // Emptying the pipe lets several signals in quick succession cause one call.
        while (read(GQuitPipe[0], buf, sizeof buf) > 0) {
        }
        if (GQuitHandler)
            GQuitHandler();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // a signal held meanwhile arrives now
}

void InstallQuitSignals(std::function<void()> AHandler)
{
    // Stored first, because a held signal may arrive as soon as the signals are unblocked.
    GQuitHandler = std::move(AHandler);
    InstallQuitSignals();
}

void HoldQuitSignals()
{
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
