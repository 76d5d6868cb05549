// The audio engine on the "No sound" device: the mixer graph pulled by hand, the
// carrier hook, filters, outputs that open nothing, device-loss reports, and the
// mixer drain that keeps the mix running in real time.

#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "audio/thrd_streamread.h"
#include "audio_engine_test_util.h"
#include "foundation/sv_report.h"
#include "foundation/sv_system.h"
#include "platform/wnd/wnd.h"
#include "support/test_report.h"
#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace EngineTest;

namespace {

using AudioEngine = TEngineSettings;

TSndHandle AddSine(TSndHandle mixer, TSine& sine)
{
    const TSndHandle h = sine.Stream();
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(SndMixerAddChannel(mixer, h, SND_MIXER_CHAN_NORAMPIN));
    return h;
}

TEST_F(AudioEngine, MixerGraphAndTheCarrierOnTheHookedMixer)
{
    // The carrier halves what passes the hook: the music mixer alone, or the whole main mix.
    struct
    {
        bool Separate;
        float MusicPeak, MicPeak;
    } cases[] = {{true, 0.25f, 0.5f}, {false, 0.25f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Separate ? "separate" : "joint");
        Ini->SeparateMicAndMusicDSP = c.Separate;
        MakeAudio();
        EXPECT_EQ(Audio.get(), ::Audio());
        EXPECT_EQ(SndMixerGetMixer(Audio->MusicMixer()), Audio->MainMixer());
        EXPECT_EQ(SndMixerGetMixer(Audio->MicMixerSplit()), Audio->MainMixer());
        EXPECT_EQ(Audio->MainDSPChan(), c.Separate ? Audio->MusicMixer() : Audio->MainMixer());
        EXPECT_GT(Audio->MixerStart(), 0);
        TSndChannelInfo info;
        ASSERT_TRUE(SndChannelGetInfo(Audio->MainMixer(), &info));
        EXPECT_EQ(info.Freq, 48000);
        EXPECT_EQ(info.Chans, 2);

        const TSndHandle fx = SndChannelSetFX(Audio->MainMixerDSPChan(), sndFxVolume, 0);
        TSndFxVolume half;
        half.fVolume = 0.5f;
        ASSERT_TRUE(SndFXSetParameters(fx, &half));
        EXPECT_EQ(Audio->GetLastOutputFeedTime(), 0);

        std::vector<float> out;
        TSine music;
        TSndHandle h = AddSine(Audio->MusicMixer(), music);
        ASSERT_EQ(Pull(Audio->MainMixer(), out, 4800), 9600);
        EXPECT_NEAR(PeakOf(out), c.MusicPeak, 0.01f);
        EXPECT_GT(Audio->GetLastOutputFeedTime(), 0);
        SndStreamFree(h);

        TSine mic;
        h = AddSine(Audio->MicMixer(), mic);
        ASSERT_EQ(Pull(Audio->MainMixer(), out, 4800), 9600);
        EXPECT_NEAR(PeakOf(out), c.MicPeak, 0.01f);
        SndStreamFree(h);

        // Switching the setting moves the hook.
        Ini->SeparateMicAndMusicDSP = !c.Separate;
        Audio->SetMainDSP();
        EXPECT_EQ(Audio->MainDSPChan(), c.Separate ? Audio->MainMixer() : Audio->MusicMixer());
        Audio.reset();
        EXPECT_EQ(::Audio(), nullptr);
    }
}

TEST_F(AudioEngine, TheMainMixAlwaysFlowsAndProduceSilenceKeepsTheMusicMixersTime)
{
    // With nothing playing the main mix still gives silence, so outputs and casting are fed. The music
    // mixer stalls (its position stands still) unless ProduceSilence is on, at once or switched later.
    std::vector<float> out;
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate" : "joint");
        Ini->SeparateMicAndMusicDSP = separate;
        Ini->ProduceSilence = false;
        MakeAudio();
        const auto musicPos = [&] { return SndChannelGetPosition(Audio->MusicMixer()); };
        EXPECT_EQ(Pull(Audio->MainMixer(), out, 480), 960);
        EXPECT_EQ(PeakOf(out), 0.0f);
        EXPECT_EQ(musicPos(), 0);
        // The feed time follows the hooked mixer: the main mix moves, a stalled music mixer does not.
        EXPECT_EQ(Audio->GetLastOutputFeedTime() > 0, !separate);
        Ini->ProduceSilence = true;
        Audio->UpdateMixerFlags();
        EXPECT_EQ(Pull(Audio->MainMixer(), out, 480), 960);
        EXPECT_GT(musicPos(), 0);
        EXPECT_GT(Audio->GetLastOutputFeedTime(), 0);
        Ini->ProduceSilence = false;
        Audio->UpdateMixerFlags();
        const int64_t stalled = musicPos();
        EXPECT_EQ(Pull(Audio->MainMixer(), out, 480), 960);
        EXPECT_EQ(musicPos(), stalled);
        Audio.reset();
    }
    Ini->ProduceSilence = true;
    MakeAudio();
    EXPECT_EQ(Pull(Audio->MainMixer(), out, 480), 960);
    EXPECT_GT(SndChannelGetPosition(Audio->MusicMixer()), 0);
}

