// Channel devices on a JACK server of the test's own (dummy backend, 4 capture and 4 playback ports).
// Each test runs itself again in a child process beside a fresh server: a server that goes away marks
// JACK as gone for the rest of the process.

#include "support/test_child.h"
#include "support/test_jack.h"
#include "support/test_util.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/sound.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using TestUtil::WaitUntil;

// A second client of the test: reads what two of our output ports carry and feeds a constant into our
// input ports, and counts the frames the server ran it for.
struct TProbe
{
    jack_client_t* J = nullptr;
    jack_port_t* In[2] = {};
    jack_port_t* Out = nullptr;
    std::atomic<float> Seen[2];
    std::atomic<int64_t> Served{0};
    float Feed = 0.5f;
    // Frame counters of our own client, read in the probe's cycle beside the frames served so
    // far: one picture, however late the test's thread looks at it.
    std::atomic<const std::atomic<int64_t>*> Watched[2] = {};
    struct TSnapshot
    {
        int64_t Served = 0;
        int64_t Watched[2] = {};
    };
    std::mutex SnapshotLock;
    TSnapshot Last;
    TSnapshot Snapshot()
    {
        std::lock_guard g(SnapshotLock);
        return Last;
    }

    TProbe()
    {
        Seen[0] = Seen[1] = 0;
        jack_status_t status;
        J = jack_client_open("probe", JackNoStartServer, &status);
        if (!J)
            return;
        In[0] = jack_port_register(J, "in_a", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        In[1] = jack_port_register(J, "in_b", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        Out = jack_port_register(J, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(J, &Process, this);
        jack_activate(J);
    }
    ~TProbe()
    {
        if (J)
            jack_client_close(J);
    }
    // The probe stands for another program: its access to the port buffers in JACK's shared memory,
    // ordered by JACK's futexes after our client's, is kept out of ThreadSanitizer's view.
    __attribute__((no_sanitize("thread"))) static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<TProbe*>(arg);
        for (int i = 0; i < 2; ++i) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->In[i], n));
            float peak = 0;
            for (jack_nframes_t f = 0; f < n; ++f)
                peak = std::max(peak, std::fabs(in[f]));
            self->Seen[i].store(in[n - 1] < 0 ? -peak : peak);
        }
        auto* out = static_cast<float*>(jack_port_get_buffer(self->Out, n));
        std::fill(out, out + n, self->Feed);
        self->Served.fetch_add(n);
        if (std::unique_lock g(self->SnapshotLock, std::try_to_lock); g.owns_lock()) {
            self->Last.Served = self->Served.load();
            for (int i = 0; i < 2; ++i) {
                const std::atomic<int64_t>* w = self->Watched[i].load();
                self->Last.Watched[i] = w ? w->load() : 0;
            }
        }
        return 0;
    }
    bool Listen(const char* ours, int i) { return jack_connect(J, ours, jack_port_name(In[i])) == 0; }
    bool Talk(const char* ours) { return jack_connect(J, jack_port_name(Out), ours) == 0; }
    // The ports connected to one of the server's ports.
    QStringList ConnectionsOf(const char* port) const
    {
        QStringList out;
        if (const char** c = jack_port_get_all_connections(J, jack_port_by_name(J, port))) {
            for (const char** p = c; *p; ++p)
                out << QString::fromUtf8(*p);
            jack_free(c);
        }
        return out;
    }
    // The server takes a changed graph at the start of a cycle, once every client has finished the
    // last one, and a client reading sooner waits one period only: on a busy machine it reads the old
    // graph for a while. A graph that shows the last change made holds all the earlier ones too.
    bool Shows(std::initializer_list<std::pair<const char*, QStringList>> expected) const
    {
        return WaitUntil([&] {
            for (const auto& [port, ours] : expected)
                if (ConnectionsOf(port) != ours)
                    return false;
            return true;
        });
    }
};

// Constant frames: each channel of the group gets its own value; counts the frames asked for.
struct TConst
{
    float Values[2] = {0.25f, -0.5f};
    int Chans = 1;
    std::atomic<int64_t> Frames{0};
    static int Proc(bool, int, float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TConst*>(user);
        const int frames = bytes / (4 * self->Chans);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < self->Chans; ++c)
                buffer[i * self->Chans + c] = self->Values[c];
        self->Frames.fetch_add(frames);
        return frames * 4 * self->Chans;
    }
};

