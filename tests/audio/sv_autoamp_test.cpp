// Automatic gain: the gain procedure on generated blocks, how it attaches to an
// engine, the prescan of generated files, and the ".prs" preset files.
#include <gtest/gtest.h>

#include "audio/audio_playback_engines.h"
#include "audio/sv_autoamp.h"
#include "foundation/com_collections.h"
#include "foundation/inifiles.h"
#include "playback_test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace PlaybackTest;

namespace {

struct TGainRun
{
    AUTOAMPSTUFF State;

    TGainRun(float target, float rate, float delaySec, int rate_hz = 44100)
    {
        State.target_lev = target;
        State.quiet_lev = float(std::pow(10.0, -29 / 20.0));
        State.rate = rate;
        State.delay = delaySec;
        State.delay_b = int32_t(rate_hz * 2 * 4 * delaySec); // stereo float bytes
    }
    // Seconds of a stereo 440 Hz sine of amplitude `amp`; answers the peak output over the last second.
    float Sine(float amp, double seconds)
    {
        const int n = 441 * 2; // 10 ms blocks
        std::vector<float> block(n);
        float lastPeak = 0;
        const int blocks = int(seconds * 100);
        int64_t frame = 0;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < n / 2; ++i, ++frame)
                block[2 * i] = block[2 * i + 1] = amp * float(std::sin(2 * M_PI * 440 * double(frame) / 44100));
            TAutoAmp::Process(State, block.data(), n);
            for (float y : block) {
                EXPECT_LE(std::fabs(y), 1.0f);
                if (b >= blocks - 100)
                    lastPeak = std::max(lastPeak, std::fabs(y));
            }
        }
        return lastPeak;
    }
};

} // namespace

TEST(AutoAmp, QuietAndLoudTonesSettleJustBelowTheTarget)
{
    // Below the target the gain rises by rate x target / peak once a second; a sample at or above it
    // takes 2 x rate x level / target off at once. Both end with the peak just under the target.
    struct
    {
        float Amp, FinalMul;
    } cases[] = {{0.1f, 5.0f}, {0.9f, 0.5f / 0.9f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.Amp);
        TGainRun run(0.5f, 0.1f, 1.0f);
        const float peak = run.Sine(c.Amp, 60);
        EXPECT_GE(peak, 0.45f);
        EXPECT_LE(peak, 0.5f);
        EXPECT_NEAR(run.State.multiplier.load(), c.FinalMul, c.FinalMul * 0.1f);
    }
}

TEST(AutoAmp, QuietToneRisesOnlyOncePerDelay)
{
    TGainRun run(0.5f, 0.1f, 1.0f);
    run.Sine(0.1f, 0.99);
    EXPECT_FLOAT_EQ(run.State.multiplier.load(), 1.0f);
    run.Sine(0.1f, 0.02);
    // One step: 1 + 0.1 x 0.5 / 0.1 (the peak of the tone at gain 1).
    EXPECT_NEAR(run.State.multiplier.load(), 1.5f, 0.01f);
}

TEST(AutoAmp, FullScaleInputIsCutAtOnceAndNeverExceedsFullScale)
{
    TGainRun run(1.0f, 0.1f, 1.0f);
    std::vector<float> block{1.0f, 1.0f, 1.0f, 1.0f};
    TAutoAmp::Process(run.State, block.data(), 4);
    EXPECT_FLOAT_EQ(block[0], 1.0f);
    EXPECT_FLOAT_EQ(block[1], 0.8f); // the first sample took 2 x 0.1 off
    EXPECT_LE(block[2], 0.8f);
}

TEST(AutoAmp, SilenceSetsTheGainBackToOne)
{
    TGainRun run(0.5f, 0.1f, 0.1f);
    run.State.multiplier = 0.3f;
    std::vector<float> silence(44100 * 2 / 10 + 2, 0.0f); // a little over one delay period
    TAutoAmp::Process(run.State, silence.data(), int(silence.size()));
    EXPECT_FLOAT_EQ(run.State.multiplier.load(), 1.0f);
    EXPECT_GT(run.State.quiet, 0);
    EXPECT_EQ(run.State.high, 0.0f);
}

class AutoAmpFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        Quiet = MakeExpr(Dir->path(), "quiet.wav", "0.05*sin(2*PI*440*t)", 30, true);
        Full = MakeExpr(Dir->path(), "full.wav", "if(lt(t,20),0.1,0.999)*sin(2*PI*440*t)", 30, true);
        Short = MakeExpr(Dir->path(), "short.wav", "0.05*sin(2*PI*440*t)", 10, true);
        BigFloat = MakeExpr(Dir->path(), "float.wav", "0.05*sin(2*PI*440*t)", 30); // 2 MiB hold under 12 s
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static inline QTemporaryDir* Dir = nullptr;
    static inline QString Quiet, Full, Short, BigFloat;
};

TEST_F(AutoAmpFiles, PrescanGainFromThePeakAfterTwentySeconds)
{
    EXPECT_NEAR(AutoAmpPrescanGain(Quiet), 14.0, 1e-6); // 1 / 0.05, limited
    EXPECT_NEAR(AutoAmpPrescanGain(Full), 1.0 / 0.999, 0.01);
    EXPECT_EQ(AutoAmpPrescanGain(Short), 1.0);
    EXPECT_EQ(AutoAmpPrescanGain(BigFloat), 1.0);
    EXPECT_EQ(AutoAmpPrescanGain(Dir->path() + "/missing.wav"), 1.0);
}

TEST_F(AutoAmpFiles, AttachesToTheEngineStreamUnlessTheTrackHasReplayGain)
{
    TPulledMixer m(1, 441);
    TTestHost host;
    for (bool rg : {false, true}) {
        SCOPED_TRACE(rg);
        TPlaybackEngineFile e(Quiet, m.Handle());
        e.SetPlayback(&host);
        e.InitPlayback();
        e.SetHasReplayGain(rg);
        e.SetTimeMark(tmFadeIn, -1);
        e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
        e.Play();
        TAutoAmp* aa = e.AutoAmp();
        ASSERT_NE(aa, nullptr);
        aa->SetPreset({0.5f, 0.01f, 0.1f, 1.0f});
        aa->Add();
        EXPECT_EQ(aa->IsAutoAmp(), !rg);
        if (!rg) { // the delay period comes from the preset given before Add, not from a later Update
            EXPECT_EQ(aa->StateData().delay_b, 44100 * 4);
        }
        aa->Update();
        aa->Prescan(Quiet);
        EXPECT_NEAR(aa->StateData().multiplier, 14.0f, 1e-4);
        m.Out.clear();
        m.PullMs(100);
        // The prescan gain applies from the next block on: 0.05 x 14 = 0.7 is over the target, so it falls.
        const float peak = *std::max_element(m.Out.begin(), m.Out.end());
        if (rg) {
            EXPECT_NEAR(peak, 0.05f, 0.002f);
        } else {
            EXPECT_GT(peak, 0.45f);
            EXPECT_LE(peak, 0.7f);
        }
        aa->Delete();
        EXPECT_FALSE(aa->IsAutoAmp());
    }
}

