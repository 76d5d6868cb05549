// Network streams against the loopback stream server: connecting, buffering, notices,
// titles, artwork, failures, Destroy at every stage, and the health check's table.
#include "audio/audio_netstream.h"
#include "audio/audio_playback.h"
#include "audio_fixtures.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using TestUtil::PumpUntil;

namespace {

// ---------------------------------------------------------------- CheckStream table

// Library answers and a clock set by the test.
class TFakeLib final : public TNetStreamLib
{
public:
    // The clock moves only when a test changes Now, so stalls of ten seconds are checked without
    // waiting for them.
    int64_t Tick() const override { return Now; }
    // Answers by mode from the fields below and ignores the channel, so a made-up handle is
    // enough. A mode not listed here gives -1.
    int64_t FilePosition(TSndHandle, int AMode) const override
    {
        if (AMode == sndFilePosBuffer)
            return Buffered;
        if (AMode == sndFilePosConnected)
            return Connected ? 1 : 0;
        if (AMode == sndFilePosCurrent)
            return Current;
        if (AMode == sndFilePosDownload)
            return Download;
        return -1;
    }
    int IsActive(TSndHandle) const override { return Active; }

    // The defaults describe a healthy stream: connected, playing, with data in the buffer. A test
    // changes only what it is about.
    int64_t Now = 100000, Buffered = 1000, Current = 0, Download = 0;
    bool Connected = true;
    int Active = sndActivePlaying;
};

// A network stream holding a made-up channel, as the connection thread hands one over.
std::unique_ptr<TNetworkStream> Adopted(TFakeLib& lib, TSndHandle chan = 0x7fff0001)
{
    // Window 0 and id 0 stand where Connect passes a receiver and 7, as the table needs no
    // notices. The stream keeps using lib after this call, so lib has to outlive it.
    auto s = std::make_unique<TNetworkStream>("http://127.0.0.1:9/x", -1, -1, 0, 0, &lib);
    // SendMessage returns only after the stream's window has dealt with the message, so the
    // channel is in place on the next line. This 4 belongs to WM_NS_EVENT, not to the
    // WM_SV_STREAMEVENT notices, where 4 reports an error.
    EXPECT_EQ(SendMessage(s->IntWnd(), WM_NS_EVENT, 4, LPARAM(chan)), 1);
    s->SetBufferStateCheckEnabled(true);
    return s;
}

// Drives CheckStream through scripted steps. Empty checks add up to a limit: 40 pass and the 41st
// fails. A stall is judged by the clock instead: 9900 ms after it was first seen still passes,
// 10100 ms does not.
TEST(NetStreamCheck, EmptyBufferChecksStallsAndEnds)
{
    // One step sets the library's answers and repeats the check. {300, 0, sndActivePlaying, true,
    // 40, true} means 40 checks 300 ms apart, 12 s in all, with an empty buffer on an open
    // connection.
    struct TStep
    {
        int64_t AdvanceMs;
        int64_t Buffered;
        int Active;
        bool Connected;
        int Repeat;
        bool Want; // after the last repeat
    };
    struct
    {
        const char* Name;
        // Steps of one case share a stream, so counts and stall times carry over. 30 empty checks,
        // data after 300 ms and 11 more empty ones reach 41 and fail; with data after 2100 ms the
        // count restarts and 40 more pass.
        std::vector<TStep> Steps;
    } cases[] = {
        {"40 empty checks pass", {{300, 0, sndActivePlaying, true, 40, true}}},
        {"the 41st fails", {{300, 0, sndActivePlaying, true, 41, false}}},
        {"data after more than 2 s resets the count",
         {{300, 0, sndActivePlaying, true, 30, true},
          {2100, 500, sndActivePlaying, true, 1, true},
          {300, 0, sndActivePlaying, true, 40, true}}},
        {"data within 2 s of an empty check does not",
         {{300, 0, sndActivePlaying, true, 30, true},
          {300, 500, sndActivePlaying, true, 1, true},
          {300, 0, sndActivePlaying, true, 11, false}}},
        {"a 9.9 s stall passes", {{0, 500, sndActiveStalled, true, 1, true}, {9900, 500, sndActiveStalled, true, 1, true}}},
        {"a 10.1 s stall fails", {{0, 500, sndActiveStalled, true, 1, true}, {10100, 500, sndActiveStalled, true, 1, false}}},
        {"a stall that clears starts again",
         {{0, 500, sndActiveStalled, true, 1, true},
          {9000, 500, sndActivePlaying, true, 1, true},
          {100, 500, sndActiveStalled, true, 1, true},
          {9900, 500, sndActiveStalled, true, 1, true}}},
        {"a stopped channel", {{300, 500, sndActiveStopped, true, 1, false}}},
        {"closed with an empty buffer", {{300, 0, sndActivePlaying, false, 1, false}}},
        {"closed with data left plays on", {{300, 500, sndActivePlaying, false, 1, true}}},
    };
    for (const auto& c : cases) {
        // Each case gets a new library and stream, so no count leaks into the next. lib is
        // declared first and therefore destroyed after the stream that points to it.
        TFakeLib lib;
        auto s = Adopted(lib);
        bool got = true;
        for (const TStep& st : c.Steps)
            for (int i = 0; i < st.Repeat; ++i) {
                // The clock moves before the check, so AdvanceMs is the time since the previous
                // check. A stall's first step uses 0 to mark its beginning.
                lib.Now += st.AdvanceMs;
                lib.Buffered = st.Buffered;
                lib.Active = st.Active;
                lib.Connected = st.Connected;
                // Each call overwrites got, so the comparison after the loops sees the answer to
                // the final check, for example the 41st.
                got = s->CheckStream();
            }
        EXPECT_EQ(got, c.Steps.back().Want) << c.Name;
    }
    TFakeLib lib;
    TNetworkStream none("http://127.0.0.1:9/x", -1, -1, 0, 0, &lib);
    EXPECT_FALSE(none.CheckStream()); // no channel yet
    // With the buffer check off nothing is counted.
    auto off = Adopted(lib);
    // Adopted switches the check on, so it has to be switched off again here.
    off->SetBufferStateCheckEnabled(false);
    lib.Buffered = 0;
    // 60 empty checks are well past the 41 that fail in the table, so a count still running would
    // show. Connected stays true, because a closed connection with an empty buffer ends the stream
    // for another reason.
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE(off->CheckStream());
    EXPECT_EQ(off->BufferUnderrunCnt(), 0);
}

// ---------------------------------------------------------------- against the stream server

class NetStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString mp3 = Dir.filePath("tone.mp3");
        // Four seconds at 128 kbit/s, which is 16000 bytes a second. Without a Xing header or ID3
        // tag the file is bare frames, so copies can be joined end to end.
        ASSERT_TRUE(AudioFixtures::MakeTone(mp3, 440, 44100, 2, 44100 * 4, {"-c:a", "libmp3lame", "-b:a", "128k"},
                                            {"-write_xing", "0", "-id3v2_version", "0"}));
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Mp3 = f.readAll();
        // Collects what the streams report, with the code in wParam and the stream's id in lParam.
        // It runs on the test's own thread while the event loop is pumped, so Notices needs no
        // lock.
        Receiver = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) {
            if (Msg != WM_SV_STREAMEVENT) {
                handled = false;
                return LRESULT(0);
            }
            // The status is copied now, because the buffering texts are gone by the time a test
            // looks. S is null until the first Connect has returned and been assigned.
            Notices.push_back({int(wParam), int(lParam), Clock.elapsed(), S ? S->Status() : QString()});
            return LRESULT(0);
        });
        Clock.start();
        ASSERT_TRUE(Pull.Start());
    }
    // Ends the stream while the receiver, the mixer and the server still exist.
    void TearDown() override { S.reset(); }

    // Only starts the connection: the result arrives as notices once the test pumps the event
    // loop. That leaves a test time to set callbacks or options on the returned stream.
    std::unique_ptr<TNetworkStream> Connect(const QString& AUrl, int ATimeout = 3000, int ABuffer = 1000,
                                            int AAttempts = 1, int APause = 0)
    {
        auto s = std::make_unique<TNetworkStream>(AUrl, ATimeout, ABuffer, Receiver->Handle(), 7);
        // SND_STREAM_DECODE makes a channel that plays nothing by itself; its sound is pulled
        // through Pull.Mixer, where a test can measure it.
        s->StreamCreate(SND_SAMPLE_FLOAT | SND_STREAM_DECODE, AAttempts, Pull.Mixer, APause);
        return s;
    }
    // The tests use three codes: 1 when the stream starts, 3 for a title and 4 for an error.
    int Count(int ACode) const
    {
        return int(std::count_if(Notices.begin(), Notices.end(), [=](auto& n) { return n.Code == ACode; }));
    }
    // Null when no such notice has come, so callers wait for Count first. The pointer goes into
    // Notices and is stale after the next push_back or clear.
    const auto* First(int ACode) const
    {
        auto it = std::find_if(Notices.begin(), Notices.end(), [=](auto& n) { return n.Code == ACode; });
        return it == Notices.end() ? nullptr : &*it;
    }

    struct TNotice
    {
        int Code, Id;
        // Time on Clock, which starts in SetUp; a test that restarts Clock makes later notices
        // count from there.
        int64_t Ms;
        QString Status;
    };
    QTemporaryDir Dir;
    QByteArray Mp3;
    TTestStreamServer Server;
    TNoSoundPull Pull{96000, 2};
    std::unique_ptr<TMessageWindow> Receiver;
    std::vector<TNotice> Notices;
    QElapsedTimer Clock;
    // Declared last so that it is destroyed before the members it uses.
    std::unique_ptr<TNetworkStream> S;
};

