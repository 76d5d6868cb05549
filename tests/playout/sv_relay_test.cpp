// The stream relay against the loopback stream server and against a line input on the
// test's own capture device: its states, its duck request and the playlist's ramp and
// the relay's fade-in as the pulled main mix shows them, and stops at awkward moments.
#include "playout/sv_mainplayback.h"
#include "playout/sv_relay.h"

#include "audio/audio_engine_test_util.h"
#include "audio/audio_netstreamreader.h"
#include "audio/capture_feed.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_duckrequests.h"
#include "support/test_item.h"
#include "support/test_streamserver.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace EngineTest;
using TestUtil::PumpUntil;

namespace {

// The overlay manager's list as far as the relay uses it, with the manager's CloseAll.
class TStandInDucks final : public IDuckRequests
{
public:
    TStandInDucks() { SetDuckRequests(this); }
    ~TStandInDucks() override { SetDuckRequests(nullptr); }

    TOverlayItem* AddToList(int APlaylistVol, bool APlaylistPause, TOverlayPlaybackFr* AFrame) override
    {
        auto item = std::make_unique<TOverlayItem>();
        item->PlaylistVol = APlaylistVol;
        item->PlaylistPause = APlaylistPause;
        item->Frame = AFrame;
        List.push_back(std::move(item));
        return List.back().get();
    }
    void DelFromList(TOverlayItem* AItem, bool AUpdateTabs) override
    {
        std::erase_if(List, [AItem](const auto& i) { return i.get() == AItem; });
        if (AUpdateTabs)
            UpdateOverlayTabs();
    }
    int GetPlaylistVolume(const TOverlayPlaybackFr* AExclude) const override
    {
        int vol = 100;
        for (const auto& i : List)
            if (!AExclude || i->Frame != AExclude)
                vol = std::min(vol, i->PlaylistVol);
        return vol;
    }
    void UpdateOverlayTabs() override { ++TabUpdates; }
    void CloseAll()
    {
        for (int i = int(List.size()) - 1; i >= 0; --i)
            if (!List[size_t(i)]->IsRelay)
                List.erase(List.begin() + i);
        UpdateOverlayTabs();
    }

