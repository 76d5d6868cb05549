// Casting an encoder's output to a real icecast2 on loopback (PUT, SHOUTcast v1 through its
// shoutcast-mount), the SOURCE fallback against a small server that refuses PUT, the
// refusals, titles and statistics, a lost server and a frozen one.
#include "platform/net/net_http.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "support/test_icecast.h"
#include "support/test_tone.h"
#include "support/test_ultravox.h"
#include "support/test_util.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using TSource = TestUtil::TTestToneEncoder;

// Encodes raw PCM from standard input to standard output (the two dashes) as constant 128 kbit/s
// MP3. That is the bitrate Cast() announces, and it makes one second of stream 128000 / 8 = 16000
// bytes, the amount the byte counts below are measured against.
QString Lame()
{
    return "lame.exe -r -s 44.1 --cbr --flush -h -b 128 --resample 44.1 - -";
}

// The form of the server address picks the protocol: "host:port/mount" for an Icecast mount,
// "host:port" for SHOUTcast v1 and "host:port,number" for SHOUTcast v2. The station texts are
// fixed here because the tests look for them again in what the servers report. On false the reason
// is in SndErrorGetCode().
bool Cast(TSndHandle enc, const QString& server, const QByteArray& pass = "srcpw",
          const QByteArray& type = "audio/mpeg")
{
    return SndEncodeCastInit(enc, server.toUtf8(), pass, type, "Selvantro Test", "http://example.org/", "Tests",
                             "A tone", "icy-irc:#test\r\n", 128, false);
}

// Atomic because Notify() runs on the library's thread while a test polls. The two are shared by
// the whole file, so a test sets the status to 0 before it waits for one.
std::atomic<int> gLastStatus{0};
std::atomic<int> gNotifies{0};
void Notify(TSndHandle, uint32_t status, void*)
{
    // The status is stored before the count is raised, so whoever sees the new count also sees its
    // status.
    gLastStatus = int(status);
    gNotifies++;
}

// Gives each test its own icecast2, so mounts, titles and listeners of one test cannot show up in
// another's statistics.
class CastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ice = std::make_unique<TTestIcecast>(Dir.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer()) << Ice->ErrorLog().toStdString();
        // The option belongs to the library and not to an encoder, so the tests outside this
        // fixture set it for themselves.
        SndSetConfig(sndConfigNetTimeout, 3000);
        gLastStatus = 0;
        gNotifies = 0;
    }
    // Declared before Ice, so it is destroyed after it: the server's directory still exists while
    // the TTestIcecast object goes away.
    QTemporaryDir Dir;
    std::unique_ptr<TTestIcecast> Ice;
};

TEST_F(CastTest, Mp3AndOggOverPutReachListenersWithStationTextsTitlesAndStatistics)
{
    TSource mp3(Lame());
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1/test.mp3").arg(Ice->Port()))) << SndErrorGetCode();
    // Unpaused after the cast was accepted, so the stream reaches a server that is ready to take
    // it.
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    TSource ogg("oggenc2.exe -Q --ignorelength -r --raw-rate=44100 --raw-chan=2 --raw-bits=16 -b 96 -");
    // Here the login is "user:password", while the MP3 encoder above gives the password alone;
    // both forms must be accepted.
    ASSERT_TRUE(Cast(ogg.Enc, QString("127.0.0.1:%1/test.ogg").arg(Ice->Port()), "source:srcpw", "audio/ogg"));
    ASSERT_TRUE(SndEncodeSetPaused(ogg.Enc, false));

    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/test.mp3"), Dir.path()));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/test.ogg"), Dir.path()));
    // More than 16000 bytes means over a second of the 128 kbit/s stream has been sent.
    EXPECT_GT(SndEncodeGetCount(mp3.Enc, sndEncodeCountCast), 16000);

    ASSERT_TRUE(SndEncodeCastSetTitle(mp3.Enc, "Band - Tune", "http://example.org/tune"));
    QByteArray stats;
    // The title reaches the statistics some time after the call, so they are polled. The lambda
    // keeps each reply in stats, and the checks that follow read the very reply that held the
    // title.
    EXPECT_TRUE(
        TestUtil::WaitUntil([&] { return (stats = Ice->Stats()).contains("<title>Band - Tune</title>"); }, 5000));
    EXPECT_TRUE(stats.contains("<server_name>Selvantro Test</server_name>")) << stats.toStdString();
    EXPECT_TRUE(stats.contains("<genre>Tests</genre>"));
    EXPECT_TRUE(stats.contains("<server_description>A tone</server_description>"));
    const QByteArray clients = SndEncodeCastGetStats(mp3.Enc, sndStatsIce, "admin:adminpw");
    EXPECT_TRUE(clients.contains("/test.mp3")) << clients.toStdString();
    // A wrong admin password gives an empty result, and the error code tells it apart from empty
    // statistics. The code is read at once, since it belongs to the last call.
    EXPECT_TRUE(SndEncodeCastGetStats(mp3.Enc, sndStatsIce, "admin:wrong").isEmpty());
    EXPECT_EQ(SndErrorGetCode(), sndErrCastDenied);
}

