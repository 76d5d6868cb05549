// Push, procedure and dummy streams, and decoding streams with their read-ahead threads.
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sound/snd_core.h"
#include "platform/sound/snd_decoder.h"

namespace snd {

namespace {

bool CheckFormat(int rate, int chans)
{
    if (rate < 1000 || rate > 768000)
        return Fail(sndErrFreq);
    if (chans < 1 || chans > kMaxChans)
        return Fail(sndErrFormat);
    return true;
}

// Push streams queue data in fixed blocks: the writer allocates them outside the
// lock, the reader only moves emptied blocks to a free list for reuse.
struct TPushBlock
{
    static constexpr int kSize = 16384;
    float Data[kSize];
    int Rd = 0, Wr = 0;
    TPushBlock* Next = nullptr;
};

class TSndPush : public TSndChannel
{
public:
    TSndPush(int rate, int chans, uint32_t flags) : TSndChannel(skPush, rate, chans, flags) {}
    ~TSndPush() override
    {
        Release(FHead);
        Release(FFree);
    }

    int Raw(float* dst, int frames) override
    {
        std::lock_guard g(FQLock);
        int64_t want = std::min<int64_t>(int64_t(frames), FQueued / FChans) * FChans;
        int64_t got = 0;
        while (got < want && FHead) {
            int n = int(std::min<int64_t>(want - got, FHead->Wr - FHead->Rd));
            std::memcpy(dst + got, FHead->Data + FHead->Rd, size_t(n) * 4);
            FHead->Rd += n;
            got += n;
            if (FHead->Rd == FHead->Wr && (FHead->Wr == TPushBlock::kSize || FHead->Next)) {
                TPushBlock* b = FHead;
                FHead = b->Next;
                if (!FHead)
                    FTail = nullptr;
                b->Rd = b->Wr = 0;
                b->Next = FFree;
                FFree = b;
            }
        }
        FQueued -= got;
        if (FQueued < FChans && FEndMark)
            FEnded = true;
        return int(got / FChans);
    }

    bool SeekRaw(int64_t frame) override
    {
        if (frame != 0)
            return Fail(sndErrPosition);
        std::lock_guard g(FQLock);
        while (FHead) {
            TPushBlock* b = FHead;
            FHead = b->Next;
            b->Rd = b->Wr = 0;
            b->Next = FFree;
            FFree = b;
        }
        FTail = nullptr;
        FQueued = 0;
        FEndMark = false;
        return true;
    }

    int64_t Put(const float* src, int64_t n, bool end)
    {
        while (n > 0) {
            TPushBlock* fresh = nullptr;
            {
                std::lock_guard g(FQLock);
                if (FTail && FTail->Wr < TPushBlock::kSize) {
                    int k = int(std::min<int64_t>(n, TPushBlock::kSize - FTail->Wr));
                    std::memcpy(FTail->Data + FTail->Wr, src, size_t(k) * 4);
                    FTail->Wr += k;
                    FQueued += k;
                    src += k;
                    n -= k;
                    continue;
                }
                if (FFree) {
                    fresh = FFree;
                    FFree = fresh->Next;
                    fresh->Next = nullptr;
                    Append(fresh);
                    continue;
                }
            }
            fresh = new TPushBlock; // outside the lock
            std::lock_guard g(FQLock);
            Append(fresh);
        }
        std::lock_guard g(FQLock);
        if (end)
            FEndMark = true;
        return FQueued * 4;
    }