    std::vector<std::unique_ptr<TOverlayItem>> List;
    int TabUpdates = 0;
};

// The main mix pulled in real time by the "No sound" drain thread, its left channel kept
// whole so that each tone's level can be followed through the recording.
class TMixRecorder
{
public:
    explicit TMixRecorder(TSndHandle ASource, int ARate = 48000) : FRate(ARate)
    {
        FMixer = SndMixerCreate(ARate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        SndMixerAddChannel(FMixer, ASource, 0);
        FLeft.reserve(size_t(ARate) * 90);
        FOut = SndOutputOpen(0, ARate, 2, 0, &Proc, this);
        SndOutputStart(FOut);
    }
    ~TMixRecorder()
    {
        SndOutputFree(FOut);
        SndChannelFree(FMixer);
    }
    int64_t Ms() const
    {
        std::lock_guard g(FLock);
        return int64_t(FLeft.size()) * 1000 / FRate;
    }
    // The amplitude of the AFreq tone over [AFromMs, AFromMs + AWinMs) of the recording (Goertzel).
    double Amp(double AFreq, int64_t AFromMs, int AWinMs = 50) const
    {
        std::lock_guard g(FLock);
        const size_t from = size_t(std::max<int64_t>(0, AFromMs) * FRate / 1000);
        const size_t n = size_t(AWinMs * FRate / 1000);
        if (from + n > FLeft.size())
            return -1;
        const double w = 2 * M_PI * AFreq / FRate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s0 = FLeft[from + i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(n);
    }
    // The highest absolute sample over [AFromMs, AFromMs + AWinMs); -1 before it is recorded.
    double Peak(int64_t AFromMs, int AWinMs) const
    {
        std::lock_guard g(FLock);
        const size_t from = size_t(std::max<int64_t>(0, AFromMs) * FRate / 1000);
        const size_t n = size_t(AWinMs * FRate / 1000);
        if (from + n > FLeft.size())
            return -1;
        float p = 0;
        for (size_t i = 0; i < n; ++i)
            p = std::max(p, std::fabs(FLeft[from + i]));
        return p;
    }
    // The first 50 ms window from AFromMs on whose AFreq level passes ALevel (upwards with
    // ARising, else downwards); -1 when none has been recorded.
    int64_t Crossing(double AFreq, int64_t AFromMs, double ALevel, bool ARising) const
    {
        for (int64_t t = AFromMs;; t += 50) {
            const double a = Amp(AFreq, t);
            if (a < 0)
                return -1;
            if (ARising ? a >= ALevel : a <= ALevel)
                return t;
        }
    }

private:
    static int Proc(float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TMixRecorder*>(user);
        const int got = SndChannelGetData(self->FMixer, buffer, uint32_t(bytes) | SND_DATA_FLOAT);
        if (got <= 0)
            return 0;
        // A test's short lock: the drain thread is not a device's real-time callback.
        std::lock_guard g(self->FLock);
        for (int i = 0; i < got / 4; i += 2)
            self->FLeft.push_back(buffer[i]);
        return got;
    }

    int FRate;
    TSndHandle FMixer = 0, FOut = 0;
    mutable std::mutex FLock;
    std::vector<float> FLeft; // guarded by FLock
};

constexpr double kPlaylistHz = 440, kRelayHz = 1000;

// The relay of a stream from the loopback server, over TAudio on "No sound" with the main
// controller playing a tone into the music mixer.
class RelayStreamTest : public TEngineSettings
{
protected:
    void SetUp() override
    {
        TEngineSettings::SetUp();
        TestUtil::StartApeTagging(Dir.path());
        Rules.Add();
        Rules.Add();
        const QString mp3 = Dir.filePath("relay.mp3");
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):d=4:s=44100", "-ac", "2", "-c:a",
                               "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3}));
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Mp3 = f.readAll();
        PS.NetBuffer = 1000;
        PS.NetReadTimeout = 1500;
        PS.DisableTitleSync = true;
        Player->RelayFadeIn = 800;
        Player->RelayPlaylistFadeout = 1000;
        Player->RelayPlaylistFadeIn = 1500;
        MakeAudio();
        P = std::make_unique<TPlayback>(Audio->MusicMixer(), nullptr, [] { return 46000.5; });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        P->SetFileTypes(&Rules);
        SetMainPlaybackController(P.get());
        SetRelayStateCallback([this](int32_t s) { States.push_back(s); });
        SetRelayTitleCallback([this](const QString& t) { Titles << t; });
    }
    void TearDown() override
    {
        StopRelay(false);
        SetRelayStateCallback(nullptr);
        SetRelayTitleCallback(nullptr);
        SetMainPlaybackController(nullptr);
        Rec.reset();
        P.reset();
        FreeTagLoader();
        FinalizeTagEdit();
        TEngineSettings::TearDown();
    }
    void ServeRelay()
    {
        Server.On("/relay", TTestStreamServer::IcyStream(
                                Mp3, 16000, 4000, [](int64_t) { return QByteArray("Relay - One"); }, {}, 32000));
    }
    // The main controller plays a long tone; the recording then shows it at full level.
    void PlayPlaylistTone()
    {
        const QString wav = Dir.filePath("playlist.wav");
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):d=60:s=48000", "-ac", "2", wav}));
        Pl.AddItem(BareItem(wav, 0));
        Rec = std::make_unique<TMixRecorder>(Audio->MainMixer());
        P->SetCurrentPlaylist(&Pl);
        Pl.SetCurrentTrack(Pl.GetPlaylistItem(0));
        P->Play(-1, true);
        ASSERT_TRUE(PumpUntil([&] { return Rec->Amp(kPlaylistHz, Rec->Ms() - 60) > 0.1; }))
            << Rec->Amp(kPlaylistHz, Rec->Ms() - 60) << " " << Rec->Peak(Rec->Ms() - 60, 50);
        TestUtil::Pump(200);
        Full = Rec->Amp(kPlaylistHz, Rec->Ms() - 60);
    }
    bool RecordUntil(int64_t AMs)
    {
        return PumpUntil([&] { return Rec->Ms() >= AMs; });
    }
    int RelayRequests() const
    {
        return int(std::count_if(Ducks.List.begin(), Ducks.List.end(), [](const auto& i) { return i->IsRelay; }));
    }