TEST_F(CastTest, ShoutcastV1ThroughTheShoutcastMount)
{
    TSource mp3(Lame());
    // No mount in the address selects SHOUTcast v1. The server decides where such a source
    // appears, so the listener below asks for ShoutcastMount() and not for a name chosen here.
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1").arg(Ice->Port()))) << SndErrorGetCode();
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url(TTestIcecast::ShoutcastMount()), Dir.path()));
    EXPECT_TRUE(SndEncodeCastSetTitle(mp3.Enc, "Sc - One", {})) << SndErrorGetCode();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Ice->Stats().contains("<title>Sc - One</title>"); }, 5000))
        << Ice->Stats().toStdString();
}

TEST_F(CastTest, RefusalsAndUnreachableServers)
{
    TSource mp3(Lame());
    // One encoder is used for all the attempts: a refused cast must leave it free for another try,
    // otherwise the later calls would fail for the wrong reason.
    EXPECT_FALSE(Cast(mp3.Enc, QString("127.0.0.1:%1/test.mp3").arg(Ice->Port()), "wrong"));
    EXPECT_EQ(SndErrorGetCode(), sndErrCastDenied);
    EXPECT_FALSE(Cast(mp3.Enc, QString("127.0.0.1:%1").arg(Ice->Port()), "wrong")); // SHOUTcast v1
    EXPECT_EQ(SndErrorGetCode(), sndErrCastDenied);
    const TestUtil::TClosedPort closed;
    // Nobody listens on this port, so the failure is one of opening the connection and must not be
    // reported as a denied login.
    EXPECT_FALSE(Cast(mp3.Enc, QString("127.0.0.1:%1/x.mp3").arg(closed.Port())));
    EXPECT_EQ(SndErrorGetCode(), sndErrFileOpen);
    // An address that cannot be split into host and port is a parameter error, distinct from a
    // server that cannot be reached.
    EXPECT_FALSE(Cast(mp3.Enc, "no port"));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
}

