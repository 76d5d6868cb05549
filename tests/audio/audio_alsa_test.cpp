// The audio engine and the recording inputs on ALSA devices of the test's own:
// an output that writes what it plays to a file, a null device, a capture
// device that records a file the test wrote.

#include "audio/audio_main.h"
#include "audio/sv_video.h"
#include "audio/funcs_bass.h"
#include "audio/qvinput.h"
#include "audio_engine_test_util.h"
#include "platform/sound/snd_channeldev.h"

#include <QFile>

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace EngineTest;

namespace {

using AudioAlsa = TAlsaEngineTest;

void UseDevice(TOutputDevice* d, const QString& id)
{
    d->Method = 0;
    d->DeviceID = id;
    d->DeviceName2 = id.section('|', 1);
    d->DevType = odMixer;
}

// A split reads as playing once its device has pulled the mix (with ProduceSilence on, it always flows).
bool PlayingSoon(TSndHandle h)
{
    return TestUtil::PumpUntil([h] { return SndChannelIsActive(h) == sndActivePlaying; }, 2000);
}

TEST_F(AudioAlsa, OutputCarriesTheToneAtTheSetVolume)
{
    if (!InChild())
        return;
    UseDevice(Out(0), "ALSA|default"); // writes what it plays to tone.raw, 16-bit stereo at 48 kHz
    MakeAudio();
    Audio->InitMainOutputs(-1);
    const TSplitter main = Audio->Outputs()[0];
    ASSERT_EQ(main.InitResult, 0);
    ASSERT_NE(main.Handle, 0u);
    EXPECT_EQ(Out(0)->PrvMethod, 0);
    EXPECT_GT(Out(0)->PrvDeviceIdx, 0);
    EXPECT_EQ(GetVideoOutputLatency(), Out(0)->BufSize); // pictures wait for the device's buffer
    Audio->SetVolume(0, 50);

    TSine tone; // 1 kHz at half scale for half a second
    tone.Limit = 24000;
    const TSndHandle h = tone.Stream();
    ASSERT_TRUE(SndMixerAddChannel(Audio->MusicMixer(), h, SND_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return tone.Frames.load() >= 24000; }, 10000));
    ASSERT_TRUE(TestUtil::WaitForLoudFrames(FDir + "/tone.raw", 24000 * 9 / 10, 30));
    Audio.reset(); // closes the device: the file is complete

    QFile file(FDir + "/tone.raw");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const uchar* raw = file.map(0, file.size());
    ASSERT_NE(raw, nullptr);
    const auto* s = reinterpret_cast<const int16_t*>(raw);
    const qsizetype frames = file.size() / 4;
    qsizetype first = 0;
    while (first < frames && s[2 * first] == 0 && s[2 * first + 1] == 0)
        ++first;
    ASSERT_GE(frames - first, 24000) << "frames in the file: " << frames;
    // The middle of the tone: away from the edges of the mix.
    int peak = 0, crossings = 0;
    bool mirrored = true;
    for (qsizetype i = first + 2400; i < first + 21600; ++i) {
        const int l = s[2 * i], next = s[2 * i + 2];
        mirrored = mirrored && s[2 * i + 1] == l;
        peak = std::max(peak, std::abs(l));
        crossings += (l > 0 && next <= 0) || (l < 0 && next >= 0);
    }
    EXPECT_TRUE(mirrored);
    EXPECT_NEAR(peak, 8192, 200);   // 0.5 × 50 %
    EXPECT_NEAR(crossings, 800, 4); // 1 kHz over 0.4 s
}

