// Devices: the "No sound" drain's real-time pacing, and PortAudio outputs and inputs on ALSA devices
// of the test's own (a file-backed device, a null device, one that fails).

#include "platform/sound/snd_device.h"
#include "platform/sound/snd_device_names.h"
#include "platform/sound/snd_errors.h"
#include "support/test_alsa.h"
#include "support/test_child.h"
#include "support/test_jack.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QFile>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

int64_t MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The limit of a wait only catches a hang.
using TestUtil::WaitUntil;

// Counts what a device pulls, and writes every sample it is given so a short buffer would show.
struct TPullCounter
{
    int Channels = 2;
    std::atomic<int64_t> Frames{0};
    std::atomic<int> Calls{0};
    std::atomic<int64_t> FirstCallMs{0}; // the drain's clock starts with its thread, which a busy machine delays
    char ThreadName[16] = {};
    int SleepAtCall = -1, SleepMs = 0;
    TSndOutput* StopAtThird = nullptr;

    static void Render(void* user, float* out, int frames)
    {
        auto* self = static_cast<TPullCounter*>(user);
        const int call = self->Calls.fetch_add(1);
        if (call == 0) {
            self->FirstCallMs.store(MonotonicMs());
            pthread_getname_np(pthread_self(), self->ThreadName, sizeof self->ThreadName);
        }
        for (int i = 0; i < frames * self->Channels; ++i)
            out[i] = 0.0f;
        if (call == self->SleepAtCall)
            std::this_thread::sleep_for(std::chrono::milliseconds(self->SleepMs));
        if (call == 2 && self->StopAtThird)
            self->StopAtThird->Stop();
        self->Frames.fetch_add(frames);
    }
};

TEST(SndNoSound, PullsInRealTimeWithoutDrift)
{
    // 44100 Hz in 7 ms and 100 Hz in 15 ms blocks do not divide evenly: a drain that rounded the frames
    // of a block would fall behind by 0.2 % and 33 %.
    struct TCase
    {
        int Rate, Channels, BlockMs;
    } cases[] = {{48000, 2, 10}, {44100, 2, 7}, {100, 1, 15}};
    TPullCounter counters[3];
    std::unique_ptr<TSndOutput> outputs[3];
    int64_t beforeStart[3];
    for (int i = 0; i < 3; ++i) {
        counters[i].Channels = cases[i].Channels;
        outputs[i] = TSndOutput::OpenNoSound(cases[i].Rate, cases[i].Channels, cases[i].BlockMs, &TPullCounter::Render,
                                             &counters[i]);
        ASSERT_TRUE(outputs[i]);
        EXPECT_EQ(outputs[i]->Rate(), cases[i].Rate);
        EXPECT_EQ(outputs[i]->Channels(), cases[i].Channels);
        beforeStart[i] = MonotonicMs();
        ASSERT_TRUE(outputs[i]->Start());
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (int i = 0; i < 3; ++i) {
        // The drain's clock starts between the Start call and its first pull, both of which a busy machine
        // can delay: counted from the first pull it must not lag, counted from before the Start call it
        // must not lead. Within two blocks each way; a drain held up for a moment is given time to catch
        // up, one that drifts falls further behind while it waits.
        const double block = cases[i].Rate * cases[i].BlockMs / 1000.0;
        const auto dueSince = [&](int64_t from) { return cases[i].Rate * (MonotonicMs() - from) / 1000.0; };
        const int64_t firstPull = counters[i].FirstCallMs.load();
        EXPECT_TRUE(WaitUntil([&] { return counters[i].Frames.load() >= dueSince(firstPull) - 2 * block; }))
            << counters[i].Frames.load() << " frames, " << dueSince(firstPull) << " due; rate " << cases[i].Rate
            << ", block " << cases[i].BlockMs;
        const int64_t frames = counters[i].Frames.load();
        EXPECT_LE(frames, dueSince(beforeStart[i]) + 2 * block) << "rate " << cases[i].Rate;
        EXPECT_STREQ(counters[i].ThreadName, "MixerDrain");
        EXPECT_FALSE(outputs[i]->Failed());
        EXPECT_LE(MonotonicMs() - outputs[i]->LastFeedTickMs(), 5000); // recent, not never
    }
}

TEST(SndNoSound, CatchesUpAfterASlowRender)
{
    TPullCounter counter;
    counter.SleepAtCall = 5;
    counter.SleepMs = 300;
    auto out = TSndOutput::OpenNoSound(48000, 2, 10, &TPullCounter::Render, &counter);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Start());
    ASSERT_TRUE(WaitUntil([&] { return counter.Calls.load() > 0; }));
    const int64_t started = counter.FirstCallMs.load();
    const auto due = [started] { return 48000 * (MonotonicMs() - started) / 1000; };
    // Past the slow render the drain is 300 ms behind the clock; one that paced each block from the end
    // of the last would stay behind for good. A busy machine may hold the drain up for a while, so the
    // test waits for it to be within two blocks of the clock rather than reading it at a set moment.
    ASSERT_TRUE(WaitUntil([&] { return counter.Frames.load() > 5 * 480; }));
    EXPECT_TRUE(WaitUntil([&] {
        const int64_t dueNow = due();
        return counter.Frames.load() >= dueNow - 2 * 480;
    })) << counter.Frames.load()
        << " frames, " << due() << " due";
    // Nor does it run ahead: a block is pulled at its start, and the clocks round to the millisecond.
    const int64_t frames = counter.Frames.load();
    EXPECT_LE(frames, due() + 2 * 480);
}

