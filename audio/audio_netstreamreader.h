#pragma once

// A worker thread that keeps a network stream open as a source channel for other
// parts (the stream relay, "RelayReader"; the DTMF detector, "DtmfReader"). The
// owner's loop runs on the thread and calls Connect whenever it wants a stream;
// the stream itself is made and freed on the main thread, and its notices come to
// the reader's own window there.
//
// Threading: Connect and the owner's loop run on the reader thread; everything
// else (construction, notices, Caption, StopThread, destruction) on the main thread.
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TLifetimeGuard;
class TMessageWindow;
class TNetworkStream;
class TPlaybackHost;

using TNetStreamTitleNotifyEvent = std::function<void(const QString& ATitle)>;
using TNetReaderExecuteProc = std::function<void()>;

class TNetStreamReader final : public TThread
{
public:
    // Created suspended. APlayback: whose player settings the connection uses (null: the program's).
    TNetStreamReader(const QString& ASourceURL, const QString& AThreadName, TPlaybackHost* APlayback,
                     TNetStreamTitleNotifyEvent ATitleNotifyEvent);
    // Stops the thread when StopThread did not (see Destroy).
    ~TNetStreamReader() override;
    // The owner's way to free it: raises "Thread was not properly stopped." (and frees nothing)
    // unless StopThread ran.
    static void Destroy(std::unique_ptr<TNetStreamReader>& AReader);

    // Reader thread only ("NetStreamReader connect from main thread" otherwise). Makes a new stream into
    // the reader's mixer and waits, 100 ms at a time, until it is ready, failed, the reader is stopped,
    // or 19999 ms have passed.
    void Connect();
    // Main thread. A second call raises "NetReaderThread already stopped". From here on a
    // Connect makes no stream (one waiting for the main thread returns), so the owner may
    // wait for the thread on the main thread.
    void StopThread();

    bool IsStreamActive() const; // main thread
    // Main thread: the status text shown by the owner.
    const QString& Caption() const { return FCaption; }
    TSndHandle Mixer() const { return FMixer; }
    bool StreamReady() const { return FStreamReady; }
    bool StreamError() const { return FStreamError; }
    bool Stopped() const { return FStopped; }
    TNetworkStream* NetworkStream() const { return FNetworkStream.get(); } // main thread
    TEvent& TerminateEvent() { return FTerminateEvent; }
    const QString& SourceURL() const { return FSourceURL; }

    TNetReaderExecuteProc OnExecute; // set before Start

protected:
    void Execute() override;

private:
    void HandleStreamEvent(int ACode);

    std::unique_ptr<TMessageWindow> FWnd;
    std::unique_ptr<TNetworkStream> FNetworkStream; // main thread
    QString FCaption;                               // main thread
    QString FSourceURL;
    TPlaybackHost* FPlayback;
    TEvent FTerminateEvent{true, false};
    TNetStreamTitleNotifyEvent FTitleNotify;
    std::atomic<bool> FStopped{false};
    TSndHandle FMixer = 0;
    std::atomic<bool> FStreamReady{false}, FStreamError{false};
    QString FThreadName;
    std::unique_ptr<TLifetimeGuard> FGuard; // the thread's calls to the main thread
};
