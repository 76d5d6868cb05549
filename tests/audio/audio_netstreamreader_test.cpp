// The network stream reader: its owner's loop connects on the reader thread, notices
// become captions and titles on the main thread, and misuse raises its messages.
#include "audio/audio_netstream.h"
#include "audio/audio_netstreamreader.h"
#include "audio_fixtures.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/sound.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using TestUtil::PumpUntil;

namespace {

// Runs ALook before every event the main thread handles.
class TEventSpy : public QObject
{
public:
    // A filter on the application object sees the events of every object living in the main
    // thread, ahead of the receiver.
    explicit TEventSpy(std::function<void()> ALook) : FLook(std::move(ALook)) { qApp->installEventFilter(this); }
    ~TEventSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        // Returning false lets the event go on to its receiver; true would swallow the queued
        // calls the reader depends on.
        FLook();
        return false;
    }

private:
    std::function<void()> FLook;
};

class NetStreamReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayerIni(new TPlayerIni());
        PlayerIni()->NetBuffer = 1000;
        PlayerIni()->NetReadTimeout = 3000;
        PlayerIni()->DisableTitleSync = true;
        const QString mp3 = Dir.filePath("tone.mp3");
        // 128 kbit/s makes 16000 bytes a second, the figure given to IcyStream below. Without the
        // Xing frame and ID3v2 tag the bytes begin directly with audio frames.
        ASSERT_TRUE(AudioFixtures::MakeTone(mp3, 440, 44100, 2, 44100 * 3, {"-c:a", "libmp3lame", "-b:a", "128k"},
                                            {"-write_xing", "0", "-id3v2_version", "0"}));
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Mp3 = f.readAll();
        ASSERT_TRUE(Pull.Start());
    }
    void TearDown() override { SetPlayerIni(nullptr); }

    QTemporaryDir Dir;
    QByteArray Mp3;
    TTestStreamServer Server;
    TNoSoundPull Pull{96000, 2};
};

TEST_F(NetStreamReaderTest, OwnersLoopConnectsAndTitlesComeBack)
{
    Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 2000, [](int64_t) { return QByteArray("Band - Song"); }));
    QStringList titles;
    auto r = std::make_unique<TNetStreamReader>(Server.Url("/live"), "RelayReader", nullptr,
                                                [&](const QString& t) { titles << t; });
    // Written on the reader thread and polled on the main thread, hence atomic.
    std::atomic<bool> ready{false};
    // The loop holds the raw pointer, not a reference to r, because Destroy empties r on the main
    // thread.
    r->OnExecute = [&ready, reader = r.get()] {
        reader->Connect();
        ready = reader->StreamReady();
        // Keeps the reader thread alive after connecting until StopThread ends it; the event wakes
        // the wait early, and 100 ms bounds it otherwise.
        while (!reader->Terminated())
            reader->TerminateEvent().WaitFor(100);
    };
    SndMixerAddChannel(Pull.Mixer, r->Mixer(), 0);
    // Every caption: each change comes from one main-thread event, so a look before every event sees them all.
    QStringList captions;
    const auto look = [&] {
        if (captions.isEmpty() || captions.back() != r->Caption())
            captions << r->Caption();
    };
    // Installed before Start so that no early caption is missed. Declared after r, it is also
    // destroyed first if an assertion leaves the test early.
    auto spy = std::make_unique<TEventSpy>(look);
    r->Start();
    ASSERT_TRUE(PumpUntil([&] {
        look();
        return ready && !titles.isEmpty();
    }));
    // The spy must go before Destroy empties r, since look dereferences r at each event.
    spy.reset();
    EXPECT_EQ(titles.first(), "Band - Song");
    EXPECT_EQ(r->Caption(), "Band - Song");
    EXPECT_TRUE(captions.contains("connecting")) << captions.join('|').toStdString();
    // How full the buffer is at the first look depends on what arrived with the headers.
    EXPECT_FALSE(captions.filter(QRegularExpression(R"(^\[Buffering: \d+%\]$)")).isEmpty())
        << captions.join('|').toStdString();
    EXPECT_TRUE(r->IsStreamActive());
    r->StopThread();
    EXPECT_THROW(r->StopThread(), std::runtime_error);
    TNetStreamReader::Destroy(r);
}

