#include "audio/sv_mic.h"

#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_processflags.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"

#include <cmath>
#include <mutex>

// ---------------------------------------------------------------------------
// TMicGate

void TMicGate::Reset(double AThresholdDb, int32_t AAttackMs, int32_t AReleaseMs)
{
    FThreshold = std::pow(10.0, AThresholdDb / 20.0);
    FAttack = AAttackMs;
    FRelease = AReleaseMs;
    FOpen = true;
    FAttackStart = FReleaseStart = 0;
}

TMicGate::TDecision TMicGate::Step(float APeak, int64_t ANow)
{
    TDecision d = gdNone;
    if (FOpen) {
        if (APeak < FThreshold && FReleaseStart == 0)
            FReleaseStart = ANow;
        if (APeak > FThreshold)
            FReleaseStart = 0;
        if (FReleaseStart != 0 && ANow - FReleaseStart > FRelease)
            d = gdClose;
    } else {
        // A peak starts the attack, and a level that drops again does not stop it: a short cough opens the gate.
        if (APeak > FThreshold && FAttackStart == 0)
            FAttackStart = ANow;
        if (FAttackStart != 0 && ANow - FAttackStart > FAttack)
            d = gdOpen;
    }
    if (d != gdNone) {
        FAttackStart = FReleaseStart = 0;
        FOpen = d == gdOpen;
    }
    return d;
}

// ---------------------------------------------------------------------------
// TMicrophone

namespace {

struct TMicState
{
    // Guards Gate and Chan. The hook only try-locks it, so the mixing thread never waits for the main thread.
    std::mutex Lock;
    TMicGate Gate;          // guarded by Lock
    TSndHandle Chan = 0;    // guarded by Lock; the hook of an older channel playing out finds it changed
    std::atomic<HWND> NotifyWnd{0};
    std::atomic<int32_t> FadeIn{0}, FadeOut{0};
    std::atomic<int64_t (*)()> Clock{&TickCount64};
    std::function<void(bool)> StateCallback; // main thread
};

TMicState& State()
{
    static TMicState state;
    return state;
}

TQVInput* MicInput()
{
    TAudio* audio = Audio();
    return audio ? audio->GetMic(0) : nullptr;
}

// Mixing thread, for every buffer of the microphone channel.
void GateHook(TSndHandle, TSndHandle channel, float* buffer, int bytes, void* user)
{
    auto* s = static_cast<TMicState*>(user);
    float peak = 0;
    for (int i = 0, n = bytes / 4; i < n; ++i)
        peak = std::max(peak, std::fabs(buffer[i]));
    std::unique_lock lock(s->Lock, std::try_to_lock);
    if (!lock.owns_lock() || s->Chan != channel)
        return; // Start or Stop is changing the state, or this channel is only playing out
    const TMicGate::TDecision d = s->Gate.Step(peak, s->Clock.load(std::memory_order_relaxed)());
    if (d == TMicGate::gdNone)
        return;
    PostMessage(s->NotifyWnd.load(std::memory_order_relaxed), WM_SV_MICDUCKING, d == TMicGate::gdOpen ? 1 : 0);
    lock.unlock();
    if (d == TMicGate::gdOpen)
        SndChannelSlideAttribute(channel, sndAttribVol, 1.0f, s->FadeIn.load(std::memory_order_relaxed));
    else
        SndChannelSlideAttribute(channel, sndAttribVol, 0.0f, s->FadeOut.load(std::memory_order_relaxed));
}

} // namespace

bool TMicrophone::Start()
{
    Stop();
    TQVInput* mic = MicInput();
    if (!mic)
        return false;
    TMicState& s = State();
    const TSystemIni* sys = Audio()->GetSystemIni();
    const bool gate = sys && sys->MicSidechain;
    mic->SetAmp(sys ? sys->MicPreamp : 0);
    s.FadeIn = sys ? sys->MicSidechainFadeIn : 0;
    s.FadeOut = sys ? sys->MicSidechainFadeOut : 0;
    {
        std::lock_guard lock(s.Lock);
        s.Gate.Reset(sys ? sys->MicSidechainThreshold : 0, sys ? sys->MicSidechainAttack : 0,
                     sys ? sys->MicSidechainRelease : 0);
    }
    const TSndHandle chan = mic->CreateChan(SND_STREAM_DECODE);
    if (!chan)
        return false;
    {
        std::lock_guard lock(s.Lock);
        s.Chan = chan;
    }
    SndSplitReset(Audio()->MicMixerSplit()); // drop what an earlier microphone left buffered
    if (gate)
        SndChannelSetDSP(chan, GateHook, &s, 0);
    SndMixerAddChannel(Audio()->MicMixer(), chan, SND_MIXER_CHAN_AUTOFREE);
    if (s.StateCallback)
        s.StateCallback(true);
    return true;
}

void TMicrophone::Stop()
{
    TMicState& s = State();
    if (s.StateCallback)
        s.StateCallback(false);
    TSndHandle chan;
    {
        std::lock_guard lock(s.Lock);
        s.Gate.SetOpen(false);
        chan = std::exchange(s.Chan, 0);
    }
    if (TQVInput* mic = MicInput(); mic && chan)
        mic->FreeChan(chan, true);
}

void TMicrophone::SetNotifyWnd(HWND AWnd)
{
    State().NotifyWnd = AWnd;
}

void TMicrophone::SetStateCallback(std::function<void(bool AOn)> ACallback)
{
    State().StateCallback = std::move(ACallback);
}

void TMicrophone::SetClock(int64_t (*AClock)())
{
    State().Clock = AClock ? AClock : &TickCount64;
}

TSndHandle TMicrophone::Channel()
{
    std::lock_guard lock(State().Lock);
    return State().Chan;
}

bool TMicrophone::GateOpen()
{
    std::lock_guard lock(State().Lock);
    return State().Gate.Open();
}
