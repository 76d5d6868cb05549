// The engine's mix pulled in real time through an output's feed while the main
// thread opens and frees outputs: the block times the device sees.
//
// The engine sets up its mixers, four file engines with automatic gain on the
// music mixer, and the Monitor output by the channel method on a JACK server of
// our own (dummy backend): a decoding split of the main mix, which is what a pull
// output's feed reads. That device is then stopped, and the "No sound" output
// pulls the Monitor's feed instead, a 10 ms block at a time. The run alternates a
// reference phase (the main thread only serves its events) with a loop phase (the
// main thread reopens and frees outputs 3-6, sets their volumes, copies the output
// table, and sets the engines' gain stages and reads their automatic gain, as
// fast as it can), and prints the block times of each phase against the period.
// --outputs-only leaves the gain stages and the automatic gain out of the loop.
//
//   bench_output_feed [--rounds N] [--seconds S] [--files DIR] [--outputs-only]
#include "bench_clock.h"
#include "audio/audio_main.h"
#include "audio/audio_playback_engines.h"
#include "audio/sv_autoamp.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/sound.h"
#include "support/test_jack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int kRate = 48000;
constexpr int kMonitor = orMonitor;

bool MakeFiles(const QString& dir, int seconds, QStringList& files)
{
    struct
    {
        const char* Name;
        int Rate;
        QStringList Codec;
    } kinds[] = {
        {"a.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"b.flac", 48000, {}},
        {"c.ogg", 44100, {"-c:a", "libvorbis", "-q:a", "5"}},
        {"d.mp3", 48000, {"-c:a", "libmp3lame", "-b:a", "128k"}},
    };
    int i = 0;
    for (const auto& k : kinds) {
        const QString path = QDir(dir).filePath(QString("%1s-%2").arg(seconds).arg(k.Name));
        const QString src = QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(220 + 110 * i++).arg(k.Rate).arg(seconds);
        if (!QFileInfo::exists(path)) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                          src, "-ac", "2", "-af", "volume=0.2"} +
                                  k.Codec + QStringList{path});
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                std::fprintf(stderr, "ffmpeg could not make %s\n", k.Name);
                return false;
            }
        }
        files << path;
    }
    return true;
}

// The "No sound" output's procedure: the Monitor's feed, timed. Times go to the current phase's table.
struct TPull
{
    TOutputFeedProc Feed = nullptr;
    void* User = nullptr;
    std::atomic<int> Phase{-1}; // -1: not recording
    std::atomic<int> BlockBytes{0};
    struct TPhase
    {
        std::vector<double> Ms, CpuMs; // written by the pull thread only
        std::atomic<int64_t> Count{0}, Short{0};
    } Phases[2];

    static int Proc(float* buffer, int bytes, void* user)
    {
        auto* self = static_cast<TPull*>(user);
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuMs();
        const int got = self->Feed(buffer, bytes, self->User);
        const double cpu = ThreadCpuMs() - cpu0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        self->BlockBytes.store(bytes);
        const int phase = self->Phase.load();
        if (phase >= 0) {
            TPhase& p = self->Phases[phase];
            const int64_t n = p.Count.load();
            if (size_t(n) < p.Ms.size()) {
                p.Ms[size_t(n)] = ms;
                p.CpuMs[size_t(n)] = cpu;
                p.Count.store(n + 1);
            }
            if (got < bytes)
                p.Short.fetch_add(1);
        }
        return std::max(got, 0);
    }
};

