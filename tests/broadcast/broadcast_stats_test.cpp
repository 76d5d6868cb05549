// The listener statistics reader: counts from a real icecast2 on loopback (through an output's
// cast and through a separate statistics server), from a SHOUTcast admin-page fake, from the
// built-in server; the peak rule, skipped and replaced outputs, the history, and cycles with
// dead servers beside a live one.
#include "broadcast/broadcast_stats.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_event.h"
#include "support/test_icecast.h"
#include "support/test_streamlistener.h"
#include "support/test_streamserver.h"
#include "support/test_tone.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using TestUtil::WaitUntil;

namespace {

// A tone channel with an MP3 encoder casting to a mount, read in real time.
class TCastSource : public TestUtil::TTestToneEncoder
{
public:
    TCastSource() : TTestToneEncoder("lame.exe -r -s 44.1 --cbr -b 64 - -", TestUtil::StereoToneProc<440, 300>) {}
    // The encoder is let run only once the cast is connected: && skips the second call when the
    // first fails. The 64 here and audio/mpeg must agree with the encoder's own command line.
    bool Cast(const QString& AServer)
    {
        return SndEncodeCastInit(Enc, AServer.toUtf8(), "srcpw", "audio/mpeg", "Stats", "", "", "", "", 64, false) &&
               SndEncodeSetPaused(Enc, false);
    }
};

// A server that accepts connections and never answers.
class TSilentServer
{
public:
    // Binding with port 0 lets the system pick a free port, which getsockname then reads back.
    // Port is set before the thread starts and does not change afterwards.
    TSilentServer()
    {
        FFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FFd, 16);
        socklen_t len = sizeof a;
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        // Connections are kept open but not read, so a client connects at once and then waits
        // until its own time-out. The loop ends when accept fails, which the destructor brings
        // about.
        FThread = std::thread([this] {
            for (;;) {
                const int c = accept(FFd, nullptr, nullptr);
                if (c < 0)
                    return;
                std::lock_guard g(FLock);
                FConns.push_back(c);
                ++Accepted;
            }
        });
    }
    ~TSilentServer()
    {
        // On Linux shutdown wakes a thread blocked in accept, which close alone would not do. The
        // accepted connections are closed after the join, when the thread can no longer add to the
        // list.
        shutdown(FFd, SHUT_RDWR);
        close(FFd);
        FThread.join();
        for (int c : FConns)
            close(c);
    }
    int Port = 0;
    std::atomic<int> Accepted{0};

private:
    int FFd = -1;
    std::thread FThread;
    std::mutex FLock;
    std::vector<int> FConns;
};

// Numbers go in as given, negative ones too, so a test can act a faulty server. The title with its
// entity and the maximum are elements the reader has to pass over.
QByteArray ShoutcastXml(int current, int peak)
{
    return QByteArray("<?xml version=\"1.0\" standalone=\"yes\" ?>\n<SHOUTCASTSERVER>\n<CURRENTLISTENERS>") +
           QByteArray::number(current) + "</CURRENTLISTENERS>\n<PEAKLISTENERS>" + QByteArray::number(peak) +
           "</PEAKLISTENERS>\n<MAXLISTENERS>100</MAXLISTENERS>\n<SONGTITLE>A &amp; B</SONGTITLE>\n</SHOUTCASTSERVER>\n";
}

class StatsReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ini.bEnableBroadcast = true;
        SetStatsReaderTimings({200, 2000});
        SetStatsClock(nullptr);
        SetTotalListeners(0);
        SetPeakListeners(0);
    }
    void TearDown() override
    {
        // The thread must stop first, since it works on Ini, a member of this fixture. The clock
        // goes next, because a test's clock may refer to a local of its body.
        StopStatsReader();
        SetStatsClock(nullptr);
        SetStatsReaderTimings({});
    }
    // The list keeps the output and the caller gets a pointer to it. Its fields are to be touched
    // under TBroadcastLock, because a reader thread may be using them.
    TBroadcastOutput* Add(const QString& AServer, const QString& APassword = "srcpw")
    {
        TBroadcastLock lock;
        auto* o = Ini.BOutputs->Add();
        o->bEnabled = true;
        o->sServer = AServer;
        o->sPassword = APassword;
        return o;
    }
    TBroadcastOutput* AddRelay(int AType, const QString& AAddress, const QString& AMount, const QString& APassword)
    {
        TBroadcastOutput* o = Add("");
        TBroadcastLock lock;
        o->bUseRelay = true;
        o->iRelayType = AType;
        o->sRelayAddress = AAddress;
        o->sRelayMount = AMount;
        o->sAdminPassword = APassword;
        return o;
    }
    struct TSnap
    {
        int Listeners, Peak;
        QString Error;
        int Points;
    };
    TSnap Snap(TBroadcastOutput* o)
    {
        TBroadcastLock lock;
        return {o->Listeners, o->PeakListeners, o->StatsError, o->Q->Count()};
    }
    QTemporaryDir Dir;
    TPlayerIni Ini;
};

// ---------------------------------------------------------------- SHOUTcast admin page

TEST_F(StatsReaderTest, ShoutcastAdminPageAddressPasswordStreamIdAndPeak)
{
    TTestStreamServer sc;
    ASSERT_TRUE(sc.Start());
    const QString host = QString("127.0.0.1:%1").arg(sc.Port());
    // The fake answers only the exact request the reader must send.
    sc.On("/admin.cgi?pass=srcpw&mode=viewxml&page=1&sid=1",
          TTestStreamServer::File(ShoutcastXml(7, 12), "text/xml", true));
    sc.On("/admin.cgi?pass=srcpw&mode=viewxml&page=1&sid=2",
          TTestStreamServer::File(ShoutcastXml(3, 4), "text/xml", true));
    // Unencoded, the & in the password would start a new parameter and the + could be read as a
    // space.
    sc.On("/admin.cgi?pass=a%26b%20c%2Bd&mode=viewxml&page=1&sid=1",
          TTestStreamServer::File(ShoutcastXml(9, 9), "text/xml", true));
    sc.On("/admin.cgi?pass=srcpw&mode=viewxml&page=1&sid=5",
          TTestStreamServer::File("<SHOUTCASTSERVER><CURRENTLISTENERS>many</CURRENTLISTENERS></SHOUTCASTSERVER>",
                                  "text/xml", true));
    sc.On("/admin.cgi?pass=srcpw&mode=viewxml&page=1&sid=6",
          TTestStreamServer::File(ShoutcastXml(-5, -2147483647), "text/xml", true));

    const struct
    {
        QString Server, Password;
        int StoredPeak, Listeners, Peak;
    } cases[] = {
        {host, "srcpw", 5, 7, 12},             // host:port asks stream 1; the server's higher peak wins
        {host + ",2", "srcpw", 5, 3, 5},       // ",2" asks stream 2; a stored peak above the server's stays
        {"HTTP://" + host, "srcpw", 0, 7, 12}, // the prefix goes in any letter case
        {"https://" + host, "srcpw", 0, 7, 12},
        {host, "a&b c+d", 0, 9, 9},      // the password arrives encoded
        {host + ",5", "srcpw", 2, 0, 2}, // a count that is no number is 0; no peak reported is 0
        {host + ",6", "srcpw", 2, 0, 2}, // a count below 0 is 0 too
    };
    // Each case appends another output to the same settings, so the one under test is the last.
    // The reader is run for that index alone, and earlier outputs do not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Server.toStdString() + " " + c.Password.toStdString());
        TBroadcastOutput* o = Add(c.Server, c.Password);
        {
            TBroadcastLock lock;
            o->PeakListeners = c.StoredPeak;
        }
        TStatReader r(&Ini);
        ASSERT_EQ(r.SetStatsServer(Ini.BOutputs->Count() - 1), 0);
        // ReadStatsInfo is called without the lock, as it waits on the network. The lock is then
        // taken for the check and the update together, so the output cannot be replaced between
        // the two. The update keeps the higher peak: stored 5 and reported 12 give 12, stored 5
        // and reported 4 give 5.
        r.ReadStatsInfo();
        EXPECT_TRUE(r.FStatError.isEmpty()) << r.FStatError.toStdString() << "\n" << sc.LastRequest().toStdString();
        TBroadcastLock lock;
        ASSERT_TRUE(r.EncoderValid(Ini.BOutputs->Count() - 1));
        r.UpdateEncoderData(Ini.BOutputs->Count() - 1);
        EXPECT_EQ(o->Listeners, c.Listeners);
        EXPECT_EQ(o->PeakListeners, c.Peak);
    }
}

