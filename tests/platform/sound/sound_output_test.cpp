// Playing channels on the "No sound" device, whose pull thread reads them in real time.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <thread>

#include "sound_test_util.h"
#include "support/test_util.h"

using namespace SoundTest;

namespace {
// Safe to call at the start of each test: device 0 stays initialised after the first call, so
// later ones accept sndErrAlready and only make it the current device again. An ASSERT in here
// leaves this helper, not the test that called it.
void InitNoSound()
{
    if (!SndInit(0, 44100, 0)) {
        ASSERT_EQ(SndErrorGetCode(), sndErrAlready);
    }
    ASSERT_TRUE(SndSetDevice(0));
}
} // namespace

TEST(SoundOutput, DeviceNumbersInitAndErrors)
{
    InitNoSound();
    EXPECT_FALSE(SndInit(0, 44100, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrAlready);
    TSndDevice info;
    ASSERT_TRUE(SndGetDeviceInfo(0, &info));
    EXPECT_EQ(info.Name, "No sound");
    EXPECT_TRUE(info.Initialized);
    EXPECT_FALSE(SndGetDeviceInfo(SndDeviceNumber(sndMethodDefault, 999), &info));
    EXPECT_EQ(SndErrorGetCode(), sndErrDevice);
    EXPECT_FALSE(SndInit(SndDeviceNumber(7, 1), 44100, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrDevice);
    // Device 0 is already initialised here, yet the answer is sndErrFreq and not sndErrAlready:
    // the rate has to be checked first.
    EXPECT_FALSE(SndInit(0, 10, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrFreq);
    EXPECT_EQ(SndGetDevice(), 0);
    // Decoding channels do not play.
    TSndHandle dec = SndStreamCreatePush(44100, 2, SND_STREAM_DECODE);
    EXPECT_FALSE(SndChannelPlay(dec, false));
    EXPECT_EQ(SndErrorGetCode(), sndErrDecode);
    SndChannelFree(dec);
}

TEST(SoundOutput, PlayingMixerIsPulledInRealTimeAndPausesStopsAndResumes)
{
    InitNoSound();
    TSndHandle m = SndMixerCreate(48000, 2, SND_MIXER_NONSTOP); // another rate than the device's
    TSndHandle src = Const(48000, 2, 0.5f);
    SndMixerAddChannel(m, src, SND_MIXER_CHAN_NORAMPIN);
    EXPECT_EQ(SndChannelIsActive(m), sndActiveStopped);
    ASSERT_TRUE(SndChannelPlay(m, false));
    EXPECT_EQ(SndChannelIsActive(m), sndActivePlaying);
    QElapsedTimer t;
    t.start();
    // It keeps being pulled, and never faster than real time (a busy machine may pull it
    // slower).
    const auto played = [&] { return double(SndChannelGetPosition(m)) / 8 / 48000; };
    // Positions are in bytes, 8 for a stereo float frame, so 0.3 s is reached at 115200.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return played() >= 0.3; }));
    EXPECT_LT(played(), t.elapsed() / 1000.0 + 0.1);

    // What it played is there for levels; the device volume scales it.
    float lv[2];
    // Const makes the second channel negative, yet both levels are expected at +0.5: a level is a
    // magnitude.
    ASSERT_TRUE(SndChannelGetLevel(m, lv, 0.03f, SND_LEVEL_STEREO));
    EXPECT_NEAR(lv[0], 0.5f, 0.01);
    EXPECT_NEAR(lv[1], 0.5f, 0.01);

    ASSERT_TRUE(SndChannelPause(m));
    EXPECT_EQ(SndChannelIsActive(m), sndActivePaused);
    // A pull under way when the pause came gets time to finish before the position is sampled;
    // after that it must not move.
    QThread::msleep(30);
    int64_t pos = SndChannelGetPosition(m);
    QThread::msleep(100);
    EXPECT_EQ(SndChannelGetPosition(m), pos);
    ASSERT_TRUE(SndChannelPlay(m, false));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return SndChannelGetPosition(m) > pos; }));
    ASSERT_TRUE(SndChannelStop(m));
    EXPECT_EQ(SndChannelIsActive(m), sndActiveStopped);
    // Unlike after the pause, there is no settling time: once the stop has returned, the position
    // must stand still, and it stays readable.
    pos = SndChannelGetPosition(m);
    QThread::msleep(60);
    EXPECT_EQ(SndChannelGetPosition(m), pos);
    EXPECT_FALSE(SndChannelPause(m));
    EXPECT_EQ(SndErrorGetCode(), sndErrNoPlay);
    SndChannelFree(m);
    // The source was added without auto-free, so freeing the mixer leaves it to the test.
    SndChannelFree(src);
}