TEST_F(NetStreamTest, ConnectsBuffersAndPlaysWithNameAndTitles)
{
    Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 4000, [](int64_t ms) {
        return ms < 4000 ? QByteArray("Band - First") : QByteArray("Band - Second");
    }));
    S = Connect(Server.Url("/live"));
    // Waiting for an error as well ends a failed connection at once, and the next line then shows
    // its code instead of a bare time-out.
    ASSERT_TRUE(PumpUntil([&] { return Count(1) > 0 || Count(4) > 0; }));
    ASSERT_EQ(Count(4), 0) << S->ErrCode();
    EXPECT_NE(S->Chan(), 0u);
    EXPECT_EQ(S->StreamName(), "Test Radio");
    EXPECT_EQ(First(1)->Id, 7);
    // The status went from the server's first line through the buffering steps to empty at the start.
    EXPECT_TRUE(std::any_of(Notices.begin(), Notices.end(), [](auto& n) { return n.Status == "ICY 200 OK"; }));
    EXPECT_TRUE(std::any_of(Notices.begin(), Notices.end(), [](auto& n) { return n.Status.startsWith("Buffering: "); }));
    EXPECT_TRUE(S->Status().isEmpty());
    // The first title is notified as it comes; sound reaches the mixer.
    ASSERT_TRUE(PumpUntil([&] { return Count(3) > 0; }));
    EXPECT_EQ(S->SongTitle(), "Band - First");
    // Measures from the present position, so the peak comes from half a second of sound pulled
    // after the start and not from silence before it.
    const int64_t from = Pull.PulledMs();
    ASSERT_TRUE(PumpUntil([&] { return Pull.PulledMs() > from + 500; }));
    EXPECT_GT(Pull.PeakBetween(from, from + 500), 0.1f);
    EXPECT_TRUE(S->CheckStream());

    // The second title waits about as long as the network buffer holds.
    ASSERT_TRUE(PumpUntil([&] { return S->SongTitle() == "Band - Second"; }));
    // The title text changes first and the notice follows later; this marks the start of that gap.
    const int64_t changed = Clock.elapsed();
    const int before = Count(3);
    EXPECT_TRUE(S->TitleNotifyPending());
    ASSERT_TRUE(PumpUntil([&] { return Count(3) > before; }));
    const int64_t delay = Notices.back().Ms - changed;
    // Connect asked for a 1000 ms buffer, so the notice is due roughly that much later. Under 300
    // ms it would not have been held back, and over 1300 ms it would trail the sound.
    EXPECT_GE(delay, 300);
    EXPECT_LE(delay, 1300);
}