    int64_t Queued()
    {
        std::lock_guard g(FQLock);
        return FQueued * 4;
    }
    bool EndMarked()
    {
        std::lock_guard g(FQLock);
        return FEndMark;
    }

private:
    void Append(TPushBlock* b)
    {
        if (FTail)
            FTail->Next = b;
        else
            FHead = b;
        FTail = b;
    }
    static void Release(TPushBlock* b)
    {
        while (b) {
            TPushBlock* n = b->Next;
            delete b;
            b = n;
        }
    }
    TSndLock FQLock;
    TPushBlock *FHead = nullptr, *FTail = nullptr, *FFree = nullptr;
    int64_t FQueued = 0; // floats
    bool FEndMark = false;
};

class TSndProcStream : public TSndChannel
{
public:
    TSndProcStream(int rate, int chans, uint32_t flags, TSndStreamProc proc, void* user)
        : TSndChannel(skProc, rate, chans, flags), FProc(proc), FUser(user)
    {
    }
    int Raw(float* dst, int frames) override
    {
        uint32_t bytes = uint32_t(frames) * BytesPerFrame();
        uint32_t r = FProc(FHandle, dst, bytes, FUser);
        uint32_t got = std::min(r & ~SND_STREAMPROC_END, bytes);
        if (r & SND_STREAMPROC_END)
            FEnded = true;
        return int(got / BytesPerFrame());
    }

private:
    TSndStreamProc FProc;
    void* FUser;
};

// A dummy makes no data of its own: reading it runs its chain over the caller's buffer.
class TSndDummy : public TSndChannel
{
public:
    TSndDummy(int rate, int chans, uint32_t flags) : TSndChannel(skDummy, rate, chans, flags) {}
    int Raw(float*, int) override { return 0; }
};

// A decoding stream: its reader thread keeps a ring filled ahead of the mixing.
class TSndDecodeStream : public TSndChannel
{
public:
    TSndDecodeStream(std::unique_ptr<TSndDecoder> dec, uint32_t flags, QString name)
        : TSndChannel(skDecoder, dec->Info().SampleRate, dec->Info().Channels, flags), FDec(std::move(dec)),
          FName(std::move(name))
    {
        size_t frames = std::max<size_t>(size_t(FRate), size_t(Config(sndConfigAsyncFile)) / 4 / size_t(FChans));
        // Whole mixing blocks to the ring's buffer: a mixer's reads of whole blocks then never wrap (a view
        // that wraps costs a copy of its wrapped part).
        const size_t block = size_t(kMaxBlock) * FChans;
        FRing.Resize((frames * FChans + 1 + block - 1) / block * block - 1, block);
        FChunk.assign(size_t(2048) * FChans, 0.f);
    }
    ~TSndDecodeStream() override { StopReader(); }

    void StartReader()
    {
        // The reader only flags new tags; the syncs fire where the stream is read, under its lock.
        FDec->SetMetaCallback([this](TSndTagKind kind) { FMetaPending |= kind == sndTagOgg ? 2u : 1u; });
        FThread = std::thread([this] { ReaderLoop(); });
    }

    void StopReader()
    {
        if (!FThread.joinable())
            return;
        FStop = true;
        FDec->Abort();
        KickReader();
        FThread.join();
    }

    int Raw(float* dst, int frames) override
    {
        if (FViewed) { // read on after what the mixing has in view
            float* at = nullptr;
            const int n = RawView(frames, &at);
            std::memcpy(dst, at, size_t(n) * BytesPerFrame());
            return n;
        }
        FireMeta();
        size_t want = size_t(frames) * FChans;
        size_t got = FRing.Read(dst, want);
        while (got < want && !InRealTime() && !FSeeking) {
            // A reader outside the real-time path waits for the decoder.
            if (FEof.load() && FRing.Available() == 0)
                break;
            // Run dry: the reader, if asleep on a ring not yet half empty, is woken now (the
            // real-time mixing never waits here, so its reads keep their even pace).
            KickReader();
            WaitForData([&] { return FRing.Available() > 0; });
            got += FRing.Read(dst + got, want - got);
        }
        OnConsumed();
        if (got < want && FEof.load() && FRing.Available() == 0)
            FEnded = true;
        return int(got / size_t(FChans));
    }

    // As Raw, with the frames left in the ring (in view until RawRelease) instead of copied out.
    bool CanView() const override { return true; }
    int RawView(int frames, float** data) override
    {
        FireMeta();
        const size_t want = std::min(size_t(frames) * FChans, size_t(kMaxBlock) * FChans - FViewed);
        auto ready = [&] { return FRing.Available() - FViewed; };
        size_t got = std::min(want, ready());
        while (got < want && !InRealTime() && !FSeeking) {
            if (FEof.load() && ready() == got)
                break;
            KickReader(); // as in Raw
            WaitForData([&] { return ready() > got; });
            got = std::min(want, ready());
        }
        if (got < want && FEof.load() && ready() == got)
            FEnded = true;
        *data = FRing.Peek(FViewed, got);
        FViewed += got;
        return int(got / size_t(FChans));
    }
    void RawRelease() override
    {
        FRing.Skip(FViewed);
        FViewed = 0;
        OnConsumed();
    }

