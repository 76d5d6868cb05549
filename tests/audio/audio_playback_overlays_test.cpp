// Engine overlays on a hand-pulled mixer: where voice-overs and auto-intros start,
// how far the music is ducked under them, the start silence and the looped bed,
// all read off the mixed signal. Music is a constant +0.5 and overlays a constant
// -0.2, so every sample tells which parts are playing and at what gain.
#include <gtest/gtest.h>

#include "support/test_util.h"
#include "audio/audio_playback_engines.h"
#include "foundation/sv_processflags.h"
#include "playback_test_util.h"

#include <QTemporaryDir>
#include <cmath>

using namespace PlaybackTest;

namespace {

constexpr int kBlock = 441; // 10 ms: overlays start within one block of their sync

class OverlayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        Music = MakeExpr(Dir->path(), "music.wav", "0.5", 22);
        Voice = MakeExpr(Dir->path(), "voice4.wav", "-0.2", 4);
        Voice3 = MakeExpr(Dir->path(), "voice3.wav", "-0.2", 3);
        Jingle = MakeExpr(Dir->path(), "jingle8.wav", "-0.2", 8);
        Bed = MakeExpr(Dir->path(), "bed.wav", "0.1", 1);
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        Host.FSettings->MusicAttForVT = -6;
        Host.FSettings->MusicAttForVTFade = 500;
        SetVoiceOverEnabled(true);
    }
    void TearDown() override { SetVoiceOverEnabled(true); }

    std::unique_ptr<TPlaybackEngineFile> NewEngine(uint32_t mixer, const QString& fn = Music)
    {
        auto e = std::make_unique<TPlaybackEngineFile>(fn, mixer);
        e->SetPlayback(&Host);
        e->InitPlayback();
        EXPECT_NE(e->PlaybackState(), psEnd);
        e->SetTimeMark(tmFadeIn, -1);
        e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
        e->SetTimeMark(tmLen, e->GetPlaybackLen());
        return e;
    }
    static void SetVoiceInsert(TPlaybackEngine& e, int32_t at, const QString& params)
    {
        TPlaylistEntry entry;
        entry.VoiceIns = at;
        entry.VoiceInsParams = params;
        e.SetEntry(entry);
    }
    static float At(const TPulledMixer& m, double sec) { return m.Out[size_t(sec * 44100)]; }
    // Time in ms of the first sample after the item's 64-frame ramp-in that differs from `from` by more than 0.01.
    static double FirstChange(const TPulledMixer& m, float from)
    {
        for (size_t i = 64; i < m.Out.size(); ++i)
            if (std::fabs(m.Out[i] - from) > 0.01f)
                return double(i) * 1000.0 / 44100;
        return -1;
    }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString Music, Voice, Voice3, Jingle, Bed;
    TTestHost Host;
};

const float kDuck = float(std::pow(10.0, -6 / 20.0));

} // namespace

TEST_F(OverlayTest, VoiceOverEndingAtItsInsertPointStartsBeforeItAndDucksTheMusic)
{
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle());
    SetVoiceInsert(*e, 10000, Voice + "|1|100");
    e->Play();
    EXPECT_EQ(e->VOPos(), 6000);
    EXPECT_EQ(e->VOLen(), 4000);
    m.PullMs(12000);

    const double start = FirstChange(m, 0.5f);
    EXPECT_GE(start, 6000);
    EXPECT_LE(start, 6000 + 10.5);
    EXPECT_NEAR(At(m, 5.9), 0.5f, 1e-4);
    // Once the fade is done the music plays at the configured attenuation under the voice.
    EXPECT_NEAR(At(m, 7.0) + 0.2f, 0.5f * kDuck, 1e-3);
    EXPECT_NEAR(At(m, 9.2) + 0.2f, 0.5f * kDuck, 1e-3);
    // The music comes back up over the fade before the voice ends, and is whole after it.
    EXPECT_GT(At(m, 9.9) + 0.2f, 0.5f * kDuck + 0.1f);
    EXPECT_NEAR(At(m, 10.5), 0.5f, 1e-3);
}

TEST_F(OverlayTest, VoiceOverBeforeTheCueInStartsWithTheItemAndDelaysTheMusic)
{
    // Starting at 2000 of a track cued in at 4000: the voice plays alone for 2 s, then the ducked music.
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle());
    e->SetTimeMark(tmCueIn, 4000);
    SetVoiceInsert(*e, 2000, Voice3 + "|0|100");
    e->Play();
    m.PullMs(4000);
    EXPECT_NEAR(At(m, 0.01), -0.2f, 1e-3);
    EXPECT_NEAR(At(m, 1.9), -0.2f, 1e-3);
    EXPECT_NEAR(At(m, 2.2), 0.5f * kDuck - 0.2f, 1e-3);
    EXPECT_NEAR(At(m, 3.5), 0.5f, 1e-3);
}

