// The channel that every kind shares: the pull pipeline (syncs, DSP chain, taps,
// volume) and the public calls on channels, attributes, syncs, DSP, effects and taps.
#include "platform/sound/snd_core.h"

#include <algorithm>
#include <cmath>

namespace snd {

// ---- channel ----

TSndChannel::TSndChannel(TSndKind kind, int rate, int chans, uint32_t flags)
    : FKind(kind), FRate(rate), FChans(chans), FFlags(flags), FFreq(float(rate))
{
    FVol.Set(1);
    FPan.Set(0);
    FDevice = CurrentDevice();
    FChain.reserve(16);
    FSyncs.reserve(16);
    FTaps.reserve(4);
}

TSndChannel::~TSndChannel() = default;

bool TSndChannel::SeekRaw(int64_t)
{
    return Fail(sndErrNotFile);
}

bool TSndChannel::SetPosition(int64_t frame)
{
    std::lock_guard g(FLock);
    if (!SeekRaw(frame))
        return false;
    FPos = frame;
    FEnded = false;
    FEndFired = false;
    FSeekCount++;
    ResetSyncMarks();
    return true;
}

void TSndChannel::ResetSyncMarks()
{
    for (auto& s : FSyncs)
        s->FiredAt = -1;
}

void TSndChannel::Fire(TSndSyncRec* s, uint32_t data)
{
    if (s->OneTime)
        s->Dead = true;
    if (s->MixTime)
        s->Proc(s->Handle, FHandle, data, s->User);
    else
        PostSync({s->Proc, s->User, s->Handle, FHandle, data, s->OneTime});
}

void TSndChannel::FireSyncs(uint32_t type, uint32_t data)
{
    for (size_t i = 0; i < FSyncs.size(); i++) {
        TSndSyncRec* s = FSyncs[i].get();
        if (!s->Dead && s->Type == type)
            Fire(s, data);
    }
}

void TSndChannel::FirePosSync(TSndSyncRec* s)
{
    s->FiredAt = s->PosFrame;
    Fire(s, uint32_t(s->PosFrame * BytesPerFrame()));
}

void TSndChannel::FirePosSyncs()
{
    for (size_t i = 0; i < FSyncs.size(); i++) {
        TSndSyncRec* s = FSyncs[i].get();
        if (!s->Dead && s->Type == SND_SYNC_POS && s->PosFrame == FPos && s->FiredAt != FPos)
            FirePosSync(s);
    }
}

void TSndChannel::RunChain(float* buf, int frames)
{
    if (frames <= 0)
        return;
    for (size_t i = 0; i < FChain.size(); i++) {
        TSndChainItem* c = FChain[i].get();
        if (c->Proc)
            c->Proc(c->Handle, FHandle, buf, frames * BytesPerFrame(), c->User);
        else if (c->Fx)
            c->Fx->Process(buf, frames, FChans);
    }
    for (auto& t : FTaps) {
        size_t n = size_t(frames) * FChans;
        size_t w = t->Ring.Write(buf, n);
        if (w < n)
            t->Dropped += int64_t(n - w) * 4;
    }
}

// The gain of volume v: linear, or with the logarithmic curve -100 * (1 - v) dB and silence at 0.
static inline float CurveGain(float v, bool log)
{
    if (!log)
        return v;
    return v <= 0.f ? 0.f : std::exp(11.512925f * (std::min(v, 1.f) - 1.f)) * std::max(v, 1.f);
}

void TSndChannel::ApplyVolume(float* buf, int frames, bool apply)
{
    const bool log = LogVolumeCurve();
    // Pan is applied here to stereo data only; a mixer pans a mono source after spreading it.
    bool volFlat = !FVol.Sliding() && FVol.Value == 1.f;
    bool panFlat = !FPan.Sliding() && (FPan.Value == 0.f || FChans != 2);
    if (volFlat && panFlat) {
        FPanNow.store(FPan.Value, std::memory_order_relaxed);
        return;
    }
    bool volEnded = false, panEnded = false;
    for (int f = 0; f < frames; f++) {
        float v = CurveGain(FVol.Next(volEnded), log);
        float p = FPan.Next(panEnded);
        FPanNow.store(p, std::memory_order_relaxed);
        if (!apply)
            continue;
        float* fr = buf + size_t(f) * FChans;
        if (FChans == 2) {
            fr[0] *= v * std::min(1.f, 1.f - p);
            fr[1] *= v * std::min(1.f, 1.f + p);
        } else
            for (int c = 0; c < FChans; c++)
                fr[c] *= v;
    }
    if (volEnded)
        FireSyncs(SND_SYNC_SLIDE, sndAttribVol);
    if (panEnded)
        FireSyncs(SND_SYNC_SLIDE, sndAttribPan);
}

int TSndChannel::PullBlock(float* dst, int frames, bool applyVol, float** view)
{
    // Cut at every position sync, so that what a mix-time sync changes starts at its exact sample.
    // A channel whose mixer fires its syncs as they are heard is read without the cuts.
    const bool own = !FHeardSyncs;
    int done = 0;
    while (done < frames) {
        if (own)
            FirePosSyncs();
        int n = frames - done;
        if (own)
            for (auto& s : FSyncs)
                if (!s->Dead && s->Type == SND_SYNC_POS && s->PosFrame > FPos && s->PosFrame - FPos < n)
                    n = int(s->PosFrame - FPos);
        float* seg = nullptr;
        int got = 0;
        if (view && !FEnded) {
            got = RawView(n, &seg); // each run goes on from the one before
            if (!*view)
                *view = seg;
        } else if (!FEnded) {
            seg = dst + size_t(done) * FChans;
            got = Raw(seg, n);
        }
        if (got > 0) {
            RunChain(seg, got);
            ApplyVolume(seg, got, applyVol);
            FPos += got;
            done += got;
            if (own)
                FirePosSyncs();
        }
        if (got < n)
            break;
    }
    if (own && FEnded && !FEndFired) {
        FEndFired = true;
        FireSyncs(SND_SYNC_END, 0);
    }
    return done;
}

int TSndChannel::Pull(float* dst, int frames, bool applyVol)
{
    std::lock_guard g(FLock);
    int done = 0;
    while (done < frames) {
        int n = std::min(frames - done, kMaxBlock);
        int got = PullBlock(dst + size_t(done) * FChans, n, applyVol);
        done += got;
        if (got < n)
            break;
    }
    NoteStall(done, frames);
    return done;
}

void TSndChannel::NoteStall(int done, int frames)
{
    // Stalled: less than asked without having ended; resumed when data comes again.
    bool stalled = done < frames && !FEnded;
    if (stalled != FStalled && (stalled || done > 0)) {
        FStalled = stalled;
        FireSyncs(SND_SYNC_STALL, stalled ? 0 : 1);
    }
}

int TSndChannel::PullView(float* buf, int frames, bool applyVol, float** data)
{
    *data = buf;
    if (!CanView() || frames > kMaxBlock)
        return Pull(buf, frames, applyVol);
    std::lock_guard g(FLock);
    float* view = nullptr;
    const int done = PullBlock(nullptr, frames, applyVol, &view);
    if (view)
        *data = view;
    NoteStall(done, frames);
    return done;
}

void TSndChannel::ReleaseView()
{
    if (!CanView())
        return;
    std::lock_guard g(FLock);
    RawRelease();
}

} // namespace snd

