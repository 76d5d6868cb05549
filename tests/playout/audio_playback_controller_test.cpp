#include "playout/audio_playback_controller.h"

#include "audio/audio_playback.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_queue.h"
#include "support/test_item.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

constexpr int kRate = 44100;

// A mono float WAV of `seconds` of amp*sin(2*pi*freq*t), exact in length.
QString MakeTone(const QString& dir, const QString& name, double freq, double amp, double seconds)
{
    const QString path = dir + "/" + name;
    const int64_t frames = int64_t(seconds * kRate + 0.5);
    QProcess p;
    p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                       QString("aevalsrc=exprs='%1*sin(2*PI*%2*t)':s=44100:d=%3").arg(amp).arg(freq).arg(seconds + 1),
                       "-af", QString("atrim=end_sample=%1").arg(frames), "-c:a", "pcm_f32le", path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
}

void WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Runs the event loop until done() or the time-out (a bound that only catches a hang).
using TestUtil::PumpUntil;

// An item as the tag reader leaves it for a file without extra information.
TPlaylistItem* AddItem(TPlaylist& pl, const QString& fn, int64_t durationMs = 0)
{
    auto item = BareItem(fn, durationMs);
    if (IsCommentItem(fn))
        item->Kind = ikComment;
    return pl.AddItem(std::move(item));
}

class PlaybackControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDatabaseParams params;
        params.DBPath = Dir.filePath("tracks.db");
        params.UsrDir = Dir.path() + "/";
        InitAdditionalInfoStorage(aiAPE, params);
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        Rules.Add();               // 0: unused
        DefaultRule = Rules.Add(); // 1: the default rule
        SetRule = Rules.Add();     // 2: a set rule
        SetRule->Name = "Jingle";
        SetRule->Id = "jingle";
        Mixer = SndMixerCreate(kRate, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        ASSERT_NE(Mixer, 0u);
        P = NewController();
    }
    void TearDown() override
    {
        P.reset();
        SndChannelFree(Mixer);
        FreeTagLoader();
        SetSystemIni(nullptr);
        FinalizeTagEdit();
    }

    std::unique_ptr<TPlayback> NewController()
    {
        auto p = std::make_unique<TPlayback>(Mixer, nullptr, [this] { return Now; });
        p->SetPlayerSettings(&PS);
        p->SetProfileSettings(&Prof);
        p->SetFileTypes(&Rules);
        p->OnReportEvent = [this](const QString& text, int level) { Log.push_back({text, level}); };
        return p;
    }

    bool Logged(const QString& text) const
    {
        return std::any_of(Log.begin(), Log.end(), [&](auto& l) { return l.first.startsWith(text); });
    }

    TFileTypesArray Rules;
    TPlFileType* DefaultRule = nullptr;
    TPlFileType* SetRule = nullptr;
    TPlayerSettings PS;
    TProfileSettings Prof;
    uint32_t Mixer = 0;
    TDateTime Now = 46000.5; // 12:00
    std::unique_ptr<TPlayback> P;
    std::vector<std::pair<QString, int>> Log;
    QTemporaryDir Dir;
};

// --- Mix and fade marks --------------------------------------------------------------

TEST_F(PlaybackControllerTest, VoiceTrackMixEndsMarginBeforeTheVocals)
{
    SetRule->VoiceTrack = true;
    PS.VTMargin = 500;
    TPlaylist pl;
    TPlaylistItem* vt = AddItem(pl, "/vt/jingle-vt.wav", 8000); // "jingle" in the title picks rule 2
    vt->TrackTitle = "jingle vt";
    TPlaylistItem* song = AddItem(pl, "/music/song.wav", 200000);
    song->T.Intro = 12000;
    song->T.CueIn = 0;
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(vt);
    P->EvaluateNextTrack();
    ASSERT_EQ(P->NextTrack(), song);
    TMixFadeMarks m;
    m.Len = m.CueOut = 8000;
    P->ComputeVoiceTrackMix(m, vt, nullptr);
    EXPECT_TRUE(m.VTAdjusted);
    EXPECT_EQ(m.Mix, 11500);
    EXPECT_EQ(m.FadeOut, 150);
}

