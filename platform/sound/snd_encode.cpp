// Encoders on channels: a DSP procedure at the end of the channel's chain takes its data,
// a writer thread feeds the program and a reader thread takes its output.
#include "platform/sound/snd_encode.h"

#include "platform/sound/snd_cast.h"
#include "platform/sound/snd_core.h"
#include "platform/sound/snd_encsink.h"
#include "platform/sound/snd_log.h"
#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_process.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace snd {
namespace {

constexpr int kLastPriority = INT_MIN; // the encoder takes what the rest of the chain made
constexpr double kQueueSeconds = 4;    // PCM the program may fall behind before the queue drops
constexpr size_t kHeadBytes = 65536;   // output kept for the first taker at most

struct TEncoder
{
    TSndHandle Handle = 0, Channel = 0, Dsp = 0, FreeSync = 0;
    int Chans = 2, Rate = 44100;
    TSndEncodeProc Proc = nullptr; // user encoder
    void* User = nullptr;
    std::atomic<bool> Paused{false};
    std::atomic<bool> Stopped{false};
    std::atomic<bool> InputEnded{false}; // no more input: the program gets the end of its input
    std::atomic<bool> Ended{false}; // the program's output ended
    std::atomic<bool> Switching{false}; // the program is being replaced: its end is no failure
    QStringList NextArgs;               // Mx: the program to take over at the next chunk

    pid_t Pid = 0;
    int In = -1, Out = -1;

    std::mutex Mx;
    std::condition_variable Cv;
    std::vector<uint8_t> Queue; // Mx: ring of PCM bytes
    size_t QHead = 0, QSize = 0; // Mx
    bool WriterDone = false;     // Mx

    std::mutex NotifyMx;
    TSndEncodeNotifyProc Notify = nullptr; // NotifyMx
    void* NotifyUser = nullptr;            // NotifyMx

    std::mutex CastMx;
    std::shared_ptr<TSndCast> Cast; // CastMx

    // The reader thread's own: what the program wrote before anyone took its output (a
    // FLAC or Ogg header written at start, while the cast still connects), handed to the
    // first taker.
    std::vector<uint8_t> Head;
    bool HeadDelivered = false;

