/*
 * Plays one item as a decoding stream inside the mixer it was given and turns points of that
 * stream into events. InitPlayback has the concrete engine create FStream and set FLength; Play
 * then seeks to the cue-in, hooks the gain, places the syncs, starts the fade-in and joins the
 * mixer. Syncs and ramps post messages to the engine's own window, and WndProc carries out the
 * mix, fade, outro, preload and end steps. One-shot flags guard those steps against repeated
 * messages. FreeStream, reached from the end, Stop and the destructor, drops the stream and leaves
 * the state at psEnd.
 */
#include "audio/audio_playback_engines.h"

#include "audio/audio_engine_syncs.h"
#include "audio/audio_netstream.h"
#include "foundation/com_playerini.h"
#include "foundation/sv_utils_items.h"
#include "platform/sound/snd_decoder.h"
#include "platform/wnd/wnd.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// The function-local static is built on first use, so a caller does not depend on static
// initialisation order. It starts out empty, which is why FreeStream tests it before calling.
std::function<void()>& StreamFreedHook()
{
    static std::function<void()> hook;
    return hook;
}

namespace {

// Both kinds of sync fire once only. Whoever needs one again must place it again, as EndSyncProc
// does for a looping item.
constexpr uint32_t kPosSync = SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME;
constexpr uint32_t kEndSync = SND_SYNC_END | SND_SYNC_MIXTIME | SND_SYNC_ONETIME;

using EngineSyncs::PostSyncProc;
using EngineSyncs::SilenceProc;
using EngineSyncs::SyncUser;

bool IsMpegType(int ACType)
{
    return ACType >= sndCTypeMp1 && ACType <= sndCTypeMp3;
}

} // namespace

// ---------------------------------------------------------------------------
// TSliderDSPData

TSliderDSPData::TSliderDSPData(int32_t ADuration, const TSndChannelInfo& AInfo, TSndHandle AChan, HWND AWnd,
                               bool AReverse, double AStart)
    : Reverse(AReverse), Wnd(AWnd)
{
    // The step below divides by the sample rate, so without one the ramp attaches no hook at all.
    if (AInfo.Freq == 0)
        return;
    StopOnFadeOutEnd = true;
    // A ramp of no length is at its target from the first sample: a fade taking over from it before the
    // mixing has run it must start from that level, not from where it would have begun.
    Value = ADuration > 0 ? AStart : (AReverse ? 0.0 : 1.0);
    const double distance = AReverse ? AStart : 1 - AStart;
    const int chans = std::max(1, AInfo.Chans);
    // The step is per float in the interleaved buffer, not per frame, hence the division by the
    // channel count. A fade from 0 to 1 over 1000 ms at 44100 Hz stereo moves by 1/88200 per
    // float. A ramp starting at 0.5 takes the same time with half the step.
    Step = ADuration > 0 ? distance * 1000.0 / ADuration / AInfo.Freq / chans : distance;
    if (AReverse)
        Step = -Step;
    FChan = AChan;
    FDSPHandle = SndChannelSetDSP(AChan, Hook, this, 1);
}

TSliderDSPData::~TSliderDSPData()
{
    RemoveHook();
}

void TSliderDSPData::RemoveHook()
{
    if (FChan && FDSPHandle)
        SndChannelRemoveDSP(FChan, FDSPHandle);
    // Clearing the handle turns a second call, such as the destructor's after RampDone, into a
    // no-op.
    FDSPHandle = 0;
}

void TSliderDSPData::Hook(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    auto* r = static_cast<TSliderDSPData*>(user);
    // The block works on a local copy that is stored once at its end, so other readers see the
    // level as of the last finished block.
    double v = r->Value.load(std::memory_order_relaxed);
    const int n = bytes / 4;
    if ((!r->Reverse && v >= 1) || (r->Reverse && v <= 0)) {
        if (r->Reverse)
            std::memset(buffer, 0, size_t(n) * 4);
        // Reported in the first block that begins at the target, one block after the level got
        // there. The hook stays on until RampDone takes it off, so several of these messages may
        // queue up for one ramp.
        PostMessage(r->Wnd, WM_ENGINE_RAMPDONE, reinterpret_cast<WPARAM>(r));
        return;
    }
    const double step = r->Step;
    for (int i = 0; i < n; ++i) {
        buffer[i] = float(buffer[i] * v);
        v += step;
        if (v > 1)
            v = 1;
        else if (v < 0)
            v = 0;
    }
    r->Value.store(v, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// TPlaybackEngineBass

TPlaybackEngineBass::TPlaybackEngineBass(const QString& AFN, TSndHandle AMixer)
    : TPlaybackEngine(AFN, AMixer), FVOPreamp(std::make_unique<TPreampValues>()),
      FAJPreamp(std::make_unique<TPreampValues>())
{
    FIntWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) {
        return WndProc(Msg, wParam, lParam, handled);
    });
    SndSetDevice(0);
    FPreamp->OnChange = [this](TPreampValues*) { UpdateOverlayGains(); };
}

