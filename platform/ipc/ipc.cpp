/*
 * Carries window messages between processes over Unix sockets and keeps calls on this process's
 * own windows local. A sender fills a TFrame and hands it to Transact, which connects to the
 * socket named after the target's process id, sends the request and reads one TReply. On the
 * receiving side the first registration starts a listener thread; Run gives each accepted
 * connection its own worker, Serve checks the record and Answer delivers it to the window. The
 * Exposed map decides which windows can be reached, while marker files in the socket folder
 * advertise the named ones to EnumIpcWindows. Failures leave a code in a per-thread variable.
 */
#include "platform/ipc/ipc.h"

#include "platform/ipc/ipc_socket.h"

#include <QDir>
#include <QFile>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

static_assert(sizeof(HWND) == 8, "cross-process handles carry the process id in the upper 32 bits");

namespace {

// One request per connection: the client writes a frame (and the WM_COPYDATA bytes
// after it), closes its sending side and reads one reply. Both ends are this
// program's code on the same machine, so the records are in host byte order.
constexpr uint32_t FrameMagic = 0x31495653; // "SVI1"
constexpr uint32_t ReplyMagic = 0x32495653; // "SVI2"
enum : uint32_t { fkPost = 1, fkSend = 2, fkIsWindow = 3 };

// Ordered so that no padding arises: 4+4+8+4+4+8+8+8 = 48 bytes. The struct is copied to and from
// the wire as raw memory, so a changed field changes the protocol for both ends.
struct TFrame
{
    uint32_t Magic;
    uint32_t Kind;
    uint64_t Target; // the window's handle inside the receiving process
    uint32_t Msg;
    uint32_t CbData; // WM_COPYDATA bytes that follow the frame
    uint64_t WParam;
    int64_t LParam;
    uint64_t DwData;
};
static_assert(sizeof(TFrame) == 48);

struct TReply
{
    uint32_t Magic;
    // Kept apart from Result because a handler may answer 0; Result counts only when this is 0.
    uint32_t Status; // an ERROR_* code, 0 when answered
    int64_t Result;
};
static_assert(sizeof(TReply) == 16);

constexpr int RequestReadTimeout = 2000; // a peer that does not finish its request in time is dropped
// Connections above this number are closed without a reply, which the client normally sees as
// ERROR_INVALID_WINDOW_HANDLE.
constexpr int MaxWorkers = 32;

thread_local DWORD GLastError = ERROR_SUCCESS;

// The 0 converts to false, a null handle or a failed send, so functions of all three kinds can end
// with "return Fail(...)".
LRESULT Fail(DWORD Error)
{
    GLastError = Error;
    return 0;
}

// Asked anew on each call, so a forked child gets its own id and StopServerAtExit can tell it from
// the process that started the server.
pid_t OwnPid()
{
    return ::getpid();
}

HWND LocalPart(HWND Wnd)
{
    return Wnd & 0xFFFFFFFFu;
}

// An upper half of 0 counts as own, so plain local handles pass, and so does handle 0; callers
// still need IsWindow to learn whether the window exists.
bool IsOwnHandle(HWND Wnd)
{
    const pid_t pid = static_cast<pid_t>(Wnd >> 32);
    return pid == 0 || pid == OwnPid();
}

QString ProcessSocketName(pid_t Pid)
{
    return QStringLiteral("p%1.sock").arg(Pid);
}

// The class name is hex-coded so that dots or slashes in it cannot break the file name or the
// split in ParseMarker. Process 4660, window 7 and class "Ab" give "c4660.7.4162".
QString MarkerName(pid_t Pid, HWND Local, const QString& ClassName)
{
    return QStringLiteral("c%1.%2.%3").arg(Pid).arg(Local).arg(QString::fromLatin1(ClassName.toUtf8().toHex()));
}

// A process that still runs (a zombie no longer serves anything).
bool ProcessAlive(pid_t Pid)
{
    if (Pid <= 0)
        return false;
    // Signal 0 only probes. A failure other than ESRCH, such as EPERM, still means that the
    // process exists.
    if (::kill(Pid, 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself contain ')' or spaces, so the
        // state letter is found from the last ')': in "7 (a) b) S 1" it is the S two characters
        // on.
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'))
            return false;
    }
    return true;
}

// Parses "c<pid>.<local>.<class hex>".
bool ParseMarker(const QString& Name, pid_t& Pid, HWND& Local, QString& ClassName)
{
    if (!Name.startsWith('c'))
        return false;
    const QStringList parts = Name.mid(1).split('.');
    if (parts.size() != 3)
        return false;
    bool ok1 = false, ok2 = false;
    // The outputs are written before the check below, so they mean nothing when this returns
    // false.
    Pid = static_cast<pid_t>(parts[0].toInt(&ok1));
    Local = static_cast<HWND>(parts[1].toULongLong(&ok2));
    ClassName = QString::fromUtf8(QByteArray::fromHex(parts[2].toLatin1()));
    // The local handle must fit in 32 bits, because EnumIpcWindows combines it with the process id
    // in the upper half.
    return ok1 && ok2 && Pid > 0 && Local != 0 && Local <= 0xFFFFFFFFu;
}

// Lock guards Exposed together with the marker files that mirror it; WorkerLock guards Workers.
// Folder, Pid and ListenFd are set before the listener thread starts and are then read without a
// lock.
class TServer
{
public:
    std::mutex Lock;
    std::map<HWND, QString> Exposed; // local handle -> class name
    QString Folder;
    pid_t Pid = 0;
    int ListenFd = -1;
    // Ends the listener's wait and also the workers' request reads at shutdown.
    ipc::TWakeup Wake;
    std::thread Listener;
    std::atomic<bool> Stop{false};
    std::mutex WorkerLock;
    std::condition_variable WorkersChanged;
    int Workers = 0;

    void Run();
    void Serve(int Fd, pid_t Peer);
    void Answer(const QByteArray& Request, TReply& Reply, pid_t Peer);
    void RemoveStaleEntries();
};

std::mutex GServerLock;
TServer* GServer = nullptr; // lives to the end of the process; its threads may still read it

void StopServerAtExit();

// Starts the server on first use and holds GServerLock throughout, so two threads registering at
// once cannot start two. After a failure GServer stays null and the next call tries again.
TServer* Server()
{
    std::lock_guard lk(GServerLock);
    if (GServer)
        return GServer;
    QString error;
    const QString folder = ipc::Folder(&error);
    if (folder.isEmpty())
        return nullptr;
    auto* s = new TServer;
    s->Folder = folder;
    s->Pid = OwnPid();
    // Must come before ListenAt: it also deletes entries with our own process id, left by an
    // earlier process of that number, and would otherwise delete the new socket.
    s->RemoveStaleEntries();
    s->ListenFd = ipc::ListenAt(folder + '/' + ProcessSocketName(s->Pid), &error);
    if (s->ListenFd < 0) {
        qWarning("IPC: %s", qPrintable(error));
        delete s;
        return nullptr;
    }
    s->Listener = std::thread([s] { s->Run(); });
    GServer = s;
    std::atexit(StopServerAtExit);
    return GServer;
}

void TServer::RemoveStaleEntries()
{
    // QDir::System is needed for sockets to be listed at all.
    const QStringList names = QDir(Folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        if (name.size() < 2 || (name[0] != 'p' && name[0] != 'c'))
            continue;
        bool ok = false;
        // Both "p123.sock" and "c123.7.4162" yield 123. A named pipe's "pipe-x" yields "ipe-x",
        // which is no number, so pipe sockets are left alone.
        const pid_t pid = static_cast<pid_t>(name.mid(1).section('.', 0, 0).toInt(&ok));
        if (ok && (pid == Pid || !ProcessAlive(pid)))
            QFile::remove(Folder + '/' + name);
    }
}

void TServer::Run()
{
    pthread_setname_np(pthread_self(), "IpcServer");
    while (!Stop) {
        // Waits without a time limit; at shutdown the wake-up ends it, and Stop is tested before
        // the result.
        const int r = ipc::WaitReadable(ListenFd, -1, Wake.Fd());
        if (Stop)
            break;
        if (r != 1)
            continue;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        pid_t peer = 0;
        if (!ipc::PeerAllowed(fd, &peer)) {
            qWarning("IPC: refused a connection from process %d of another user", static_cast<int>(peer));
            ::close(fd);
            continue;
        }
        {
            // Counted here rather than in the new thread, so that once the listener is joined the
            // count already includes each worker it started.
            std::lock_guard lk(WorkerLock);
            if (Workers >= MaxWorkers) {
                ::close(fd);
                continue;
            }
            ++Workers;
        }
        // A send waits for the window's thread, so each connection gets a worker of
        // its own: a slow handler must not hold up posts and pings to other windows.
        std::thread([this, fd, peer] {
            pthread_setname_np(pthread_self(), "IpcRequest");
            Serve(fd, peer);
            std::lock_guard lk(WorkerLock);
            --Workers;
            WorkersChanged.notify_all();
        }).detach();
    }
}

// Owns Fd and closes it on every path. A malformed request gets no reply, only the close.
void TServer::Serve(int Fd, pid_t Peer)
{
    QByteArray request;
    // The request ends where the client closes its sending side, so reading goes on to end of
    // stream, within the size limit and the 2000 ms.
    const bool complete =
        ipc::ReadToEnd(Fd, request, sizeof(TFrame) + IPC_MAX_COPYDATA, ipc::NowMs() + RequestReadTimeout, Wake.Fd());
    TFrame f;
    if (!complete || request.size() < static_cast<qsizetype>(sizeof(TFrame))) {
        ::close(Fd);
        return;
    }
    std::memcpy(&f, request.constData(), sizeof(f));
    // The size must match exactly: a frame announcing 10 payload bytes needs 48 + 10 = 58. Only a
    // sent WM_COPYDATA may carry a payload.
    if (f.Magic != FrameMagic || request.size() != static_cast<qsizetype>(sizeof(TFrame) + f.CbData) ||
        (f.CbData != 0 && (f.Kind != fkSend || f.Msg != WM_COPYDATA))) {
        qWarning("IPC: dropped a request of %lld bytes that does not match its record",
                 static_cast<long long>(request.size()));
        ::close(Fd);
        return;
    }
    TReply reply{ReplyMagic, ERROR_SUCCESS, 0};
    Answer(request, reply, Peer);
    // The outcome is ignored, since a client that has given up no longer needs the reply.
    ipc::WriteAll(Fd, reinterpret_cast<const char*>(&reply), sizeof(reply), ipc::NowMs() + 1000);
    ::close(Fd);
}

void TServer::Answer(const QByteArray& Request, TReply& Reply, pid_t Peer)
{
    TFrame f;
    std::memcpy(&f, Request.constData(), sizeof(f));
    const HWND wnd = static_cast<HWND>(f.Target);
    {
        // Held for the lookup only. Keeping it during delivery would deadlock a handler that
        // registers or unregisters a window, as both take the same lock.
        std::lock_guard lk(Lock);
        if (!Exposed.count(wnd) || !::IsWindow(wnd)) {
            Reply.Status = ERROR_INVALID_WINDOW_HANDLE;
            return;
        }
    }
    switch (f.Kind) {
    // The lookup above has already answered the question.
    case fkIsWindow:
        return;
    case fkPost:
        if (f.Msg == WM_COPYDATA)
            Reply.Status = ERROR_MESSAGE_SYNC_ONLY;
        else if (!::PostMessageFrom(wnd, f.Msg, f.WParam, f.LParam, Peer))
            Reply.Status = ERROR_INVALID_WINDOW_HANDLE;
        return;
    case fkSend: {
        if (f.Msg == WM_COPYDATA) {
            // The receiver's copy lives while its handler runs, as on Windows.
            COPYDATASTRUCT cds{static_cast<UINT_PTR>(f.DwData), f.CbData,
                               f.CbData ? const_cast<char*>(Request.constData()) + sizeof(TFrame) : nullptr};
            // The handler gets the address of this local struct, not the frame's LParam; its data
            // point into Request, which Serve keeps until Answer returns.
            Reply.Result = ::SendMessageFrom(wnd, WM_COPYDATA, f.WParam, reinterpret_cast<LPARAM>(&cds), Peer);
        } else {
            Reply.Result = ::SendMessageFrom(wnd, f.Msg, f.WParam, f.LParam, Peer);
        }
        // A window freed meanwhile, or a program closing down, gave no real answer.
        if (!::IsWindow(wnd) || ApplicationClosing())
            Reply.Status = ERROR_INVALID_WINDOW_HANDLE;
        return;
    }
    default:
        Reply.Status = ERROR_INVALID_PARAMETER;
    }
}

void StopServerAtExit()
{
    TServer* s;
    {
        std::lock_guard lk(GServerLock);
        s = GServer;
    }
    if (!s || s->Pid != OwnPid()) // a forked child leaves its parent's files alone
        return;
    // Stop is set before the signal, so the awakened listener sees it. Joining the listener then
    // guarantees that no new worker appears during the steps below.
    s->Stop = true;
    s->Wake.Signal();
    if (s->Listener.joinable())
        s->Listener.join();
    // Closed only after the join, because the listener polls this descriptor until it ends.
    ipc::CloseFd(s->ListenFd);
    QFile::remove(s->Folder + '/' + ProcessSocketName(s->Pid));
    {
        std::lock_guard lk(s->Lock);
        for (const auto& [wnd, cls] : s->Exposed)
            if (!cls.isEmpty())
                QFile::remove(s->Folder + '/' + MarkerName(s->Pid, wnd, cls));
        // Workers that have not yet looked up their window now answer ERROR_INVALID_WINDOW_HANDLE.
        s->Exposed.clear();
    }
    // Workers waiting for a window's thread return once the program counts as closing.
    SetApplicationClosing();
    std::unique_lock lk(s->WorkerLock);
    // Bounded so that a handler that does not return cannot hold up the exit. Workers still
    // running go on using s, so it must not be freed here.
    s->WorkersChanged.wait_for(lk, std::chrono::seconds(1), [s] { return s->Workers == 0; });
}

// Runs one request against a window of another process.
LRESULT Transact(HWND Wnd, TFrame Frame, const void* Payload, UINT Timeout, LRESULT* Result)
{
    const pid_t pid = IpcWindowProcessId(Wnd);
    Frame.Magic = FrameMagic;
    // Exposed is keyed by local handles, so the process id is stripped before sending.
    Frame.Target = LocalPart(Wnd);
    QString error;
    const QString folder = ipc::Folder(&error);
    if (folder.isEmpty())
        return Fail(ERROR_IPC_UNAVAILABLE);
    if (Frame.Target == 0 || !ProcessAlive(pid))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Taken before connecting, so all steps share one budget: with a Timeout of 500, a connect
    // that takes 100 ms leaves about 400 for writing and reading together.
    const int64_t deadline = ipc::NowMs() + Timeout;
    int err = 0;
    // Passing pid makes ConnectTo refuse a socket of that name served by another process.
    const int fd = ipc::ConnectTo(folder + '/' + ProcessSocketName(pid), static_cast<int>(Timeout), pid, err);
    if (fd < 0)
        return Fail(err == EACCES      ? ERROR_ACCESS_DENIED
                    : err == ETIMEDOUT ? ERROR_TIMEOUT
                                       : ERROR_INVALID_WINDOW_HANDLE);
    QByteArray request(reinterpret_cast<const char*>(&Frame), sizeof(Frame));
    if (Frame.CbData)
        request.append(static_cast<const char*>(Payload), Frame.CbData);
    QByteArray reply;
    bool ok = ipc::WriteAll(fd, request.constData(), static_cast<size_t>(request.size()), deadline);
    // The half-close marks the end of the request. Without it the server would wait for more until
    // its read limit and drop the connection.
    if (ok) {
        ::shutdown(fd, SHUT_WR);
        ok = ipc::ReadToEnd(fd, reply, sizeof(TReply), deadline);
    }
    ::close(fd);
    // A failure with time left means that the connection broke or the reply was too long, not that
    // the handler was slow.
    if (!ok)
        return Fail(ipc::LeftMs(deadline) == 0 ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    TReply r;
    // A server that drops the request or is at its worker limit closes without writing, which can
    // arrive here as an empty reply.
    if (reply.size() != static_cast<qsizetype>(sizeof(r)))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    std::memcpy(&r, reply.constData(), sizeof(r));
    if (r.Magic != ReplyMagic)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (r.Status != ERROR_SUCCESS)
        return Fail(r.Status);
    if (Result)
        *Result = r.Result;
    GLastError = ERROR_SUCCESS;
    return 1;
}

} // namespace

DWORD IpcGetLastError()
{
    return GLastError;
}

HWND RegisterIpcWindow(HWND Wnd, const QString& ClassName)
{
    // The 100-byte limit means at most 200 hex digits, which keeps the marker's name within the
    // usual 255-byte file name limit.
    if (!IsOwnHandle(Wnd) || !::IsWindow(LocalPart(Wnd)) || ClassName.toUtf8().size() > 100)
        return Fail(ERROR_INVALID_PARAMETER);
    TServer* s = Server();
    if (!s)
        return Fail(ERROR_IPC_UNAVAILABLE);
    const HWND local = LocalPart(Wnd);
    std::lock_guard lk(s->Lock);
    // Registering a window again replaces its class name. The old marker has to go first, since
    // NewOnly below fails on an existing file, even for the same name.
    const auto old = s->Exposed.find(local);
    if (old != s->Exposed.end() && !old->second.isEmpty())
        QFile::remove(s->Folder + '/' + MarkerName(s->Pid, local, old->second));
    s->Exposed[local] = ClassName;
    if (!ClassName.isEmpty()) {
        QFile marker(s->Folder + '/' + MarkerName(s->Pid, local, ClassName));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Rolled back so that a failed registration does not leave the window reachable.
            s->Exposed.erase(local);
            return Fail(ERROR_IPC_UNAVAILABLE);
        }
    }
    GLastError = ERROR_SUCCESS;
    return IpcGlobalHandle(local);
}

void UnregisterIpcWindow(HWND Wnd)
{
    if (!IsOwnHandle(Wnd))
        return;
    // Reads GServer directly instead of calling Server(), so withdrawing a window never starts a
    // server.
    TServer* s;
    {
        std::lock_guard lk(GServerLock);
        s = GServer;
    }
    if (!s)
        return;
    std::lock_guard lk(s->Lock);
    const auto it = s->Exposed.find(LocalPart(Wnd));
    if (it == s->Exposed.end())
        return;
    if (!it->second.isEmpty())
        QFile::remove(s->Folder + '/' + MarkerName(s->Pid, it->first, it->second));
    s->Exposed.erase(it);
}

// Leaves 0 and handles that already carry a process id unchanged, so applying it twice does no
// harm. In process 4660 (0x1234), handle 7 becomes 0x123400000007.
HWND IpcGlobalHandle(HWND Wnd)
{
    if (Wnd == 0 || (Wnd >> 32) != 0)
        return Wnd;
    return (static_cast<HWND>(OwnPid()) << 32) | Wnd;
}

pid_t IpcSenderProcessId()
{
    // Answer passes the peer's process id along with each message it delivers; an origin that is
    // not positive is taken as a message from inside.
    const int64_t origin = MessageOrigin();
    return origin > 0 ? static_cast<pid_t>(origin) : OwnPid();
}

pid_t IpcWindowProcessId(HWND Wnd)
{
    const pid_t pid = static_cast<pid_t>(Wnd >> 32);
    return pid == 0 ? OwnPid() : pid;
}

QList<TIpcWindowInfo> EnumIpcWindows()
{
    QList<TIpcWindowInfo> result;
    const QString folder = ipc::Folder();
    if (folder.isEmpty())
        return result;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        TIpcWindowInfo info;
        HWND local = 0;
        // Markers of a crashed process stay until some starting server removes them, so each owner
        // is checked here.
        if (!ParseMarker(name, info.ProcessId, local, info.ClassName) || !ProcessAlive(info.ProcessId))
            continue;
        info.Handle = (static_cast<HWND>(info.ProcessId) << 32) | local;
        result.append(info);
    }
    // By name "c10..." would precede "c9..."; comparing handles orders by process id as a number,
    // then by local handle.
    std::sort(result.begin(), result.end(),
              [](const TIpcWindowInfo& a, const TIpcWindowInfo& b) { return a.Handle < b.Handle; });
    return result;
}