TEST_F(AudioEngine, MicLocalMuteTakesTheMicrophoneOutOfTheMainMixOnly)
{
    for (bool mute : {true, false}) {
        SCOPED_TRACE(mute ? "muted" : "heard");
        Ini->MicLocalMute = mute;
        Ini->ProduceSilence = true;
        MakeAudio();
        const TSndHandle broadcast = SndSplitCreate(Audio->MicMixer(), SND_STREAM_DECODE);
        TSine mic;
        AddSine(Audio->MicMixer(), mic);
        std::vector<float> main, side;
        ASSERT_EQ(Pull(Audio->MainMixer(), main, 4800), 9600);
        ASSERT_EQ(Pull(broadcast, side, 4800), 9600);
        EXPECT_NEAR(PeakOf(main), mute ? 0.0f : 0.5f, 0.01f);
        EXPECT_NEAR(PeakOf(side), 0.5f, 0.01f);
        Audio.reset();
    }
}

TEST_F(AudioEngine, FiltersFollowThePlayerSettings)
{
    MakeAudio();
    EXPECT_EQ(Audio->HPF(), 0u);
    EXPECT_EQ(Audio->LPF(), 0u);

    Player->UseHPF = true;
    Player->HPFCutOffFreq = 120;
    Player->UseLPF = true;
    Player->LPFCutOffFreq = 9000;
    Audio->AddHPF();
    Audio->AddLPF();
    const TSndHandle hpf = Audio->HPF(), lpf = Audio->LPF();
    ASSERT_NE(hpf, 0u);
    ASSERT_NE(lpf, 0u);

    // A changed cut-off updates the running filter.
    Player->HPFCutOffFreq = 200;
    Player->LPFCutOffFreq = 7000;
    Audio->AddHPF();
    Audio->AddLPF();
    EXPECT_EQ(Audio->HPF(), hpf);
    EXPECT_EQ(Audio->LPF(), lpf);
    TSndFxBiquad bq;
    ASSERT_TRUE(SndFXGetParameters(hpf, &bq));
    EXPECT_EQ(bq.lFilter, sndBqfHighpass);
    EXPECT_FLOAT_EQ(bq.fCenter, 200);
    EXPECT_FLOAT_EQ(bq.fBandwidth, 2.0f);
    EXPECT_FLOAT_EQ(bq.fGain, 0);
    EXPECT_EQ(bq.lChannel, SND_FX_CHANALL);
    TSndFxLpf lp;
    ASSERT_TRUE(SndFXGetParameters(lpf, &lp));
    EXPECT_FLOAT_EQ(lp.fCutOffFreq, 7000);
    EXPECT_FLOAT_EQ(lp.fResonance, 1.0f);

    // The high-pass filter works on the main mix: a 50 Hz tone under a 200 Hz cut-off is much weaker.
    Ini->ProduceSilence = true;
    Audio->UpdateMixerFlags();
    TSine low;
    low.Freq = 50;
    AddSine(Audio->MusicMixer(), low);
    std::vector<float> out;
    ASSERT_EQ(Pull(Audio->MainMixer(), out, 48000), 96000);
    EXPECT_LT(PeakOf(out), 0.2f);

    Player->UseHPF = false;
    Player->UseLPF = false;
    Audio->AddHPF();
    Audio->AddLPF();
    EXPECT_EQ(Audio->HPF(), 0u);
    EXPECT_EQ(Audio->LPF(), 0u);
    EXPECT_FALSE(SndFXGetParameters(hpf, &bq));
}

