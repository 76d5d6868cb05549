// Mixers: sources with start delays, lengths, envelopes, ramp-in, channel
// conversion and resampling, summed inside the reading thread's block.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/sound/snd_core.h"

namespace snd {

namespace {
constexpr int kRampIn = 64; // frames of the click-free start
constexpr uint32_t kSourceFlags = SND_MIXER_CHAN_LIMIT | SND_MIXER_CHAN_PAUSE | SND_MIXER_CHAN_AUTOFREE |
                                  SND_MIXER_CHAN_DOWNMIX | SND_MIXER_CHAN_NORAMPIN;

void Convert(const float* src, int sc, float* dst, int dc, int frames, bool downmix)
{
    if (sc == dc) {
        std::memcpy(dst, src, size_t(frames) * sc * sizeof(float));
        return;
    }
    for (int f = 0; f < frames; f++) {
        const float* s = src + size_t(f) * sc;
        float* d = dst + size_t(f) * dc;
        if (sc == 1) {
            for (int c = 0; c < dc; c++)
                d[c] = s[0];
        } else if (dc == 1) {
            float sum = 0;
            for (int c = 0; c < sc; c++)
                sum += s[c];
            d[0] = sum / float(sc);
        } else if (downmix && sc > dc) {
            for (int c = 0; c < dc; c++) {
                float sum = 0;
                int n = 0;
                for (int k = c; k < sc; k += dc, n++)
                    sum += s[k];
                d[c] = sum / float(n);
            }
        } else {
            for (int c = 0; c < dc; c++)
                d[c] = c < sc ? s[c] : 0.f;
        }
    }
}

// dst[k] = dst[k] + src[0][k] + ... + src[N - 1][k] for k < count, added in that order so that it rounds as
// adding the sources one by one, in one pass over dst; eight at a time (the compiler leaves the plain loop
// scalar). First: dst is taken as silence without being read, the sum 0 + src[0][k] as a cleared block would
// have given (-0 becomes +0).
template <int N, bool First>
__attribute__((always_inline)) inline void SumRun(float* dst, const float* const* s, size_t count)
{
    using V8 = float __attribute__((vector_size(32)));
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        V8 a = {}, b;
        if (!First)
            std::memcpy(&a, dst + k, sizeof a);
#pragma GCC unroll 8
        for (int j = 0; j < N; j++) {
            std::memcpy(&b, s[j] + k, sizeof b);
            a += b;
        }
        std::memcpy(dst + k, &a, sizeof a);
    }
    for (; k < count; k++) {
        float a = First ? 0.f : dst[k];
        for (int j = 0; j < N; j++)
            a += s[j][k];
        dst[k] = a;
    }
}

template <int N>
__attribute__((always_inline)) inline void SumBody(float* dst, const float* const* src, size_t count, bool first)
{
    const float* s[N];
    for (int j = 0; j < N; j++)
        s[j] = src[j];
    if (first)
        SumRun<N, true>(dst, s, count);
    else
        SumRun<N, false>(dst, s, count);
}

// The sum of n (1..8) sources, by a body made for that count.
#define SND_SUM(NAME, ATTR)                                                                                            \
    ATTR void NAME(float* dst, const float* const* src, int n, size_t count, bool first)                               \
    {                                                                                                                  \
        switch (n) {                                                                                                   \
        case 1:                                                                                                        \
            return SumBody<1>(dst, src, count, first);                                                                 \
        case 2:                                                                                                        \
            return SumBody<2>(dst, src, count, first);                                                                 \
        case 3:                                                                                                        \
            return SumBody<3>(dst, src, count, first);                                                                 \
        case 4:                                                                                                        \
            return SumBody<4>(dst, src, count, first);                                                                 \
        case 5:                                                                                                        \
            return SumBody<5>(dst, src, count, first);                                                                 \
        case 6:                                                                                                        \
            return SumBody<6>(dst, src, count, first);                                                                 \
        case 7:                                                                                                        \
            return SumBody<7>(dst, src, count, first);                                                                 \
        default:                                                                                                       \
            return SumBody<8>(dst, src, count, first);                                                                 \
        }                                                                                                              \
    }

SND_SUM(SumPlain, )
#if defined(__x86_64__) || defined(__i386__)
SND_SUM(SumAvx, __attribute__((target("avx2"))))

using TSum = void (*)(float*, const float* const*, int, size_t, bool);
const TSum gSum = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SumAvx : SumPlain;
}();
#else
constexpr auto gSum = SumPlain;
#endif
#undef SND_SUM

