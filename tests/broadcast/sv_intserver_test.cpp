// The built-in stream server of "[I" outputs: buffer sizes, the client callback's counting and
// heads, the server log, and real MP3 served to real HTTP listeners on loopback.
#include "broadcast/sv_intserver.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/qv_logger.h"
#include "platform/sound/snd_encsink.h"
#include "platform/sound/snd_server.h"
#include "platform/sound/sound.h"
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using TestUtil::SplitIcy;

TSndHandle NewEncoder()
{
    static std::atomic<TSndHandle> next{0x7C000000};
    const TSndHandle h = next++;
    SndEncodeSinksOpen(h);
    return h;
}

void Deliver(TSndHandle h, const QByteArray& data)
{
    SndEncodeSinksDeliver(h, reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
}

bool HasHead(const TTestStreamListener& l)
{
    return const_cast<TTestStreamListener&>(l).WaitFor(
        [](const QByteArray& r, bool) { return r.contains("\r\n\r\n"); });
}

class IntServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDataFolder(Dir.path());
        SetPlayerIni(new TPlayerIni);
    }
    void TearDown() override
    {
        for (TSndHandle h : Encoders)
            SndEncodeSinksClose(h);
        TIntServerLog::Close();
        // The server thread may still be in the callback: it looks the settings up under the lock.
        TBroadcastLock lock;
        SetPlayerIni(nullptr);
    }

    TBroadcastOutput* AddOutput(const QString& server, int format = 0, int bitrate = 128)
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = PlayerIni()->BOutputs->Add();
        o->bEnabled = true;
        o->sServer = server;
        o->iFormat = format;
        o->iBitrate = bitrate;
        o->iSampleRate = 44100;
        o->iChannels = 2;
        o->hEncoder = NewEncoder();
        Encoders << o->hEncoder;
        return o;
    }

    static int Listeners(const TBroadcastOutput* o)
    {
        TBroadcastLock lock;
        return o->Listeners;
    }
    static int Peak(const TBroadcastOutput* o)
    {
        TBroadcastLock lock;
        return o->PeakListeners;
    }
    static bool ListenersBecome(const TBroadcastOutput* o, int n)
    {
        return TestUtil::WaitUntil([&] { return Listeners(o) == n; });
    }

    QString LogFile() const { return Dir.filePath("Log/internalserver.txt"); }
    // The events of the log, time stamps checked and cut off.
    QStringList LogEvents() const
    {
        TIntServerLog::WaitWritten(5000);
        QStringList events;
        const QByteArray text = TestUtil::ReadFile(LogFile());
        if (text == "<missing>")
            return events;
        static const QRegularExpression line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t(.*)$)");
        for (const QByteArray& l : text.split('\n')) {
            if (l.isEmpty())
                continue;
            const auto m = line.match(QString::fromUtf8(l.endsWith('\r') ? l.chopped(1) : l));
            events << (m.hasMatch() ? m.captured(1) : "<bad line> " + QString::fromUtf8(l));
        }
        return events;
    }
    bool LogHas(int n) const
    {
        return TestUtil::WaitUntil([&] { return LogEvents().size() >= n; });
    }

    QTemporaryDir Dir;
    QList<TSndHandle> Encoders;
};

TEST(IntServerRules, BufferAndBurstSize)
{
    struct
    {
        int Format, Bitrate, Ms, Bytes;
    } cases[] = {
        {0, 128, 2000, 65536},  // 32 KiB, twice
        {4, 128, 2000, 716800}, // FLAC counts 1400 kbps whatever its bitrate
        {4, 32, 2000, 716800},  {4, 999, 2000, 716800}, {0, 36, 1000, 8192}, // 4.5 KiB rounds to 4 (half to even)
        {0, 44, 1000, 12288},                                                // 5.5 KiB rounds to 6
        {0, 20, 100, 0},                                                     // 0.25 KiB
        {0, 100, 100, 2048},                                                 // 1.25 KiB
        {1, 64, 4000, 65536},   {2, 96, 2000, 49152},
    };
    for (const auto& c : cases) {
        TBroadcastOutput o;
        o.iFormat = c.Format;
        o.iBitrate = c.Bitrate;
        EXPECT_EQ(InternalServerBufferSize(o, c.Ms), c.Bytes) << c.Format << " " << c.Bitrate << " " << c.Ms;
    }
}