TEST_F(StatsReaderTest, RefusedAndDeadServersGiveTheirErrorAndKeepThePeak)
{
    TTestStreamServer sc;
    ASSERT_TRUE(sc.Start());
    sc.On("/admin.cgi?pass=wrong&mode=viewxml&page=1&sid=1",
          [](TTestStreamServer::TConn& c) { c.Send("HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"); });
    TBroadcastOutput* refused = Add(QString("127.0.0.1:%1").arg(sc.Port()), "wrong");
    const TestUtil::TClosedPort deadPort;
    TBroadcastOutput* dead = Add(QString("127.0.0.1:%1").arg(deadPort.Port()));
    {
        TBroadcastLock lock;
        // After the failed request the count drops to 0 but the peak stays 6: a server that
        // refuses says nothing about the audience it had.
        refused->Listeners = refused->PeakListeners = 6;
    }
    EXPECT_EQ(ReadStatsCycle(&Ini, nullptr), 0);
    const TSnap s = Snap(refused);
    EXPECT_EQ(s.Listeners, 0);
    EXPECT_EQ(s.Peak, 6);
    EXPECT_TRUE(s.Error.contains("401")) << s.Error.toStdString();
    // The password is part of the request's address, so an error text that quoted the address
    // would show it.
    EXPECT_FALSE(s.Error.contains("wrong")) << "the password must not show: " << s.Error.toStdString();
    EXPECT_FALSE(Snap(dead).Error.isEmpty());
}

// ---------------------------------------------------------------- skipped, replaced, built-in, history

TEST_F(StatsReaderTest, SkippedOutputsKeepTheirFieldsAndTheBuiltInServerCountsItsOwn)
{
    TBroadcastOutput* own = Add("[IA]:8000:100");
    TBroadcastOutput* off = Add("[IA]:8001");
    {
        TBroadcastLock lock;
        own->Listeners = 4;
        off->bEnabled = false;
        off->Listeners = 3;
        off->PeakListeners = 8;
        off->StatsError = "earlier";
    }
    // The test writes Listeners itself; the cycle takes that field as the built-in server's count,
    // raises the peak to 4 and adds it to the total. The 3 of the disabled output stays out of the
    // total.
    EXPECT_EQ(ReadStatsCycle(&Ini, nullptr), 4);
    EXPECT_EQ(Snap(own).Peak, 4);
    TSnap s = Snap(off);
    EXPECT_EQ(s.Listeners, 3);
    EXPECT_EQ(s.Peak, 8);
    EXPECT_EQ(s.Error, "earlier");
    EXPECT_EQ(s.Points, 0);

    Ini.bEnableBroadcast = false;
    {
        TBroadcastLock lock;
        own->Listeners = 9;
    }
    // With broadcasting off the cycle leaves the output as it is: the 9 does not raise the peak of
    // 4, and the single history point is from the first cycle.
    EXPECT_EQ(ReadStatsCycle(&Ini, nullptr), 0);
    s = Snap(own);
    EXPECT_EQ(s.Peak, 4);
    EXPECT_EQ(s.Points, 1);

    TStatReader r(&Ini);
    // The answer was 0 for outputs whose server is to be asked. The built-in server gives 1, and
    // an index outside the list, which holds 0 and 1, gives 2.
    EXPECT_EQ(r.SetStatsServer(0), 1);
    EXPECT_EQ(r.SetStatsServer(2), 2);
    EXPECT_EQ(r.SetStatsServer(-1), 2);
}

