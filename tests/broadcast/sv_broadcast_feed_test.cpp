// The casting feed as a listener of a real icecast2 meets it: the program's own mixers, pulled in
// real time on the "No sound" device, are the source of an MP3 output; a playout plays into them.
// Whatever the playout does (nothing, ending, waiting for a stream), the listener's bytes flow
// and the mount stays up.
#include "audio/audio_main.h"
#include "audio/audio_playback_engine_url.h"
#include "audio/thrd_streamread.h"
#include "broadcast_fixture.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"
#include "support/test_icecast.h"
#include "support/test_item.h"
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using TestUtil::PumpUntil;

namespace {

class BroadcastFeedTest : public TBroadcastFixture
{
protected:
    // The real time the 128 kbit/s stream may lose: its lag behind the wall clock, taken at its
    // lowest within 2 s, so that icecast2's forwarding in 1400-byte blocks, the mix's 100 ms blocks
    // and a loaded machine's late deliveries that catch up do not count.
    static constexpr double kBytesPerSecond = 16000;
    static constexpr int kLostMs = 100;
    static constexpr int kLagWindowMs = 2000;
    // The longest pause between deliveries: a feed that stops for longer has stopped, even when it
    // catches up afterwards.
    static constexpr int kGapMs = 1000;

    void SetUp() override
    {
        TBroadcastFixture::SetUp();
        Sys = new TSystemIni; // ProduceSilence off, as a new installation has it
        Sys->MixerFreq = kRate;
        SetSystemIni(Sys);
        Audio = std::make_unique<TAudio>(Sys);
        Audio->InitMixer();
        StartStreamReadTimer();
        ASSERT_NE(StreamReadTimer(), nullptr);
        SetBroadcastSourceDSP(Audio->MainMixer(), 0);

        Ice = std::make_unique<TTestIcecast>(Dir.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer());
        {
            TBroadcastLock lock;
            auto* o = Ini.BOutputs->Add();
            o->bEnabled = true;
            o->sServer = QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port());
            o->sPassword = "srcpw";
            o->iBitrate = 128;
            o->iSampleRate = kRate;
            o->iChannels = 2;
            o->ReconnectMS = 1000;
        }
        StartBroadcastOutput(0);
        ASSERT_TRUE(PumpUntil([&] { return Connected(); }, 15000));

        RegisterPlaybackEngineURL();
        InstallSpecialEngines();
        Rules.Add();
        Rules.Add();
        P = std::make_unique<TPlayback>(Audio->MusicMixer(), nullptr, [] { return 46000.5; });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        P->SetFileTypes(&Rules);
        P->SetOnGetStreamType(&GetSpecialStreamType);
    }
    void TearDown() override
    {
        P.reset();
        TBroadcastFixture::TearDown();
        StopStreamReadTimer();
        Audio.reset();
        SetSystemIni(nullptr);
    }
    bool Connected()
    {
        TBroadcastLock lock;
        return Ini.BOutputs->GetItem(0)->ReaderThrd != nullptr;
    }
    bool Reported(const QString& AStart)
    {
        std::lock_guard g(Mx);
        return std::any_of(Reports.begin(), Reports.end(), [&](const QString& r) { return r.startsWith(AStart); });
    }
    std::unique_ptr<TTestStreamListener> Listen(const QByteArray& AMount = "/radio.mp3")
    {
        TTestStreamListener::TOptions o;
        o.Request = "GET " + AMount + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        auto l = std::make_unique<TTestStreamListener>(Ice->Port(), o);
        EXPECT_TRUE(l->WaitFor([](const QByteArray& r, bool) { return r.contains("\r\n\r\n") && r.size() > 8192; }));
        EXPECT_TRUE(l->Head().startsWith("HTTP/1.0 200")) << l->Head().toStdString();
        return l;
    }
    // Waits AMs of the listener's clock.
    static void Wait(TTestStreamListener& AListener, int64_t AMs)
    {
        const int64_t until = AListener.ElapsedMs() + AMs;
        PumpUntil([&] { return AListener.ElapsedMs() >= until; }, int(AMs) + 5000);
    }
    QString Tone(const QString& AName, double ASeconds, int AFreq = 1000)
    {
        const QString path = Dir.filePath(AName);
        EXPECT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", QString("sine=f=%1:d=%2:r=44100").arg(AFreq).arg(ASeconds),
                                      "-ac", "2", path}));
        return path;
    }
    void PlayFirst()
    {
        P->SetCurrentPlaylist(&Pl);
        Pl.SetCurrentTrack(Pl.GetPlaylistItem(0));
        P->Play(-1, true);
    }
    bool Playing(const QString& AFN) const { return P->MainStream() && P->MainStream()->FN() == AFN; }

    TSystemIni* Sys = nullptr;
    std::unique_ptr<TAudio> Audio;
    std::unique_ptr<TTestIcecast> Ice;
    TFileTypesArray Rules;
    TPlayerSettings PS;
    TProfileSettings Prof;
    TPlaylist Pl;
    std::unique_ptr<TPlayback> P;
};

