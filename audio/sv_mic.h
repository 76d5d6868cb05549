#pragma once

// The presenter's microphone: switched into the microphone mixer of TAudio by the
// MIC buttons, with an optional voice gate that opens when the presenter speaks,
// closes after a pause and asks the notification window to duck the music.
//
// Start and Stop run on the main thread. The gate hook runs on the mixing thread:
// it never waits for the main thread (it takes the gate's lock with a try-lock and
// skips a buffer rather than block), and only posts a message and slides a volume.
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The decision logic of the voice gate, apart from the sound library so that it can be
// driven by a clock of the caller's own. Not thread-safe: its owner serialises the calls.
class TMicGate
{
public:
    enum TDecision : int { gdNone, gdOpen, gdClose };

    // AThresholdDb in dBFS; times in ms. The gate starts open with no timer running.
    void Reset(double AThresholdDb, int32_t AAttackMs, int32_t AReleaseMs);
    // One buffer's peak (linear) at ANow (ms, a tick count above 0).
    TDecision Step(float APeak, int64_t ANow);
    bool Open() const { return FOpen; }
    void SetOpen(bool AValue) { FOpen = AValue; }

private:
    double FThreshold = 1; // linear
    int64_t FAttack = 0, FRelease = 0;
    bool FOpen = true;
    int64_t FAttackStart = 0, FReleaseStart = 0; // 0 = not running
};

class TMicrophone
{
public:
    TMicrophone() = delete;

    // Stops a running microphone first; false without microphone input 0 or when it gives no channel.
    static bool Start();
    // Calls the state callback with false; the channel plays out what it has queued and ends.
    static void Stop();

    // Set by the main window: its hidden helper window, which ducks the music on WM_SV_MICDUCKING.
    static void SetNotifyWnd(HWND AWnd);
    // Set by the main window to the stream archive's microphone handler.
    static void SetStateCallback(std::function<void(bool AOn)> ACallback);
    // The gate's clock (TickCount64 unless set); called on the mixing thread. Set it while no microphone runs.
    static void SetClock(int64_t (*AClock)());

    static TSndHandle Channel(); // 0 when off
    static bool GateOpen();      // main thread
};
