// The "No sound" device: nothing opens; a thread pulls the render procedure in real time so that the
// mixers and everything fed from them keep running without a sound card clock.

#include "platform/sound/snd_device.h"

#include "platform/sound/snd_core.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock; // CLOCK_MONOTONIC

class TSndNoSoundOutput;
thread_local const TSndNoSoundOutput* GDrainOwner = nullptr; // the output whose drain runs on this thread

class TSndNoSoundOutput final : public TSndOutput
{
public:
    TSndNoSoundOutput(int rate, int channels, int blockMs, TSndRenderProc proc, void* user)
        : FRate(rate), FChannels(channels), FBlockMs(blockMs), FProc(proc), FUser(user),
          FBuffer((static_cast<size_t>(blockMs) * rate / 1000 + 1) * channels)
    {
    }
    ~TSndNoSoundOutput() override
    {
        Stop();
        if (FThread.joinable())
            FThread.join();
    }

    bool Start() override
    {
        std::lock_guard control(FControl);
        if (FStarted.load())
            return true;
        if (FThread.joinable())
            FThread.join(); // a drain that was stopped from inside its own render call
        {
            std::lock_guard lock(FWaitLock);
            FStopRequested = false;
        }
        try {
            FThread = std::thread([this] { Run(); });
        } catch (...) {
            return false;
        }
        FStarted.store(true);
        return true;
    }

    bool Stop() override
    {
        if (GDrainOwner == this) {
            // Joining here would wait for ourselves: just ask the loop to end after this block.
            RequestStop();
            FStarted.store(false);
            return true;
        }
        std::lock_guard control(FControl);
        if (!FThread.joinable()) {
            FStarted.store(false);
            return true;
        }
        RequestStop();
        FThread.join();
        FStarted.store(false);
        return true;
    }

    bool IsStarted() const override { return FStarted.load(); }
    bool Failed() const override { return false; }
    int Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }
    int64_t LastFeedTickMs() const override { return FLastFeed.load(std::memory_order_relaxed); }

private:
    void RequestStop()
    {
        {
            std::lock_guard lock(FWaitLock);
            FStopRequested = true;
        }
        FWake.notify_all();
    }

    void Render(int frames)
    {
        float* out = FBuffer.data();
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * FChannels);
        FLastFeed.store(SndTickMs(), std::memory_order_relaxed);
        const TSndBusyScope busy;
        try {
            FProc(FUser, out, frames);
        } catch (...) {
            // Nothing may leave the drain thread; the mix simply loses this block.
        }
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), "MixerDrain");
        GDrainOwner = this;
        snd::RaiseAudioThread(); // before it becomes a thread that must never wait (the log may)
        // The clock of everything it pulls: a source without data is short this block, never waited for.
        snd::SetRealTime(true);
        const auto block = std::chrono::milliseconds(FBlockMs);
        // After a long stall (suspend, debugger) start afresh rather than burst seconds of audio.
        const auto maxLag = std::max<TClock::duration>(std::chrono::seconds(1), 4 * block);
        // Frames per block as a whole part plus a remainder in thousandths, so rates that do not divide
        // evenly into blocks still deliver exactly rate frames per second, for any running time.
        const int64_t perBlock = static_cast<int64_t>(FBlockMs) * FRate;
        TClock::time_point deadline = TClock::now();
        int64_t remainder = 0;
        for (;;) {
            {
                std::unique_lock lock(FWaitLock);
                if (FWake.wait_until(lock, deadline, [this] { return FStopRequested; }))
                    break;
            }
            // Each block is rendered at its start, as a device fills its buffer ahead of playing it.
            const int64_t due = remainder + perBlock;
            remainder = due % 1000;
            if (due >= 1000)
                Render(static_cast<int>(due / 1000));
            deadline += block;
            const TClock::time_point now = TClock::now();
            if (now - deadline > maxLag) {
                deadline = now;
                remainder = 0;
            }
        }
    }

    const int FRate, FChannels, FBlockMs;
    const TSndRenderProc FProc;
    void* const FUser;
    std::vector<float> FBuffer;
    std::mutex FControl; // serialises Start and Stop
    std::mutex FWaitLock;
    std::condition_variable FWake;
    bool FStopRequested = false;
    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<int64_t> FLastFeed{0};
};

} // namespace

std::unique_ptr<TSndOutput> TSndOutput::OpenNoSound(int rate, int channels, int blockMs, TSndRenderProc proc,
                                                    void* user)
{
    if (!proc || rate < 1 || rate > 1000000 || channels < 1 || channels > 64 || blockMs < 1 || blockMs > 1000)
        return nullptr;
    return std::make_unique<TSndNoSoundOutput>(rate, channels, blockMs, proc, user);
}
