#pragma once

// Dead-air detection on one sound-library channel: a level procedure on the
// channel, a watchdog thread that zeroes a stale level, and a 1000 ms timer on the
// main thread that raises OnSilence once when the channel has stayed below the
// threshold for the given time.
#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_thread.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// What the detector asks of the playback controller it watches for.
class ISilenceDetectorPlayback
{
public:
    virtual ~ISilenceDetectorPlayback() = default;
    // True while nothing should be evaluated: the controller is not expected to be
    // playing, its Break option is on, or it plays a pause entry of its playlist.
    virtual bool SilenceDetectionSuspended() const = 0;
};

class TSilenceDetectorThrd final : public TThread
{
public:
    explicit TSilenceDetectorThrd(TSndHandle AChannel); // attaches the level procedure; call Start
    ~TSilenceDetectorThrd() override;                   // stops, waits, removes the procedure

    void Stop();
    uint32_t Lev() const { return FLev.load(); } // left in the low 16 bits, right in the high
    // The level procedure's body, for one block of interleaved stereo floats.
    void Measure(const float* ABuffer, int ACount);

protected:
    void Execute() override;

private:
    static void LevelProc(TSndHandle dsp, TSndHandle channel, float* buffer, int bytes, void* user);

    TSndHandle FChannel;
    std::atomic<uint32_t> FLev{0};
    std::atomic<int64_t> FLastUpdate{0};
    TSndHandle FLevDSP = 0;
    TEvent FEvent{false, false};
};

class TSilenceDetector final : public TSilenceDetectorBase
{
public:
    struct TState
    {
        int64_t SilenceStarted = 0;
        int64_t SoundDetected = 0;
        int64_t SilenceActionTS = 0;
        bool IsSilence = false;
    };

    TSilenceDetector(TSndHandle AChannel, ISilenceDetectorPlayback* APlayback);
    ~TSilenceDetector() override;
    TSilenceDetector(const TSilenceDetector&) = delete;
    TSilenceDetector& operator=(const TSilenceDetector&) = delete;

    void Reset() override;
    // One evaluation, as the timer runs it; throws std::runtime_error while Duration or Threshold is unset.
    void Evaluate();

    double Threshold() const { return FThreshold; } // dB full scale; 100 = not set
    void SetThreshold(double AValue) { FThreshold = AValue; }
    int32_t Duration() const { return FDuration; } // ms; -1 = not set
    void SetDuration(int32_t AValue) { FDuration = AValue; }
    bool IsSilence() const { return FState.IsSilence; }
    const TState& State() const { return FState; }
    TSilenceDetectorThrd* Thread() const { return FThread.get(); }

    std::function<void(TSilenceDetector* ASender)> OnSilence;
    // The clock; TickCount64 unless a test sets another.
    std::function<int64_t()> Now;

private:
    TState FState;
    std::unique_ptr<QTimer> FTimer;
    std::unique_ptr<TSilenceDetectorThrd> FThread;
    ISilenceDetectorPlayback* FPlayback;
    double FThreshold = 100;
    int32_t FDuration = -1;
};
