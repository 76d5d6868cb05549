// The processor time of casting: a file played on the "No sound" device with one MP3 128 kbps
// output casting to icecast2 on loopback (CPU of this program and of its encoder process per
// second of audio), against, in the same run, ffmpeg decoding the same file to PCM piped into
// lame with the same arguments and cast by ffmpeg to a second mount, less what that pipeline spends
// starting (the same pipeline with nothing to cast, least of three runs). Also the playout alone.
//
//   bench_cast_cpu [--seconds S]   (default 120)
#include "support/test_util.h"
#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_encoders.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "bench_ffmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds of this process and of its reaped children.
double SelfCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}
double ChildCpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}
// CPU seconds of a running process.
double ProcessCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            ut = std::stod(field);
        if (i == 15)
            st = std::stod(field);
    }
    return (ut + st) / double(sysconf(_SC_CLK_TCK));
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// A file played in real time on "No sound": a decoding mixer with the file, pulled by the drain.
struct TPlayout
{
    static int Proc(float* buffer, int bytes, void* user)
    {
        auto* p = static_cast<TPlayout*>(user);
        const int got = SndChannelGetData(p->Mixer, buffer, uint32_t(bytes) | SND_DATA_FLOAT);
        return got < 0 ? 0 : got;
    }
    explicit TPlayout(const QString& file)
    {
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        Stream = SndStreamCreateFile(file, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_UNICODE);
        SndMixerAddChannel(Mixer, Stream, 0);
        Out = SndOutputOpen(0, 44100, 2, 0, &Proc, this);
    }
    ~TPlayout()
    {
        SndOutputFree(Out);
        SndChannelFree(Mixer);
    }
    TSndHandle Mixer = 0, Stream = 0, Out = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 120;
    for (int i = 1; i + 1 < argc; i++)
        if (QString(argv[i]) == "--seconds")
            seconds = std::max(5, atoi(argv[i + 1]));
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    QProcess gen;
    gen.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                         QString("sine=frequency=440:duration=%1,aformat=channel_layouts=stereo").arg(seconds + 2),
                         "-af", "volume=0.5", "-ar", "44100", wav});
    gen.waitForFinished(-1);

    // icecast2 of our own on loopback.
    const int port = TestUtil::FreePort();
    QDir().mkpath(dir.filePath("log"));
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(dir.filePath("log"), QFileDevice::Permissions(0x7777));
    QFile cfg(dir.filePath("icecast.xml"));
    cfg.open(QIODevice::WriteOnly);
    cfg.write(QString(R"(<icecast><limits><sources>4</sources></limits>
<authentication><source-password>srcpw</source-password><admin-user>admin</admin-user><admin-password>adminpw</admin-password></authentication>
<listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>%2/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>1</loglevel></logging>
<security><chroot>0</chroot>%3</security></icecast>)")
                  .arg(port)
                  .arg(dir.path(), geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
                  .toUtf8());
    cfg.close();
    QProcess ice;
    ice.start("icecast2", {"-c", cfg.fileName()});
    ice.waitForStarted();
    Pump(1000);

    SndInit(0, 44100, 0);
    SndSetConfig(sndConfigNetTimeout, 5000);

    // 1. The playout alone.
    double playoutCpu = 0;
    {
        TPlayout p(wav);
        const double c0 = SelfCpu();
        SndOutputStart(p.Out);
        Pump(seconds * 1000);
        SndOutputStop(p.Out);
        playoutCpu = SelfCpu() - c0;
    }

    // 2. The playout with one MP3 output casting to icecast2.
    double castCpu = 0, encoderCpu = 0;
    int64_t castBytes = 0;
    {
        TPlayerIni ini;
        ini.bEnableBroadcast = true;
        {
            TBroadcastLock lock;
            auto* o = ini.BOutputs->Add();
            o->bEnabled = true;
            o->sServer = QString("127.0.0.1:%1/ours.mp3").arg(port);
            o->sPassword = "srcpw";
            o->iFormat = efMP3;
            o->iBitrate = 128;
            o->iSampleRate = 44100;
            o->iChannels = 2;
            o->ReconnectMS = 5000;
        }
        InitBroadcast(&ini, [](const QString& t) { fprintf(stderr, "%s\n", qPrintable(t)); }, dir.path() + "/", 0,
                      {}, dir.path() + "/");
        TPlayout p(wav);
        SetBroadcastSourceDSP(p.Mixer, 0);
        const double c0 = SelfCpu(), k0 = ChildCpu();
        StartBroadcastOutput(0);
        SndOutputStart(p.Out);
        Pump(seconds * 1000);
        TSndHandle enc;
        {
            TBroadcastLock lock;
            enc = ini.BOutputs->GetItem(0)->hEncoder;
        }
        const pid_t pid = SndEncodeGetProcess(enc);
        encoderCpu = ProcessCpu(pid);
        castBytes = SndEncodeGetCount(enc, sndEncodeCountCast);
        SndOutputStop(p.Out);
        castCpu = SelfCpu() - c0 + (ChildCpu() - k0);
        StopBroadcastOutput(0);
        FinalizeBroadcast();
        RemoveBroadcastSourceDSP();
    }

    // 3. The reference: ffmpeg | lame | ffmpeg -c copy to icecast2, in real time like ours.
    auto pipeline = [&](int secs) {
        QProcess dec, lame, cast;
        dec.setStandardOutputProcess(&lame);
        lame.setStandardOutputProcess(&cast);
        dec.start("ffmpeg", {"-v", "error", "-re", "-i", wav, "-t", QString::number(secs), "-f", "s16le", "-ac", "2",
                             "-ar", "44100", "-"});
        lame.start("lame", {"-r", "-s", "44.1", "--cbr", "--flush", "-h", "-b", "128", "--resample", "44.1", "-", "-"});
        cast.start("ffmpeg", {"-v", "error", "-f", "mp3", "-i", "-", "-c", "copy", "-content_type", "audio/mpeg", "-f",
                              "mp3", QString("icecast://source:srcpw@127.0.0.1:%1/ref.mp3").arg(port)});
        for (QProcess* p : {&dec, &lame, &cast})
            p->waitForFinished(-1);
        return true;
    };
    double refStartupMs = 0;
    const double refCpu =
        ChildCpuMsWithoutStartup([&] { return pipeline(seconds); }, [&] { return pipeline(0); }, &refStartupMs) / 1e3;
    ice.kill();
    ice.waitForFinished();

    printf("audio: %d s\n", seconds);
    printf("playout alone:           %.4f CPU s per s of audio\n", playoutCpu / seconds);
    printf("playout + MP3 cast:      %.4f CPU s per s (encoder process %.4f), %lld bytes cast\n",
           (castCpu + encoderCpu) / seconds, encoderCpu / seconds, (long long)castBytes);
    printf("reference ffmpeg|lame|ffmpeg: %.4f CPU s per s (its start-up, %.3f CPU s, taken off)\n", refCpu / seconds,
           refStartupMs / 1e3);
    const double ratio = (castCpu + encoderCpu) / std::max(1e-9, refCpu);
    printf("ratio: %.2fx (goal: at most 1.2x: %s)\n", ratio, ratio <= 1.2 ? "met" : "missed");
    return 0;
}