    bool SetPosition(int64_t frame) override
    {
        if (!FDec->Info().Seekable)
            return Fail(sndErrNotFile);
        // The seek (slow on a disk or a network) holds only the reader's lock: the mixing reads on from the
        // ring meanwhile, and the channel's lock is taken afterwards to drop what was read ahead.
        std::lock_guard rd(FMx); // the reader is between decoder calls
        // Meanwhile a drained ring is a stall, not the end of the old position.
        const bool eof = FEof.exchange(false);
        if (!FDec->SeekFrame(frame)) {
            FEof = eof;
            return Fail(sndErrPosition);
        }
        // A reader of this stream waiting for data gives up, so its lock comes free.
        FSeeking = true;
        std::lock_guard g(FLock);
        FSeeking = false;
        FRing.Truncate(FViewed); // what the mixing has in view stays until it hands it back
        FEof = false;
        FPos = frame;
        FEnded = false;
        FEndFired = false;
        FSeekCount++;
        ResetSyncMarks();
        KickReader();
        return true;
    }

    int64_t LengthFrames() override { return FDec->Info().LengthFrames; }
    int CType() const override { return FDec->Info().CType; }
    QString FileName() const override { return FName; }
    void OnFree() override { StopReader(); }

    TSndDecoder* Decoder() const { return FDec.get(); }

private:
    void FireMeta()
    {
        if (uint32_t meta = FMetaPending.exchange(0)) {
            if (meta & 1)
                FireSyncs(SND_SYNC_META, 0);
            if (meta & 2)
                FireSyncs(SND_SYNC_OGG_CHANGE, 0);
        }
    }

    // Room enough for the reader to wake up and fill: half the ring, so that a wake-up decodes a long run
    // (and the mixing, which takes a block at a time, wakes it seldom) while half a ring is still ahead.
    size_t RefillRoom() const { return std::max(FChunk.size(), FRing.Capacity() / 2); }

    // Wakes the reader if it sleeps (a seek, the stop, or a consumer run dry); never blocks. A plain futex:
    // std::atomic::wait yields in a loop before it sleeps, a context switch each time.
    void KickReader()
    {
        FKick.fetch_add(1);
        if (FReaderIdle.load())
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FKick), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Consumer, after taking from the ring: wakes the reader once the room to refill is there. A flag and a
    // fence on each side (as in WaitForData) so that either the reader sees the room or this sees it asleep.
    void OnConsumed()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (FReaderIdle.load(std::memory_order_relaxed) && !FEof.load() && FRing.Space() >= RefillRoom())
            KickReader();
    }

    // Consumer outside the real-time path: waits a while for `ready`, the end, a seek or the stop. The reader
    // signals only while someone waits.
    template <class F> void WaitForData(F ready)
    {
        std::unique_lock lk(FDataMx);
        FConsumerWaiting.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        FDataCv.wait_for(lk, std::chrono::milliseconds(20), [&] { return ready() || FEof.load() || FStop; });
        FConsumerWaiting.store(false);
    }