// Among equal class names the lowest process id wins, then the lowest local handle. Windows
// registered without a class name have no marker and are not found.
HWND FindWindow(const QString& ClassName)
{
    for (const TIpcWindowInfo& w : EnumIpcWindows())
        if (w.ClassName.compare(ClassName, Qt::CaseInsensitive) == 0)
            return w.Handle;
    return 0;
}

bool IpcIsWindow(HWND Wnd, int TimeoutMs)
{
    if (IsOwnHandle(Wnd))
        return ::IsWindow(LocalPart(Wnd));
    TFrame f{};
    f.Kind = fkIsWindow;
    // At least 1 ms, because a negative value would become a huge unsigned time-out. False can
    // also mean that the process did not answer in time; IpcGetLastError then gives ERROR_TIMEOUT.
    return Transact(Wnd, f, nullptr, static_cast<UINT>(std::max(TimeoutMs, 1)), nullptr) != 0;
}

bool IpcPostMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg == WM_COPYDATA)
        return Fail(ERROR_MESSAGE_SYNC_ONLY);
    // A window of this process need not be registered to be reached this way.
    if (IsOwnHandle(Wnd)) {
        if (!::PostMessage(LocalPart(Wnd), Msg, wParam, lParam))
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        GLastError = ERROR_SUCCESS;
        return true;
    }
    TFrame f{};
    f.Kind = fkPost;
    f.Msg = Msg;
    f.WParam = wParam;
    f.LParam = lParam;
    // The receiving side only queues the message, so this answer comes fast.
    return Transact(Wnd, f, nullptr, 1000, nullptr) != 0;
}

