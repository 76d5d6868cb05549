#pragma once

// The mixer drain: without a real output device nothing pulls the main mix, so
// this pulls a split of the engine's main mixer at real-time pace, and the
// decoding mixers and everything fed from them (broadcast outputs, archive,
// DSPs) keep running. It rides on the sound library's "No sound" output, whose
// thread is paced by the monotonic clock without drift, and reads in tenths of
// a second. The main window starts it only when NoRealOutputDevices() holds.

#include "platform/sound/snd_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>

class TSndOutput;

class TStreamReadTimer
{
public:
    explicit TStreamReadTimer(TSndHandle AMainMixer);
    ~TStreamReadTimer(); // stops the pulling thread first
    TStreamReadTimer(const TStreamReadTimer&) = delete;
    TStreamReadTimer& operator=(const TStreamReadTimer&) = delete;

    bool Start();
    void Stop();
    int BytesPerSec() const { return FBytesPerSec; }
    int64_t BytesRead() const { return FBytesRead.load(); }

private:
    static void Render(void* user, float* out, int frames);

    TSndHandle FMixer;
    TSndHandle FSplit = 0;
    int FBytesPerSec = 0;
    int FChans = 2;
    std::atomic<int64_t> FBytesRead{0};
    std::atomic<bool> FNamed{false};
    std::unique_ptr<TSndOutput> FOutput;
};

// Stops a running drain and starts a new one on the engine's main mixer. Without a main mixer it shows
// "Fatal error: mixer is not available. Sound processing is impossible." and starts nothing.
void StartStreamReadTimer();
void StopStreamReadTimer();
// The running drain, or null (main thread).
TStreamReadTimer* StreamReadTimer();
