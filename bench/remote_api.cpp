// The remote-control server under load: loopback clients (1, 10 and 24 at once) run the
// read-only "status" against the server of a main window that plays on the No-sound device;
// the reference, in the same run and with the same clients, is a bare Boost.Asio server that
// does no work (reads a head, writes a fixed reply, closes); the phases run in turns of short
// slices, so a change in the rest of the machine's load weighs on each alike. Then a burst of
// 200 clients at once (how many are answered), and over a 100,000-item playlist one and then
// ten "getplaylist2" (cnt 0) at once: the longest main-thread stall (a 0 ms probe loop) and
// the resident memory before, at the peak and after.
// Run on demand: bench_remote_api [seconds per phase].
#include "bench/bench_program.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "services/sv_remote.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int kClientCounts[] = {1, 10, 24};
constexpr int kBurst = 200;

// Resident memory of this process in MiB.
double RssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

bool PumpUntil(const std::function<bool()>& ADone, int ATimeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
        if (t.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One request on a new connection, read to the server's close; the reply's size or -1.
ssize_t Exchange(int APort, const std::string& ARequest)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(APort));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    (void)!::send(fd, ARequest.data(), ARequest.size(), MSG_NOSIGNAL);
    ssize_t total = 0;
    char buf[1 << 16];
    std::string head;
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        if (head.size() < 12)
            head.append(buf, size_t(std::min<ssize_t>(n, 12)));
        total += n;
    }
    ::close(fd);
    return head.starts_with("HTTP/1.1 200") ? total : -1;
}

double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + t.tv_nsec / 1e6;
}

// How long this thread has waited for a processor while runnable, in ms.
double ThreadRunDelayMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() / 1e6 : 0;
}

// Processor seconds of this process's threads named AName (all of them together).
double ThreadsCpuSeconds(const char* AName)
{
    double total = 0;
    const long tick = ::sysconf(_SC_CLK_TCK);
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != AName)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            total += (f[11].toDouble() + f[12].toDouble()) / double(tick);
    }
    return total;
}

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct TLoad
{
    double Rps = 0, P50 = 0, P99 = 0;
    double CpuUs = 0;  // the process's processor time per request, clients included
    double MainUs = 0; // the main thread's processor time per request
    double IoUs = 0;   // the server's I/O thread's
    double WorkerUs = 0; // its workers' together
    size_t Done = 0, Failed = 0;
    // The raw figures, summed over the slices of a phase.
    std::vector<double> Latencies;
    double Seconds = 0, CpuSeconds = 0, MainSeconds = 0, IoSeconds = 0, WorkerSeconds = 0;

    // Adds a slice's raw figures and works out the totals again.
    void Add(const TLoad& ASlice)
    {
        Latencies.insert(Latencies.end(), ASlice.Latencies.begin(), ASlice.Latencies.end());
        Seconds += ASlice.Seconds;
        CpuSeconds += ASlice.CpuSeconds;
        MainSeconds += ASlice.MainSeconds;
        IoSeconds += ASlice.IoSeconds;
        WorkerSeconds += ASlice.WorkerSeconds;
        Failed += ASlice.Failed;
        Done = Latencies.size();
        if (Done == 0)
            return;
        std::vector<double> sorted = Latencies;
        std::sort(sorted.begin(), sorted.end());
        Rps = Done / Seconds;
        CpuUs = CpuSeconds * 1e6 / double(Done);
        MainUs = MainSeconds * 1e6 / double(Done);
        IoUs = IoSeconds * 1e6 / double(Done);
        WorkerUs = WorkerSeconds * 1e6 / double(Done);
        P50 = sorted[Done / 2];
        P99 = sorted[std::min(Done - 1, Done * 99 / 100)];
    }
};