// What an input delivered: frames and the last frame's samples.
struct TTaken
{
    int Chans = 2;
    std::atomic<int64_t> Frames{0};
    std::atomic<float> Last[2];
    TTaken() { Last[0] = Last[1] = 0; }
    static int Proc(bool input, int, float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TTaken*>(user);
        const int frames = bytes / (4 * self->Chans);
        if (!input || frames <= 0)
            return 0;
        for (int c = 0; c < self->Chans; ++c)
            self->Last[c].store(buffer[(frames - 1) * self->Chans + c]);
        self->Frames.fetch_add(frames);
        return bytes;
    }
};

class SndChannelDevice : public ::testing::Test
{
protected:
    const int Dev = SndDeviceNumber(sndMethodChannel, 1);

    // True in the child; in the parent runs the child beside its own server and answers false.
    bool InChild()
    {
        if (TestUtil::InTestChild()) {
            // The server may still be starting: listing enumerates afresh while nothing is open.
            EXPECT_TRUE(WaitUntil([] { return !SndListDevices(sndMethodChannel, false).isEmpty(); }));
            return true;
        }
        TestUtil::RunTestInChildWithJack("selvantro-chdev", {}, {"-C", "4", "-P", "4"});
        return false;
    }
};

TEST_F(SndChannelDevice, NamesCountsAndRefusals)
{
    if (!InChild())
        return;
    // Nothing works before the device is initialised; only channel-method devices from 1 exist.
    TSndChannelDeviceInfo info;
    EXPECT_FALSE(SndChannelDeviceGetInfo(Dev, &info));
    EXPECT_EQ(SndErrorGetCode(), sndErrInit);
    for (int bad : {0, SndDeviceNumber(sndMethodDefault, 1), SndDeviceNumber(sndMethodChannel, 9)}) {
        EXPECT_FALSE(SndChannelDeviceInit(bad)) << bad;
        EXPECT_EQ(SndErrorGetCode(), sndErrDevice) << bad;
    }

    ASSERT_TRUE(SndChannelDeviceInit(Dev)) << SndErrorGetCode();
    EXPECT_FALSE(SndChannelDeviceInit(Dev));
    EXPECT_EQ(SndErrorGetCode(), sndErrAlready);
    ASSERT_TRUE(SndChannelDeviceGetInfo(Dev, &info));
    EXPECT_EQ(info.Name, "system");
    EXPECT_EQ(info.Inputs, 4);
    EXPECT_EQ(info.Outputs, 4);
    EXPECT_EQ(info.Rate, 48000);
    EXPECT_EQ(info.BufferFrames, 256);
    EXPECT_EQ(SndChannelDeviceChannelName(Dev, false, 0), "system:playback_1");
    EXPECT_EQ(SndChannelDeviceChannelName(Dev, false, 3), "system:playback_4");
    EXPECT_EQ(SndChannelDeviceChannelName(Dev, true, 2), "system:capture_3");
    EXPECT_EQ(SndChannelDeviceChannelName(Dev, true, 4), "");
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    EXPECT_EQ(SndChannelDeviceOfRecord(0), Dev);
    EXPECT_EQ(SndChannelDeviceOfRecord(5), -1);

    // The server keeps its rate; a channel's rate is resampled within a factor of 8.
    EXPECT_TRUE(SndChannelDeviceSetRate(Dev, 48000));
    EXPECT_FALSE(SndChannelDeviceSetRate(Dev, 44100));
    EXPECT_EQ(SndErrorGetCode(), sndErrFreq);
    EXPECT_EQ(SndChannelDeviceGetRate(Dev), 48000);
    EXPECT_TRUE(SndChannelSetRate(Dev, false, 0, 44100));
    for (double bad : {100.0, 5000.0, 400000.0}) {
        EXPECT_FALSE(SndChannelSetRate(Dev, false, 0, bad)) << bad;
        EXPECT_EQ(SndErrorGetCode(), sndErrFreq) << bad;
    }
    EXPECT_TRUE(SndChannelSetFormat(Dev, false, 0, SND_CHANNEL_FORMAT_FLOAT));
    EXPECT_FALSE(SndChannelSetFormat(Dev, false, 0, 16));
    EXPECT_EQ(SndErrorGetCode(), sndErrFormat);

    // Joins: not to itself, not to a joined channel, not from a channel others follow.
    TConst tone;
    EXPECT_FALSE(SndChannelJoin(Dev, false, 1, 1));
    EXPECT_TRUE(SndChannelJoin(Dev, false, 1, 0));
    EXPECT_FALSE(SndChannelJoin(Dev, false, 2, 1));
    EXPECT_FALSE(SndChannelJoin(Dev, false, 0, 3));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    EXPECT_TRUE(SndChannelReset(Dev, false, -1, SND_CHANNEL_RESET_JOIN));

    // Nothing enabled: nothing to start.
    EXPECT_FALSE(SndChannelDeviceStart(Dev));
    EXPECT_EQ(SndErrorGetCode(), sndErrNoChan);
    EXPECT_FALSE(SndChannelDeviceIsStarted(Dev));
    EXPECT_TRUE(SndChannelDeviceFree(Dev));
    EXPECT_FALSE(SndChannelDeviceFree(Dev));
    EXPECT_EQ(SndErrorGetCode(), sndErrInit);
}

