// One 128 kbit/s MP3 stream fed in real time to the built-in stream server (in this process,
// through an encoder handle's sinks, started as a "[IA]" output's server) and, by ffmpeg's
// icecast:// output, to an icecast2 on loopback. A load process of its own (this program with
// --load, the same client for both) holds the listeners of each server for the measured time.
// Reports the CPU of the built-in server's threads (the server thread and the thread that feeds
// it) against icecast2's whole process in the same run, and for each server the smallest
// margin of a listener over bitrate × time − one burst, and how many were dropped.
//
//   bench_stream_server [--seconds N] [--listeners N]     (defaults 60 and 200)
#include "support/test_util.h"
#include "broadcast/sv_intserver.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "platform/sound/snd_encsink.h"
#include "platform/sound/sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BytesPerSecond = 16000; // 128 kbit/s
constexpr int Burst = 65536;          // both servers: icecast2's burst-size, ours by the 2000 ms rule

// --- The load process ----------------------------------------------------------------------------

struct TConn
{
    explicit TConn(asio::io_context& ioc) : S(ioc) {}
    tcp::socket S;
    std::array<char, 16384> Buf;
    std::string Head;
    bool HeadSeen = false;
    bool Ended = false; // the server closed it before the end
    int64_t Bytes = 0;  // after the head
    Clock::time_point Start;
};

void ReadMore(TConn& c)
{
    c.S.async_read_some(asio::buffer(c.Buf), [&c](boost::system::error_code ec, size_t n) {
        if (ec) {
            c.Ended = true;
            return;
        }
        if (!c.HeadSeen) {
            c.Head.append(c.Buf.data(), n);
            const size_t end = c.Head.find("\r\n\r\n");
            if (end != std::string::npos) {
                c.HeadSeen = true;
                c.Start = Clock::now();
                c.Bytes = int64_t(c.Head.size() - end - 4);
            }
        } else {
            c.Bytes += int64_t(n);
        }
        ReadMore(c);
    });
}

// Prints "connected N dropped N margin BYTES": margin is the smallest of received − (bitrate ×
// time since the head − one burst) over the listeners.
int RunLoad(int port, const std::string& path, int count, int seconds)
{
    asio::io_context ioc(1);
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: bench-load\r\n\r\n";
    const tcp::endpoint ep(asio::ip::address_v4::loopback(), uint16_t(port));
    std::vector<std::unique_ptr<TConn>> conns;
    for (int i = 0; i < count; ++i)
        conns.push_back(std::make_unique<TConn>(ioc));
    // One connect every 5 ms, as listeners come, not as a flood of a listen queue.
    asio::steady_timer pace(ioc);
    std::function<void(int)> connect = [&](int i) {
        if (i >= count)
            return;
        TConn& c = *conns[size_t(i)];
        c.S.async_connect(ep, [&c, &request](boost::system::error_code ec) {
            if (ec) {
                c.Ended = true;
                return;
            }
            asio::async_write(c.S, asio::buffer(request), [&c](boost::system::error_code ec, size_t) {
                if (ec)
                    c.Ended = true;
                else
                    ReadMore(c);
            });
        });
        pace.expires_after(std::chrono::milliseconds(5));
        pace.async_wait([&, i](boost::system::error_code) { connect(i + 1); });
    };
    connect(0);
    asio::steady_timer end(ioc, std::chrono::seconds(seconds));
    Clock::time_point stop;
    end.async_wait([&](boost::system::error_code) {
        stop = Clock::now();
        ioc.stop();
    });
    ioc.run();
    int connected = 0, dropped = 0;
    int64_t margin = INT64_MAX;
    for (const auto& c : conns) {
        if (!c->HeadSeen) {
            ++dropped;
            continue;
        }
        ++connected;
        dropped += c->Ended;
        const double t = std::chrono::duration<double>(stop - c->Start).count();
        margin = std::min(margin, c->Bytes - (int64_t(BytesPerSecond * t) - Burst));
    }
    std::printf("connected %d dropped %d margin %lld\n", connected, dropped, (long long)margin);
    return 0;
}

// --- Measuring -----------------------------------------------------------------------------------

