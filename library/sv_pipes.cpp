/*
 * Receives replies on a named local socket with one thread, which accepts a client only when a
 * receive was asked for. Callers raise FReceivesAsked, the thread follows with FReceivesTaken, and
 * finished replies queue in FData; FLock guards all of these and FChanged announces their changes.
 * A caller uses StartReceive first, then WaitForData, then Data, with ContinueReceive to wait for
 * a further reply.
 */
#include "library/sv_pipes.h"

#include "library/sv_helper_protocol.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_socket.h"

#include <QFile>
#include <chrono>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A client that does not finish its reply in this time is cut off; requests give up
// long before.
constexpr int ClientReadTimeout = 5000;
} // namespace

TPipeServer::TPipeServer(const QString& APipeName)
    : TThread(QStringLiteral("TLExteralRead")), TerminateEvent(std::make_unique<ipc::TWakeup>()), FPipeName(APipeName)
{
    // Started in the body, when the members that Execute uses are already built.
    Start();
}

TPipeServer::~TPipeServer()
{
    TerminatedSet();
    WaitFor();
}

void TPipeServer::TerminatedSet()
{
    {
        std::lock_guard lk(FLock);
        // Set under the lock, so that Execute cannot test the flag, miss the notification and then
        // sleep on. The event is for the socket waits, which the condition variable does not
        // reach.
        Terminate();
    }
    FChanged.notify_all();
    TerminateEvent->Signal();
}

bool TPipeServer::StartReceive()
{
    std::unique_lock lk(FLock);
    FData.clear();
    const uint64_t ask = ++FReceivesAsked;
    FChanged.notify_all();
    // An earlier receive still without a client serves this request too, hence FServing. The count
    // covers a receive that was taken and finished before this thread woke.
    return FChanged.wait_for(lk, std::chrono::milliseconds(350), [&] {
        return !FStopped && (FServing || FReceivesTaken >= ask);
    }) && !FStopped;
}

void TPipeServer::ContinueReceive()
{
    std::lock_guard lk(FLock);
    // Unlike StartReceive this keeps queued replies and does not wait for the thread.
    ++FReceivesAsked;
    FChanged.notify_all();
}

bool TPipeServer::WaitForData(int Timeout)
{
    std::unique_lock lk(FLock);
    return FChanged.wait_for(lk, std::chrono::milliseconds(std::max(Timeout, 0)), [&] { return !FData.empty(); });
}

QByteArray TPipeServer::Data()
{
    std::lock_guard lk(FLock);
    // An empty result means either no reply or one that was cut off; WaitForData tells them apart
    // beforehand.
    if (FData.empty())
        return QByteArray();
    QByteArray d = std::move(FData.front());
    FData.pop_front();
    return d;
}

// Accepts clients until one of our own user arrives, and reads it to its end.
// False when the thread is to stop.
bool TPipeServer::ReadOneClient(int ListenFd, QByteArray& Reply)
{
    for (;;) {
        if (ipc::WaitReadable(ListenFd, -1, TerminateEvent->Fd()) != 1 || Terminated())
            return false;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (!ipc::PeerAllowed(fd)) {
            ::close(fd);
            continue;
        }
        QByteArray data;
        const bool complete =
            ipc::ReadToEnd(fd, data, HelperMaxReply, ipc::NowMs() + ClientReadTimeout, TerminateEvent->Fd());
        ::close(fd);
        // An incomplete reply is still handed on, as an empty one, so the waiting caller learns of
        // it at once rather than by timeout.
        Reply = complete ? data : QByteArray();
        return !Terminated();
    }
}

void TPipeServer::Execute()
{
    const QString path = IpcPipePath(FPipeName);
    QString error;
    const int listenFd = path.isEmpty() ? -1 : ipc::ListenAt(path, &error);
    if (listenFd < 0) {
        {
            std::lock_guard lk(FLock);
            // Lets StartReceive answer false from now on, since no thread will serve it.
            FStopped = true;
        }
        FChanged.notify_all();
        throw std::runtime_error(QStringLiteral("Cannot create the pipe %1: %2").arg(FPipeName, error).toStdString());
    }
    for (;;) {
        {
            std::unique_lock lk(FLock);
            FServing = false;
            // Each request allows one client: with 3 asked and 2 taken the thread goes on, at 3
            // and 3 it sleeps.
            FChanged.wait(lk, [&] { return Terminated() || FReceivesTaken < FReceivesAsked; });
            if (Terminated())
                break;
            ++FReceivesTaken;
            FServing = true;
        }
        FChanged.notify_all();
        QByteArray reply;
        const bool go = ReadOneClient(listenFd, reply);
        if (!go)
            break;
        {
            std::lock_guard lk(FLock);
            FData.push_back(std::move(reply));
        }
        FChanged.notify_all();
    }
    {
        std::lock_guard lk(FLock);
        FServing = false;
        FStopped = true;
    }
    FChanged.notify_all();
    ::close(listenFd);
    // Closing a listening local socket leaves its file behind.
    QFile::remove(path);
}