// --- Planned start times -------------------------------------------------------------

TEST_F(PlaybackControllerTest, PlannedStartTimesOfAnotherPlaylist)
{
    PS.CountStartTimeFor = 2;
    TPlaylist pl;
    for (int64_t d : {180000, 200000, 240000}) {
        TPlaylistItem* item = AddItem(pl, QString("/music/%1.wav").arg(d), d);
        item->InfoLoaded = true;
    }
    pl.GetPlaylistItem(0)->TempStartTime = 0.5; // 12:00:00
    P->UpdateStartTime(&pl, 0, true);
    auto secs = [&](int i) { return pl.GetPlaylistItem(i)->StartTime * 86400.0; };
    EXPECT_NEAR(secs(0), 43200.0, 1e-6);
    EXPECT_TRUE(pl.GetPlaylistItem(0)->KeepStartTime);
    EXPECT_NEAR(secs(1), 43200.0 + 180.0565, 1e-6);
    EXPECT_NEAR(secs(2), 43200.0 + 180.0565 + 200.0565, 1e-6);
}

// --- Next-item choice --------------------------------------------------------------------

TEST_F(PlaybackControllerTest, NextItemChoice)
{
    TPlaylist pl;
    TPlaylistItem* a = AddItem(pl, "/music/a.wav");
    TPlaylistItem* b = AddItem(pl, "/music/b.wav");
    TPlaylistItem* c = AddItem(pl, "/music/c.wav");
    P->SetCurrentPlaylist(&pl);
    auto next = [&] {
        P->EvaluateNextTrack();
        return P->NextTrack();
    };

    pl.SetCurrentTrack(b);
    EXPECT_EQ(next(), c);
    P->Options()->SetRepeatTrack(true);
    EXPECT_EQ(next(), b) << "repeat track";
    b->FN = "stop.command";
    EXPECT_EQ(next(), c) << "a command entry is never repeated";
    b->FN = "/music/b.wav";
    P->Options()->SetRepeatTrack(false);

    // Queue first.
    pl.SetCurrentTrack(a);
    P->PlaybackQueue()->Add(&pl, c);
    EXPECT_EQ(next(), c);
    P->PlaybackQueue()->Clear();

    // Break: nothing is chosen.
    P->Options()->SetBreak(true);
    EXPECT_EQ(next(), nullptr);
    P->Options()->SetBreak(false);

    // The playing item was deleted: the one that moved into its place is next.
    pl.SetCurrentTrack(nullptr);
    P->LastStarted().Index = 1;
    pl.Remove(b);
    EXPECT_EQ(next(), c);
}

TEST_F(PlaybackControllerTest, RepeatListWrapsToTheFirstItemWhateverItsKind)
{
    TPlaylist pl;
    TPlaylistItem* comment = AddItem(pl, FormatCommentItem("top"));
    AddItem(pl, "/music/b.wav");
    TPlaylistItem* c = AddItem(pl, "/music/c.wav");
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(c);
    P->Options()->SetRepeatList(true);
    P->EvaluateNextTrack();
    EXPECT_EQ(P->NextTrack(), comment);
}

TEST_F(PlaybackControllerTest, ShuffleKeepsScheduledOrderAndItsPick)
{
    TPlaylist pl;
    for (int i = 0; i < 12; ++i)
        AddItem(pl, QString("/music/%1.wav").arg(i));
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Options()->SetShuffle(true);
    pl.GetPlaylistItem(1)->Scheduled = true;
    P->EvaluateNextTrack();
    EXPECT_EQ(P->NextTrack(), pl.GetPlaylistItem(1)) << "the scheduled item comes in order";
    pl.GetPlaylistItem(1)->Scheduled = false;

    P->EvaluateNextTrack();
    TPlaylistItem* pick = P->NextTrack();
    ASSERT_NE(pick, nullptr);
    for (int i = 0; i < 10; ++i) {
        P->InvalidateNextTrack();
        P->EvaluateNextTrack();
        EXPECT_EQ(P->NextTrack(), pick) << "a random pick survives re-evaluation";
    }
}