    std::atomic<int64_t> CountIn{0}, CountOut{0}, QueueFail{0};
    std::thread Writer, Reader;
};
using TEncoderPtr = std::shared_ptr<TEncoder>;

// Never freed: the library's threads may still use them while the process exits.
std::mutex& gEncMx = *new std::mutex;
std::map<TSndHandle, TEncoderPtr>& Encoders() // gEncMx
{
    static auto* m = new std::map<TSndHandle, TEncoderPtr>;
    return *m;
}

TEncoderPtr FindEncoder(TSndHandle h)
{
    std::lock_guard g(gEncMx);
    auto it = Encoders().find(h);
    if (it == Encoders().end()) {
        SetError(sndErrHandle);
        return nullptr;
    }
    return it->second;
}

// ---- notifications: one thread, in order ----

struct TNotifier
{
    std::mutex Mx;
    std::condition_variable Cv;
    struct TItem
    {
        TSndHandle Handle;
        uint32_t Status;
        TSndEncodeNotifyProc Proc; // set: delivered even though the encoder is gone by then
        void* User;
    };
    std::deque<TItem> Items; // Mx
    std::once_flag Started;
};
TNotifier& Notifier()
{
    static auto* n = new TNotifier; // outlives static destruction: the thread is detached
    return *n;
}

void NotifierLoop()
{
    pthread_setname_np(pthread_self(), "SndEncNotify");
    auto& n = Notifier();
    for (;;) {
        TNotifier::TItem item;
        {
            std::unique_lock g(n.Mx);
            n.Cv.wait(g, [&] { return !n.Items.empty(); });
            item = n.Items.front();
            n.Items.pop_front();
        }
        if (item.Proc) {
            item.Proc(item.Handle, item.Status, item.User);
            continue;
        }
        TEncoderPtr e;
        {
            std::lock_guard g(gEncMx);
            auto it = Encoders().find(item.Handle);
            if (it != Encoders().end())
                e = it->second;
        }
        if (!e || e->Stopped)
            continue;
        TSndEncodeNotifyProc proc;
        void* user;
        {
            std::lock_guard g(e->NotifyMx);
            proc = e->Notify;
            user = e->NotifyUser;
        }
        if (proc)
            proc(item.Handle, item.Status, user);
    }
}

// ---- the data path ----

// Float to 16-bit, clipped (never wrapped).
inline int16_t ToS16(float v)
{
    const float s = std::nearbyint(v * 32768.f);
    return int16_t(std::clamp(s, -32768.f, 32767.f));
}

void EncoderDsp(TSndHandle, TSndHandle channel, float* buffer, int bytes, void* user)
{
    const auto handle = TSndHandle(reinterpret_cast<uintptr_t>(user));
    TEncoderPtr e;
    {
        std::lock_guard g(gEncMx);
        auto it = Encoders().find(handle);
        if (it == Encoders().end())
            return;
        e = it->second;
    }
    if (e->Paused || e->Stopped || e->InputEnded || bytes <= 0)
        return;
    const int samples = bytes / 4;
    int16_t pcm[4096];
    for (int done = 0; done < samples;) {
        const int n = std::min(samples - done, int(std::size(pcm)));
        for (int i = 0; i < n; i++)
            pcm[i] = ToS16(buffer[done + i]);
        done += n;
        const auto nb = size_t(n) * 2;
        e->CountIn += int64_t(nb);
        if (e->Proc) {
            e->Proc(e->Handle, channel, pcm, uint32_t(nb), e->User);
            continue;
        }
        {
            std::lock_guard g(e->Mx);
            const size_t cap = e->Queue.size();
            if (e->QSize + nb > cap) {
                e->QueueFail += int64_t(nb);
                continue;
            }
            size_t pos = (e->QHead + e->QSize) % cap;
            const auto* src = reinterpret_cast<const uint8_t*>(pcm);
            const size_t first = std::min(nb, cap - pos);
            std::memcpy(e->Queue.data() + pos, src, first);
            std::memcpy(e->Queue.data(), src + first, nb - first);
            e->QSize += nb;
        }
        e->Cv.notify_one();
    }
}

void FreeSync(TSndHandle, TSndHandle, uint32_t, void* user)
{
    const auto handle = TSndHandle(reinterpret_cast<uintptr_t>(user));
    if (TEncoderPtr e = FindEncoder(handle)) {
        // Terminated with its channel: whoever still listens is told, after the encoder has gone.
        TSndEncodeNotifyProc proc;
        void* user;
        {
            std::lock_guard g(e->NotifyMx);
            proc = e->Notify;
            user = e->NotifyUser;
        }
        SndEncodeStop(handle);
        if (proc)
            EncodeNotifyDirect(handle, SND_ENCODE_NOTIFY_FREE, proc, user);
    }
}

void ReaderLoop(TEncoder* e);
bool Spawn(const QStringList& args, TEncoder& e);

// On the writer: the running program gets the end of its input and delivers the rest of its
// output; then the next program takes over the same output (and cast). False when it cannot start.
bool SwitchProgram(TEncoder* e, const QStringList& AArgs)
{
    e->Switching = true;
    ::close(e->In);
    if (e->Reader.joinable())
        e->Reader.join(); // the old program's output is all delivered
    ::close(e->Out);
    int status = 0;
    waitpid(e->Pid, &status, 0);
    const bool ok = Spawn(AArgs, *e);
    if (ok)
        e->Reader = std::thread(ReaderLoop, e);
    else
        LogLine(QStringLiteral("Encoder could not start: %1").arg(AArgs.value(0)));
    e->Switching = false;
    return ok;
}

void WriterLoop(TEncoder* e)
{
    pthread_setname_np(pthread_self(), "SndEncWrite");
    RaiseAudioThread();
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        size_t n = 0;
        QStringList next;
        {
            std::unique_lock g(e->Mx);
            e->Cv.wait(g, [&] { return e->QSize > 0 || e->Stopped || e->InputEnded || !e->NextArgs.isEmpty(); });
            next.swap(e->NextArgs);
        }
        if (!next.isEmpty() && !e->Stopped && !SwitchProgram(e, next)) {
            e->Pid = 0;
            e->In = e->Out = -1;
            EncodeNotify(e->Handle, SND_ENCODE_NOTIFY_ENCODER);
            goto failed;
        }
        {
            std::unique_lock g(e->Mx);
            if (e->QSize == 0) {
                if (e->Stopped || e->InputEnded)
                    break; // stopped and drained
                continue;
            }
            const size_t cap = e->Queue.size();
            n = std::min(e->QSize, chunk.size());
            const size_t first = std::min(n, cap - e->QHead);
            std::memcpy(chunk.data(), e->Queue.data() + e->QHead, first);
            std::memcpy(chunk.data() + first, e->Queue.data(), n - first);
            e->QHead = (e->QHead + n) % cap;
            e->QSize -= n;
        }
        size_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(e->In, chunk.data() + off, n - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                goto done; // the program is gone; its reader reports it
            off += size_t(w);
        }
    }
done:
    ::close(e->In);
failed:
    std::lock_guard g(e->Mx);
    e->WriterDone = true;
    e->QSize = 0;
    e->Cv.notify_all();
}