float EnvValue(const std::vector<TSndEnvNode>& env, int64_t pos)
{
    if (pos <= env.front().Pos)
        return env.front().Value;
    if (pos >= env.back().Pos)
        return env.back().Value;
    auto it = std::upper_bound(env.begin(), env.end(), pos, [](int64_t p, const TSndEnvNode& n) { return p < n.Pos; });
    const TSndEnvNode& b = *it;
    const TSndEnvNode& a = *(it - 1);
    if (b.Pos == a.Pos)
        return b.Value;
    return a.Value + (b.Value - a.Value) * float(double(pos - a.Pos) / double(b.Pos - a.Pos));
}

// The envelope over `frames` frames, one segment at a time.
void ApplyEnvelope(TSndSource* s, float* buf, int frames, int chans)
{
    const auto& env = s->Env;
    int f = 0;
    while (f < frames) {
        const int64_t pos = s->EnvPos;
        int n = frames - f;
        double base, slope = 0; // level = base + slope * (frame - pos)
        if (pos < env.front().Pos) {
            n = int(std::min<int64_t>(n, env.front().Pos - pos));
            base = env.front().Value;
        } else if (pos >= env.back().Pos) {
            base = env.back().Value;
        } else {
            auto it = std::upper_bound(env.begin(), env.end(), pos,
                                       [](int64_t p, const TSndEnvNode& node) { return p < node.Pos; });
            const TSndEnvNode& b = *it;
            const TSndEnvNode& a = *(it - 1);
            n = int(std::min<int64_t>(n, b.Pos - pos));
            slope = double(b.Value - a.Value) / double(b.Pos - a.Pos);
            base = a.Value + slope * double(pos - a.Pos);
        }
        float* p = buf + size_t(f) * chans;
        if (slope == 0 && base == 1.0) {
            // nothing to scale
        } else
            for (int k = 0; k < n; k++, p += chans) {
                const float v = float(base + slope * k);
                for (int c = 0; c < chans; c++)
                    p[c] *= v;
            }
        f += n;
        s->EnvPos += n;
    }
}

// True once after each seek of the source's channel since the mixer last looked.
bool TakeSeek(TSndSource* s)
{
    const uint32_t seeks = s->Chan->FSeekCount.load();
    if (seeks == s->SeekCount)
        return false;
    s->SeekCount = seeks;
    return true;
}

// A converted source's resampler, fresh after a seek (the frames it held belong to the old position).
void Prime(TSndSource* s)
{
    TSndChannel* ch = s->Chan.get();
    if (TakeSeek(s))
        s->Rs.Primed = false;
    if (!s->Rs.Primed) {
        std::lock_guard g(ch->FLock);
        s->Rs.Reset(ch->FPos);
        s->MarkValid = false;
    }
}
} // namespace

TSndMixer::TSndMixer(int rate, int chans, uint32_t flags) : TSndChannel(skMixer, rate, chans, flags)
{
    FSources.reserve(32);
}

TSndMixer::~TSndMixer() = default;

bool TSndMixer::SeekRaw(int64_t)
{
    return true; // the mixer's own clock restarts; its sources go on where they are
}

void TSndMixer::OnFree()
{
    std::lock_guard g(FLock);
    for (auto& s : FSources)
        DetachSource(this, s.get());
    Purge();
}

void TSndMixer::Purge()
{
    if (FInMix)
        return;
    std::erase_if(FSources, [](const auto& s) { return s->Removed; });
}