TEST_F(PlaybackControllerTest, ShuffleFavoursTracksNotPlayedLately)
{
    // Three playable items: all three draws become samples and the best-scoring sample wins,
    // so the track played a minute ago is picked only when every draw hit it.
    std::map<int, int> picks;
    for (int trial = 0; trial < 300; ++trial) {
        TPlaylist pl;
        AddItem(pl, "/music/recent.wav")->LastPlayed = Now - 1.0 / 1440;
        AddItem(pl, "/music/older.wav")->LastPlayed = Now - 100.0 / 1440;
        AddItem(pl, "/music/never.wav");
        auto p = NewController();
        p->SetCurrentPlaylist(&pl);
        p->Options()->SetShuffle(true);
        ++picks[p->GetNextRandomTrack()];
    }
    EXPECT_EQ(picks.count(-1), 0u);
    EXPECT_LT(picks[0], 45);  // expected 1/27 of 300
    EXPECT_GT(picks[2], 170); // expected 19/27 of 300
}

// --- Playback through a mixer pulled by hand -----------------------------------------------

class PulledPlaybackTest : public PlaybackControllerTest
{
protected:
    // Pulls one block of the mix, then lets the controller and its engines handle their messages.
    void Block()
    {
        std::vector<float> buf(static_cast<size_t>(BlockFrames));
        ASSERT_EQ(SndChannelGetData(Mixer, buf.data(), uint32_t(BlockFrames * 4) | SND_DATA_FLOAT), BlockFrames * 4);
        Out.insert(Out.end(), buf.begin(), buf.end());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    int BlockFrames = 1024;
    std::vector<float> Out;
};

// Joins pulled in blocks of each size: the main thread hears of a mix only between blocks, yet every
// item must start on its own sample wherever that falls in a block.
class PulledJoinTest : public PulledPlaybackTest, public ::testing::WithParamInterface<int>
{
protected:
    PulledJoinTest() { BlockFrames = GetParam(); }

