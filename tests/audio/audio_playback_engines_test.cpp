// Engines on a hand-pulled mixer: event timing to the block, sample-exact fades,
// pause with fade, smooth seek, end handling and looping, the gain hook, and the
// pause and DTMF engines.
#include <gtest/gtest.h>

#include "audio/audio_playback_engines.h"
#include "audio_fixtures.h"
#include "playback_test_util.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

using namespace PlaybackTest;

namespace {

class PlaybackEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        // 200 s of a quiet tone: what matters is where the events come.
        Long = MakeExpr(Dir->path(), "long.wav", "0.1*sin(2*PI*440*t)", 200, true);
        Const = MakeExpr(Dir->path(), "const.wav", "0.5", 3);
        // 0.5 for 5 s, then -0.25: a seek shows which side plays.
        Steps = MakeExpr(Dir->path(), "steps.wav", "if(lt(t,5),0.5,-0.25)", 10);
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }

    std::unique_ptr<TPlaybackEngineFile> NewFile(const QString& fn, uint32_t mixer)
    {
        auto e = std::make_unique<TPlaybackEngineFile>(fn, mixer);
        e->SetPlayback(&Host);
        e->InitPlayback();
        EXPECT_NE(e->PlaybackState(), psEnd) << fn.toStdString();
        e->SetTimeMark(tmFadeIn, -1);
        e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
        e->SetTimeMark(tmLen, e->GetPlaybackLen());
        e->OnMixEvent = [this](TPlaybackEngine*) { Mix.push_back(Now()); };
        e->OnEndEvent = [this](TPlaybackEngine*) { End.push_back(Now()); };
        e->OnPreloadEvent = [this](TPlaybackEngine*) { Preload.push_back(Now()); };
        e->OnOutroEvent = [this](TPlaybackEngine*) { Outro.push_back(Now()); };
        return e;
    }
    int64_t Now() const { return M ? M->PosMs() : -1; }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString Long, Const, Steps;
    TTestHost Host;
    TPulledMixer* M = nullptr;
    std::vector<int64_t> Mix, End, Preload, Outro;
};

// Events are handled after the block in which their point lies: within one 100 ms block of it.
void ExpectAtBlock(const std::vector<int64_t>& got, int64_t ms, const char* what)
{
    ASSERT_EQ(got.size(), 1u) << what;
    EXPECT_GE(got[0], ms) << what;
    EXPECT_LE(got[0], ms + 100) << what;
}

} // namespace

TEST_F(PlaybackEngineTest, PreloadMixOutroAndEndFireOnceEachAtTheirPoints)
{
    struct
    {
        int32_t CueOut;
        int64_t EndAt, MixAt;
    } cases[] = {{200000, 200000, 195000 - kMixLeadMs}, {190000, 190000, 190000}};
    for (auto c : cases) {
        SCOPED_TRACE(c.CueOut);
        Mix.clear(), End.clear(), Preload.clear(), Outro.clear();
        Host.FSettings->PreloadTime = 10000;
        TPulledMixer m(2);
        M = &m;
        m.Keep = false;
        auto e = NewFile(Long, m.Handle());
        EXPECT_EQ(e->GetPlaybackLen(), 200000);
        e->SetTimeMark(tmMix, 5000);
        e->SetTimeMark(tmOutro, 30000);
        e->SetTimeMark(tmCueOut, c.CueOut);
        e->Play();
        EXPECT_EQ(e->PlaybackState(), psPlay);
        m.PullMs(202000);
        ExpectAtBlock(Preload, 185000, "preload");
        ExpectAtBlock(Outro, 170000, "outro");
        ExpectAtBlock(Mix, c.MixAt, "mix");
        ExpectAtBlock(End, c.EndAt, "end");
        EXPECT_EQ(e->PlaybackState(), psEnd);
        M = nullptr;
    }
}

TEST_F(PlaybackEngineTest, MarksAlreadyBehindFireAtPlay)
{
    Host.FSettings->PreloadTime = 10000;
    TPulledMixer m;
    M = &m;
    auto e = NewFile(Const, m.Handle());
    e->SetTimeMark(tmMix, 5000); // larger than the 3 s file
    e->Play();
    m.Block();
    ASSERT_EQ(Mix.size(), 1u);
    EXPECT_EQ(Preload.size(), 1u);
    EXPECT_LE(Mix[0], 100);
    // Moving the mix mark on a playing engine places the syncs again; a done mix stays done.
    e->SetTimeMark(tmMix, 1000);
    m.PullMs(3500);
    EXPECT_EQ(Mix.size(), 1u);
    EXPECT_EQ(End.size(), 1u);
    M = nullptr;
}

