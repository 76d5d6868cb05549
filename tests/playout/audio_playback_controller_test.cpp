#include "foundation/sv_commands.h"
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
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// A mono float WAV of `seconds` of amp*sin(2*pi*freq*t), exact in length.
QString MakeExactTone(const QString& dir, const QString& name, double freq, double amp, double seconds,
                      int rate = kRate)
{
    const QString path = dir + "/" + name;
    const int64_t frames = int64_t(seconds * rate + 0.5);
    QString error;
    EXPECT_TRUE(TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i",
         QString("aevalsrc=exprs='%1*sin(2*PI*%2*t)':s=%4:d=%3").arg(amp).arg(freq).arg(seconds + 1).arg(rate), "-af",
         QString("atrim=end_sample=%1").arg(frames), "-c:a", "pcm_f32le", path},
        &error))
        << error.toStdString();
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
        TestUtil::StartApeTagging(Dir.path());
        SetSystemIni(new TSystemIni);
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
    // Starts a 3 s tone before a 2 s one in APlaylist; the second's path.
    QString PlayTonesForPreload(TPlaylist& APlaylist)
    {
        AddItem(APlaylist, MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 3));
        const QString next = MakeExactTone(Dir.path(), "b.wav", 550, 0.25, 2);
        AddItem(APlaylist, next);
        P->SetCurrentPlaylist(&APlaylist);
        APlaylist.SetCurrentTrack(APlaylist.GetPlaylistItem(0));
        P->Play(-1, true);
        return next;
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

    // Under a 190 s mix the first track (180 s, no longer than its mix) plays whole; the second mixes.
    DefaultRule->IsMix = true;
    DefaultRule->Mix = 190;
    P->UpdateStartTime(&pl, 0, true);
    EXPECT_NEAR(secs(1), 43200.0 + 180.0565, 1e-6);
    EXPECT_NEAR(secs(2), 43200.0 + 180.0565 + 10.0565, 1e-6);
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
        return AddItem(Playlist, MakeExactTone(Dir.path(), QString("t%1.wav").arg(k), freq, kAmp, seconds));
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
    P->ExternalProcs().ExecCmd = [&](const TCommand& cmd, int32_t) {
        commands << cmd.Text;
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

// Items in a row on a mixer pulled in 10 ms blocks, as the drain pulls. Each item is a tone on a multiple of
// 100 Hz, a whole number of cycles in a 441-sample window, so a window's projection on one tone reads that
// tone's level whatever else plays.
class PulledRunTest : public PulledPlaybackTest
{
protected:
    static constexpr int kWin = 441;
    static constexpr double kAmp = 0.25;
    PulledRunTest() { BlockFrames = kWin; }

    // What an item should sound like: its start and length, its fade-in, and a fade-out from full level at
    // FadeOutAt over FadeOutLen (seconds from its start).
    struct TExpect
    {
        double Freq, Start, Len, FadeIn = 0, FadeOutAt = 0, FadeOutLen = 0;
        double Gain(int64_t n) const
        {
            const double t = double(n) / kRate - Start;
            if (t < 0 || t >= Len)
                return 0;
            double g = FadeIn > 0 && t < FadeIn ? t / FadeIn : 1;
            if (FadeOutLen > 0 && t >= FadeOutAt)
                g = std::min(g, std::max(0.0, 1 - (t - FadeOutAt) / FadeOutLen));
            return g;
        }
    };

    QString Tone(double freq, double seconds)
    {
        const QString name = QString("tone%1_%2.wav").arg(freq).arg(std::lround(seconds * 1000));
        return QFile::exists(Dir.filePath(name)) ? Dir.filePath(name)
                                                 : MakeExactTone(Dir.path(), name, freq, kAmp, seconds);
    }
    // A fresh controller on the playlist, started on its first item, pulled until `seconds` of output.
    void PlayFor(TPlaylist& pl, double seconds)
    {
        P = NewController();
        P->OnAfterPlay = [this](TPlayback*) { ++Started; };
        Out.clear();
        Started = 0;
        P->SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.GetPlaylistItem(0));
        P->Play(-1, true);
        while (Out.size() < size_t(seconds * kRate))
            Block();
    }
    // The level of a tone in the window from sample `from`, as a fraction of kAmp.
    double Level(double freq, int64_t from) const
    {
        double re = 0, im = 0;
        for (int64_t n = from; n < from + kWin; ++n) {
            const double ph = 2 * M_PI * freq * double(n) / kRate;
            re += Out[size_t(n)] * std::cos(ph);
            im += Out[size_t(n)] * std::sin(ph);
        }
        return 2.0 / kWin * std::hypot(re, im) / kAmp;
    }
    // Each item's level in every window that no item starts or ends in. A fade-out starts on the block
    // after its point (the engine hears of it between blocks): within the tolerance for fades of 0.5 s up.
    void ExpectLevels(const std::vector<TExpect>& items) const
    {
        for (int64_t w = 0; w + kWin <= int64_t(Out.size()); w += kWin) {
            const bool edge = std::any_of(items.begin(), items.end(), [&](const TExpect& e) {
                const int64_t a = std::llround(e.Start * kRate), b = std::llround((e.Start + e.Len) * kRate);
                return (a > w && a < w + kWin) || (b > w && b < w + kWin);
            });
            if (edge)
                continue;
            for (const TExpect& e : items) {
                double want = 0;
                for (int64_t n = w; n < w + kWin; ++n)
                    want += e.Gain(n) / kWin;
                const double got = Level(e.Freq, w);
                if (std::abs(got - want) > 0.05) {
                    ADD_FAILURE() << e.Freq << " Hz at " << double(w) / kRate << " s: level " << got << ", expected "
                                  << want;
                    return;
                }
            }
        }
    }
    // The longest run of silent samples between the first and the last sound.
    int64_t LongestSilence() const
    {
        auto silent = [&](size_t n) { return std::abs(Out[n]) < 1e-6f; };
        size_t first = 0, last = Out.size();
        while (first < last && silent(first))
            ++first;
        while (last > first && silent(last - 1))
            --last;
        int64_t longest = 0, run = 0;
        for (size_t n = first; n < last; ++n) {
            run = silent(n) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }
    int Started = 0;
};

// Three items of one length in a row under a mix/fade rule: each is heard from its start for its whole
// length, at full level but for its fades. A track no longer than its mix plays whole, the next starting on
// the sample after its last; a fade-out reaching back before the track's start fades it from its first
// sample, at full level there.
TEST_F(PulledRunTest, ShortItemsAreHeardForTheirLengthAndLevel)
{
    struct Case
    {
        double Len, FadeIn, Mix, FadeOut;
        bool Protect; // the profile's short-track protection, at 2 s
        double Next;  // when the next item starts, from this one's start
        double FadeOutAt, FadeOutLen;
    };
    const Case cases[] = {
        // No mix or fade: hard joins.
        {0.3, 0, 0, 0, false, 0.3, 0, 0},
        {0.6, 0, 0, 0, false, 0.6, 0, 0},
        {1.5, 0, 0, 0, false, 1.5, 0, 0},
        {3, 0, 0, 0, false, 3, 0, 0},
        // Mix and fade 1 s.
        {0.3, 0, 1, 1, false, 0.3, 0, 0},
        {0.6, 0, 1, 1, false, 0.6, 0, 0},
        {1.5, 0, 1, 1, false, 0.5, 0.5, 1},
        {3, 0, 1, 1, false, 2, 2, 1},
        // Mix and fade 3 s: all as long as their mix or shorter.
        {0.3, 0, 3, 3, false, 0.3, 0, 0},
        {0.6, 0, 3, 3, false, 0.6, 0, 0},
        {1.5, 0, 3, 3, false, 1.5, 0, 0},
        {3, 0, 3, 3, false, 3, 0, 0},
        // A fade-out longer than the track, with and without a mix and a fade-in.
        {1.5, 0, 1, 3, false, 0.5, 0, 1.5},
        {1.5, 0, 0, 3, false, 1.5, 0, 1.5},
        {1.5, 1, 1, 3, false, 0.5, 1, 0.5},
        // Short-track protection.
        {1.5, 0, 1, 1, true, 1.5, 0, 0},
    };
    const double freqs[] = {400, 600, 800};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Len << " s item, fade-in " << c.FadeIn << ", mix " << c.Mix
                                        << ", fade-out " << c.FadeOut << (c.Protect ? ", protected" : ""));
        DefaultRule->IsFadeIn = c.FadeIn > 0;
        DefaultRule->FadeIn = float(c.FadeIn);
        DefaultRule->IsMix = c.Mix > 0;
        DefaultRule->Mix = float(c.Mix);
        DefaultRule->IsFadeOut = c.FadeOut > 0;
        DefaultRule->FadeOut = float(c.FadeOut);
        Prof.DoNotCrossfadeShortTracks = c.Protect;
        Prof.ShortTrackDuration = 2;
        TPlaylist pl;
        std::vector<TExpect> want;
        for (int k = 0; k < 3; ++k) {
            AddItem(pl, Tone(freqs[k], c.Len));
            want.push_back({freqs[k], k * c.Next, c.Len, c.FadeIn, c.FadeOutAt, c.FadeOutLen});
        }
        PlayFor(pl, 2 * c.Next + c.Len + 0.2);
        EXPECT_EQ(Started, 3);
        EXPECT_FALSE(Logged("Unable to play"));
        ExpectLevels(want);
        EXPECT_LE(LongestSilence(), 2) << "no gap at a join (a sine's zero crossing aside)";
    }
}