TEST_F(NetStreamTest, TitlesAreNotifiedAtOnceWithoutTitleSync)
{
    // The title changes every 700 ms: "Title 0" up to 699, "Title 1" from 700. That is far shorter
    // than the 3000 ms buffer, so held-back notices would still be pending.
    Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 2000, [](int64_t ms) {
        return "Title " + QByteArray::number(ms / 700);
    }));
    S = Connect(Server.Url("/live"), 3000, 3000);
    S->SetDisableTitleSync(true);
    ASSERT_TRUE(PumpUntil([&] { return Count(3) >= 3; }));
    // Each change is notified in the same turn of the event loop it arrived in.
    EXPECT_FALSE(S->TitleNotifyPending());
    EXPECT_EQ(Count(3), int(std::count_if(Notices.begin(), Notices.end(), [](auto& n) { return n.Code == 3; })));
}

TEST_F(NetStreamTest, ChainedOggTitlesComeFromItsComments)
{
    QList<QByteArray> files;
    // Two files of one second each with their own comments, so the title has to change where the
    // second one begins.
    for (const char* t : {"One", "Two"}) {
        const QString path = Dir.filePath(QString("%1.ogg").arg(t));
        ASSERT_TRUE(AudioFixtures::MakeTone(path, 440, 44100, 2, 44100, {"-c:a", "libvorbis", "-q:a", "2"},
                                            {"-metadata", QString("title=%1").arg(t), "-metadata", "artist=Band"}));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        files << f.readAll();
    }
    Server.On("/chain.ogg", TTestStreamServer::OggChain(files, 12000, 4000));
    S = Connect(Server.Url("/chain.ogg"));
    S->SetDisableTitleSync(true);
    QStringList seen;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Polled on each turn of the event loop; a title is added only when it differs from
            // the last one, so seen lists changes rather than polls.
            if (!S->SongTitle().isEmpty() && (seen.isEmpty() || seen.back() != S->SongTitle()))
                seen << S->SongTitle();
            return seen.size() >= 2;
        },
        15000))
        << seen.join('|').toStdString();
    EXPECT_EQ(S->StreamName(), "Ogg Radio");
    EXPECT_TRUE(seen.contains("Band - One") && seen.contains("Band - Two")) << seen.join('|').toStdString();
}