int TSndMixer::ReadSource(TSndSource* s, float* out, int frames)
{
    s->Out = out;
    int covered = 0;
    if (s->Delay > 0) {
        covered = int(std::min<int64_t>(s->Delay, frames));
        std::fill(out, out + size_t(covered) * FChans, 0.f);
        s->Delay -= covered;
        if (covered == frames)
            return frames;
    }
    int want = frames - covered;
    if (s->Limit >= 0)
        want = int(std::min<int64_t>(want, s->Limit));
    float* dst = out + size_t(covered) * FChans;
    TSndChannel* ch = s->Chan.get();
    int got;
    if (!s->Rs.Filter) {
        if (ch->FChans == FChans && covered == 0) {
            // Mixed where the channel holds it when it can (no copy); handed back once the block is summed.
            got = ch->PullView(dst, want, true, &dst);
            s->Out = dst;
        } else if (ch->FChans == FChans)
            got = ch->Pull(dst, want, true);
        else {
            float* src = nullptr;
            got = ch->PullView(s->Scratch.data(), want, true, &src);
            Convert(src, ch->FChans, dst, FChans, got, s->Flags & SND_MIXER_CHAN_DOWNMIX);
            ch->ReleaseView();
        }
    } else {
        Prime(s);
        // Straight into the block when the channels match: no copy.
        float* to = ch->FChans == FChans ? dst : s->Scratch.data();
        got = s->Rs.Produce(ch, to, want, s->PullBuf.data(), kMaxBlock);
        if (to != dst)
            Convert(to, ch->FChans, dst, FChans, got, s->Flags & SND_MIXER_CHAN_DOWNMIX);
    }
    if (const float p = ch->FPanNow.load(std::memory_order_relaxed); ch->FChans == 1 && FChans == 2 && p != 0.f) {
        const float l = std::min(1.f, 1.f - p), r = std::min(1.f, 1.f + p);
        for (int f = 0; f < got; f++) {
            dst[2 * f] *= l;
            dst[2 * f + 1] *= r;
        }
    }
    if (s->Limit >= 0) {
        s->Limit -= got;
        if (s->Limit == 0)
            s->Ended = true;
    }
    if (!s->Env.empty())
        ApplyEnvelope(s, dst, got, FChans);
    for (int f = 0; f < got && s->RampIn > 0; f++, s->RampIn--) {
        float v = float(kRampIn - s->RampIn) / kRampIn;
        float* fr = dst + size_t(f) * FChans;
        for (int c = 0; c < FChans; c++)
            fr[c] *= v;
    }
    return covered + got;
}

// Position syncs of converted sources fire before the output frame that plays their frame, and their end
// once their last frame was mixed: the block is cut there, so that what the syncs start (a source added
// to this mixer, say) begins on that very frame.
int TSndMixer::Raw(float* dst, int frames)
{
    FInMix = true;
    int done = 0;
    while (done < frames) {
        FireHeardSyncs();
        const int n = PlanHeard(frames - done);
        const int got = MixBlock(dst + size_t(done) * FChans, n);
        done += got;
        if (got < n)
            break;
    }
    // Those due on the next block's first frame fire now, a block ahead for whoever they post to; what a
    // mix-time one starts still begins on that frame.
    FireHeardSyncs();
    FInMix = false;
    return done;
}

int TSndMixer::PlanHeard(int frames)
{
    int n = frames;
    for (auto& sp : FSources) {
        TSndSource* s = sp.get();
        if (s->Removed || s->Ended || (s->Flags & SND_MIXER_CHAN_PAUSE) || s->Delay >= n)
            continue;
        if (!s->Rs.Filter) {
            // Its own pull fires its syncs; a stretch that starts on them lets what they start begin there too.
            TSndChannel* ch = s->Chan.get();
            const int64_t delay = s->Delay;
            std::lock_guard g(ch->FLock);
            auto cut = [&](int64_t frames) {
                if (frames > 0)
                    n = int(std::min<int64_t>(n, delay + frames));
            };
            cut(ch->LengthFrames() - ch->FPos);
            for (auto& y : ch->FSyncs)
                if (!y->Dead && y->Type == SND_SYNC_POS)
                    cut(y->PosFrame - ch->FPos);
            continue;
        }
        Prime(s);
        const int64_t delay = s->Delay;
        TSndResampler& rs = s->Rs;
        auto cut = [&](int64_t outputs) {
            if (delay + outputs > 0)
                n = int(std::min<int64_t>(n, delay + outputs));
        };
        // Pulled now, so that an end inside this stretch is known before it is mixed.
        const int covered = rs.Fill(s->Chan.get(), int(n - delay), s->PullBuf.data(), kMaxBlock);
        if (rs.End >= 0)
            cut(rs.FramesUntil(rs.End));
        else
            cut(covered);
        std::lock_guard g(s->Chan->FLock);
        for (auto& y : s->Chan->FSyncs)
            if (!y->Dead && y->Type == SND_SYNC_POS && (rs.End < 0 || y->PosFrame <= rs.End))
                cut(rs.FramesUntil(y->PosFrame));
    }
    return n;
}