TEST(SoundOutput, PlayingPushStreamStallsWhenEmptyAndStopsAtItsEnd)
{
    InitNoSound();
    TSndHandle push = SndStreamCreatePush(44100, 2, 0);
    ASSERT_TRUE(SndChannelPlay(push, false));
    // Running out of data does not end a push stream: it stays stalled, waiting for more, until it
    // is told of its end.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return SndChannelIsActive(push) == sndActiveStalled; }));
    std::vector<float> data(2 * 4410, 0.25f); // 100 ms
    QElapsedTimer t; // from before the put: a busy machine may stop this thread right after it
    t.start();
    SndStreamPutData(push, data.data(), uint32_t(data.size() * 4));
    // Putting no data queues nothing and returns what is still queued, so 0 means that the whole
    // 100 ms has been taken.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return SndStreamPutData(push, nullptr, 0) == 0; }));
    // The queue is empty once its last block is pulled, which can be before that block's time is
    // over, hence 60 and not 100.
    EXPECT_GE(t.elapsed(), 60); // consumed at real-time pace, not at once
    // The end flag is combined with the byte count: 80 bytes are the last 10 stereo frames.
    // Without it the stream would stall again and the loop below would run to its timeout.
    SndStreamPutData(push, data.data(), 80 | SND_STREAMPROC_END);
    t.restart();
    while (SndChannelIsActive(push) != sndActiveStopped && t.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_EQ(SndChannelIsActive(push), sndActiveStopped);
    SndChannelFree(push);
}

TEST(SoundOutput, AutoFreeStreamGoesAfterPlayingAndChannelsMoveOnlyToInitialisedDevices)
{
    InitNoSound();
    TSndHandle s = Const(44100, 1, 0.1f, 441, SND_STREAM_AUTOFREE);
    ASSERT_TRUE(SndChannelPlay(s, false));
    QElapsedTimer t;
    t.start();
    TSndChannelInfo info;
    // The loop ends when the handle is no longer known, so the error checked next is the one this
    // failed call left.
    while (SndChannelGetInfo(s, &info) && t.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    // Set while it plays, the flag still frees it at its end.
    s = Const(44100, 1, 0.1f, 441, 0);
    ASSERT_TRUE(SndChannelPlay(s, false));
    EXPECT_EQ(SndChannelFlags(s, SND_STREAM_AUTOFREE, SND_STREAM_AUTOFREE) & SND_STREAM_AUTOFREE, SND_STREAM_AUTOFREE);
    t.restart();
    while (SndChannelGetInfo(s, &info) && t.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);

    TSndHandle m = SndMixerCreate(44100, 2, SND_MIXER_NONSTOP);
    EXPECT_FALSE(SndChannelSetDevice(m, SndDeviceNumber(sndMethodDefault, 999)));
    EXPECT_EQ(SndErrorGetCode(), sndErrDevice);
    EXPECT_TRUE(SndChannelSetDevice(m, 0));
    EXPECT_EQ(SndChannelGetDevice(m), 0);
    SndChannelFree(m);
}

TEST(SoundOutput, DeviceVolume)
{
    InitNoSound();
    EXPECT_TRUE(SndSetDeviceVolume(0, 0.5f));
    EXPECT_FLOAT_EQ(SndGetDeviceVolume(0), 0.5f);
    EXPECT_FALSE(SndSetDeviceVolume(0, -1));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    // The device and its volume outlive the test, and played levels are scaled by it, so full
    // volume is put back for the tests that follow.
    EXPECT_TRUE(SndSetDeviceVolume(0, 1));
}

// The output's callback reads the split, which reads the decoding mixer, so nothing advances
// unless the output asks for data.
TEST(SoundOutput, PullOutputFeedsItselfFromASplitInRealTime)
{
    TSndHandle mixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
    SndMixerAddChannel(mixer, Const(48000, 2, 0.5f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    // Statics, because a lambda without captures can then reach them; they keep their values
    // between runs, so they are set again before the output starts. The counters are atomic as the
    // callback runs while the test reads them.
    static TSndHandle split;
    static std::atomic<int64_t> fed;
    static std::atomic<float> last;
    split = SndSplitCreate(mixer, SND_STREAM_DECODE);
    fed = 0;
    auto proc = [](float* buf, int bytes, void*) {
        int got = SndChannelGetData(split, buf, uint32_t(bytes));
        if (got > 0) {
            fed += got;
            last = buf[0];
        }
        return got;
    };
    TSndHandle out = SndOutputOpen(0, 48000, 2, 0, proc, nullptr);
    ASSERT_NE(out, 0u) << SndErrorGetCode();
    int rate = 0, chans = 0;
    ASSERT_TRUE(SndOutputGetInfo(out, &rate, &chans));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(chans, 2);
    EXPECT_FALSE(SndOutputIsStarted(out));
    ASSERT_TRUE(SndOutputStart(out));
    QElapsedTimer t;
    t.start();
    // It feeds itself, at the device's pace: never ahead of the clock (a busy machine
    // can only hold it back, and the device catches up on its own).
    ASSERT_TRUE(TestUtil::WaitUntil([] { return fed >= int64_t(0.25 * 48000 * 8); }));
    EXPECT_LE(double(fed) / 8 / 48000, t.elapsed() / 1000.0 + 0.1);
    EXPECT_EQ(last, 0.5f);
    EXPECT_FALSE(SndOutputFailed(out));
    ASSERT_TRUE(SndOutputStop(out));
    // Sampled straight after the stop, so no callback may still be adding to it once SndOutputStop
    // has returned.
    int64_t stopped = fed;
    QThread::msleep(50);
    EXPECT_EQ(fed, stopped);
    EXPECT_TRUE(SndOutputFree(out));
    EXPECT_FALSE(SndOutputStart(out));
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_EQ(SndOutputOpen(SndDeviceNumber(sndMethodDefault, 999), 48000, 2, 0, proc, nullptr), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrDevice);
    SndChannelFree(mixer);
}

TEST(SoundOutput, ChangesFromOtherThreadsWhileItPlaysNeitherCrashNorHang)
{
    InitNoSound();
    TSndHandle m = SndMixerCreate(44100, 2, SND_MIXER_NONSTOP);
    ASSERT_TRUE(SndChannelPlay(m, false));
    std::atomic<bool> stop{false};
    auto churn = [&](int seed) {
        int n = 0;
        while (!stop) {
            // The seeds put the two threads out of step. The sine also needs resampling and mono
            // to stereo conversion, the constant neither.
            TSndHandle s = (n + seed) % 3 == 0 ? Sine(22050, 1, 440, 0.1f, 2000) : Const(44100, 2, 0.01f, 3000);
            SndMixerAddChannel(m, s, SND_MIXER_CHAN_AUTOFREE);
            // Byte 400 is frame 100 of the mono sine but frame 50 of the stereo constant.
            SndChannelSetSync(
                s, SND_SYNC_POS, 100 * 4, [](TSndHandle, TSndHandle, uint32_t, void*) {}, nullptr);
            SndChannelSlideAttribute(s, sndAttribVol, 0.5f, 20);
            if (n % 2)
                SndChannelSetFX(s, sndFxPeakEq, 0);
            // Of every four sources one is removed, one is freed directly with its effect set, and
            // two play out and auto-free, one of them with an effect. Left alone, a constant lasts
            // 68 ms and a sine 91 ms, so many overlap in the mixer.
            if (n % 4 == 0)
                SndMixerRemoveChannel(s); // auto-free: gone
            else if (n % 4 == 1)
                SndChannelFree(s);
            n++;
            QThread::usleep(200);
        }
    };
    std::thread a(churn, 0), b(churn, 1);
    QThread::msleep(400);
    stop = true;
    // The threads use the test's locals by reference, so both must be joined before it returns; a
    // deadlock in either would show as a hang here.
    a.join();
    b.join();
    // Non-stop, the mixer must still be playing however many of its sources have gone.
    EXPECT_EQ(SndChannelIsActive(m), sndActivePlaying);
    EXPECT_GT(SndChannelGetPosition(m), 0);
    EXPECT_TRUE(SndChannelFree(m));
}