TEST_F(BroadcastFeedTest, AnIdleOrEndedPlayoutKeepsTheMountUpWithSilence)
{
    // Nothing has played yet: longer than the server's source time-out (3 s).
    auto listener = Listen();
    const int64_t from = listener->ElapsedMs();
    Wait(*listener, 4500);
    EXPECT_FALSE(listener->Ended());
    EXPECT_LT(listener->LongestGapMs(from), kGapMs);

    // A track plays to its end; the playlist is over.
    Pl.AddItem(BareItem(Tone("one.wav", 1.5), 0));
    PlayFirst();
    ASSERT_EQ(P->PlaybackState(), psPlay);
    ASSERT_TRUE(PumpUntil([&] { return P->PlaybackState() != psPlay; }, 10000));
    Wait(*listener, 4500);
    EXPECT_FALSE(listener->Ended());
    EXPECT_LT(listener->LongestGapMs(from), kGapMs);
    EXPECT_LT(listener->LostTimeMs(from, kBytesPerSecond, kLagWindowMs), kLostMs);
    EXPECT_FALSE(Reported("Server connection closed"));
    EXPECT_TRUE(Connected());
}

TEST_F(BroadcastFeedTest, AStreamEntryIsPrebufferedBeforeItsStartAndTheFeedNeverStops)
{
    // A live mount of its own, whose 64 KiB burst holds 4 s; a 1 s track leads up to the stream.
    const QString mp3 = Dir.filePath("live.mp3");
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=20:r=44100", "-ac", "2", "-c:a", "libmp3lame",
                                  "-b:a", "128k", mp3}));
    ASSERT_TRUE(Ice->StartFeed(mp3, "/live.mp3"));
    PS.NetBuffer = 3000;
    PS.Preload = true;
    PS.PreloadTime = 8000;
    const QString url = Ice->Url("/live.mp3") + " #3";
    const QString after = Tone("after.wav", 1, 880);
    Pl.AddItem(BareItem(Tone("before.wav", 1, 660), 0));
    Pl.AddItem(BareItem(url, 0));
    Pl.AddItem(BareItem(after, 0));

    auto listener = Listen();
    const int64_t from = listener->ElapsedMs();
    Wait(*listener, 4000); // the mount's burst fills, as a mount on air has it
    PlayFirst();
    ASSERT_TRUE(PumpUntil([&] { return Playing(url); }, 20000));
    QElapsedTimer entry;
    entry.start();
    // It was preloaded while the track played, its buffer filled from the burst: the entry keeps
    // real time, and the feed never stops meanwhile.
    ASSERT_NE(dynamic_cast<TPlaybackEngineURL*>(P->MainStream()), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Playing(after); }, 15000));
    // It plays its 3 s from its start (a stream that took seconds to open took 7 s); what a loaded
    // machine delays is bounded as a pause of the feed is.
    EXPECT_LT(entry.elapsed(), 3000 + kGapMs);
    ASSERT_TRUE(PumpUntil([&] { return P->PlaybackState() != psPlay; }, 10000));
    Wait(*listener, kLagWindowMs); // the last track's bytes are judged once their window has passed
    EXPECT_LT(listener->LongestGapMs(from), kGapMs);
    EXPECT_LT(listener->LostTimeMs(from, kBytesPerSecond, kLagWindowMs), kLostMs);
    EXPECT_FALSE(listener->Ended());
}

} // namespace
