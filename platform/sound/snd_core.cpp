// The library's process-wide parts: handles and their registry, errors, options,
// locks and rings, the sync thread, membership of mixers, the log. The channel
// itself (its pull pipeline and public calls) is in snd_channel.cpp.
#include "platform/sound/snd_core.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/snd_device.h"
#include "platform/sound/snd_log.h"
#include "platform/sys/sys_thread.h"

#include <QMap>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <semaphore>
#include <unordered_map>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace snd {

namespace {
thread_local int tError = 0;
thread_local bool tRealTime = false;
thread_local int tThreadId = 0;

struct TRegistry
{
    TSndLock Lock;
    std::unordered_map<TSndHandle, TSndChannelPtr> Chans;
    std::unordered_map<TSndHandle, TSndHandle> Subs;
};
// Process-wide objects live until the process ends: the sync thread may still use them during exit.
TRegistry& Reg()
{
    static TRegistry* r = new TRegistry;
    return *r;
}
std::atomic<uint32_t> gNextHandle{0x10001};

std::mutex gConfigMx;
// The logarithmic volume curve (sndConfigCurve), read by the mixing threads without a lock.
std::atomic<bool> gLogCurve{false};
// The resampling quality (sndConfigSrcQuality), read when a source joins a mixer, on a mixing thread too.
std::atomic<int> gSrcQuality{2};
QMap<int, int>& ConfigMap()
{
    static QMap<int, int>& m =
        *new QMap<int, int>{{sndConfigBuffer, 500},       {sndConfigNetBuffer, 5000}, {sndConfigNetPrebuf, 75},
                            {sndConfigNetTimeout, 5000},  {sndConfigSrcQuality, 2},   {sndConfigAsyncFile, 65536},
                            {sndConfigSplitBuffer, 2000}, {sndConfigFloatDsp, 1}};
    return m;
}
QMap<int, QString>& ConfigStrMap()
{
    static QMap<int, QString>* m = new QMap<int, QString>;
    return *m;
}

// The sync thread: deferred syncs, frees requested from inside the mixing, and
// the graveyard of freed channels that a reader may still hold.
struct TWorker
{
    TSndQueue<TSndSyncEvent, 4096> Syncs;
    TSndQueue<TSndHandle, 1024> Frees;
    std::counting_semaphore<16> Wake{0};
    std::atomic<bool> WakePending{false}; // one release per wake-up, so the semaphore never overflows
    std::mutex GraveMx;
    std::vector<TSndChannelPtr> Grave;
    std::once_flag Started;
    std::thread Thread;
};
TWorker& Worker()
{
    static TWorker* w = new TWorker;
    return *w;
}

void Sweep()
{
    for (const auto& ch : AllChannels())
        if (ch->FKind == skMixer && ch->FLock.try_lock()) {
            static_cast<TSndMixer*>(ch.get())->Purge();
            ch->FLock.unlock();
        }
    std::vector<TSndChannelPtr> dying;
    {
        std::lock_guard g(Worker().GraveMx);
        auto& grave = Worker().Grave;
        for (auto it = grave.begin(); it != grave.end();) {
            if (it->use_count() == 1) {
                dying.push_back(std::move(*it));
                it = grave.erase(it);
            } else
                ++it;
        }
    }
    dying.clear(); // destroyed outside the lock
}

void WorkerLoop()
{
    pthread_setname_np(pthread_self(), "SndSync");
    auto lastSweep = std::chrono::steady_clock::now();
    for (;;) {
        Worker().Wake.try_acquire_for(std::chrono::milliseconds(20));
        Worker().WakePending = false;
        TSndSyncEvent e;
        while (Worker().Syncs.Pop(e)) {
            if (SubOwner(e.Sync) == 0)
                continue; // removed meanwhile
            e.Proc(e.Sync, e.Channel, e.Data, e.User);
        }
        TSndHandle h;
        while (Worker().Frees.Pop(h))
            FreeChannel(h);
        auto now = std::chrono::steady_clock::now();
        if (now - lastSweep > std::chrono::milliseconds(100)) {
            lastSweep = now;
            Sweep();
        }
    }
}
} // namespace

