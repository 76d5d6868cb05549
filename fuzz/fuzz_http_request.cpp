// The HTTP server's request reading (the remote interface and the stream server share
// it), fed over a loopback connection: every answer is a whole HTTP status line; the
// handler sees only GET, HEAD and POST, bodies within their limits, and a streamed body
// whole.
#include "fuzz_common.h"
#include "platform/net/net_httpserver.h"

#include <arpa/inet.h>
#include <cctype>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint64_t KFormMax = 64 * 1024;
constexpr uint64_t KStreamMax = 256 * 1024;

struct THandler : net::INetRequestHandler
{
    std::mutex Lock;
    std::string Problem; // Lock
    net::TNetReply Handle(net::TNetRequest& ARequest) override
    {
        std::string problem;
        if (ARequest.Method != "GET" && ARequest.Method != "HEAD" && ARequest.Method != "POST")
            problem = "method " + ARequest.Method;
        else if (ARequest.Body.size() > KFormMax)
            problem = "form body of " + std::to_string(ARequest.Body.size());
        else if (ARequest.Streamed && ARequest.BodyFileSize > KStreamMax)
            problem = "streamed body of " + std::to_string(ARequest.BodyFileSize);
        if (!problem.empty()) {
            std::lock_guard g(Lock);
            Problem = problem;
        }
        net::TNetReply r;
        r.Body = "ok";
        return r;
    }
};

std::shared_ptr<THandler> GHandler;
std::shared_ptr<net::TNetHttpServer> GServer;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GHandler = std::make_shared<THandler>();
    net::TNetServerLimits limits;
    limits.HeadMax = 4096;
    limits.FormBodyMax = KFormMax;
    limits.StreamBodyMax = KStreamMax;
    limits.HeadTimeout = std::chrono::milliseconds(300);
    limits.BodyIdle = std::chrono::milliseconds(300);
    limits.WriteTimeout = std::chrono::milliseconds(300);
    limits.Linger = std::chrono::milliseconds(20);
    GServer = net::TNetHttpServer::Create(GHandler, limits);
    // A free port, as the system gives one.
    uint16_t port = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(probe);
    }
    std::string error;
    if (!GServer->Listen(port, true, error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(GServer->Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return 0;
    }
    // In two pieces, so a request split across reads is read too.
    const size_t first = ASize / 2;
    ::send(fd, AData, first, MSG_NOSIGNAL);
    ::send(fd, AData + first, ASize - first, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    ::close(fd);
    if (!reply.empty()) {
        const bool statusLine = reply.size() >= 12 && reply.compare(0, 7, "HTTP/1.") == 0 && std::isdigit(uchar(reply[9])) &&
                                std::isdigit(uchar(reply[10])) && std::isdigit(uchar(reply[11]));
        FUZZ_CHECK(statusLine, QString::fromStdString(reply.substr(0, 80)));
    }
    std::lock_guard g(GHandler->Lock);
    FUZZ_CHECK(GHandler->Problem.empty(), QString::fromStdString(GHandler->Problem));
    return 0;
}