    QTemporaryDir Dir;
    QByteArray Mp3;
    TTestStreamServer Server;
    TFileTypesArray Rules;
    TPlayerSettings PS;
    TProfileSettings Prof;
    TPlaylist Pl;
    std::unique_ptr<TPlayback> P;
    std::unique_ptr<TMixRecorder> Rec;
    TStandInDucks Ducks;
    double Full = 0;
    std::vector<int32_t> States;
    QStringList Titles;
};

TEST_F(RelayStreamTest, ConnectedDisconnectedAndBackAcrossAServerStopWithThePlaylistDuckedMeanwhile)
{
    ServeRelay();
    PlayPlaylistTone();
    const QString url = Server.Url("/relay");
    StartRelay(0, url);
    EXPECT_EQ(States, std::vector<int32_t>{0});
    EXPECT_EQ(RelayStatusText(), "Relaying " + url + " - connecting...");
    EXPECT_FALSE(RelayIsActive());

    // Connected: the playlist ramps to nothing while the relay fades in.
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 2; }, 20000));
    const int64_t connected = Rec->Ms() - 300; // the drain runs a little ahead of the callback
    EXPECT_EQ(States, (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(RelayIsActive());
    EXPECT_TRUE(DuckRelayActive());
    ASSERT_EQ(RelayRequests(), 1);
    EXPECT_EQ(Ducks.List.front()->PlaylistVol, 0);
    EXPECT_EQ(Ducks.List.front()->Frame, nullptr);
    EXPECT_TRUE(RelayStatusText().startsWith("Relaying " + url + " - ")) << RelayStatusText().toStdString();
    EXPECT_FALSE(RelayStatusText().endsWith("connecting...")) << RelayStatusText().toStdString();

    // The overlay manager's CloseAll takes an overlay's request and leaves the relay's.
    Ducks.AddToList(30, false, nullptr);
    Ducks.CloseAll();
    ASSERT_EQ(Ducks.List.size(), 1u);
    EXPECT_TRUE(Ducks.List.front()->IsRelay);

    ASSERT_TRUE(RecordUntil(connected + 3000));
    const double relayFull = Rec->Amp(kRelayHz, Rec->Ms() - 300, 200);
    ASSERT_GT(relayFull, 0.1);
    EXPECT_LT(Rec->Amp(kPlaylistHz, Rec->Ms() - 300, 200), 0.02 * Full);
    // Ramps, not jumps: 10 % to 90 % of a linear ramp takes 80 % of its time (at least half is asked here).
    const int64_t relay10 = Rec->Crossing(kRelayHz, connected, 0.1 * relayFull, true);
    const int64_t relay90 = Rec->Crossing(kRelayHz, connected, 0.9 * relayFull, true);
    ASSERT_TRUE(relay10 >= 0 && relay90 >= 0);
    EXPECT_GE(relay90 - relay10, Player->RelayFadeIn / 2);
    const int64_t down90 = Rec->Crossing(kPlaylistHz, connected, 0.9 * Full, false);
    const int64_t down10 = Rec->Crossing(kPlaylistHz, connected, 0.1 * Full, false);
    ASSERT_TRUE(down90 >= 0 && down10 >= 0);
    EXPECT_GE(down10 - down90, Player->RelayPlaylistFadeout / 2);
    EXPECT_TRUE(Titles.contains("Relay - One")) << Titles.join('|').toStdString();

    // The server goes: disconnected, the relay's request is gone and the playlist returns.
    Server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 3; }, 20000));
    const int64_t lost = Rec->Ms() - 300;
    EXPECT_EQ(States, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(RelayRequests(), 0);
    EXPECT_FALSE(DuckRelayActive());
    ASSERT_TRUE(RecordUntil(lost + 3000));
    EXPECT_GT(Rec->Amp(kPlaylistHz, Rec->Ms() - 300, 200), 0.9 * Full);
    EXPECT_LT(Rec->Amp(kRelayHz, Rec->Ms() - 300, 200), 0.02);
    const int64_t up10 = Rec->Crossing(kPlaylistHz, lost, 0.1 * Full, true);
    const int64_t up90 = Rec->Crossing(kPlaylistHz, lost, 0.9 * Full, true);
    ASSERT_TRUE(up10 >= 0 && up90 >= 0);
    EXPECT_GE(up90 - up10, Player->RelayPlaylistFadeIn / 2);

    // It keeps trying, and connects again when the server is back.
    ASSERT_TRUE(Server.Start());
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 4; }, 20000));
    const int64_t back = Rec->Ms() - 300;
    EXPECT_EQ(RelayRequests(), 1);
    ASSERT_TRUE(RecordUntil(back + 2500));
    EXPECT_GT(Rec->Amp(kRelayHz, Rec->Ms() - 300, 200), 0.9 * relayFull);
    EXPECT_LT(Rec->Amp(kPlaylistHz, Rec->Ms() - 300, 200), 0.02 * Full);

    StopRelay(true);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 2, 3, 2, 1}));
    EXPECT_EQ(CurrentRelay(), nullptr);
    EXPECT_TRUE(Ducks.List.empty());
    EXPECT_EQ(RelayStatusText(), "");
    EXPECT_FALSE(DuckRelayActive());
    const int64_t stopped = Rec->Ms();
    ASSERT_TRUE(RecordUntil(stopped + 2500));
    EXPECT_GT(Rec->Amp(kPlaylistHz, Rec->Ms() - 300, 200), 0.9 * Full);
    EXPECT_LT(Rec->Amp(kRelayHz, Rec->Ms() - 300, 200), 0.02);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 5000));
}

