// URL items through a real controller pulled on the "No sound" device, against the
// loopback stream server: durations, lost streams, titles, notices and preloading.
#include "playout/audio_playback_controller.h"

#include "audio/audio_playback_engine_url.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/net/net_http.h"
#include "platform/sound/sound.h"
#include "support/test_icecast.h"
#include "support/test_item.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamserver.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestUtil::PumpUntil;

namespace {

// Plays URL items through a real TPlayback whose mixer is pulled by Pull, so time advances with
// the audio pulled and a test can measure what was heard. Each test puts a stream on Server, adds
// items to Pl, calls PlayFirst and then pumps until the wanted state shows in the current stream,
// the log or the peaks. PS and Prof are handed over by address, which lets a test change them
// after SetUp, before it starts playing.
class UrlPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterPlaybackEngineURL();
        TestUtil::StartApeTagging(Dir.path());
        SetSystemIni(new TSystemIni);
        Rules.Add();
        Rules.Add();
        const QString mp3 = Dir.filePath("tone.mp3");
        // Four seconds at 128 kbit/s are 16000 bytes per second, the rate the streams below are
        // served at. Without the Xing frame and the ID3v2 tag the file holds plain audio frames,
        // as a live stream does.
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=4:r=44100", "-ac", "2", "-c:a", "libmp3lame",
                                      "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3}));
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Mp3 = f.readAll();
        Tone = Dir.filePath("after.wav");
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=f=880:d=3:r=44100", "-ac", "2", Tone}));
        Prof.HideStreamURL = false;
        PS.NetBuffer = 1000;
        PS.NetReadTimeout = 1500;
        // One attempt and short timeouts keep the tests for lost streams quick; tests that expect
        // a reconnection raise the number of attempts.
        PS.StreamRestartAttempts = 1;
        PS.StreamRestartTimeoutMS = 300;
        ASSERT_TRUE(Pull.Start());
        P = std::make_unique<TPlayback>(Pull.Mixer, nullptr, [] { return 46000.5; });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        P->SetFileTypes(&Rules);
        P->OnReportEvent = [this](const QString& text, int) { Log << text; };
    }
    void TearDown() override
    {
        // The player was built on Pull's mixer, so it goes first, before the pulling stops and the
        // settings are withdrawn.
        P.reset();
        Pull.Stop();
        FreeTagLoader();
        SetSystemIni(nullptr);
        FinalizeTagEdit();
    }

    TPlaylistItem* Add(const QString& fn) { return Pl.AddItem(BareItem(fn, 0)); }
    void PlayFirst()
    {
        P->SetCurrentPlaylist(&Pl);
        Pl.SetCurrentTrack(Pl.GetPlaylistItem(0));
        P->Play(-1, true);
    }
    // The name compared is the whole entry, including a duration such as " #5". Between items
    // there may be no main stream, which counts as not playing.
    bool Playing(const QString& fn) const { return P->MainStream() && P->MainStream()->FN() == fn; }
    // Matches the start of a line only, so a test can leave out the variable end of a message.
    bool Logged(const QString& text) const
    {
        return std::any_of(Log.begin(), Log.end(), [&](const QString& l) { return l.startsWith(text); });
    }
    // Audio pulled over the next AMs: its peak.
    float PeakOver(int AMs)
    {
        // The window is counted in pulled audio and not in wall time, so a slow machine only takes
        // longer to fill it. A timeout marks the test failed but still returns a peak.
        const int64_t from = Pull.PulledMs();
        EXPECT_TRUE(PumpUntil([&] { return Pull.PulledMs() >= from + AMs; }));
        return Pull.PeakBetween(from, from + AMs);
    }
    void ServeLive()
    {
        // The last argument is the first burst: 32000 bytes at 16000 per second are 2 s of audio,
        // so playback starts soon. The title changes 3.5 s into the stream.
        Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 4000, [](int64_t ms) {
                      return ms < 3500 ? QByteArray("Band - One") : QByteArray("Band - Two");
                  }, {}, 32000));
    }

    QTemporaryDir Dir;
    QByteArray Mp3;
    QString Tone;
    TTestStreamServer Server;
    TNoSoundPull Pull{44100, 2};
    TFileTypesArray Rules;
    TPlayerSettings PS;
    TProfileSettings Prof;
    TPlaylist Pl;
    std::unique_ptr<TPlayback> P;
    QStringList Log;
};