// A channel enabled on output 3 with output 4 joined: both reach their own ports and no other.
TEST_F(SndChannelDevice, JoinedPairReachesItsPortsOnly)
{
    if (!InChild())
        return;
    ASSERT_TRUE(SndChannelDeviceInit(Dev));
    TConst pair;
    pair.Chans = 2;
    ASSERT_TRUE(SndChannelEnable(Dev, false, 2, &TConst::Proc, &pair));
    ASSERT_TRUE(SndChannelJoin(Dev, false, 3, 2));
    ASSERT_TRUE(SndChannelDeviceStart(Dev)) << SndErrorGetCode();
    EXPECT_TRUE(SndChannelDeviceIsStarted(Dev));
    EXPECT_TRUE(SndChannelIsActive(Dev, false, 3));
    EXPECT_FALSE(SndChannelIsActive(Dev, false, 0));
    // Channels change only while the device is stopped.
    EXPECT_FALSE(SndChannelEnable(Dev, false, 0, &TConst::Proc, &pair));
    EXPECT_EQ(SndErrorGetCode(), sndErrBusy);

    TProbe probe;
    ASSERT_TRUE(probe.J);
    EXPECT_TRUE(probe.Shows({{"system:playback_3", {"Selvantro channels:out_3"}},
                             {"system:playback_4", {"Selvantro channels:out_4"}}}));
    EXPECT_TRUE(probe.ConnectionsOf("system:playback_1").isEmpty());
    EXPECT_TRUE(probe.ConnectionsOf("system:playback_2").isEmpty());
    ASSERT_TRUE(probe.Listen("Selvantro channels:out_3", 0));
    ASSERT_TRUE(probe.Listen("Selvantro channels:out_4", 1));
    EXPECT_TRUE(WaitUntil([&] { return probe.Seen[0].load() == 0.25f && probe.Seen[1].load() == -0.5f; }))
        << probe.Seen[0].load() << " " << probe.Seen[1].load();

    // Paused: silence; the reset unpauses.
    ASSERT_TRUE(SndChannelPause(Dev, false, 2));
    EXPECT_FALSE(SndChannelIsActive(Dev, false, 2));
    EXPECT_TRUE(WaitUntil([&] { return probe.Seen[0].load() == 0 && probe.Seen[1].load() == 0; }));
    ASSERT_TRUE(SndChannelReset(Dev, false, 2, SND_CHANNEL_RESET_PAUSE));
    EXPECT_TRUE(WaitUntil([&] { return probe.Seen[0].load() == 0.25f; }));

    // Stopped, reset and started again on other channels: the old ports are gone.
    ASSERT_TRUE(SndChannelDeviceStop(Dev));
    ASSERT_TRUE(SndChannelReset(Dev, false, -1, SND_CHANNEL_RESET_ENABLE | SND_CHANNEL_RESET_JOIN));
    TConst mono;
    ASSERT_TRUE(SndChannelEnable(Dev, false, 0, &TConst::Proc, &mono));
    ASSERT_TRUE(SndChannelDeviceStart(Dev));
    EXPECT_TRUE(probe.Shows({{"system:playback_1", {"Selvantro channels:out_1"}}}));
    EXPECT_TRUE(probe.ConnectionsOf("system:playback_3").isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return mono.Frames.load() >= 4800; }));
    EXPECT_TRUE(SndChannelDeviceFree(Dev));
}

