// Effects measured on sine tones: equaliser, compressor, filters, volume; levels and FFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "audio_fixtures.h"
#include "sound_test_util.h"

using namespace SoundTest;

namespace {
// Steady-state level in dB of a sine through `setup`'s effect on a dummy stream (stereo, 44.1 kHz).
double GainDb(double freq, float amp, const std::function<void(TSndHandle)>& setup, int channel = 0)
{
    // One second of sound, 44100 frames, so the half that is measured at the end holds 22050
    // frames.
    const int rate = 44100, frames = rate;
    TSndHandle d = SndStreamCreateDummy(rate, 2, SND_STREAM_DECODE);
    // An ASSERT that fails inside setup returns from the lambda only, so the measurement below
    // still runs and may report a second failure.
    setup(d);
    std::vector<float> buf(size_t(frames) * 2);
    for (int f = 0; f < frames; f++)
        buf[2 * f] = buf[2 * f + 1] = amp * float(std::sin(2 * M_PI * freq * f / rate));
    // The dummy stream has no sound of its own: the buffer goes in holding the sine and comes back
    // holding the effect's output. The length is in bytes, 44100 * 2 * 4 = 352800.
    SndChannelGetData(d, buf.data(), uint32_t(buf.size() * 4));
    SndChannelFree(d);
    // The last half second, after the filters settled.
    return Db(AudioFixtures::Rms(buf, 2, channel, frames / 2, frames / 2) / (amp / std::sqrt(2.0)));
}
} // namespace

TEST(SoundFx, PeakingEqualiserBoostsItsBand)
{
    // Both bands live in one effect and lBand picks the one to set. The struct is used again for
    // band 1, so fBandwidth stays 1 from band 0.
    auto eq = [](TSndHandle d) {
        TSndHandle fx = SndChannelSetFX(d, sndFxPeakEq, 49);
        TSndFxPeakEq band;
        band.lBand = 0, band.fBandwidth = 1, band.fCenter = 1000, band.fGain = 12;
        ASSERT_TRUE(SndFXSetParameters(fx, &band));
        band.lBand = 1, band.fCenter = 8000, band.fGain = -6, band.fQ = 2;
        ASSERT_TRUE(SndFXSetParameters(fx, &band));
        TSndFxPeakEq back;
        // lBand is an input here too: it names the band to read back.
        back.lBand = 1;
        ASSERT_TRUE(SndFXGetParameters(fx, &back));
        EXPECT_EQ(back.fCenter, 8000.f);
        EXPECT_EQ(back.fQ, 2.f);
    };
    EXPECT_NEAR(GainDb(1000, 0.1f, eq), 12, 0.5);
    EXPECT_NEAR(GainDb(8000, 0.1f, eq), -6, 0.5);
    // 100 Hz lies far below both centres, so neither band may change it noticeably.
    EXPECT_NEAR(GainDb(100, 0.1f, eq), 0, 0.5);
}

TEST(SoundFx, EffectsWorkOnTheirChannelsOnly)
{
    auto leftOnly = [](TSndHandle d) {
        TSndHandle fx = SndChannelSetFX(d, sndFxPeakEq, 49);
        TSndFxPeakEq band;
        band.fCenter = 1000, band.fGain = 12, band.lChannel = 1; // bit 0: the first channel
        SndFXSetParameters(fx, &band);
    };
    EXPECT_NEAR(GainDb(1000, 0.1f, leftOnly, 0), 12, 0.5);
    // The tolerance is much tighter than for the boosted side, because the right channel should
    // pass through practically untouched.
    EXPECT_NEAR(GainDb(1000, 0.1f, leftOnly, 1), 0, 0.01);
}

