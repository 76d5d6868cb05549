// Mixers: sources with delays, lengths and flags, envelopes, syncs on sources,
// slides, mixers of mixers, channel conversion and resampling.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>

#include "audio_fixtures.h"
#include "sound_test_util.h"

using namespace SoundTest;

namespace {
constexpr uint32_t kDecode = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
}

TEST(SoundMixer, DelayLengthAndAutoFree)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle src = Const(44100, 1, 1);
    ASSERT_TRUE(SndMixerAddChannelEx(m, src, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE, 100 * 4, 200 * 4));
    EXPECT_EQ(SndMixerGetMixer(src), m);
    auto out = Read(m, 400, 1);
    ASSERT_EQ(out.size(), 400u);
    EXPECT_EQ(out[99], 0.f);
    EXPECT_EQ(out[100], 1.f);
    EXPECT_EQ(out[299], 1.f);
    EXPECT_EQ(out[300], 0.f); // its length is over: it left, and the non-stop mixer goes on silent
    QElapsedTimer t;
    t.start();
    TSndChannelInfo info;
    while (SndChannelGetInfo(src, &info) && t.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle); // auto-freed
    SndChannelFree(m);
}

TEST(SoundMixer, WithoutSourcesItStallsMakesSilenceOrEnds)
{
    struct
    {
        uint32_t Flags;
        size_t Frames;
        bool Ended;
    } cases[] = {{0, 0, false}, {SND_MIXER_NONSTOP, 64, false}, {SND_MIXER_END, 0, true}};
    for (auto c : cases) {
        TSndHandle m = SndMixerCreate(48000, 2, kDecode | c.Flags);
        auto out = Read(m, 64, 2);
        EXPECT_EQ(out.size() / 2, c.Frames) << c.Flags;
        EXPECT_EQ(SndChannelIsActive(m) == sndActiveStopped, c.Ended) << c.Flags;
        SndChannelFree(m);
    }
}

TEST(SoundMixer, EndedMixerRestartsAtPositionZeroWithANewSource)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_END);
    SndMixerAddChannel(m, Const(44100, 1, 1, 10), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    EXPECT_EQ(Read(m, 100, 1).size(), 100u); // the rest of its first block is silence
    EXPECT_EQ(Read(m, 100, 1).size(), 0u);
    EXPECT_EQ(SndChannelIsActive(m), sndActiveStopped);
    SndMixerAddChannel(m, Const(44100, 1, 0.5f, 10), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    ASSERT_TRUE(SndChannelSetPosition(m, 0));
    auto out = Read(m, 10, 1);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], 0.5f);
    SndChannelFree(m);
}

TEST(SoundMixer, SourceFlagsPauseRampAndRemove)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle src = Ramp(44100, 1);
    SndMixerAddChannel(m, src, SND_MIXER_CHAN_PAUSE);
    EXPECT_EQ(Read(m, 50, 1)[49], 0.f);
    EXPECT_EQ(SndMixerChannelGetPosition(src), 0); // a paused source does not advance
    EXPECT_EQ(SndMixerChannelFlags(src, 0, SND_MIXER_CHAN_PAUSE), 0u);
    auto out = Read(m, 128, 1);
    // Without no-ramp-in the first frames fade in from silence.
    EXPECT_EQ(out[0], 0.f);
    EXPECT_LT(out[32], 32.f);
    EXPECT_GT(out[32], 0.f);
    EXPECT_EQ(out[100], 100.f);
    EXPECT_EQ(SndMixerChannelGetPosition(src), 128 * 4);
    EXPECT_TRUE(SndMixerRemoveChannel(src));
    EXPECT_EQ(SndMixerGetMixer(src), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_FALSE(SndMixerRemoveChannel(src));
    EXPECT_EQ(Read(m, 10, 1)[5], 0.f);
    // Removed without auto-free, it lives on and may join again; a channel is in one mixer at a time.
    EXPECT_TRUE(SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN));
    TSndHandle m2 = SndMixerCreate(44100, 1, kDecode);
    EXPECT_FALSE(SndMixerAddChannel(m2, src, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrAlready);
    EXPECT_EQ(Read(m, 1, 1)[0], 128.f);
    SndChannelFree(m);
    SndChannelFree(m2);
    SndChannelFree(src);
}