TPlaybackEngineBass::~TPlaybackEngineBass()
{
    FIntWnd.reset(); // no message reaches the engine from here on
    FreeStream();
    FSliders.clear();
    // The callback captures this engine, so it is cut before the engine's members go.
    FPreamp->OnChange = nullptr;
}

HWND TPlaybackEngineBass::IntWnd() const
{
    return FIntWnd ? FIntWnd->Handle() : 0;
}

int TPlaybackEngineBass::GetLastErrorCode()
{
    return SndErrorGetCode();
}

bool TPlaybackEngineBass::NoDuration() const
{
    // The two cases differ in Play: a network stream of length 0 still gets its end sync, while
    // FNoDuration suppresses that one too.
    return (GetKind() == pkNetworkStream && FLength == 0) || FNoDuration;
}

int64_t TPlaybackEngineBass::MsToBytes(int64_t AMs) const
{
    // Negative results become 0. A mark reaching back past the start, say 5000 ms from the end of
    // a 3000 ms item, gives -2000 ms and so lands on the first byte.
    return std::max<int64_t>(0, SndChannelSeconds2Bytes(FStream, AMs / 1000.0));
}

void TPlaybackEngineBass::UpdateOverlayGains()
{
    // Overlays play inside this engine's mixer and pass its stages too: they keep all but the track's own levels.
    const double g = FPreamp->GetLevelForMixed();
    FVOPreamp->SetValue(TPreampValues::Gain2, g);
    FAJPreamp->SetValue(TPreampValues::Gain2, g);
    FBedPreamp->SetValue(TPreampValues::Gain2, g);
}

void TPlaybackEngineBass::InitPlayback()
{
    if (CreateStream() && FStream) {
        // Read once here; the ramps, the MPEG test in Play and the cross-fade of a smooth seek all
        // rely on these values.
        SndChannelGetInfo(FStream, &FChanInfo);
        return;
    }
    FErrorCode = uint32_t(GetLastErrorCode());
    FPlaybackState = psEnd;
}

TSndHandle TPlaybackEngineBass::PlaceSync(uint32_t AType, int64_t ABytes, UINT AMsg)
{
    if (!FStream)
        return 0;
    return SndChannelSetSync(FStream, AType, ABytes, PostSyncProc, SyncUser(IntWnd(), AMsg));
}

void TPlaybackEngineBass::RemoveSync(TSndHandle& ASync)
{
    if (ASync && FStream)
        SndChannelRemoveSync(FStream, ASync);
    // Zeroed even when there is no stream left to remove it from, so a stale handle is not used on
    // a later one.
    ASync = 0;
}

void TPlaybackEngineBass::PlaceEndSync()
{
    RemoveSync(FSyncEnd);
    FSyncEnd = PlaceSync(kEndSync, 0, WM_ENGINE_END);
}

void TPlaybackEngineBass::PlaceMixSyncs()
{
    RemoveSync(FSyncMix);
    RemoveSync(FSyncPreload);
    // The mix mark counts back from the end. With a length of 200000 ms, a mark of 5000 and a
    // preload time of 10000, the mix point is 195000 and the preload sync sits at 185000; the mix
    // sync itself comes kMixLeadMs before its point.
    const int64_t mix = int64_t(FLength) - FTimeMarks[tmMix];
    const int preload = Settings() ? Settings()->PreloadTime : 0;
    const int64_t at = MsToBytes(mix - kMixLeadMs);
    FSyncMix = PlaceSync(kPosSync, at, WM_ENGINE_MIX);
    FSyncPreload = PlaceSync(kPosSync, MsToBytes(mix - preload), WM_ENGINE_PRELOAD);
    // A stream already inside the lead (started at a cue-in there, or its mix mark just moved) would never
    // reach the sync: its mix is due now.
    const int64_t pos = SndChannelGetPosition(FStream);
    if (FSyncMix && pos > at && pos <= MsToBytes(mix))
        FIntWnd->Post(WM_ENGINE_MIX);
}