// A track at another sample rate than the mixer's is heard to its last sample, and the next item starts on
// its planned point: right after it at a hard join, at its mix point under a mix.
TEST_F(PulledRunTest, TracksAtOtherRatesEndWholeAndJoinOnTheirPoint)
{
    for (const int rate : {22050, 44100, 48000, 96000})
        for (const double mix : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mix " << mix << " s");
            DefaultRule->IsMix = mix > 0;
            DefaultRule->Mix = float(mix);
            DefaultRule->IsFadeIn = DefaultRule->IsFadeOut = false;
            TPlaylist pl;
            AddItem(pl, MakeExactTone(Dir.path(), QString("first%1.wav").arg(rate), 400, kAmp, 1.5, rate));
            AddItem(pl, Tone(800, 1));
            PlayFor(pl, 1.5 - mix + 1 + 0.2);
            EXPECT_EQ(Started, 2);
            ExpectLevels({{400, 0, 1.5}, {800, 1.5 - mix, 1}});
            EXPECT_LE(LongestSilence(), 2) << "no gap at the join";
        }
}

// Runs of bad entries between two good items, at a hard join and under a 1 s crossfade: the entries are
// tried at once, each logged with its file, and the second item starts where the first one's mix point is.
TEST_F(PulledRunTest, RunsOfBadEntriesCostNoSilence)
{
    // Each kind of entry that plays nothing, made in its own folder.
    auto makeBad = [&](const QString& dir, int k) {
        QDir().mkpath(dir);
        QByteArray noise(16384, 0);
        uint32_t x = 12345u + uint32_t(k);
        for (char& ch : noise)
            ch = char((x = x * 1664525u + 1013904223u) >> 24);
        auto write = [](const QString& path, const QByteArray& data) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
            return path;
        };
        switch (k % 7) {
        case 0:
            return dir + "/missing.wav";
        case 1:
            return write(dir + "/empty.wav", {});
        case 2:
            return write(dir + "/noise.wav", noise);
        case 3:
            QDir().mkpath(dir + "/empty folder");
            return dir + "/empty folder";
        case 4: {
            QFile wav(Tone(400, 0.3));
            EXPECT_TRUE(wav.open(QIODevice::ReadOnly));
            return write(dir + "/header only.wav", wav.read(44));
        }
        case 5:
            return write(dir + "/noise.mp3", noise);
        default:
            QDir().mkpath(dir + "/folder");
            write(dir + "/folder/noise.wav", noise);
            return dir + "/folder";
        }
    };
    int run = 0;
    for (const bool crossfade : {false, true})
        for (const int bad : {1, 5, 7}) {
            SCOPED_TRACE(testing::Message() << bad << " bad entries" << (crossfade ? ", 1 s crossfade" : ""));
            DefaultRule->IsMix = DefaultRule->IsFadeOut = crossfade;
            DefaultRule->Mix = DefaultRule->FadeOut = 1;
            TPlaylist pl;
            TPlaylistItem* a = AddItem(pl, Tone(400, 1.5));
            for (int k = 0; k < bad; ++k)
                AddItem(pl, makeBad(Dir.path() + QString("/run%1/%2").arg(run).arg(k), k));
            TPlaylistItem* b = AddItem(pl, Tone(600, 1.5));
            ++run;
            Log.clear();
            const double next = crossfade ? 0.5 : 1.5;
            PlayFor(pl, next + 1.7);
            EXPECT_EQ(Started, 2);
            EXPECT_TRUE(a->Played);
            EXPECT_TRUE(b->Played);
            const auto failed =
                std::count_if(Log.begin(), Log.end(), [](auto& l) { return l.first.startsWith("Unable to play"); });
            EXPECT_EQ(failed, bad - (bad > 3 ? 1 : 0)) << "every entry but an empty folder fails to open";
            for (const auto& l : Log) {
                if (l.first.startsWith("Unable to play")) {
                    EXPECT_TRUE(l.first.contains(Dir.path() + QString("/run%1/").arg(run - 1)))
                        << l.first.toStdString();
                }
            }
            const double fadeAt = crossfade ? 0.5 : 0, fadeLen = crossfade ? 1 : 0;
            ExpectLevels({{400, 0, 1.5, 0, fadeAt, fadeLen}, {600, next, 1.5, 0, fadeAt, fadeLen}});
            EXPECT_LE(LongestSilence(), 2);
        }
}

