// Splitters: several readers of one source, each with its own buffer. A split
// that needs data pulls the source once and hands the block to every split; a
// full buffer drops its oldest data, so a split nobody reads never grows.
#include <algorithm>

#include "platform/sound/snd_core.h"

namespace snd {

class TSndSplit;

struct TSndSplitGroup
{
    TSndLock Lock; // guards the members and their buffers; a leaf lock
    std::vector<TSndSplit*> Members;
};

class TSndSplit : public TSndChannel
{
public:
    TSndSplit(const TSndChannelPtr& src, std::shared_ptr<TSndSplitGroup> group, uint32_t flags)
        : TSndChannel(skSplit, src->FRate, src->FChans, flags), FSrc(src), FGroup(std::move(group))
    {
        int ms = std::max(100, Config(sndConfigSplitBuffer));
        size_t frames = std::max<size_t>(size_t(2 * kMaxBlock), size_t(int64_t(FRate) * ms / 1000));
        FBuf.assign(frames * size_t(FChans), 0.f);
        FBlock.assign(size_t(kMaxBlock) * FChans, 0.f);
    }

    int Raw(float* dst, int frames) override
    {
        int got = 0;
        for (;;) {
            {
                std::lock_guard g(FGroup->Lock);
                got += int(Take(dst + size_t(got) * FChans, size_t(frames - got) * FChans) / size_t(FChans));
            }
            if (got == frames || (FFlags & SND_SPLIT_SLAVE) || FSrc->FEnded)
                break;
            int n = FSrc->Pull(FBlock.data(), std::min(frames - got, kMaxBlock), false);
            if (n == 0)
                break;
            std::lock_guard g(FGroup->Lock);
            for (TSndSplit* s : FGroup->Members)
                s->Give(FBlock.data(), size_t(n) * FChans);
        }
        if (got < frames && FSrc->FEnded) {
            std::lock_guard g(FGroup->Lock);
            if (FCount == 0)
                FEnded = true;
        }
        return got;
    }

    bool SeekRaw(int64_t) override
    {
        Reset(0);
        return true;
    }

    void OnFree() override
    {
        std::lock_guard g(FGroup->Lock);
        std::erase(FGroup->Members, this);
    }

    int CType() const override { return SND_CTYPE_SPLIT; }

    // Keeps the newest `keep` floats.
    void Reset(size_t keep)
    {
        std::lock_guard g(FGroup->Lock);
        keep -= keep % size_t(FChans);
        if (FCount > keep) {
            FRd = (FRd + FCount - keep) % FBuf.size();
            FCount = keep;
        }
    }
    size_t Buffered()
    {
        std::lock_guard g(FGroup->Lock);
        return FCount;
    }

    TSndChannelPtr FSrc;
    std::shared_ptr<TSndSplitGroup> FGroup;

private:
    size_t Take(float* dst, size_t n)
    {
        n = std::min(n, FCount);
        for (size_t k = 0; k < n;) {
            size_t run = std::min(n - k, FBuf.size() - FRd);
            std::memcpy(dst + k, FBuf.data() + FRd, run * 4);
            FRd = (FRd + run) % FBuf.size();
            k += run;
        }
        FCount -= n;
        return n;
    }
    void Give(const float* src, size_t n)
    {
        const size_t cap = FBuf.size();
        if (n > cap) {
            src += n - cap;
            n = cap;
        }
        if (FCount + n > cap) { // drop the oldest
            size_t drop = FCount + n - cap;
            FRd = (FRd + drop) % cap;
            FCount -= drop;
        }
        size_t wr = (FRd + FCount) % cap;
        for (size_t k = 0; k < n;) {
            size_t run = std::min(n - k, cap - wr);
            std::memcpy(FBuf.data() + wr, src + k, run * 4);
            wr = (wr + run) % cap;
            k += run;
        }
        FCount += n;
    }

    std::vector<float> FBuf, FBlock;
    size_t FRd = 0, FCount = 0; // floats
};

void SplitsOfSource(TSndChannel* src, std::vector<TSndHandle>& out)
{
    std::shared_ptr<TSndSplitGroup> group;
    {
        std::lock_guard g(src->FLock);
        group = src->FSplits;
    }
    if (!group)
        return;
    std::lock_guard g(group->Lock);
    for (auto* s : group->Members)
        out.push_back(s->FHandle);
}

} // namespace snd

using namespace snd;

TSndHandle SndSplitCreate(TSndHandle source, uint32_t flags)
{
    auto src = Lookup(source);
    if (!src)
        return 0;
    if (!src->IsDecode())
        return Fail(sndErrDecode), 0;
    std::shared_ptr<TSndSplitGroup> group;
    {
        std::lock_guard g(src->FLock);
        if (!src->FSplits)
            src->FSplits = std::make_shared<TSndSplitGroup>();
        group = src->FSplits;
    }
    auto split = std::make_shared<TSndSplit>(src, group, flags | SND_SAMPLE_FLOAT);
    {
        std::lock_guard g(group->Lock);
        group->Members.push_back(split.get());
    }
    TSndHandle h = Register(split);
    SetError(sndOk);
    return h;
}

namespace {
bool ResetSplits(TSndHandle h, int64_t keepBytes)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (keepBytes < 0)
        return Fail(sndErrIllParam);
    size_t keep = size_t(keepBytes / 4);
    if (ch->FKind == skSplit) {
        static_cast<TSndSplit*>(ch.get())->Reset(keep);
        SetError(sndOk);
        return true;
    }
    std::vector<TSndHandle> splits;
    SplitsOfSource(ch.get(), splits);
    if (splits.empty())
        return Fail(sndErrHandle);
    for (auto s : splits)
        if (auto sp = Lookup(s))
            static_cast<TSndSplit*>(sp.get())->Reset(keep);
    SetError(sndOk);
    return true;
}
} // namespace

bool SndSplitReset(TSndHandle handle)
{
    return ResetSplits(handle, 0);
}

bool SndSplitResetEx(TSndHandle handle, int64_t keepBytes)
{
    return ResetSplits(handle, keepBytes);
}

int64_t SndSplitGetAvailable(TSndHandle split)
{
    auto ch = Lookup(split);
    if (!ch)
        return -1;
    if (ch->FKind != skSplit)
        return Fail(sndErrHandle), -1;
    SetError(sndOk);
    return int64_t(static_cast<TSndSplit*>(ch.get())->Buffered()) * 4;
}