TEST_F(AudioAlsa, OutputsSharingADeviceSurviveReopening)
{
    if (!InChild())
        return;
    UseDevice(Out(0), "ALSA|selvantro_null");
    UseDevice(Out(1), "ALSA|selvantro_null");
    UseDevice(Out(3), "ALSA|no such device");
    Ini->ProduceSilence = true;
    MakeAudio();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Audio->InitMainOutputs(-1);
        const TSplitterArray outputs = Audio->Outputs();
        for (int i : {0, 1}) {
            EXPECT_EQ(outputs[i].InitResult, 0) << i;
            ASSERT_NE(outputs[i].Handle, 0u) << i;
            // Re-opening one output must not close the device under the other.
            EXPECT_TRUE(PlayingSoon(outputs[i].Handle)) << i;
        }
        EXPECT_EQ(outputs[3].InitResult, sndErrDevice);
        EXPECT_EQ(outputs[3].Handle, 0u);
    }
    // One output going leaves the other playing; the last one closes the device.
    const TSplitterArray before = Audio->Outputs();
    Audio->FreeOutput(0);
    EXPECT_EQ(Audio->Outputs()[0].Handle, 0u);
    EXPECT_TRUE(PlayingSoon(before[1].Handle));
    Audio->FreeOutput(1);
    TSndDevice info;
    ASSERT_TRUE(SndGetDeviceInfo(SndDeviceNumber(sndMethodDefault, Out(1)->PrvDeviceIdx), &info));
    EXPECT_FALSE(info.Initialized);
}

TEST_F(AudioAlsa, DeviceListsSelectByStableId)
{
    if (!InChild())
        return;
    QList<TListedDevice> names, again;
    QStringList ids, idsAgain;
    names.append({"kept", -1}); // the first list is appended to
    ListRecordDevices(names, ids);
    ListRecordDevices(again, idsAgain);
    EXPECT_EQ(ids, idsAgain);
    ASSERT_EQ(names.size(), ids.size() + 1);
    EXPECT_EQ(names[0].Name, "kept");
    ASSERT_TRUE(ids.contains("ALSA|selvantro_null")) << ids.join(", ").toStdString();
    // Each listed device is what its stored id selects.
    for (int i = 0; i < ids.size(); ++i) {
        TInputDevice d;
        d.Method = 0;
        d.DeviceID = ids[i];
        d.DeviceName2 = names[i + 1].Name;
        EXPECT_EQ(d.DeviceIdx(), names[i + 1].Index) << ids[i].toStdString();
    }
    TOutputDevice out;
    out.Method = 0;
    out.DeviceID = "ALSA|selvantro_null";
    TSndDevice info;
    ASSERT_TRUE(SndGetDeviceInfo(SndDeviceNumber(sndMethodDefault, out.DeviceIdx()), &info));
    EXPECT_EQ(info.Id, "ALSA|selvantro_null");

    // No sound card and no JACK server here: empty lists, cleared second lists.
    QList<TListedDevice> none;
    QStringList noIds = {"stale"};
    ListWasapiInputDevices(none, noIds);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noIds.isEmpty());
    QStringList a = {"stale"}, b;
    ListAsioChannels(0, a, b);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(b.isEmpty());
}

// Inputs 1 and 2 on one capture device with the same settings; input 0 on the null device.
class InputAlsa : public TAlsaEngineTest
{
protected:
    // The capture device records "in.raw": a pipe fed with a constant stereo sample for as long as the
    // test runs, so what it records never runs out.
    void FeedCapture(float left, float right)
    {
        const QByteArray path = (FDir + "/in.raw").toLocal8Bit();
        ASSERT_EQ(mkfifo(path.constData(), 0600), 0);
        signal(SIGPIPE, SIG_IGN);
        FFeeder = std::thread([this, path, left, right] {
            std::vector<float> block(8192);
            for (size_t i = 0; i < block.size(); i += 2) {
                block[i] = left;
                block[i + 1] = right;
            }
            const auto* bytes = reinterpret_cast<const char*>(block.data());
            const size_t size = block.size() * 4;
            // Each opening of the device (listing devices opens them too) takes the pipe afresh.
            while (!FStop.load()) {
                const int fd = open(path.constData(), O_WRONLY | O_NONBLOCK); // fails while no one reads
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                size_t at = 0;
                while (!FStop.load()) {
                    pollfd p{fd, POLLOUT, 0};
                    if (poll(&p, 1, 10) <= 0)
                        continue;
                    const ssize_t n = write(fd, bytes + at, size - at);
                    if (n < 0 && errno != EAGAIN)
                        break; // the device closed its end
                    if (n > 0)
                        at = (at + static_cast<size_t>(n)) % size;
                }
                close(fd);
            }
        });
    }
    void TearDown() override
    {
        TAlsaEngineTest::TearDown();
        FStop.store(true);
        if (FFeeder.joinable())
            FFeeder.join();
    }
    static int64_t Queued(TSndHandle h) { return SndStreamPutData(h, nullptr, 0); }