// Hands the program's output to the cast and the sinks; on the reader thread.
void Deliver(TEncoder& e, const uint8_t* data, size_t bytes)
{
    std::shared_ptr<TSndCast> cast;
    {
        std::lock_guard g(e.CastMx);
        cast = e.Cast;
    }
    const auto send = [&](const uint8_t* d, size_t n) {
        if (n == 0)
            return;
        SndEncodeSinksDeliver(e.Handle, d, n);
        if (cast)
            CastSend(cast, d, n);
    };
    if (!e.HeadDelivered) {
        if (!cast && SndEncodeSinkCount(e.Handle) == 0) {
            const size_t keep = std::min(bytes, kHeadBytes - std::min(kHeadBytes, e.Head.size()));
            e.Head.insert(e.Head.end(), data, data + keep);
            return;
        }
        e.HeadDelivered = true;
        send(e.Head.data(), e.Head.size());
        e.Head = {};
    }
    send(data, bytes);
}

void ReaderLoop(TEncoder* e)
{
    pthread_setname_np(pthread_self(), "SndEncRead");
    RaiseAudioThread();
    std::vector<uint8_t> buf(16384);
    for (;;) {
        const ssize_t r = ::read(e->Out, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        if (e->Stopped)
            continue; // drained so that the program can finish
        e->CountOut += r;
        Deliver(*e, buf.data(), size_t(r));
    }
    if (e->Switching)
        return; // the next program carries on
    if (!e->Stopped)
        Deliver(*e, nullptr, 0); // a taker that came after the last output still gets the head
    e->Ended = true;
    if (!e->Stopped && !e->InputEnded)
        EncodeNotify(e->Handle, SND_ENCODE_NOTIFY_ENCODER);
}

// The program of a command line's first argument: Windows names map to the Debian programs;
// its own folder first, then the PATH.
QString ResolveProgram(const QString& arg0)
{
    const QFileInfo fi(arg0);
    QString name = fi.fileName();
    static const std::pair<const char*, const char*> map[] = {
        {"lame.exe", "lame"}, {"oggenc2.exe", "oggenc"}, {"oggenc.exe", "oggenc"},
        {"ffmpeg.exe", "ffmpeg"}, {"flac.exe", "flac"},  {"opusenc.exe", "opusenc"}};
    bool mapped = false;
    for (const auto& [win, deb] : map)
        if (name.compare(QLatin1String(win), Qt::CaseInsensitive) == 0) {
            name = QLatin1String(deb);
            mapped = true;
        }
    if (!mapped && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    if (arg0.contains(u'/')) {
        const QString dir = fi.path() + u'/';
        for (const QString& c : {dir + name, arg0}) {
            const QFileInfo f(c);
            if (f.isFile() && f.isExecutable())
                return c;
        }
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? arg0 : onPath;
}

// Starts the program with pipes on its standard input and output (standard error discarded).
bool Spawn(const QStringList& args, TEncoder& e)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    std::vector<QByteArray> raw;
    for (const QString& a : args)
        raw.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : raw)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = 0;
    const int err = SpawnClean(&pid, &fa, argv.data(), false);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (err != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    // A program that dies must not take us down with SIGPIPE: the write answers EPIPE.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    // A link of the chain to the listeners as much as our own threads: ranked with them.
    SetProcessRealTime(pid, kAudioPriority);
    e.Pid = pid;
    e.In = in[1];
    e.Out = out[0];
    return true;
}

// Gives the encoder its handle and channel. Called before its threads start: they read
// these without a lock.
bool Prepare(TEncoder& e, TSndHandle channel)
{
    TSndChannelInfo info;
    if (!SndChannelGetInfo(channel, &info))
        return false;
    e.Handle = NewHandle();
    e.Channel = channel;
    e.Chans = info.Chans;
    e.Rate = info.Freq;
    return true;
}

// Registers a prepared encoder and puts it on its channel.
TSndHandle Attach(const TEncoderPtr& e, TSndHandle channel, uint32_t flags)
{
    e->Paused = flags & SND_ENCODE_PAUSE;
    {
        std::lock_guard g(gEncMx);
        Encoders()[e->Handle] = e;
    }
    SndEncodeSinksOpen(e->Handle);
    void* user = reinterpret_cast<void*>(uintptr_t(e->Handle));
    e->Dsp = SndChannelSetDSP(channel, EncoderDsp, user, kLastPriority);
    if (flags & SND_ENCODE_AUTOFREE)
        e->FreeSync = SndChannelSetSync(channel, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, FreeSync, user);
    SetError(sndOk);
    return e->Handle;
}

// Lets the program finish, then reaps it; kills it when it does not end in time. The
// thread is not joined: it holds the encoder's record and reads nothing else, and ends
// within seconds.
void Retire(TEncoderPtr e)
{
    std::thread([e] {
        pthread_setname_np(pthread_self(), "SndEncRetire");
        if (e->Writer.joinable()) {
            {
                std::unique_lock g(e->Mx);
                if (!e->Cv.wait_for(g, std::chrono::seconds(5), [&] { return e->WriterDone; }) && e->Pid > 0)
                    ::kill(e->Pid, SIGKILL);
            }
            e->Writer.join();
        }
        if (e->Pid > 0) {
            int status = 0;
            for (int i = 0; i < 500 && waitpid(e->Pid, &status, WNOHANG) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(e->Pid, &status, WNOHANG) == 0) {
                ::kill(e->Pid, SIGKILL);
                waitpid(e->Pid, &status, 0);
            }
        }
        if (e->Reader.joinable())
            e->Reader.join();
        if (e->Out >= 0)
            ::close(e->Out);
    }).detach();
}

} // namespace

void EncodeNotifyDirect(TSndHandle encoder, uint32_t status, TSndEncodeNotifyProc proc, void* user)
{
    auto& n = Notifier();
    std::call_once(n.Started, [] { std::thread(NotifierLoop).detach(); });
    {
        std::lock_guard g(n.Mx);
        n.Items.push_back({encoder, status, proc, user});
    }
    n.Cv.notify_one();
}

void EncodeNotify(TSndHandle encoder, uint32_t status)
{
    EncodeNotifyDirect(encoder, status, nullptr, nullptr);
}

} // namespace snd