// A channel at another rate than the server's is resampled both ways; a constant stays constant.
TEST_F(SndChannelDevice, ChannelRatesAreResampled)
{
    if (!InChild())
        return;
    ASSERT_TRUE(SndChannelDeviceInit(Dev));
    TConst out;
    ASSERT_TRUE(SndChannelEnable(Dev, false, 1, &TConst::Proc, &out));
    ASSERT_TRUE(SndChannelSetRate(Dev, false, 1, 24000));
    TTaken in;
    ASSERT_TRUE(SndChannelEnable(Dev, true, 0, &TTaken::Proc, &in));
    ASSERT_TRUE(SndChannelJoin(Dev, true, 1, 0));
    ASSERT_TRUE(SndChannelSetRate(Dev, true, 0, 96000));
    ASSERT_TRUE(SndChannelDeviceStart(Dev));

    TProbe probe;
    ASSERT_TRUE(probe.J);
    ASSERT_TRUE(probe.Listen("Selvantro channels:out_2", 0));
    ASSERT_TRUE(probe.Talk("Selvantro channels:in_1"));
    EXPECT_TRUE(probe.Shows({{"system:capture_1", {"Selvantro channels:in_1"}},
                             {"system:capture_2", {"Selvantro channels:in_2"}}}));
    // Frames the server ran, not its clock (a busy server falls behind its clock), and what our
    // channels took meanwhile, all counted in the same cycles. The two channels run in our client's
    // cycles: their ratio holds however late it is. Against the probe's cycles a busy machine may skew
    // a window (the server does not wait for a late client, and skips its cycle): the first of a few
    // windows that lost none decides.
    probe.Watched[0] = &out.Frames;
    probe.Watched[1] = &in.Frames;
    ASSERT_TRUE(WaitUntil([&] { return probe.Snapshot().Watched[1] > 0; }));
    double outPerServed = 0, inPerServed = 0;
    for (int window = 0; window < 5; ++window) {
        const TProbe::TSnapshot before = probe.Snapshot();
        ASSERT_TRUE(WaitUntil([&] { return probe.Snapshot().Served - before.Served >= 48000; }));
        const TProbe::TSnapshot after = probe.Snapshot();
        const double served = double(after.Served - before.Served);
        const double taken = double(after.Watched[0] - before.Watched[0]);
        const double given = double(after.Watched[1] - before.Watched[1]);
        EXPECT_NEAR(given / taken, 4.0, 0.1);
        outPerServed = taken / served;
        inPerServed = given / served;
        if (std::fabs(outPerServed - 0.5) <= 0.1 && std::fabs(inPerServed - 2.0) <= 0.3)
            break;
    }
    EXPECT_NEAR(outPerServed, 0.5, 0.1);
    EXPECT_NEAR(inPerServed, 2.0, 0.3);
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(probe.Seen[0].load() - 0.25f) < 1e-6f; })) << probe.Seen[0].load();
    // The probe feeds 0.5 into input 1 only; input 2 carries the server's silence.
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(in.Last[0].load() - 0.5f) < 1e-6f; })) << in.Last[0].load();
    EXPECT_EQ(in.Last[1].load(), 0.0f);
    EXPECT_TRUE(SndChannelDeviceFree(Dev));
}

// The server going away fails the device and tells its notify procedure; nothing hangs afterwards.
TEST_F(SndChannelDevice, ServerLossFailsWithoutHanging)
{
    if (!InChild())
        return;
    ASSERT_TRUE(SndChannelDeviceInit(Dev));
    static std::atomic<int> notified{0};
    ASSERT_TRUE(SndChannelDeviceSetNotify(
        Dev, [](int, int what, void*) { notified.store(what); }, nullptr));
    TConst tone;
    ASSERT_TRUE(SndChannelEnable(Dev, false, 0, &TConst::Proc, &tone));
    ASSERT_TRUE(SndChannelDeviceStart(Dev));
    ASSERT_TRUE(WaitUntil([&] { return tone.Frames.load() > 4800; }));
    EXPECT_FALSE(SndChannelDeviceFailed(Dev));

    kill(qEnvironmentVariableIntValue("SELVANTRO_SND_JACKD_PID"), SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return SndChannelDeviceFailed(Dev); }));
    EXPECT_TRUE(WaitUntil([&] { return notified.load() == SND_CHANNEL_NOTIFY_GONE; }));
    EXPECT_TRUE(SndChannelDeviceStop(Dev));
    EXPECT_FALSE(SndChannelDeviceStart(Dev));
    EXPECT_FALSE(SndChannelIsActive(Dev, false, 0));
    EXPECT_TRUE(SndChannelDeviceFree(Dev));
    // No new client once a server has gone (libjack's clean-up of the orphans can deadlock), whatever the
    // device list PortAudio still holds says.
    EXPECT_FALSE(SndChannelDeviceInit(Dev));
    EXPECT_EQ(SndErrorGetCode(), sndErrDriver);
}

} // namespace
