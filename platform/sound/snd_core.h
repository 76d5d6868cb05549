#pragma once

// Internal objects of the sound library: the handle registry, channels and the
// lock-free helpers the mixing relies on. Only platform/sound includes this.
//
// Locks: a channel's FLock guards what the reading thread and callers share of it;
// a mixer's FLock also guards its sources' entries (TSndSource). A thread locks a
// parent before its children (mixer before sources, split before its source),
// never the other way round; gMembership (snd_core.cpp) is a leaf lock.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/snd_resample.h"
#include "platform/sound/sound.h"

namespace snd {

constexpr int kMaxBlock = 4096; // frames made in one go; longer reads are split
constexpr int kMaxChans = 32;

void SetError(int code);
inline bool Fail(int code)
{
    SetError(code);
    return false;
}
int ThreadId(); // the kernel's id of the calling thread
// True on threads that must never wait (device render callbacks, the "No sound" pull thread).
bool InRealTime();
void SetRealTime(bool on);
// The real-time priority of the threads that carry the mix to an output and of the encoders they
// feed: low, below a sound server's own.
constexpr int kAudioPriority = 10;
// TThread::RaiseToRealTime(kAudioPriority), logging once where the system does not allow it.
bool RaiseAudioThread();

// Recursive lock: held briefly by callers, and by the reading thread while it makes a
// channel's data. Spins a little, then sleeps on a priority-inheriting futex: a real-time
// mixing thread that waits lends its priority to the holder, and never spins against a
// holder that its own priority keeps off the processor.
class TSndLock
{
public:
    void lock();
    void unlock();
    bool try_lock();
    bool HeldByMe() const;

private:
    std::atomic<int> FOwner{0}; // the holder's kernel thread id, with the futex's waiter bit
    int FDepth = 0;             // only the owning thread
};

// Bounded multi-producer multi-consumer queue; Push fails when full, never allocates.
template <class T, size_t N> class TSndQueue
{
public:
    TSndQueue()
    {
        for (size_t i = 0; i < N; i++)
            FCells[i].Seq.store(i, std::memory_order_relaxed);
    }
    bool Push(const T& v)
    {
        size_t pos = FEnq.load(std::memory_order_relaxed);
        Cell* c;
        for (;;) {
            c = &FCells[pos % N];
            size_t seq = c->Seq.load(std::memory_order_acquire);
            intptr_t dif = intptr_t(seq) - intptr_t(pos);
            if (dif == 0) {
                if (FEnq.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (dif < 0)
                return false;
            else
                pos = FEnq.load(std::memory_order_relaxed);
        }
        c->Data = v;
        c->Seq.store(pos + 1, std::memory_order_release);
        return true;
    }
    bool Pop(T& v)
    {
        size_t pos = FDeq.load(std::memory_order_relaxed);
        Cell* c;
        for (;;) {
            c = &FCells[pos % N];
            size_t seq = c->Seq.load(std::memory_order_acquire);
            intptr_t dif = intptr_t(seq) - intptr_t(pos + 1);
            if (dif == 0) {
                if (FDeq.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (dif < 0)
                return false;
            else
                pos = FDeq.load(std::memory_order_relaxed);
        }
        v = c->Data;
        c->Seq.store(pos + N, std::memory_order_release);
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> Seq;
        T Data;
    };
    Cell FCells[N];
    std::atomic<size_t> FEnq{0}, FDeq{0};
};

// Single-producer single-consumer ring of floats.
class TSndRing
{
public:
    explicit TSndRing(size_t capacity = 0) { Resize(capacity); }
    ~TSndRing() { GiveBack(std::move(FBuf), FSize + FMirror); }
    TSndRing(const TSndRing&) = delete;
    TSndRing& operator=(const TSndRing&) = delete;
    // Not thread-safe: neither side may run; allocates and may lock, never inside the mixing. The samples are
    // left unset: only what the producer has written is ever read, so a stream's open does not fill its ring.
    // `mirror` floats of room past the end let Peek show a run that wraps as one.
    void Resize(size_t capacity, size_t mirror = 0)
    {
        if (capacity + 1 != FSize || mirror != FMirror) {
            GiveBack(std::move(FBuf), FSize + FMirror);
            FBuf = Take(capacity + 1 + mirror);
            FSize = capacity + 1;
            FMirror = mirror;
            // Touched here, so that the consumer's first wrapped Peek (in the mixing) takes no page faults.
            std::fill_n(FBuf.get() + FSize, FMirror, 0.f);
        }
        Reset();
    }
    size_t Capacity() const { return FSize - 1; }
    size_t Available() const;
    size_t Space() const { return Capacity() - Available(); }
    size_t Write(const float* src, size_t n); // writes what fits
    // The producer's free part up to the buffer's end, for writing in place; Commit(n) then hands n of it over.
    float* WriteSpan(size_t* n);
    void Commit(size_t n);
    size_t Read(float* dst, size_t n);
    size_t Skip(size_t n);
    // Consumer: the filled floats [from, from + n) past the read position, in place and as one run (what
    // wraps is copied into the mirror room, so from + n must fit there); they stay filled until Skip.
    float* Peek(size_t from, size_t n);
    // Keeps the first `keep` filled floats and drops the rest, as Reset drops all; neither side may run.
    void Truncate(size_t keep) { FWr.store((FRd.load() + keep) % FSize); }
    void Reset()
    {
        FRd.store(0);
        FWr.store(0);
    }

private:
    // Buffers of freed rings are kept (a few, in a pool shared by all rings) for the next ring of the same
    // size: a stream opened for each track then writes into pages already mapped instead of faulting in a
    // fresh buffer's. Take allocates when none fits; GiveBack never waits for the pool (it frees instead).
    static std::unique_ptr<float[]> Take(size_t floats);
    static void GiveBack(std::unique_ptr<float[]> buf, size_t floats);

    std::unique_ptr<float[]> FBuf;      // producer writes the free part, consumer reads the filled part
    size_t FSize = 0;                   // of FBuf: the capacity and one slot that tells full from empty
    size_t FMirror = 0;                 // and the room after it that Peek copies a wrapped run's start into
    // FRd: consumer only writes it; FWr: producer only writes it. Each on a cache line of its own, so that one
    // side's stores do not take the line the other side's index sits on.
    alignas(64) std::atomic<size_t> FRd{0};
    alignas(64) std::atomic<size_t> FWr{0};
};

// A sample-accurate linear ramp of one attribute.
struct TSndRamp
{
    float Value = 0;
    float Target = 0;
    float Step = 0;
    int64_t Left = 0; // frames until the target
    void Set(float v)
    {
        Value = Target = v;
        Left = 0;
    }
    void Slide(float target, int64_t frames)
    {
        Target = target;
        if (frames <= 0) {
            Set(target);
            return;
        }
        Left = frames;
        Step = (target - Value) / float(frames);
    }
    bool Sliding() const { return Left > 0; }
    // Value for the next frame, advancing the ramp; true in `ended` when it just reached its target.
    float Next(bool& ended)
    {
        float v = Value;
        if (Left > 0) {
            if (--Left == 0) {
                Value = Target;
                ended = true;
            } else
                Value += Step;
        }
        return v;
    }
};

class TSndEffect;
// Entries of a channel's chain and syncs: guarded by that channel's FLock.
struct TSndChainItem
{
    TSndHandle Handle = 0;
    int Priority = 0;
    uint64_t Seq = 0;
    TSndDspProc Proc = nullptr;
    void* User = nullptr;
    std::unique_ptr<TSndEffect> Fx;
};

struct TSndSyncRec
{
    TSndHandle Handle = 0;
    uint32_t Type = 0; // kind without modifiers
    bool MixTime = false, OneTime = false;
    int64_t PosFrame = 0;
    int64_t FiredAt = -1;
    TSndSyncProc Proc = nullptr;
    void* User = nullptr;
    bool Dead = false;
};

struct TSndTap
{
    TSndHandle Handle = 0;
    TSndRing Ring;                   // single producer (the mixing), single consumer (SndTapRead)
    std::atomic<int64_t> Dropped{0}; // atomic
};

class TSndMixer;
struct TSndSource;
struct TSndSplitGroup;

enum TSndKind { skPush, skProc, skDummy, skDecoder, skMixer, skSplit };

class TSndChannel : public std::enable_shared_from_this<TSndChannel>
{
public:
    TSndChannel(TSndKind kind, int rate, int chans, uint32_t flags);
    virtual ~TSndChannel();

    TSndHandle FHandle = 0;      // set at registration, then fixed
    TSndKind FKind;              // fixed
    int FRate, FChans;           // fixed
    uint32_t FFlags;             // FLock for the flags SndChannelFlags changes; the others are fixed
    std::atomic<int> FDevice{0}; // atomic: callers only, the mixing never reads it
    TSndLock FLock;

    int64_t FPos = 0; // FLock: frames delivered, in the channel's own timeline
    std::atomic<bool> FEnded{false};
    bool FStalled = false;               // FLock
    std::atomic<uint32_t> FSeekCount{0}; // atomic: tells a mixer to drop what its resampler holds
    bool FEndFired = false;              // FLock
    // FLock: the channel is a mixer's source; the mixer fires its position and end syncs as they are heard
    // (it may convert the rate, reading ahead), and cuts its blocks there; Pull does not.
    bool FHeardSyncs = false;
    std::atomic<bool> FFreed{false};

    TSndRamp FVol, FPan; // FLock
    std::atomic<float> FFreq;
    std::atomic<float> FPanNow{0}; // atomic: the pan last applied, for a mixer spreading a mono source

    std::vector<std::unique_ptr<TSndChainItem>> FChain; // FLock
    uint64_t FChainSeq = 0;                             // FLock
    std::vector<std::unique_ptr<TSndSyncRec>> FSyncs;   // FLock
    std::vector<std::shared_ptr<TSndTap>> FTaps;        // FLock (the rings themselves are lock-free)

    // The mixer this channel is a source of, and its entry there: written under that mixer's FLock and
    // gMembership, read under either. Non-owning: the mixer owns the entry.
    TSndMixer* FMixer = nullptr;
    TSndSource* FSource = nullptr;
    std::shared_ptr<TSndSplitGroup> FSplits; // FLock: splits fed from this channel

    // Playing on a device.
    std::atomic<int> FState{sndActiveStopped};
    std::vector<float> FHist;           // FLock: the newest frames played, for levels and data of playing channels
    size_t FHistWr = 0, FHistCount = 0; // FLock
    void AddHistory(const float* buf, int frames);
    // The newest `frames` frames played (fewer when not yet played that much); caller holds FLock.
    int ReadHistory(float* dst, int frames) const;

    // Makes the next `frames` frames; fewer when it stalled or ended (FEnded).
    virtual int Raw(float* dst, int frames) = 0;
    // Raw in place, for a channel that holds its data: the next frames as one run after those viewed since
    // RawRelease (at most kMaxBlock in all), which hands them back. Only where CanView.
    virtual bool CanView() const { return false; }
    virtual int RawView(int, float** data)
    {
        *data = nullptr;
        return 0;
    }
    virtual void RawRelease() {}
    virtual bool SeekRaw(int64_t frame);
    virtual int64_t LengthFrames() { return -1; }
    virtual bool SetPosition(int64_t frame);
    virtual void OnFree() {}
    virtual int CType() const { return SND_CTYPE_STREAM; }
    virtual QString FileName() const { return {}; }

    // Raw data through syncs, DSP and effects, taps and, with applyVol, the volume and pan.
    int Pull(float* dst, int frames, bool applyVol);
    // Pull, leaving the data where the channel holds it when it can (a decoding stream's ring), else made in
    // buf; *data points at it (writable) until ReleaseView, which the caller owes before its next read.
    int PullView(float* buf, int frames, bool applyVol, float** data);
    void ReleaseView();
    void RunChain(float* buf, int frames);
    void FireSyncs(uint32_t type, uint32_t data);
    void FirePosSync(TSndSyncRec* s); // one position sync, reached by this channel or by its mixer; caller holds FLock
    void ResetSyncMarks();
    int BytesPerFrame() const { return FChans * 4; }
    bool IsDecode() const { return (FFlags & SND_STREAM_DECODE) != 0; }

private:
    void Fire(TSndSyncRec* s, uint32_t data); // at once when mix-time, else on the sync thread
    void FirePosSyncs();
    void ApplyVolume(float* buf, int frames, bool apply);
    int PullBlock(float* dst, int frames, bool applyVol, float** view = nullptr);
    void NoteStall(int done, int frames);
};
using TSndChannelPtr = std::shared_ptr<TSndChannel>;

// Registry of handles. Lookup sets sndErrHandle when the handle is stale.
TSndHandle NewHandle();
TSndHandle Register(const TSndChannelPtr& ch);
TSndChannelPtr Lookup(TSndHandle h);
void RegisterSub(TSndHandle sub, TSndHandle channel);
TSndHandle SubOwner(TSndHandle sub); // 0 when gone
void UnregisterSub(TSndHandle sub);
std::vector<TSndChannelPtr> AllChannels();
// Unregisters and frees the channel now (its data is released once nobody reads it).
bool FreeChannel(TSndHandle h);
// From inside the mixing: free on the sync thread.
void FreeLater(TSndHandle h);
// Deferred sync delivery.
struct TSndSyncEvent
{
    TSndSyncProc Proc;
    void* User;
    TSndHandle Sync, Channel;
    uint32_t Data;
    bool OneTime;
};
void PostSync(const TSndSyncEvent& e);
void EnsureWorker();

// Globals set by SndSetConfig.
int Config(int option);
QString ConfigStr(int option);
// Whether volumes follow the logarithmic curve (sndConfigCurve). Wait-free: the mixing threads read it.
bool LogVolumeCurve();
// Config(sndConfigSrcQuality), wait-free.
int SrcQuality();

struct TSndSource
{
    TSndChannelPtr Chan; // fixed
    uint32_t Flags = 0;
    int64_t Delay = 0;  // mixer frames before it starts
    int64_t Limit = -1; // mixer frames it still plays; -1 = to its end
    bool Removed = false;
    bool Ended = false;
    int RampIn = 0; // frames of the ramp-in still to come
    int Quality = 2;
    uint64_t LastBlock = ~uint64_t(0); // the mixer block this source was last read in
    uint32_t SeekCount = 0;
    int64_t HeardMark = 0;  // position syncs up to this source frame have had their turn
    bool MarkValid = false; // false: set HeardMark from the next look
    std::vector<TSndEnvNode> Env; // positions in mixer frames
    int64_t EnvPos = 0;
    std::vector<float> Scratch, Conv, PullBuf; // PullBuf: source frames on their way into the resampler
    float* Out = nullptr;                      // this block's frames: in Conv, or viewed in the channel
    TSndResampler Rs;                           // its filter is set off the mixing (NewSource, RetuneSource)
};

class TSndMixer : public TSndChannel
{
public:
    TSndMixer(int rate, int chans, uint32_t flags);
    ~TSndMixer() override;
    int Raw(float* dst, int frames) override;
    bool SeekRaw(int64_t frame) override;
    int CType() const override { return SND_CTYPE_MIXER; }
    void OnFree() override;
    void Purge(); // deletes removed entries; caller holds FLock and is not mixing

    std::vector<std::unique_ptr<TSndSource>> FSources; // FLock; removed entries go in Purge, never while mixing
    bool FInMix = false;                               // FLock: inside Raw
    bool FDeviceMix = false; // set before the mixer is shared, then fixed: a device's own mixer,
                             // whose sources are the channels playing there
    uint64_t FBlockNo = 0;   // FLock

private:
    int ReadSource(TSndSource* s, float* out, int frames); // mixer-format frames, at s->Out
    void ReleaseOut(TSndSource* s);                        // s->Out back to Conv, a view handed back
    int MixBlock(float* dst, int frames);                  // one stretch with no heard sync inside
    int PlanHeard(int frames);                              // frames until the next heard sync or end
    void FireHeardSyncs();
};

// A new entry for `ch` in mixer `m`, not yet attached.
std::unique_ptr<TSndSource> NewSource(const TSndChannelPtr& ch, const TSndMixer& m, uint32_t flags);
// After a rate change of `ch`: a new filter for its entry in a mixer. Caller holds no lock; allocates.
void RetuneSource(TSndChannel* ch);
// Detaches a channel from its mixer; caller holds the mixer's lock.
void DetachSource(TSndMixer* mixer, TSndSource* s);
void AttachSource(TSndMixer* mixer, TSndSource* s);
std::shared_ptr<TSndMixer> MixerOf(TSndChannel* ch);
void SplitsOfSource(TSndChannel* src, std::vector<TSndHandle>& out);

// Effects.
class TSndEffect
{
public:
    virtual ~TSndEffect() = default;
    virtual void Process(float* buf, int frames, int chans) = 0;
    virtual bool Set(const void* params) = 0;
    virtual bool Get(void* params) = 0;
    virtual void Reset() = 0;
    int FRate = 44100;
};
std::unique_ptr<TSndEffect> CreateEffect(int type, int rate, int chans);

int CurrentDevice();

} // namespace snd
