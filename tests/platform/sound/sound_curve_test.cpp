// The logarithmic volume curve (sndConfigCurve) on a mixed, pulled constant tone.
#include "sound_test_util.h"

#include <gtest/gtest.h>

using namespace SoundTest;

namespace {

// The first sample of a block pulled from a decoding mixer holding a constant 1.0 source at volume AVol.
float Pulled(float AVol, bool ASlide = false)
{
    TSndHandle mix = SndMixerCreate(44100, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    TSndHandle src = Const(44100, 1, 1.f);
    EXPECT_TRUE(SndMixerAddChannel(mix, src, 0));
    if (ASlide) {
        SndChannelSlideAttribute(src, sndAttribVol, AVol, 0);
    } else {
        SndChannelSetAttribute(src, sndAttribVol, AVol);
    }
    std::vector<float> buf(441);
    EXPECT_EQ(SndChannelGetData(mix, buf.data(), 441 * 4 | SND_DATA_FLOAT), 441 * 4);
    SndChannelFree(mix);
    SndChannelFree(src);
    return buf[440];
}

} // namespace

TEST(SoundCurve, LinearAndLogarithmic)
{
    SndSetConfig(sndConfigCurve, 0);
    EXPECT_NEAR(Pulled(0.5f), 0.5f, 1e-6);
    SndSetConfig(sndConfigCurve, 1);
    EXPECT_NEAR(20 * std::log10(Pulled(0.5f)), -50.0, 0.1);
    EXPECT_NEAR(20 * std::log10(Pulled(0.5f, true)), -50.0, 0.1); // slides too
    EXPECT_NEAR(Pulled(1.f), 1.f, 1e-6);
    EXPECT_EQ(Pulled(0.f), 0.f);
    SndSetConfig(sndConfigCurve, 0);
}