using namespace snd;

// ---- public: channels ----

bool SndChannelGetInfo(TSndHandle h, TSndChannelInfo* info)
{
    auto ch = Lookup(h);
    if (!ch || !info)
        return ch ? Fail(sndErrIllParam) : false;
    info->Freq = ch->FRate;
    info->Chans = ch->FChans;
    info->Flags = ch->FFlags;
    info->CType = ch->CType();
    info->OrigRes = 32;
    info->FileName = ch->FileName();
    SetError(sndOk);
    return true;
}

int64_t SndChannelGetLength(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    int64_t frames = ch->LengthFrames();
    if (frames < 0) {
        SetError(sndErrNotAvail);
        return -1;
    }
    SetError(sndOk);
    return frames * ch->BytesPerFrame();
}

int64_t SndChannelGetPosition(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    std::lock_guard g(ch->FLock);
    SetError(sndOk);
    return ch->FPos * ch->BytesPerFrame();
}

bool SndChannelSetPosition(TSndHandle h, int64_t bytes)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (bytes < 0)
        return Fail(sndErrPosition);
    int64_t len = ch->LengthFrames();
    int64_t frame = bytes / ch->BytesPerFrame();
    if (len >= 0 && frame > len)
        return Fail(sndErrPosition);
    if (!ch->SetPosition(frame))
        return false;
    SetError(sndOk);
    return true;
}