    TPlaylistItem* AddTone(int k, double freq, double seconds)
    {
        return AddItem(Playlist, MakeTone(Dir.path(), QString("t%1.wav").arg(k), freq, kAmp, seconds));
    }
    void Start()
    {
        P->OnAfterPlay = [this](TPlayback*) { ++Started; };
        P->SetCurrentPlaylist(&Playlist);
        Playlist.SetCurrentTrack(Playlist.GetPlaylistItem(0));
        P->Play(-1, true);
    }
    void PullTo(double seconds)
    {
        while (Out.size() < size_t(seconds * kRate))
            Block();
    }
    // Plays mono tones of `seconds` one after another from the playlist, for `total` seconds of output.
    void PlayTones(const std::vector<double>& freqs, double seconds, double total)
    {
        for (size_t i = 0; i < freqs.size(); ++i)
            AddTone(int(i), freqs[i], seconds);
        Start();
        PullTo(total);
    }
    // Where each tone starts: the mix follows the tones already running until the next one comes in.
    std::vector<int64_t> Onsets(const std::vector<double>& freqs, double seconds) const
    {
        std::vector<int64_t> onsets{0};
        auto expected = [&](int64_t n) {
            double s = 0;
            for (size_t k = 0; k < onsets.size(); ++k) {
                const int64_t rel = n - onsets[k];
                if (rel >= 0 && rel < int64_t(seconds * kRate))
                    s += kAmp * std::sin(2 * M_PI * freqs[k] * double(rel) / kRate);
            }
            return s;
        };
        for (int64_t n = 0; n < int64_t(Out.size()); ++n) {
            if (std::abs(Out[size_t(n)] - expected(n)) < 1e-3)
                continue;
            if (onsets.size() == freqs.size()) {
                ADD_FAILURE() << "the mix departs from the tones at sample " << n;
                break;
            }
            onsets.push_back(n - 1); // a sine's first sample is 0
        }
        return onsets;
    }
    static constexpr double kAmp = 0.25;
    TPlaylist Playlist;
    int Started = 0;
};

INSTANTIATE_TEST_SUITE_P(Blocks, PulledJoinTest, ::testing::Values(1024, 441));

TEST_P(PulledJoinTest, ThreeTonesWithAThreeSecondMixStartOnTheirPlannedSamplesWithoutClick)
{
    const std::vector<double> freqs{440, 550, 660};
    DefaultRule->IsMix = true;
    DefaultRule->Mix = 3;
    PlayTones(freqs, 10, 25);
    ASSERT_EQ(Started, 3);
    EXPECT_EQ(P->MainStream()->GetTimeMark(tmMix), 3000);

    const auto onsets = Onsets(freqs, 10);
    ASSERT_EQ(onsets.size(), 3u);
    const int64_t mixAt = 7 * kRate; // each tone's mix point: 3 s before its end
    EXPECT_LE(std::abs(onsets[1] - mixAt), 1);
    EXPECT_LE(std::abs(onsets[2] - 2 * mixAt), 1);

    // No step larger than the two steepest tones together: no click at the joins.
    const double toneStep = kAmp * 2 * M_PI * (freqs[1] + freqs[2]) / kRate;
    double maxStep = 0;
    for (size_t n = 1; n < Out.size(); ++n)
        maxStep = std::max(maxStep, double(std::abs(Out[n] - Out[n - 1])));
    EXPECT_LE(maxStep, toneStep + 1e-4);
}

TEST_P(PulledJoinTest, WithoutAMixRuleEachToneStartsOnTheSampleAfterTheLastOfThePreviousOne)
{
    const std::vector<double> freqs{440, 550, 660};
    DefaultRule->IsMix = false;
    PlayTones(freqs, 2, 6.5);
    ASSERT_EQ(Started, 3);
    EXPECT_EQ(P->MainStream()->GetTimeMark(tmMix), 0);
    const auto onsets = Onsets(freqs, 2);
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_EQ(onsets[1], 2 * kRate);
    EXPECT_EQ(onsets[2], 4 * kRate);
}

TEST_P(PulledJoinTest, AnEntryBetweenThatStartsNothingKeepsTheJoinOfTheToneAfterIt)
{
    // The command entry starts nothing: the controller comes back on its timer for the tone after it,
    // and that tone still starts where the first one ends.
    DefaultRule->IsMix = false;
    QStringList commands;
    P->ExternalProcs().ExecCmd = [&](const QString& cmd, int32_t) {
        commands << cmd;
        return TScheduleCmdRes{};
    };
    AddTone(0, 440, 2);
    AddItem(Playlist, "disablevo.command");
    AddTone(1, 660, 2);
    Start();
    while (commands.isEmpty() && Out.size() < size_t(3 * kRate))
        Block();
    ASSERT_EQ(commands, QStringList{"disablevo"});
    // The mixer waits meanwhile: a real one is still inside the lead when a 50 ms timer fires.
    ASSERT_TRUE(PumpUntil([&] { return Started == 2; }));
    PullTo(4.5);
    const auto onsets = Onsets({440, 660}, 2);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_EQ(onsets[1], 2 * kRate);
}

TEST_F(PulledPlaybackTest, NextItemWithoutMixRuleMovesTheMixToItsOverride)
{
    DefaultRule->IsMix = true;
    DefaultRule->Mix = 3;
    SetRule->DoNotMix = true;
    SetRule->OverrideMix = 0.5f;
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "song.wav", 440, 0.25, 5));
    TPlaylistItem* jingle = AddItem(pl, MakeTone(Dir.path(), "jingle.wav", 880, 0.25, 1));
    jingle->TrackTitle = "jingle";
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    ASSERT_TRUE(PumpUntil([&] { return P->NextTrack() != nullptr; }));
    EXPECT_EQ(P->MainStream()->GetTimeMark(tmMix), 500);
}