double TicksToMs(const QByteArray& stat)
{
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// CPU (ms) of this process's threads with one of these names.
double ThreadsCpuMs(const QList<QByteArray>& names)
{
    double ms = 0;
    for (const QString& t : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (names.contains(ReadAll("/proc/self/task/" + t + "/comm").trimmed()))
            ms += TicksToMs(ReadAll("/proc/self/task/" + t + "/stat"));
    return ms;
}

double ProcessCpuMs(qint64 pid)
{
    return TicksToMs(ReadAll(QString("/proc/%1/stat").arg(pid)));
}

// True once a GET of the path is answered with a 200 head.
bool Answers(int port, const QByteArray& path)
{
    asio::io_context ioc;
    tcp::socket s(ioc);
    boost::system::error_code ec;
    s.connect({asio::ip::address_v4::loopback(), uint16_t(port)}, ec);
    if (ec)
        return false;
    const QByteArray req = "GET " + path + " HTTP/1.0\r\n\r\n";
    asio::write(s, asio::buffer(req.constData(), size_t(req.size())), ec);
    char buf[64] = {};
    const size_t n = s.read_some(asio::buffer(buf, sizeof buf - 1), ec);
    return n > 12 && QByteArray(buf, int(n)).contains(" 200 ");
}

bool WaitAnswers(int port, const QByteArray& path)
{
    for (int i = 0; i < 150; ++i) {
        if (Answers(port, path))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void WriteIcecastConfig(const QString& file, const QString& dir, int port)
{
    const QString security =
        geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(QString(R"(<icecast>
  <location>bench</location><admin>bench@localhost</admin><hostname>127.0.0.1</hostname>
  <limits><clients>2000</clients><sources>2</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>%1</burst-size></limits>
  <authentication><source-password>benchsource</source-password>
    <admin-user>admin</admin-user><admin-password>benchadmin</admin-password></authentication>
  <listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>%3</basedir><logdir>%3</logdir><pidfile>%3/icecast.pid</pidfile>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>%4</security>
</icecast>
)")
                .arg(Burst)
                .arg(port)
                .arg(dir, security)
                .toUtf8());
}

struct TLoadResult
{
    int Connected = 0, Dropped = -1;
    long long Margin = 0;
};

TLoadResult ParseLoad(QProcess& p)
{
    TLoadResult r;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() == 6) {
        r.Connected = f[1].toInt();
        r.Dropped = f[3].toInt();
        r.Margin = f[5].toLongLong();
    }
    return r;
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000))
        p.kill();
    p.waitForFinished(5000);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && QByteArray(argv[1]) == "--load")
        return RunLoad(atoi(argv[2]), argv[3], atoi(argv[4]), atoi(argv[5]));

    QCoreApplication app(argc, argv);
    int seconds = 60, listeners = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--seconds")
            seconds = atoi(argv[i + 1]);
        else if (QByteArray(argv[i]) == "--listeners")
            listeners = atoi(argv[i + 1]);
    }

    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString mp3File = dir.filePath("stream.mp3");
    {
        QProcess make;
        make.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=30:r=44100", "-ac", "2", "-c:a",
                              "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3File});
        if (!make.waitForFinished(60000) || make.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg could not make the stream\n");
            return 1;
        }
    }
    const QByteArray mp3 = ReadAll(mp3File);

    // icecast2, fed by ffmpeg in real time.
    const int icePort = TestUtil::FreePort();
    const QString iceDir = dir.filePath("icecast");
    QDir().mkpath(iceDir);
    QFile::setPermissions(iceDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    WriteIcecastConfig(iceDir + "/icecast.xml", iceDir, icePort);
    QProcess icecast, source;
    icecast.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    icecast.start("icecast2", {"-c", iceDir + "/icecast.xml"});
    if (!icecast.waitForStarted() || !WaitAnswers(icePort, "/status-json.xsl")) {
        std::fprintf(stderr, "icecast2 did not start: %s\n", ReadAll(iceDir + "/error.log").constData());
        return 1;
    }
    source.start("ffmpeg", {"-hide_banner", "-v", "error", "-re", "-stream_loop", "-1", "-i", mp3File, "-c", "copy",
                            "-content_type", "audio/mpeg", "-f", "mp3",
                            QString("icecast://source:benchsource@127.0.0.1:%1/bench.mp3").arg(icePort)});
    if (!WaitAnswers(icePort, "/bench.mp3")) {
        std::fprintf(stderr, "the icecast2 mount did not come up: %s\n", source.readAllStandardError().constData());
        Stop(source);
        Stop(icecast);
        return 1;
    }

    // The built-in server of a "[IA]" output, fed in real time through the encoder's sinks.
    SetDataFolder(dir.path());
    SetPlayerIni(new TPlayerIni);
    const TSndHandle encoder = 0x7A000001;
    SndEncodeSinksOpen(encoder);
    const int ownPort = TestUtil::FreePort();
    TBroadcastOutput* output = nullptr;
    {
        TBroadcastLock lock;
        output = PlayerIni()->BOutputs->Add();
        output->bEnabled = true;
        output->sServer = QString("[IA]:%1").arg(ownPort);
        output->iFormat = 0;
        output->iBitrate = 128;
        output->hEncoder = encoder;
    }
    if (!StartInternalServer(encoder, *output)) {
        std::fprintf(stderr, "the built-in server did not start: error %d\n", SndErrorGetCode());
        return 1;
    }
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        pthread_setname_np(pthread_self(), "BenchFeed");
        const auto t0 = Clock::now();
        int64_t sent = 0;
        while (feeding) {
            // Frame-sized pieces as an encoder's output comes, at the stream's own rate.
            std::this_thread::sleep_for(std::chrono::milliseconds(26));
            const int64_t due = int64_t(std::chrono::duration<double>(Clock::now() - t0).count() * BytesPerSecond);
            while (sent < due) {
                const int64_t at = sent % mp3.size();
                const int64_t n = std::min<int64_t>(due - sent, mp3.size() - at);
                SndEncodeSinksDeliver(encoder, reinterpret_cast<const uint8_t*>(mp3.constData() + at), size_t(n));
                sent += n;
            }
        }
    });
    QThread::sleep(2); // a burst's worth on both before the listeners come

    // The server thread, the server log's writer, and the thread that feeds the server (it stands
    // for the encoder's reader, which copies each chunk into the server's ring).
    const QList<QByteArray> serverThreads{"SndServer", "LogWriter"}, feedThreads{"BenchFeed"};
    const double serverCpu0 = ThreadsCpuMs(serverThreads), feedCpu0 = ThreadsCpuMs(feedThreads);
    const double iceCpu0 = ProcessCpuMs(icecast.processId());
    QProcess ownLoad, iceLoad;
    const QString self = QCoreApplication::applicationFilePath();
    ownLoad.start(self,
                  {"--load", QString::number(ownPort), "/", QString::number(listeners), QString::number(seconds)});
    iceLoad.start(
        self, {"--load", QString::number(icePort), "/bench.mp3", QString::number(listeners), QString::number(seconds)});
    ownLoad.waitForFinished(seconds * 1000 + 30000);
    iceLoad.waitForFinished(seconds * 1000 + 30000);
    const double serverCpu = ThreadsCpuMs(serverThreads) - serverCpu0, feedCpu = ThreadsCpuMs(feedThreads) - feedCpu0;
    const double ownCpu = serverCpu + feedCpu, iceCpu = ProcessCpuMs(icecast.processId()) - iceCpu0;
    const TLoadResult own = ParseLoad(ownLoad), ice = ParseLoad(iceLoad);
    int peak = 0;
    {
        TBroadcastLock lock;
        peak = output->PeakListeners;
    }

    feeding = false;
    feeder.join();
    SndEncodeSinksClose(encoder);
    Stop(source);
    Stop(icecast);
    TIntServerLog::Close();

    std::printf("bench_stream_server: 128 kbit/s MP3, %d listeners on each server for %d s\n", listeners, seconds);
    std::printf("  built-in server: CPU %.0f ms (%.2f%% of one core; server thread and log %.0f ms, feeding %.0f ms), "
                "listeners %d (peak %d), dropped %d, least margin over bitrate x time - burst %lld bytes\n",
                ownCpu, ownCpu / (seconds * 10.0), serverCpu, feedCpu, own.Connected, peak, own.Dropped, own.Margin);
    std::printf("  icecast2:        CPU %.0f ms (%.2f%% of one core), listeners %d, dropped %d, "
                "least margin %lld bytes\n",
                iceCpu, iceCpu / (seconds * 10.0), ice.Connected, ice.Dropped, ice.Margin);
    std::printf("  ratio built-in / icecast2: %.2fx (goal at most 1x)\n", iceCpu > 0 ? ownCpu / iceCpu : 0.0);
    const bool ok = own.Connected == listeners && own.Dropped == 0 && own.Margin >= 0 && ownCpu <= iceCpu;
    std::printf("  %s\n", ok ? "goal met" : "GOAL NOT MET");
    {
        TBroadcastLock lock;
        SetPlayerIni(nullptr);
    }
    return ok ? 0 : 2;
}