double SndChannelBytes2Seconds(TSndHandle h, int64_t bytes)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    SetError(sndOk);
    return double(bytes / ch->BytesPerFrame()) / ch->FRate;
}

int64_t SndChannelSeconds2Bytes(TSndHandle h, double seconds)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    SetError(sndOk);
    return int64_t(std::llround(seconds * ch->FRate)) * ch->BytesPerFrame();
}

uint32_t SndChannelFlags(TSndHandle h, uint32_t flags, uint32_t mask)
{
    auto ch = Lookup(h);
    if (!ch)
        return uint32_t(-1);
    // Only the flags that may change while it runs.
    mask &= SND_SAMPLE_LOOP | SND_MIXER_NONSTOP | SND_MIXER_END | SND_STREAM_AUTOFREE;
    uint32_t result;
    {
        std::lock_guard g(ch->FLock);
        ch->FFlags = (ch->FFlags & ~mask) | (flags & mask);
        result = ch->FFlags;
    }
    // A channel playing now is freed at its end by its device's mixer.
    if (auto m = MixerOf(ch.get()); m && m->FDeviceMix && (mask & SND_STREAM_AUTOFREE)) {
        std::lock_guard g(m->FLock);
        if (ch->FMixer == m.get() && ch->FSource)
            ch->FSource->Flags = (ch->FSource->Flags & ~SND_MIXER_CHAN_AUTOFREE) |
                                 ((flags & SND_STREAM_AUTOFREE) ? SND_MIXER_CHAN_AUTOFREE : 0);
    }
    SetError(sndOk);
    return result;
}

bool SndStreamFree(TSndHandle h)
{
    return FreeChannel(h);
}

bool SndChannelFree(TSndHandle h)
{
    return FreeChannel(h);
}

// ---- public: attributes ----

bool SndChannelSetAttribute(TSndHandle h, int attrib, float value)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    std::unique_lock g(ch->FLock);
    switch (attrib) {
    case sndAttribVol:
        if (value < 0)
            return Fail(sndErrIllParam);
        ch->FVol.Set(value);
        break;
    case sndAttribPan:
        ch->FPan.Set(std::clamp(value, -1.f, 1.f));
        break;
    case sndAttribFreq:
        if (value == 0)
            value = float(ch->FRate);
        if (value < 100 || value > 1000000)
            return Fail(sndErrIllParam);
        ch->FFreq = value;
        break;
    default:
        return Fail(sndErrIllType);
    }
    g.unlock();
    if (attrib == sndAttribFreq)
        RetuneSource(ch.get());
    SetError(sndOk);
    return true;
}

bool SndChannelGetAttribute(TSndHandle h, int attrib, float* value)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (!value)
        return Fail(sndErrIllParam);
    std::lock_guard g(ch->FLock);
    switch (attrib) {
    case sndAttribVol:
        *value = ch->FVol.Value;
        break;
    case sndAttribPan:
        *value = ch->FPan.Value;
        break;
    case sndAttribFreq:
        *value = ch->FFreq;
        break;
    default:
        return Fail(sndErrIllType);
    }
    SetError(sndOk);
    return true;
}

bool SndChannelSlideAttribute(TSndHandle h, int attrib, float value, int ms)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (ms < 0)
        return Fail(sndErrIllParam);
    std::lock_guard g(ch->FLock);
    int64_t frames = int64_t(ms) * ch->FRate / 1000;
    switch (attrib) {
    case sndAttribVol:
        if (value < 0)
            return Fail(sndErrIllParam);
        ch->FVol.Slide(value, frames);
        break;
    case sndAttribPan:
        ch->FPan.Slide(std::clamp(value, -1.f, 1.f), frames);
        break;
    default:
        return Fail(sndErrIllType);
    }
    SetError(sndOk);
    return true;
}

bool SndChannelIsSliding(TSndHandle h, int attrib)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    std::lock_guard g(ch->FLock);
    SetError(sndOk);
    if (attrib == sndAttribVol)
        return ch->FVol.Sliding();
    if (attrib == sndAttribPan)
        return ch->FPan.Sliding();
    if (attrib == 0)
        return ch->FVol.Sliding() || ch->FPan.Sliding();
    return false;
}