TEST_F(PulledPlaybackTest, BreakStopsAfterThePlayingItemForOneItemOnly)
{
    Prof.Break1 = true;
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "a.wav", 440, 0.25, 1));
    AddItem(pl, MakeTone(Dir.path(), "b.wav", 550, 0.25, 1));
    int stops = 0, after = 0;
    bool lastBreak = false;
    P->OnStop = [&](TPlayback*, bool brk) {
        ++stops;
        lastBreak = brk;
    };
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    while (Out.size() < size_t(0.5 * kRate))
        Block();
    P->Options()->SetBreak(true);
    while (Out.size() < size_t(2 * kRate))
        Block();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(lastBreak);
    EXPECT_EQ(pl.CurrentTrack(), nullptr);
    EXPECT_FALSE(P->ExpectedPlaying());
    EXPECT_FALSE(P->Options()->Break()) << "the profile's one-item break";
}

TEST_F(PulledPlaybackTest, SecondStopEndsFadingEnginesAtOnce)
{
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "a.wav", 440, 0.25, 5));
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    for (int i = 0; i < 20; ++i)
        Block();
    TPlaybackEngine* e = P->MainStream();
    P->Stop(2000);
    for (int i = 0; i < 5; ++i)
        Block();
    EXPECT_EQ(e->PlaybackState(), psPlay) << "fading out";
    EXPECT_EQ(pl.CurrentTrack(), nullptr);
    P->Stop(2000);
    EXPECT_EQ(e->PlaybackState(), psEnd);
}

TEST_F(PulledPlaybackTest, PrevOnTheFirstPlayableItemStartsNothing)
{
    TPlaylist pl;
    AddItem(pl, FormatCommentItem("news at ten"));
    TPlaylistItem* a = AddItem(pl, MakeTone(Dir.path(), "a.wav", 440, 0.25, 5));
    TPlaylistItem* b = AddItem(pl, MakeTone(Dir.path(), "b.wav", 550, 0.25, 5));
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(b);
    P->Play(-1, true);
    P->Prev(0);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(pl.CurrentTrack(), a);
    TPlaybackEngine* e = P->MainStream();
    P->Prev(0);
    for (int i = 0; i < 5; ++i)
        Block();
    EXPECT_EQ(after, 2);
    EXPECT_EQ(e->PlaybackState(), psEnd) << "faded out at once";
}

TEST_F(PlaybackControllerTest, QueueChangeIsChosenAgainSoon)
{
    TPlaylist pl;
    TPlaylistItem* a = AddItem(pl, "/music/a.wav");
    AddItem(pl, "/music/b.wav");
    TPlaylistItem* c = AddItem(pl, "/music/c.wav");
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(a);
    P->EvaluateNextTrack();
    P->PlaybackQueue()->Add(&pl, c);
    EXPECT_EQ(P->NextTrack(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return P->NextTrack() == c; }, 2000));
}

