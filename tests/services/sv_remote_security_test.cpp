// The remote-control server's guards: passwords, back-off, Host and Origin, request limits.
#include "sv_remote_test_fixture.h"
#include "support/remote_binary.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <cstring>

#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

void RegisterProbe()
{
    static const bool done = [] {
        RegisterRemoteAction({QStringLiteral("sprobe"), TRemoteReplyKind::Text, true,
                              [](const TRemoteCall&) { return TRemoteReply::MakeText(QStringLiteral("yes")); }});
        RegisterRemoteAction({QStringLiteral("sbig"), TRemoteReplyKind::Bytes, true, [](const TRemoteCall&) {
                                  TRemoteReply r;
                                  r.Kind = TRemoteReplyKind::Bytes;
                                  r.Bytes = QByteArray(32 << 20, 'x');
                                  return r;
                              }});
        RegisterRemoteAction({QStringLiteral("sslow"), TRemoteReplyKind::Text, true, [](const TRemoteCall&) {
                                  std::this_thread::sleep_for(20ms);
                                  return TRemoteReply::MakeText(QStringLiteral("yes"));
                              }});
        return true;
    }();
    (void)done;
}

// Whether the server closed the socket without a byte, within a few seconds.
bool ClosedUnanswered(int AFd)
{
    pollfd p{AFd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    char c;
    return ::recv(AFd, &c, 1, 0) <= 0;
}

class RemoteSecurity : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        RegisterProbe();
    }
    std::string Probe(const std::string& APass) { return "/?action=sprobe" + (APass.empty() ? "" : "&pass=" + APass); }
};

} // namespace

TEST_F(RemoteSecurity, PasswordsByPeer)
{
    struct TRow
    {
        const char* Password; // set on the station
        const char* Given;
        const char* From;
        const char* Body;
    } rows[] = {
        {"top secret", "top+secret", "127.0.0.1", "yes"},
        {"top secret", "top+secret", "127.0.0.2", "yes"},
        {"top secret", "top", "127.0.0.1", "E001: Wrong password"},
        {"top secret", "", "127.0.0.2", "E001: Wrong password"},
        {"", "", "127.0.0.1", "yes"},
        {"", "", "::1", "yes"},
        {"", "x", "127.0.0.1", "E001: Wrong password"},
        {"", "", "127.0.0.2", "E001: Wrong password"},
    };
    for (const auto& row : rows) {
        PlayerIni()->RemotePassword = QString::fromUtf8(row.Password);
        StartRemoteControl();
        const auto r = Get(Probe(row.Given), {}, row.From);
        EXPECT_EQ(r.Body, row.Body) << row.Password << " / " << row.Given << " / " << row.From;
        if (std::string(row.Body) != "yes") {
            EXPECT_GE(r.Took, 200ms);
        }
    }
    const QStringList log = Log();
    EXPECT_TRUE(log.contains(
        QStringLiteral("1|Remote (API): request from another machine refused: no password is set [127.0.0.2]")))
        << log.join('\n').toStdString();
    // Without a password, loopback fails only by giving one: a wrong password, not another machine.
    EXPECT_TRUE(log.contains(QStringLiteral("1|Remote (API): wrong password [127.0.0.1]"))) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains(
        QStringLiteral("1|Remote (API): request from another machine refused: no password is set [127.0.0.1]")));
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("3|"))) << line.toStdString();
    }
}

TEST_F(RemoteSecurity, RepeatedFailuresFoldIntoOneLine)
{
    Start();
    std::vector<std::future<TRemoteExchange>> tries;
    for (int i = 0; i < 3; ++i)
        tries.push_back(std::async(std::launch::async, [port = Port(), this] {
            return RemoteExchangeHere(port, RemoteGet(port, Probe("guess")));
        }));
    for (auto& t : tries)
        EXPECT_EQ(t.get().Body, "E001: Wrong password");
    EXPECT_EQ(Log(), QStringList{QStringLiteral("1|Remote (API): wrong password [127.0.0.1]")});
}