TEST(SoundMixer, RefusesPlayingChannelsItselfAndItsParents)
{
    TSndHandle a = SndMixerCreate(44100, 2, kDecode);
    TSndHandle b = SndMixerCreate(44100, 2, kDecode);
    TSndHandle playing = SndStreamCreatePush(44100, 2, 0);
    EXPECT_FALSE(SndMixerAddChannel(a, playing, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrDecode);
    EXPECT_FALSE(SndMixerAddChannel(a, a, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    ASSERT_TRUE(SndMixerAddChannel(a, b, 0));
    EXPECT_FALSE(SndMixerAddChannel(b, a, 0)); // would loop
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    EXPECT_FALSE(SndMixerAddChannel(playing, a, 0)); // not a mixer
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    SndChannelFree(a);
    SndChannelFree(b);
    SndChannelFree(playing);
}

TEST(SoundMixer, FreeingAMixerFreesItsAutoFreeSourcesOnly)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode);
    TSndHandle keep = Const(44100, 1, 1), gone = Const(44100, 1, 1);
    SndMixerAddChannel(m, keep, 0);
    SndMixerAddChannel(m, gone, SND_MIXER_CHAN_AUTOFREE);
    SndChannelFree(m);
    TSndChannelInfo info;
    EXPECT_TRUE(SndChannelGetInfo(keep, &info));
    EXPECT_EQ(SndMixerGetMixer(keep), 0u);
    EXPECT_FALSE(SndChannelGetInfo(gone, &info));
    SndChannelFree(keep);
}

TEST(SoundMixer, EnvelopeOf200msHasTheRightGainAtEndsAndMiddle)
{
    const int rate = 48000, frames = rate / 5; // 200 ms
    TSndHandle m = SndMixerCreate(rate, 2, kDecode);
    TSndHandle src = Const(rate, 2, 1);
    SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN);
    // 0 to 1 over 200 ms, hold, then 1 to 0 over the next 200 ms.
    TSndEnvNode nodes[] = {{0, 0}, {frames * 8, 1}, {2 * frames * 8, 1}, {3 * frames * 8, 0}};
    ASSERT_TRUE(SndMixerChannelSetEnvelope(src, nodes, 4));
    auto out = Read(m, 4 * frames, 2);
    ASSERT_EQ(out.size(), size_t(8 * frames));
    EXPECT_FLOAT_EQ(out[0], 0.f);
    EXPECT_NEAR(out[2 * (frames / 2)], 0.5f, 1e-4);
    EXPECT_NEAR(out[2 * (frames / 2) + 1], -0.5f, 1e-4);
    EXPECT_FLOAT_EQ(out[2 * frames], 1.f);
    EXPECT_FLOAT_EQ(out[2 * (2 * frames)], 1.f);
    EXPECT_NEAR(out[2 * (2 * frames + frames / 2)], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(out[2 * (3 * frames)], 0.f);
    EXPECT_FLOAT_EQ(out.back(), 0.f); // beyond the last node its level holds
    float v = -1;
    EXPECT_EQ(SndMixerChannelGetEnvelopePos(src, &v), int64_t(4 * frames) * 8);
    EXPECT_EQ(v, 0.f);
    // Removing it restores the full level.
    ASSERT_TRUE(SndMixerChannelSetEnvelope(src, nullptr, 0));
    EXPECT_FLOAT_EQ(Read(m, 1, 2)[0], 1.f);
    SndChannelFree(m);
    SndChannelFree(src);
}

namespace {
void MuteAtSync(TSndHandle, TSndHandle ch, uint32_t, void*)
{
    SndChannelSetAttribute(ch, sndAttribVol, 0);
}
} // namespace

TEST(SoundMixer, MixTimePositionSyncOnASourceActsAtExactlyTheRequestedSample)
{
    // The source's own timeline differs from the mixer's by a start delay; the sync is in the source's.
    for (int64_t pos : {1, 777, 4096, 5000}) {
        TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
        TSndHandle src = Ramp(44100, 1);
        SndMixerAddChannelEx(m, src, SND_MIXER_CHAN_NORAMPIN, 10 * 4, 0);
        SndChannelSetSync(src, SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, pos * 4, MuteAtSync, nullptr);
        auto out = Read(m, 6000, 1);
        ASSERT_EQ(out.size(), 6000u);
        EXPECT_EQ(out[size_t(10 + pos - 1)], float(pos - 1)) << pos;
        EXPECT_EQ(out[size_t(10 + pos)], 0.f) << pos;
        SndChannelFree(m);
        SndChannelFree(src);
    }
}

TEST(SoundMixer, SyncOnTheMixerItselfAndItsEnd)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_END);
    SndMixerAddChannel(m, Const(44100, 1, 1, 1000), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    static int posAt, ended;
    posAt = -1, ended = 0;
    SndChannelSetSync(
        m, SND_SYNC_POS | SND_SYNC_MIXTIME, 600 * 4,
        [](TSndHandle, TSndHandle ch, uint32_t, void*) { posAt = int(SndChannelGetPosition(ch) / 4); }, nullptr);
    SndChannelSetSync(
        m, SND_SYNC_END | SND_SYNC_MIXTIME, 0, [](TSndHandle, TSndHandle, uint32_t, void*) { ended++; }, nullptr);
    Read(m, 2048, 1);
    EXPECT_EQ(posAt, 600);
    Read(m, 2048, 1);
    EXPECT_EQ(ended, 1);
    SndChannelFree(m);
}