void Report(const char* name, TPull::TPhase& p, double periodMs, int64_t iterations)
{
    const size_t n = size_t(p.Count.load());
    if (!n) {
        std::printf("%s: no blocks\n", name);
        return;
    }
    std::vector<double> t(p.Ms.begin(), p.Ms.begin() + long(n));
    std::vector<double> c(p.CpuMs.begin(), p.CpuMs.begin() + long(n));
    std::sort(t.begin(), t.end());
    std::sort(c.begin(), c.end());
    const auto over = std::count_if(t.begin(), t.end(), [&](double v) { return v > periodMs / 4; });
    std::printf("%-9s %7zu blocks: mean %.3f ms, 99.9%% %.3f ms, worst %.3f ms = %.1f %% of the %.1f ms period; "
                "%lld over a quarter; worst CPU %.3f ms; %lld short",
                name, n, std::accumulate(t.begin(), t.end(), 0.0) / double(n), t[std::min(n - 1, n * 999 / 1000)],
                t.back(), 100 * t.back() / periodMs, periodMs, (long long)over, c.back(), (long long)p.Short.load());
    if (iterations >= 0)
        std::printf("; %lld loop passes", (long long)iterations);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3, seconds = 10;
    bool outputsOnly = false;
    QString keep;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--outputs-only"))
            outputsOnly = true;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--files DIR] [--outputs-only]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    QStringList files;
    if (!MakeFiles(dir, rounds * seconds * 2 + 20, files))
        return 1;

    // The server must be known before the sound library looks for devices.
    TestUtil::TTestJackServer jack("selvantro-bench");
    if (!jack.Started()) {
        std::fprintf(stderr, "no JACK server (Debian package jackd2)\n");
        return 1;
    }
    QProcessEnvironment env;
    jack.AddToEnvironment(env);
    for (const QString& key : env.keys())
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    qputenv("JACK_NO_START_SERVER", "1");

    auto* ini = new TSystemIni();
    SetSystemIni(ini);
    SetPlayerIni(new TPlayerIni());
    ini->MixerFreq = kRate;
    TOutputDevicesList* outs = ini->GetOutputDevice();
    while (outs->Count() < 7)
        outs->Add();
    for (int i = 0; i < 7; ++i) {
        TOutputDevice* d = outs->GetItem(i);
        d->Method = 0;
        d->DeviceID = ":decode"; // "No sound": sets up nothing, but runs the whole open and free
        d->SampleFreq = kRate;
        d->BufSize = 100;
        d->DevType = i == 2 ? odRegular : odMixer;
    }
    outs->GetItem(5)->Method = 1; // a pull device that is not there: the failing set-up
    outs->GetItem(5)->DeviceID = "no such device";
    outs->GetItem(6)->Method = -1;
    TOutputDevice* monitor = outs->GetItem(kMonitor);
    monitor->Method = 2;
    monitor->DeviceID = "JACK Audio Connection Kit|system";
    monitor->Chan1 = 0;
    monitor->Chan2 = 1;
    for (int i = 0; i < ini->GetInputs()->Count(); ++i)
        ini->GetInputs()->GetItem(i)->Method = -1;

    auto audio = std::make_unique<TAudio>(ini, [](const QString& text) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(text));
    });
    audio->InitMixer();
    for (int i = 0; i < 100 && SndListDevices(sndMethodChannel, false).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    audio->InitMainOutputs(kMonitor);
    const TSplitter mon = audio->Outputs()[kMonitor];
    if (mon.InitResult != 0 || !mon.Handle) {
        std::fprintf(stderr, "the Monitor output on JACK failed: %d\n", mon.InitResult);
        return 1;
    }
    // From here the "No sound" output is the only device that pulls the Monitor's feed.
    SndChannelDeviceStop(SndDeviceNumber(sndMethodChannel, monitor->PrvDeviceIdx));

    std::vector<std::unique_ptr<TPlaybackEngineFile>> engines;
    for (const QString& f : files) {
        auto e = std::make_unique<TPlaybackEngineFile>(f, audio->MusicMixer());
        e->InitPlayback();
        if (e->PlaybackState() == psEnd) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(f));
            return 1;
        }
        e->SetTimeMark(tmFadeIn, -1);
        e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
        e->Preamp()->SetValue(TPreampValues::Gain, -6);
        e->Play();
        e->AutoAmp()->SetPreset({0.5f, 0.01f, 0.1f, 1.0f});
        e->AutoAmp()->Add();
        e->AutoAmp()->Update();
        engines.push_back(std::move(e));
    }

    TPull pull;
    pull.Feed = TAudio::FeedProc();
    pull.User = audio->FeedUser(kMonitor);
    for (auto& p : pull.Phases) {
        p.Ms.assign(size_t(rounds) * seconds * 200 + 1000, 0);
        p.CpuMs.assign(p.Ms.size(), 0);
    }
    const TSndHandle out = SndOutputOpen(0, kRate, 2, 0, &TPull::Proc, &pull);
    if (!out || !SndOutputStart(out)) {
        std::fprintf(stderr, "cannot open the No-sound output: error %d\n", SndErrorGetCode());
        return 1;
    }
    // Let the decoders fill their read-ahead before anything counts.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    int64_t iterations = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int phase = 0; phase < 2; ++phase) {
            pull.Phase.store(phase);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < end) {
                if (phase == 0) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                for (int i = 3; i <= 6; ++i) {
                    audio->InitMainOutputs(i);
                    audio->SetVolume(i, int(iterations % 100));
                    audio->FreeOutput(i);
                }
                const TSplitterArray table = audio->Outputs();
                for (auto& e : engines) {
                    if (outputsOnly)
                        break;
                    e->Preamp()->SetValue(TPreampValues::Volume, 90 + double(iterations % 10));
                    (void)e->AutoAmp()->StateData();
                    (void)e->Preamp()->GetSampleMultiplier();
                }
                QCoreApplication::processEvents();
                ++iterations;
            }
            pull.Phase.store(-1);
        }
    }
    SndOutputFree(out);

    const double periodMs = 1000.0 * pull.BlockBytes.load() / (kRate * 2 * 4);
    std::printf("output feed on \"No sound\", %d rounds of %d s per phase:\n", rounds, seconds);
    Report("reference", pull.Phases[0], periodMs, -1);
    Report("loop", pull.Phases[1], periodMs, iterations);
    engines.clear();
    audio.reset();
    SetPlayerIni(nullptr); // frees them
    SetSystemIni(nullptr);
    return 0;
}