// A small source server that refuses PUT and takes SOURCE, recording what it was sent.
class TNoPutServer
{
public:
    // AStall: after taking the source it reads nothing more, with a small receive buffer.
    // APutAnswer: what a PUT gets before the connection closes.
    explicit TNoPutServer(bool AStall = false, const char* APutAnswer = "HTTP/1.0 405 Method Not Allowed\r\n\r\n")
        : Stall(AStall), PutAnswer(APutAnswer)
    {
        // The small receive buffer makes a stalled connection fill up soon; 0 is passed when the
        // server does read.
        Fd = TestUtil::ListenLoopback(&Port, 4, Stall ? 4096 : 0);
        // Started in the constructor's body, when the socket and all other members are ready,
        // because Run() uses them at once.
        Thread = std::thread([this] { Run(); });
    }
    ~TNoPutServer()
    {
        // Quit ends the stall loop and the shutdown wakes a blocked accept, so Run() returns. Both
        // must come before the join, which would otherwise wait for ever.
        Quit = true;
        shutdown(Fd, SHUT_RDWR);
        close(Fd);
        Thread.join();
    }
    void Run()
    {
        // Two connections are served, one after the other: the refused PUT and the SOURCE that
        // follows it. A test that needs another pair makes a new server.
        for (int n = 0; n < 2; n++) {
            const int c = accept(Fd, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray req;
            char buf[4096];
            // Reads up to the blank line that ends the request head. Stream bytes that arrive in
            // the same read are not counted in Data.
            while (!req.contains("\r\n\r\n")) {
                const ssize_t r = read(c, buf, sizeof buf);
                if (r <= 0)
                    break;
                req.append(buf, r);
            }
            {
                // Recorded before the answer is written, so once Cast() has returned successfully
                // both request lines are in the list.
                std::lock_guard g(Mx);
                Requests.append(req.left(req.indexOf("\r\n")));
            }
            if (req.startsWith("PUT ")) {
                (void)!write(c, PutAnswer, strlen(PutAnswer));
                // Closing after the refusal makes the client open a second connection for its
                // SOURCE request.
                close(c);
                continue;
            }
            const char* ok = "HTTP/1.0 200 OK\r\n\r\n";
            (void)!write(c, ok, strlen(ok));
            // The connection stays open but unread, so the sender sees no error, only a socket
            // that takes no more. Quit is looked at every 20 ms.
            while (Stall && !Quit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Stops at 20000 bytes, the amount the fallback test waits for, or when the peer
            // closes.
            for (int i = 0; i < 200 && Data < 20000; i++) {
                const ssize_t r = read(c, buf, sizeof buf);
                if (r <= 0)
                    break;
                Data += r;
            }
            close(c);
        }
    }
    int Fd, Port;
    const bool Stall;
    // Keeps the pointer and not a copy, so the text must outlive the server; the tests pass string
    // literals.
    const char* const PutAnswer;
    std::atomic<bool> Quit{false};
    // Guards Requests, which the server's thread fills and the tests read. Quit and Data are
    // atomic and need no lock.
    std::mutex Mx;
    QList<QByteArray> Requests;
    std::atomic<int64_t> Data{0};
    std::thread Thread;
};

TEST(CastFallback, SourceIsTriedWhenPutIsRefused)
{
    SndSetConfig(sndConfigNetTimeout, 3000);
    TNoPutServer server;
    TSource mp3(Lame());
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1/old.mp3").arg(server.Port))) << SndErrorGetCode();
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    // Proves that the stream itself flows after the SOURCE answer, beyond the handshake being
    // accepted.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return server.Data >= 20000; }));
    std::lock_guard g(server.Mx);
    // The order shows PUT is tried first, and the versions differ: HTTP/1.1 for PUT, HTTP/1.0 for
    // the older SOURCE method.
    EXPECT_EQ(server.Requests, (QList<QByteArray>{"PUT /old.mp3 HTTP/1.1", "SOURCE /old.mp3 HTTP/1.0"}));
}

// A status is three digits: a signed one or one of more digits is no acceptance, so SOURCE
// is tried next.
TEST(CastFallback, AStatusLineIsReadStrictly)
{
    SndSetConfig(sndConfigNetTimeout, 3000);
    // 4294967496 is 2^32 + 200, which a reader that wraps at 32 bits would take for 200. A lenient
    // number parser would accept the sign of the second answer and the extra space of the third.
    for (const char* answer : {"HTTP/1.0 4294967496 OK\r\n\r\n", "HTTP/1.0 +200 OK\r\n\r\n", "HTTP/1.0  200 OK\r\n\r\n"}) {
        TNoPutServer server(false, answer);
        TSource mp3(Lame());
        ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1/old.mp3").arg(server.Port))) << answer;
        std::lock_guard g(server.Mx);
        // The second line is the proof: had the PUT answer passed as a success, no SOURCE would
        // have been sent.
        EXPECT_EQ(server.Requests, (QList<QByteArray>{"PUT /old.mp3 HTTP/1.1", "SOURCE /old.mp3 HTTP/1.0"})) << answer;
    }
}

TEST_F(CastTest, ALostServerIsNotified)
{
    TSource mp3(Lame());
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1/test.mp3").arg(Ice->Port())));
    ASSERT_TRUE(SndEncodeSetNotify(mp3.Enc, Notify, nullptr));
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    // Waits until over a second of MP3 has gone out, so the kill hits a running cast and not one
    // still starting.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return SndEncodeGetCount(mp3.Enc, sndEncodeCountCast) > 16000; }));
    Ice->Kill();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return gLastStatus == int(SND_ENCODE_NOTIFY_CAST); }, 15000));
    // Taken after the loss was reported. Stopping the encoder by hand must not notify as well, and
    // the 200 ms below give a stray notification time to arrive before the count is compared.
    const int n = gNotifies;
    EXPECT_TRUE(SndEncodeStop(mp3.Enc));
    TestUtil::Pump(200);
    EXPECT_EQ(gNotifies, n);
}