TEST_F(PulledPlaybackTest, NextItemWithoutMixRuleMovesTheMixToItsOverride)
{
    DefaultRule->IsMix = true;
    DefaultRule->Mix = 3;
    SetRule->DoNotMix = true;
    SetRule->OverrideMix = 0.5f;
    TPlaylist pl;
    AddItem(pl, MakeExactTone(Dir.path(), "song.wav", 440, 0.25, 5));
    TPlaylistItem* jingle = AddItem(pl, MakeExactTone(Dir.path(), "jingle.wav", 880, 0.25, 1));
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
    AddItem(pl, MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 1));
    AddItem(pl, MakeExactTone(Dir.path(), "b.wav", 550, 0.25, 1));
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
    AddItem(pl, MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 5));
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
    TPlaylistItem* a = AddItem(pl, MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 5));
    TPlaylistItem* b = AddItem(pl, MakeExactTone(Dir.path(), "b.wav", 550, 0.25, 5));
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
    // An ended engine is freed at the next clean-up, which the blocks may already have run.
    const auto& list = P->StreamManager()->List();
    const bool kept = std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.get() == e; });
    EXPECT_TRUE(!kept || e->PlaybackState() == psEnd) << "faded out at once";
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
    PS.PreloadNetworkOnly = true; // the start's own preload (3 s are within the preload time) leaves files alone
    TPlaylist pl;
    const QString next = PlayTonesForPreload(pl);
    ASSERT_TRUE(PumpUntil([&] { return P->NextTrack() != nullptr; }));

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