    // Reader: full or at the end, sleeps without FMx (a seek takes it) until kicked.
    void SleepUntilKicked(std::unique_lock<std::mutex>& lk)
    {
        const uint32_t kick = FKick.load();
        FReaderIdle.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!FStop && (FEof || FRing.Space() < RefillRoom())) {
            lk.unlock();
            // Returns at once if a kick came after `kick` was read.
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&FKick), FUTEX_WAIT_PRIVATE, kick, nullptr, nullptr, 0);
            lk.lock();
        }
        FReaderIdle.store(false);
    }

    void ReaderLoop()
    {
        pthread_setname_np(pthread_self(), "SndRead");
        const size_t chunkFrames = FChunk.size() / size_t(FChans);
        std::unique_lock lk(FMx);
        while (!FStop) {
            // Decodes until the ring is full, then sleeps until the mixing has taken half of it.
            if (FEof || FRing.Space() < FChunk.size()) {
                SleepUntilKicked(lk);
                continue;
            }
            // Decoded in place where the ring's free part runs on to its end; through the chunk where it wraps.
            size_t span = 0;
            float* at = FRing.WriteSpan(&span);
            const bool inPlace = span >= FChunk.size();
            // In place, up to four chunks: whole decoded frames then fit, and fewer are left over to copy.
            const size_t want = inPlace ? std::min(span / size_t(FChans), 4 * chunkFrames) : chunkFrames;
            int n = FDec->Read(inPlace ? at : FChunk.data(), int(want));
            if (n > 0 && inPlace)
                FRing.Commit(size_t(n) * FChans);
            else if (n > 0)
                FRing.Write(FChunk.data(), size_t(n) * FChans);
            if (n < int(want)) {
                if ((FFlags & SND_SAMPLE_LOOP) && n >= 0 && FDec->Info().Seekable && FDec->SeekFrame(0))
                    continue;
                FEof = true;
            }
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (FConsumerWaiting.load(std::memory_order_relaxed)) {
                {
                    std::lock_guard d(FDataMx);
                }
                FDataCv.notify_all();
            }
        }
    }

    std::unique_ptr<TSndDecoder> FDec;
    QString FName;
    TSndRing FRing;
    std::vector<float> FChunk;
    std::thread FThread;
    std::mutex FMx;     // held by the reader around decoder calls; before FLock
    std::mutex FDataMx; // a waiting consumer's; after FLock
    std::condition_variable FDataCv;
    std::atomic<uint32_t> FKick{0};            // bumped to wake the sleeping reader
    std::atomic<bool> FReaderIdle{false};      // the reader sleeps, or is about to
    std::atomic<bool> FConsumerWaiting{false}; // a consumer waits on FDataCv
    std::atomic<bool> FEof{false};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FSeeking{false};
    std::atomic<uint32_t> FMetaPending{0};
    size_t FViewed = 0; // FLock: floats after the ring's read position that a RawView handed out
};

TSndHandle CreateDecodeStream(std::unique_ptr<TSndDecoder> dec, uint32_t flags, const QString& name, int error)
{
    if (!dec)
        return Fail(error ? error : sndErrFileForm), 0;
    const auto& info = dec->Info();
    if (info.SampleRate <= 0 || info.Channels <= 0 || info.Channels > kMaxChans)
        return Fail(sndErrFormat), 0;
    auto s = std::make_shared<TSndDecodeStream>(std::move(dec), flags | SND_SAMPLE_FLOAT, name);
    TSndHandle h = Register(s);
    s->StartReader();
    SetError(sndOk);
    return h;
}

TSndOpenFlags OpenFlags(uint32_t flags)
{
    TSndOpenFlags f;
    f.Prescan = flags & SND_STREAM_PRESCAN;
    f.Mono = flags & SND_SAMPLE_MONO;
    return f;
}

TSndDecodeStream* AsDecode(const TSndChannelPtr& ch)
{
    return ch && ch->FKind == skDecoder ? static_cast<TSndDecodeStream*>(ch.get()) : nullptr;
}

} // namespace

} // namespace snd

using namespace snd;

TSndHandle SndStreamCreatePush(int rate, int chans, uint32_t flags)
{
    if (!CheckFormat(rate, chans))
        return 0;
    TSndHandle h = Register(std::make_shared<TSndPush>(rate, chans, flags | SND_SAMPLE_FLOAT));
    SetError(sndOk);
    return h;
}

TSndHandle SndStreamCreateProc(int rate, int chans, uint32_t flags, TSndStreamProc proc, void* user)
{
    if (!proc)
        return Fail(sndErrIllParam), 0;
    if (!CheckFormat(rate, chans))
        return 0;
    TSndHandle h = Register(std::make_shared<TSndProcStream>(rate, chans, flags | SND_SAMPLE_FLOAT, proc, user));
    SetError(sndOk);
    return h;
}

TSndHandle SndStreamCreateDummy(int rate, int chans, uint32_t flags)
{
    if (!CheckFormat(rate, chans))
        return 0;
    TSndHandle h = Register(std::make_shared<TSndDummy>(rate, chans, flags | SND_SAMPLE_FLOAT));
    SetError(sndOk);
    return h;
}

TSndHandle SndStreamCreateFile(const QString& path, int64_t offset, int64_t length, uint32_t flags)
{
    if (offset < 0 || length < 0)
        return Fail(sndErrIllParam), 0;
    TSndOpenFlags f = OpenFlags(flags);
    f.Offset = offset;
    f.Length = length;
    int error = 0;
    auto dec = TSndDecoder::OpenFile(path, f, &error);
    return CreateDecodeStream(std::move(dec), flags, path, error);
}