void TPlaybackEngineBass::PreloadWhenDue(int64_t ALeftMs)
{
    const int preload = Settings() ? Settings()->PreloadTime : 0;
    // With a mix mark of 5000 and a preload time of 10000 this posts once 15000 ms or less are
    // left. The flag is set only when the message is handled, so calls before that may post again;
    // WndProc drops the extras.
    if (!FPreloadSyncCalled && ALeftMs - FTimeMarks[tmMix] - preload < 1)
        FIntWnd->Post(WM_ENGINE_PRELOAD);
}

void TPlaybackEngineBass::PlaceFadeOutSync()
{
    // The old point must not fire once the mark has moved.
    RemoveSync(FSyncFadeOut);
    FSyncFadeOut = PlaceSync(kPosSync, MsToBytes(int64_t(FLength) - FTimeMarks[tmFadeOut]), WM_ENGINE_FADEOUT);
}

void TPlaybackEngineBass::RemoveEventSyncs()
{
    RemoveSync(FSyncMix);
    RemoveSync(FSyncEnd);
    RemoveSync(FSyncCueOut);
    RemoveSync(FSyncOutro);
    RemoveSync(FSyncPreload);
}

void TPlaybackEngineBass::SetTimeMark(TTimeMarkType AIndex, int32_t AValue)
{
    TPlaybackEngine::SetTimeMark(AIndex, AValue);
    if (!FStream || NoDuration() || FPlaybackState == psNone || FPlaybackState == psEnd)
        return; // Play places the syncs from the marks
    if (AIndex == tmMix)
        PlaceMixSyncs();
    else if (AIndex == tmFadeOut)
        PlaceFadeOutSync();
}

void TPlaybackEngineBass::GainHook(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    // Read once per block, so a changed level takes effect from the next block on.
    const double m = static_cast<TPreampValues*>(user)->GetSampleMultiplier();
    if (m == 1.0)
        return;
    const float f = float(m);
    for (int i = 0, n = bytes / 4; i < n; ++i)
        buffer[i] *= f;
}

void TPlaybackEngineBass::Play()
{
    // Play throws EAudioException in two cases, no stream here and a refusal by the mixer below,
    // and sets psEnd before both. Everything in between is set up before the stream joins the
    // mixer, since from then on its data may be pulled.
    if (!FStream) {
        FPlaybackState = psEnd;
        throw EAudioException(sndErrHandle);
    }
    if (GetKind() != pkVideo)
        ApplyOverlays();
    // Cue-in. MPEG decoders are warmed up on what comes before it, so the first frame is exact.
    if (FTimeMarks[tmCueIn] > 0) {
        const int64_t cue = MsToBytes(FTimeMarks[tmCueIn]);
        if (IsMpegType(FChanInfo.CType)) {
            // The warm-up covers at most 3000 ms: a cue-in at 10000 decodes from 7000 on, one at
            // 1200 from the very start. The decoded data is thrown away, and reading leaves the
            // stream at the cue-in. A decoder that returns nothing ends the loop early.
            const int64_t pre = std::min(cue, MsToBytes(std::min<int32_t>(FTimeMarks[tmCueIn], 3000)));
            SndChannelSetPosition(FStream, cue - pre);
            std::vector<float> scratch(16384);
            for (int64_t left = pre; left > 0;) {
                const int want = int(std::min<int64_t>(left, int64_t(scratch.size()) * 4));
                const int got = SndChannelGetData(FStream, scratch.data(), uint32_t(want) | SND_DATA_FLOAT);
                if (got <= 0)
                    break;
                left -= got;
            }
        } else
            SndChannelSetPosition(FStream, cue);
    }

    FGainDSP = SndChannelSetDSP(Stream(), GainHook, FPreamp.get(), 2);

    if (!NoDuration()) {
        if (FTimeMarks[tmCueOut] > 0) // 0 is "no cue-out", not an item that ends at once
            FSyncCueOut = PlaceSync(kPosSync, MsToBytes(FTimeMarks[tmCueOut]), WM_ENGINE_END);
    }
    if (!FNoDuration)
        PlaceEndSync();
    if (!NoDuration()) {
        PlaceMixSyncs();
        PlaceFadeOutSync();
        if (FTimeMarks[tmOutro] > 0)
            FSyncOutro = PlaceSync(kPosSync, MsToBytes(int64_t(FLength) - FTimeMarks[tmOutro]), WM_ENGINE_OUTRO);
    }

    // Hooked on before the mixer pulls the stream, so a fade-in already shapes the first sample.
    FadeIn();

    // Joined on another item's mix point: the mixer starts this one on that point's sample.
    const TPlaybackJoinPoint join = std::exchange(FStartJoin, {});
    // The join point was moved out of FStartJoin, so a later start cannot pick up an old one.
    const bool added =
        join.Stream ? SndMixerAddChannelAt(FPlaybackMixer, Stream(), SND_MIXER_CHAN_NORAMPIN, join.Stream, join.Bytes)
                    : SndMixerAddChannel(FPlaybackMixer, Stream(), SND_MIXER_CHAN_NORAMPIN);
    if (!added) {
        FPlaybackState = psEnd;
        throw EAudioException(SndErrorGetCode());
    }
    FPlaybackState = psPlay;
    ProcessTimeMarks();

    const int preload = Settings() ? Settings()->PreloadTime : 0;
    // The preload point of a short item lies before its start: a length of 8000, no mix mark and a
    // preload time of 10000 give -2000, so the message is posted at once instead of waiting for
    // the sync.
    if (int64_t(FLength) - FTimeMarks[tmMix] - preload < 1 && GetKind() != pkNetworkStream && !NoDuration())
        FIntWnd->Post(WM_ENGINE_PRELOAD);
}