TEST_F(AudioEngine, OutputsOnNoSoundOpenNothing)
{
    Out(3)->DevType = odMixer; // a Jingles output with no device at all
    Out(3)->Method = -1;
    MakeAudio();
    Audio->InitMainOutputs(-1);
    const TSplitterArray outputs = Audio->Outputs();
    ASSERT_EQ(outputs.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(outputs[i].Handle, 0u) << i;
        EXPECT_EQ(outputs[i].InitResult, 0) << i;
        EXPECT_EQ(outputs[i].Output, 0u) << i;
    }
    // Main (a mixer output on "No sound") is recorded as set up; Prelisten belongs to its own player.
    EXPECT_EQ(Out(0)->PrvMethod, -1);
    EXPECT_EQ(Out(2)->PrvMethod, -1);
    Audio->InitMainOutputs(2);
    EXPECT_EQ(Out(2)->PrvMethod, -1);
    // Opened directly (as the pre-listen player does with its own mixer), "No sound" gives no stream.
    Out(2)->DeviceID = ":decode";
    const TSndHandle own = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    Audio->InitOutput(2, own);
    EXPECT_EQ(Out(2)->PrvMethod, 0);
    EXPECT_EQ(Out(2)->PrvDeviceIdx, 0);
    EXPECT_EQ(Audio->Outputs()[2].Handle, 0u);
    EXPECT_EQ(Audio->Outputs()[2].InitResult, 0);
    Audio->FreeOutput(2);
    SndStreamFree(own);

    // A closed output keeps the volume it is given.
    Audio->SetVolume(1, 40);
    EXPECT_EQ(Audio->Outputs()[1].Volume, 40);
    EXPECT_EQ(Audio->Outputs()[0].Volume, 100);
    Audio->ResetDeviceBuffer(1); // nothing to reset: no crash
}

TEST_F(AudioEngine, RoleNames)
{
    const QStringList names = {"Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2"};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(OutputDeviceRoleName(i), names[i]);
    EXPECT_EQ(OutputDeviceRoleName(7), "Device 7");
    EXPECT_EQ(OutputDeviceRoleName(-1), "Device -1");
}

TEST_F(AudioEngine, InputListsGrowWithEmptySlots)
{
    MakeAudio();
    Audio->InitLine(3, 2);
    EXPECT_EQ(Audio->GetLine(0), nullptr);
    EXPECT_NE(Audio->GetLine(3), nullptr);
    EXPECT_EQ(Audio->GetLineInput(3), Audio->GetLine(3));
    EXPECT_EQ(Audio->GetLine(4), nullptr);
    EXPECT_EQ(Audio->GetMic(0), nullptr);
    Audio->InitInputs();
    ASSERT_NE(Audio->GetMic(0), nullptr);
    EXPECT_EQ(Audio->GetMic(0)->InputIdx(), 0);
    EXPECT_EQ(Audio->GetLine(1)->InputIdx(), 2);
    Audio->FreeMic(0);
    Audio->FreeMic(5);
    EXPECT_EQ(Audio->GetMic(0), nullptr);
}

TEST_F(AudioEngine, DeviceLossIsReportedAndMainAndMonitorAreReopened)
{
    QStringList reports;
    for (int i : {0, 3}) {
        Out(i)->Method = 1;
        Out(i)->DevType = odMixer;
        Out(i)->DeviceID = QStringLiteral("hw-card-%1").arg(i);
    }
    MakeAudio([&](const QString& text) { reports << text; });
    Audio->InitMainOutputs(-1);
    // The device is missing from the start: the output failed with the device error.
    EXPECT_EQ(Audio->Outputs()[0].InitResult, sndErrDevice);
    Audio->SetVolume(0, 70);

    Audio->DeviceLost("HW-CARD-3", "Card Three", false);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], "Playback device disconnected (Jingles). Sound processing stopped. ");
    Audio->DeviceLost("unknown", "Other", false);
    EXPECT_EQ(reports.size(), 1);

    // Main: reported with the re-init sentence, then opened again on a thread of its own; the volume stays.
    Out(0)->PrvMethod = -1; // shows whether the re-initialisation ran
    Audio->DeviceLost("hw-card-0", "Card Zero", false);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], "Playback device disconnected (Main). Sound processing stopped. "
                          "Attempt to reinit device (Card Zero).");
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Out(0)->PrvMethod == 1; }));
    EXPECT_EQ(Audio->Outputs()[0].InitResult, sndErrDevice);
    EXPECT_EQ(Audio->Outputs()[0].Volume, 70);
}

TEST_F(AudioEngine, DeviceInitErrorsAreReportedByRole)
{
    Out(0)->Method = 1; // missing hardware device
    Out(0)->DeviceID = "gone";
    Out(4)->DevType = odMixer;
    Out(4)->Method = 2; // missing channel device
    Out(4)->DeviceID = "gone too";
    MakeAudio();
    Audio->InitMainOutputs(-1);
    QStringList lines;
    {
        TReportLog log;
        ReportDeviceInitErrors(-1);
        lines = log.Lines;
    }
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("'Main' Device init error: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("(23)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("'Cart' Device init error: ")) << lines[1].toStdString();
}