void TSndMixer::FireHeardSyncs()
{
    // By index: a sync may add a source.
    for (size_t i = 0; i < FSources.size(); i++) {
        TSndSource* s = FSources[i].get();
        if (s->Removed || s->Ended || (s->Flags & SND_MIXER_CHAN_PAUSE) || s->Delay > 0)
            continue;
        TSndChannel* ch = s->Chan.get();
        std::lock_guard g(ch->FLock);
        int64_t heard; // the source frame the next output plays (the whole part of its position)
        if (s->Rs.Filter) {
            Prime(s);
            heard = s->Rs.End >= 0 ? std::min(s->Rs.Pos, s->Rs.End) : s->Rs.Pos;
        } else {
            if (TakeSeek(s))
                s->MarkValid = false;
            heard = ch->FPos;
        }
        if (!s->MarkValid) { // fresh, or moved: a sync on the frame it starts from fires
            s->HeardMark = heard - 1;
            s->MarkValid = true;
        }
        // Every sync passed since the last look, so that one set during a stretch is late, never lost.
        for (size_t k = 0; k < ch->FSyncs.size() && heard > s->HeardMark; k++) {
            TSndSyncRec* y = ch->FSyncs[k].get();
            if (!y->Dead && y->Type == SND_SYNC_POS && y->PosFrame > s->HeardMark && y->PosFrame <= heard)
                ch->FirePosSync(y);
        }
        s->HeardMark = std::max(s->HeardMark, heard);
    }
}

int TSndMixer::MixBlock(float* dst, int frames)
{
    int produce = frames;
    bool any = false;
    // Sources that limit the mixer go first: they decide how much this block holds.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < FSources.size(); i++) {
            TSndSource* s = FSources[i].get();
            bool limit = s->Flags & SND_MIXER_CHAN_LIMIT;
            // A source that ended and was then sought back plays on (a loop restart).
            if (s->Ended && !s->Removed && s->Limit != 0 && !s->Chan->FEnded &&
                s->Chan->FSeekCount.load() != s->SeekCount)
                s->Ended = false;
            if (s->Removed || s->Ended || (s->Flags & SND_MIXER_CHAN_PAUSE) || limit != (pass == 0))
                continue;
            int n = ReadSource(s, s->Conv.data(), produce);
            s->LastBlock = FBlockNo;
            if (n < produce && s->Out != s->Conv.data()) { // short: into Conv, for the silence after it
                std::memcpy(s->Conv.data(), s->Out, size_t(n) * FChans * sizeof(float));
                ReleaseOut(s);
            }
            if (FDeviceMix) {
                TSndChannel* ch = s->Chan.get();
                std::lock_guard g(ch->FLock);
                ch->AddHistory(s->Out, n); // in the device's format: what is heard
                if (!ch->FEnded)
                    ch->FState = n < produce ? sndActiveStalled : sndActivePlaying;
            }
            if (limit)
                produce = std::min(produce, n);
            if (n > 0)
                any = true;
            // A source that stalled is silent for the rest of the block.
            if (n < produce)
                std::fill(s->Conv.begin() + size_t(n) * FChans, s->Conv.begin() + size_t(produce) * FChans, 0.f);
            // Ended once the channel ended and nothing it made is still on its way (the resampler's tail).
            // Ended once its channel ended and all it made was mixed: on the stretch after its last frame,
            // so that its end sync fires where the next frame would have played.
            if (s->Ended || (s->Chan->FEnded && n == 0 && (!s->Rs.Filter || s->Rs.Drained()))) {
                s->Ended = true;
                if (s->Limit != 0) {
                    TSndChannel* ch = s->Chan.get();
                    std::lock_guard g(ch->FLock);
                    if (ch->FHeardSyncs && ch->FEnded && !ch->FEndFired) {
                        ch->FEndFired = true;
                        ch->FireSyncs(SND_SYNC_END, 0);
                    }
                }
                if (FDeviceMix)
                    s->Chan->FState = sndActiveStopped;
                if ((s->Flags & SND_MIXER_CHAN_AUTOFREE) || FDeviceMix)
                    DetachSource(this, s);
            }
        }
    }
    bool live = false;
    for (auto& s : FSources)
        if (!s->Removed && !s->Ended)
            live = true;
    int out = 0;
    if (any || (FFlags & SND_MIXER_NONSTOP)) {
        out = produce;
        const size_t count = size_t(out) * FChans;
        // Up to eight sources to a pass over the block.
        const float* group[8];
        int n = 0;
        bool first = true;
        for (auto& s : FSources) {
            if (s->LastBlock != FBlockNo) // Out holds this block's data only for sources read in it
                continue;
            group[n++] = s->Out;
            if (n == int(std::size(group))) {
                gSum(dst, group, n, count, first);
                first = false;
                n = 0;
            }
        }
        if (n > 0)
            gSum(dst, group, n, count, first);
        else if (first)
            std::fill(dst, dst + count, 0.f);
    } else if (!live && (FFlags & SND_MIXER_END))
        FEnded = true;
    for (auto& s : FSources)
        if (s->LastBlock == FBlockNo)
            ReleaseOut(s.get());
    FBlockNo++;
    return out;
}