void TPlaybackEngineBass::Stop()
{
    FreeStream();
}

TSliderDSPData* TPlaybackEngineBass::AddRamp(int32_t ADuration, bool AReverse)
{
    // A negative duration means no ramp, and callers must expect null. Zero does make a ramp, one
    // that stands at its target at once.
    if (ADuration < 0)
        return nullptr;
    // RampDone only unhooks a finished ramp; the object itself is erased here, when the next one
    // is added.
    std::erase_if(FSliders, [](const std::unique_ptr<TSliderDSPData>& r) { return !r->Active(); });
    double start = AReverse ? 1.0 : 0.0;
    if (!FSliders.empty() && FSliders.back()->Active()) {
        // The new ramp takes over where the running one stands; two ramps at once would multiply.
        FSliders.back()->RemoveHook(); // first: once it is off the channel its value no longer moves
        // A fade-out that interrupts a fade-in at 0.4 goes down from 0.4, without a jump to full
        // level.
        start = FSliders.back()->Value;
    }
    FSliders.push_back(std::make_unique<TSliderDSPData>(ADuration, FChanInfo, Stream(), IntWnd(), AReverse, start));
    return FSliders.back().get();
}

void TPlaybackEngineBass::FadeIn()
{
    AddRamp(FTimeMarks[tmFadeIn], false);
}

void TPlaybackEngineBass::FadeOutToEnd(int32_t ADuration)
{
    // The flag tells RampDone to end the item once the level is at 0, where a pause only halts it.
    if (TSliderDSPData* r = AddRamp(ADuration, true))
        r->StopOnFadeOutEnd = true;
}

void TPlaybackEngineBass::FadeOut()
{
    if (FPlaybackState == psEnd)
        return;
    // The end sync stays: a fade longer than what is left must still end the item.
    const TSndHandle endSync = FSyncEnd;
    // RemoveEventSyncs would remove the end sync as well; with its field at 0 it passes over it,
    // and the handle is put back afterwards.
    FSyncEnd = 0;
    RemoveEventSyncs();
    FSyncEnd = endSync;
    // Counts the mix as already reported, so the item later ends without raising OnMixEvent.
    FMixSyncCalled = true;
    FMixFromPoint = false;
    FadeOutToEnd(FTimeMarks[tmFadeOutDuration]);
}