TEST(CastStall, AServerThatStopsReadingMakesTheCastDropWhileTheEncoderGoesOn)
{
    SndSetConfig(sndConfigNetTimeout, 3000);
    gLastStatus = 0;
    TNoPutServer server(true);
    TSource mp3(Lame());
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1/stall.mp3").arg(server.Port)));
    ASSERT_TRUE(SndEncodeSetNotify(mp3.Enc, Notify, nullptr));
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    // The wait is long because the buffers on both sides of the connection must fill before
    // anything has to be dropped.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return SndEncodeGetCount(mp3.Enc, sndEncodeCountCastDropped) > 0; }, 30000));
    // Notifications arrive on the library's thread, after the drop.
    EXPECT_TRUE(TestUtil::WaitUntil([] { return gLastStatus == int(SND_ENCODE_NOTIFY_CAST_TIMEOUT); }, 5000));
    // The encoder's own output is counted apart from what was cast. Another 16000 bytes, a second
    // of MP3, after the drop show that the stuck server does not hold the encoder up.
    const int64_t out = SndEncodeGetCount(mp3.Enc, sndEncodeCountOut);
    EXPECT_TRUE(
        TestUtil::WaitUntil([&] { return SndEncodeGetCount(mp3.Enc, sndEncodeCountOut) > out + 16000; }, 10000));
    SndEncodeStop(mp3.Enc);
}

} // namespace