LRESULT SendMessageTimeout(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT Flags, UINT Timeout, LRESULT* Result)
{
    (void)Flags;
    // Cleared first, so the caller reads 0 after any failure.
    if (Result)
        *Result = 0;
    if (IsOwnHandle(Wnd)) {
        const HWND local = LocalPart(Wnd);
        if (!::IsWindow(local))
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        const LRESULT r = ::SendMessage(local, Msg, wParam, lParam);
        if (Result)
            *Result = r;
        GLastError = ERROR_SUCCESS;
        return 1;
    }
    TFrame f{};
    f.Kind = fkSend;
    f.Msg = Msg;
    f.WParam = wParam;
    f.LParam = lParam;
    const void* payload = nullptr;
    if (Msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // A null lpData is accepted when cbData is 0, which sends an empty payload.
        if (!cds || cds->cbData > IPC_MAX_COPYDATA || (cds->cbData && !cds->lpData))
            return Fail(ERROR_INVALID_PARAMETER);
        // The pointer means nothing in another process, so the struct's fields travel in the frame
        // and its data behind it.
        f.LParam = 0;
        f.DwData = cds->dwData;
        f.CbData = cds->cbData;
        payload = cds->lpData;
    }
    return Transact(Wnd, f, payload, Timeout, Result);
}