    QStringList Reports;
    std::thread FFeeder;
    std::atomic<bool> FStop{false};
};

TEST_F(InputAlsa, LineInputsShareOneDeviceAndEachGetTheData)
{
    if (!InChild())
        return;
    FeedCapture(0.25f, -0.125f);
    UseCapture(In(0), "ALSA|selvantro_null");
    UseCapture(In(1), "ALSA|selvantro_capture_in");
    UseCapture(In(2), "ALSA|selvantro_capture_in");
    SetErrorReportCallback([this](const QString& text) { Reports << text; });
    MakeAudio();
    Audio->InitInputs();
    TQVInput* line0 = Audio->GetLine(0);
    TQVInput* line1 = Audio->GetLine(1);
    ASSERT_TRUE(line0 && line1);
    ASSERT_EQ(line0->Input, line1->Input);
    EXPECT_NE(Audio->GetMic(0)->Input, line0->Input);
    TInputSrc* src = line0->Input;
    EXPECT_FALSE(src->DeviceInitialized());

    const TSndHandle a = line0->CreateChan(SND_STREAM_DECODE);
    const TSndHandle b = line1->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(a, 0u) << Reports.join("\n").toStdString();
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(src->DeviceInitialized());
    EXPECT_EQ(src->ChannelCount(), 2);
    EXPECT_EQ(src->Chans(), 2);
    EXPECT_EQ(src->SampleRate(), 48000);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Queued(a) >= 48000 && Queued(b) >= 48000; }, 10000));

    // Both streams carry the recording, each with the source's gain: +60 dB is applied as +50 dB.
    line1->SetAmp(60);
    std::vector<float> da, db;
    ASSERT_EQ(Pull(a, da, 4800), 9600);
    ASSERT_EQ(Pull(b, db, 4800), 9600);
    const float gain = static_cast<float>(std::pow(10.0, 50 / 20.0));
    int matched = 0;
    for (int i = 0; i < 4800; ++i) {
        if (da[2 * i] == 0 && da[2 * i + 1] == 0)
            continue; // the device may begin with a little silence of its own
        ++matched;
        EXPECT_NEAR(da[2 * i], 0.25f * gain, 0.01f);
        EXPECT_NEAR(da[2 * i + 1], -0.125f * gain, 0.01f);
    }
    EXPECT_GT(matched, 2400);
    EXPECT_EQ(da, db);
    line1->SetAmp(0);

    // A delayed free ends the stream after what is queued; the player freeing it removes the entry.
    line0->FreeChan(a, true);
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        std::vector<float> rest;
        Pull(a, rest, 48000);
        return SndChannelIsActive(a) == sndActiveStopped;
    }));
    EXPECT_EQ(src->ChannelCount(), 2);
    SndStreamFree(a); // as its mixer does with an ended source
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return src->ChannelCount() == 1; }));
    EXPECT_TRUE(src->DeviceInitialized());

    // The last channel closes the device.
    line1->FreeChan(b, false);
    EXPECT_EQ(src->ChannelCount(), 0);
    EXPECT_FALSE(src->DeviceInitialized());
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
    SetErrorReportCallback(nullptr);
}