TEST(RemoteBackoff, GrowsDoublingToItsCapAndForgets)
{
    auto now = std::chrono::steady_clock::time_point() + 1h;
    TRemoteBackoff backoff(2, [&] { return now; });
    std::vector<long> delays;
    for (int i = 0; i < 12; ++i) {
        delays.push_back(long(backoff.Failure("a").count()));
        now += 1s;
    }
    EXPECT_EQ(delays, (std::vector<long>{200, 200, 200, 200, 400, 800, 1600, 3200, 6400, 10000, 10000, 10000}));
    EXPECT_TRUE(backoff.InBackoff("a"));
    // One connection at a time while in back-off; others are served freely.
    auto first = backoff.Admit("a");
    EXPECT_TRUE(first);
    EXPECT_FALSE(backoff.Admit("a"));
    auto other1 = backoff.Admit("b"), other2 = backoff.Admit("b");
    EXPECT_TRUE(other1 && other2);
    first.reset();
    EXPECT_TRUE(backoff.Admit("a"));
    // Ten minutes on, the failures have gone.
    now += 10min;
    EXPECT_FALSE(backoff.InBackoff("a"));
    EXPECT_EQ(backoff.Failure("a").count(), 200);
    // The table is bounded: the oldest peer goes.
    now += 1s;
    backoff.Failure("b");
    now += 1s;
    backoff.Failure("c");
    EXPECT_EQ(backoff.Peers(), 2u);
}

TEST(RemoteLogFold, OneLineAMinute)
{
    auto now = std::chrono::steady_clock::time_point() + 1h;
    TRemoteLogFold fold([&] { return now; });
    EXPECT_EQ(fold.Line("p|pass", "wrong"), "wrong");
    EXPECT_EQ(fold.Line("p|pass", "wrong"), "");
    EXPECT_EQ(fold.Line("q|pass", "wrong q"), "wrong q");
    EXPECT_EQ(fold.Line("p|pass", "wrong"), "");
    now += 61s;
    EXPECT_EQ(fold.Line("p|pass", "wrong"), "wrong (2 more)");
}

TEST_F(RemoteSecurity, BackedOffPeerGetsOneConnection)
{
    Start();
    std::vector<std::future<TRemoteExchange>> tries;
    for (int i = 0; i < 5; ++i)
        tries.push_back(std::async(std::launch::async, [port = Port(), this] {
            return RemoteExchangeHere(port, RemoteGet(port, Probe("guess")), "127.0.0.2");
        }));
    for (auto& t : tries)
        t.get();
    const int held = RemoteConnect(Port(), "127.0.0.2");
    ASSERT_GE(held, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([] { return RemoteControlConnections() == 1; }));
    const int second = RemoteConnect(Port(), "127.0.0.2");
    EXPECT_TRUE(ClosedUnanswered(second));
    // Another peer is served while the held connection stays open.
    EXPECT_EQ(Get(Probe("top+secret")).Body, "yes");
    pollfd p{held, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0); // neither answered nor closed
    ::close(second);
    ::close(held);
}

TEST_F(RemoteSecurity, HostAndOrigin)
{
    Start();
    const std::string port = std::to_string(Port());
    const std::string target = "/?pass=top+secret&action=sprobe";
    struct TRow
    {
        std::string Fields; // the header lines after the request line
        int Status;
    } rows[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", 200},
        {"Host: [::1]:" + port + "\r\n", 200},
        {"Host: LOCALHOST\r\n", 200},
        {"", 200},
        {"Host: evil.example\r\n", 403},
        {"Host: evil.example:" + port + "\r\n", 403},
        {"Host: 127.1\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 200},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", 403},
        {"Origin: http://127.0.0.1:" + port + "\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: cross-site\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nSec-Fetch-Site: same-origin\r\n", 200},
        {"Host: 127.0.0.1:" + port + "\r\nReferer: http://evil.example/page\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nReferer: http://127.0.0.1:" + port + "/panel.html\r\n", 200},
    };
    for (const auto& row : rows) {
        const auto r = RemoteExchange(Port(), "GET " + target + " HTTP/1.1\r\n" + row.Fields + "\r\n");
        EXPECT_EQ(r.Status, row.Status) << row.Fields;
        EXPECT_EQ(r.Body, row.Status == 403 ? "E: Forbidden" : "yes") << row.Fields;
    }
}