TEST_F(UrlPlaybackTest, AnItemWithADurationReconnectsWhenLostAndEndsAtItsDuration)
{
    ServeLive();
    // 20 attempts at 300 ms each leave about 6 s for the server to come back; the single attempt
    // from SetUp could be used up before that.
    PS.StreamRestartAttempts = 20;
    const QString item = Server.Url("/live") + " #5";
    Add(item);
    Add(Tone);
    PlayFirst();
    ASSERT_TRUE(Playing(item));
    ASSERT_TRUE(PumpUntil([&] { return P->MainStream()->GetPlaybackPos() > 1000; }));
    // The duration belongs to the playlist entry and must not reach the server, so the request
    // ends after the path.
    EXPECT_TRUE(Server.LastRequest().startsWith("GET /live HTTP")) << Server.LastRequest().toStdString();
    EXPECT_GT(PeakOver(300), 0.05f);

    Server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Logged("Stream connection lost/unstable: reconnecting"); }));
    ASSERT_TRUE(Playing(item));
    ASSERT_TRUE(Server.Start());
    // The server's count runs on across its restart, so a second connection proves that the player
    // came back by itself.
    ASSERT_TRUE(PumpUntil([&] { return Server.Connections("/live") >= 2; }));
    // The window moves with every poll and covers the last 200 ms pulled, so the silence of the
    // gap drops out of it once sound returns.
    ASSERT_TRUE(PumpUntil([&] { return Pull.PeakBetween(Pull.PulledMs() - 200, Pull.PulledMs()) > 0.05f; }));
    // It ends at its duration: the next item follows.
    ASSERT_TRUE(PumpUntil([&] { return Playing(Tone); }, 15000));
    EXPECT_FALSE(Logged("Unable to play"));
}

TEST_F(UrlPlaybackTest, AnItemWithoutADurationEndsWhenTheStreamIsLost)
{
    ServeLive();
    const QString item = Server.Url("/live");
    Add(item);
    Add(Tone);
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return P->MainStream()->GetPlaybackPos() > 500; }));
    Server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Playing(Tone); }));
    // Without a duration the loss counts as the end of the item, so not even the one attempt
    // allowed in SetUp is announced.
    EXPECT_FALSE(Logged("Stream connection lost/unstable: reconnecting"));
}

TEST_F(UrlPlaybackTest, AStreamThatStallsWithItsConnectionOpenIsLost)
{
    ServeLive();
    const QString item = Server.Url("/live");
    Add(item);
    Add(Tone);
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return P->MainStream()->GetPlaybackPos() > 500; }));
    // The socket stays open and no data comes, so the player can notice the loss only by its read
    // timeout of 1500 ms.
    Server.SetStalled(true);
    ASSERT_TRUE(PumpUntil([&] { return Playing(Tone); }, 15000));
    // Moving on is not enough: the player must also close the stalled connection from its own
    // side.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 5000));
}