namespace {

// ---------------------------------------------------------------- SHOUTcast v2

using TUltravoxServer = TTestUltravoxServer;
using TestUtil::XteaDecipher;

TEST(CastShoutcast2, HandshakeDataTitlesAndArtworkInUltravoxMessages)
{
    SndSetConfig(sndConfigNetTimeout, 3000);
    QTemporaryDir dir;
    {
        // The refusal has its own server, encoder and scope, so all of it is gone before the
        // accepted cast starts.
        TUltravoxServer refuse;
        TSource mp3(Lame());
        EXPECT_FALSE(Cast(mp3.Enc, QString("127.0.0.1:%1,3").arg(refuse.Port), "dj:wrong"));
        EXPECT_EQ(SndErrorGetCode(), sndErrCastDenied);
    }
    TUltravoxServer server;
    TSource mp3(Lame());
    // The 3 after the comma comes back in the login message below as the second field of "2.1:3".
    ASSERT_TRUE(Cast(mp3.Enc, QString("127.0.0.1:%1,3").arg(server.Port), "dj:sc2pass")) << SndErrorGetCode();
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    QList<int> types;
    for (const auto& m : server.Messages())
        types.append(m.Type);
    // Compares the order as well as the set: the handshake must have run through all of these by
    // the time Cast() has returned and the encoder is unpaused.
    EXPECT_EQ(types,
              (QList<int>{0x1009, 0x1001, 0x1040, 0x1002, 0x1003, 0x1008, 0x1100, 0x1101, 0x1102, 0x1103, 0x1004}));
    // The payload of the second message has four fields parted by colons. The third is the user
    // name, enciphered with the key "foobar" that the check uses to read it back.
    const QList<QByteArray> login = server.Messages()[1].Payload.split(':');
    ASSERT_EQ(login.size(), 4);
    EXPECT_EQ(login[0] + ":" + login[1], "2.1:3");
    EXPECT_EQ(XteaDecipher(login[2], "foobar"), "dj");
    EXPECT_EQ(server.Messages()[2].Payload, "audio/mpeg");
    // The 128 kbit/s given to Cast(), in bits per second and sent twice.
    EXPECT_EQ(server.Messages()[3].Payload, "128000:128000");
    EXPECT_EQ(server.Messages()[6].Payload, "Selvantro Test");

    // The title holds &, < and >, which must arrive escaped because it travels inside XML.
    ASSERT_TRUE(SndEncodeCastSetTitle(mp3.Enc, "A & B - <Tune>", {}));
    const QByteArray art(20000, 'x'); // more than one message at the server's payload limit of 8000
    ASSERT_TRUE(SndEncodeCastSendMeta(mp3.Enc, 0x4101, art));
    QByteArray audio;
    // Messages() gives the messages from the start, so each poll clears the audio and builds it
    // anew. 40000 bytes are 2.5 seconds of MP3, enough for the decoding check at the end.
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        audio.clear();
        for (const auto& m : server.Messages())
            if (m.Type == 0x7000)
                audio += m.Payload;
        return audio.size() > 40000;
    }));
    int titles = 0;
    QByteArray artwork;
    QList<int> pieces;
    for (const auto& m : server.Messages()) {
        // The limit covers the six header bytes too, which leaves at most 7994 for data; 20000
        // bytes of artwork therefore need three messages.
        EXPECT_LE(m.Payload.size(), 8000);
        if (m.Type == 0x3902) {
            titles++;
            EXPECT_TRUE(m.Payload.mid(6).contains("<TIT2>A &amp; B - &lt;Tune&gt;</TIT2>")) << m.Payload.toStdString();
            // The title fits in one message, so its header says piece 1 of a span of 1.
            EXPECT_EQ(m.Payload.left(6).toHex(), "000100010001");
        }
        if (m.Type == 0x4101) {
            // Bytes 4 and 5 hold the piece number, high byte first: 0x00 0x02 is piece 2.
            pieces.append(uint8_t(m.Payload[4]) << 8 | uint8_t(m.Payload[5]));
            EXPECT_EQ(uint8_t(m.Payload[3]), 3); // the span
            // Without the six header bytes, the pieces joined in order of arrival must give the
            // artwork back unchanged.
            artwork += m.Payload.mid(6);
        }
    }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(pieces, (QList<int>{1, 2, 3}));
    EXPECT_EQ(artwork, art);
    // The audio messages carry the MP3 stream whole.
    const QString file = dir.filePath("sc2.mp3");
    TestUtil::WriteFile(file, audio);
    QProcess d;
    d.start("ffmpeg", {"-v", "quiet", "-i", file, "-f", "f32le", "-ac", "1", "-"});
    d.waitForFinished(30000);
    // Mono 32-bit floats at 44100 Hz take 4 * 44100 bytes a second, so more than a second must
    // have decoded.
    EXPECT_GT(d.readAllStandardOutput().size(), 4 * 44100);
}

} // namespace

namespace {

TEST(Encode, AnEncoderFreedWithItsChannelIsReportedTerminated)
{
    gLastStatus = 0;
    TSource mp3(Lame());
    ASSERT_TRUE(SndEncodeSetNotify(mp3.Enc, Notify, nullptr));
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    // The test's own reading ends first, so it does not pull from the channel while that is being
    // freed.
    mp3.StopReading();
    ASSERT_TRUE(SndChannelFree(mp3.Chan));
    // Polled, because the notification may come after SndChannelFree() has returned.
    EXPECT_TRUE(TestUtil::WaitUntil([] { return gLastStatus == int(SND_ENCODE_NOTIFY_FREE); }));
    EXPECT_EQ(SndEncodeIsActive(mp3.Enc), sndEncodeStopped);
    EXPECT_FALSE(SndEncodeStop(mp3.Enc)); // already gone
}

} // namespace