QString SndEncodeResolveProgram(const QString& arg0)
{
    return snd::ResolveProgram(arg0);
}


using namespace snd;

TSndHandle SndEncodeStart(TSndHandle channel, const QString& cmdline, uint32_t flags)
{
    if (!Lookup(channel))
        return 0;
    QStringList args = SplitCommandLine(cmdline);
    if (args.isEmpty())
        return Fail(sndErrFileOpen), 0;
    args[0] = ResolveProgram(args[0]);
    auto e = std::make_shared<TEncoder>();
    if (!Prepare(*e, channel))
        return Fail(sndErrHandle), 0;
    e->Queue.resize(size_t(std::max(1, e->Rate) * std::max(1, e->Chans) * 2 * kQueueSeconds));
    if (!Spawn(args, *e)) {
        LogLine(QStringLiteral("Encoder could not start: %1").arg(args[0]));
        return Fail(sndErrFileOpen), 0;
    }
    e->Writer = std::thread(WriterLoop, e.get());
    e->Reader = std::thread(ReaderLoop, e.get());
    const TSndHandle h = Attach(e, channel, flags);
    if (!h) {
        e->Stopped = true;
        e->Cv.notify_all();
        Retire(e);
        return Fail(sndErrHandle), 0;
    }
    return h;
}

