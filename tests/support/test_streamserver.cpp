/*
 * Accepts connections on one thread and gives each a worker, which reads the request, picks a
 * handler by path, runs it and closes the socket. The canned answers are such handlers; those sent
 * at a rate go through Pace(), which asks them for the bytes that are due. Handlers learn of a
 * stop, a drop or a stall by polling atomic flags through their TConn, while the tables and lists
 * are shared under FLock. Stopping works from the listener inwards: first the accept thread, then
 * the open connections, then their workers.
 */
#include "test_streamserver.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool TTestStreamServer::TConn::Send(const QByteArray& AData)
{
    qsizetype done = 0;
    while (done < AData.size()) {
        if (!Alive())
            return false;
        // A send blocked on a full buffer is released by the shutdown in DropConnections().
        const ssize_t n = ::send(FFd, AData.constData() + done, size_t(AData.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool TTestStreamServer::TConn::Alive() const
{
    return !FDropped && !FServer->FStopping;
}

bool TTestStreamServer::TConn::Stalled() const
{
    return FServer->FStalled;
}

// Waits in slices of at most 10 ms, so a stop or drop is noticed soon. A client that closes just
// its sending side counts as gone too.
bool TTestStreamServer::TConn::Sleep(int AMs)
{
    const int64_t until = NowMs() + AMs;
    while (NowMs() < until) {
        if (!Alive())
            return false;
        // The wait also notices the peer going away.
        pollfd p{FFd, POLLRDHUP, 0};
        if (poll(&p, 1, int(std::min<int64_t>(10, until - NowMs()))) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            FDropped = true;
            return false;
        }
    }
    return Alive();
}

bool TTestStreamServer::TConn::WaitWhileStalled()
{
    while (FServer->FStalled)
        if (!Sleep(10))
            return false;
    return Alive();
}

TTestStreamServer::TTestStreamServer(int APort) : FPort(APort)
{
    Start();
}

TTestStreamServer::~TTestStreamServer()
{
    Stop();
}

bool TTestStreamServer::Start()
{
    if (FListen >= 0)
        return true;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restart bind the same port while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(FPort));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 32) != 0) {
        close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // With port 0 the system picks one; keeping it here makes a later Start() use the same port.
    FPort = ntohs(a.sin_port);
    FStopping = false;
    FListen = fd;
    // The thread gets its own copy of the descriptor, because Stop() sets FListen to -1 while the
    // loop is still running.
    FThread = std::thread([this, fd] { Loop(fd); });
    return true;
}

void TTestStreamServer::Stop()
{
    // The exchange lets only one caller go on to stop the server; later calls see -1 and return.
    const int fd = FListen.exchange(-1);
    if (fd < 0)
        return;
    // Set before the shutdown, which makes accept4 fail, so that Loop() finds the flag when it
    // wakes.
    FStopping = true;
    shutdown(fd, SHUT_RDWR);
    FThread.join();
    close(fd);
    // Comes after the join, when no further connection can be added and be missed here.
    DropConnections();
    std::vector<std::thread> workers;
    {
        std::lock_guard g(FLock);
        // The threads are joined outside the lock, because Serve() needs FLock to finish and would
        // otherwise deadlock with this join.
        workers.swap(FWorkers);
    }
    for (auto& t : workers)
        t.join();
}

void TTestStreamServer::DropConnections()
{
    std::lock_guard g(FLock);
    for (TConn* c : FOpen) {
        c->FDropped = true;
        // Only shuts the socket down, which wakes a blocked send or recv; closing it is left to
        // the connection's own worker.
        shutdown(c->FFd, SHUT_RDWR);
    }
}

void TTestStreamServer::On(const QByteArray& APath, THandler AHandler)
{
    std::lock_guard g(FLock);
    FHandlers[APath] = std::move(AHandler);
}

QString TTestStreamServer::Url(const QString& APath) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
}

int TTestStreamServer::Connections(const QByteArray& APath) const
{
    std::lock_guard g(FLock);
    auto it = FCounts.find(APath);
    return it == FCounts.end() ? 0 : it->second;
}

int TTestStreamServer::OpenConnections() const
{
    std::lock_guard g(FLock);
    return int(FOpen.size());
}

QByteArray TTestStreamServer::LastRequest() const
{
    std::lock_guard g(FLock);
    return FLastRequest;
}

void TTestStreamServer::Loop(int AListen)
{
    pthread_setname_np(pthread_self(), "TestServer");
    for (;;) {
        const int fd = accept4(AListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (FStopping)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        auto* c = new TConn;
        c->FFd = fd;
        c->FServer = this;
        std::lock_guard g(FLock);
        FOpen.insert(c);
        // Started under FLock, so a finished worker cannot take itself out of FOpen before this
        // entry is complete. Its thread object stays in FWorkers until Stop() joins it.
        FWorkers.emplace_back([this, c] { Serve(c); });
    }
}

void TTestStreamServer::Serve(TConn* AConn)
{
    pthread_setname_np(pthread_self(), "TestServerConn");
    QByteArray req;
    char buf[2048];
    while (!req.contains("\r\n\r\n") && req.size() < 65536) {
        const ssize_t n = recv(AConn->FFd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        req.append(buf, n);
    }
    AConn->FRequest = req;
    // For "GET /live HTTP/1.0" this is /live; a request without a second word gives an empty path,
    // which is counted like others.
    QByteArray path = req.split(' ').value(1);
    if (path.startsWith("http://"))
        path = path.mid(path.indexOf('/', 7));
    THandler h;
    {
        std::lock_guard g(FLock);
        FLastRequest = req;
        FCounts[path]++;
        if (auto it = FHandlers.find(path); it != FHandlers.end())
            h = it->second;
    }
    if (h)
        h(*AConn);
    else
        AConn->Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    {
        std::lock_guard g(FLock);
        // Taken out before the close, so that DropConnections() cannot shut down a descriptor
        // number that has been reused.
        FOpen.erase(AConn);
    }
    shutdown(AConn->FFd, SHUT_RDWR);
    close(AConn->FFd);
    delete AConn;
}

// ---------------------------------------------------------------- canned answers

namespace {

// Sends what is due at ABytesPerSec (after ABurst at once), taking bytes from ANext until it gives none.
template <class TNext> void Pace(TTestStreamServer::TConn& AConn, int ABytesPerSec, int ABurst, TNext ANext)
{
    int64_t start = NowMs();
    int64_t sent = 0;
    while (AConn.Alive()) {
        if (AConn.Stalled()) {
            // A stall holds the data back; afterwards the stream goes on at its pace from there.
            if (!AConn.WaitWhileStalled())
                return;
            // Moves the start so that exactly what was sent is due now, which avoids a burst to
            // catch up. With no burst, 32000 bytes sent at 16000 per second put the start 2000 ms
            // back.
            start = NowMs() - (sent - ABurst) * 1000 / std::max(1, ABytesPerSec);
        }
        // With a burst of 8000 at 16000 bytes per second, 16000 bytes are due after 500 ms.
        const int64_t due = ABurst + (NowMs() - start) * ABytesPerSec / 1000;
        if (due > sent) {
            const QByteArray chunk = ANext(int(std::min<int64_t>(due - sent, 65536)), NowMs() - start);
            if (chunk.isEmpty() || !AConn.Send(chunk))
                return; // the end of the data, or of the connection
            // Counts the real size, as an ICY chunk can run past the amount asked for by a
            // metadata block.
            sent += chunk.size();
        }
        if (!AConn.Sleep(20))
            return;
    }
}

} // namespace

TTestStreamServer::THandler TTestStreamServer::IcyStream(QByteArray AAudio, int ABytesPerSec, int AMetaInt,
                                                         std::function<QByteArray(int64_t)> ATitleAt,
                                                         QByteArray AHeaders, int ABurstBytes)
{
    // The position and title live inside the handler, so each connection starts at the beginning
    // of the audio. AAudio must not be empty, since the position wraps by its size.
    return [=](TConn& c) {
        const bool wantsMeta = c.Request().toLower().contains("icy-metadata: 1");
        const int metaInt = wantsMeta ? AMetaInt : 0;
        QByteArray head = "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-br: " +
                          QByteArray::number(ABytesPerSec * 8 / 1000) + "\r\nContent-Type: audio/mpeg\r\n" + AHeaders;
        if (metaInt > 0)
            head += "icy-metaint: " + QByteArray::number(metaInt) + "\r\n";
        if (!c.Send(head + "\r\n"))
            return;
        qsizetype pos = 0;
        int untilMeta = metaInt;
        QByteArray lastTitle;
        Pace(c, ABytesPerSec, ABurstBytes, [&](int AWant, int64_t AMs) {
            QByteArray out;
            while (out.size() < AWant) {
                int take = int(std::min<qsizetype>(AWant - out.size(), AAudio.size() - pos));
                if (metaInt > 0)
                    take = std::min(take, untilMeta);
                out += AAudio.mid(pos, take);
                pos = (pos + take) % AAudio.size();
                // The countdown carries over from chunk to chunk, so blocks keep their spacing
                // however the pacing cuts the data.
                if (metaInt > 0 && (untilMeta -= take) == 0) {
                    untilMeta = metaInt;
                    const QByteArray title = ATitleAt ? ATitleAt(AMs) : QByteArray();
                    QByteArray block;
                    // An unchanged title leaves the block empty, which sends a single zero length
                    // byte. That includes an empty title at the start.
                    if (title != lastTitle) {
                        block = "StreamTitle='" + title + "';StreamUrl='';";
                        lastTitle = title;
                    }
                    // Rounds up to units of 16: the title A makes a block of 29 bytes, so 2 units,
                    // padded with 3 zero bytes. The count must fit in one byte.
                    const int units = int((block.size() + 15) / 16);
                    out += char(units);
                    out += block.leftJustified(units * 16, '\0');
                }
            }
            return out;
        });
    };
}

// AFiles needs at least one file with data, or the loop below could not fill a chunk.
TTestStreamServer::THandler TTestStreamServer::OggChain(QList<QByteArray> AFiles, int ABytesPerSec, int ABurstBytes)
{
    return [=](TConn& c) {
        if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name: Ogg Radio\r\n\r\n"))
            return;
        int file = 0;
        qsizetype pos = 0;
        Pace(c, ABytesPerSec, ABurstBytes, [&](int AWant, int64_t) {
            QByteArray out;
            while (out.size() < AWant) {
                const QByteArray& f = AFiles[file];
                const int take = int(std::min<qsizetype>(AWant - out.size(), f.size() - pos));
                out += f.mid(pos, take);
                // Each file is sent whole and unchanged before the next begins, and a chunk may
                // span the boundary.
                if ((pos += take) == f.size()) {
                    pos = 0;
                    file = (file + 1) % int(AFiles.size());
                }
            }
            return out;
        });
    };
}

TTestStreamServer::THandler TTestStreamServer::File(QByteArray ABody, QByteArray AContentType, bool AWithLength,
                                                    int ABytesPerSec, int ADelayMs)
{
    return [=](TConn& c) {
        // The wait comes before the header, so the client is connected but hears nothing until it
        // is over.
        if (ADelayMs > 0 && !c.Sleep(ADelayMs))
            return;
        QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: " + AContentType + "\r\n";
        if (AWithLength)
            head += "Content-Length: " + QByteArray::number(ABody.size()) + "\r\n";
        if (!c.Send(head + "\r\n"))
            return;
        if (ABytesPerSec <= 0) {
            c.Send(ABody);
            return;
        }
        qsizetype pos = 0;
        Pace(c, ABytesPerSec, 0, [&](int AWant, int64_t) {
            // Past the end this is empty, which ends Pace(). The handler then returns and Serve()
            // closes the connection, which marks the end for a client given no length.
            QByteArray out = ABody.mid(pos, AWant);
            pos += out.size();
            return out;
        });
    };
}