TEST_F(OverlayTest, VoiceOverThatDoesNotPlay)
{
    struct
    {
        const char* What;
        int32_t CueIn, VoiceIns;
        QString Params;
        bool Enabled;
    } cases[] = {
        {"ends before the cue-in", 12000, 10000, Voice + "|1|100", true},
        {"switched off", 0, 10000, Voice + "|1|100", false},
        {"probability 0", 0, 10000, Voice + "|1|0", true},
        {"invalid text", 0, 10000, Voice + "|1", true},
        {"missing file", 0, 10000, Dir->path() + "/none.wav|1|100", true},
        {"empty folder", 0, 10000, Dir->path() + "/empty|1|100", true},
    };
    QDir(Dir->path()).mkpath("empty");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SetVoiceOverEnabled(c.Enabled);
        TPulledMixer m(1, kBlock);
        auto e = NewEngine(m.Handle());
        e->SetTimeMark(tmCueIn, c.CueIn);
        SetVoiceInsert(*e, c.VoiceIns, c.Params);
        e->Play();
        EXPECT_EQ(e->VOLen(), 0);
        m.PullMs(300);
        EXPECT_NEAR(At(m, 0.2), 0.5f, 1e-4);
    }
}

TEST_F(OverlayTest, AutoIntroEndingAtTheIntroPointStartsEightSecondsBefore)
{
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle());
    TAJParams aj;
    aj.Init();
    aj.Enabled = true;
    aj.FN = Jingle;
    aj.Pos = 12000;
    e->SetAutoIntro(aj);
    e->Play();
    m.PullMs(1000);
    EXPECT_NEAR(e->AJBeforeStart(), 3000, 20);
    EXPECT_EQ(e->AJRemain(), -1); // not in the engine mixer yet
    m.PullMs(5000);

    const double start = FirstChange(m, 0.5f);
    EXPECT_GE(start, 4000);
    EXPECT_LE(start, 4000 + 10.5);
    // The jingle fades in over 300 ms under the music, which goes down meanwhile.
    EXPECT_NEAR(At(m, 5.0), 0.5f * kDuck - 0.2f, 1e-3);
    EXPECT_NEAR(e->AJRemain(), 6000, 30);
    m.PullMs(7000);
    EXPECT_NEAR(At(m, 12.5), 0.5f, 1e-3);
}

TEST_F(OverlayTest, AutoIntroPlacedToStartAtAPosition)
{
    // With StartAt the given position is where the jingle starts: 12000 .. 20000.
    TPulledMixer m(1, kBlock);
    m.Keep = false;
    auto e = NewEngine(m.Handle());
    TAJParams aj;
    aj.Init();
    aj.Enabled = true;
    aj.FN = Jingle;
    aj.Pos = 12000;
    aj.StartAt = true;
    e->SetAutoIntro(aj);
    e->Play();
    EXPECT_EQ(e->AJBeforeStart(), 12000);
    m.PullMs(11900);
    m.Keep = true;
    m.PullMs(200);
    EXPECT_NEAR(m.Out.front(), 0.5f, 1e-4);
    EXPECT_LT(m.Out.back(), 0.49f);
}

TEST_F(OverlayTest, StartSilencePlaysBeforeTheItem)
{
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle());
    std::vector<int64_t> ended;
    e->OnStartSilenceEnd = [&](TPlaybackEngine*) { ended.push_back(m.PosMs()); };
    e->SetStartDelay(3000);
    e->Play();
    EXPECT_TRUE(e->SilenceNow());
    m.PullMs(3500);
    EXPECT_EQ(At(m, 0.1), 0.0f);
    EXPECT_EQ(At(m, 2.99), 0.0f);
    EXPECT_NEAR(At(m, 3.01), 0.5f, 1e-4);
    // The silence's end comes from its stream being freed on the library's sync thread.
    // Waits for it, pulling on: a count of blocks depends on how soon that thread runs.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        m.Block();
        return !ended.empty();
    }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_GE(ended[0], 3000);
    EXPECT_FALSE(e->SilenceNow());
}

TEST_F(OverlayTest, BedLoopsUnderTheItemUntilItsCueOut)
{
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle());
    e->SetTimeMark(tmCueOut, 3000);
    e->Bed()->Enabled = true;
    e->Bed()->FN = Bed;
    e->Bed()->Level = -6;
    e->Play();
    m.PullMs(3500);
    const float bed = 0.1f * kDuck;
    EXPECT_NEAR(At(m, 0.5), 0.5f + bed, 1e-3);
    EXPECT_NEAR(At(m, 2.5), 0.5f + bed, 1e-3); // the 1 s bed file looped
    EXPECT_EQ(e->PlaybackState(), psEnd);
}

TEST_F(OverlayTest, AnItemAlreadyInAMixerGetsNoEngineMixer)
{
    TPulledMixer m(1, kBlock);
    TPulledMixer other(1, kBlock);
    auto e = NewEngine(m.Handle());
    SndMixerAddChannel(other.Handle(), e->DecodingStream(), 0);
    e->SetStartDelay(1000);
    EXPECT_THROW(e->Play(), std::runtime_error);
}

TEST_F(OverlayTest, LoopingItemKeepsPlayingInsideItsEngineMixer)
{
    // The engine mixer must not free or end with the stream that a loop restarts.
    const QString shortMusic = MakeExpr(Dir->path(), "short.wav", "0.5", 1);
    TPulledMixer m(1, kBlock);
    auto e = NewEngine(m.Handle(), shortMusic);
    e->SetLoop(true);
    e->SetStartDelay(500);
    e->Play();
    m.PullMs(4000);
    EXPECT_EQ(At(m, 0.4), 0.0f);
    EXPECT_NEAR(At(m, 1.0), 0.5f, 1e-4);
    EXPECT_NEAR(At(m, 3.9), 0.5f, 1e-4); // the third pass
    EXPECT_EQ(e->PlaybackState(), psPlay);
}