TEST(SoundMixer, VolumeSlideReachesItsTargetInItsTime)
{
    const int rate = 44100, frames = rate / 10; // 100 ms
    TSndHandle m = SndMixerCreate(rate, 1, kDecode);
    TSndHandle src = Const(rate, 1, 1);
    SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN);
    static std::atomic<int> slideEnds;
    slideEnds = 0;
    SndChannelSetSync(
        src, SND_SYNC_SLIDE | SND_SYNC_MIXTIME, 0, [](TSndHandle, TSndHandle, uint32_t, void*) { slideEnds++; },
        nullptr);
    ASSERT_TRUE(SndChannelSlideAttribute(src, sndAttribVol, 0.2f, 100));
    EXPECT_TRUE(SndChannelIsSliding(src, sndAttribVol));
    auto out = Read(m, frames + 100, 1);
    EXPECT_FLOAT_EQ(out[0], 1.f);
    EXPECT_NEAR(out[frames / 2], 0.6f, 1e-3);
    EXPECT_NEAR(out[frames - 1], 0.2f, 1e-3);
    EXPECT_FLOAT_EQ(out[frames], 0.2f);
    EXPECT_FLOAT_EQ(out.back(), 0.2f);
    EXPECT_FALSE(SndChannelIsSliding(src, sndAttribVol));
    EXPECT_EQ(slideEnds, 1);
    float v;
    SndChannelGetAttribute(src, sndAttribVol, &v);
    EXPECT_FLOAT_EQ(v, 0.2f);
    SndChannelFree(m);
    SndChannelFree(src);
}