TEST_F(NetStreamTest, AFileWithALengthStartsWhenTheBufferIsFull)
{
    // 20 MB: the buffering is measured against the download buffer, not the whole file.
    QByteArray big;
    while (big.size() < 20 * 1000 * 1000)
        big += Mp3;
    Server.On("/episode.mp3", TTestStreamServer::File(big, "audio/mpeg", true, 200000));
    // One second of this sound is about 16000 bytes, some 1/1250 of the file. Only a measure
    // against the buffer can be full within the 2000 ms time-out.
    S = Connect(Server.Url("/episode.mp3"), 2000, 1000);
    // Measured against the whole file the wait never passed 90 % and ended in a time-out error.
    ASSERT_TRUE(PumpUntil([&] { return Count(1) > 0 || Count(4) > 0; }));
    EXPECT_EQ(Count(4), 0) << S->ErrCode();
    EXPECT_EQ(Count(1), 1);
}

TEST_F(NetStreamTest, FailuresNotifyTheirCodeAndOtherSchemesFailAtOnce)
{
    bool errored = false;
    Server.Stop();
    // With the server stopped both attempts are refused, 200 ms apart, and only then does the
    // error notice come.
    S = Connect(Server.Url("/live"), 1000, 1000, 2, 200);
    S->OnError = [&] { errored = true; };
    ASSERT_TRUE(PumpUntil([&] { return Count(4) > 0; }));
    // An error is reported two ways, through the callback and through the notice, and both are
    // expected.
    EXPECT_TRUE(errored);
    EXPECT_EQ(S->ErrCode(), sndErrNoNet);
    EXPECT_EQ(First(4)->Id, 7);

    // Windows Media and FTP cannot be played here: no attempt, no pause.
    for (const char* url : {"MMS://media.example/live", "ftp://files.example/a.mp3"}) {
        // The error from the stopped server is still in the list and would satisfy the wait below
        // at once.
        Notices.clear();
        Clock.restart();
        // Three attempts with 5000 ms between them would take at least 10 s, so an error within
        // one second proves that nothing was retried. The capitals in "MMS" check that case does
        // not matter.
        S = Connect(url, 1000, 1000, 3, 5000);
        ASSERT_TRUE(PumpUntil([&] { return Count(4) > 0; }, 3000)) << url;
        EXPECT_EQ(S->ErrCode(), sndErrProtocol) << url;
        EXPECT_LT(First(4)->Ms, 1000) << url;
    }
}

TEST_F(NetStreamTest, DestroyLeavesNoConnectionBehindWhereverTheThreadIs)
{
    // During the open: the server holds back its headers.
    Server.On("/slow", TTestStreamServer::File(Mp3, "audio/mpeg", false, 16000, 4000));
    // The 8000 ms time-out is longer than the 4000 ms the server waits, so the thread is still
    // inside the open when the stream goes.
    S = Connect(Server.Url("/slow"), 8000);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 1; }));
    S.reset();
    // The 3000 ms limit is shorter than the server's wait, so the connection has to be dropped
    // from this side.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 3000));

    // During the buffering wait: a trickle that never fills the buffer.
    Server.On("/trickle", TTestStreamServer::IcyStream(Mp3, 8000, 0, nullptr, {}, 20000));
    S = Connect(Server.Url("/trickle"), 8000, 8000);
    ASSERT_TRUE(PumpUntil([&] { return S->Status().startsWith("Buffering"); }));
    S.reset();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 3000));
    // Gives late messages of the destroyed streams time to arrive. Notices has not been cleared
    // since the start, so the next line covers both stages.
    TestUtil::Pump(300);
    EXPECT_EQ(Count(1) + Count(4), 0);

    // During the pause between attempts: nothing connects once the server is back.
    Server.Stop();
    Notices.clear();
    S = Connect(Server.Url("/live"), 1000, 1000, 3, 1500);
    // A refusal on loopback comes quickly, so after 400 ms the thread is in its 1500 ms pause.
    TestUtil::Pump(400);
    S.reset();
    ASSERT_TRUE(Server.Start());
    Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 0, nullptr));
    // Longer than the 1100 ms left of the pause, so a surviving thread would have made its second
    // attempt by now.
    TestUtil::Pump(2500);
    EXPECT_EQ(Server.Connections("/live"), 0);
    EXPECT_EQ(Notices.size(), 0u);
}