TEST_F(InputAlsa, AChannelNobodyReadsStaysBounded)
{
    if (!InChild())
        return;
    FeedCapture(0.5f, 0.5f);
    UseCapture(In(1), "ALSA|selvantro_capture_in");
    SetErrorReportCallback([this](const QString& text) { Reports << text; });
    MakeAudio();
    Audio->InitInputs();
    const TSndHandle c = Audio->GetLine(0)->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(c, 0u) << Reports.join("\n").toStdString();
    // The device here records faster than real time: the queue reaches its limit within moments, is
    // emptied, and grows again, never far beyond 10 MiB.
    int64_t most = 0;
    bool dropped = false;
    ASSERT_TRUE(TestUtil::PumpUntil(
        [&] {
            const int64_t q = Queued(c);
            dropped = dropped || (most > 0x900000 && q < most);
            most = std::max(most, q);
            return dropped;
        },
        20000))
        << "most queued: " << most;
    EXPECT_LE(most, 0xA00000 + 48000 * 8);
}

TEST_F(InputAlsa, ChannelsComeAndGoWhileTheDeviceRecords)
{
    if (!InChild())
        return;
    // The device records faster than real time: its callback runs nearly back to back, so every change of
    // the channel list is swapped in under a callback that is always about to read it.
    FeedCapture(0.5f, 0.5f);
    UseCapture(In(1), "ALSA|selvantro_capture_in");
    UseCapture(In(2), "ALSA|selvantro_capture_in");
    SetErrorReportCallback([this](const QString& text) { Reports << text; });
    MakeAudio();
    Audio->InitInputs();
    TQVInput* line0 = Audio->GetLine(0);
    TQVInput* line1 = Audio->GetLine(1);
    const TSndHandle kept = line0->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(kept, 0u) << Reports.join("\n").toStdString();
    TInputSrc* src = line0->Input;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const TSndHandle c = line1->CreateChan(SND_STREAM_DECODE);
        ASSERT_NE(c, 0u) << Reports.join("\n").toStdString();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return Queued(c) > 0; }, 10000));
        line1->FreeChan(c, false);
        EXPECT_EQ(src->ChannelCount(), 1);
    }
    // The kept channel was fed all along, and still is.
    std::vector<float> data;
    Pull(kept, data, 48000);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Queued(kept) >= 4800 * 8; }, 10000));
    ASSERT_EQ(Pull(kept, data, 4800), 9600);
    EXPECT_EQ(data[9598], 0.5f);
    EXPECT_TRUE(src->DeviceInitialized());
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join("\n").toStdString();
    SetErrorReportCallback(nullptr);
}

TEST_F(InputAlsa, ChangedSettingsMoveAnInputToANewSource)
{
    if (!InChild())
        return;
    UseCapture(In(1), "ALSA|selvantro_null");
    UseCapture(In(2), "ALSA|selvantro_null");
    SetErrorReportCallback([this](const QString& text) { Reports << text; });
    MakeAudio();
    Audio->InitInputs();
    TQVInput* line1 = Audio->GetLine(1);
    TInputSrc* shared = line1->Input;
    ASSERT_EQ(Audio->GetLine(0)->Input, shared);
    const TSndHandle c = line1->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(c, 0u) << Reports.join("\n").toStdString();
    const int sources = InputSourceCount();

    // The same signature again: the channel stays.
    line1->SetInputIdx(2);
    EXPECT_EQ(line1->Input, shared);
    EXPECT_EQ(shared->ChannelCount(), 1);

    // Mono now: the channel goes, and the input moves to a source of its own.
    In(2)->Stereo = false;
    line1->SetInputIdx(2);
    EXPECT_NE(line1->Input, shared);
    EXPECT_EQ(shared->ChannelCount(), 0);
    EXPECT_FALSE(shared->DeviceInitialized());
    EXPECT_EQ(InputSourceCount(), sources + 1);
    const TSndHandle mono = line1->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(mono, 0u);
    EXPECT_EQ(line1->Input->Chans(), 1);

    // The last user of a source going frees it.
    Audio->FreeMic(0);
    Audio.reset();
    EXPECT_EQ(InputSourceCount(), 0);
    SetErrorReportCallback(nullptr);
}

} // namespace

