#pragma once

// Local (Unix-domain) sockets of the cross-process layer: the private socket
// folder, connecting and listening with the peer's user id checked, and reads and
// writes bounded by a deadline. Every descriptor here is close-on-exec.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace ipc {

// Makes sure Path is a folder of ours that nobody else may enter: created with mode
// 0700 when missing; an existing one must be a real folder (not a link) owned by
// this user, and is narrowed to 0700 when it is looser. False with a reason.
bool PrepareFolder(const QString& Path, QString& Error);

// The process's socket folder, prepared on first use: "$XDG_RUNTIME_DIR/selvantro-ipc",
// or "/tmp/selvantro-ipc-<uid>" without a runtime folder. Empty when it cannot be made.
QString Folder(QString* Error = nullptr);

// True when the connected peer runs under this process's user id; its pid on request.
bool PeerAllowed(int Fd, pid_t* PeerPid = nullptr);

// A listening socket at Path (a stale file there is replaced), mode 0600. -1 on failure.
int ListenAt(const QString& Path, QString* Error = nullptr);
// A connection to Path within TimeoutMs, refused unless the listener runs under our
// user id and, when ExpectPid is not 0, in that process. -1 with Errno set
// (ETIMEDOUT, EACCES for a foreign peer, or the connect error).
int ConnectTo(const QString& Path, int TimeoutMs, pid_t ExpectPid, int& Errno);

// Milliseconds left before the deadline (a TickCount-style monotonic value in ms), at least 0.
int64_t NowMs();
int LeftMs(int64_t Deadline);

// Writes everything before the deadline. False on error or time-out.
bool WriteAll(int Fd, const char* Data, size_t Size, int64_t Deadline);
// Reads until the peer closes its sending side, at most MaxSize bytes. False on
// error, time-out, more than MaxSize bytes, or when WakeFd (if >= 0) becomes readable.
bool ReadToEnd(int Fd, QByteArray& Out, size_t MaxSize, int64_t Deadline, int WakeFd = -1);

// Waits until Fd can be read (or WakeFd fires). 1 ready, 0 timed out, -1 woken or error.
int WaitReadable(int Fd, int TimeoutMs, int WakeFd = -1);

// An event descriptor that wakes a thread blocked in poll.
class TWakeup
{
public:
    TWakeup();
    ~TWakeup();
    TWakeup(const TWakeup&) = delete;
    TWakeup& operator=(const TWakeup&) = delete;
    int Fd() const { return FFd; }
    void Signal();

private:
    int FFd;
};

void CloseFd(int Fd);

} // namespace ipc