TEST_F(PlaybackEngineTest, FadeInIsSampleExact)
{
    TPulledMixer m;
    auto e = NewFile(Const, m.Handle());
    e->SetTimeMark(tmFadeIn, 1000);
    e->Play();
    m.PullMs(1200);
    const auto& o = m.Out;
    EXPECT_FLOAT_EQ(o[0], 0.f);
    EXPECT_NEAR(o[22050], 0.25, 1e-4);
    EXPECT_NEAR(o[44099], 0.5, 1e-4);
    EXPECT_FLOAT_EQ(o[50000], 0.5f);
    for (size_t i = 1; i < 44100; i += 997)
        EXPECT_NEAR(o[i], 0.5 * double(i) / 44100, 1e-4) << i;
    EXPECT_EQ(e->GetVolume(), -1); // the finished ramp has gone
}

TEST_F(PlaybackEngineTest, FadeOutRampsToSilenceAndEndsTheItem)
{
    TPulledMixer m;
    M = &m;
    auto e = NewFile(Const, m.Handle());
    e->SetTimeMark(tmFadeOutDuration, 500);
    e->Play();
    m.PullMs(500);
    const size_t at = m.Out.size();
    e->FadeOut();
    EXPECT_NEAR(e->GetVolume(), 1.0, 1e-9);
    m.PullMs(700);
    const auto& o = m.Out;
    EXPECT_NEAR(o[at], 0.5, 1e-4);
    EXPECT_NEAR(o[at + 11025], 0.25, 1e-4);
    EXPECT_NEAR(o[at + 22049], 0.0, 1e-4);
    EXPECT_EQ(o[at + 22100], 0.f);
    EXPECT_EQ(o.back(), 0.f);
    EXPECT_EQ(End.size(), 1u);
    EXPECT_TRUE(Mix.empty()); // a faded-out item has given up its mix
    EXPECT_EQ(e->PlaybackState(), psEnd);
    M = nullptr;
}

TEST_F(PlaybackEngineTest, FadeOutPointStartsTheFadeAndEndsBeforeTheStream)
{
    TPulledMixer m;
    M = &m;
    auto e = NewFile(Const, m.Handle());
    e->SetTimeMark(tmFadeOut, 1000);
    e->SetTimeMark(tmFadeOutDuration, 300);
    e->Play();
    m.PullMs(3000);
    // The fade starts after the block holding its point and the item ends a block after silence.
    ASSERT_EQ(End.size(), 1u);
    EXPECT_GE(End[0], 2300);
    EXPECT_LE(End[0], 2500);
    const auto& o = m.Out;
    EXPECT_FLOAT_EQ(o[size_t(1.9 * 44100)], 0.5f);
    EXPECT_EQ(o[size_t(2.5 * 44100)], 0.f);
    M = nullptr;
}

TEST_F(PlaybackEngineTest, PauseWithFadeThenUnpauseFromSilence)
{
    TPulledMixer m;
    auto e = NewFile(Long, m.Handle());
    e->Play();
    m.PullMs(1000);
    size_t at = m.Out.size();
    e->Pause(2000);
    EXPECT_EQ(e->PlaybackState(), psPause);
    m.PullMs(2500);
    // Amplitude falls linearly: compare peaks of 50 ms windows against the 0.1 tone.
    auto peak = [&](size_t from) {
        float p = 0;
        for (size_t i = from; i < from + 2205; ++i)
            p = std::max(p, std::fabs(m.Out[i]));
        return p;
    };
    EXPECT_NEAR(peak(at), 0.1, 0.005);
    EXPECT_NEAR(peak(at + 44100 - 1102), 0.05, 0.005);
    EXPECT_EQ(peak(at + 88200 + 4410), 0.f);
    const int64_t pausedAt = e->GetPlaybackPos();
    m.PullMs(1000);
    EXPECT_EQ(e->GetPlaybackPos(), pausedAt); // the channel is paused, not just silent
    EXPECT_NEAR(pausedAt, 3000, 200);

    at = m.Out.size();
    e->Unpause(2000);
    EXPECT_EQ(e->PlaybackState(), psPlay);
    m.PullMs(2500);
    EXPECT_LT(peak(at), 0.003);
    EXPECT_NEAR(peak(at + 44100 - 1102), 0.05, 0.005);
    EXPECT_NEAR(peak(at + 88200 + 4410), 0.1, 0.005);
    EXPECT_GT(e->GetPlaybackPos(), pausedAt + 2000);
}