void TPlaybackEngineBass::Pause(int32_t AFadeLen)
{
    if (FPlaybackState == psEnd)
        return;
    FPlaybackState = psPause;
    // With a fade the state is psPause while the item can still be heard; the mixer's pause flag
    // follows from RampDone when the level reaches 0. Without an active ramp the flag is set right
    // away.
    TSliderDSPData* r = AFadeLen != 0 ? AddRamp(AFadeLen, true) : nullptr;
    if (r && r->Active())
        r->StopOnFadeOutEnd = false;
    else
        SndMixerChannelFlags(Stream(), SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE);
}

void TPlaybackEngineBass::Unpause(int32_t AFadeLen)
{
    if (FPlaybackState == psEnd)
        return;
    FPlaybackState = psPlay;
    SndMixerChannelFlags(Stream(), 0, SND_MIXER_CHAN_PAUSE);
    // If the pause fade is still running, this ramp takes over at its level, and the old ramp's
    // late message is ignored because its hook is off. After a finished pause it starts from 0.
    AddRamp(AFadeLen, false);
}

int64_t TPlaybackEngineBass::GetPlaybackPos()
{
    const int64_t pos = FStream ? SndChannelGetPosition(FStream) : -1;
    // No stream and a failed query both report position 0.
    if (pos < 0)
        return 0;
    return std::llround(SndChannelBytes2Seconds(FStream, pos) * 1000);
}