TEST_F(UrlPlaybackTest, TheItemShowsBufferingThenTitlesAndARefusalShowsItsCode)
{
    // No first burst: the buffer fills at the stream's own rate, long enough to be seen.
    Server.On("/live", TTestStreamServer::IcyStream(Mp3, 16000, 4000, [](int64_t ms) {
                  return ms < 3500 ? QByteArray("Band - One") : QByteArray("Band - Two");
              }));
    const QString url = Server.Url("/live");
    TPlaylistItem* it = Add(url);
    PlayFirst();
    QStringList shown;
    // The condition doubles as a recorder: each poll appends the title if it differs from the last
    // one, so texts that show only briefly are still there to check afterwards.
    ASSERT_TRUE(PumpUntil([&] {
        if (shown.isEmpty() || shown.back() != it->TrackTitle)
            shown << it->TrackTitle;
        return it->TrackTitle == "Band - Two";
    }));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& s) {
        return s.startsWith("[Buffering: ") && s.endsWith("%] " + url);
    })) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("Band - One")) << shown.join('|').toStdString();
    P->Stop(0);

    // With the server stopped the connection is refused, and the same URL must now report an
    // error.
    Server.Stop();
    Pl.ClearPlaylist();
    Add(url);
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return Logged("Unable to play! Error code 32"); }));
}

TEST_F(UrlPlaybackTest, APreloadedStreamIsTakenOverWithoutASecondConnection)
{
    ServeLive();
    PS.Preload = true;
    PS.PreloadNetworkOnly = true;
    // Less than the 3 s of the tone, so preloading falls within the first item and the stream is
    // ready before its turn.
    PS.PreloadTime = 2500;
    const QString url = Server.Url("/live") + " #3";
    Add(Tone);
    Add(url);
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return P->Preloaded().Check(url); }));
    ASSERT_TRUE(PumpUntil([&] { return Server.Connections("/live") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Playing(url); }));
    // The engine's own count and the server's must agree: the stream taken over is the preloaded
    // one and was not opened again.
    EXPECT_EQ(dynamic_cast<TPlaybackEngineURL*>(P->MainStream())->Connects(), 1);
    EXPECT_GT(PeakOver(500), 0.05f);
    EXPECT_EQ(Server.Connections("/live"), 1);
}

// ---------------------------------------------------------------- a real icecast2

// The shared icecast2 with an ffmpeg source feeding one MP3 mount in real time.
class TIcecast : public TTestIcecast
{
public:
    TIcecast(const QString& ADir, const QString& AMp3) : TTestIcecast(ADir), FMp3(AMp3) {}
    // The feed is started only once the server is up. The test calls this a second time to bring
    // both back after Stop.
    bool Start() { return StartServer() && StartFeed(FMp3); }
    bool SetTitle(const QString& ATitle) { return TTestIcecast::SetTitle("/live.mp3", ATitle); }

private:
    QString FMp3;
};

TEST_F(UrlPlaybackTest, AgainstIcecastTitlesArriveAndARestartedServerIsReconnected)
{
    TIcecast ice(Dir.filePath("ice"), Dir.filePath("tone.mp3"));
    ASSERT_TRUE(ice.Start());
    PS.DisableTitleSync = true;
    // Attempts for a minute: a busy machine may take many seconds to start icecast2 and its feed
    // again, and a player that gave up would move on.
    PS.StreamRestartAttempts = 200;
    PS.StreamRestartTimeoutMS = 300;
    // The duration makes the player reconnect; without one it would go on to the tone when the
    // server stops.
    const QString item = ice.Url() + " #12";
    TPlaylistItem* it = Add(item);
    Add(Tone);
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return P->MainStream()->GetPlaybackPos() > 500; }));
    EXPECT_GT(PeakOver(300), 0.05f);
    ASSERT_TRUE(ice.SetTitle("Band - From Admin"));
    ASSERT_TRUE(PumpUntil([&] { return it->TrackTitle == "Band - From Admin"; })) << it->TrackTitle.toStdString();

    ice.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Logged("Stream connection lost/unstable: reconnecting"); }));
    ASSERT_TRUE(ice.Start());
    // The wait matches the player's patience: 200 attempts at 300 ms each make 60 s.
    ASSERT_TRUE(PumpUntil([&] { return Pull.PeakBetween(Pull.PulledMs() - 200, Pull.PulledMs()) > 0.05f; }, 60000));
    EXPECT_TRUE(Playing(item));
    EXPECT_FALSE(Logged("Unable to play"));
}

} // namespace