// A network-stream engine that connects nowhere: the notices are what is tested.
class TFakeNetEngine final : public TPlaybackEngine, public INetStreamEngineInfo
{
public:
    using TPlaybackEngine::TPlaybackEngine;
    static const TPlaybackEngineClassInfo ClassInfo;
    TPlayerKind GetKind() const override { return pkNetworkStream; }
    int32_t GetAJBeforeStart() override { return -1; }
    int32_t GetAJRemain() override { return -1; }
    void InitPlayback() override {}
    void Play() override { FPlaybackState = psPlay; }
    void Stop() override { FPlaybackState = psEnd; }
    void FadeIn() override {}
    void FadeOut() override { FPlaybackState = psEnd; }
    void Pause(int32_t) override {}
    void Unpause(int32_t) override {}
    int64_t GetPlaybackPos() override { return 0; }
    void SetPlaybackPos(int64_t) override {}
    int32_t GetPlaybackLen() override { return 0; }
    double GetVolume() override { return 1; }
    void ProcessTimeMarks() override {}
    bool HasNetStream() const override { return true; }
    QString NetStatus() const override { return Status; }
    QString NetSongTitle() const override { return Song; }
    QString NetStreamName() const override { return Name; }
    int32_t NetErrorCode() const override { return 40; }
    void StartStreamChecker() override {}
    static inline QString Status, Song, Name;
};
const TPlaybackEngineClassInfo TFakeNetEngine::ClassInfo{
    "TFakeNetEngine", [](const QString& fn, uint32_t mixer) -> std::unique_ptr<TPlaybackEngine> {
        return std::make_unique<TFakeNetEngine>(fn, mixer);
    }};

TEST_F(PlaybackControllerTest, StreamNoticesSetTheItemTitle)
{
    P->SetOnGetStreamType([](const QString& fn, TPlaybackEngineClass& cls) {
        if (IsURL(fn))
            cls = &TFakeNetEngine::ClassInfo;
    });
    const QString url = "http://example.invalid/live";
    TPlaylist pl;
    TPlaylistItem* item = AddItem(pl, FormatUrlItem(url, 30, false));
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(item);
    P->Play(-1, true);
    ASSERT_EQ(P->MainStream()->Kind(), pkNetworkStream);
    auto notice = [&](int code) {
        PostMessage(P->Wnd(), WM_SV_STREAMEVENT, WPARAM(code), LPARAM(item->ItemId));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    struct Case
    {
        int code;
        QString status, song, broadcastTitle;
        bool hideUrl, withName;
        QString title;
    };
    const Case cases[] = {
        {0, "", "", "", false, false, url},
        {0, "Buffering 50%", "", "", false, false, "[Buffering 50%] " + url},
        {0, "", "", "", true, false, "stream"},
        {3, "", "Artist - Song", "", false, false, "Artist - Song"},
        {3, "", "Artist - Song", "", false, true, "Artist - Song (Radio X)"},
        {3, "", "", "", false, true, "Radio X"},
        {3, "", "Artist - Song", "Station ID", false, false, "Station ID"},
    };
    PS.StrStreamHideURL = "stream";
    TFakeNetEngine::Name = "Radio X";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        TFakeNetEngine::Status = c.status;
        TFakeNetEngine::Song = c.song;
        item->BroadcastTitle = c.broadcastTitle;
        Prof.HideStreamURL = c.hideUrl;
        Prof.IncludeStreamNameInTitle = c.withName;
        notice(c.code);
        EXPECT_EQ(item->TrackTitle, c.title);
    }
    notice(4);
    EXPECT_TRUE(Logged("Unable to play! Error code 40"));
}

TEST_F(PlaybackControllerTest, PreloadReadsTheNextFileUnlessOnlyStreamsArePreloaded)
{
    PS.Preload = true;
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "a.wav", 440, 0.25, 3));
    const QString next = MakeTone(Dir.path(), "b.wav", 550, 0.25, 2);
    AddItem(pl, next);
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    ASSERT_TRUE(PumpUntil([&] { return P->NextTrack() != nullptr; }));

    PS.PreloadNetworkOnly = true;
    P->EnginePreload(P->MainStream());
    EXPECT_TRUE(P->Preloaded().FN.isEmpty());

    PS.PreloadNetworkOnly = false;
    P->EnginePreload(P->MainStream());
    EXPECT_TRUE(P->Preloaded().Check(next));
    ASSERT_NE(P->Preloaded().TrackData, nullptr);
    EXPECT_TRUE(P->Preloaded().TrackData->Scanned);
    EXPECT_NEAR(P->Preloaded().TrackData->ScanData.length_sec, 2.0, 0.01);

    // The start takes the preloaded scan over.
    P->Next(0);
    EXPECT_EQ(P->MainStream()->FN(), next);
    EXPECT_TRUE(P->Preloaded().FN.isEmpty());
    EXPECT_EQ(P->MainStream()->GetTimeMark(tmLen), 2000);
}