namespace {

using AudioJack = TAlsaEngineTest;

// The ports connected to one of the server's ports, asked of the server by a client of the test's own.
QStringList PortConnections(const char* port)
{
    QStringList out;
    jack_status_t status;
    jack_client_t* j = jack_client_open("audio test probe", JackNoStartServer, &status);
    if (!j)
        return {"no server"};
    if (const char** c = jack_port_get_all_connections(j, jack_port_by_name(j, port))) {
        for (const char** p = c; *p; ++p)
            out << QString::fromUtf8(*p);
        jack_free(c);
    }
    jack_client_close(j);
    return out;
}

TEST_F(AudioJack, ChannelMethodOutputAndAKeptAliveInput)
{
    if (!InChildWithJack())
        return;
    ASSERT_TRUE(WaitForJack());
    const QString jack = "JACK Audio Connection Kit|system";
    Out(0)->Method = 2;
    Out(0)->DeviceID = jack;
    Out(0)->Chan1 = 1;
    Out(0)->Chan2 = 0;
    In(0)->Method = 2;
    In(0)->DeviceID = jack;
    In(0)->Chan1 = 0;
    In(0)->Chan2 = 1;
    In(0)->KeepAlive = true;
    // The mix runs at another rate than the server's: the channel device resamples it.
    Ini->MixerFreq = 44100;
    QStringList reports;
    SetErrorReportCallback([&](const QString& text) { reports << text; });
    MakeAudio([&](const QString& text) { reports << text; });
    Audio->InitMainOutputs(-1);
    const TSplitter main = Audio->Outputs()[0];
    ASSERT_EQ(main.InitResult, 0) << reports.join("\n").toStdString();
    ASSERT_NE(main.Handle, 0u);
    ASSERT_NE(main.VolFX, 0u);
    const int device = SndDeviceNumber(sndMethodChannel, 1);
    EXPECT_TRUE(SndChannelDeviceIsStarted(device));
    // The pair goes to the chosen ports, the lower channel first.
    EXPECT_EQ(PortConnections("system:playback_1"), QStringList{"Selvantro channels:out_1"});
    EXPECT_EQ(PortConnections("system:playback_2"), QStringList{"Selvantro channels:out_2"});
    Audio->SetVolume(0, 25);
    TSndFxVolume vol;
    ASSERT_TRUE(SndFXGetParameters(main.VolFX, &vol));
    EXPECT_FLOAT_EQ(vol.fVolume, 0.25f);

    // The device pulls the mix through the output's split: the source plays and the feed time moves.
    TSine tone;
    const TSndHandle h = tone.Stream();
    ASSERT_TRUE(SndMixerAddChannel(Audio->MusicMixer(), h, 0));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return tone.Frames.load() >= 24000; }, 10000));
    EXPECT_GT(Audio->GetLastOutputFeedTime(), 0);
    EXPECT_FALSE(SndChannelDeviceFailed(device));
    // A sample rate other than the server's is refused.
    Out(0)->SampleFreq = 44100;
    Audio->InitMainOutputs(0);
    EXPECT_EQ(Audio->Outputs()[0].InitResult, sndErrFreq);
    // Both channels the same: the mix goes downmixed to that one port.
    Out(0)->SampleFreq = 48000;
    Out(0)->Chan1 = Out(0)->Chan2 = 1;
    Audio->InitMainOutputs(0);
    ASSERT_EQ(Audio->Outputs()[0].InitResult, 0);
    EXPECT_EQ(PortConnections("system:playback_2"), QStringList{"Selvantro channels:out_2"});
    EXPECT_TRUE(PortConnections("system:playback_1").isEmpty());
    const int64_t pulled = tone.Frames.load();
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return tone.Frames.load() >= pulled + 24000; }, 10000));
    Audio->FreeOutput(0);
    EXPECT_EQ(Audio->Outputs()[0].Handle, 0u);
    EXPECT_EQ(Audio->Outputs()[0].Volume, 25);
    // Nobody uses the device any more: it is closed.
    EXPECT_FALSE(SndChannelDeviceIsStarted(device));
    EXPECT_EQ(SndErrorGetCode(), sndErrInit);

    // The input channels are listed by their ports.
    QStringList names, again;
    ListAsioChannels(0, names, again);
    EXPECT_EQ(names, (QStringList{"[0]: system:capture_1", "[1]: system:capture_2"}));
    EXPECT_EQ(again, names);

    // A channel-method input with two channels; kept alive, it stays open without channels.
    Audio->InitInputs();
    TQVInput* mic = Audio->GetMic(0);
    const TSndHandle c = mic->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(c, 0u) << reports.join("\n").toStdString();
    EXPECT_EQ(mic->Input->Chans(), 2);
    EXPECT_EQ(mic->Input->SampleRate(), 48000);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return SndStreamPutData(c, nullptr, 0) > 0; }, 10000));
    mic->FreeChan(c, false);
    EXPECT_EQ(mic->Input->ChannelCount(), 0);
    EXPECT_TRUE(mic->Input->DeviceInitialized());
    EXPECT_EQ(PortConnections("system:capture_1"), QStringList{"Selvantro channels:in_1"});
    EXPECT_EQ(PortConnections("system:capture_2"), QStringList{"Selvantro channels:in_2"});
    const TSndHandle more = mic->CreateChan(SND_STREAM_DECODE);
    ASSERT_NE(more, 0u);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return SndStreamPutData(more, nullptr, 0) > 0; }, 10000));
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