TEST_F(StatsReaderTest, AnOutputReplacedDuringItsRequestLeavesNoTrace)
{
    // The request is answered only after the main thread (the settings' owner) has replaced
    // the output with a new one at the same index.
    TTestStreamServer sc;
    ASSERT_TRUE(sc.Start());
    TEvent asked, replaced;
    sc.On("/admin.cgi?pass=srcpw&mode=viewxml&page=1&sid=1", [&](TTestStreamServer::TConn& c) {
        asked.SetEvent();
        replaced.WaitFor(10000);
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + ShoutcastXml(7, 12));
    });
    Add(QString("127.0.0.1:%1").arg(sc.Port()));
    int total = -1;
    // The cycle needs a thread of its own because this one replaces the output in the middle of
    // it. That works as long as the cycle does not hold TBroadcastLock during the request;
    // otherwise the replacement would have to wait for the answer it is itself holding back.
    std::thread cycle([&] { total = ReadStatsCycle(&Ini, nullptr); });
    ASSERT_EQ(asked.WaitFor(10000), wrSignaled);
    TBroadcastOutput* replacement = nullptr;
    {
        TBroadcastLock lock;
        Ini.BOutputs->Delete(0);
        // The new output has the index and the server of the old one, so neither can tell the
        // reader that the answer belongs to a deleted output. The 7 and 12 must reach neither its
        // fields nor the total.
        replacement = Ini.BOutputs->Insert(0);
        replacement->bEnabled = true;
        replacement->sServer = QString("127.0.0.1:%1").arg(sc.Port());
    }
    replaced.SetEvent();
    cycle.join();
    EXPECT_EQ(total, 0);
    const TSnap s = Snap(replacement);
    EXPECT_EQ(s.Listeners, 0);
    EXPECT_EQ(s.Peak, 0);
    EXPECT_EQ(s.Points, 0);
}

TEST_F(StatsReaderTest, OneHistoryPointPerMinuteOfTheClock)
{
    TDateTime now = EncodeDateTime(2024, 5, 6, 10, 0, 5, 0);
    SetStatsClock([&] { return now; });
    TBroadcastOutput* o = Add("[IA]:8000");
    // A point is added when the minute number differs from the last one stored. 10:00:40 adds
    // none, 10:01:02 does, and 11:01:00 does not although an hour has passed, because its minute
    // is again 1.
    const struct
    {
        int H, M, S, Listeners, Points;
    } steps[] = {{10, 0, 5, 2, 1},  {10, 0, 40, 3, 1}, {10, 1, 2, 4, 2},
                 {10, 1, 59, 5, 2}, {11, 1, 0, 6, 2},  {11, 2, 0, 7, 3}};
    for (const auto& st : steps) {
        now = EncodeDateTime(2024, 5, 6, st.H, st.M, st.S, 0);
        {
            TBroadcastLock lock;
            o->Listeners = st.Listeners;
        }
        ReadStatsCycle(&Ini, nullptr);
        EXPECT_EQ(Snap(o).Points, st.Points) << st.H << ":" << st.M << ":" << st.S;
    }
    TBroadcastLock lock;
    // The first reading of a minute is the one kept: 2, and not the 3 that came at 10:00:40.
    EXPECT_EQ(o->Q->GetItem(0).L, 2);
    EXPECT_EQ(o->Q->GetItem(1).L, 4);
    EXPECT_EQ(o->Q->GetItem(2).L, 7);
    EXPECT_DOUBLE_EQ(o->Q->GetItem(2).TS, EncodeDateTime(2024, 5, 6, 11, 2, 0, 0));
    EXPECT_EQ(o->LastQMinute, 2);
}

// ---------------------------------------------------------------- a real icecast2