TEST(SoundFx, CompressorFollowsItsCurve)
{
    // Threshold -20 dB, ratio 4, 3 dB make-up gain: in/out levels of a steady tone (peak dBFS).
    auto comp = [](TSndHandle d) {
        TSndHandle fx = SndChannelSetFX(d, sndFxCompressor, 49);
        TSndFxCompressor p;
        p.fGain = 3, p.fThreshold = -20, p.fRatio = 4, p.fAttack = 5, p.fRelease = 300;
        ASSERT_TRUE(SndFXSetParameters(fx, &p));
    };
    struct
    {
        // Up to the threshold only the make-up gain counts: -40 + 3 = -37. Above it the excess is
        // divided by the ratio: -12 is 8 dB over, which leaves 2, so -20 + 2 + 3 = -15; 0 is 20 dB
        // over, which leaves 5, so -12.
        double InDb, OutDb;
    } table[] = {{-40, -37}, {-20, -17}, {-12, -15}, {0, -12}};
    for (auto row : table) {
        float amp = float(std::pow(10.0, row.InDb / 20));
        // GainDb gives the change in level, so the input level is added to get the output level
        // that the table lists.
        EXPECT_NEAR(row.InDb + GainDb(1000, amp, comp), row.OutDb, 0.5) << row.InDb;
    }
}

TEST(SoundFx, HighAndLowPassFilters)
{
    auto hpf = [](TSndHandle d) {
        TSndHandle fx = SndChannelSetFX(d, sndFxBiquad, 1000);
        TSndFxBiquad p;
        p.lFilter = sndBqfHighpass, p.fCenter = 1000, p.fBandwidth = 2.0f;
        ASSERT_TRUE(SndFXSetParameters(fx, &p));
    };
    auto lpf = [](TSndHandle d) {
        TSndHandle fx = SndChannelSetFX(d, sndFxLpf, 1000);
        TSndFxLpf p;
        p.fResonance = 1, p.fCutOffFreq = 1000;
        ASSERT_TRUE(SndFXSetParameters(fx, &p));
    };
    // 100 Hz is a decade below the corner, where a second-order slope is down by about 40 dB; the
    // limit leaves room for the exact shape.
    EXPECT_LT(GainDb(100, 0.5f, hpf), -30);
    EXPECT_NEAR(GainDb(10000, 0.5f, hpf), 0, 0.5);
    EXPECT_NEAR(GainDb(100, 0.5f, lpf), 0, 0.1);
    EXPECT_NEAR(GainDb(1000, 0.5f, lpf), -3, 0.2); // Butterworth corner
    EXPECT_LT(GainDb(10000, 0.5f, lpf), -35);
}

TEST(SoundFx, BadParametersAreRefusedAndTheOldOnesKept)
{
    TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    TSndHandle eq = SndChannelSetFX(d, sndFxPeakEq, 49);
    TSndFxPeakEq band;
    band.fCenter = 1000, band.fGain = 6;
    ASSERT_TRUE(SndFXSetParameters(eq, &band));
    // Zero, a negative value, and one above 22050 Hz, half the sample rate.
    for (float centre : {0.f, -5.f, 30000.f}) {
        // A copy of the accepted band, so the centre alone can be the cause of the refusal.
        TSndFxPeakEq bad = band;
        bad.fCenter = centre;
        EXPECT_FALSE(SndFXSetParameters(eq, &bad)) << centre;
        EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    }
    TSndFxPeakEq back;
    ASSERT_TRUE(SndFXGetParameters(eq, &back));
    EXPECT_EQ(back.fCenter, 1000.f);
    back.lBand = 5; // never set
    EXPECT_FALSE(SndFXGetParameters(eq, &back));
    TSndHandle comp = SndChannelSetFX(d, sndFxCompressor, 0);
    TSndFxCompressor c;
    // A ratio below 1 would raise the excess over the threshold instead of reducing it.
    c.fRatio = 0.5f;
    EXPECT_FALSE(SndFXSetParameters(comp, &c));
    EXPECT_EQ(SndChannelSetFX(d, 0x12345, 0), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrIllType);
    SndChannelFree(d);
    // The parameters are the ones accepted earlier, so this failure comes from the handle.
    EXPECT_FALSE(SndFXSetParameters(eq, &band)); // gone with its channel
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
}