void TSndMixer::ReleaseOut(TSndSource* s)
{
    if (s->Out && s->Out != s->Conv.data())
        s->Chan->ReleaseView();
    s->Out = s->Conv.data();
}

void RetuneSource(TSndChannel* ch)
{
    auto m = MixerOf(ch);
    if (!m)
        return;
    int quality;
    {
        std::lock_guard g(m->FLock);
        if (ch->FMixer != m.get() || !ch->FSource)
            return;
        quality = ch->FSource->Quality;
    }
    // Built unlocked; swapped in under the lock, the old state freed after it.
    TSndResampler fresh;
    fresh.Setup(SndFilterFor(ch->FFreq.load(), m->FRate, quality), ch->FChans, kMaxBlock);
    std::vector<float> pull(size_t(kMaxBlock) * ch->FChans, 0.f);
    std::lock_guard g(m->FLock);
    TSndSource* s = ch->FSource;
    if (ch->FMixer != m.get() || !s)
        return;
    // It goes on from what it delivered: the few frames the old filter held unplayed are skipped.
    std::swap(s->Rs, fresh);
    s->PullBuf.swap(pull);
    std::lock_guard g2(ch->FLock);
    ch->FHeardSyncs = true;
}

std::unique_ptr<TSndSource> NewSource(const TSndChannelPtr& ch, const TSndMixer& m, uint32_t flags)
{
    auto s = std::make_unique<TSndSource>();
    s->Chan = ch;
    s->Flags = flags & kSourceFlags;
    s->RampIn = (flags & SND_MIXER_CHAN_NORAMPIN) ? 0 : kRampIn;
    s->Scratch.assign(size_t(kMaxBlock) * ch->FChans, 0.f);
    s->Conv.assign(size_t(kMaxBlock) * m.FChans, 0.f);
    s->Quality = SrcQuality(); // no lock: a mix-time sync may add a source
    if (const double freq = ch->FFreq.load(); freq != m.FRate) {
        s->PullBuf.assign(size_t(kMaxBlock) * ch->FChans, 0.f);
        s->Rs.Setup(SndFilterFor(freq, m.FRate, s->Quality), ch->FChans, kMaxBlock);
    }
    s->SeekCount = ch->FSeekCount.load();
    return s;
}

} // namespace snd

using namespace snd;

TSndHandle SndMixerCreate(int rate, int chans, uint32_t flags)
{
    if (rate < 1000 || rate > 768000)
        return Fail(sndErrFreq), 0;
    if (chans < 1 || chans > kMaxChans)
        return Fail(sndErrFormat), 0;
    auto m = std::make_shared<TSndMixer>(rate, chans, flags | SND_SAMPLE_FLOAT);
    TSndHandle h = Register(m);
    SetError(sndOk);
    return h;
}

namespace {
std::shared_ptr<TSndMixer> LookupMixer(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return nullptr;
    if (ch->FKind != skMixer) {
        SetError(sndErrHandle);
        return nullptr;
    }
    return std::static_pointer_cast<TSndMixer>(ch);
}
} // namespace