TEST_F(AudioEngine, DrainPullsThePlayingMixInRealTime)
{
    MakeAudio();
    Audio->InitMainOutputs(-1);
    TSine tone;
    AddSine(Audio->MusicMixer(), tone);
    EXPECT_EQ(tone.Frames.load(), 0);

    const auto start = std::chrono::steady_clock::now();
    StartStreamReadTimer();
    ASSERT_NE(StreamReadTimer(), nullptr);
    EXPECT_EQ(StreamReadTimer()->BytesPerSec(), 48000 * 8);
    // The source is pulled through the main mix without any device; the limit only catches a hang.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return tone.Frames.load() >= 24000; }, 10000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Paced by the clock, not as fast as it can: no more than the time passed, a block or two ahead.
    EXPECT_LE(tone.Frames.load(), (elapsed + 0.3) * 48000);
    EXPECT_GT(StreamReadTimer()->BytesRead(), 0);
    EXPECT_TRUE(TestUtil::ThreadNames().contains("StreamReaderNS")) << TestUtil::ThreadNames().join(",").toStdString();

    StopStreamReadTimer();
    EXPECT_EQ(StreamReadTimer(), nullptr);
    const int64_t stopped = tone.Frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(tone.Frames.load(), stopped);
}

TEST_F(AudioEngine, DrainWithoutAMixerStartsNothing)
{
    ASSERT_EQ(::Audio(), nullptr);
    StartStreamReadTimer(); // the fatal message box takes its default answer here
    EXPECT_EQ(StreamReadTimer(), nullptr);
}

TEST_F(AudioEngine, DrainKeepsItsTimetableWhileAStreamWaitsForTheNetwork)
{
    // A live mount sends two seconds of audio, then nothing for four with its connection open.
    QTemporaryDir dir;
    const QString path = dir.filePath("live.mp3");
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=6:r=44100", "-ac", "2", "-c:a", "libmp3lame",
                                  "-b:a", "320k", path}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray mp3 = f.readAll();
    constexpr int kBurst = 80000, kStallMs = 4000;
    TTestStreamServer server;
    server.On("/live", [&](TTestStreamServer::TConn& c) {
        if (c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n") && c.Send(mp3.left(kBurst)) &&
            c.Sleep(kStallMs))
            c.Send(mp3.mid(kBurst));
    });
    ASSERT_TRUE(server.Start());

    MakeAudio();
    StartStreamReadTimer();
    ASSERT_NE(StreamReadTimer(), nullptr);
    const TSndHandle live = SndStreamCreateUrl(server.Url("/live"), SND_STREAM_DECODE | SND_STREAM_BLOCK, nullptr,
                                               nullptr, nullptr);
    ASSERT_NE(live, 0u);
    ASSERT_TRUE(SndMixerAddChannel(Audio->MusicMixer(), live, 0));

    // Once the burst is played the stream has nothing; the drain goes on with the rest of the mix
    // (silence) rather than wait for the network, so its blocks keep coming.
    std::atomic<bool> done{false};
    int64_t longestMs = 0;
    std::thread sampler([&] {
        using namespace std::chrono;
        auto last = steady_clock::now();
        int64_t bytes = StreamReadTimer()->BytesRead();
        while (!done) {
            std::this_thread::sleep_for(milliseconds(5));
            const auto now = steady_clock::now();
            if (const int64_t b = StreamReadTimer()->BytesRead(); b != bytes) {
                bytes = b;
                last = now;
            }
            longestMs = std::max<int64_t>(longestMs, duration_cast<milliseconds>(now - last).count());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
    done = true;
    sampler.join();
    StopStreamReadTimer();
    SndStreamFree(live);
    server.Stop();
    // The drain's blocks are 100 ms; a loaded machine may delay one (a pause bounded as the feed's is).
    EXPECT_LT(longestMs, 1000);
}

} // namespace

TEST_F(AudioEngine, TheSoundLibrarysOwnLinesGoToTheProgramLog)
{
    // A damaged MP3: the decoder's complaint reaches the log once, naming the file.
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.mp3");
    QString error;
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=4", "-c:a", "libmp3lame", path}, &error))
        << error.toStdString();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 4);
        f.write(QByteArray(int(f.size() / 2), '\x55'));
    }
    TReportLog log;
    MakeAudio();
    const TSndHandle h = SndStreamCreateFile(path, 0, 0, SND_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    std::vector<float> buf(4096);
    while (SndChannelGetData(h, buf.data(), uint32_t(buf.size() * sizeof(float))) > 0) {
    }
    SndChannelFree(h);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !log.Lines.isEmpty(); }));
    log.ExpectOneLineNaming("damaged.mp3", "");
}