// FLocal must stay declared before FGlobal in the class: members are initialised in that order,
// and registering needs the allocated handle.
TIpcWindow::TIpcWindow(TWndHandler Handler, const QString& ClassName)
    : FLocal(AllocateHWnd(std::move(Handler))), FGlobal(RegisterIpcWindow(FLocal, ClassName))
{
}

TIpcWindow::~TIpcWindow()
{
    // Also correct when registering failed, as a handle not in Exposed is ignored.
    UnregisterIpcWindow(FLocal);
    DeallocateHWnd(FLocal);
}

QString IpcPipePath(const QString& PipeName)
{
    if (PipeName.isEmpty() || PipeName.size() > 64)
        return QString();
    // isLetterOrNumber accepts letters of all scripts, hence the extra ASCII test. A slash is
    // refused, so the name cannot lead out of the folder.
    for (const QChar c : PipeName)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_' && c != '-' && c != '.')
            return QString();
    if (PipeName.startsWith('.'))
        return QString();
    const QString folder = ipc::Folder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/pipe-") + PipeName;
}

bool IpcPipeWrite(const QString& PipeName, const QByteArray& Data, int TimeoutMs, pid_t ServerPid)
{
    const QString path = IpcPipePath(PipeName);
    // The path is also empty when the socket folder is unavailable, so that case reports
    // ERROR_INVALID_PARAMETER too.
    if (path.isEmpty())
        return Fail(ERROR_INVALID_PARAMETER);
    const int64_t deadline = ipc::NowMs() + TimeoutMs;
    int err = 0;
    const int fd = ipc::ConnectTo(path, TimeoutMs, ServerPid, err);
    if (fd < 0)
        return Fail(err == EACCES ? ERROR_ACCESS_DENIED : err == ETIMEDOUT ? ERROR_TIMEOUT : ERROR_INVALID_PARAMETER);
    // Success means that the socket took all bytes, not that the server has read them.
    const bool ok = ipc::WriteAll(fd, Data.constData(), static_cast<size_t>(Data.size()), deadline);
    ::close(fd);
    if (!ok)
        return Fail(ERROR_TIMEOUT);
    GLastError = ERROR_SUCCESS;
    return true;
}

QString IpcProcessFileName(pid_t Pid)
{
    return Pid > 0 ? QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(Pid)) : QString();
}
