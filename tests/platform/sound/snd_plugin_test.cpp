// The plug-in host on Debian's LV2 and LADSPA plug-ins: paths, attach and refuse,
// parameters over the port's range, and samples through mono and stereo plug-ins.
#include <gtest/gtest.h>

#include "platform/sound/snd_plugin.h"
#include "sound_test_util.h"

#include <cmath>

using namespace SoundTest;

namespace {
const QString EgAmp = "/usr/lib/lv2/eg-amp.lv2#http://lv2plug.in/plugins/eg-amp";
const QString AmpMono = "/usr/lib/ladspa/amp.so#amp_mono";
const QString AmpStereo = "/usr/lib/ladspa/amp.so#amp_stereo";

// A stereo block of a 1 kHz tone (left) and a 500 Hz tone (right) through the dummy's chain.
std::vector<float> Through(TSndHandle dummy, int frames)
{
    std::vector<float> buf(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        buf[2 * f] = 0.5f * float(std::sin(2 * M_PI * 1000 * f / 44100.0));
        buf[2 * f + 1] = 0.25f * float(std::sin(2 * M_PI * 500 * f / 44100.0));
    }
    SndChannelGetData(dummy, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
    return buf;
}

void SetValue(TSndHandle h, int index, float value)
{
    TSndPluginParamInfo info;
    ASSERT_TRUE(SndPluginGetParamInfo(h, index, &info));
    ASSERT_TRUE(SndPluginSetParam(h, index, SndPluginValueToNormal(info, value)));
}
} // namespace

TEST(SndPlugin, PathFormsSplitAtTheExtension)
{
    struct
    {
        QString Path;
        TSndPluginKind Kind;
        QString File, Id;
    } table[] = {
        {EgAmp, sndPluginLV2, "/usr/lib/lv2/eg-amp.lv2", "http://lv2plug.in/plugins/eg-amp"},
        {"/usr/lib/lv2/fil4.lv2/#http://gareus.org/oss/lv2/fil4#stereo", sndPluginLV2, "/usr/lib/lv2/fil4.lv2",
         "http://gareus.org/oss/lv2/fil4#stereo"},
        {AmpMono, sndPluginLADSPA, "/usr/lib/ladspa/amp.so", "amp_mono"},
        {"/usr/lib/ladspa/amp.so", sndPluginLADSPA, "/usr/lib/ladspa/amp.so", ""},
        {"/usr/lib/lv2/eg-amp.lv2/", sndPluginLV2, "/usr/lib/lv2/eg-amp.lv2", ""},
        {"/tmp/readme.txt", sndPluginNone, "/tmp/readme.txt", ""},
    };
    for (const auto& row : table) {
        TSndPluginKind kind;
        QString file, id;
        EXPECT_EQ(SndPluginSplitPath(row.Path, &kind, &file, &id), row.Kind != sndPluginNone) << row.Path.toStdString();
        EXPECT_EQ(kind, row.Kind) << row.Path.toStdString();
        EXPECT_EQ(file, row.File);
        EXPECT_EQ(id, row.Id);
        if (!row.Id.isEmpty()) {
            EXPECT_EQ(SndPluginMakePath(file, id), SndPluginMakePath(row.File, row.Id));
        }
    }
    EXPECT_EQ(SndPluginListFile("/usr/lib/ladspa/amp.so", nullptr), QStringList({AmpMono, AmpStereo}));
    EXPECT_EQ(SndPluginListFile("/usr/lib/lv2/eg-amp.lv2", nullptr), QStringList({EgAmp}));
    EXPECT_TRUE(SndPluginListFile("/usr/lib/lv2/atom.lv2", nullptr).isEmpty()); // vocabulary only, no plug-in
}

TEST(SndPlugin, InfoAndParametersOverThePortsRange)
{
    TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    QString error;
    TSndHandle lv2 = SndPluginChannelSetDSP(d, EgAmp, 49, &error);
    ASSERT_NE(lv2, 0u) << error.toStdString();
    TSndPluginInfo info;
    ASSERT_TRUE(SndPluginGetInfo(lv2, &info));
    EXPECT_EQ(info.Kind, sndPluginLV2);
    EXPECT_EQ(info.Name, "Simple Amplifier");
    EXPECT_FALSE(info.Vendor.isEmpty());
    EXPECT_EQ(info.ParamCount, 1);
    EXPECT_TRUE(info.HasEditor); // our slider window
    EXPECT_FALSE(info.HasX11UI);
    TSndPluginParamInfo gain;
    ASSERT_TRUE(SndPluginGetParamInfo(lv2, 0, &gain));
    EXPECT_EQ(gain.Name, "Gain");
    EXPECT_EQ(gain.Min, -90.0f);
    EXPECT_EQ(gain.Max, 24.0f);
    EXPECT_NEAR(SndPluginGetParam(lv2, 0), 90.0 / 114, 1e-6); // default 0 dB
    ASSERT_TRUE(SndPluginSetParam(lv2, 0, 1.5f));               // clamped
    EXPECT_EQ(SndPluginGetParam(lv2, 0), 1.0f);
    ASSERT_TRUE(SndPluginGetParamInfo(lv2, 0, &gain));
    EXPECT_EQ(gain.Display, "24.000");
    EXPECT_FALSE(SndPluginSetParam(lv2, 1, 0.5f));

    // A logarithmic LADSPA port without an upper bound: 0 .. 10 × its default of 1.
    TSndHandle ladspa = SndPluginChannelSetDSP(d, AmpMono, 49, &error);
    ASSERT_NE(ladspa, 0u) << error.toStdString();
    ASSERT_TRUE(SndPluginGetParamInfo(ladspa, 0, &gain));
    EXPECT_TRUE(gain.Logarithmic);
    EXPECT_EQ(gain.Max, 10.0f);
    EXPECT_EQ(gain.Default, 1.0f);
    SetValue(ladspa, 0, 2.0f);
    ASSERT_TRUE(SndPluginGetParamInfo(ladspa, 0, &gain));
    EXPECT_EQ(gain.Display, "2.000");
    EXPECT_EQ(SndPluginCount(), 2);
    EXPECT_TRUE(SndPluginChannelRemoveDSP(d, lv2));
    EXPECT_FALSE(SndPluginChannelRemoveDSP(d, lv2));
    EXPECT_EQ(SndPluginGetParamCount(lv2), -1);
    EXPECT_TRUE(SndPluginChannelRemoveDSP(d, ladspa));
    EXPECT_EQ(SndPluginCount(), 0);
    SndChannelFree(d);
}

TEST(SndPlugin, IntegerAndToggledPortsAreRespected)
{
    TSndPluginParamInfo i;
    i.Min = 0, i.Max = 4, i.Integer = true;
    EXPECT_EQ(SndPluginNormalToValue(i, 0.3f), 1.0f);
    EXPECT_EQ(SndPluginNormalToValue(i, 0.4f), 2.0f);
    TSndPluginParamInfo t;
    t.Toggled = true;
    EXPECT_EQ(SndPluginNormalToValue(t, 0.49f), 0.0f);
    EXPECT_EQ(SndPluginNormalToValue(t, 0.5f), 1.0f);
    TSndPluginParamInfo l;
    l.Min = 20, l.Max = 20000, l.Logarithmic = true;
    EXPECT_NEAR(SndPluginNormalToValue(l, 0.5f), std::sqrt(20.0 * 20000), 0.01);
    EXPECT_NEAR(SndPluginValueToNormal(l, 2000), 2.0 / 3, 1e-6);
    EXPECT_EQ(SndPluginNormalToValue(l, NAN), 20.0f);
}

TEST(SndPlugin, MonoAndStereoPluginsProcessEveryChannelInPieces)
{
    // Half by the LV2 amp (one instance per channel), twice by the stereo LADSPA amp:
    // the input comes back, also over a buffer longer than the port buffers.
    TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    QString error;
    TSndHandle half = SndPluginChannelSetDSP(d, EgAmp, 49, &error);
    TSndHandle twice = SndPluginChannelSetDSP(d, AmpStereo, 49, &error);
    ASSERT_NE(half, 0u);
    ASSERT_NE(twice, 0u) << error.toStdString();
    SetValue(half, 0, -6.0206f);
    SetValue(twice, 0, 2.0f);
    const int frames = SND_PLUGIN_MAXBLOCK * 3 + 17;
    const std::vector<float> out = Through(d, frames);
    double maxErr = 0;
    for (int f = 4096; f < frames; ++f) { // eg-amp smooths its gain over the first block
        maxErr = std::max(maxErr, std::fabs(out[2 * f] - 0.5 * std::sin(2 * M_PI * 1000 * f / 44100.0)));
        maxErr = std::max(maxErr, std::fabs(out[2 * f + 1] - 0.25 * std::sin(2 * M_PI * 500 * f / 44100.0)));
    }
    EXPECT_LT(maxErr, 1e-5);
    SndPluginChannelRemoveDSP(d, half);
    SndPluginChannelRemoveDSP(d, twice);
    SndChannelFree(d);
}

TEST(SndPlugin, OtherLayoutsAndBadPathsAreRefusedWithAText)
{
    TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    TSndHandle mono = SndStreamCreateDummy(44100, 1, SND_STREAM_DECODE);
    struct
    {
        TSndHandle Channel;
        QString Path, Error;
    } table[] = {
        {d, qEnvironmentVariable("SELVANTRO_TEST_PLUGIN_DIR") + "/mono2stereo.so#faulty",
         "unsupported port layout (1 audio inputs, 2 audio outputs)"},
        {mono, AmpStereo, "a stereo plug-in needs a 2-channel channel (this one has 1)"},
        {d, "/usr/lib/ladspa/amp.so#nothing", "no plug-in labelled \"nothing\""},
        {d, "/tmp/readme.txt", "not a plug-in path"},
        {0, AmpMono, "no such channel"},
    };
    for (const auto& row : table) {
        QString error;
        EXPECT_EQ(SndPluginChannelSetDSP(row.Channel, row.Path, 49, &error), 0u) << row.Path.toStdString();
        EXPECT_EQ(error, row.Error);
    }
    QString error;
    EXPECT_EQ(SndPluginChannelSetDSP(d, "/nowhere/x.so#a", 49, &error), 0u);
    EXPECT_TRUE(error.contains("/nowhere/x.so")) << error.toStdString();
    EXPECT_EQ(SndPluginCount(), 0);
    SndChannelFree(d);
    SndChannelFree(mono);
}