TEST(SoundMixer, MixerOfMixersSumsItsSources)
{
    TSndHandle top = SndMixerCreate(44100, 2, kDecode);
    TSndHandle a = SndMixerCreate(44100, 2, kDecode), b = SndMixerCreate(44100, 2, kDecode);
    SndMixerAddChannel(a, Const(44100, 2, 0.25f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    SndMixerAddChannel(a, Const(44100, 2, 0.125f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    SndMixerAddChannel(b, Const(44100, 1, 0.5f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE); // mono: both sides
    SndMixerAddChannel(top, a, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    SndMixerAddChannel(top, b, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    SndChannelSetAttribute(b, sndAttribVol, 0.5f); // a mixer's volume applies where it is mixed
    auto out = Read(top, 5000, 2);
    ASSERT_EQ(out.size(), 10000u);
    for (size_t i : {size_t(0), size_t(4097), size_t(4999)}) {
        EXPECT_FLOAT_EQ(out[2 * i], 0.375f + 0.25f);
        EXPECT_FLOAT_EQ(out[2 * i + 1], -0.375f + 0.25f);
    }
    SndChannelFree(top);
}

// More sources than one pass over the block takes, some ending inside it, one paused (not read), and a
// block whose length is no whole number of vectors: every value a power of two, so the sum is exact.
TEST(SoundMixer, ManySourcesSumInOrderAcrossPasses)
{
    TSndHandle m = SndMixerCreate(44100, 2, kDecode);
    constexpr int kSources = 19, kPaused = 3, kShort = 3000;
    for (int k = 0; k < kSources; k++) {
        const float v = std::ldexp(1.f, -(k + 1));
        const uint32_t flags =
            SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE | (k == kPaused ? SND_MIXER_CHAN_PAUSE : 0);
        ASSERT_TRUE(SndMixerAddChannel(m, Const(44100, 2, v, k % 2 ? -1 : kShort), flags));
    }
    auto expected = [&](int frame) {
        float sum = 0;
        for (int k = 0; k < kSources; k++)
            if (k != kPaused && (k % 2 || frame < kShort))
                sum += std::ldexp(1.f, -(k + 1));
        return sum;
    };
    const auto out = Read(m, 4099, 2);
    ASSERT_EQ(out.size(), 8198u);
    for (int f : {0, 7, 2999, 3000, 4091, 4098}) {
        EXPECT_EQ(out[2 * size_t(f)], expected(f)) << "frame " << f;
        EXPECT_EQ(out[2 * size_t(f) + 1], -expected(f)) << "frame " << f;
    }
    SndChannelFree(m);
}

TEST(SoundMixer, ChannelCountsConvert)
{
    // Const sources: channel 1 +v, channel 2 -v, channels 3.. +-v/2.
    struct
    {
        int Src, Dst;
        uint32_t Flags;
        std::vector<float> Frame;
    } cases[] = {
        {1, 2, 0, {1, 1}},                               // mono to both sides
        {2, 1, 0, {0}},                                  // mean of the two
        {2, 4, 0, {1, -1, 0, 0}},                        // extra outputs silent
        {4, 2, 0, {1, -1}},                              // extra inputs dropped
        {4, 2, SND_MIXER_CHAN_DOWNMIX, {0.75f, -0.75f}}, // folded: (1 + 0.5) / 2, (-1 - 0.5) / 2
    };
    for (auto& c : cases) {
        TSndHandle m = SndMixerCreate(44100, c.Dst, kDecode);
        SndMixerAddChannel(m, Const(44100, c.Src, 1), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE | c.Flags);
        auto out = Read(m, 1, c.Dst);
        EXPECT_EQ(out, c.Frame) << c.Src << " -> " << c.Dst;
        SndChannelFree(m);
    }
}

TEST(SoundMixer, SourcesAtOtherRatesAreResampled)
{
    for (int quality : {0, 2}) {
        SndSetConfig(sndConfigSrcQuality, quality);
        TSndHandle m = SndMixerCreate(48000, 1, kDecode);
        TSndHandle src = Sine(22050, 1, 1000, 0.5f, 22050);
        SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
        std::vector<float> out;
        for (;;) {
            auto part = Read(m, 4096, 1);
            if (part.empty())
                break;
            out.insert(out.end(), part.begin(), part.end());
            if (out.size() > 200000)
                break;
        }
        // One second in, one second out (the last block is filled with silence).
        EXPECT_GE(out.size(), 48000u);
        EXPECT_LT(out.size(), 48000u + 4096);
        EXPECT_NEAR(AudioFixtures::ZeroCrossingFrequency(out, 1, 0, 48000, 1000, 40000), 1000, 2) << quality;
        EXPECT_NEAR(AudioFixtures::Peak(out, 1, 0, 1000, 40000), 0.5, 0.02) << quality;
        // The cubic resampler keeps the harmonics low.
        if (quality > 0) {
            EXPECT_LT(AudioFixtures::GoertzelPower(out, 1, 0, 48000, 3000, 1000, 40000), 1e-5);
        }
        SndChannelFree(m);
    }
    SndSetConfig(sndConfigSrcQuality, 2);
}

TEST(SoundMixer, LimitSourceCapsWhatTheMixerMakes)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle push = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
    SndMixerAddChannel(m, push, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_LIMIT);
    SndMixerAddChannel(m, Const(44100, 1, 0.5f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    std::vector<float> data(100, 0.25f);
    SndStreamPutData(push, data.data(), 100 * 4);
    auto out = Read(m, 1000, 1);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_FLOAT_EQ(out[99], 0.75f);
    EXPECT_EQ(Read(m, 1000, 1).size(), 0u);
    // Without the flag the mixer runs on with the push stream silent.
    SndMixerChannelFlags(push, 0, SND_MIXER_CHAN_LIMIT);
    EXPECT_EQ(Read(m, 1000, 1).size(), 1000u);
    SndChannelFree(m);
    SndChannelFree(push);
}

TEST(SoundMixer, StallSyncTellsWhenASourceRunsDryAndResumes)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle push = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
    SndMixerAddChannel(m, push, SND_MIXER_CHAN_NORAMPIN);
    static std::vector<uint32_t> events;
    events.clear();
    SndChannelSetSync(
        push, SND_SYNC_STALL | SND_SYNC_MIXTIME, 0,
        [](TSndHandle, TSndHandle, uint32_t data, void*) { events.push_back(data); }, nullptr);
    std::vector<float> data(50, 1.f);
    SndStreamPutData(push, data.data(), 50 * 4);
    Read(m, 40, 1);
    EXPECT_TRUE(events.empty());
    Read(m, 40, 1); // 10 frames, then dry
    Read(m, 40, 1);
    SndStreamPutData(push, data.data(), 50 * 4);
    Read(m, 40, 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{0, 1}));
    SndChannelFree(m);
    SndChannelFree(push);
}

TEST(SoundMixer, AnEndedSourceSoughtBackPlaysOnWithoutAGap)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(AudioFixtures::MakeTone(wav, 1000, 44100, 1, 4410, {"-c:a", "pcm_f32le"}));
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle src = SndStreamCreateFile(wav, 0, 0, kDecode | SND_STREAM_PRESCAN);
    ASSERT_NE(src, 0u);
    ASSERT_TRUE(SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN));
    auto first = Read(m, 8820, 1);
    EXPECT_GT(AudioFixtures::Rms(first, 1, 0, 0, 4410), 0.05);
    EXPECT_EQ(AudioFixtures::Peak(first, 1, 0, 4410), 0.0); // ended
    ASSERT_TRUE(SndChannelSetPosition(src, 0));
    auto again = Read(m, 4410, 1);
    EXPECT_GT(AudioFixtures::Peak(again, 1, 0, 0, 64), 0.0); // back at once, not a block later
    EXPECT_GT(AudioFixtures::Rms(again, 1, 0), 0.05);
    SndChannelFree(src);
    SndChannelFree(m);
}

namespace {
// Pulls `frames` frames in blocks of `block` frames.
std::vector<float> PullBlocks(TSndHandle m, int frames, int block)
{
    std::vector<float> out;
    while (int(out.size()) < frames) {
        auto part = Read(m, std::min(block, frames - int(out.size())), 1);
        if (part.empty())
            break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

constexpr float kMark = 1e6f; // a joining channel's level, far above any frame number of a ramp
constexpr uint32_t kJoinFlags = SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE;
} // namespace

TEST(SoundMixer, DelayStartsASourceOnItsFrameInsideABlock)
{
    TSndHandle m = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    ASSERT_TRUE(SndMixerAddChannelEx(m, Const(44100, 1, 1), kJoinFlags, 777 * 4, 0));
    auto out = PullBlocks(m, 2000, 441); // 777 lies inside the second block
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out[776], 0.f);
    EXPECT_EQ(out[777], 1.f);
    SndChannelFree(m);
}

TEST(SoundMixer, ChannelAddedAtAnAnchorPositionStartsWhereTheAnchorPlaysIt)
{
    // The anchor is a ramp (its sample is its frame number), so the mix shows where it stands on every frame;
    // 1000 frames are mixed before the join is added, in odd blocks.
    enum TWhere { wDirect, wNested, wOtherMixer, wFreed };
    struct
    {
        const char* Name;
        TWhere Where;
        int AnchorRate, MidRate; // MidRate: of the mixer the anchor plays in when nested
        int64_t AnchorFrames;    // -1 endless
        int64_t Target;          // the anchor's frame
        int64_t Onset;           // expected mixer frame; -1 = wherever the anchor plays Target
    } cases[] = {
        {"direct", wDirect, 44100, 0, -1, 5000, 5000},
        {"direct, other rate", wDirect, 48000, 0, -1, 5000, -1},
        {"nested", wNested, 44100, 44100, -1, 5000, 5000},
        {"nested, other rates", wNested, 22050, 48000, -1, 5000, -1},
        {"nested, far ahead: bounded", wNested, 22050, 48000, -1, 10000000, 1000 + 44100},
        {"past", wDirect, 44100, 0, -1, 100, 1000},
        {"ended", wDirect, 44100, 0, 500, 800, 1000},
        {"far ahead: bounded", wDirect, 44100, 0, -1, 10000000, 1000 + 44100},
        {"not below the mixer", wOtherMixer, 44100, 0, -1, 5000, 1000},
        {"freed", wFreed, 44100, 0, -1, 5000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSndHandle top = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
        TSndHandle other = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
        TSndHandle anchor = Ramp(c.AnchorRate, 1, c.AnchorFrames);
        // Not auto-freed: an ended anchor stays a source that has ended.
        if (c.Where == wNested) {
            TSndHandle mid = SndMixerCreate(c.MidRate, 1, kDecode | SND_MIXER_NONSTOP);
            ASSERT_TRUE(SndMixerAddChannel(mid, anchor, SND_MIXER_CHAN_NORAMPIN));
            ASSERT_TRUE(SndMixerAddChannel(top, mid, kJoinFlags));
        } else
            ASSERT_TRUE(SndMixerAddChannel(c.Where == wOtherMixer ? other : top, anchor, SND_MIXER_CHAN_NORAMPIN));
        PullBlocks(top, 1000, 441);
        if (c.Where == wFreed)
            SndChannelFree(anchor);
        ASSERT_TRUE(SndMixerAddChannelAt(top, Const(44100, 1, kMark), kJoinFlags, anchor, c.Target * 4));
        EXPECT_EQ(SndErrorGetCode(), sndOk);
        auto out = PullBlocks(top, 50000, 441);
        ASSERT_EQ(out.size(), 50000u);
        const auto on = std::find_if(out.begin(), out.end(), [](float v) { return v > kMark / 2; }) - out.begin();
        ASSERT_LT(on, 50000);
        if (c.Onset >= 0) {
            EXPECT_EQ(1000 + on, c.Onset);
        }
        if (c.Onset < 0 || c.Onset == c.Target) {
            // The first frame where the anchor is at or past its target, not one later or earlier.
            ASSERT_GT(on, 0);
            EXPECT_GE(out[size_t(on)] - kMark, c.Target - 0.25);
            EXPECT_LT(out[size_t(on) - 1], c.Target);
        }
        SndChannelFree(top);
        SndChannelFree(other);
        SndChannelFree(anchor);
    }
}

TEST(SoundMixer, ChannelAddedAtAnAnchorPositionIsExactWhileAnotherThreadMixes)
{
    TSndHandle top = SndMixerCreate(44100, 1, kDecode | SND_MIXER_NONSTOP);
    TSndHandle anchor = Ramp(44100, 1);
    ASSERT_TRUE(SndMixerAddChannel(top, anchor, SND_MIXER_CHAN_NORAMPIN));
    // The mixing thread makes frames up to a budget. Each join is added while it runs towards the join's
    // target, which the anchor cannot pass before the add returns: every join must land on its target.
    std::atomic<int64_t> budget{0}, made{0};
    std::atomic<bool> done{false};
    std::vector<float> out;
    std::thread mixing([&] {
        std::vector<float> buf(441);
        while (!done) {
            if (made + 441 > budget) {
                std::this_thread::yield();
                continue;
            }
            if (SndChannelGetData(top, buf.data(), 441 * 4 | SND_DATA_FLOAT) != 441 * 4) {
                ADD_FAILURE() << "the mixer made less than asked";
                done = true;
            }
            out.insert(out.end(), buf.begin(), buf.end());
            made += 441;
        }
    });
    std::vector<int64_t> targets;
    for (int64_t target = 20000; target < 600000 && !done; target += 30000) {
        budget = target;
        EXPECT_TRUE(SndMixerAddChannelAt(top, Const(44100, 1, kMark, 100), kJoinFlags, anchor, target * 4));
        targets.push_back(target);
        while (!done && made + 441 <= target) // the next join is then within the bound of its target
            std::this_thread::yield();
    }
    budget = targets.back() + 1000;
    while (!done && made < targets.back() + 200)
        std::this_thread::yield();
    done = true;
    mixing.join();
    ASSERT_GE(out.size(), size_t(targets.back() + 200));
    for (int64_t t : targets) {
        EXPECT_EQ(out[size_t(t) - 1], float(t - 1)) << t;
        EXPECT_EQ(out[size_t(t)], kMark + float(t)) << t;
    }
    SndChannelFree(top);
    SndChannelFree(anchor);
}