// AClients threads, each sending ARequest one connection after another for ASeconds.
TLoad RunLoad(int APort, const std::string& ARequest, double ASeconds, int AClients)
{
    std::mutex m;
    std::vector<double> all;
    std::atomic<size_t> failed{0};
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ProcessCpuSeconds();
    const qint64 end = qint64(ASeconds * 1e9);
    for (int c = 0; c < AClients; ++c)
        threads.emplace_back([&] {
            std::vector<double> mine;
            QElapsedTimer t;
            while (wall.nsecsElapsed() < end) {
                t.start();
                if (Exchange(APort, ARequest) < 0)
                    ++failed;
                else
                    mine.push_back(t.nsecsElapsed() / 1e6);
            }
            std::lock_guard lock(m);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    for (std::thread& t : threads)
        t.join();
    TLoad r;
    r.Seconds = wall.nsecsElapsed() / 1e9;
    r.CpuSeconds = ProcessCpuSeconds() - cpu0;
    r.Failed = failed;
    r.Latencies = std::move(all);
    return r;
}

// Runs ALoad on a thread while the main thread's event loop (blocking between events, as
// the program's does) serves the server's calls.
TLoad RunLoadServed(const std::function<TLoad()>& ALoad)
{
    TLoad r;
    QEventLoop loop;
    timespec t0{}, t1{};
    const double io0 = ThreadsCpuSeconds("NetHttpServer"), workers0 = ThreadsCpuSeconds("NetHttpWorker");
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    std::thread t([&] {
        r = ALoad();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    t.join();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    r.MainSeconds = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    r.IoSeconds = ThreadsCpuSeconds("NetHttpServer") - io0;
    r.WorkerSeconds = ThreadsCpuSeconds("NetHttpWorker") - workers0;
    return r;
}

// The reference: a bare Boost.Asio server that does no work: it reads to the head's end,
// writes a fixed reply and closes; one I/O thread.
class TBareSession : public std::enable_shared_from_this<TBareSession>
{
public:
    explicit TBareSession(tcp::socket ASocket) : FSocket(std::move(ASocket)) {}
    void Run()
    {
        asio::async_read_until(FSocket, FBuf, "\r\n\r\n", [self = shared_from_this()](boost::system::error_code ec, size_t) {
            if (!ec)
                self->Reply();
        });
    }

private:
    void Reply()
    {
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: 87\r\nConnection: close\r\n\r\n"
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Status>\r\n<Player version=\"1.0.0.0\" "
            "uptime=\"1\" />\r\n</Status>\r\n";
        asio::async_write(FSocket, asio::buffer(reply), [self = shared_from_this()](boost::system::error_code, size_t) {
            boost::system::error_code e;
            self->FSocket.shutdown(tcp::socket::shutdown_send, e);
        });
    }
    tcp::socket FSocket;
    asio::streambuf FBuf;
};

void Accept(tcp::acceptor& AAcceptor)
{
    AAcceptor.async_accept([&AAcceptor](boost::system::error_code ec, tcp::socket s) {
        if (!ec)
            std::make_shared<TBareSession>(std::move(s))->Run();
        if (AAcceptor.is_open())
            Accept(AAcceptor);
    });
}

// AClients connections opened at once, one request each: how many were answered with 200.
int Burst(int APort, const std::string& ARequest, int AClients)
{
    std::atomic<int> ready{0}, answered{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < AClients; ++c)
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (Exchange(APort, ARequest) >= 0)
                ++answered;
        });
    while (ready < AClients)
        std::this_thread::yield();
    go = true;
    for (std::thread& t : threads)
        t.join();
    return answered;
}

std::string Get(const std::string& ATarget)
{
    return "GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

void Print(const char* AName, const TLoad& A)
{
    std::printf("%-34s %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  CPU/req %6.1f us (main thread %5.1f us)  (%zu done, "
                "%zu failed)\n",
                AName, A.Rps, A.P50, A.P99, A.CpuUs, A.MainUs, A.Done, A.Failed);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/";
    InitBenchDataFolder(data);

    const QString tone = data + "tone.flac";
    QProcess ff;
    ff.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600",
                        "-metadata", "title=Bench tone", tone});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    auto form = std::make_unique<TForm1>(QStringList{});
    form->CreatePlayerModule();
    form->FormShow();
    if (!PumpUntil([&] { return form->Stage3Done(); })) {
        std::fprintf(stderr, "start-up did not finish\n");
        return 1;
    }
    // A playing track with 49 more after it.
    TPlaylist* pl = form->ProfileWindow().PlaylistTabFrame(0)->Playlist();
    QFile m3u(data + "load.m3u");
    m3u.open(QIODevice::WriteOnly);
    m3u.write((tone + "\n").toUtf8());
    m3u.close();
    TPlaylistAddParams params;
    pl->InsertTracks(data + "load.m3u", params);
    const auto addItems = [&](int ACount) {
        pl->BeginUpdate();
        for (int i = 0; i < ACount; ++i) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = QStringLiteral("/srv/music/artist %1/album/%2 - track title.mp3").arg(i % 500).arg(i);
            item->T.Filename = item->FN;
            item->T.Artist = QStringLiteral("Artist %1").arg(i % 500);
            item->T.Title = QStringLiteral("Track title %1").arg(i);
            item->T.Duration = 180000 + i;
            item->T.CueIn = item->T.CueOut = -1;
            item->TrackTitle = item->T.Artist + QStringLiteral(" - ") + item->T.Title;
            item->InfoLoaded = true;
            pl->AddItem(std::move(item));
        }
        pl->EndUpdate();
    };
    addItems(49);
    form->DoStartPlayback(0, 0);
    if (!PumpUntil([&] { return form->MainPlaybackController()->PlaybackState() == psPlay; })) {
        std::fprintf(stderr, "the track did not start\n");
        return 1;
    }

    const int port = TestUtil::FreePort();
    PlayerIni()->RemotePort = port;
    PlayerIni()->RemotePassword = QStringLiteral("bench");
    StartRemoteControl();
    if (RemoteControlPort() == 0) {
        std::fprintf(stderr, "the remote server did not start\n");
        return 1;
    }
    // The reference server, with the same clients.
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int refPort = acceptor.local_endpoint().port();
    Accept(acceptor);
    std::thread ioThread([&] {
        pthread_setname_np(pthread_self(), "BareAsio");
        io.run();
    });

    // Per client count, the two phases in turns of short slices, so that the load of the rest
    // of the machine weighs on each alike.
    constexpr int kSlices = 6;
    const double slice = seconds / kSlices;
    struct TPair
    {
        TLoad Remote, Bare;
    };
    std::vector<TPair> loads;
    for (int clients : kClientCounts) {
        TPair p;
        for (int i = 0; i < kSlices; ++i) {
            p.Remote.Add(RunLoadServed([&] { return RunLoad(port, Get("/?pass=bench&action=status"), slice, clients); }));
            const double bare0 = ThreadsCpuSeconds("BareAsio");
            TLoad bare = RunLoad(refPort, Get("/?action=status"), slice, clients);
            bare.IoSeconds = ThreadsCpuSeconds("BareAsio") - bare0;
            p.Bare.Add(bare);
        }
        loads.push_back(std::move(p));
    }
    int burstRemote = 0;
    const TLoad served = RunLoadServed([&] {
        burstRemote = Burst(port, Get("/?pass=bench&action=status"), kBurst);
        return TLoad();
    });
    (void)served;
    const int burstBare = Burst(refPort, Get("/?action=status"), kBurst);
    asio::post(io, [&] { acceptor.close(); });
    io.stop();
    ioThread.join();

    // getplaylist2 with cnt 0 over 100,000 items, one and then ten at once: the longest gap
    // between two turns of the main loop, and the resident memory.
    addItems(100000 - pl->Count());
    PumpUntil([] { return false; }, 6000); // the views and the playlist save take in the new items first
    double stallCpuMs = 0;  // the main thread's processor time within the longest stall
    double stallWaitMs = 0; // and its time waiting for a processor while runnable
    const auto bigLists = [&](int ARequests, double& ATotalMs, double& AStallMs, double& APeakMiB, ssize_t& ABytes) {
        std::atomic<int> done{0};
        std::atomic<double> peak{RssMiB()};
        std::vector<std::thread> clients;
        QElapsedTimer all;
        all.start();
        for (int k = 0; k < ARequests; ++k)
            clients.emplace_back([&] {
                const ssize_t n = Exchange(port, Get("/?pass=bench&action=getplaylist2&cnt=0"));
                ABytes = n;
                ++done;
            });
        QElapsedTimer loop;
        loop.start();
        AStallMs = 0;
        while (done < ARequests) {
            const double cpu0 = ThreadCpuMs(), wait0 = ThreadRunDelayMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (loop.nsecsElapsed() / 1e6 > AStallMs) {
                AStallMs = loop.nsecsElapsed() / 1e6;
                stallCpuMs = ThreadCpuMs() - cpu0;
                stallWaitMs = ThreadRunDelayMs() - wait0;
            }
            peak = std::max(peak.load(), RssMiB());
            loop.restart();
        }
        ATotalMs = all.nsecsElapsed() / 1e6;
        for (std::thread& t : clients)
            t.join();
        APeakMiB = peak;
    };
    double oneMs = 0, oneStall = 0, onePeak = 0, tenMs = 0, tenStall = 0, tenPeak = 0;
    ssize_t bytes = 0;
    const double rssBefore = RssMiB();
    bigLists(1, oneMs, oneStall, onePeak, bytes);
    const double oneStallCpu = stallCpuMs, oneStallWait = stallWaitMs;
    bigLists(10, tenMs, tenStall, tenPeak, bytes);
    const double tenStallCpu = stallCpuMs, tenStallWait = stallWaitMs;
    // The reference: the longest gap of the same loop with no request, as long again.
    double idleStall = 0;
    {
        QElapsedTimer all, loop;
        all.start();
        loop.start();
        while (all.elapsed() < qint64(std::max(tenMs, 1000.0))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            idleStall = std::max(idleStall, loop.nsecsElapsed() / 1e6);
            (void)RssMiB();
            loop.restart();
        }
    }
    PumpUntil([] { return false; }, 2000); // the replies' memory goes back
    const double rssAfter = RssMiB();
    StopRemoteControl();
    form->Core()->DoStop(msNone, 0);

    std::printf("loopback clients against the remote server (\"status\") and a bare Boost.Asio server doing no work; "
                "%.1f s per phase in %d slices taken in turns, a track playing on the No-sound device\n",
                seconds, kSlices);
    for (size_t i = 0; i < loads.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "remote status, %d clients", kClientCounts[i]);
        Print(name, loads[i].Remote);
        std::printf("  the server's I/O thread %.1f us a request (busy %.0f %% of the phase), its workers %.1f us\n",
                    loads[i].Remote.IoUs, 100 * loads[i].Remote.IoSeconds / std::max(loads[i].Remote.Seconds, 1e-9),
                    loads[i].Remote.WorkerUs);
        std::snprintf(name, sizeof name, "bare Asio, %d clients", kClientCounts[i]);
        Print(name, loads[i].Bare);
        std::printf("  the bare server's I/O thread %.1f us a request (busy %.0f %% of the phase)\n", loads[i].Bare.IoUs,
                    100 * loads[i].Bare.IoSeconds / std::max(loads[i].Bare.Seconds, 1e-9));
        std::printf("  against the bare server: throughput %.2f (goal >= 0.8 at 10 and 24), p99 %.2f (goal <= 2); "
                    "I/O thread time a request %.2f\n",
                    loads[i].Remote.Rps / std::max(loads[i].Bare.Rps, 1.0),
                    loads[i].Remote.P99 / std::max(loads[i].Bare.P99, 1e-3),
                    loads[i].Remote.IoUs / std::max(loads[i].Bare.IoUs, 1e-3));
    }
    std::printf("burst of %d clients at once: remote answered %d, bare server answered %d (goal: all)\n", kBurst,
                burstRemote, burstBare);
    std::printf("getplaylist2 cnt=0 over %d items (%zd bytes): one request %.1f ms, longest main-thread stall %.1f ms; "
                "ten at once %.1f ms, longest stall %.1f ms (goal < 50 ms)\n",
                pl->Count(), bytes, oneMs, oneStall, tenMs, tenStall);
    std::printf("  within the longest stall the main thread ran %.1f ms and waited for a processor %.1f ms with one; "
                "ran %.1f ms and waited %.1f ms with ten\n",
                oneStallCpu, oneStallWait, tenStallCpu, tenStallWait);
    std::printf("  reference, the same loop with no request as long: longest stall %.1f ms\n", idleStall);
    std::printf("resident memory: %.0f MiB before, peak %.0f MiB with one, %.0f MiB with ten, %.0f MiB after (goal: "
                "within 10 %% of before)\n",
                rssBefore, onePeak, tenPeak, rssAfter);
    form->Closing().FormClose();
    return 0;
}