class StatsIcecastTest : public StatsReaderTest
{
protected:
    void SetUp() override
    {
        StatsReaderTest::SetUp();
        SndSetConfig(sndConfigNetTimeout, 3000);
        Ice = std::make_unique<TTestIcecast>(Dir.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer()) << Ice->ErrorLog().toStdString();
        Host = QString("127.0.0.1:%1").arg(Ice->Port());
        // The mount exists while a source is connected to it, so the cast has to stand before
        // Listen asks for the mount.
        ASSERT_TRUE(Source.Cast(Host + "/test.mp3")) << SndErrorGetCode();
    }
    // A listener of the mount that stays until the test ends.
    void Listen()
    {
        TTestStreamListener::TOptions o;
        o.Request = "GET /test.mp3 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        Listeners.push_back(std::make_unique<TTestStreamListener>(Ice->Port(), o));
        // More than 4000 bytes means sound is arriving and not just headers or a short error
        // reply, so the server has the listener on the mount.
        ASSERT_TRUE(Listeners.back()->WaitFor([](const QByteArray& r, bool) { return r.size() > 4000; }))
            << "server log:\n"
            << Ice->ErrorLog().toStdString();
    }
    std::unique_ptr<TTestIcecast> Ice;
    QString Host;
    TCastSource Source;
    std::vector<std::unique_ptr<TTestStreamListener>> Listeners;
};

TEST_F(StatsIcecastTest, MountStatisticsThroughTheCastAndThroughASeparateServer)
{
    Listen();
    Listen();
    TBroadcastOutput* cast = Add(Host + "/test.mp3");
    {
        TBroadcastLock lock;
        // This output is counted through its encoder's cast; unconnected, further down, has no
        // encoder and must give an error.
        cast->hEncoder = Source.Enc;
    }
    // The relays ask the same server with different logins: a user and password with a mount, the
    // same without a mount, a password alone, and a wrong password that must give 401.
    TBroadcastOutput* adminMount = AddRelay(1, Host, "/test.mp3", "admin:adminpw");
    TBroadcastOutput* adminFirst = AddRelay(1, Host, "", "admin:adminpw");
    TBroadcastOutput* source = AddRelay(1, Host, "/test.mp3", "srcpw");
    TBroadcastOutput* wrongAdmin = AddRelay(1, Host, "/test.mp3", "admin:nope");
    TBroadcastOutput* unconnected = Add(Host + "/other.mp3"); // no encoder
    ASSERT_TRUE(WaitUntil(
        [&] {
            ReadStatsCycle(&Ini, nullptr);
            // icecast renews its server-wide count a little later than the mount's
            return Snap(cast).Listeners == 2 && Snap(adminMount).Listeners == 2 && Snap(adminFirst).Listeners == 2;
        },
        15000))
        << Snap(cast).Error.toStdString() << " / " << Snap(adminMount).Error.toStdString() << "\n"
        << Ice->ErrorLog().toStdString();
    for (TBroadcastOutput* o : {cast, adminMount, adminFirst, source}) {
        const TSnap s = Snap(o);
        EXPECT_EQ(s.Listeners, 2) << o->sServer.toStdString() << o->sAdminPassword.toStdString() << " "
                                  << s.Error.toStdString() << Ice->Stats().toStdString();
        EXPECT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
    }
    EXPECT_EQ(Snap(wrongAdmin).Listeners, 0);
    EXPECT_TRUE(Snap(wrongAdmin).Error.contains("401")) << Snap(wrongAdmin).Error.toStdString();
    const TSnap u = Snap(unconnected);
    EXPECT_EQ(u.Listeners, 0);
    EXPECT_TRUE(u.Error.endsWith(" (CastGetStats)")) << u.Error.toStdString();
    EXPECT_TRUE(u.Error.contains(QRegularExpression("\\(\\d+\\) \\(CastGetStats\\)$"))) << u.Error.toStdString();
}