TSndHandle SndStreamCreateUrl(const QString& url, uint32_t flags, TSndDownloadProc proc, void* user,
                              std::shared_ptr<const std::atomic<bool>> cancel)
{
    TSndUrlOptions o;
    o.Cancel = std::move(cancel);
    o.TimeoutMs = Config(sndConfigNetTimeout);
    o.BufferMs = Config(sndConfigNetBuffer);
    o.UserAgent = ConfigStr(sndConfigNetAgent);
    o.Proxy = ConfigStr(sndConfigNetProxy);
    o.ProcessPlaylists = Config(sndConfigNetPlaylist) != 0;
    if (proc)
        o.OnDownload = [proc, user](const QByteArray& line) { proc(line.constData(), int(line.size()), user); };
    int error = 0;
    auto dec = TSndDecoder::OpenUrl(url, OpenFlags(flags), o, &error);
    if (dec && proc)
        proc(nullptr, 0, user);
    return CreateDecodeStream(std::move(dec), flags, url, error);
}

TSndHandle SndStreamCreateUser(std::unique_ptr<TSndByteSource> source, uint32_t flags)
{
    if (!source)
        return Fail(sndErrIllParam), 0;
    int error = 0;
    auto dec = TSndDecoder::OpenUser(std::move(source), OpenFlags(flags), &error);
    return CreateDecodeStream(std::move(dec), flags, QString(), error);
}

int64_t SndStreamPutData(TSndHandle stream, const void* buffer, uint32_t bytes)
{
    auto ch = Lookup(stream);
    if (!ch)
        return -1;
    if (ch->FKind != skPush)
        return Fail(sndErrNotAvail), -1;
    auto* p = static_cast<TSndPush*>(ch.get());
    bool end = bytes & SND_STREAMPROC_END;
    bytes &= ~SND_STREAMPROC_END;
    if (bytes > 0 && !buffer)
        return Fail(sndErrIllParam), -1;
    if (bytes == 0 && !end) {
        SetError(sndOk);
        return p->Queued();
    }
    if (p->EndMarked())
        return Fail(sndErrEnded), -1;
    int64_t q = p->Put(static_cast<const float*>(buffer), bytes / 4, end);
    SetError(sndOk);
    return q;
}

int64_t SndStreamGetFilePosition(TSndHandle stream, int mode)
{
    auto ch = Lookup(stream);
    if (!ch)
        return -1;
    auto* d = AsDecode(ch);
    if (!d)
        return Fail(sndErrNotFile), -1;
    TSndDecoder* dec = d->Decoder();
    int64_t r = -1;
    switch (mode) {
    case sndFilePosCurrent:
        r = dec->ConsumedBytes();
        break;
    case sndFilePosDownload:
        r = dec->DownloadedBytes();
        break;
    case sndFilePosEnd:
        r = dec->TotalBytes() >= 0 ? dec->TotalBytes() : dec->BufferCapacityBytes();
        break;
    case sndFilePosStart:
        r = 0;
        break;
    case sndFilePosConnected:
        r = dec->Connected() ? 1 : 0;
        break;
    case sndFilePosBuffer:
        r = std::max<int64_t>(0, dec->DownloadedBytes() - dec->ConsumedBytes());
        break;
    case sndFilePosCapacity:
        r = dec->BufferCapacityBytes();
        break;
    default:
        return Fail(sndErrIllParam), -1;
    }
    if (r < 0)
        return Fail(sndErrNotAvail), -1;
    SetError(sndOk);
    return r;
}

QStringList SndChannelGetTags(TSndHandle stream, int kind)
{
    auto ch = Lookup(stream);
    if (!ch)
        return {};
    auto* d = AsDecode(ch);
    if (!d)
        return Fail(sndErrNotAvail), QStringList();
    if (kind < sndTagHttp || kind > sndTagId3)
        return Fail(sndErrIllType), QStringList();
    QStringList tags = d->Decoder()->Tags(TSndTagKind(kind));
    SetError(tags.isEmpty() ? sndErrNotAvail : sndOk);
    return tags;
}
