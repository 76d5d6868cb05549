// Splitters: independent readers of one source, slaves, resets and the bounded buffer.
#include <gtest/gtest.h>

#include "sound_test_util.h"

using namespace SoundTest;

TEST(SoundSplit, TwoSplitsOfOneSourceReadIndependently)
{
    TSndHandle src = Ramp(44100, 2);
    TSndHandle a = SndSplitCreate(src, SND_STREAM_DECODE), b = SndSplitCreate(src, SND_STREAM_DECODE);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    auto a1 = Read(a, 100, 2);
    auto b1 = Read(b, 30, 2);
    auto b2 = Read(b, 170, 2); // the first 70 frames from its buffer, the rest pulled anew
    auto a2 = Read(a, 100, 2);
    ASSERT_EQ(a1.size(), 200u);
    ASSERT_EQ(b2.size(), 340u);
    EXPECT_EQ(a1[0], 0.f);
    EXPECT_EQ(a1[1], 0.25f);
    EXPECT_EQ(b1[0], 0.f);
    EXPECT_EQ(b2[0], 30.f);
    EXPECT_EQ(b2[338], 199.f);
    EXPECT_EQ(a2[0], 100.f);
    EXPECT_EQ(a2[198], 199.f);
    EXPECT_EQ(SndChannelGetPosition(src), 200 * 8); // the source was read once
    SndChannelFree(src);
}

TEST(SoundSplit, SlaveOnlyTakesWhatOthersPulled)
{
    TSndHandle src = Ramp(44100, 1);
    TSndHandle master = SndSplitCreate(src, SND_STREAM_DECODE);
    TSndHandle slave = SndSplitCreate(src, SND_STREAM_DECODE | SND_SPLIT_SLAVE);
    EXPECT_EQ(Read(slave, 50, 1).size(), 0u);
    EXPECT_EQ(SndChannelGetPosition(src), 0);
    Read(master, 40, 1);
    auto s = Read(slave, 50, 1);
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s[39], 39.f);
    SndChannelFree(src);
}

TEST(SoundSplit, ResetDropsBufferedDataAndAnUnreadSplitStaysBounded)
{
    SndSetConfig(sndConfigSplitBuffer, 100); // at least two internal blocks are kept anyway
    TSndHandle src = Ramp(44100, 1);
    TSndHandle reader = SndSplitCreate(src, SND_STREAM_DECODE);
    TSndHandle idle = SndSplitCreate(src, SND_STREAM_DECODE);
    SndSetConfig(sndConfigSplitBuffer, 2000);
    for (int i = 0; i < 100; i++)
        Read(reader, 4096, 1);
    int64_t held = SndSplitGetAvailable(idle);
    EXPECT_GT(held, 0);
    EXPECT_LE(held, 2 * 4096 * 4 + 4410 * 4); // dropped rather than grown
    auto newest = Read(idle, 1, 1);
    EXPECT_EQ(newest[0], float(409600 - held / 4)); // the oldest went first

    Read(reader, 10, 1);
    EXPECT_TRUE(SndSplitReset(idle));
    EXPECT_EQ(SndSplitGetAvailable(idle), 0);
    EXPECT_EQ(Read(idle, 1, 1)[0], 409610.f); // continues at the source's position
    Read(reader, 10, 1);
    EXPECT_TRUE(SndSplitResetEx(src, 4 * 4)); // every split of the source, keeping 4 frames
    EXPECT_EQ(SndSplitGetAvailable(idle), 16);
    EXPECT_EQ(SndSplitGetAvailable(reader), 0);
    EXPECT_FALSE(SndSplitReset(Const(44100, 1, 1))); // a channel without splits
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    SndChannelFree(src);
}

TEST(SoundSplit, SplitsEndWithTheirSourceAndGoWhenItIsFreed)
{
    TSndHandle src = Ramp(44100, 1, 100);
    TSndHandle a = SndSplitCreate(src, SND_STREAM_DECODE), b = SndSplitCreate(src, SND_STREAM_DECODE);
    EXPECT_EQ(Read(a, 1000, 1).size(), 100u);
    float x;
    EXPECT_EQ(SndChannelGetData(a, &x, 4), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrEnded);
    EXPECT_EQ(Read(b, 1000, 1).size(), 100u); // its buffered share first
    EXPECT_EQ(SndChannelIsActive(b), sndActiveStopped);
    SndChannelFree(src);
    TSndChannelInfo info;
    EXPECT_FALSE(SndChannelGetInfo(a, &info));
    EXPECT_FALSE(SndChannelGetInfo(b, &info));
}

TEST(SoundSplit, SplitOfAMixerIsAMixerSourceWithItsOwnVolume)
{
    // The microphone pattern: a mixer's split in another mixer, muted there, heard by the other splits.
    TSndHandle mic = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
    SndMixerAddChannel(mic, Const(44100, 2, 0.5f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    TSndHandle local = SndSplitCreate(mic, SND_STREAM_DECODE);
    TSndHandle cast = SndSplitCreate(mic, SND_STREAM_DECODE);
    TSndHandle main = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
    SndMixerAddChannel(main, local, SND_MIXER_CHAN_NORAMPIN);
    SndChannelSetAttribute(local, sndAttribVol, 0);
    EXPECT_EQ(Read(main, 100, 2)[50], 0.f);
    EXPECT_EQ(Read(cast, 100, 2)[50], 0.5f);
    EXPECT_FALSE(SndSplitCreate(SndStreamCreatePush(44100, 2, 0), 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrDecode);
    SndChannelFree(main);
    SndChannelFree(mic);
}