namespace {

// An HTTP proxy that takes CONNECT requests and relays both ways; keeps the request lines.
class TConnectProxy
{
public:
    TConnectProxy()
    {
        Fd = TestUtil::ListenLoopback(&Port, 8);
        Thread = std::thread([this] {
            for (;;) {
                const int c = accept(Fd, nullptr, nullptr);
                if (c < 0)
                    return;
                // The accepting thread alone adds to Relays; each connection gets its own thread,
                // so a long cast does not block the next one.
                Relays.emplace_back([this, c] { Relay(c); });
            }
        });
    }
    ~TConnectProxy()
    {
        Quit = true;
        shutdown(Fd, SHUT_RDWR);
        close(Fd);
        // The accepting thread is joined first, since it may still add a relay. Only then is the
        // list stable enough to walk.
        Thread.join();
        for (auto& t : Relays)
            t.join();
    }
    QList<QByteArray> Requests()
    {
        std::lock_guard g(Mx);
        return Lines;
    }
    int Port, Fd;

private:
    void Relay(int c)
    {
        QByteArray head;
        char buf[8192];
        while (!head.contains("\r\n\r\n")) {
            // One byte at a time, so nothing beyond the blank line is consumed: whatever follows
            // belongs to the tunnelled connection and must be relayed.
            const ssize_t r = read(c, buf, 1);
            if (r <= 0) {
                close(c);
                return;
            }
            head.append(buf, r);
        }
        const QByteArray line = head.left(head.indexOf("\r\n"));
        {
            std::lock_guard g(Mx);
            Lines.append(line);
        }
        const QList<QByteArray> parts = line.split(' ');
        const int colon = parts.value(1).lastIndexOf(':');
        const int u =
            parts.value(0) == "CONNECT" ? TestUtil::ConnectLoopback(parts.value(1).mid(colon + 1).toInt()) : -1;
        if (u < 0) {
            const char* no = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
            (void)!write(c, no, strlen(no));
            close(c);
            close(u);
            return;
        }
        const char* ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        (void)!write(c, ok, strlen(ok));
        pollfd p[2] = {{c, POLLIN, 0}, {u, POLLIN, 0}};
        // The 200 ms limit lets an idle relay notice Quit, so the destructor's joins come to an
        // end.
        while (!Quit && poll(p, 2, 200) >= 0) {
            bool done = false;
            for (int i = 0; i < 2; i++)
                if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    // A hang-up or an error is read as well: the read then returns 0 or less and
                    // ends the relay. p[1 - i] is the other side, and when one side ends both are
                    // closed.
                    const ssize_t r = read(p[i].fd, buf, sizeof buf);
                    if (r <= 0 || write(p[1 - i].fd, buf, size_t(r)) != r)
                        done = true;
                }
            if (done)
                break;
        }
        close(c);
        close(u);
    }
    std::atomic<bool> Quit{false};
    std::mutex Mx;
    QList<QByteArray> Lines;
    std::thread Thread;
    std::vector<std::thread> Relays;
};

TEST_F(CastTest, TheCastingProxyCarriesTheConnection)
{
    TConnectProxy proxy;
    ASSERT_TRUE(SndSetConfigStr(sndConfigCastProxy, QString("127.0.0.1:%1").arg(proxy.Port)));
    TSource mp3(Lame());
    const bool ok = Cast(mp3.Enc, QString("127.0.0.1:%1/proxied.mp3").arg(Ice->Port()));
    // Cleared before the result is asserted, since a failed ASSERT leaves the test and would keep
    // the option set for those that follow. The connection already made stays on the proxy.
    SndSetConfigStr(sndConfigCastProxy, QString());
    ASSERT_TRUE(ok) << SndErrorGetCode();
    ASSERT_TRUE(SndEncodeSetPaused(mp3.Enc, false));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/proxied.mp3"), Dir.path()));
    ASSERT_FALSE(proxy.Requests().isEmpty());
    // The CONNECT line must name the icecast server and not the proxy's own port.
    EXPECT_EQ(proxy.Requests()[0], QString("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(Ice->Port()).toUtf8());
}

} // namespace
