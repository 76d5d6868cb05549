// A 128 kbit/s ICY stream from the loopback server played through a network stream
// into a mixer the "No sound" drain pulls in real time, with a title every 5 s and
// SHOUTcast artwork answered only after 10 s. Reports the CPU per second of audio
// against `ffmpeg -i <same URL> -f null -` reading the same stream in the same run,
// and the longest stall of the main thread's event loop.
//
//   bench_netstream [--seconds N]   (default 60)
#include "audio/audio_netstream.h"
#include "platform/sound/sound.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include "bench_clock.h"

namespace {

// CPU of this process's threads (ms), leaving out the loopback server's: they stand for the network.
// Threads that ended are not listed; the stream's threads all run to the end.
double StreamSideCpuMs()
{
    double ms = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + t + "/comm"), stat("/proc/self/task/" + t + "/stat");
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        if (comm.readAll().startsWith("TestServer"))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        ms += (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 / double(tick);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--seconds")
            seconds = QString(argv[i + 1]).toInt();

    QTemporaryDir dir;
    const QString mp3 = dir.filePath("loop.mp3");
    QProcess make;
    make.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=10:r=44100", "-ac", "2", "-c:a",
                          "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        fprintf(stderr, "ffmpeg could not make the stream\n");
        return 1;
    }
    QFile f(mp3);
    f.open(QIODevice::ReadOnly);
    const QByteArray audio = f.readAll();

    TTestStreamServer server;
    server.On("/", TTestStreamServer::IcyStream(
                       audio, 16000, 8192, [](int64_t ms) { return "Title " + QByteArray::number(ms / 5000); },
                       "Server: SHOUTcast Server v2.6/posix\r\n", 32000));
    server.On("/playingart?sid=1", [](TTestStreamServer::TConn& c) {
        if (c.Sleep(10000))
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\nPNG!");
    });

    SndSetDevice(0);
    TNoSoundPull pull(44100, 2); // the stream's own rate: no resampling, as ffmpeg does none
    pull.Start();
    // The reference reads the same stream at the same time.
    QProcess ref;
    ref.start("ffmpeg", {"-v", "error", "-t", QString::number(seconds), "-i", server.Url("/"), "-f", "null", "-"});
    ref.waitForStarted();

    const double cpu0 = StreamSideCpuMs();
    TNetworkStream stream(server.Url("/"), 5000, 2000, 0, 0);
    stream.StreamCreate(SND_SAMPLE_FLOAT | SND_STREAM_DECODE, 1, pull.Mixer, 0);
    stream.SetBufferStateCheckEnabled(true);
    int titles = 0, pictures = 0;
    stream.OnArtwork = [&] { ++pictures; };

    QElapsedTimer tick;
    tick.start();
    int64_t longest = 0;
    bool lost = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        longest = std::max<int64_t>(longest, tick.restart() - 300);
        if (stream.Chan() && !stream.CheckStream())
            lost = true;
    });
    check.start(300);
    QString last;
    QTimer titleWatch;
    QObject::connect(&titleWatch, &QTimer::timeout, [&] {
        if (stream.SongTitle() != last) {
            last = stream.SongTitle();
            ++titles;
        }
    });
    titleWatch.start(50);
    QTimer::singleShot(seconds * 1000 + 3000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = StreamSideCpuMs() - cpu0;
    const double audioSec = double(pull.PulledMs()) / 1000;
    ref.waitForFinished(30000);
    const double refCpu = ProcessCpuMs(RUSAGE_CHILDREN);

    printf("stream: %.1f s pulled, %d titles, %d pictures, %s\n", audioSec, titles, pictures,
           lost ? "LOST" : "healthy");
    printf("our threads (connection, decoder, reader, mixer drain, main): %.2f ms per s of audio\n", cpu / audioSec);
    printf("ffmpeg -i URL -f null - (same stream, same run):             %.2f ms per s of audio\n",
           refCpu / std::max(1, seconds));
    printf("ratio: %.2fx (goal within 1.2x)\n", (cpu / audioSec) / (refCpu / std::max(1, seconds)));
    printf("longest main-thread stall: %lld ms (goal under 100 ms)\n", static_cast<long long>(longest));
    return 0;
}