TEST_F(PlaybackEngineTest, PauseWithoutFadeStopsAtOnceAndAnUnpauseDuringAFadeTakesOverItsLevel)
{
    TPulledMixer m;
    auto e = NewFile(Const, m.Handle());
    e->Play();
    m.PullMs(200);
    e->Pause(0);
    size_t at = m.Out.size();
    m.PullMs(200);
    EXPECT_EQ(m.Out[at], 0.f);
    e->Unpause(0);
    m.PullMs(100);

    // Halfway through a fade-out the fade-in starts at 0.5, and the old ramp no longer pauses anything.
    e->Pause(1000);
    m.PullMs(500);
    e->Unpause(1000);
    at = m.Out.size();
    EXPECT_NEAR(e->GetVolume(), 0.5, 0.01);
    m.PullMs(1500);
    EXPECT_NEAR(m.Out[at], 0.25, 0.01);
    EXPECT_NEAR(m.Out[at + 44100 / 2], 0.375, 0.01);
    EXPECT_FLOAT_EQ(m.Out.back(), 0.5f);
    EXPECT_EQ(e->PlaybackState(), psPlay);
}

TEST_F(PlaybackEngineTest, SeekIsPlainOrCrossFaded)
{
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        Host.FSettings->SmoothSeek = smooth;
        TPulledMixer m;
        auto e = NewFile(Steps, m.Handle());
        e->Play();
        m.PullMs(1000);
        e->SetPlaybackPos(7000);
        const size_t at = m.Out.size();
        m.PullMs(1000);
        const auto& o = m.Out;
        if (!smooth) {
            EXPECT_FLOAT_EQ(o[at], -0.25f);
        } else {
            // The old side fades out while the new one fades in, both over 500 ms.
            EXPECT_NEAR(o[at + 64], 0.5, 0.01); // after the mixer's 64-frame ramp-in of the new source
            EXPECT_NEAR(o[at + 11025], 0.125, 0.01);
            EXPECT_NEAR(o[at + 22050 + 100], -0.25, 0.01);
        }
        EXPECT_FLOAT_EQ(o.back(), -0.25f);
        EXPECT_NEAR(e->GetPlaybackPos(), 8000, 1);
    }
    Host.FSettings->SmoothSeek = false;
}

TEST_F(PlaybackEngineTest, CueInStartsPlayThereAlsoForMpeg)
{
    // 440 Hz for 5 s, then 880 Hz: the first block after a cue-in at 5 s carries the higher tone.
    const QString expr = "0.4*sin(2*PI*if(lt(t,5),440,880)*t)";
    const QString wav = MakeExpr(Dir->path(), "two_tones.wav", expr, 8);
    const QString mp3 = Dir->path() + "/two_tones.mp3";
    QString err;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-b:a", "192k", mp3}, &err))
        << err.toStdString();
    for (const QString& fn : {wav, mp3}) {
        SCOPED_TRACE(fn.toStdString());
        TPulledMixer m;
        auto e = NewFile(fn, m.Handle());
        e->SetTimeMark(tmCueIn, 5000);
        e->Play();
        EXPECT_NEAR(e->GetPlaybackPos(), 5000, 1);
        m.PullMs(300);
        EXPECT_NEAR(AudioFixtures::ZeroCrossingFrequency(m.Out, 1, 0, 44100, 100, 4410 * 2), 880, 10);
        EXPECT_NEAR(e->GetPlaybackPos(), 5300, 1);
    }
}

TEST_F(PlaybackEngineTest, LoopingRestartsWithoutAnEndEvent)
{
    TPulledMixer m;
    M = &m;
    auto e = NewFile(Const, m.Handle());
    e->SetLoop(true);
    e->Play();
    m.PullMs(7000);
    EXPECT_TRUE(End.empty());
    EXPECT_LE(Mix.size(), 1u); // the first pass's mix point at most, never one per loop
    EXPECT_EQ(e->PlaybackState(), psPlay);
    EXPECT_FLOAT_EQ(m.Out[size_t(4.5 * 44100)], 0.5f); // the second pass plays
    EXPECT_FLOAT_EQ(m.Out.back(), 0.5f);               // and the third
    EXPECT_LT(e->GetPlaybackPos(), 3000);
    e->SetLoop(false);
    m.PullMs(3500);
    EXPECT_EQ(End.size(), 1u);
    M = nullptr;
}