TEST_F(PlaybackControllerTest, AnItemShorterThanThePreloadTimePreloadsTheNextAtItsStart)
{
    // The next item is not chosen yet when the start asks for the preload: it is chosen then.
    PS.Preload = true;
    PS.PreloadTime = 5000;
    TPlaylist pl;
    const QString next = PlayTonesForPreload(pl);
    EXPECT_TRUE(PumpUntil([&] { return P->Preloaded().Check(next); }, 1500));
}

// --- Start failures and the loop protection -----------------------------------------------------

TEST_F(PlaybackControllerTest, FailedStartsHandOverAtOnceAndAreNotPlayed)
{
    TPlaylist pl;
    QStringList missing;
    for (int i = 0; i < 4; ++i)
        AddItem(pl, missing.emplace_back(Dir.path() + QString("/missing%1.wav").arg(i)));
    TPlaylistItem* good = AddItem(pl, MakeExactTone(Dir.path(), "good.wav", 440, 0.25, 2));
    int after = 0, before = 0;
    P->OnBeforePlay = [&](TPlayback*, bool) { ++before; };
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    EXPECT_EQ(after, 1) << "the good item starts within the same call";
    EXPECT_EQ(before, 1) << "only the item that plays is announced (and logged) as played";
    EXPECT_EQ(pl.CurrentTrack(), good);
    EXPECT_FALSE(P->NextTrackTimerOn());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(pl.GetPlaylistItem(i)->Played) << i;
        EXPECT_TRUE(Logged("Unable to play! Error code 2 (unable to open the file/invalid server address). File: " +
                           missing[i]))
            << i;
    }
    EXPECT_TRUE(good->Played);
    EXPECT_EQ(P->NextTrackCount(), 0);
}

