// The other side of the window-message tests: serves one registered window (ipc_peer.h)
// until it is told to end or the test program that started it has gone.
#include "ipc_peer.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace ipcpeer;

int main(int argc, char** argv)
{
    // Writing to a pipe or socket whose other end has closed then returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const pid_t parent = ::getppid();
    int copies = 0;
    TIpcWindow wnd(
        [&](UINT msg, WPARAM w, LPARAM l, bool&) -> LRESULT {
            switch (msg) {
            case MsgAdd:
                return static_cast<LRESULT>(w) + l;
            case MsgEcho:
                // The reply goes as a posted message to the window given in w, not as this call's
                // result.
                IpcPostMessage(w, MsgEchoBack, 0, l);
                return 0;
            case MsgSlow:
                // Blocks the handler for 2.5 seconds before it answers.
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                return 7;
            case MsgQuit:
                QCoreApplication::quit();
                return 0;
            case MsgCopyCount:
                return copies;
            case MsgSender:
                return IpcSenderProcessId();
            case WM_COPYDATA: {
                ++copies;
                const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
                // The hash covers the received bytes and dwData, so the sender can compare it with
                // its own.
                return Fnv(cds->lpData, cds->cbData, cds->dwData);
            }
            }
            return 0;
        },
        PeerClass);
    if (wnd.GlobalHandle() == 0)
        return 1;
    QTimer orphan;
    QObject::connect(&orphan, &QTimer::timeout, [parent] {
        // When the parent ends, the system gives this process a new one, so a changed id means the
        // test program has gone.
        if (::getppid() != parent)
            QCoreApplication::quit();
    });
    orphan.start(100);
    return QCoreApplication::exec();
}