// --- Start failures and the start-rate limit --------------------------------------------------

TEST_F(PlaybackControllerTest, FailedStartsAreNotPlayedAndTheFourthWaits)
{
    TPlaylist pl;
    for (int i = 0; i < 4; ++i)
        AddItem(pl, Dir.path() + QString("/missing%1.wav").arg(i));
    TPlaylistItem* good = AddItem(pl, MakeTone(Dir.path(), "good.wav", 440, 0.25, 2));
    std::vector<qint64> starts; // failures are reported at once, a success raises OnAfterPlay
    int after = 0, before = 0;
    QElapsedTimer clock;
    clock.start();
    P->OnReportEvent = [&](const QString& text, int level) {
        Log.push_back({text, level});
        if (text.startsWith("Unable to play"))
            starts.push_back(clock.elapsed());
    };
    P->OnBeforePlay = [&](TPlayback*, bool) { ++before; };
    P->OnAfterPlay = [&](TPlayback*) {
        ++after;
        starts.push_back(clock.elapsed());
    };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    ASSERT_TRUE(PumpUntil([&] { return after == 1; }));
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(before, 1) << "only the item that plays is announced (and logged) as played";
    EXPECT_EQ(pl.CurrentTrack(), good);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(pl.GetPlaylistItem(i)->Played) << i;
    EXPECT_TRUE(good->Played);
    EXPECT_TRUE(Logged("Unable to play! Error code"));
    // The second to fourth start about 50 ms after the failure before them ...
    for (int i = 1; i < 4; ++i)
        EXPECT_LT(starts[size_t(i)] - starts[size_t(i - 1)], 600) << i;
    // ... the fifth waits until 1000 ms after the fourth was started.
    EXPECT_GE(starts[4] - starts[3], 950);
}

TEST_F(PlaybackControllerTest, SkipRuleAdvancesAtOnceWithoutCountingTowardsTheLimit)
{
    // A jingle after a jingle is skipped: three skips in a row, then a track starts at once.
    SetRule->SkipAfterFileTypes = true;
    SetRule->SkipFTList = QStringList{"JINGLE"};
    TPlaylist pl;
    for (int i = 0; i < 4; ++i)
        AddItem(pl, MakeTone(Dir.path(), QString("jingle%1.wav").arg(i), 880, 0.25, 1));
    TPlaylistItem* last = AddItem(pl, MakeTone(Dir.path(), "last.wav", 440, 0.25, 2));
    std::vector<bool> skipped;
    P->OnBeforePlay = [&](TPlayback*, bool skip) { skipped.push_back(skip); };
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    ASSERT_EQ(after, 1);
    P->Next(0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(PumpUntil([&] { return after == 2; }));
    EXPECT_EQ(pl.CurrentTrack(), last);
    EXPECT_EQ(skipped, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_LT(clock.elapsed(), 900) << "skips wait for no rate limit";
    EXPECT_EQ(P->NextTrackCount(), 0);
    EXPECT_TRUE(Logged("The track was skipped because the \"Skip after set file types\""));
}

// --- Expansion -----------------------------------------------------------------------------

TEST_F(PlaybackControllerTest, PlaylistEntryIsReplacedByItsTracks)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << MakeTone(Dir.path(), QString("p%1.wav").arg(i), 440, 0.25, 1);
    const QString list = Dir.path() + "/three.m3u";
    WriteText(list, files.join("\n") + "\n");
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "before.wav", 440, 0.25, 1));
    TPlaylistItem* entry = AddItem(pl, list);
    AddItem(pl, MakeTone(Dir.path(), "after.wav", 440, 0.25, 1));
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(entry);
    P->PlaybackQueue()->Add(&pl, entry);
    P->Play(-1, true);
    ASSERT_EQ(pl.Count(), 5);
    EXPECT_EQ(pl.CurrentTrackIndex(), 1);
    EXPECT_EQ(pl.CurrentTrack()->FN, files[0]);
    EXPECT_EQ(P->MainStream()->FN(), files[0]);
    EXPECT_TRUE(Logged("Inserting playlist: " + list));
    EXPECT_TRUE(Logged("Inserted 3 tracks."));
    // The entry was queued: its other two tracks follow through the queue.
    ASSERT_EQ(P->PlaybackQueue()->Count(), 2);
    EXPECT_EQ(P->PlaybackQueue()->GetItem(0).Item->FN, files[1]);
    EXPECT_EQ(P->PlaybackQueue()->GetItem(1).Item->FN, files[2]);
}