TEST(SoundAnalysis, FftPeakBinOfASine)
{
    struct
    {
        // Passed to SndChannelGetData in place of a byte count; it selects the transform's size.
        uint32_t Kind;
        int Points;
    } kinds[] = {{SND_DATA_FFT512, 512}, {SND_DATA_FFT1024, 1024}, {SND_DATA_FFT2048, 2048}};
    for (auto k : kinds) {
        // For 512 points this is 44100 * 40 / 512 = 3445.3125 Hz. A tone between two bins would
        // spread over both and lower the peak checked below.
        const double freq = 44100.0 * 40 / k.Points; // exactly on bin 40
        TSndHandle s = Sine(44100, 2, freq, 0.5f);
        std::vector<float> mags(size_t(k.Points / 2));
        // Half as many magnitudes as points come back, and the result counts bytes: 256 * 4 = 1024
        // for 512 points.
        ASSERT_EQ(SndChannelGetData(s, mags.data(), k.Kind), k.Points / 2 * 4);
        auto peak = std::max_element(mags.begin(), mags.end()) - mags.begin();
        EXPECT_EQ(peak, 40) << k.Points;
        EXPECT_NEAR(mags[40], 0.5, 0.02);
        // Bin 80 is twice the tone's frequency, where a second harmonic or wide leakage would
        // show.
        EXPECT_LT(mags[80], 0.01);
        SndChannelFree(s);
    }
}

TEST(SoundAnalysis, LevelsPeakAndRmsPerSide)
{
    TSndHandle s = Sine(44100, 1, 441, 0.5f); // 0.03 s holds whole periods
    TSndHandle m = SndMixerCreate(44100, 2, SND_STREAM_DECODE);
    SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN);
    SndChannelSetAttribute(s, sndAttribPan, 1); // right only
    // Starting values that no level can have, so a side left unwritten fails the checks.
    float lv[2] = {-1, -1};
    ASSERT_TRUE(SndChannelGetLevel(m, lv, 0.03f, SND_LEVEL_STEREO));
    EXPECT_FLOAT_EQ(lv[0], 0.f);
    EXPECT_NEAR(lv[1], 0.5f, 1e-3);
    ASSERT_TRUE(SndChannelGetLevel(m, lv, 0.03f, SND_LEVEL_STEREO | SND_LEVEL_RMS));
    // A sine's RMS is its peak over the square root of two, here about 0.354.
    EXPECT_NEAR(lv[1], 0.5f / std::sqrt(2.f), 1e-3);
    EXPECT_FALSE(SndChannelGetLevel(m, lv, 0, SND_LEVEL_STEREO));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    SndChannelFree(m);
    SndChannelFree(s);
}