// A long run of entries that play nothing is tried in slices: the call returns and the event loop
// turns between them, the run goes on by itself to the first item that plays, and a stop ends it.
TEST_F(PlaybackControllerTest, ALongRunOfBadEntriesGoesOnInSlicesToThePlayableItem)
{
    constexpr int n = 3000;
    TPlaylist pl;
    pl.BeginUpdate();
    for (int i = 0; i < n; ++i)
        AddItem(pl, Dir.path() + QString("/missing%1.wav").arg(i));
    TPlaylistItem* good = AddItem(pl, MakeExactTone(Dir.path(), "good.wav", 440, 0.25, 2));
    pl.EndUpdate();
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);

    // Stopped while the run goes on: it goes no further.
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    const int32_t reached = pl.CurrentTrackIndex();
    ASSERT_LT(reached, n) << "the first slice tried every entry";
    const qsizetype logged = Log.size();
    P->Stop(0);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(Log.size(), logged);

    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    EXPECT_NE(pl.CurrentTrack(), good);
    ASSERT_TRUE(PumpUntil([&] { return after == 1; }, 60000));
    EXPECT_EQ(pl.CurrentTrack(), good);
    EXPECT_TRUE(good->Played);
    EXPECT_FALSE(pl.GetPlaylistItem(n - 1)->Played);
    EXPECT_FALSE(P->StartsHeld());
    EXPECT_EQ(P->NextTrackCount(), 0);
}

// A run of entries that play nothing is tried at once until it comes back to an entry it tried: then
// each further start waits a second (of the controller's clock) after the one before, until one plays.
TEST_F(PlaybackControllerTest, APlaylistOfOnlyBadEntriesDoesNotSpin)
{
    int64_t tick = 100000;
    P->SetTickClock([&] { return tick; });
    int stops = 0, after = 0;
    P->OnStop = [&](TPlayback*, bool) { ++stops; };
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    auto failures = [&] {
        return std::count_if(Log.begin(), Log.end(), [](auto& l) { return l.first.startsWith("Unable to play"); });
    };
    TPlaylist pl;
    QStringList files;
    for (int i = 0; i < 3; ++i)
        AddItem(pl, files.emplace_back(Dir.path() + QString("/gone%1.wav").arg(i)));
    P->SetCurrentPlaylist(&pl);

    // Without repeat the player tries each entry once and stops at the end of the list.
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    EXPECT_EQ(failures(), 3);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(P->NextTrackTimerOn());

    // With repeat the first round is tried at once; the loop is then held on the 50 ms timer.
    Log.clear();
    P->Options()->SetRepeatList(true);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    EXPECT_EQ(failures(), 3);
    EXPECT_TRUE(P->StartsHeld());
    EXPECT_TRUE(P->NextTrackTimerOn());
    struct Step
    {
        int64_t Advance;
        qsizetype Failures;
    };
    const Step steps[] = {{0, 3}, {999, 3}, {1, 4}, {0, 4}, {500, 4}, {500, 5}};
    for (const Step& s : steps) {
        tick += s.Advance;
        P->NextTrackTimer(); // as the timer fires
        EXPECT_EQ(failures(), s.Failures) << "at +" << tick - 100000;
        EXPECT_TRUE(P->NextTrackTimerOn());
    }
    EXPECT_EQ(stops, 1);

    // The next entry in turn (the third) becomes playable: it plays, and the run is over.
    ASSERT_TRUE(QFile::copy(MakeExactTone(Dir.path(), "tone.wav", 440, 0.25, 2), files[2]));
    tick += 1000;
    P->NextTrackTimer();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(pl.CurrentTrack(), pl.GetPlaylistItem(2));
    EXPECT_FALSE(P->StartsHeld());
    EXPECT_EQ(P->NextTrackCount(), 0);

    // A playlist that holds only itself comes back as a new entry at each expansion: the run outgrows the
    // list and is held as well.
    WriteText(Dir.path() + "/self.m3u", "self.m3u\n");
    TPlaylist selfList;
    AddItem(selfList, Dir.path() + "/self.m3u");
    P = NewController();
    P->SetTickClock([&] { return tick; });
    P->Options()->SetRepeatList(true);
    P->SetCurrentPlaylist(&selfList);
    selfList.SetCurrentTrack(selfList.GetPlaylistItem(0));
    Log.clear();
    P->Play(-1, true);
    EXPECT_TRUE(P->StartsHeld());
    EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                            [](auto& l) { return l.first == "Possible circular playlist reference detected."; }),
              2);
}