TEST_F(PlaybackControllerTest, PlaylistContainingItselfIsCutAndThePlayerMovesOn)
{
    const QString self = Dir.path() + "/self.m3u";
    const QString tone = MakeTone(Dir.path(), "a.wav", 440, 0.25, 2);
    WriteText(self, "self.m3u\na.wav\n");
    TPlaylist pl;
    AddItem(pl, self);
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    EXPECT_TRUE(Logged("Possible circular playlist reference detected."));
    ASSERT_TRUE(PumpUntil([&] { return after == 1; }));
    EXPECT_EQ(pl.CurrentTrack()->FN, tone);
}

TEST_F(PlaybackControllerTest, EmptyPlaylistEntryMovesOn)
{
    const QString empty = Dir.path() + "/empty.m3u";
    WriteText(empty, "");
    TPlaylist pl;
    AddItem(pl, MakeTone(Dir.path(), "a.wav", 440, 0.25, 1));
    TPlaylistItem* entry = AddItem(pl, empty);
    TPlaylistItem* c = AddItem(pl, MakeTone(Dir.path(), "c.wav", 550, 0.25, 1));
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(entry);
    P->Play(-1, true);
    EXPECT_EQ(pl.Count(), 2);
    EXPECT_EQ(P->LastStarted().Index, 1);
    ASSERT_TRUE(PumpUntil([&] { return after == 1; }));
    EXPECT_EQ(pl.CurrentTrack(), c);
}

TEST_F(PlaybackControllerTest, StopCommandWithAutoRemoveStops)
{
    Prof.AutoRemoveStop = true;
    QStringList commands;
    P->ExternalProcs().ExecCmd = [&](const QString& cmd, int32_t) {
        commands << cmd;
        return TScheduleCmdRes{};
    };
    int stops = 0;
    P->OnStop = [&](TPlayback*, bool) { ++stops; };
    TPlaylist pl;
    TPlaylistItem* stop = AddItem(pl, "stop.command");
    AddItem(pl, "/music/b.wav");
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(stop);
    P->Play(-1, true);
    EXPECT_EQ(commands, QStringList{"stop"});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pl.Count(), 1);
    EXPECT_TRUE(Logged("Command: stop"));
}

TEST_F(PlaybackControllerTest, MisuseRaisesItsMessages)
{
    TPlayback p(Mixer, nullptr, nullptr);
    EXPECT_THROW(
        {
            try {
                p.CurrentTrack();
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Playlist not assigned.");
                throw;
            }
        },
        std::exception);
    EXPECT_THROW(p.SetCurrentPlaylist(nullptr), std::invalid_argument);
    EXPECT_EQ(p.PlaybackState(), psNone);
    EXPECT_EQ(p.PlaybackLen(), 0);
}

} // namespace