namespace {
constexpr size_t kMaxJoinDepth = 8; // mixers between a join's anchor and the mixer it joins in

// The mixer frames, counted from m's next frame, until `anchor` plays its own frame `frame` there;
// -1 when it is not below m, has ended or is already past it. Caller holds m's lock.
int64_t JoinDelay(TSndMixer* m, TSndChannel* anchor, int64_t frame)
{
    // The path up: path[0] is the anchor, path[i + 1] the mixer path[i] plays in, m above the last.
    std::array<std::shared_ptr<TSndChannel>, kMaxJoinDepth> path;
    size_t depth = 0;
    path[depth++] = anchor->shared_from_this();
    for (;;) {
        auto up = MixerOf(path[depth - 1].get());
        if (!up)
            return -1;
        if (up.get() == m)
            break;
        if (depth == kMaxJoinDepth)
            return -1;
        path[depth++] = up;
    }
    // Parent before child, so no level mixes while the others are read.
    for (size_t i = depth; i-- > 0;)
        path[i]->FLock.lock();
    // Fractional all the way up: each level's frames are a linear function of the one below, rounded once at the top.
    double target = double(frame); // in the frames of the level at hand
    double offset = -1;            // frames of the level's mixer, from its next one, until the target plays
    for (size_t i = 0; i < depth; i++) {
        TSndChannel* c = path[i].get();
        TSndMixer* p = i + 1 < depth ? static_cast<TSndMixer*>(path[i + 1].get()) : m;
        const TSndSource* s = c->FSource;
        // The path was read before its locks were taken: it must still hold.
        if (c->FMixer != p || !s || s->Removed || s->Ended || c->FEnded) {
            offset = -1;
            break;
        }
        // The frame of c that p mixes next: what c delivered, less what p's resampler holds unplayed.
        double next = double(c->FPos);
        if (s->Rs.Filter && s->Rs.Primed && s->SeekCount == c->FSeekCount.load())
            next = s->Rs.HeardExact();
        const double ahead = target - next; // frames of c still to come
        if (i == 0 && ahead < 0) {
            offset = -1; // already past
            break;
        }
        // p takes freq / rate frames of c for each frame of its own, after the source's start delay.
        offset = double(s->Delay) + std::max(0.0, ahead) * double(p->FRate) / double(c->FFreq.load());
        target = double(p->FPos) + offset;
    }
    for (size_t i = 0; i < depth; i++)
        path[i]->FLock.unlock();
    // The first frame at or after the target; the slack absorbs the rounding of the sums above.
    return offset < 0 ? -1 : int64_t(std::ceil(offset - 1e-6));
}

// Adds `channel` to `mixer`, to start `start` bytes on or, with an anchor, where the anchor reaches anchorBytes.
bool AddChannel(TSndHandle mixer, TSndHandle channel, uint32_t flags, int64_t start, int64_t length, TSndHandle anchor,
                int64_t anchorBytes)
{
    auto m = LookupMixer(mixer);
    if (!m)
        return false;
    auto ch = Lookup(channel);
    if (!ch)
        return false;
    if (ch == m || start < 0 || length < 0 || anchorBytes < 0)
        return Fail(sndErrIllParam);
    if (!ch->IsDecode())
        return Fail(sndErrDecode);
    // A mixer cannot take one of its own ancestors.
    for (auto up = MixerOf(m.get()); up; up = MixerOf(up.get()))
        if (up == ch)
            return Fail(sndErrIllParam);
    // A stale anchor has ended: the channel then starts at once.
    TSndChannelPtr a = anchor ? Lookup(anchor) : nullptr;
    auto s = NewSource(ch, *m, flags);
    s->Delay = start / m->BytesPerFrame();
    s->Limit = length > 0 ? length / m->BytesPerFrame() : -1;
    {
        std::lock_guard g(m->FLock);
        if (MixerOf(ch.get()))
            return Fail(sndErrAlready);
        if (a && a != ch) {
            const int64_t bound = int64_t(SND_JOIN_MAXDELAY_MS) * m->FRate / 1000;
            s->Delay = std::clamp<int64_t>(JoinDelay(m.get(), a.get(), anchorBytes / a->BytesPerFrame()), 0, bound);
        }
        m->Purge();
        TSndSource* raw = s.get();
        m->FSources.push_back(std::move(s));
        AttachSource(m.get(), raw);
    }
    SetError(sndOk);
    return true;
}
} // namespace

bool SndMixerAddChannelEx(TSndHandle mixer, TSndHandle channel, uint32_t flags, int64_t start, int64_t length)
{
    return AddChannel(mixer, channel, flags, start, length, 0, 0);
}

