#pragma once

// The meter thread ("VisUpdate"): every 33 ms it measures the programme level
// for the main window's level meters and, while the now-playing bar shows a
// spectrum, its FFT. It reads slave splits of the main mixer (and of the
// microphone mixer while MicLocalMute keeps the microphone out of the main mix)
// through a private decoding mixer, so it never pulls the programme itself.

#include "foundation/basetype.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TNowPlayingPicture;

class TVisTimer final : public TThread
{
public:
    TVisTimer(TSndHandle AMainMixer, TSndHandle AMicMixer);
    ~TVisTimer() override;

    // Main thread: no hand-over starts from here on, and one waiting gives up at once.
    void RevokeHandOvers() { FOwner.Revoke(); }
    // Any thread; answers the old value (0 peak, 1 RMS). Read by the thread at its next measurement.
    int32_t ExchangeRMS(int32_t AValue) { return FIsRMS.exchange(AValue); }

    // The FFT request for a main-mixer rate: SND_DATA_FFT512, 1024 or 2048, and the values it gives.
    static uint32_t FFTKindForRate(int ARate, int* AValues = nullptr);
    // Main thread: the spectrum into the bar's four arrays (at most 512 values, each |v| capped at 5.0).
    // The copy ends early when AThread is being stopped.
    static void DeliverSpectrum(const float* AData, int ACount, TNowPlayingPicture* ABar,
                                const TThread* AThread = nullptr);

    // For tests: passes made, and levels handed over.
    int64_t Passes() const { return FPasses.load(); }

protected:
    void Execute() override;

private:
    void HandLevels();   // main thread
    void HandSpectrum(); // main thread

    TSndHandle FMainMixer, FMicMixer;
    TLifetimeGuard FOwner;
    std::atomic<int32_t> FIsRMS{0};
    std::atomic<int64_t> FPasses{0};
    // Written by the thread, read by the main thread only inside a hand-over, while the thread waits.
    float FLevels[2] = {0, 0};
    std::vector<float> FFFTData;
    int FFFTCount = 0;
    // Written only inside a hand-over, on the main thread; read by the thread after it.
    bool FLocalMuteState = false;
    TNPVisMode FVisModeState = visNone;
};

// The one meter thread. Main thread.
void StartVisTimer();
void StopVisTimer(); // does not wait for the thread
// Answers the running thread's old flag; without a thread, AValue.
bool SetLevelMeterRMS(bool AValue);
TVisTimer* VisTimer();