TSndHandle SndEncodeStartUser(TSndHandle channel, uint32_t flags, TSndEncodeProc proc, void* user)
{
    if (!Lookup(channel))
        return 0;
    if (!proc)
        return Fail(sndErrIllParam), 0;
    auto e = std::make_shared<TEncoder>();
    e->Proc = proc;
    e->User = user;
    if (!Prepare(*e, channel))
        return Fail(sndErrHandle), 0;
    return Attach(e, channel, flags);
}

bool SndEncodeStopWait(TSndHandle encoder, int timeoutMs)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return false;
    {
        std::lock_guard g(e->Mx);
        e->InputEnded = true;
    }
    e->Cv.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!e->Ended && e->Pid > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return SndEncodeStop(encoder);
}

bool SndEncodeRestartProgram(TSndHandle encoder, const QString& cmdline)
{
    TEncoderPtr e = FindEncoder(encoder);
    if (!e || e->Proc)
        return Fail(sndErrHandle), false;
    QStringList args = SplitCommandLine(cmdline);
    if (args.isEmpty())
        return Fail(sndErrIllParam), false;
    args[0] = ResolveProgram(args[0]);
    {
        std::lock_guard g(e->Mx);
        if (e->Stopped || e->InputEnded || e->WriterDone)
            return Fail(sndErrEnded), false;
        e->NextArgs = args;
    }
    e->Cv.notify_all();
    SetError(sndOk);
    return true;
}

bool SndEncodeSetPaused(TSndHandle encoder, bool paused)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return false;
    e->Paused = paused;
    SetError(sndOk);
    return true;
}

bool SndEncodeStop(TSndHandle encoder)
{
    TEncoderPtr e;
    {
        std::lock_guard g(gEncMx);
        auto it = Encoders().find(encoder);
        if (it == Encoders().end())
            return Fail(sndErrHandle);
        e = it->second;
        Encoders().erase(it);
    }
    e->Stopped = true;
    SndChannelRemoveDSP(e->Channel, e->Dsp); // fails quietly when the channel is being freed
    if (e->FreeSync)
        SndChannelRemoveSync(e->Channel, e->FreeSync);
    {
        std::lock_guard g(e->Mx);
    }
    e->Cv.notify_all();
    std::shared_ptr<TSndCast> cast;
    {
        std::lock_guard g(e->CastMx);
        cast = std::move(e->Cast);
    }
    if (cast)
        CastClose(cast);
    SndEncodeSinksClose(encoder);
    Retire(e);
    SetError(sndOk);
    return true;
}

int SndEncodeIsActive(TSndHandle encoder)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return sndEncodeStopped;
    SetError(sndOk);
    if (e->Ended)
        return sndEncodeStopped;
    return e->Paused ? sndEncodePaused : sndEncodeActive;
}