bool SndMixerAddChannelAt(TSndHandle mixer, TSndHandle channel, uint32_t flags, TSndHandle anchor, int64_t anchorBytes)
{
    return AddChannel(mixer, channel, flags, 0, 0, anchor, anchorBytes);
}

bool SndMixerAddChannel(TSndHandle mixer, TSndHandle channel, uint32_t flags)
{
    return SndMixerAddChannelEx(mixer, channel, flags, 0, 0);
}

bool SndMixerRemoveChannel(TSndHandle channel)
{
    auto ch = Lookup(channel);
    if (!ch)
        return false;
    auto m = MixerOf(ch.get());
    if (!m || m->FDeviceMix)
        return Fail(sndErrHandle);
    std::lock_guard g(m->FLock);
    if (ch->FMixer != m.get() || !ch->FSource)
        return Fail(sndErrHandle);
    DetachSource(m.get(), ch->FSource);
    m->Purge();
    SetError(sndOk);
    return true;
}

TSndHandle SndMixerGetMixer(TSndHandle channel)
{
    auto ch = Lookup(channel);
    if (!ch)
        return 0;
    auto m = MixerOf(ch.get());
    if (!m || m->FDeviceMix)
        return Fail(sndErrHandle), 0;
    SetError(sndOk);
    return m->FHandle;
}

uint32_t SndMixerChannelFlags(TSndHandle channel, uint32_t flags, uint32_t mask)
{
    auto ch = Lookup(channel);
    if (!ch)
        return uint32_t(-1);
    auto m = MixerOf(ch.get());
    if (!m)
        return Fail(sndErrHandle), uint32_t(-1);
    std::lock_guard g(m->FLock);
    TSndSource* s = ch->FSource;
    if (!s)
        return Fail(sndErrHandle), uint32_t(-1);
    mask &= kSourceFlags;
    s->Flags = (s->Flags & ~mask) | (flags & mask);
    SetError(sndOk);
    return s->Flags;
}

int64_t SndMixerChannelGetPosition(TSndHandle channel)
{
    auto ch = Lookup(channel);
    if (!ch)
        return -1;
    auto m = MixerOf(ch.get());
    if (!m)
        return Fail(sndErrHandle), -1;
    std::lock_guard g(m->FLock);
    TSndSource* s = ch->FSource;
    if (!s)
        return Fail(sndErrHandle), -1;
    std::lock_guard g2(ch->FLock);
    int64_t pos = ch->FPos;
    if (s->Rs.Filter && s->Rs.Primed && s->SeekCount == ch->FSeekCount.load())
        pos = std::min(s->Rs.HeardFrame(), s->Rs.End >= 0 ? s->Rs.End : pos); // not what it reads ahead
    SetError(sndOk);
    return std::max<int64_t>(0, pos) * ch->BytesPerFrame();
}

bool SndMixerChannelSetEnvelope(TSndHandle channel, const TSndEnvNode* nodes, int count)
{
    auto ch = Lookup(channel);
    if (!ch)
        return false;
    if (count < 0 || (count > 0 && !nodes))
        return Fail(sndErrIllParam);
    auto m = MixerOf(ch.get());
    if (!m)
        return Fail(sndErrHandle);
    std::vector<TSndEnvNode> env(nodes, nodes + count);
    for (auto& n : env) {
        if (n.Pos < 0)
            return Fail(sndErrIllParam);
        n.Pos /= m->BytesPerFrame();
    }
    std::stable_sort(env.begin(), env.end(), [](const auto& a, const auto& b) { return a.Pos < b.Pos; });
    std::lock_guard g(m->FLock);
    TSndSource* s = ch->FSource;
    if (!s)
        return Fail(sndErrHandle);
    s->Env.swap(env);
    s->EnvPos = 0;
    SetError(sndOk);
    return true; // the old nodes are freed here, outside the mixing
}

int64_t SndMixerChannelGetEnvelopePos(TSndHandle channel, float* value)
{
    auto ch = Lookup(channel);
    if (!ch)
        return -1;
    auto m = MixerOf(ch.get());
    if (!m)
        return Fail(sndErrHandle), -1;
    std::lock_guard g(m->FLock);
    TSndSource* s = ch->FSource;
    if (!s || s->Env.empty())
        return Fail(sndErrNotAvail), -1;
    if (value)
        *value = EnvValue(s->Env, s->EnvPos);
    SetError(sndOk);
    return s->EnvPos * m->BytesPerFrame();
}