TEST_F(AutoAmpFiles, StateReadWhileTheProcedureRunsIsOneBlocksWholeRecord)
{
    // On silence every sample is quiet and moves the count on by 4 until it reaches the delay period, so a
    // whole record has count = 4 x (quiet mod samples per period); one read half before and half after a
    // block's write-back has not. Blocks of 331 samples keep the two out of step.
    const QString silence = MakeExpr(Dir->path(), "silence.wav", "0", 30, true);
    const uint32_t mixer = SndMixerCreate(44100, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    TTestHost host;
    TPlaybackEngineFile e(silence, mixer);
    e.SetPlayback(&host);
    e.InitPlayback();
    e.SetTimeMark(tmFadeIn, -1);
    e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
    e.Play();
    TAutoAmp* aa = e.AutoAmp();
    aa->SetPreset({0.5f, 0.01f, 0.1f, 0.01f});
    aa->Add();
    aa->Update();
    ASSERT_TRUE(aa->IsAutoAmp());
    const int32_t period = (aa->StateData().delay_b + 3) / 4;
    ASSERT_GT(period, 100);

    // The mixing starts once the reader reads (a busy machine may not run the reader before
    // a mixing that takes some 50 ms has ended).
    std::atomic<bool> reading{false}, done{false};
    std::thread mixing([&] {
        while (!reading.load())
            std::this_thread::yield();
        std::vector<float> block(331);
        for (int i = 0; i < 44100 * 20 / 331; ++i)
            SndChannelGetData(mixer, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
        done = true;
    });
    int64_t reads = 0, torn = 0;
    do {
        const TAutoAmpState s = aa->StateData();
        torn += s.count != 4 * (s.quiet % period);
        ++reads;
        reading = true;
    } while (!done.load());
    mixing.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(aa->StateData().quiet, 0); // the procedure ran
    aa->Delete();
    e.Stop();
    SndChannelFree(mixer);
}

TEST(AutoAmpPresets, SaveAndLoadBack)
{
    QTemporaryDir dir;
    const QString fn = dir.path() + "/sub/Loud.prs"; // the folder is made
    const FX_AUTOAMPPRESET saved{0.5f, 0.01f, 0.25f, 2.0f};
    SaveAutoAmpPreset(fn, saved);
    TMemIniFile ini(fn);
    const QString hex = ini.ReadString("AutoAmp", "Settings", "");
    EXPECT_EQ(hex.size(), 32);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_TRUE(hex.startsWith("0000003F")); // 0.5f, little-endian
    FX_AUTOAMPPRESET back{};
    ASSERT_TRUE(LoadAutoAmpPreset(fn, back));
    EXPECT_EQ(back.target_lev, saved.target_lev);
    EXPECT_EQ(back.quiet_lev, saved.quiet_lev);
    EXPECT_EQ(back.rate, saved.rate);
    EXPECT_EQ(back.delay, saved.delay);

    // A short value fills what it holds; the rest keeps its previous contents.
    QFile f(dir.path() + "/short.prs");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[AutoAmp]\nSettings=0000803F\n");
    f.close();
    FX_AUTOAMPPRESET partial{0.1f, 0.2f, 0.3f, 0.4f};
    ASSERT_TRUE(LoadAutoAmpPreset(f.fileName(), partial));
    EXPECT_EQ(partial.target_lev, 1.0f);
    EXPECT_EQ(partial.quiet_lev, 0.2f);
    EXPECT_FALSE(LoadAutoAmpPreset(dir.path() + "/none.prs", partial));

    // Values out of range are a read error: the preset stays as it was, and the profile's
    // record with such a value resets.
    for (const char* delay : {"CAF24971" /* 1e30 */, "0000C07F" /* NaN */, "000080BF" /* -1 */, "00007442" /* 61 */}) {
        QFile bad(dir.path() + "/bad.prs");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(QByteArray("[AutoAmp]\nSettings=0000803F0000803FCDCCCC3D") + delay + "\n");
        bad.close();
        FX_AUTOAMPPRESET kept{0.1f, 0.2f, 0.3f, 0.4f};
        EXPECT_FALSE(LoadAutoAmpPreset(bad.fileName(), kept)) << delay;
        EXPECT_EQ(kept.delay, 0.4f);
    }
    TFXParams fx;
    fx.AutoAmpPreset = {1.0f, 1.0f, 0.1f, 1e30f};
    TFXParams read;
    read.AutoAmpPreset.delay = 5.0f;
    EXPECT_FALSE(read.FromText(fx.ToText()));
    EXPECT_EQ(read.AutoAmpPreset.delay, 1.0f);
}