bool SndEncodeSetNotify(TSndHandle encoder, TSndEncodeNotifyProc proc, void* user)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return false;
    std::lock_guard g(e->NotifyMx);
    e->Notify = proc;
    e->NotifyUser = user;
    SetError(sndOk);
    return true;
}

int64_t SndEncodeGetCount(TSndHandle encoder, int kind)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return -1;
    SetError(sndOk);
    std::shared_ptr<TSndCast> cast;
    {
        std::lock_guard g(e->CastMx);
        cast = e->Cast;
    }
    switch (kind) {
    case sndEncodeCountIn:
        return e->CountIn;
    case sndEncodeCountOut:
        return e->CountOut;
    case sndEncodeCountQueue: {
        std::lock_guard g(e->Mx);
        return int64_t(e->QSize);
    }
    case sndEncodeCountQueueLimit:
        return int64_t(e->Queue.size());
    case sndEncodeCountQueueFail:
        return e->QueueFail;
    case sndEncodeCountCast:
        return cast ? CastSentBytes(*cast) : (Fail(sndErrNotAvail), -1);
    case sndEncodeCountCastDropped:
        return cast ? CastDroppedBytes(*cast) : (Fail(sndErrNotAvail), -1);
    default:
        return Fail(sndErrIllParam), -1;
    }
}

TSndHandle SndEncodeGetChannel(TSndHandle encoder)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return 0;
    SetError(sndOk);
    return e->Channel;
}

pid_t SndEncodeGetProcess(TSndHandle encoder)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return 0;
    SetError(sndOk);
    return e->Pid;
}

bool SndEncodeCastInit(TSndHandle encoder, const QByteArray& server, const QByteArray& pass,
                       const QByteArray& content, const QByteArray& name, const QByteArray& url,
                       const QByteArray& genre, const QByteArray& desc, const QByteArray& headers, int bitrate,
                       bool pub)
{
    auto e = FindEncoder(encoder);
    if (!e)
        return false;
    if (e->Proc)
        return Fail(sndErrNotAvail);
    TSndCastParams p{server, pass, content, name, url, genre, desc, headers, bitrate, pub};
    auto cast = CastConnect(encoder, p);
    if (!cast)
        return false;
    if (e->Stopped) {
        CastClose(cast);
        return Fail(sndErrHandle);
    }
    std::shared_ptr<TSndCast> old;
    {
        std::lock_guard g(e->CastMx);
        old = std::exchange(e->Cast, cast);
    }
    if (old)
        CastClose(old);
    SetError(sndOk);
    return true;
}

namespace {
std::shared_ptr<TSndCast> CastOf(TSndHandle encoder, TEncoderPtr& e)
{
    e = FindEncoder(encoder);
    if (!e)
        return nullptr;
    std::lock_guard g(e->CastMx);
    return e->Cast;
}
} // namespace

bool SndEncodeCastSetTitle(TSndHandle encoder, const QByteArray& title, const QByteArray& url)
{
    TEncoderPtr e;
    auto cast = CastOf(encoder, e);
    if (!e)
        return false;
    if (!cast) {
        SndEncodeSinksDeliverTitle(encoder, title);
        SetError(sndOk);
        return true;
    }
    return CastSetTitle(cast, title, url);
}

bool SndEncodeCastSendMeta(TSndHandle encoder, uint32_t type, const QByteArray& data)
{
    TEncoderPtr e;
    auto cast = CastOf(encoder, e);
    if (!e)
        return false;
    if (!cast)
        return Fail(sndErrNotAvail);
    return CastSendMeta(cast, type, data);
}

QByteArray SndEncodeCastGetStats(TSndHandle encoder, int type, const QByteArray& pass)
{
    TEncoderPtr e;
    auto cast = CastOf(encoder, e);
    if (!e)
        return {};
    if (!cast)
        return Fail(sndErrNotAvail), QByteArray();
    return CastStats(cast, type, pass);
}