TEST(SndNoSound, StopIsPromptAndStartResumes)
{
    TPullCounter counter;
    auto out = TSndOutput::OpenNoSound(48000, 2, 1000, &TPullCounter::Render, &counter);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->IsStarted());
    EXPECT_EQ(out->LastFeedTickMs(), 0);
    ASSERT_TRUE(out->Start());
    EXPECT_TRUE(out->IsStarted());
    // A whole block, pulled at its start.
    ASSERT_TRUE(WaitUntil([&] { return counter.Frames.load() == 48000; }));
    EXPECT_EQ(counter.Calls.load(), 1);

    // Mid-block: Stop must not wait for the rest of the second.
    const int64_t before = MonotonicMs();
    EXPECT_TRUE(out->Stop());
    EXPECT_LT(MonotonicMs() - before, 500);
    EXPECT_FALSE(out->IsStarted());
    EXPECT_TRUE(out->Stop()); // stopping twice is harmless

    ASSERT_TRUE(out->Start());
    EXPECT_TRUE(WaitUntil([&] { return counter.Calls.load() == 2; }));
    out.reset(); // destroying a running drain stops it
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.Calls.load(), 2);
}

TEST(SndNoSound, StopFromInsideTheRenderCall)
{
    TPullCounter counter;
    auto out = TSndOutput::OpenNoSound(48000, 2, 5, &TPullCounter::Render, &counter);
    ASSERT_TRUE(out);
    counter.StopAtThird = out.get();
    ASSERT_TRUE(out->Start());
    ASSERT_TRUE(WaitUntil([&] { return !out->IsStarted(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.Calls.load(), 3);
    ASSERT_TRUE(out->Start()); // a drain that stopped itself starts again
    EXPECT_TRUE(WaitUntil([&] { return counter.Calls.load() > 3; }));
}

TEST(SndNoSound, RefusesInvalidParameters)
{
    struct
    {
        int Rate, Channels, BlockMs;
        bool Proc, Valid;
    } cases[] = {
        {48000, 2, 10, true, true},    {48000, 2, 10, false, false},  {0, 2, 10, true, false},
        {48000, 0, 10, true, false},   {48000, 65, 10, true, false},  {48000, 2, 0, true, false},
        {48000, 2, 1001, true, false}, {1000001, 2, 10, true, false},
    };
    TPullCounter counter;
    for (const auto& c : cases) {
        auto out =
            TSndOutput::OpenNoSound(c.Rate, c.Channels, c.BlockMs, c.Proc ? &TPullCounter::Render : nullptr, &counter);
        EXPECT_EQ(out != nullptr, c.Valid) << c.Rate << " Hz, " << c.Channels << " ch, " << c.BlockMs << " ms";
    }
}

TEST(SndDeviceNames, IdsStayStableAndApart)
{
    const QStringList ids = SndDeviceIds({
        {"ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
        {"ALSA", "USB Audio CODEC: - (hw:1,0)"},
        {"ALSA", "USB Audio CODEC: - (hw:2,0)"},
        {"ALSA", "USB Audio CODEC: - (plughw:3,0)"},
        {"ALSA", "default"},
        {"OSS", "default"},
        {"ALSA", "default"},
        {"JACK Audio Connection Kit", "system"},
        {"ALSA", "odd (hw:0,0) name"},
    });
    EXPECT_EQ(ids, QStringList({"ALSA|HDA Intel PCH: ALC892 Analog", "ALSA|USB Audio CODEC: -",
                                "ALSA|USB Audio CODEC: -#2", "ALSA|USB Audio CODEC: -#3", "ALSA|default", "OSS|default",
                                "ALSA|default#2", "JACK Audio Connection Kit|system", "ALSA|odd (hw:0,0) name"}));

    EXPECT_TRUE(SndIsHardwareDeviceName("HDA Intel PCH: ALC892 Analog (hw:0,0)"));
    EXPECT_TRUE(SndIsHardwareDeviceName("plughw:1,0"));
    EXPECT_FALSE(SndIsHardwareDeviceName("default"));
    EXPECT_FALSE(SndIsHardwareDeviceName("pipewire"));
    EXPECT_TRUE(SndIsLoopbackDeviceName("Loopback: Loopback PCM (hw:2,0)"));
    EXPECT_TRUE(SndIsLoopbackDeviceName("Monitor of Built-in Audio Analog Stereo"));
    EXPECT_FALSE(SndIsLoopbackDeviceName("HDA Intel PCH: ALC892 Analog (hw:0,0)"));
}

// ALSA keeps its configuration process-wide, so each PortAudio test runs itself again in a child process
// of this program, with ALSA pointed at a configuration of the test's own; the parent only checks the
// child's verdict.
class SndDeviceAlsa : public ::testing::Test
{
protected:
    // True in the child, which then runs the test's body; false in the parent once the child has run.
    bool InChild()
    {
        FDir = TestUtil::TestAlsaDir();
        return TestUtil::InChildWithAlsa();
    }
    QString FDir;
};

struct TTone
{
    static constexpr int kRate = 48000, kToneFrames = kRate / 2;
    std::atomic<int64_t> Frames{0};

    // 1 kHz at half scale on both channels for half a second, silence after.
    static void Render(void* user, float* out, int frames)
    {
        auto* self = static_cast<TTone*>(user);
        int64_t n = self->Frames.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i, ++n) {
            const float v = n < kToneFrames ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / kRate)) : 0.0f;
            out[2 * i] = out[2 * i + 1] = v;
        }
        self->Frames.store(n, std::memory_order_relaxed);
    }
};

TEST_F(SndDeviceAlsa, ToneReachesTheDefaultDevice)
{
    if (!InChild())
        return;
    TTone tone;
    int error = -1;
    // Default device, its own rate, stereo: the test device runs at 48 kHz.
    auto out = TSndOutput::Open(sndMethodDefault, "", 0, 0, 100, &TTone::Render, &tone, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(error, sndOk);
    EXPECT_EQ(out->Rate(), 48000);
    EXPECT_EQ(out->Channels(), 2);
    const int64_t before = MonotonicMs();
    ASSERT_TRUE(out->Start());
    EXPECT_TRUE(out->IsStarted());
    // The null device behind the file takes data as fast as it comes.
    ASSERT_TRUE(WaitUntil([&] { return tone.Frames.load() >= 2 * TTone::kToneFrames; }));
    EXPECT_FALSE(out->Failed());
    EXPECT_TRUE(out->Stop());
    EXPECT_FALSE(out->IsStarted());
    EXPECT_GE(out->LastFeedTickMs(), before);
    EXPECT_LE(out->LastFeedTickMs(), MonotonicMs());
    out.reset();

    QFile file(FDir + "/tone.raw");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(raw.constData());
    const qsizetype frames = raw.size() / 4;
    qsizetype first = 0; // the device may start with a little silence of its own
    while (first < frames && s[2 * first] == 0)
        ++first;
    ASSERT_GE(frames - first, TTone::kToneFrames + 1000) << "frames in the file: " << frames;
    int crossings = 0, peak = 0;
    bool mirrored = true;
    for (qsizetype i = first; i < first + TTone::kToneFrames - 2; ++i) {
        const int l = s[2 * i], next = s[2 * i + 2];
        mirrored = mirrored && s[2 * i + 1] == l;
        peak = std::max(peak, std::abs(l));
        crossings += (l > 0 && next <= 0) || (l < 0 && next >= 0);
    }
    EXPECT_TRUE(mirrored);
    EXPECT_NEAR(crossings, 1000, 4); // two per cycle of 1 kHz over 0.5 s
    EXPECT_NEAR(peak, 16384, 400);
    bool silentAfter = true;
    for (qsizetype i = first + TTone::kToneFrames; i < first + TTone::kToneFrames + 1000; ++i)
        silentAfter = silentAfter && s[2 * i] == 0 && s[2 * i + 1] == 0;
    EXPECT_TRUE(silentAfter);
}

TEST_F(SndDeviceAlsa, ListsAreStableAndFlagged)
{
    if (!InChild())
        return;
    const QList<TSndDeviceInfo> outputs = SndListDevices(sndMethodDefault, false);
    // Opening a device starts PortAudio afresh: the list it then gives comes from a new enumeration.
    TTone tone;
    int error = 0;
    auto holder = TSndOutput::Open(sndMethodDefault, "ALSA|selvantro_null", 0, 2, 0, &TTone::Render, &tone, &error);
    ASSERT_TRUE(holder) << error;
    const QList<TSndDeviceInfo> again = SndListDevices(sndMethodDefault, false);
    QStringList ids, idsAgain;
    for (const auto& d : outputs)
        ids << d.Id;
    for (const auto& d : again)
        idsAgain << d.Id;
    EXPECT_EQ(ids, idsAgain);
    for (const char* id : {"ALSA|default", "ALSA|selvantro_null", "ALSA|selvantro_monitor", "ALSA|selvantro_broken"})
        EXPECT_TRUE(ids.contains(id)) << id << " in " << ids.join(", ").toStdString();

    int defaults = 0;
    for (const auto& d : outputs) {
        defaults += d.IsDefault;
        EXPECT_EQ(d.IsDefault, d.Id == "ALSA|default") << d.Id.toStdString();
        EXPECT_EQ(d.IsLoopback, d.Id == "ALSA|selvantro_monitor") << d.Id.toStdString();
        EXPECT_FALSE(d.IsInput);
        EXPECT_TRUE(d.Enabled);
        EXPECT_GT(d.MaxChannels, 0);
        EXPECT_GT(d.DefaultRate, 0);
    }
    EXPECT_EQ(defaults, 1);

    const QList<TSndDeviceInfo> inputs = SndListDevices(sndMethodDefault, true);
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& d : inputs)
        EXPECT_TRUE(d.IsInput);

    // No sound card and no JACK server here: empty lists, not errors.
    EXPECT_TRUE(SndListDevices(sndMethodHardware, false).isEmpty());
    EXPECT_TRUE(SndListDevices(sndMethodChannel, false).isEmpty());
}

TEST_F(SndDeviceAlsa, OpenRefusesWhatItCannotOpen)
{
    if (!InChild())
        return;
    TTone tone;
    struct
    {
        TSndMethod Method;
        const char* Id;
        int Rate, Channels;
        bool Proc;
        int Error;
    } cases[] = {
        {sndMethodDefault, "ALSA|no such device", 48000, 2, true, sndErrDevice},
        {sndMethodDefault, "selvantro_null", 48000, 2, true, sndErrDevice}, // an id is never a bare name
        {sndMethodHardware, "ALSA|selvantro_null", 48000, 2, true, sndErrDevice},
        {sndMethodHardware, "", 48000, 2, true, sndErrDevice}, // no card: no default either
        {sndMethodChannel, "", 48000, 2, true, sndErrDevice},
        {sndMethodDefault, "ALSA|selvantro_null", -1, 2, true, sndErrFreq},
        {sndMethodDefault, "ALSA|selvantro_null", 48000, 65, true, sndErrSpeaker},
        {sndMethodDefault, "ALSA|selvantro_null", 48000, 2, false, sndErrIllParam},
    };
    for (const auto& c : cases) {
        int error = 0;
        auto out =
            TSndOutput::Open(c.Method, c.Id, c.Rate, c.Channels, 100, c.Proc ? &TTone::Render : nullptr, &tone, &error);
        EXPECT_FALSE(out) << c.Id;
        EXPECT_EQ(error, c.Error) << "output " << c.Id << " " << c.Rate << " Hz " << c.Channels << " ch";
    }
    int error = 0;
    auto in = TSndInput::Open(
        sndMethodDefault, "ALSA|no such device", 48000, 2, [](void*, const float*, int) {}, nullptr, &error);
    EXPECT_FALSE(in);
    EXPECT_EQ(error, sndErrDevice);
}

TEST_F(SndDeviceAlsa, NullCaptureDeliversUntilStopped)
{
    if (!InChild())
        return;
    struct TCapture
    {
        std::atomic<int64_t> Frames{0};
    } capture;
    int error = -1;
    auto in = TSndInput::Open(
        sndMethodDefault, "ALSA|selvantro_null", 44100, 1,
        [](void* user, const float*, int frames) { static_cast<TCapture*>(user)->Frames.fetch_add(frames); }, &capture,
        &error);
    ASSERT_TRUE(in) << error;
    EXPECT_EQ(in->Rate(), 44100);
    EXPECT_EQ(in->Channels(), 1);
    ASSERT_TRUE(in->Start());
    ASSERT_TRUE(WaitUntil([&] { return capture.Frames.load() >= 44100; }));
    EXPECT_FALSE(in->Failed());
    EXPECT_TRUE(in->Stop());
    EXPECT_FALSE(in->IsStarted());
    const int64_t stopped = capture.Frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(capture.Frames.load(), stopped);
}

TEST_F(SndDeviceAlsa, ADeviceThatStopsWorkingIsReportedFailed)
{
    if (!InChild())
        return;
    TTone tone;
    int error = -1;
    auto out =
        TSndOutput::Open(sndMethodDefault, "ALSA|selvantro_broken", 48000, 2, 100, &TTone::Render, &tone, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_FALSE(out->Failed());
    ASSERT_TRUE(out->Start());
    EXPECT_TRUE(WaitUntil([&] { return out->Failed(); }));
    EXPECT_TRUE(out->Stop());

    // A healthy device opened beside it is not affected.
    TTone other;
    auto good =
        TSndOutput::Open(sndMethodDefault, "ALSA|selvantro_null", 48000, 2, 100, &TTone::Render, &other, &error);
    ASSERT_TRUE(good) << error;
    ASSERT_TRUE(good->Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(good->Failed());
}

// The channel method runs on JACK: a server of the test's own on the dummy backend (paced by its clock),
// started by the parent; the child learns its name and process id. One server at a time: servers running
// side by side contend for JACK's shared registry and now and then turn a client away.
class SndDeviceJack : public SndDeviceAlsa
{
protected:
    // In the parent: runs the child in the given phase beside a fresh server.
    void RunWithJack(const QString& phase)
    {
        SCOPED_TRACE(phase.toStdString());
        TestUtil::TTestAlsaConfig alsa;
        QProcessEnvironment extra = alsa.Environment();
        extra.insert("SELVANTRO_SND_JACK_PHASE", phase);
        TestUtil::RunTestInChildWithJack("selvantro-test", extra);
    }

    // The server may still be starting: listing enumerates afresh while nothing is open.
    static QList<TSndDeviceInfo> WaitForJack()
    {
        QList<TSndDeviceInfo> list;
        WaitUntil([&] { return !(list = SndListDevices(sndMethodChannel, false)).isEmpty(); });
        return list;
    }

    static void StopJack()
    {
        const pid_t pid = qEnvironmentVariableIntValue("SELVANTRO_SND_JACKD_PID");
        ASSERT_GT(pid, 0);
        kill(pid, SIGTERM);
    }

    // Another device still opens and plays.
    static void AlsaStillPlays()
    {
        TTone tone;
        int error = 0;
        auto out =
            TSndOutput::Open(sndMethodDefault, "ALSA|selvantro_null", 48000, 2, 100, &TTone::Render, &tone, &error);
        ASSERT_TRUE(out) << error;
        ASSERT_TRUE(out->Start());
        EXPECT_TRUE(WaitUntil([&] { return tone.Frames.load() > 4800; }));
    }

    void PlayAndRecordUntilTheServerGoes();
    void ServerGoesBesideAnAlsaStream();
};

TEST_F(SndDeviceJack, ChannelMethodAndTheServerGoingAway)
{
    const QString phase = qEnvironmentVariable("SELVANTRO_SND_JACK_PHASE");
    if (phase.isEmpty()) {
        RunWithJack("streams");
        RunWithJack("beside");
    } else if (phase == "streams") {
        PlayAndRecordUntilTheServerGoes();
    } else {
        ServerGoesBesideAnAlsaStream();
    }
}

void SndDeviceJack::PlayAndRecordUntilTheServerGoes()
{
    const QList<TSndDeviceInfo> list = WaitForJack();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Id, "JACK Audio Connection Kit|system");
    EXPECT_TRUE(list[0].IsDefault);
    EXPECT_EQ(list[0].MaxChannels, 2);
    EXPECT_EQ(list[0].DefaultRate, 48000);
    for (const auto& d : SndListDevices(sndMethodDefault, false))
        EXPECT_FALSE(d.Id.startsWith("JACK")) << d.Id.toStdString();

    // JACK runs at the server's rate only.
    TTone tone;
    int error = 0;
    EXPECT_FALSE(TSndOutput::Open(sndMethodChannel, "", 44100, 2, 0, &TTone::Render, &tone, &error));
    EXPECT_EQ(error, sndErrFreq);

    auto out = TSndOutput::Open(sndMethodChannel, "", 0, 0, 0, &TTone::Render, &tone, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->Rate(), 48000);
    EXPECT_EQ(out->Channels(), 2);
    std::atomic<int64_t> recorded{0};
    auto in = TSndInput::Open(
        sndMethodChannel, "JACK Audio Connection Kit|system", 0, 2,
        [](void* user, const float*, int frames) { static_cast<std::atomic<int64_t>*>(user)->fetch_add(frames); },
        &recorded, &error);
    ASSERT_TRUE(in) << error;
    ASSERT_TRUE(out->Start());
    ASSERT_TRUE(in->Start());
    const int64_t started = MonotonicMs();
    ASSERT_TRUE(WaitUntil([&] { return tone.Frames.load() >= 24000 && recorded.load() >= 24000; }));
    // The dummy backend keeps time: half a second of frames takes about half a second.
    EXPECT_GE(MonotonicMs() - started, 350);
    EXPECT_FALSE(out->Failed());
    EXPECT_FALSE(in->Failed());
    EXPECT_GE(out->LastFeedTickMs(), started);

    // The server going away fails both streams; stopping and freeing them must neither hang nor abort.
    StopJack();
    EXPECT_TRUE(WaitUntil([&] { return out->Failed() && in->Failed(); }));
    const int64_t stopping = MonotonicMs();
    EXPECT_TRUE(out->Stop());
    EXPECT_TRUE(in->Stop());
    EXPECT_FALSE(out->Start());
    out.reset();
    in.reset();
    EXPECT_LT(MonotonicMs() - stopping, 10000); // no hang
    EXPECT_TRUE(SndListDevices(sndMethodChannel, false).isEmpty());
    EXPECT_FALSE(TSndOutput::Open(sndMethodChannel, "", 0, 2, 0, &TTone::Render, &tone, &error));
    EXPECT_EQ(error, sndErrDevice);
    AlsaStillPlays();
}

// PortAudio holds a JACK client whenever a server runs, even for ALSA streams: the server going away
// while such a stream plays must not bring the process down when the stream closes.
void SndDeviceJack::ServerGoesBesideAnAlsaStream()
{
    ASSERT_FALSE(WaitForJack().isEmpty());
    {
        TTone tone;
        int error = 0;
        auto out =
            TSndOutput::Open(sndMethodDefault, "ALSA|selvantro_null", 48000, 2, 100, &TTone::Render, &tone, &error);
        ASSERT_TRUE(out) << error;
        ASSERT_TRUE(out->Start());
        StopJack();
        EXPECT_TRUE(WaitUntil([] { return SndListDevices(sndMethodChannel, false).isEmpty(); }));
        EXPECT_FALSE(out->Failed());
    }
    EXPECT_FALSE(SndListDevices(sndMethodDefault, false).isEmpty());
    AlsaStillPlays();
}

} // namespace