// ---- public: syncs ----

TSndHandle SndChannelSetSync(TSndHandle h, uint32_t type, int64_t param, TSndSyncProc proc, void* user)
{
    auto ch = Lookup(h);
    if (!ch)
        return 0;
    if (!proc)
        return Fail(sndErrIllParam), 0;
    uint32_t kind = type & ~(SND_SYNC_MIXTIME | SND_SYNC_ONETIME);
    switch (kind) {
    case SND_SYNC_POS:
        if (param < 0)
            return Fail(sndErrIllParam), 0;
        break;
    case SND_SYNC_END:
    case SND_SYNC_META:
    case SND_SYNC_SLIDE:
    case SND_SYNC_STALL:
    case SND_SYNC_FREE:
    case SND_SYNC_OGG_CHANGE:
        break;
    default:
        return Fail(sndErrIllType), 0;
    }
    auto rec = std::make_unique<TSndSyncRec>();
    rec->Handle = NewHandle();
    rec->Type = kind;
    rec->MixTime = type & SND_SYNC_MIXTIME;
    rec->OneTime = type & SND_SYNC_ONETIME;
    rec->PosFrame = param / ch->BytesPerFrame();
    rec->Proc = proc;
    rec->User = user;
    TSndHandle sh = rec->Handle;
    RegisterSub(sh, h);
    {
        // Dead records are dropped here, unless this runs inside the channel's own mixing.
        bool nested = ch->FLock.HeldByMe();
        std::lock_guard g(ch->FLock);
        if (!nested)
            std::erase_if(ch->FSyncs, [](const auto& s) { return s->Dead; });
        ch->FSyncs.push_back(std::move(rec));
    }
    SetError(sndOk);
    return sh;
}

bool SndChannelRemoveSync(TSndHandle h, TSndHandle sync)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    std::lock_guard g(ch->FLock);
    for (auto& s : ch->FSyncs)
        if (s->Handle == sync) {
            s->Dead = true;
            UnregisterSub(sync);
            SetError(sndOk);
            return true;
        }
    return Fail(sndErrHandle);
}

// ---- public: DSP and effects ----

namespace {
TSndHandle AddChainItem(TSndChannel* ch, std::unique_ptr<TSndChainItem> item)
{
    item->Handle = NewHandle();
    TSndHandle h = item->Handle;
    RegisterSub(h, ch->FHandle);
    std::lock_guard g(ch->FLock);
    item->Seq = ch->FChainSeq++;
    auto pos =
        std::find_if(ch->FChain.begin(), ch->FChain.end(), [&](const auto& c) { return c->Priority < item->Priority; });
    ch->FChain.insert(pos, std::move(item));
    return h;
}

std::unique_ptr<TSndChainItem> TakeChainItem(TSndChannel* ch, TSndHandle item, bool effect)
{
    std::lock_guard g(ch->FLock);
    for (auto it = ch->FChain.begin(); it != ch->FChain.end(); ++it)
        if ((*it)->Handle == item && ((*it)->Fx != nullptr) == effect) {
            auto p = std::move(*it);
            ch->FChain.erase(it);
            return p;
        }
    return nullptr;
}

// The effect record behind an effect handle; the caller holds the owner's lock while using it.
TSndEffect* FindFx(TSndHandle fx, TSndChannelPtr& owner)
{
    owner = Lookup(SubOwner(fx));
    if (!owner) {
        SetError(sndErrHandle);
        return nullptr;
    }
    for (auto& c : owner->FChain)
        if (c->Handle == fx && c->Fx)
            return c->Fx.get();
    SetError(sndErrHandle);
    return nullptr;
}
} // namespace

TSndHandle SndChannelSetDSP(TSndHandle h, TSndDspProc proc, void* user, int priority)
{
    auto ch = Lookup(h);
    if (!ch)
        return 0;
    if (!proc)
        return Fail(sndErrIllParam), 0;
    auto item = std::make_unique<TSndChainItem>();
    item->Proc = proc;
    item->User = user;
    item->Priority = priority;
    TSndHandle d = AddChainItem(ch.get(), std::move(item));
    SetError(sndOk);
    return d;
}

