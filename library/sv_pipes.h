#pragma once

// The receiving end of the tag helper's replies: a thread that serves one named
// pipe (a local socket in the private IPC folder) and collects, per expected reply,
// everything that one client writes between its connect and its close.
//
// The requester asks for a reply (StartReceive), sends its request and waits
// (WaitForData). Every ask is served by one client read, in order, and every
// reply read is queued until it is taken: a reply that lands early or late is
// never lost or merged with another, and whether it is the awaited one is decided
// by its request number (sv_helper_protocol.h).
#include "platform/sys/sys_thread.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace ipc {
class TWakeup;
}

class TPipeServer : public TThread
{
public:
    // Starts the thread ("TLExteralRead") at once.
    explicit TPipeServer(const QString& APipeName);
    ~TPipeServer() override;

    // A reply is expected: drops replies nobody took and waits at most 350 ms until
    // the pipe waits for a client (or has one). False when the thread does not serve.
    bool StartReceive();
    // One more reply is expected, after a reply that belonged to another request.
    void ContinueReceive();
    // Waits at most Timeout ms for a reply; true when one is queued.
    bool WaitForData(int Timeout = 500);
    // Takes the oldest queued reply (empty when the client broke off).
    QByteArray Data();
    const QString& PipeName() const { return FPipeName; }
    // Sets the terminate flag and wakes the thread from any wait.
    void TerminatedSet();

protected:
    void Execute() override;

private:
    bool ReadOneClient(int ListenFd, QByteArray& Reply);

    std::unique_ptr<ipc::TWakeup> TerminateEvent;
    std::mutex FLock;
    std::condition_variable FChanged;
    uint64_t FReceivesAsked = 0; // replies asked for so far
    uint64_t FReceivesTaken = 0; // asks the thread has taken up (it then waits for a client)
    bool FServing = false;       // the thread waits for, or reads, a client
    bool FStopped = false;       // the thread has ended
    std::deque<QByteArray> FData;
    QString FPipeName;
};