TEST_F(PlaybackControllerTest, SkipRuleAdvancesAtOnceWithoutCountingTowardsTheLimit)
{
    // A jingle after a jingle is skipped: three skips in a row, then a track starts at once.
    SetRule->SkipAfterFileTypes = true;
    SetRule->SkipFTList = QStringList{"JINGLE"};
    TPlaylist pl;
    for (int i = 0; i < 4; ++i)
        AddItem(pl, MakeExactTone(Dir.path(), QString("jingle%1.wav").arg(i), 880, 0.25, 1));
    TPlaylistItem* last = AddItem(pl, MakeExactTone(Dir.path(), "last.wav", 440, 0.25, 2));
    std::vector<bool> skipped;
    P->OnBeforePlay = [&](TPlayback*, bool skip) { skipped.push_back(skip); };
    int after = 0;
    P->OnAfterPlay = [&](TPlayback*) { ++after; };
    P->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.GetPlaylistItem(0));
    P->Play(-1, true);
    ASSERT_EQ(after, 1);
    // The guard's clock stands still: a skip held by it would never go on.
    P->SetTickClock([] { return int64_t(1000000); });
    P->Next(0);
    ASSERT_TRUE(PumpUntil([&] { return after == 2; })) << "skips wait for no rate limit";
    EXPECT_EQ(pl.CurrentTrack(), last);
    EXPECT_EQ(skipped, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(P->NextTrackCount(), 0);
    EXPECT_TRUE(Logged("The track was skipped because the \"Skip after set file types\""));
}

// --- Expansion -----------------------------------------------------------------------------

TEST_F(PlaybackControllerTest, PlaylistEntryIsReplacedByItsTracks)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << MakeExactTone(Dir.path(), QString("p%1.wav").arg(i), 440, 0.25, 1);
    const QString list = Dir.path() + "/three.m3u";
    WriteText(list, files.join("\n") + "\n");
    TPlaylist pl;
    AddItem(pl, MakeExactTone(Dir.path(), "before.wav", 440, 0.25, 1));
    TPlaylistItem* entry = AddItem(pl, list);
    AddItem(pl, MakeExactTone(Dir.path(), "after.wav", 440, 0.25, 1));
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
    const QString tone = MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 2);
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
    AddItem(pl, MakeExactTone(Dir.path(), "a.wav", 440, 0.25, 1));
    TPlaylistItem* entry = AddItem(pl, empty);
    TPlaylistItem* c = AddItem(pl, MakeExactTone(Dir.path(), "c.wav", 550, 0.25, 1));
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
    P->ExternalProcs().ExecCmd = [&](const TCommand& cmd, int32_t) {
        commands << cmd.Text;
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