namespace {
// Takes a DSP procedure or an effect off a channel's chain; the handle must be of that kind.
bool RemoveChainItem(TSndHandle h, TSndHandle sub, bool isFx)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    auto item = TakeChainItem(ch.get(), sub, isFx);
    if (!item)
        return Fail(sndErrHandle);
    UnregisterSub(sub);
    SetError(sndOk);
    return true;
}
} // namespace

bool SndChannelRemoveDSP(TSndHandle h, TSndHandle dsp)
{
    return RemoveChainItem(h, dsp, false);
}

TSndHandle SndChannelSetFX(TSndHandle h, int type, int priority)
{
    auto ch = Lookup(h);
    if (!ch)
        return 0;
    auto fx = CreateEffect(type, ch->FRate, ch->FChans);
    if (!fx)
        return Fail(sndErrIllType), 0;
    auto item = std::make_unique<TSndChainItem>();
    item->Fx = std::move(fx);
    item->Priority = priority;
    TSndHandle f = AddChainItem(ch.get(), std::move(item));
    SetError(sndOk);
    return f;
}

bool SndChannelRemoveFX(TSndHandle h, TSndHandle fx)
{
    return RemoveChainItem(h, fx, true);
}

bool SndFXSetParameters(TSndHandle fx, const void* params)
{
    TSndChannelPtr owner;
    TSndEffect* e = FindFx(fx, owner);
    if (!e)
        return false;
    if (!params)
        return Fail(sndErrIllParam);
    std::lock_guard g(owner->FLock);
    if (!e->Set(params))
        return Fail(sndErrIllParam);
    SetError(sndOk);
    return true;
}

bool SndFXGetParameters(TSndHandle fx, void* params)
{
    TSndChannelPtr owner;
    TSndEffect* e = FindFx(fx, owner);
    if (!e)
        return false;
    if (!params)
        return Fail(sndErrIllParam);
    std::lock_guard g(owner->FLock);
    if (!e->Get(params))
        return Fail(sndErrIllParam);
    SetError(sndOk);
    return true;
}

bool SndFXReset(TSndHandle fx)
{
    TSndChannelPtr owner;
    TSndEffect* e = FindFx(fx, owner);
    if (!e)
        return false;
    std::lock_guard g(owner->FLock);
    e->Reset();
    SetError(sndOk);
    return true;
}

// ---- public: taps ----

TSndHandle SndChannelSetTap(TSndHandle h, int capacityBytes)
{
    auto ch = Lookup(h);
    if (!ch)
        return 0;
    if (capacityBytes < ch->BytesPerFrame())
        return Fail(sndErrIllParam), 0;
    auto tap = std::make_shared<TSndTap>();
    tap->Ring.Resize(size_t(capacityBytes) / 4);
    tap->Handle = NewHandle();
    RegisterSub(tap->Handle, h);
    std::lock_guard g(ch->FLock);
    ch->FTaps.push_back(tap);
    SetError(sndOk);
    return tap->Handle;
}

namespace {
std::shared_ptr<TSndTap> FindTap(TSndHandle tap, TSndChannelPtr& owner)
{
    owner = Lookup(SubOwner(tap));
    if (!owner) {
        SetError(sndErrHandle);
        return nullptr;
    }
    std::lock_guard g(owner->FLock);
    for (auto& t : owner->FTaps)
        if (t->Handle == tap)
            return t;
    SetError(sndErrHandle);
    return nullptr;
}
} // namespace

int SndTapRead(TSndHandle tap, void* buffer, int bytes)
{
    TSndChannelPtr owner;
    auto t = FindTap(tap, owner);
    if (!t)
        return -1;
    if (!buffer || bytes < 0)
        return Fail(sndErrIllParam), -1;
    SetError(sndOk);
    return int(t->Ring.Read(static_cast<float*>(buffer), size_t(bytes) / 4) * 4); // consumer side only
}

int64_t SndTapDropped(TSndHandle tap)
{
    TSndChannelPtr owner;
    auto t = FindTap(tap, owner);
    if (!t)
        return -1;
    SetError(sndOk);
    return t->Dropped.load();
}

bool SndTapFree(TSndHandle tap)
{
    TSndChannelPtr owner;
    auto t = FindTap(tap, owner);
    if (!t)
        return false;
    {
        std::lock_guard g(owner->FLock);
        std::erase(owner->FTaps, t);
    }
    UnregisterSub(tap);
    SetError(sndOk);
    return true;
}