TEST_F(NetStreamReaderTest, AFailedConnectEndsTheWaitAndStopEndsAPendingOne)
{
    // With the server stopped nothing listens at the address, so Connect has to come back with an
    // error by itself.
    Server.Stop();
    auto r = std::make_unique<TNetStreamReader>(Server.Url("/none"), "DtmfReader", nullptr, nullptr);
    std::atomic<bool> done{false};
    r->OnExecute = [&done, reader = r.get()] {
        reader->Connect();
        done = true;
    };
    r->Start();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_TRUE(r->StreamError());
    EXPECT_TRUE(r->Caption().startsWith("Error code = ")) << r->Caption().toStdString();
    r->StopThread();
    r.reset();

    // A server that never answers: the stop ends the wait long before its 20 s.
    ASSERT_TRUE(Server.Start());
    Server.On("/silent", [](TTestStreamServer::TConn& c) { c.Sleep(30000); });
    r = std::make_unique<TNetStreamReader>(Server.Url("/silent"), "DtmfReader", nullptr, nullptr);
    done = false;
    r->OnExecute = [&done, reader = r.get()] {
        reader->Connect();
        done = true;
    };
    r->Start();
    // Pumping is needed here: Connect has its stream made on the main thread, and only then can
    // the request go out and hang.
    TestUtil::Pump(300);
    QElapsedTimer t;
    // Started before StopThread, so time spent blocking inside that call counts too.
    t.start();
    r->StopThread();
    // The 15 s limit is wider than the 5 s allowed, so a slow stop is reported with its measured
    // time, not as a mere timeout.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 15000));
    EXPECT_LT(t.elapsed(), 5000);
    r.reset();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 5000));
}

TEST_F(NetStreamReaderTest, AStopWhileConnectWaitsForTheMainThreadLetsTheOwnerJoinOnIt)
{
    auto r = std::make_unique<TNetStreamReader>(Server.Url("/live"), "RelayReader", nullptr, nullptr);
    r->OnExecute = [reader = r.get()] { reader->Connect(); };
    r->Start();
    // The main thread does not serve the loop: Connect waits to have its stream made.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return MainThreadCallsWaiting() == 1; }));
    r->StopThread();
    // WaitFor blocks the main thread without serving its queue, so it can succeed only if the stop
    // releases Connect from its wait.
    EXPECT_EQ(r->WaitFor(5000), wrSignaled);
    EXPECT_EQ(r->NetworkStream(), nullptr);
    // Gives a call still queued from the stopped Connect its chance to run; it must neither make a
    // stream nor reach the server.
    TestUtil::Pump(100);
    EXPECT_EQ(r->NetworkStream(), nullptr);
    EXPECT_EQ(Server.Connections("/live"), 0);
}

TEST_F(NetStreamReaderTest, MisuseRaisesItsMessages)
{
    auto r = std::make_unique<TNetStreamReader>("http://127.0.0.1:9/", "RelayReader", nullptr, nullptr);
    EXPECT_THROW(
        {
            try {
                r->Connect();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "NetStreamReader connect from main thread");
                // Rethrown so that EXPECT_THROW can check the type after the message has been
                // compared.
                throw;
            }
        },
        std::runtime_error);
    r->Start(); // no loop bound
    // The thread ends by itself, and its error text is read only after that.
    r->WaitFor(5000);
    EXPECT_EQ(r->FatalException(), "Execute method not defined.");
    try {
        // A thread that has finished still counts as not stopped until StopThread is called.
        TNetStreamReader::Destroy(r);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Thread was not properly stopped.");
    }
    // The refused Destroy must leave r with its owner, who can then stop it and try again; success
    // empties r.
    ASSERT_NE(r, nullptr);
    r->StopThread();
    TNetStreamReader::Destroy(r);
    EXPECT_EQ(r, nullptr);
}

} // namespace