TEST(IntServerRules, ListenerLimitOfTheServerText)
{
    const QPair<QString, int> cases[] = {{"[IA]:8000:100", 100}, {"[IA]:8000", 0},     {"[IA]:8000:", 0},
                                         {"[IA]:8000:abc", 0},   {"[IL]:8000:2:9", 2}, {"[IA]", 0},
                                         {"[IA]:8000:-1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(InternalServerListenerLimit(c.first), c.second) << qPrintable(c.first);
}

TEST_F(IntServerTest, CallbackAnnouncesTheContentTypeOfTheFormat)
{
    const QPair<int, QByteArray> cases[] = {
        {0, "Content-Type: audio/mpeg\r\n"},
        {1, "Content-Type: application/ogg\r\n"},
        {2, "Content-Type: audio/aacp\r\n"},
        {3, "Content-Type: audio/aacp\r\n"},
        {4, "Content-Type: application/ogg\r\n"},
        {5, "Content-Type: application/ogg\r\n"},
        {6, ""},
        {7, ""}, // custom encoders: none
    };
    for (const auto& c : cases) {
        const TBroadcastOutput* o = AddOutput("[IA]:8000", c.first);
        char head[SND_SERVER_HEAD_MAX] = "untouched";
        EXPECT_TRUE(InternalServerClientProc(o->hEncoder, true, "127.0.0.1:5000", head, nullptr));
        EXPECT_EQ(QByteArray(head), "HTTP/1.0 200 OK\r\n" + c.second + "\r\n") << c.first;
    }
    char head[SND_SERVER_HEAD_MAX] = "untouched";
    EXPECT_FALSE(InternalServerClientProc(0x7BFFFFFF, true, "127.0.0.1:5000", head, nullptr)) << "no such output";
    EXPECT_STREQ(head, "untouched");
    EXPECT_EQ(LogEvents().size(), int(std::size(cases))) << "nothing logged for an unknown encoder";
}

TEST_F(IntServerTest, ThirdListenerOfTwoIsRefusedUntilOneLeaves)
{
    const int port = TestUtil::FreePort();
    TBroadcastOutput* o = AddOutput(QString("[IA]:%1:2").arg(port));
    ASSERT_TRUE(StartInternalServer(o->hEncoder, *o)) << SndErrorGetCode();
    Deliver(o->hEncoder, TestUtil::MakeMp3Tone(1, 128));

    auto a = std::make_unique<TTestStreamListener>(port);
    TTestStreamListener b(port);
    ASSERT_TRUE(HasHead(*a));
    ASSERT_TRUE(HasHead(b));
    EXPECT_EQ(b.Head(), "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    TTestStreamListener c(port);
    ASSERT_TRUE(c.WaitEnded());
    EXPECT_EQ(c.Received(), "HTTP/1.0 403 Server Full\r\n\r\n");
    EXPECT_EQ(Listeners(o), 2);
    EXPECT_EQ(Peak(o), 2);

    a.reset();
    ASSERT_TRUE(ListenersBecome(o, 1));
    TTestStreamListener d(port);
    ASSERT_TRUE(HasHead(d));
    EXPECT_TRUE(d.Head().startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_EQ(Listeners(o), 2);
    EXPECT_EQ(Peak(o), 2);

    ASSERT_TRUE(LogHas(6));
    const QStringList events = LogEvents();
    const QRegularExpression conn(R"(^CONN\t127\.0\.0\.1:\d+$)"), dcon(R"(^DCON\t127\.0\.0\.1:\d+$)");
    ASSERT_EQ(events.size(), 6) << qPrintable(events.join('|'));
    EXPECT_TRUE(conn.match(events[0]).hasMatch()) << qPrintable(events[0]);
    EXPECT_TRUE(conn.match(events[1]).hasMatch());
    EXPECT_TRUE(conn.match(events[2]).hasMatch()) << "the refused one is logged as it comes";
    EXPECT_EQ(events[3], "ERROR Unable to connect: listener limit reached");
    EXPECT_TRUE(dcon.match(events[4]).hasMatch());
    EXPECT_EQ(events[4].mid(5), events[0].mid(5)) << "the first listener left";
    EXPECT_TRUE(conn.match(events[5]).hasMatch());
}

TEST_F(IntServerTest, WithoutANumericLimitEveryListenerIsTaken)
{
    for (const QString& limit : {QString(), QString(":abc")}) {
        const int port = TestUtil::FreePort();
        TBroadcastOutput* o = AddOutput(QString("[IA]:%1").arg(port) + limit);
        ASSERT_TRUE(StartInternalServer(o->hEncoder, *o));
        std::vector<std::unique_ptr<TTestStreamListener>> ls;
        for (int i = 0; i < 4; ++i) {
            ls.push_back(std::make_unique<TTestStreamListener>(port));
            ASSERT_TRUE(HasHead(*ls.back()));
            EXPECT_TRUE(ls.back()->Head().startsWith("HTTP/1.0 200 OK")) << qPrintable(limit);
        }
        EXPECT_EQ(Listeners(o), 4);
        ls.pop_back();
        ASSERT_TRUE(ListenersBecome(o, 3));
        EXPECT_EQ(Peak(o), 4) << "the highest count stays";
    }
}

// The listeners get the MP3 from its first byte; titles change between the parts.
TEST_F(IntServerTest, MetadataListenerGetsBlocksAtEveryIntervalAndTheSameAudio)
{
    const QByteArray mp3 = TestUtil::MakeMp3Tone(6, 128);
    ASSERT_GT(mp3.size(), 90000);
    const int port = TestUtil::FreePort();
    TBroadcastOutput* o = AddOutput(QString("[IA]:%1").arg(port));
    ASSERT_TRUE(StartInternalServer(o->hEncoder, *o));

    TTestStreamListener::TOptions asks;
    asks.Meta = true;
    TTestStreamListener meta(port, asks), plain(port);
    ASSERT_TRUE(ListenersBecome(o, 2));

    const QByteArray titles[] = {"Artist - First", "Künstler - Zweiter Titel"};
    const qsizetype cuts[] = {0, mp3.size() / 3, 2 * mp3.size() / 3, mp3.size()};
    for (int part = 0; part < 3; ++part) {
        if (part > 0)
            SndEncodeSinksDeliverTitle(o->hEncoder, titles[part - 1]);
        Deliver(o->hEncoder, mp3.mid(cuts[part], cuts[part + 1] - cuts[part]));
        const qsizetype upTo = cuts[part + 1];
        ASSERT_TRUE(plain.WaitFor([&](const QByteArray& r, bool) { return r.size() >= upTo; }));
        ASSERT_TRUE(meta.WaitFor([&](const QByteArray& r, bool) {
            const qsizetype end = r.indexOf("\r\n\r\n");
            return end >= 0 && SplitIcy(r.mid(end + 4), SND_SERVER_METAINT).Audio.size() >= upTo;
        }));
    }
    SndEncodeSinksClose(o->hEncoder);
    ASSERT_TRUE(meta.WaitEnded());
    ASSERT_TRUE(plain.WaitEnded());

    EXPECT_EQ(meta.Head(), "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint:8192\r\n\r\n")
        << "announced although the callback's head leaves it out";
    EXPECT_EQ(plain.Head(), "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    EXPECT_EQ(plain.Body(), mp3);

    const auto split = SplitIcy(meta.Body(), SND_SERVER_METAINT);
    EXPECT_EQ(split.Audio, mp3) << "stripped of its blocks, the same bytes";
    EXPECT_EQ(split.BlockUnits.size(), mp3.size() / SND_SERVER_METAINT) << "a block after every interval";
    ASSERT_EQ(split.Blocks.size(), 2);
    EXPECT_EQ(TestUtil::IcyTitle(split.Blocks[0]), titles[0]);
    EXPECT_EQ(TestUtil::IcyTitle(split.Blocks[1]), titles[1]);

    for (const QByteArray& got : {plain.Body(), split.Audio}) {
        QString errors;
        const double seconds = TestUtil::DecodeMp3(got, &errors);
        EXPECT_NEAR(seconds, 6.0, 0.1);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
    }
    EXPECT_TRUE(ListenersBecome(o, 0)) << "both left when the encoder closed";
}

TEST_F(IntServerTest, LocalOnlyServerIsNotReachableFromAnotherAddress)
{
    for (const QString& letter : {QString("L"), QString("A")}) {
        const int port = TestUtil::FreePort();
        TBroadcastOutput* o = AddOutput(QString("[I%1]:%2").arg(letter).arg(port));
        ASSERT_TRUE(StartInternalServer(o->hEncoder, *o));
        TTestStreamListener local(port);
        ASSERT_TRUE(HasHead(local));
        TTestStreamListener::TOptions other;
        other.Host = "127.0.0.2"; // a loopback address the "[IL]" server does not listen on
        TTestStreamListener remote(port, other);
        EXPECT_EQ(remote.Connected(), letter == "A") << qPrintable(letter);
    }
}

TEST_F(IntServerTest, StartFailsOnAPortInUseOrWithoutAPort)
{
    const int port = TestUtil::FreePort();
    TBroadcastOutput* first = AddOutput(QString("[IA]:%1").arg(port));
    ASSERT_TRUE(StartInternalServer(first->hEncoder, *first));
    const TBroadcastOutput* second = AddOutput(QString("[IA]:%1").arg(port));
    EXPECT_FALSE(StartInternalServer(second->hEncoder, *second));
    EXPECT_EQ(SndErrorGetCode(), sndErrBusy);
    const TBroadcastOutput* noPort = AddOutput("[IA]");
    EXPECT_FALSE(StartInternalServer(noPort->hEncoder, *noPort));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
}

TEST_F(IntServerTest, LogIsUtf8WithoutMarkAndRotatesBySize)
{
    TIntServerLog::Log(QStringLiteral("CONN\t[::1]:4000 ü"));
    ASSERT_TRUE(LogHas(1));
    const QByteArray first = TestUtil::ReadFile(LogFile());
    EXPECT_FALSE(first.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(first.endsWith("\tCONN\t[::1]:4000 \xC3\xBC\r\n")) << first.constData();

    const qint64 limit = qint64(TIntServerLog::MaxSizeMB) * 1048576;
    TestUtil::WriteFile(LogFile(), QByteArray(limit, 'x'));
    TIntServerLog::Log("DCON\tover the limit");
    ASSERT_TRUE(TIntServerLog::WaitWritten(5000));
    const QString previous = GetPreviousLogName(LogFile());
    ASSERT_TRUE(QFile::exists(previous)) << "rotated once over the limit";
    const QByteArray old = TestUtil::ReadFile(previous);
    EXPECT_EQ(old.left(limit), QByteArray(limit, 'x')) << "the whole old file";
    EXPECT_TRUE(old.endsWith("\tDCON\tover the limit\r\n")) << "with the line that crossed the limit";
    TIntServerLog::Log("CONN\tafter");
    EXPECT_EQ(LogEvents(), QStringList{"CONN\tafter"});
}

} // namespace