void TPlaybackEngineBass::SetPlaybackPos(int64_t AValue)
{
    if (!FStream)
        return;
    const TPlayerSettings* ps = Settings();
    // A seek is smooth only while playing and with no volume slide under way, since a second one
    // would take the half-slid volume as its target. FRegularSeek asks for one plain seek and is
    // cleared by it.
    const bool smooth = ps && ps->SmoothSeek && FPlaybackState == psPlay &&
                        !SndChannelIsSliding(FStream, sndAttribVol) && !FRegularSeek;
    FRegularSeek = false;
    const int64_t bytes = MsToBytes(AValue);
    if (!smooth) {
        SndChannelSetPosition(FStream, bytes);
        return;
    }
    // Cross-fade: one second from the old position fades out beside the stream, which fades in at the new one.
    TSndHandle tail = SndStreamCreatePush(FChanInfo.Freq, FChanInfo.Chans, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    float vol = 1.0f;
    if (!SndChannelGetAttribute(FStream, sndAttribVol, &vol))
        vol = 1.0f;
    if (tail) {
        // One second of audio: at 44100 Hz stereo that is 88200 floats or 352800 bytes. Reading it
        // moves the stream on, so it has to happen before the seek below.
        std::vector<float> buf(size_t(std::max(1, FChanInfo.Freq)) * size_t(std::max(1, FChanInfo.Chans)));
        const int got = SndChannelGetData(FStream, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        SndStreamPutData(tail, buf.data(), uint32_t(std::max(0, got)) | SND_STREAMPROC_END);
        SndChannelSetAttribute(tail, sndAttribVol, vol);
        // Once accepted, the tail belongs to the mixer, which frees it when it ends; if refused,
        // it is freed here.
        if (SndMixerAddChannel(FPlaybackMixer, tail, SND_MIXER_CHAN_AUTOFREE))
            SndChannelSlideAttribute(tail, sndAttribVol, 0, 500);
        else
            SndStreamFree(tail);
    }
    SndChannelSetPosition(FStream, bytes);
    SndChannelSetAttribute(FStream, sndAttribVol, 0);
    SndChannelSlideAttribute(FStream, sndAttribVol, vol, 500);
}

double TPlaybackEngineBass::GetVolume()
{
    // While a ramp runs this is its level; -1 means that none is running, not that the item is
    // silent.
    if (!FSliders.empty() && FSliders.back()->Active())
        return FSliders.back()->Value;
    return -1;
}

void TPlaybackEngineBass::ProcessTimeMarks()
{
    if (GetKind() == pkNetworkStream || NoDuration())
        return;
    // A mark as long as the item or longer has its point at or before the start, as with a mark of
    // 5000 in a 4000 ms item, so the message is posted directly.
    if (int64_t(FLength) - FTimeMarks[tmMix] <= 0)
        FIntWnd->Post(WM_ENGINE_MIX);
    if (int64_t(FLength) - FTimeMarks[tmFadeOut] <= 0)
        FIntWnd->Post(WM_ENGINE_FADEOUT);
}

TPlaybackJoinPoint TPlaybackEngineBass::JoinPoint() const
{
    // An empty point tells the caller there is nothing to join on: the mix did not come from the
    // mix point, or the stream has ended or has no duration.
    if (!FMixFromPoint || !FStream || FPlaybackState == psEnd || NoDuration())
        return {};
    // A hard join (no mix) is the stream's last sample, which whole milliseconds may miss.
    const int64_t len = SndChannelGetLength(FStream);
    int64_t bytes = FTimeMarks[tmMix] > 0 || len < 0 ? MsToBytes(int64_t(FLength) - FTimeMarks[tmMix]) : len;
    if (len >= 0)
        bytes = std::min(bytes, len);
    // The earlier point wins. With a length of 200000 and a mix mark of 5000 the join is at 195000
    // ms; a cue-out at 180000 pulls it forward to 180000.
    if (FTimeMarks[tmCueOut] > 0) // the item ends there
        bytes = std::min(bytes, MsToBytes(FTimeMarks[tmCueOut]));
    return {FStream, bytes};
}

void TPlaybackEngineBass::MixSyncProc()
{
    // The first call wins. FadeOut and FreeStream set the flag themselves to keep the event from
    // being raised later.
    if (FMixSyncCalled)
        return;
    FMixSyncCalled = true;
    if (OnMixEvent)
        OnMixEvent(this);
}

void TPlaybackEngineBass::EndSyncProc()
{
    if (FEndSyncCalled)
        return;
    if (FLoop) {
        if (!FStream)
            return;
        // Forces a plain seek: a cross-fade would try to read its tail from a stream that has just
        // ended. FEndSyncCalled stays unset on this path, so the next pass can end and loop again.
        FRegularSeek = true;
        SetPlaybackPos(0);
        PlaceEndSync();
        // The mixer has let the ended source go: take it in again.
        if (FPlaybackState == psPlay || FPlaybackState == psPause) {
            SndMixerRemoveChannel(Stream());
            SndMixerAddChannel(FPlaybackMixer, Stream(),
                               SND_MIXER_CHAN_NORAMPIN | (FPlaybackState == psPause ? SND_MIXER_CHAN_PAUSE : 0));
        }
        return;
    }
    // Set before the events are raised, so a handler that leads back here returns at once. The
    // stream is freed only after OnEndEvent, which can therefore still use it.
    FEndSyncCalled = true;
    MixSyncProc(); // a mix event always comes before the end
    FPlaybackState = psEnd;
    if (OnEndEvent)
        OnEndEvent(this);
    FreeStream();
}

void TPlaybackEngineBass::RampDone(TSliderDSPData* ARamp)
{
    // The pointer came through a message and its ramp may have been erased since, so it is looked
    // up by address before it is used.
    auto it = std::find_if(FSliders.begin(), FSliders.end(),
                           [ARamp](const std::unique_ptr<TSliderDSPData>& r) { return r.get() == ARamp; });
    if (it == FSliders.end() || !ARamp->Active())
        return; // a late message for a ramp already handled or superseded
    const TSndHandle chan = ARamp->FChan;
    ARamp->RemoveHook();
    // A finished fade-in needs no more than the removal of its hook, since at level 1 the hook
    // changes nothing.
    if (!ARamp->Reverse || ARamp->Value > 0)
        return;
    if (ARamp->StopOnFadeOutEnd)
        EndSyncProc();
    else
        SndMixerChannelFlags(chan, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE);
}

void TPlaybackEngineBass::FreeStream()
{
    // Needs FStream to be valid still, so it comes before the frees. Each handle below is zeroed
    // once freed, which lets Stop, the end and the destructor all come through here without
    // freeing anything twice.
    RemoveEventSyncs();
    // A mix message still in the queue then raises no event for a stream that is gone.
    FMixSyncCalled = true;
    FMixFromPoint = false;
    FSyncFadeOut = 0;
    if (FStream)
        SndStreamFree(FStream);
    FStream = 0;
    if (FVOChan)
        SndStreamFree(FVOChan);
    FVOChan = 0;
    if (FAJChan)
        SndStreamFree(FAJChan);
    FAJChan = 0;
    if (FMixer)
        SndStreamFree(FMixer);
    FMixer = 0;
    FGainDSP = 0;
    FPlaybackState = psEnd;
    // The ramps stay in the list, but their channel has just been freed, so they must let go of it
    // before they are destroyed.
    for (auto& r : FSliders)
        r->Detach();
    // Deleted only after the stream is freed, as the stream may hold the file open until then.
    if (!FOwnedFile.isEmpty()) {
        QFile::remove(FOwnedFile);
        FOwnedFile.clear();
    }
    // Runs on each call, even if there was no stream to free.
    if (StreamFreedHook())
        StreamFreedHook()();
}

LRESULT TPlaybackEngineBass::WndProc(UINT Msg, WPARAM wParam, LPARAM, bool& handled)
{
    switch (Msg) {
    case WM_ENGINE_MIX:
        // Only a mix event of the mix point offers the join (EndSyncProc, stops and fades come another way);
        // a late second message changes nothing.
        if (!FMixSyncCalled && FPlaybackState != psEnd)
            FMixFromPoint = true;
        MixSyncProc();
        break;
    case WM_ENGINE_END:
        EndSyncProc();
        break;
    case WM_ENGINE_FADEOUT:
        if (!FFadeOutSyncCalled && FPlaybackState != psEnd) {
            FFadeOutSyncCalled = true;
            FadeOutToEnd(FTimeMarks[tmFadeOutDuration]);
        }
        break;
    case WM_ENGINE_RAMPDONE:
        RampDone(reinterpret_cast<TSliderDSPData*>(wParam));
        break;
    case WM_ENGINE_VOSTART:
    case WM_ENGINE_AJSTART:
        StartOverlay(Msg == WM_ENGINE_AJSTART);
        break;
    case WM_ENGINE_VOEND:
    case WM_ENGINE_AJEND:
        // Brings the track back to full volume when an overlay ends, over the configured fade time
        // or at once when there are no settings.
        if (FStream)
            SndChannelSlideAttribute(FStream, sndAttribVol, 1.0f, Settings() ? Settings()->MusicAttForVTFade : 0);
        break;
    case WM_ENGINE_OUTRO:
        if (!FOutroSyncCalled && FPlaybackState != psEnd) {
            FOutroSyncCalled = true;
            if (OnOutroEvent)
                OnOutroEvent(this);
        }
        break;
    case WM_ENGINE_SILENCEEND:
        FSilenceNow = false;
        if (OnStartSilenceEnd)
            OnStartSilenceEnd(this);
        break;
    case WM_ENGINE_PRELOAD:
        if (!FPreloadSyncCalled && FPlaybackState != psEnd) {
            FPreloadSyncCalled = true;
            if (OnPreloadEvent)
                OnPreloadEvent(this);
        }
        break;
    default:
        handled = false;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Concrete engines

const TPlaybackEngineClassInfo TPlaybackEngineFile::ClassInfo{"TPlaybackEngineFile",
                                                              ConstructEngine<TPlaybackEngineFile>};
const TPlaybackEngineClassInfo TPlaybackEnginePause::ClassInfo{"TPlaybackEnginePause",
                                                               ConstructEngine<TPlaybackEnginePause>};
const TPlaybackEngineClassInfo TPlaybackEngineDTMF::ClassInfo{"TPlaybackEngineDTMF",
                                                              ConstructEngine<TPlaybackEngineDTMF>};

bool TPlaybackEngineFile::CreateStream()
{
    FStream = SndStreamCreateFile(FFN, 0, 0, SND_UNICODE | SND_ASYNCFILE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    if (!FStream)
        return false;
    // The length comes from the stream's size in bytes, rounded to whole milliseconds; the time
    // marks are counted back from this value.
    FLength = int32_t(std::lround(SndChannelBytes2Seconds(FStream, SndChannelGetLength(FStream)) * 1000));
    return true;
}

bool TPlaybackEnginePause::CreateStream()
{
    FStream = SndStreamCreateProc(44100, 2, SND_STREAM_DECODE, SilenceProc, nullptr);
    if (!FStream)
        return false;
    // The silence source has no length to ask for, so the duration is read from the item string.
    FLength = int32_t(GetItemDurationMs(FFN));
    return true;
}

bool TPlaybackEngineDTMF::CreateStream()
{
    FStream = CreateDtmfStream(FFN, SND_STREAM_DECODE);
    if (!FStream)
        return false;
    // Each digit counts 160 ms, plus a fixed 200 ms: three digits give 680 ms.
    FLength = 160 * DtmfDigitCount(FFN) + 200;
    return true;
}