TEST_F(RelayStreamTest, AStartWhileARelayRunsReportsStartedWithoutStopped)
{
    Server.Stop(); // every attempt is refused
    StartRelay(0, Server.Url("/a"));
    TestUtil::Pump(300); // its loop runs
    StartRelay(0, Server.Url("/b"));
    EXPECT_EQ(States, (std::vector<int32_t>{0, 0}));
    ASSERT_NE(CurrentRelay(), nullptr);
    EXPECT_EQ(CurrentRelay()->NetReader()->SourceURL(), Server.Url("/b"));
    TestUtil::Pump(300);
    StopRelay(false);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 0}));
    StartRelay(0, Server.Url("/c"));
    StopRelay(true);
    StopRelay(true); // none left: no notice
    EXPECT_EQ(States, (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_TRUE(Ducks.List.empty());
}

TEST_F(RelayStreamTest, ALineInputThatIsNotSetUpRelaysNothingAndStopsCleanly)
{
    StartRelayCommand(1, QString()); // "relaystart 2": every input is unused here
    EXPECT_EQ(States, std::vector<int32_t>{0});
    ASSERT_NE(CurrentRelay(), nullptr);
    EXPECT_FALSE(CurrentRelay()->IsLineInput());
    ASSERT_TRUE(PumpUntil([] { return CurrentRelay()->NetReader()->StreamError(); }));
    EXPECT_FALSE(RelayIsActive());
    EXPECT_TRUE(RelayStatusText().startsWith("Relaying - Error code = ")) << RelayStatusText().toStdString();
    StopRelay(true);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(Ducks.List.empty());
}

TEST_F(RelayStreamTest, AStopDuringAPendingConnectReturnsAndFreesTheConnection)
{
    Server.On("/silent", [](TTestStreamServer::TConn& c) { c.Sleep(30000); });
    StartRelay(0, Server.Url("/silent"));
    ASSERT_TRUE(PumpUntil([&] { return Server.OpenConnections() == 1; }));
    EXPECT_TRUE(RelayStatusText().endsWith(" - connecting")) << RelayStatusText().toStdString();
    StopRelay(true);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(Ducks.List.empty());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 5000));
}