TEST_F(AudioJack, AFeedFollowsItsOutputWhileTheOutputIsReopened)
{
    if (!InChildWithJack())
        return;
    ASSERT_TRUE(WaitForJack());
    Out(0)->Method = 2;
    Out(0)->DeviceID = "JACK Audio Connection Kit|system";
    Out(0)->Chan1 = 0;
    Out(0)->Chan2 = 1;
    QStringList reports;
    MakeAudio([&](const QString& text) { reports << text; });
    TSine tone;
    ASSERT_TRUE(SndMixerAddChannel(Audio->MusicMixer(), tone.Stream(), SND_MIXER_CHAN_NORAMPIN));
    Audio->InitMainOutputs(0);
    ASSERT_EQ(Audio->Outputs()[0].InitResult, 0) << reports.join("\n").toStdString();

    // A second device on the same output, pulling all the time while the output is freed and opened again.
    const TOutputFeedProc feed = TAudio::FeedProc();
    void* const user = Audio->FeedUser(0);
    std::atomic<int64_t> blocks{0}, bad{0};
    // Stopped and joined on every way out of the test, a failed assertion's included.
    std::jthread device([&](std::stop_token stop) {
        std::vector<float> buf(960);
        while (!stop.stop_requested()) {
            const int got = feed(buf.data(), int(buf.size() * 4), user);
            if (got < 0 || got > int(buf.size() * 4) || got % 8 != 0)
                bad.fetch_add(1);
            for (int i = 0; i < got / 4; ++i)
                if (std::fabs(buf[size_t(i)]) > 0.51f)
                    bad.fetch_add(1);
            if (got > 0)
                blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int64_t before = blocks.load();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return blocks.load() > before + 5; }, 10000));
        Audio->FreeOutput(0);
        std::vector<float> buf(960);
        EXPECT_EQ(feed(buf.data(), int(buf.size() * 4), user), 0); // freed: silence at once
        Audio->InitMainOutputs(0);
        ASSERT_EQ(Audio->Outputs()[0].InitResult, 0) << reports.join("\n").toStdString();
        EXPECT_EQ(Audio->FeedUser(0), user); // the device's user value stays good across reopening
    }
    device.request_stop();
    device.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

} // namespace