TEST_F(StatsIcecastTest, DeadServersDoNotHoldUpALiveOneAndStopEndsTheCycle)
{
    TSilentServer silent;
    Listen();
    TBroadcastOutput* silentOut = Add(QString("127.0.0.1:%1").arg(silent.Port));
    const TestUtil::TClosedPort closedPort;
    TBroadcastOutput* closed = AddRelay(1, QString("127.0.0.1:%1").arg(closedPort.Port()), "/x", "admin:a");
    TBroadcastOutput* live = AddRelay(1, Host, "/test.mp3", "admin:adminpw");
    TBroadcastOutput* silent2 = AddRelay(0, QString("127.0.0.1:%1").arg(silent.Port), "3", "pw");

    // One cycle by hand: the dead requests run beside the live one and time out together.
    QElapsedTimer t;
    t.start();
    ReadStatsCycle(&Ini, nullptr);
    const qint64 cycleMs = t.elapsed();
    std::printf("[ cycle with two silent servers at a %d ms time-out: %lld ms ]\n",
                StatsReaderTimings().RequestTimeoutMs, static_cast<long long>(cycleMs));
    EXPECT_EQ(Snap(live).Listeners, 1) << Snap(live).Error.toStdString();
    EXPECT_FALSE(Snap(silentOut).Error.isEmpty());
    EXPECT_FALSE(Snap(silent2).Error.isEmpty());
    EXPECT_FALSE(Snap(closed).Error.isEmpty());

    // The thread: every cycle brings the live count, whatever the dead ones do.
    StartStatsReader(&Ini);
    ASSERT_TRUE(StatsReaderRunning());
    const int c0 = StatsReaderCycles();
    Listen();
    // A cycle already under way when the second listener joined may still bring 1, so more than
    // one is awaited.
    ASSERT_TRUE(WaitUntil([&] { return StatsReaderCycles() >= c0 + 2; }, 30000));
    EXPECT_EQ(Snap(live).Listeners, 2);
    EXPECT_EQ(GetTotalListeners(), 2);
    EXPECT_GE(GetPeakListeners(), 2);

    // Stopped while it waits on the silent server: the thread ends by itself.
    const int accepted = silent.Accepted;
    // A new connection shows that a request is now waiting on the silent server, so the stop falls
    // in the middle of a cycle.
    ASSERT_TRUE(WaitUntil([&] { return silent.Accepted > accepted; }, 30000));
    const int handed = StatsReaderBackgroundStops();
    StopStatsReader();
    EXPECT_FALSE(StatsReaderRunning());
    EXPECT_EQ(StatsReaderBackgroundStops(), handed);
    StartStatsReader(&Ini); // a new reader after a stop
    EXPECT_TRUE(StatsReaderRunning());
}

// ---------------------------------------------------------------- the XML scanner

TEST(StatsXml, ValuesAndMountListeners)
{
    const QByteArray stats = "<icestats><listeners>5</listeners><source mount=\"/a.mp3\"><listeners>2</listeners>"
                             "</source><source mount=\"/b.mp3\"><title>t</title><Listeners>3</Listeners></source>"
                             "<source mount=\"/c.mp3\"><listeners>x</listeners></source>"
                             "<source mount=\"/d.mp3\"><listeners>-2</listeners></source></icestats>";
    // The server-wide 5 stands before the first source, so the count must be taken from inside the
    // matching source element.
    EXPECT_EQ(StatsXmlMountListeners(stats, "/a.mp3"), 2);
    // The count is found behind another element and with a capital letter: tag names ignore case,
    // unlike mounts.
    EXPECT_EQ(StatsXmlMountListeners(stats, "/b.mp3"), 3);
    EXPECT_EQ(StatsXmlMountListeners(stats, "/c.mp3"), 0);
    EXPECT_EQ(StatsXmlMountListeners(stats, "/d.mp3"), 0); // never below 0
    EXPECT_EQ(StatsXmlMountListeners(stats, "/B.mp3"), 0); // the mount compares exactly
    EXPECT_EQ(StatsXmlMountListeners(stats, "/none"), 0);
    EXPECT_EQ(StatsXmlValues(stats, {"LISTENERS"}), QStringList{"5"});
    // Values come back in the order of the names asked for, not of the document. Of the two b
    // elements the first one counts, a name not found gives an empty string, and the unclosed a
    // does not disturb the scan.
    EXPECT_EQ(StatsXmlValues("<a><b>1</b><c>2</c><b>3</b>", {"c", "b", "d"}), QStringList({"2", "1", ""}));
    EXPECT_EQ(StatsXmlValues("not xml at all", {"b"}), QStringList{""});
    EXPECT_EQ(StatsCount(" 12 "), 12);
    EXPECT_EQ(StatsCount(""), 0);
    // A fraction is not cut to 1 but counts as no number.
    EXPECT_EQ(StatsCount("1.5"), 0);
    EXPECT_EQ(StatsCount("-1"), 0);
}

} // namespace