// The equaliser runs its stereo bands as one cascade: it must give, to the bit, what each band run on
// its own gives, across blocks of any size (shorter than the cascade too) and around a one-sided band; the
// cascades before and after it fill their vectors of four lanes in part and wholly, one to five of them and seven.
TEST(SoundFx, EqualiserBandsTogetherEqualBandsOneByOne)
{
    struct TBandSpec
    {
        float Centre, Gain;
        int Channel;
    };
    // The left-only band at 2000 splits the list. With the zero-gain band left out, three stereo
    // bands come before it and six after; at two lanes a band that is 6 and 12 lanes, so two
    // vectors, the second half full, and three full ones.
    const std::vector<TBandSpec> threeSixBands = {{60, 4, SND_FX_CHANALL},
                                                  {250, -3, SND_FX_CHANALL},
                                                  {500, 0, SND_FX_CHANALL},
                                                  {1000, 9, SND_FX_CHANALL},
                                                  {2000, 5, 1},
                                                  {4000, -7, SND_FX_CHANALL},
                                                  {8000, 2, SND_FX_CHANALL},
                                                  {12000, -1, SND_FX_CHANALL},
                                                  {6000, 3, SND_FX_CHANALL},
                                                  {10000, -4, SND_FX_CHANALL},
                                                  {14000, 6, SND_FX_CHANALL}};
    // Two stereo bands fill one vector, then comes a band whose channel mask has no bit set, then
    // the nine added below: 18 lanes, five vectors with the last half full.
    std::vector<TBandSpec> twoNineBands = {{100, 3, SND_FX_CHANALL}, {700, -5, SND_FX_CHANALL}, {3000, 4, 0}};
    for (int i = 0; i < 9; i++)
        twoNineBands.push_back({float(150 + 1500 * i), float(i % 2 ? -2 - i : 2 + i), SND_FX_CHANALL});
    // Starts just past the left-only band, so all seven bands form one run of 14 lanes, or four
    // vectors.
    std::vector<TBandSpec> sevenBands(threeSixBands.begin() + 5, threeSixBands.end());
    sevenBands.push_back({16000, -6, SND_FX_CHANALL});
    std::vector<TBandSpec> thirteenBands; // more vectors than the kernels made for a count hold
    // The gain 6 - i would be zero at i = 6, but multiples of 3 take -4, so all thirteen bands
    // have an effect: 26 lanes, seven vectors.
    for (int i = 0; i < 13; i++)
        thirteenBands.push_back({float(40 * (i + 1) * (i + 1)), float(i % 3 ? 6 - i : -4), SND_FX_CHANALL});
    for (const auto& bands : {threeSixBands, twoNineBands, sevenBands, thirteenBands}) {
        auto band = [](const TBandSpec& b, int index) {
            TSndFxPeakEq p;
            p.lBand = index, p.fBandwidth = 1.5f, p.fCenter = b.Centre, p.fGain = b.Gain, p.lChannel = b.Channel;
            return p;
        };
        TSndHandle together = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
        TSndHandle oneByOne = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
        TSndHandle eq = SndChannelSetFX(together, sndFxPeakEq, 49);
        for (int i = 0; i < int(bands.size()); i++) {
            TSndFxPeakEq p = band(bands[size_t(i)], i);
            ASSERT_TRUE(SndFXSetParameters(eq, &p));
            TSndHandle single = SndChannelSetFX(oneByOne, sndFxPeakEq, 49); // equal priority: in order of setting
            // Each single effect holds just one band, its own band 0, whatever the index in the
            // shared equaliser.
            p.lBand = 0;
            ASSERT_TRUE(SndFXSetParameters(single, &p));
        }
        // A fixed seed gives the same noise on each run, so a mismatch can be reproduced.
        uint32_t seed = 12345;
        const int sizes[] = {1, 2, 5, 7, 441, 4096, 3, 1000};
        // The streams stay open through all rounds, so filter state carries over from block to
        // block and each size also follows a different one, such as 1 after 1000.
        for (int round = 0; round < 3; round++)
            for (int frames : sizes) {
                std::vector<float> a(size_t(frames) * 2), b;
                for (float& v : a) {
                    // Unsigned overflow wraps, which keeps the generator modulo 2^32; read as
                    // signed and scaled, the values stay within -0.5 and 0.5.
                    seed = seed * 1664525u + 1013904223u;
                    v = float(int32_t(seed) / 2147483648.0) * 0.5f;
                }
                // Copied before either call, since each one overwrites its buffer with the result.
                b = a;
                ASSERT_EQ(SndChannelGetData(together, a.data(), uint32_t(a.size() * 4)), frames * 8);
                ASSERT_EQ(SndChannelGetData(oneByOne, b.data(), uint32_t(b.size() * 4)), frames * 8);
                // Compares bytes, not values, so even 0 against -0 counts as a difference.
                ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0)
                    << bands.size() << " bands, block of " << frames;
            }
        SndChannelFree(together);
        SndChannelFree(oneByOne);
    }
}