TEST_F(PlaybackEngineTest, GainStagesScaleThePulledSignalAndUnityLeavesItUntouched)
{
    TPulledMixer m;
    auto e = NewFile(Const, m.Handle());
    e->Play();
    m.PullMs(100);
    EXPECT_EQ(m.Out.back(), 0.5f);
    e->Preamp()->SetValue(TPreampValues::Volume, 50);
    e->Preamp()->SetValue(TPreampValues::Gain, -6.0206);
    m.PullMs(100);
    EXPECT_NEAR(m.Out.back(), 0.125, 1e-4);
    e->Preamp()->SetMute(true);
    m.PullMs(100);
    EXPECT_EQ(m.Out.back(), 0.f);
}

TEST_F(PlaybackEngineTest, StopEndsWithoutEventsAndKeepsTheFileItWasGiven)
{
    TPulledMixer m;
    M = &m;
    int freed = 0;
    StreamFreedHook() = [&] { freed++; };
    auto e = NewFile(Const, m.Handle());
    e->Play();
    m.PullMs(200);
    e->Stop();
    EXPECT_EQ(e->PlaybackState(), psEnd);
    EXPECT_EQ(freed, 1);
    m.PullMs(4000);
    EXPECT_TRUE(End.empty());
    EXPECT_EQ(m.Out.back(), 0.f);
    EXPECT_TRUE(QFile::exists(Const));
    e->Pause(100); // nothing in psEnd
    EXPECT_EQ(e->PlaybackState(), psEnd);
    e.reset();
    StreamFreedHook() = nullptr;
    M = nullptr;
}

