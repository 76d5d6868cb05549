// A raw HTTP client for the remote-control tests.
#include "remote_client.h"

#include "support/test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <cstring>
#include <future>
#include <random>

// Talks HTTP over plain sockets, so a test controls each byte it sends. RemoteGet builds the
// request text, RemoteConnect opens the socket, and RemoteExchangeHere sends, reads until the
// server closes or falls silent, and splits the reply. RemoteExchange does the same on a second
// thread while the caller's event loop keeps running. Failures give an exchange with Answered
// false, not an exception.
std::string TRemoteExchange::Field(const std::string& AName) const
{
    const QString head = QString::fromStdString(Head);
    for (const QString& line : head.split(QStringLiteral("\r\n"))) {
        const qsizetype colon = line.indexOf(':');
        // The status line has no colon before any field name, so "HTTP/1.1 200 OK" is passed over.
        if (colon > 0 && line.left(colon).compare(QString::fromStdString(AName), Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toStdString();
    }
    return "<none>";
}

int RemoteConnect(int APort, const char* AFrom, int ARcvBuf)
{
    const bool v6 = std::strchr(AFrom, ':') != nullptr; // "::1": to ::1, else to 127.0.0.1
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before connecting, because TCP settles its window scaling from the buffer size during
    // the handshake.
    if (ARcvBuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ARcvBuf, sizeof ARcvBuf);
    bool ok = false;
    if (v6) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(uint16_t(APort));
        ::inet_pton(AF_INET6, AFrom, &to.sin6_addr);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    } else {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, AFrom, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(APort));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        // Binding with port 0 fixes the source address and lets the system pick the port.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
             ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TRemoteExchange RemoteExchangeHere(int APort, const std::string& ARequest, const char* AFrom)
{
    TRemoteExchange r;
    const auto start = std::chrono::steady_clock::now();
    const int fd = RemoteConnect(APort, AFrom);
    if (fd < 0)
        return r;
    size_t sent = 0;
    while (sent < ARequest.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE, and a reply sent before that can still be read
        // below.
        const ssize_t n = ::send(fd, ARequest.data() + sent, ARequest.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string in;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 s limit applies to each wait, not to the whole reply.
        if (::poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, size_t(n));
    }
    ::close(fd);
    r.Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    r.Answered = !in.empty();
    const size_t end = in.find("\r\n\r\n");
    // In "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhi" the mark is at 21: Head takes 23 characters with the
    // last CR LF, and Body starts at 25.
    r.Head = in.substr(0, end == std::string::npos ? in.size() : end + 2);
    r.Body = end == std::string::npos ? std::string() : in.substr(end + 4);
    if (in.compare(0, 9, "HTTP/1.1 ") == 0 || in.compare(0, 9, "HTTP/1.0 ") == 0)
        r.Status = std::atoi(in.c_str() + 9);
    return r;
}

TRemoteExchange RemoteExchange(int APort, const std::string& ARequest, const char* AFrom)
{
    auto f = std::async(std::launch::async, [=] { return RemoteExchangeHere(APort, ARequest, AFrom); });
    // If 60 s pass, get() still blocks until the exchange ends.
    TestUtil::PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    return f.get();
}

std::string RemoteGet(int APort, const std::string& ATarget, const std::string& AExtra, const std::string& AMethod)
{
    // Each line in AExtra must bring its own CR LF; the last one here ends the header.
    return AMethod + " " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(APort) + "\r\n" + AExtra + "\r\n";
}

int RemoteFreePort()
{
    static std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < 1000; ++tries) {
        // Gives ports 20000 to 31999.
        const int port = 20000 + int(random() % 12000);
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        const int no = 0, yes = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(uint16_t(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}
