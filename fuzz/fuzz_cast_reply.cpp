// The cast source client's readers of a server's answers, against a server on loopback
// that answers each connection with bytes of the input. The first input byte picks what
// is asked: an Icecast source (PUT, then SOURCE: the answers split at the first NUL), a
// SHOUTcast v1 or v2 source, an administration page (title or statistics) of a connected
// cast, or an Icecast source through an HTTP proxy (its answer, a NUL, the server's). A source is taken only when the
// server accepted it, and a refusal always carries an error and a reason; statistics
// come only with a 2xx status and never hold more than the server sent.
#include "fuzz_common.h"
#include "platform/sound/snd_cast.h"
#include "platform/sound/snd_castfailure.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/snd_errors.h"
#include "platform/sound/sound.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Two listeners on loopback, at a port and the next one (SHOUTcast v1 takes its source on
// the port after the server's). Each connection gets the next answer, then the server
// half-closes and reads what the client sends until it closes, so no reset cuts a reply.
class TServer
{
public:
    TServer()
    {
        for (;;) {
            FListen[0] = Bind(0);
            Port = PortOf(FListen[0]);
            if (Port < 65535 && (FListen[1] = Bind(Port + 1)) >= 0)
                break;
            ::close(FListen[0]);
        }
        for (int fd : FListen)
            std::thread([this, fd] { Accept(fd); }).detach();
    }

    void Answers(std::deque<QByteArray> AAnswers)
    {
        std::lock_guard g(FLock);
        FAnswers = std::move(AAnswers);
    }
    // Waits for every connection of this input to end.
    void Settle()
    {
        std::vector<std::thread> conns;
        {
            std::lock_guard g(FLock);
            conns.swap(FConns);
        }
        for (auto& t : conns)
            t.join();
    }