namespace {
// An engine that plays a file it made for its item, as the speech engine does.
class TOwnedFileEngine : public TPlaybackEngineBass
{
public:
    TOwnedFileEngine(const QString& src, const QString& made) : TPlaybackEngineBass(src, 0), FMade(made) {}
    bool CreateStream() override
    {
        if (!QFile::copy(FFN, FMade))
            return false;
        SetOwnedFile(FMade);
        FStream = SndStreamCreateFile(FMade, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
        FLength = 3000;
        return FStream != 0;
    }
    QString FMade;
};
} // namespace

TEST_F(PlaybackEngineTest, OnlyAFileTheEngineMadeIsDeletedWithItsStream)
{
    const QString made = Dir->path() + "/made.wav";
    {
        TOwnedFileEngine e(Const, made);
        e.InitPlayback();
        ASSERT_TRUE(QFile::exists(made));
        e.Stop();
    }
    EXPECT_FALSE(QFile::exists(made));
    EXPECT_TRUE(QFile::exists(Const));
}

TEST_F(PlaybackEngineTest, MissingFileFailsWithTheLibraryErrorAndPlayRaises)
{
    TPlaybackEngineFile e(Dir->path() + "/missing.wav", 0);
    e.InitPlayback();
    EXPECT_EQ(e.PlaybackState(), psEnd);
    EXPECT_EQ(e.ErrorCode(), uint32_t(sndErrFileOpen));
    EXPECT_THROW(e.Play(), EAudioException);
}

TEST_F(PlaybackEngineTest, AddingToABadMixerRaisesAndEnds)
{
    TPlaybackEngineFile e(Const, 123456789);
    e.InitPlayback();
    ASSERT_EQ(e.PlaybackState(), psNone);
    EXPECT_THROW(e.Play(), EAudioException);
    EXPECT_EQ(e.PlaybackState(), psEnd);
}

TEST_F(PlaybackEngineTest, PauseEntryPlaysSilenceForItsLength)
{
    struct
    {
        const char* Text;
        int32_t Len;
    } cases[] = {{"pause #30", 30000}, {"pause 2", 120000}, {"Pause #1", 1000}};
    for (auto c : cases) {
        TPlaybackEnginePause e(c.Text, 0);
        e.InitPlayback();
        EXPECT_EQ(e.GetPlaybackLen(), c.Len) << c.Text;
    }
    TPulledMixer m(2);
    M = &m;
    m.Keep = false;
    TPlaybackEnginePause e("pause #30", m.Handle());
    e.OnEndEvent = [this](TPlaybackEngine*) { End.push_back(Now()); };
    e.InitPlayback();
    e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
    e.Play();
    m.PullMs(31000);
    ExpectAtBlock(End, 30000, "end of the pause");
    M = nullptr;
}

TEST_F(PlaybackEngineTest, DtmfEntryLengthAndEnd)
{
    TPulledMixer m;
    M = &m;
    TPlaybackEngineDTMF e("DTMF=1234", m.Handle());
    e.OnEndEvent = [this](TPlaybackEngine*) { End.push_back(Now()); };
    e.InitPlayback();
    EXPECT_EQ(e.GetPlaybackLen(), 840);
    e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
    e.SetTimeMark(tmFadeIn, -1);
    e.Play();
    m.PullMs(1000);
    ExpectAtBlock(End, 800, "tones and the closing slot"); // 5 slots of 160 ms
    float peak = 0;
    for (float v : m.Out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 24000.0 / 32768, 0.03);
    M = nullptr;
}

TEST_F(PlaybackEngineTest, OnlyAMixEventOfTheMixPointOffersTheJoinPoint)
{
    // Const is 3 s (132300 frames) of 0.5; the join point is read where the controller reads it.
    struct
    {
        const char* Name;
        int32_t Mix, CueOut;
        int64_t Frame; // the join's frame; -1 = none offered
    } cases[] = {
        {"mix point", 1000, 3000, 88200},
        {"no mix: the stream's last sample", 0, 3000, 132300},
        {"cue-out inside the lead", 1000, 1900, 83790},
        {"cue-out before the lead: the mix comes from the end", 1000, 1500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPulledMixer m(1, 441);
        auto e = NewFile(Const, m.Handle());
        e->SetTimeMark(tmMix, c.Mix);
        e->SetTimeMark(tmCueOut, c.CueOut);
        std::vector<TPlaybackJoinPoint> joins;
        e->OnMixEvent = [&](TPlaybackEngine* s) { joins.push_back(s->JoinPoint()); };
        const TSndHandle stream = e->DecodingStream();
        e->Play();
        m.PullMs(3500);
        ASSERT_EQ(joins.size(), 1u);
        EXPECT_EQ(joins[0].Stream, c.Frame < 0 ? 0 : stream);
        EXPECT_EQ(joins[0].Bytes, c.Frame < 0 ? 0 : c.Frame * 4);
        EXPECT_EQ(e->JoinPoint().Stream, 0u); // the stream has gone
    }
    // A fade-out (a skip) withdraws the join point the mix had offered.
    TPulledMixer m(1, 441);
    auto e = NewFile(Const, m.Handle());
    e->SetTimeMark(tmMix, 1000);
    e->Play();
    m.PullMs(2000);
    EXPECT_NE(e->JoinPoint().Stream, 0u);
    e->FadeOut();
    EXPECT_EQ(e->JoinPoint().Stream, 0u);
}

TEST_F(PlaybackEngineTest, NextEngineStartsOnTheMixPointOfAnEngineWithItsOwnMixer)
{
    // A 48 kHz item with a start silence plays through its own mixer, resampled into the player's 44.1 kHz
    // one; its mix point (stream second 2) is heard at 0.1 s + 2 s, mixer frame 92610.
    const QString hi = Dir->path() + "/const48k.wav";
    QString err;
    ASSERT_TRUE(TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i", "aevalsrc=exprs=0.5:s=48000:d=3", "-c:a", "pcm_f32le", hi}, &err))
        << err.toStdString();
    const QString low = MakeExpr(Dir->path(), "quarter.wav", "0.25", 1);
    TPulledMixer m(1, 441);
    auto first = NewFile(hi, m.Handle());
    first->SetStartDelay(100);
    first->SetTimeMark(tmMix, 1000);
    std::unique_ptr<TPlaybackEngineFile> next;
    first->OnMixEvent = [&](TPlaybackEngine* s) {
        next = NewFile(low, m.Handle());
        next->SetStartJoin(s->JoinPoint());
        next->Play();
    };
    first->Play();
    m.PullMs(2500);
    ASSERT_TRUE(next);
    const auto& o = m.Out;
    const auto on = std::find_if(o.begin(), o.end(), [](float v) { return v > 0.6f; }) - o.begin();
    EXPECT_LE(std::abs(on - 92610), 1);
    EXPECT_NEAR(o[size_t(on) + 100], 0.75, 1e-3);
}