void SetError(int code)
{
    tError = code;
}
int ThreadId()
{
    if (tThreadId == 0) {
        // A forked child's thread has an id of its own.
        [[maybe_unused]] static const bool reset = pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; }) == 0;
        tThreadId = int(::gettid());
    }
    return tThreadId;
}
bool InRealTime()
{
    return tRealTime;
}
void SetRealTime(bool on)
{
    tRealTime = on;
}

namespace {
long Futex(std::atomic<int>* AWord, int AOp)
{
    return ::syscall(SYS_futex, reinterpret_cast<int*>(AWord), AOp, 0, nullptr, nullptr, 0);
}
} // namespace

bool TSndLock::HeldByMe() const
{
    return (FOwner.load(std::memory_order_acquire) & FUTEX_TID_MASK) == ThreadId();
}

void TSndLock::lock()
{
    const int me = ThreadId();
    if ((FOwner.load(std::memory_order_relaxed) & FUTEX_TID_MASK) == me) {
        FDepth++;
        return;
    }
    for (int spins = 0; spins < 100; spins++) {
        int expected = 0;
        if (FOwner.load(std::memory_order_relaxed) == 0 &&
            FOwner.compare_exchange_weak(expected, me, std::memory_order_acquire)) {
            FDepth = 1;
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // The kernel queues us by priority, lends it to the holder and hands the lock over.
    for (;;) {
        int expected = 0;
        if (FOwner.compare_exchange_strong(expected, me, std::memory_order_acquire))
            break;
        if (Futex(&FOwner, FUTEX_LOCK_PI_PRIVATE) == 0) {
            FOwner.load(std::memory_order_acquire); // pairs with the release in unlock
            break;
        }
        // EINTR, or EAGAIN while the holder exits: try again. Anything else (a kernel without
        // the call) leaves us to yield between tries.
        if (errno != EINTR && errno != EAGAIN)
            std::this_thread::yield();
    }
    FDepth = 1;
}

bool TSndLock::try_lock()
{
    const int me = ThreadId();
    if ((FOwner.load(std::memory_order_relaxed) & FUTEX_TID_MASK) == me) {
        FDepth++;
        return true;
    }
    int expected = 0;
    if (!FOwner.compare_exchange_strong(expected, me, std::memory_order_acquire))
        return false;
    FDepth = 1;
    return true;
}

void TSndLock::unlock()
{
    if (--FDepth != 0)
        return;
    int expected = ThreadId();
    if (FOwner.compare_exchange_strong(expected, 0, std::memory_order_release))
        return;
    // A waiter queued in the kernel: it gets the lock from there.
    FOwner.fetch_or(0, std::memory_order_release);
    Futex(&FOwner, FUTEX_UNLOCK_PI_PRIVATE);
}

namespace {
// Freed rings' buffers, by size in floats: at most kBuffers of them and kFloats in all (a few streams'
// one-second rings). Never destroyed, so that a ring freed while the program exits still finds it.
struct TRingPool
{
    static constexpr size_t kBuffers = 8, kFloats = size_t(4) << 20;
    std::mutex Lock;
    std::vector<std::pair<size_t, std::unique_ptr<float[]>>> Free; // Lock
    size_t Held = 0;                                               // Lock: floats in Free
};
TRingPool& RingPool()
{
    static auto* pool = new TRingPool;
    return *pool;
}
} // namespace

std::unique_ptr<float[]> TSndRing::Take(size_t floats)
{
    if (floats == 0)
        return nullptr;
    TRingPool& pool = RingPool();
    {
        std::lock_guard g(pool.Lock);
        for (size_t i = pool.Free.size(); i-- > 0;) // the latest first: the likeliest still in the caches
            if (pool.Free[i].first == floats) {
                auto buf = std::move(pool.Free[i].second);
                pool.Free.erase(pool.Free.begin() + ptrdiff_t(i));
                pool.Held -= floats;
                return buf;
            }
    }
    return std::unique_ptr<float[]>(new float[floats]);
}

void TSndRing::GiveBack(std::unique_ptr<float[]> buf, size_t floats)
{
    if (!buf || floats > TRingPool::kFloats)
        return;
    TRingPool& pool = RingPool();
    std::unique_ptr<float[]> oldest; // freed after the lock, as buf is when the pool does not take it
    std::unique_lock g(pool.Lock, std::try_to_lock);
    if (!g.owns_lock())
        return;
    if (pool.Free.size() == TRingPool::kBuffers || pool.Held + floats > TRingPool::kFloats) {
        pool.Held -= pool.Free.front().first;
        oldest = std::move(pool.Free.front().second);
        pool.Free.erase(pool.Free.begin());
    }
    if (pool.Held + floats > TRingPool::kFloats)
        return;
    pool.Free.reserve(TRingPool::kBuffers);
    pool.Free.emplace_back(floats, std::move(buf));
    pool.Held += floats;
}

size_t TSndRing::Available() const
{
    size_t w = FWr.load(std::memory_order_acquire), r = FRd.load(std::memory_order_acquire);
    return w >= r ? w - r : w + FSize - r;
}

size_t TSndRing::Write(const float* src, size_t n)
{
    n = std::min(n, Space());
    size_t w = FWr.load(std::memory_order_relaxed), size = FSize;
    size_t first = std::min(n, size - w);
    std::memcpy(FBuf.get() + w, src, first * sizeof(float));
    std::memcpy(FBuf.get(), src + first, (n - first) * sizeof(float));
    FWr.store((w + n) % size, std::memory_order_release);
    return n;
}

float* TSndRing::WriteSpan(size_t* n)
{
    const size_t w = FWr.load(std::memory_order_relaxed);
    *n = std::min(Space(), FSize - w);
    return FBuf.get() + w;
}

void TSndRing::Commit(size_t n)
{
    FWr.store((FWr.load(std::memory_order_relaxed) + std::min(n, Space())) % FSize, std::memory_order_release);
}

size_t TSndRing::Read(float* dst, size_t n)
{
    n = std::min(n, Available());
    size_t r = FRd.load(std::memory_order_relaxed), size = FSize;
    size_t first = std::min(n, size - r);
    std::memcpy(dst, FBuf.get() + r, first * sizeof(float));
    std::memcpy(dst + first, FBuf.get(), (n - first) * sizeof(float));
    FRd.store((r + n) % size, std::memory_order_release);
    return n;
}

float* TSndRing::Peek(size_t from, size_t n)
{
    const size_t at = FRd.load(std::memory_order_relaxed) + from, size = FSize;
    if (at + n > size) { // the part past the end, from the buffer's start
        const size_t wrapped = std::max(at, size);
        std::memcpy(FBuf.get() + wrapped, FBuf.get() + (wrapped - size), (at + n - wrapped) * sizeof(float));
    }
    return FBuf.get() + at;
}

size_t TSndRing::Skip(size_t n)
{
    n = std::min(n, Available());
    FRd.store((FRd.load(std::memory_order_relaxed) + n) % FSize, std::memory_order_release);
    return n;
}

// ---- registry ----

TSndHandle NewHandle()
{
    return gNextHandle++;
}

TSndHandle Register(const TSndChannelPtr& ch)
{
    EnsureWorker();
    ch->FHandle = NewHandle();
    std::lock_guard g(Reg().Lock);
    Reg().Chans[ch->FHandle] = ch;
    return ch->FHandle;
}

TSndChannelPtr Lookup(TSndHandle h)
{
    {
        std::lock_guard g(Reg().Lock);
        auto it = Reg().Chans.find(h);
        if (it != Reg().Chans.end())
            return it->second;
    }
    SetError(sndErrHandle);
    return nullptr;
}

void RegisterSub(TSndHandle sub, TSndHandle channel)
{
    std::lock_guard g(Reg().Lock);
    Reg().Subs[sub] = channel;
}

TSndHandle SubOwner(TSndHandle sub)
{
    std::lock_guard g(Reg().Lock);
    auto it = Reg().Subs.find(sub);
    return it == Reg().Subs.end() ? 0 : it->second;
}

void UnregisterSub(TSndHandle sub)
{
    std::lock_guard g(Reg().Lock);
    Reg().Subs.erase(sub);
}

std::vector<TSndChannelPtr> AllChannels()
{
    std::vector<TSndChannelPtr> out;
    std::lock_guard g(Reg().Lock);
    out.reserve(Reg().Chans.size());
    for (auto& [h, ch] : Reg().Chans)
        out.push_back(ch);
    return out;
}

namespace {
TSndLock gMembership; // guards TSndChannel::FMixer / FSource; a leaf lock
} // namespace

std::shared_ptr<TSndMixer> MixerOf(TSndChannel* ch)
{
    std::lock_guard g(gMembership);
    if (!ch->FMixer)
        return nullptr;
    return std::static_pointer_cast<TSndMixer>(ch->FMixer->shared_from_this());
}

void DetachSource(TSndMixer* mixer, TSndSource* s)
{
    if (s->Removed)
        return;
    s->Removed = true;
    {
        std::lock_guard g(gMembership);
        s->Chan->FMixer = nullptr;
        s->Chan->FSource = nullptr;
    }
    {
        std::lock_guard g(s->Chan->FLock);
        s->Chan->FHeardSyncs = false;
    }
    if (s->Flags & SND_MIXER_CHAN_AUTOFREE) {
        if (InRealTime() || mixer->FInMix)
            FreeLater(s->Chan->FHandle);
        else
            FreeChannel(s->Chan->FHandle);
    }
}

void AttachSource(TSndMixer* mixer, TSndSource* s)
{
    {
        std::lock_guard g(gMembership);
        s->Chan->FMixer = mixer;
        s->Chan->FSource = s;
    }
    std::lock_guard g(s->Chan->FLock);
    s->Chan->FHeardSyncs = true;
}

bool FreeChannel(TSndHandle h)
{
    TSndChannelPtr ch;
    {
        std::lock_guard g(Reg().Lock);
        auto it = Reg().Chans.find(h);
        if (it == Reg().Chans.end())
            return Fail(sndErrHandle);
        ch = it->second;
        Reg().Chans.erase(it);
    }
    ch->FFreed = true;
    if (auto m = MixerOf(ch.get())) {
        std::lock_guard g(m->FLock);
        if (ch->FMixer == m.get() && ch->FSource) {
            ch->FSource->Flags &= ~SND_MIXER_CHAN_AUTOFREE;
            DetachSource(m.get(), ch->FSource);
        }
    }
    ch->OnFree(); // mixers detach (and free auto-free) sources, splits leave their group, readers stop
    std::vector<TSndHandle> splits;
    std::vector<TSndHandle> subs;
    {
        std::lock_guard g(ch->FLock);
        ch->FireSyncs(SND_SYNC_FREE, 0);
        for (auto& s : ch->FSyncs)
            subs.push_back(s->Handle);
        for (auto& c : ch->FChain)
            subs.push_back(c->Handle);
        for (auto& t : ch->FTaps)
            subs.push_back(t->Handle);
    }
    for (auto s : subs)
        UnregisterSub(s);
    SplitsOfSource(ch.get(), splits);
    for (auto s : splits)
        FreeChannel(s);
    {
        std::lock_guard g(Worker().GraveMx);
        Worker().Grave.push_back(std::move(ch));
    }
    SetError(sndOk);
    return true;
}

namespace {
void WakeWorker()
{
    if (!Worker().WakePending.exchange(true))
        Worker().Wake.release();
}
} // namespace

void FreeLater(TSndHandle h)
{
    Worker().Frees.Push(h);
    WakeWorker();
}

void PostSync(const TSndSyncEvent& e)
{
    if (Worker().Syncs.Push(e))
        WakeWorker();
}

void EnsureWorker()
{
    std::call_once(Worker().Started, [] {
        Worker().Thread = std::thread(WorkerLoop);
        Worker().Thread.detach(); // runs to the process's end on the never-freed worker record
    });
}

int Config(int option)
{
    std::lock_guard g(gConfigMx);
    return ConfigMap().value(option, 0);
}

QString ConfigStr(int option)
{
    std::lock_guard g(gConfigMx);
    return ConfigStrMap().value(option);
}

bool LogVolumeCurve()
{
    return gLogCurve.load(std::memory_order_relaxed);
}

int SrcQuality()
{
    return gSrcQuality.load(std::memory_order_relaxed);
}

// ---- log ----

namespace {
std::mutex gLogMx;
TSndLogProc gLogProc = nullptr; // gLogMx
void* gLogUser = nullptr;       // gLogMx
} // namespace

bool RaiseAudioThread()
{
    if (TThread::RaiseToRealTime(kAudioPriority))
        return true;
    static std::atomic<bool> told{false};
    const int err = errno;
    if (!told.exchange(true))
        LogLine(QStringLiteral("Real-time scheduling not allowed (%1): the audio threads run at the program's priority")
                    .arg(QString::fromLocal8Bit(std::strerror(err))));
    return false;
}

void LogLine(const QString& line)
{
    std::lock_guard g(gLogMx);
    if (gLogProc)
        gLogProc(line, gLogUser);
    else
        qWarning("%s", qPrintable(line));
}

} // namespace snd

using namespace snd;

void SndSetLogProc(TSndLogProc proc, void* user)
{
    std::lock_guard g(gLogMx);
    gLogProc = proc;
    gLogUser = user;
    SetError(sndOk);
}

// ---- public: global ----

bool SndRaiseAudioThread()
{
    return snd::RaiseAudioThread();
}

int SndErrorGetCode()
{
    return tError;
}

bool SndSetConfig(int option, int value)
{
    if (option == sndConfigSrcQuality && (value < 0 || value > 4))
        return Fail(sndErrIllParam);
    if (option == sndConfigCurve)
        gLogCurve.store(value != 0, std::memory_order_relaxed);
    if (option == sndConfigSrcQuality)
        gSrcQuality.store(value, std::memory_order_relaxed);
    std::lock_guard g(gConfigMx);
    ConfigMap()[option] = value;
    SetError(sndOk);
    return true;
}

int SndGetConfig(int option)
{
    SetError(sndOk);
    return Config(option);
}

bool SndSetConfigStr(int option, const QString& value)
{
    std::lock_guard g(gConfigMx);
    ConfigStrMap()[option] = value;
    SetError(sndOk);
    return true;
}

QString SndGetConfigStr(int option)
{
    SetError(sndOk);
    return ConfigStr(option);
}

int SndGetHandleCount()
{
    std::lock_guard g(Reg().Lock);
    SetError(sndOk);
    return int(Reg().Chans.size() + Reg().Subs.size());
}

float SndGetCPU()
{
    // The busy share since the previous call (at least 100 ms apart; closer calls get the last figure).
    static std::mutex mx;
    static int64_t lastWall = 0, lastBusy = 0;
    static float last = 0;
    std::lock_guard g(mx);
    const int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(), busy = SndLoadBusyNs();
    if (lastWall == 0) {
        lastWall = wall;
        lastBusy = busy;
    } else if (wall - lastWall >= 100'000'000) {
        last = float(double(busy - lastBusy) * 100.0 / double(wall - lastWall));
        lastWall = wall;
        lastBusy = busy;
    }
    SetError(sndOk);
    return last + SndChannelDeviceCPU();
}
