// A program started while a server runs keeps none of the server's sockets: once the
// server stops, its port is free again and its clients see their connections close,
// however long the program lives on.
#include "platform/net/net_httpserver.h"

#include "support/test_util.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct THello : net::INetRequestHandler
{
    net::TNetReply Handle(net::TNetRequest&) override { return {200, {}, "text/plain", "hi"}; }
};

int Connect(int APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(APort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// True when the peer has closed the connection within AMs.
bool ClosedWithin(int AFd, int AMs)
{
    pollfd p{AFd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, AMs) == 1 && ::recv(AFd, &c, 1, 0) == 0;
}

TEST(NetHttpServer, AProgramStartedMeanwhileHoldsNoSocketOfTheServer)
{
    const int port = TestUtil::FreePort();
    auto server = net::TNetHttpServer::Create(std::make_shared<THello>());
    std::string error;
    ASSERT_TRUE(server->Listen(uint16_t(port), true, error)) << error;
    const int client = Connect(port);
    ASSERT_GE(client, 0);
    const char head[] = "GET / HTTP/1.1\r\n"; // no blank line: the connection stays open
    ASSERT_EQ(::send(client, head, sizeof head - 1, MSG_NOSIGNAL), ssize_t(sizeof head - 1));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->Connections() == 1; }, 5000));

    QProcess child; // Qt hands every descriptor without close-on-exec to the program
    child.start("sleep", {"60"});
    ASSERT_TRUE(child.waitForStarted(5000));
    server->Stop();

    EXPECT_TRUE(ClosedWithin(client, 5000));
    ::close(client);
    auto again = net::TNetHttpServer::Create(std::make_shared<THello>());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return again->Listen(uint16_t(port), true, error); }, 5000)) << error;
    again->Stop();
    child.kill();
    child.waitForFinished(5000);
}

} // namespace