TEST_F(RemoteSecurity, HeadAndBodyLimits)
{
    Start();
    const std::string line = "GET /?pass=top+secret&action=sprobe&pad=";
    const std::string tail = " HTTP/1.1\r\n\r\n";
    // The request line alone over the limit, or the head to its blank line at ASize bytes.
    auto head = [&](size_t ASize, bool AInLine) {
        if (AInLine)
            return line + std::string(ASize - line.size(), 'a') + tail;
        const std::string start = line + " HTTP/1.1\r\nX-Pad: ";
        return start + std::string(ASize - start.size() - 4, 'b') + "\r\n\r\n";
    };
    EXPECT_EQ(RemoteExchange(Port(), head(16385, true)).Status, 414);
    EXPECT_EQ(RemoteExchange(Port(), head(16384, false)).Body, "yes");
    EXPECT_EQ(RemoteExchange(Port(), head(16385, false)).Status, 431);

    auto form = [&](size_t ASize) {
        std::string body = "pass=top+secret&action=sprobe&pad=";
        body += std::string(ASize - body.size(), 'c');
        return "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    EXPECT_EQ(RemoteExchange(Port(), form(4 << 20)).Body, "yes");
    EXPECT_EQ(RemoteExchange(Port(), form((4 << 20) + 1)).Status, 413);
}

TEST_F(RemoteSecurity, SlowHeadsAndStalledReadersAreClosed)
{
    net::TNetServerLimits limits;
    limits.MaxConnections = 1;
    limits.HeadTimeout = 1500ms;
    limits.WriteTimeout = 1000ms;
    SetRemoteServerLimits(limits);
    Start();
    // One byte a second never completes a head within its time.
    const int slow = RemoteConnect(Port());
    ASSERT_TRUE(TestUtil::PumpUntil([] { return RemoteControlConnections() == 1; }));
    bool closed = false;
    for (int i = 0; i < 10 && !closed; ++i) {
        closed = ::send(slow, "G", 1, MSG_NOSIGNAL) != 1;
        pollfd p{slow, POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0)
            closed = true;
    }
    EXPECT_TRUE(closed);
    ::close(slow);
    // Its slot serves the next client.
    EXPECT_EQ(Get("/?pass=top+secret&action=sprobe").Body, "yes");

    // A client that never reads a large reply is closed at the write time-out.
    const int stalled = RemoteConnect(Port(), "127.0.0.1", 4096);
    const std::string req = RemoteGet(Port(), "/?pass=top+secret&action=sbig");
    ASSERT_EQ(::send(stalled, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    EXPECT_TRUE(TestUtil::PumpUntil([] { return RemoteControlConnections() == 0; }, 8000));
    ::close(stalled);
}

TEST_F(RemoteSecurity, TwentySixthConnectionClosedUnanswered)
{
    Start();
    std::vector<int> open;
    for (int i = 0; i < 25; ++i) {
        open.push_back(RemoteConnect(Port()));
        ASSERT_GE(open.back(), 0);
    }
    ASSERT_TRUE(TestUtil::PumpUntil([] { return RemoteControlConnections() == 25; }));
    const int extra = RemoteConnect(Port());
    EXPECT_TRUE(ClosedUnanswered(extra));
    ::close(extra);
    for (int fd : open)
        ::close(fd);
    ASSERT_TRUE(TestUtil::PumpUntil([] { return RemoteControlConnections() == 0; }));
    EXPECT_EQ(Get("/?pass=top+secret&action=sprobe").Body, "yes");
}

// More clients at once than there are slots: the extra ones wait a moment for a slot
// instead of being closed, and every one is answered.
TEST_F(RemoteSecurity, ABurstLargerThanTheSlotsIsAnswered)
{
    net::TNetServerLimits limits;
    limits.MaxConnections = 2;
    limits.Reserved = 0;
    SetRemoteServerLimits(limits);
    Start();
    std::vector<std::future<TRemoteExchange>> burst;
    for (int i = 0; i < 8; ++i)
        burst.push_back(std::async(std::launch::async, [port = Port()] {
            return RemoteExchangeHere(port, RemoteGet(port, "/?pass=top+secret&action=sslow"));
        }));
    for (auto& b : burst)
        EXPECT_EQ(b.get().Body, "yes");
}

// A client that sends its requests one after another and closes each socket only later
// must not find the slot of its answered request still taken.
TEST_F(RemoteSecurity, AnAnsweredConnectionFreesItsSlotBeforeTheClientCloses)
{
    net::TNetServerLimits limits;
    limits.MaxConnections = 1;
    SetRemoteServerLimits(limits);
    Start();
    const std::string req = RemoteGet(Port(), "/?pass=top+secret&action=sprobe");
    std::vector<int> kept;
    for (int i = 0; i < 3; ++i) {
        const int fd = RemoteConnect(Port());
        ASSERT_GE(fd, 0);
        kept.push_back(fd);
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
        // Read the whole reply, up to the server's end of it; this side stays open.
        std::string reply;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, size_t(n));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << "request " << i << ": " << reply;
        EXPECT_TRUE(reply.ends_with("yes")) << "request " << i;
    }
    EXPECT_EQ(RemoteControlConnections(), 0);
    for (int fd : kept)
        ::close(fd);
}

// What a client still sends after its request is read and dropped until it closes, so its
// reply is never lost to a reset; one that keeps sending is closed when the linger is over.
TEST_F(RemoteSecurity, AnsweredClientsAreDrainedForTheirLinger)
{
    net::TNetServerLimits limits;
    // Long enough for a busy machine's server to read all of the junk within it.
    limits.Linger = 5000ms;
    SetRemoteServerLimits(limits);
    Start();
    const std::string req = RemoteGet(Port(), "/?pass=top+secret&action=sprobe");
    // More than the sockets' buffers hold: the server must keep reading for the send to end.
    const std::string junk(32 << 20, 'j');
    // Sent with the request, and more once the reply is in.
    const int fd = RemoteConnect(Port());
    ASSERT_GE(fd, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::send(fd, (req + junk.substr(0, 16 * 1024)).data(), req.size() + 16 * 1024, MSG_NOSIGNAL),
              ssize_t(req.size() + 16 * 1024));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), ssize_t(junk.size()));
    std::string reply;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, size_t(n));
    EXPECT_EQ(n, 0) << std::strerror(errno); // the server's end, not a reset
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_TRUE(reply.ends_with("yes"));
    // Still read within the linger; closed after it (the peer's reset fails a send).
    const auto start = std::chrono::steady_clock::now();
    bool reset = false;
    while (!reset && std::chrono::steady_clock::now() - start < 10s) {
        std::this_thread::sleep_for(50ms);
        reset = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1;
    }
    EXPECT_TRUE(reset);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 4900ms);
    ::close(fd);
    EXPECT_EQ(Get("/?pass=top+secret&action=sprobe").Body, "yes");
}

