// Playing and recording through PortAudio on ALSA devices of the test's own (the device tests' ALSA
// configuration): the default output writes what it plays into a file. ALSA keeps its configuration
// process-wide, so each test runs itself again in a child process pointed at that configuration.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <cmath>

#include "sound_test_util.h"
#include "support/test_alsa.h"
#include "support/test_util.h"

using namespace SoundTest;

namespace {

class SoundDeviceIo : public ::testing::Test
{
protected:
    // True in the child, which runs the body; false in the parent once the child passed or failed.
    bool InChild()
    {
        FDir = TestUtil::TestAlsaDir();
        return TestUtil::InChildWithAlsa();
    }

    // The default output's device number.
    static int DefaultOutput()
    {
        TSndDevice info;
        for (int i = 1; SndGetDeviceInfo(SndDeviceNumber(sndMethodDefault, i), &info); i++)
            if (info.IsDefault)
                return SndDeviceNumber(sndMethodDefault, i);
        return -1;
    }
    QString FDir;
};

} // namespace

// PortAudio enumerates the configuration's "default" last; the settings' ":default" is output 1 and
// recording device 0, and SndInit(-1) must open the same device.
TEST_F(SoundDeviceIo, TheSystemDefaultIsTheFirstDeviceAndWhatInitMinusOneOpens)
{
    if (!InChild())
        return;
    ASSERT_TRUE(SndInit(-1, 48000, 0, 100)) << SndErrorGetCode();
    EXPECT_EQ(SndGetDevice(), SndDeviceNumber(sndMethodDefault, 1));
    TSndDevice info;
    ASSERT_TRUE(SndGetDeviceInfo(SndDeviceNumber(sndMethodDefault, 1), &info));
    EXPECT_EQ(info.Id, "ALSA|default");
    EXPECT_TRUE(info.IsDefault);
    EXPECT_TRUE(info.Initialized);
    ASSERT_TRUE(SndFree());

    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "output");
        int defaults = 0, count = 0;
        for (int i = recording ? 0 : 1;; i++, count++) {
            const int number = SndDeviceNumber(sndMethodDefault, i);
            if (!(recording ? SndRecordGetDeviceInfo(number, &info) : SndGetDeviceInfo(number, &info)))
                break;
            defaults += info.IsDefault;
            EXPECT_EQ(info.IsDefault, count == 0) << info.Id.toStdString();
            if (count == 0) {
                EXPECT_EQ(info.Id, "ALSA|default");
            }
        }
        EXPECT_GT(count, 3);
        EXPECT_EQ(defaults, 1);
    }
}

TEST_F(SoundDeviceIo, PlayingMixerReachesTheDeviceAtItsVolume)
{
    if (!InChild())
        return;
    int dev = DefaultOutput();
    ASSERT_GT(dev, 0);
    ASSERT_TRUE(SndInit(dev, 48000, 0, 100)) << SndErrorGetCode();
    ASSERT_TRUE(SndSetDeviceVolume(dev, 0.5f));
    TSndHandle m = SndMixerCreate(48000, 2, SND_MIXER_NONSTOP);
    SndMixerAddChannel(m, Sine(44100, 1, 1000, 0.8f), SND_MIXER_CHAN_NORAMPIN); // resampled and spread
    EXPECT_EQ(SndChannelGetDevice(m), dev);
    ASSERT_TRUE(SndChannelPlay(m, false));
    QThread::msleep(500);
    EXPECT_EQ(SndChannelIsActive(m), sndActivePlaying);
    EXPECT_FALSE(SndDeviceFailed(dev));
    SndChannelFree(m);
    ASSERT_TRUE(SndFree());

    QFile raw(FDir + "/tone.raw");
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray data = raw.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(data.constData());
    const int64_t frames = data.size() / 4;
    ASSERT_GT(frames, 48000 / 5);
    // Past the start, a 1 kHz tone at 0.8 x 0.5 on both sides. The pitch comes from the
    // spacing of the zero crossings: a block the device lost on a busy machine leaves a
    // longer gap, which is not a half period and is left out.
    int16_t peak = 0;
    int64_t last = -1, halfPeriods = 0, spanned = 0;
    for (int64_t f = 4800; f < frames - 4800; f++) {
        peak = std::max<int16_t>(peak, int16_t(std::abs(s[2 * f])));
        if ((s[2 * f - 2] < 0) != (s[2 * f] < 0)) {
            if (last >= 0 && f - last >= 16 && f - last <= 32) {
                halfPeriods++;
                spanned += f - last;
            }
            last = f;
        }
        ASSERT_NEAR(s[2 * f], s[2 * f + 1], 2);
    }
    EXPECT_NEAR(peak / 32768.0, 0.4, 0.02);
    ASSERT_GT(halfPeriods, 100);
    EXPECT_NEAR(48000.0 / (2.0 * spanned / halfPeriods), 1000, 10);
}

TEST_F(SoundDeviceIo, RecordingHandsItsDataToTheProcedureUntilStopped)
{
    if (!InChild())
        return;
    static std::atomic<int64_t> bytes;
    bytes = 0;
    TSndDevice info;
    int input = -1;
    for (int i = 0; SndRecordGetDeviceInfo(SndDeviceNumber(sndMethodDefault, i), &info); i++)
        if (info.IsDefault)
            input = SndDeviceNumber(sndMethodDefault, i);
    ASSERT_GE(input, 0);
    TSndHandle rec = SndRecordStart(
        input, 48000, 2, [](TSndHandle, const float*, int n, void*) { bytes += n; }, nullptr);
    ASSERT_NE(rec, 0u) << SndErrorGetCode();
    EXPECT_TRUE(TestUtil::WaitUntil([] { return bytes > 48000 * 8 / 10; })) << bytes;
    ASSERT_TRUE(SndRecordStop(rec));
    int64_t stopped = bytes;
    QThread::msleep(50);
    EXPECT_EQ(bytes, stopped);
    EXPECT_FALSE(SndRecordStop(rec));
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
}
