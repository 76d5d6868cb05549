/*
 * Supplies the socket folder, the connections and the timed reads and writes on which messages and
 * named pipes run. Folder chooses and checks a private directory, ListenAt and ConnectTo open
 * sockets by path, and PeerAllowed judges the other end by its user id. Transfers take an absolute
 * deadline from NowMs, so several steps can share one time budget. They try without blocking and
 * wait in poll, where a TWakeup descriptor can cut a read short. The stream has no length prefix:
 * ReadToEnd takes the peer's end of sending as the end of the data.
 */
#include "platform/ipc/ipc_socket.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace ipc {

namespace {

bool MakeAddress(const QString& Path, sockaddr_un& Addr, socklen_t& Len)
{
    const QByteArray p = QFile::encodeName(Path);
    std::memset(&Addr, 0, sizeof(Addr));
    Addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes is
    // the longest that fits.
    if (p.isEmpty() || static_cast<size_t>(p.size()) >= sizeof(Addr.sun_path))
        return false;
    std::memcpy(Addr.sun_path, p.constData(), p.size());
    // The length covers the family field, the path and its zero: a 20-byte path gives 2 + 20 + 1 =
    // 23.
    Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
    return true;
}

QString ErrnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

} // namespace

bool PrepareFolder(const QString& Path, QString& Error)
{
    const QByteArray p = QFile::encodeName(Path);
    // An existing entry is accepted here and has to pass the checks below.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        Error = QStringLiteral("Cannot create the folder %1: %2").arg(Path, ErrnoText(errno));
        return false;
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder fails the folder test instead of
    // passing for its target.
    if (::lstat(p.constData(), &st) != 0) {
        Error = QStringLiteral("Cannot read the folder %1: %2").arg(Path, ErrnoText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Error = QStringLiteral("%1 is not a folder").arg(Path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        Error = QStringLiteral("The folder %1 belongs to another user").arg(Path);
        return false;
    }
    // Tightens a folder that already existed with wider permissions.
    if ((st.st_mode & 0777) != 0700 && ::chmod(p.constData(), 0700) != 0) {
        Error = QStringLiteral("Cannot restrict the folder %1: %2").arg(Path, ErrnoText(errno));
        return false;
    }
    return true;
}

// Only a success is cached, so a failed setup is tried again on the next call. Once cached, a
// later change of XDG_RUNTIME_DIR has no effect.
QString Folder(QString* Error)
{
    static std::mutex lock;
    static QString cached;
    std::lock_guard lk(lock);
    if (!cached.isEmpty())
        return cached;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString path = runtime.isEmpty() ? QStringLiteral("/tmp/selvantro-ipc-%1").arg(::geteuid())
                                           : runtime + QStringLiteral("/selvantro-ipc");
    QString error;
    if (!PrepareFolder(path, error)) {
        if (Error)
            *Error = error;
        qWarning("IPC: %s", qPrintable(error));
        return QString();
    }
    cached = path;
    return cached;
}

bool PeerAllowed(int Fd, pid_t* PeerPid)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    // Filled in before the user check, so a caller can name the process it refuses.
    if (PeerPid)
        *PeerPid = cred.pid;
    return cred.uid == ::geteuid();
}

int ListenAt(const QString& Path, QString* Error)
{
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(Path, addr, len)) {
        if (Error)
            *Error = QStringLiteral("Socket path too long: %1").arg(Path);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (Error)
            *Error = ErrnoText(errno);
        return -1;
    }
    ::unlink(addr.sun_path);
    // The socket is created 0600 (umask inside the bind), so a looser folder
    // still gives others no way in.
    const mode_t old = ::umask(0177);
    // bind fails if the path exists, even when nothing listens there any more, hence the unlink
    // before it.
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 64) != 0) {
        if (Error)
            *Error = QStringLiteral("Cannot listen at %1: %2").arg(Path, ErrnoText(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const QString& Path, int TimeoutMs, pid_t ExpectPid, int& Errno)
{
    Errno = 0;
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(Path, addr, len)) {
        Errno = ENAMETOOLONG;
        return -1;
    }
    const int64_t deadline = NowMs() + TimeoutMs;
    // Non-blocking, so that a full backlog returns at once and the deadline governs the wait. The
    // caller receives the descriptor in this mode and must close it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Errno = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        // A full backlog makes a local connect wait (EAGAIN); retry until the deadline.
        int e = errno;
        while (e == EAGAIN || e == EINPROGRESS) {
            if (LeftMs(deadline) <= 0) {
                Errno = ETIMEDOUT;
                ::close(fd);
                return -1;
            }
            ::usleep(2000);
            // EISCONN means that an earlier attempt has gone through, so it counts as success;
            // another error goes back to the loop test.
            e = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 || errno == EISCONN ? 0 : errno;
        }
        if (e != 0) {
            Errno = e;
            ::close(fd);
            return -1;
        }
    }
    pid_t peer = 0;
    // On this end the kernel reports the process that called listen. An ExpectPid of 0 accepts any
    // process of the same user.
    if (!PeerAllowed(fd, &peer) || (ExpectPid != 0 && peer != ExpectPid)) {
        Errno = EACCES;
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t NowMs()
{
    // The monotonic clock keeps deadlines valid when the system time is changed.
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int LeftMs(int64_t Deadline)
{
    const int64_t left = Deadline - NowMs();
    // The cap of 2^30 ms, about 12 days, keeps the value within int.
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

int WaitReadable(int Fd, int TimeoutMs, int WakeFd)
{
    pollfd fds[2] = {{Fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    const nfds_t n = WakeFd >= 0 ? 2 : 1;
    const int64_t deadline = NowMs() + TimeoutMs;
    for (;;) {
        // The remaining time is worked out again after each interrupting signal, so signals do not
        // lengthen the wait.
        const int rc = ::poll(fds, n, TimeoutMs < 0 ? -1 : LeftMs(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0)
            return 0;
        // The wake-up wins even when Fd is readable too, so shutdown is not put off by incoming
        // data.
        if (n == 2 && fds[1].revents)
            return -1;
        // Also returned for a hang-up or error on Fd; the caller's next read or accept shows which
        // it was.
        return 1;
    }
}

bool WriteAll(int Fd, const char* Data, size_t Size, int64_t Deadline)
{
    size_t done = 0;
    while (done < Size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process. After a false return, some bytes may already have gone out.
        const ssize_t n = ::send(Fd, Data + done, Size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{Fd, POLLOUT, 0};
            const int left = LeftMs(Deadline);
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool ReadToEnd(int Fd, QByteArray& Out, size_t MaxSize, int64_t Deadline, int WakeFd)
{
    Out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(Fd, buf, sizeof(buf), MSG_DONTWAIT);
        // End of stream counts as success even with nothing read, so callers must check the size.
        if (n == 0)
            return true;
        if (n > 0) {
            // Tested before appending, so Out never grows beyond MaxSize; exactly MaxSize bytes
            // still pass.
            if (static_cast<size_t>(Out.size()) + static_cast<size_t>(n) > MaxSize)
                return false;
            Out.append(buf, static_cast<qsizetype>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const int left = LeftMs(Deadline);
        if (left <= 0 || WaitReadable(Fd, left, WakeFd) != 1)
            return false;
    }
}

TWakeup::TWakeup() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeup::~TWakeup()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TWakeup::Signal()
{
    // An eventfd takes its count as 8 bytes. Nothing here reads it back, so it stays readable and
    // one signal ends current and later waits alike.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof(one));
}

void CloseFd(int Fd)
{
    if (Fd >= 0)
        ::close(Fd);
}

} // namespace ipc