TEST_F(RemoteSecurity, BinaryBodies)
{
    Start();
    auto post = [&](const QString& APassword, int32_t AType, const std::string& ARest) {
        std::string body;
        const QByteArray pw(reinterpret_cast<const char*>(APassword.utf16()), APassword.size() * 2);
        body += char(pw.size());
        body += pw.toStdString();
        for (int k = 0; k < 4; ++k)
            body += char((uint32_t(AType) >> (8 * k)) & 0xFF);
        body += ARest;
        return "POST / HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto r = RemoteExchange(Port(), post("wrong", 1, "zip"));
    EXPECT_EQ(r.Status, 400);
    EXPECT_EQ(r.Body, "E: Incorrect password");
    EXPECT_GE(r.Took, 200ms);
    r = RemoteExchange(Port(), post("top secret", 1, "zip"));
    EXPECT_EQ(r.Body, "E: Incorrect type"); // no package handler yet

    TRemoteBinaryPost seen;
    SetRemoteBinaryHandler([&](const TRemoteBinaryPost& APost, TRemoteReply& AReply) {
        seen = APost;
        seen.Rest +=
            TestUtil::ReadFile(APost.BodyFile) == "<missing>" ? QByteArray() : TestUtil::ReadFile(APost.BodyFile);
        AReply = TRemoteReply();
    });
    const std::string package(300000, 'z');
    r = RemoteExchange(Port(), post("top secret", 1, package));
    SetRemoteBinaryHandler({});
    EXPECT_EQ(r.Body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    EXPECT_EQ(seen.Type, 1);
    EXPECT_EQ(seen.Rest.toStdString(), package);
    EXPECT_FALSE(QFile::exists(seen.BodyFile)); // removed after the handler
    EXPECT_EQ(RemoteExchange(Port(), post("top secret", 2, "x")).Body, "E: Incorrect type");
}

// The binary password is UTF-16LE as it stands: a leading U+FEFF or U+FFFE is part of it.
TEST_F(RemoteSecurity, BinaryPasswordTakesNoByteOrderMark)
{
    for (const QString& password : {QStringLiteral("\uFEFFab"), QStringLiteral("\uFFFEab")}) {
        PlayerIni()->RemotePassword = password;
        StartRemoteControl();
        const auto post = [&](const QString& AGiven) {
            const std::string body = RemoteBinaryHead(AGiven, 7).toStdString();
            return "POST / HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        };
        EXPECT_EQ(RemoteExchange(Port(), post(password)).Body, "E: Incorrect type") << password.toStdString();
        EXPECT_EQ(RemoteExchange(Port(), post(password.mid(1))).Body, "E: Incorrect password") << password.toStdString();
    }
}
