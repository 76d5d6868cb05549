#pragma once

// The stream relay: an internet stream or a line input put on air in place of the
// playlist. While the source delivers sound its channel is mixed into the output and
// the main playlist is ducked to silence through a duck request (IsRelay); when the
// source drops out (the stream is lost, the line input goes silent) the relay takes
// itself out, the playlist comes back, and it keeps reconnecting until stopped.
// At most one relay exists.
//
// Threading: the supervision loop runs on the reader's thread ("RelayReader") and
// hands every step that touches the mixers, the duck list, the main controller or the
// callbacks to the main thread (RunInMainThread, bound to the relay's lifetime).
// Everything public here is main thread only.
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_event.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TNetStreamReader;
class TPlayback;
class TSilenceDetector;
struct TOverlayItem;

// Each new title of a relayed stream; main thread.
using TRelayTitleCallback = std::function<void(const QString& ATitle)>;
// 0 started, 1 stopped, 2 connected, 3 disconnected; main thread.
using TRelayStateCallback = std::function<void(int32_t AState)>;

class TRelay
{
public:
    // ASourceChan: a decoding channel of a line input (owned from here on), or 0 to relay ASourceURL.
    TRelay(TSndHandle ASourceChan, const QString& ASourceURL);
    ~TRelay(); // stops first when Stop did not run
    TRelay(const TRelay&) = delete;
    TRelay& operator=(const TRelay&) = delete;

    void Start(); // starts the reader thread, and so the loop
    // Stops the loop and waits for it, then detaches, removes the duck and frees the
    // source channel. Never waits on the event loop: a loop step waiting for the main
    // thread gives up at once (its work is done here instead).
    void Stop();

    // Stream: the reader's stream is active. Line input: source and relay channel
    // exist and the silence detector (when there is one) reports no silence.
    bool IsActive() const;
    bool IsLineInput() const { return FSrcChan != 0; }
    TNetStreamReader* NetReader() const { return FNetReader.get(); }
    TOverlayItem* RefOverlay() const { return FRefOverlay; }
    TSndHandle RelayChan() const { return FRelayChan; }
    TSilenceDetector* SilenceDet() const { return FSilenceDet.get(); }

private:
    void Execute(); // the supervision loop, on the reader's thread
    // Runs AProc on the main thread unless the loop is told to stop; false when it did not run.
    bool InMainThread(const std::function<void()>& AProc);
    void Attach();      // main thread
    void Detach();      // main thread
    void StopOverlay(); // main thread; raises "Relay.StopOverlay called from background thread" elsewhere
    void NotifyState(int32_t AState);

    std::unique_ptr<TNetStreamReader> FNetReader;
    TOverlayItem* FRefOverlay = nullptr;           // main thread; owned by the duck list
    TEvent FEvent{false, false};                   // the loop's waits; set to wake it on stop
    std::unique_ptr<TSilenceDetector> FSilenceDet; // main thread
    TSndHandle FSrcChan = 0;
    TSndHandle FRelayChan = 0; // main thread
    bool FAttached = false;    // main thread: the relay channel is on air
    bool FDucked = false;      // main thread: the main controller was ramped down by the relay
    bool FStopped = false;
    TLifetimeGuard FGuard; // the loop's main-thread calls; revoked first thing in Stop
};

// Main thread. Called by the main window when it is first shown.
void SetRelayTitleCallback(TRelayTitleCallback ACallback);
void SetRelayStateCallback(TRelayStateCallback ACallback);
// The main controller (MainPlaybackController) lends the reader its network settings and is
// ducked; while there is none the playlist is left alone.

// Stops any relay without notice, starts a new one and reports 0.
void StartRelay(TSndHandle ASourceChan, const QString& AURL);
// The text command's form: ALineInput 0 or 1 relays a decoding channel of that line
// input, -1 the URL.
void StartRelayCommand(int32_t ALineInput, const QString& AURL);
// Stops and frees the relay; reports 1 when ANotify and a relay existed.
void StopRelay(bool ANotify);
bool RelayIsActive();
// Empty without a relay; else "Relaying <url> - <caption>", the caption standing in
// as "active" or "connecting..." while the reader has none.
QString RelayStatusText();
TRelay* CurrentRelay(); // null when none
