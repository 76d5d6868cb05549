// Text-to-speech and time-announcement timings: the synthesis of a 60 s text by the
// speech worker against the espeak-ng command line (same text, voice and rate, same
// run), the main thread's time in the item's start, and the main thread's time for a
// time announcement of two 3 s files (decoded at once, as the engine does).
#include "audio/sv_engines.h"
#include "audio/sv_tts.h"
#include "bench_clock.h"
#include "platform/sound/sound.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class TBenchHost : public TPlaybackHost
{
public:
    TPlayerSettings* PlayerSettings() const override { return nullptr; }
    TProfileSettings* ProfileSettings() const override { return nullptr; }
    HWND Wnd() const override { return 0; }
    int32_t CurrentItemId() const override { return 0; }
    double StreamGain() const override { return 0; }
    double StreamVolume() const override { return 100; }
    double StreamMicAtt() const override { return 0; }
    double StreamGainVT() const override { return 0; }
    TVolumeSlider* VolSliderVT() const override { return nullptr; }
    TDateTime CurrentTime() const override { return EncodeTime(14, 5, 0, 0); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // About 175 words: a minute at the normal rate.
    QString text;
    for (int i = 0; i < 19; ++i)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank. ");
    TBenchHost host;
    const TSndHandle mixer = SndMixerCreate(22050, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);

    // A first item warms the worker up (espeak-ng loads its voice data once).
    {
        TPlaybackEngineTTS warm("TTS=+0;warm up", mixer);
        warm.SetPlayback(&host);
        warm.InitPlayback();
        while (warm.GetPlaybackLen() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::printf("%-34s %10s\n", "", "ms");
    for (int round = 0; round < 3; ++round) {
        auto t = TClock::now();
        if (!Run("espeak-ng", {"-v", "en", "-s", "175", "-w", dir.filePath("ref.wav"), text})) {
            std::fprintf(stderr, "espeak-ng failed\n");
            return 1;
        }
        const double reference = MsSince(t);

        TPlaybackEngineTTS e("TTS=+0;" + text, mixer);
        e.SetPlayback(&host);
        t = TClock::now();
        const double cpu0 = ThreadCpuMs();
        e.InitPlayback();
        e.Play();
        const double startCpu = ThreadCpuMs() - cpu0;
        const double startWall = MsSince(t);
        while (e.GetPlaybackLen() == 0 && e.PlaybackState() != psEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double synth = MsSince(t);
        std::printf("round %d: espeak-ng -w                 %10.1f\n", round, reference);
        std::printf("round %d: speech worker (spoken %5.1f s) %8.1f  (%.2fx)\n", round, e.GetPlaybackLen() / 1000.0,
                    synth, synth / reference);
        std::printf("round %d: main thread in the start      %10.3f  (cpu %.3f)\n", round, startWall, startCpu);
    }

    // Two 3 s files at 48 kHz mono.
    for (const char* name : {"h14.wav", "m05.wav"})
        if (!Run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=3", dir.filePath(name)})) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
    for (int round = 0; round < 3; ++round) {
        TPlaybackEngineTimeAnn e("saytime=" + dir.path(), mixer);
        e.SetPlayback(&host);
        const auto t = TClock::now();
        const double cpu0 = ThreadCpuMs();
        e.InitPlayback();
        std::printf("round %d: time announcement start      %10.3f  (cpu %.3f, %d ms of sound)\n", round, MsSince(t),
                    ThreadCpuMs() - cpu0, e.GetPlaybackLen());
    }
    SndStreamFree(mixer);
    return 0;
}