TEST_F(RelayStreamTest, AStopWhileTheLoopWaitsToAttachReturnsWithoutAttaching)
{
    ServeRelay();
    StartRelay(0, Server.Url("/relay"));
    ASSERT_TRUE(PumpUntil([&] { return CurrentRelay()->NetReader()->StreamReady(); }, 20000));
    // The main thread stops serving: the loop's next step, the attach, waits for it.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return MainThreadCallsWaiting() == 1; }));
    StopRelay(true);
    EXPECT_EQ(MainThreadCallsWaiting(), 0);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(Ducks.List.empty());
    EXPECT_EQ(P->StreamVolume(), 100);
    TestUtil::Pump(200); // nothing of the relay is left to run
    EXPECT_EQ(States, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Server.OpenConnections() == 0; }, 5000));
}

// A line input on the test's own capture device, fed from a pipe.
class RelayLineInTest : public TAlsaEngineTest
{
protected:
    void TearDown() override
    {
        StopRelay(false);
        SetRelayStateCallback(nullptr);
        Rec.reset();
        FreeMainLog();
        TAlsaEngineTest::TearDown();
        Feed.Stop();
    }
    bool Logged(const QString& AText) const
    {
        const auto& l = MainLog()->List();
        return std::any_of(l.begin(), l.end(), [&](const TMainLogEntry& e) { return e.Event == AText; });
    }

    TCaptureFeed Feed;
    TStandInDucks Ducks;
    std::unique_ptr<TMixRecorder> Rec;
    std::vector<int32_t> States;
};

TEST_F(RelayLineInTest, SoundSilenceSoundGivesConnectedDisconnectedConnected)
{
    if (!InChild())
        return;
    Player->RelayFadeIn = 0;
    Player->RelaySilenceThreshold = -40;
    Player->RelaySilenceDuration = 1000;
    ASSERT_TRUE(Feed.Start(FDir, 0.25f));
    UseCapture(In(1), "ALSA|selvantro_capture_in");
    MakeAudio();
    Audio->InitInputs();
    CreateMainLog();
    Rec = std::make_unique<TMixRecorder>(Audio->MainMixer());
    SetRelayStateCallback([this](int32_t s) { States.push_back(s); });

    StartRelayCommand(0, QString()); // "relaystart 1"
    ASSERT_NE(CurrentRelay(), nullptr);
    ASSERT_TRUE(CurrentRelay()->IsLineInput());
    EXPECT_EQ(RelayStatusText(), "Relaying - connecting...");
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 2; }));
    EXPECT_EQ(RelayStatusText(), "Relaying - active");
    ASSERT_EQ(Ducks.List.size(), 1u);
    EXPECT_TRUE(Ducks.List.front()->IsRelay);
    // The input's level is heard in the main mix.
    const auto level = [&] { return Rec->Peak(Rec->Ms() - 100, 100); };
    ASSERT_TRUE(PumpUntil([&] { return level() > 0.2; }));

    Feed.Level = 0;
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 3; }, 20000));
    EXPECT_TRUE(Logged("Relay: silence detected"));
    EXPECT_TRUE(Ducks.List.empty());
    EXPECT_FALSE(RelayIsActive());

    Feed.Level = 0.25f;
    ASSERT_TRUE(PumpUntil([&] { return States.size() >= 4; }, 20000));
    EXPECT_EQ(Ducks.List.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return level() > 0.2; }));

    TInputSrc* src = Audio->GetLine(0)->Input;
    EXPECT_EQ(src->ChannelCount(), 1);
    StopRelay(true);
    EXPECT_EQ(States, (std::vector<int32_t>{0, 2, 3, 2, 1}));
    EXPECT_TRUE(Ducks.List.empty());
    // The source channel goes with the relay, and with it the device.
    ASSERT_TRUE(PumpUntil([&] { return src->ChannelCount() == 0; }));
    EXPECT_FALSE(src->DeviceInitialized());
}

} // namespace