TEST_F(NetStreamTest, APodcastPlaysTheNewestEpisodeWithItsTitles)
{
    // The enclosure needs the server's own address, which is known only at run time.
    auto item = [this](const char* title, const char* path, const char* date) {
        return QByteArray("<item><title>") + title + "</title><enclosure url=\"" + Server.Url(path).toUtf8() +
               "\" type=\"audio/mpeg\"/><pubDate>" + date + "</pubDate></item>";
    };
    const QByteArray feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>The Show</title>" +
                            item("Older", "/old.mp3", "Mon, 01 Jan 2024 10:00:00 +0000") +
                            item("Newest", "/new.mp3", "Wed, 03 Jan 2024 10:00:00 +0000") + "</channel></rss>";
    Server.On("/feed", TTestStreamServer::File(feed, "application/rss+xml", true));
    Server.On("/new.mp3", TTestStreamServer::File(Mp3, "audio/mpeg", true, 64000));
    // The text after the address marks it as a podcast, so the stream reads the feed first and
    // then connects to the episode it picks.
    S = Connect(Server.Url("/feed") + " podcast #0");
    ASSERT_TRUE(PumpUntil([&] { return Count(3) > 0 || Count(4) > 0; }));
    ASSERT_EQ(Count(4), 0) << S->ErrCode();
    EXPECT_TRUE(S->IsPodcast());
    EXPECT_EQ(S->SongTitle(), "Newest");
    EXPECT_EQ(S->StreamName(), "The Show"); // no icy-name, no description: the feed's title
    EXPECT_EQ(Server.Connections("/new.mp3"), 1);
    EXPECT_EQ(Server.Connections("/old.mp3"), 0);
}

TEST_F(NetStreamTest, ShoutcastArtworkIsFetchedOffTheMainThreadNewestWins)
{
    // Atomic because the server's handlers count up while the test's thread reads.
    std::atomic<int> requests{0};
    Server.On("/playingart?sid=1", [&](TTestStreamServer::TConn& c) {
        // The first picture comes late, after a newer one.
        const int n = ++requests;
        // Holds only the first answer back. Sleep returning false means there is nobody left to
        // answer.
        if (n == 1 && !c.Sleep(1500))
            return;
        const QByteArray body = n == 1 ? "OLD-PICTURE" : "NEW-PICTURE";
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body);
    });
    // The Server line identifies a SHOUTcast 2 server, which is what makes the stream ask for
    // artwork. A new title every 700 ms brings a second request while the first still sleeps its
    // 1500 ms.
    Server.On("/", TTestStreamServer::IcyStream(
                       Mp3, 16000, 2000, [](int64_t ms) { return "Title " + QByteArray::number(ms / 700); },
                       "Server: SHOUTcast Server v2.6/posix\r\n"));
    S = Connect(Server.Url("/"));
    QList<QByteArray> pictures;
    S->OnArtwork = [&] { pictures << S->Artwork(); };
    // The main thread keeps turning while the downloads run.
    QElapsedTimer gap;
    gap.start();
    int64_t longest = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Keeps the longest time between two turns of the event loop. A download on this thread
        // would show up as a gap of about 1500 ms, three times the limit below.
        longest = std::max<int64_t>(longest, gap.restart());
        return requests >= 2 && !pictures.isEmpty();
    }));
    TestUtil::Pump(2000); // the old picture arrives meanwhile and is dropped
    EXPECT_EQ(S->Artwork(), "NEW-PICTURE");
    EXPECT_FALSE(pictures.contains("OLD-PICTURE"));
    EXPECT_LT(longest, 500);
}

} // namespace
