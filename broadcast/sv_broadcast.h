#pragma once

// Broadcast outputs: the audio path from the broadcast source to each output, starting an
// output (mixer, encoder, set-up thread "BroadcastInit"), its feed thread, stopping, the
// encoder notifications and the automatic reconnect.
//
// The audio path: each output takes an encoder tap on the source channel (a lock-free ring
// written inside the mixing, after the source's DSP); its feed thread moves the tap's data
// into the output's push channel (SplitChan), a source of the output's own decoding mixer
// (MixChan), and pulls that mixer, whose encoder receives what is pulled. A stalled encoder
// or server only fills the tap, which drops: the mix never waits, never takes the broadcast
// lock.
//
// Threads: the main thread (the calls below, the reconnect timers), the set-up threads, the
// feed threads and the sound library's notification thread (EncoderNotify). Every output
// field is read and written under the broadcast lock (TBroadcastLock), which is never held
// during a connect or a wait; threads find their output again by its ID or its notification
// object, since indexes change.
#include "platform/sound/snd_castfailure.h"
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QString>
#include <cstdint>
#include <functional>

class TPlayerIni;
class TBroadcastOutput;

// Called from any thread, under the module's report lock: it must not wait for another thread.
// After FinalizeBroadcast has returned it is never called again.
using TBroadcastReportError = std::function<void(const QString&)>;
using TMicMutedLocallyQuery = std::function<bool(const TBroadcastOutput&)>;

// Main thread, once at start-up after the helper window exists; installs the broadcasting
// services (TBroadcastServices). FinalizeBroadcast kills every reconnect timer and removes them.
void InitBroadcast(TPlayerIni* ASettings, TBroadcastReportError AReportError, const QString& AProgramFolder,
                   HWND AHelperWnd, TMicMutedLocallyQuery AMicMuted, const QString& ADataFolder);
void FinalizeBroadcast();

// Main thread. The source from BroadcastSource: 0 the main mixer, 1 or 2 a channel of line
// input 1 or 2; then SetBroadcastSourceDSP (source, microphone mixer).
void SelectBroadcastSource();
// Remembers the source and the microphone mixer; outputs take their taps on it when they
// (re)connect to it (ConnectOutputToSource).
void SetBroadcastSourceDSP(TSndHandle ASource, TSndHandle AMicMixer);
void RemoveBroadcastSourceDSP();
TSndHandle BroadcastSourceChannel();

// Main thread (or any thread holding nothing but, perhaps, the broadcast lock).
void StartBroadcastOutput(int AIndex);
void StopBroadcastOutput(int AIndex);
// A fresh push channel in the source's format and a tap on the source, handed to the feed
// thread; the output, or null.
TBroadcastOutput* ConnectOutputToSource(int AIndex);

// The reconnect-timer table: output ID -> timer. Main thread. -1 kills all.
void KillReconnectTimer(int AID);
void SetReconnectTimer(int ADelayMs, int AID);
// The delay of the output's pending reconnect timer, -1 when none (for tests and status).
int PendingReconnectDelay(int AID);

// The notification of every non-Windows-Media encoder (user: the output's EncNotifyObj); also
// called with status 0 after a failed connect. Any thread but one holding the broadcast lock.
void EncoderNotify(TSndHandle AHandle, uint32_t AStatus, void* AUser);

// Feed-thread limits.
constexpr double kFeedBacklogLimitS = 30; // more queued than this: the oldest kFeedDiscardS go
constexpr double kFeedDiscardS = 20;
constexpr int kFeedChunkBytes = 51200;
constexpr double kTapSeconds = 5; // the tap holds this much of the source before it drops
// A lost server reconnects after 1 s the first time; again within this long after the
// connection came up, it waits ReconnectMS.
constexpr int kStableConnectionMs = 60000;

// Hands a text to the report callback given to InitBroadcast (nothing before it). Any thread.
void BroadcastReport(const QString& AText);

// Why output AID's last connect failed (refused, no answer, wrong password, mount in use, name
// not found, other), with the server; kind sndCastFailNone once it connected or before it tried.
// Any thread.
TSndCastFailureInfo OutputConnectFailure(int AID);
// The operator's words for a failure, naming the server: "connection refused by 127.0.0.1:8000/live".
QString CastFailureText(const TSndCastFailureInfo& AFailure);

// What a ticked output of an enabled broadcast does while it is not on air: its set-up runs, a
// reconnect waits, its last attempt failed and nothing retries, or it was stopped.
enum TOutputWait { owConnecting, owRetrying, owFailed, owStopped };
struct TOutputWaitState
{
    TOutputWait Kind = owStopped;
    int RetryInS = 0; // owRetrying: whole seconds until the next attempt, at least 1
    QString Why;      // why the last attempt failed or the connection ended; empty when none did
};
// Main thread (the reconnect timers live there); takes the broadcast lock.
TOutputWaitState OutputWaitState(const TBroadcastOutput& AOutput);
// "connecting", "retrying in 4 s: connection refused by 127.0.0.1:8000/live", "failed: ...", "stopped".
QString OutputWaitText(const TOutputWaitState& AState);