    int Port = 0;
    std::atomic<bool> Staged{false};

private:
    static int Bind(int APort)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(APort));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static int PortOf(int AFd)
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(AFd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void Accept(int AListen)
    {
        for (;;) {
            const int fd = ::accept4(AListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray read;
            if (Gone(fd, read)) { // a client of an earlier input that gave up before this accept
                ::close(fd);
                continue;
            }
            std::lock_guard g(FLock);
            QByteArray answer;
            if (!FAnswers.empty()) {
                answer = FAnswers.front();
                FAnswers.pop_front();
            }
            FConns.emplace_back([fd, answer, read, staged = Staged.load()] { Serve(fd, answer, read, staged); });
        }
    }
    // The client has closed already; ARead gets what it sent.
    static bool Gone(int AFd, QByteArray& ARead)
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(AFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                return true;
            if (n < 0)
                return false;
            ARead.append(buf, n);
        }
    }

    // A staged answer (split at its first NUL) sends the proxy's part once the client's
    // first header block is in and the server's part after the second one, when the
    // proxy's part ended a header (else the client waits for more: it all goes at once).
    static void Serve(int AFd, const QByteArray& AAnswer, QByteArray AGot, bool AStaged)
    {
        timeval t{3, 0};
        ::setsockopt(AFd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        const qsizetype nul = AStaged ? AAnswer.indexOf('\0') : -1;
        const QList<QByteArray> parts =
            nul < 0 ? QList<QByteArray>{AAnswer} : QList<QByteArray>{AAnswer.left(nul), AAnswer.mid(nul + 1)};
        char buf[4096];
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const bool wait = AStaged && (i == 0 || parts[i - 1].contains("\r\n\r\n"));
            // A client that refused the proxy's part sends nothing more: not waited for long.
            while (wait && AGot.count("\r\n\r\n") <= i) {
                pollfd p{AFd, POLLIN, 0};
                if (::poll(&p, 1, 300) <= 0)
                    break;
                const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                AGot.append(buf, n);
            }
            for (qsizetype off = 0; off < parts[i].size();) {
                const ssize_t n = ::send(AFd, parts[i].constData() + off, size_t(parts[i].size() - off), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += n;
            }
        }
        ::shutdown(AFd, SHUT_WR);
        while (::recv(AFd, buf, sizeof buf, 0) > 0) {
        }
        ::close(AFd);
    }

    int FListen[2] = {-1, -1};
    std::mutex FLock;
    std::deque<QByteArray> FAnswers; // FLock
    std::vector<std::thread> FConns; // FLock
};

TServer& Server()
{
    static TServer* s = [] {
        fuzz::InitQt();
        // The server always answers and closes, so no step waits this out; a short one, on a
        // loaded machine, let a client give up on a connection not yet taken, which then took
        // the next input's answer.
        SndSetConfig(sndConfigNetTimeout, 10000);
        return new TServer;
    }();
    return *s;
}

// The status code of an HTTP answer's first line, as a client reads it; -1 for none.
int HttpStatus(const QByteArray& AAnswer)
{
    if (!AAnswer.startsWith("HTTP/") || AAnswer.size() < 12)
        return -1;
    bool ok = false;
    const int code = AAnswer.mid(9, 3).toInt(&ok);
    return ok ? code : -1;
}

bool Accepts(const QByteArray& AAnswer)
{
    const int code = HttpStatus(AAnswer);
    return AAnswer.contains("\r\n\r\n") && code >= 100 && code < 300;
}

// The SHOUTcast v2 messages of a whole handshake, each an ACK.
QByteArray Sc2Acks()
{
    QByteArray out;
    for (int i = 0; i < 11; ++i) {
        const QByteArray payload = i == 0 ? "ACK:0123456789abcdef" : "ACK";
        out += QByteArray("\x5A\x00\x00\x00", 4) + char(payload.size() >> 8) + char(payload.size() & 0xFF) + payload +
               '\0';
    }
    return out;
}

// The v2 answers as the client walks them: true when every message up to the standby
// step is whole and begins with "ACK".
bool Sc2AllAck(const QByteArray& AAnswer)
{
    qsizetype off = 0;
    for (int i = 0; i < 11; ++i) {
        if (off + 6 > AAnswer.size() || uchar(AAnswer[off]) != 0x5A)
            return false;
        const qsizetype n = qsizetype(uchar(AAnswer[off + 4])) << 8 | uchar(AAnswer[off + 5]);
        if (off + 6 + n + 1 > AAnswer.size() || !AAnswer.mid(off + 6, n).startsWith("ACK"))
            return false;
        off += 6 + n + 1;
    }
    return true;
}

std::shared_ptr<snd::TSndCast> Connect(const QByteArray& AServer)
{
    snd::TSndCastParams p;
    p.Server = AServer;
    p.Pass = "source:hackme";
    p.Content = "audio/mpeg";
    p.Name = "Fuzz";
    p.Bitrate = 128;
    return snd::CastConnect(0, p);
}

// A refused source: an error code and a reason for the operator.
void CheckRefusal(const QByteArray& AWhat)
{
    FUZZ_CHECK(SndErrorGetCode() != sndOk, QString::fromLatin1(AWhat.toHex()));
    FUZZ_CHECK(SndEncodeCastFailure().Kind != sndCastFailNone, QString::fromLatin1(AWhat.toHex()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize < 2)
        return 0;
    TServer& server = Server();
    const QByteArray in = fuzz::Bytes(AData + 2, ASize - 2);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.Port);
    std::shared_ptr<snd::TSndCast> cast;
    switch (AData[0] % 5) {
    case 0: { // Icecast
        const qsizetype nul = in.indexOf('\0');
        const QByteArray put = nul < 0 ? in : in.left(nul), source = nul < 0 ? QByteArray() : in.mid(nul + 1);
        server.Answers({put, source});
        cast = Connect(host + "/live.mp3");
        if (cast)
            FUZZ_CHECK(Accepts(put) || Accepts(source), QString::fromLatin1(in.toHex()));
        else
            CheckRefusal(in);
        break;
    }
    case 1: // SHOUTcast v1
        server.Answers({in});
        cast = Connect(host);
        if (cast)
            FUZZ_CHECK(in.startsWith("OK") && in.contains("\r\n"), QString::fromLatin1(in.toHex()));
        else
            CheckRefusal(in);
        break;
    case 2: // SHOUTcast v2
        server.Answers({in});
        cast = Connect(host + ",1");
        if (cast)
            FUZZ_CHECK(Sc2AllAck(in), QString::fromLatin1(in.toHex()));
        else
            CheckRefusal(in);
        break;
    case 3: { // an administration page of a connected Icecast or SHOUTcast v2 cast
        const bool sc2 = AData[1] & 4;
        server.Answers({sc2 ? Sc2Acks() : QByteArray("HTTP/1.0 200 OK\r\n\r\n"), in});
        cast = Connect(sc2 ? host + ",1" : host + "/live.mp3");
        FUZZ_CHECK(cast, QStringLiteral("the fixed acceptance was refused"));
        if (!sc2 && AData[1] % 4 == 3) {
            if (snd::CastSetTitle(cast, "Title & more", "http://x/"))
                FUZZ_CHECK(HttpStatus(in) / 100 == 2, QString::fromLatin1(in.toHex()));
            break;
        }
        const QByteArray stats = snd::CastStats(cast, AData[1] % 3, "admin:pw");
        if (!stats.isEmpty()) {
            FUZZ_CHECK(HttpStatus(in) / 100 == 2, QString::fromLatin1(in.toHex()));
            FUZZ_CHECK(stats.size() <= in.size(), QString::number(stats.size()));
        } else if (SndErrorGetCode() == sndOk) {
            FUZZ_CHECK(HttpStatus(in) / 100 == 2, QStringLiteral("an empty page"));
        }
        break;
    }
    default: // Icecast through a proxy: the proxy's answer, then the server's on the same connection
        server.Answers({in});
        server.Staged = true;
        SndSetConfigStr(sndConfigCastProxy, QString::fromLatin1(host));
        cast = Connect("127.0.0.1:8000/live.mp3");
        if (cast)
            FUZZ_CHECK(HttpStatus(in) / 100 == 2 && Accepts(in.mid(in.indexOf('\0') + 1)), QString::fromLatin1(in.toHex()));
        else
            CheckRefusal(in);
        SndSetConfigStr(sndConfigCastProxy, QString());
        break;
    }
    if (cast)
        snd::CastClose(cast);
    cast.reset();
    server.Settle();
    server.Staged = false;
    return 0;
}
