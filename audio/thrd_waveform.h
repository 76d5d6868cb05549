#pragma once

// The waveform thread: decodes the playing track once, mono, and hands its
// points to the now-playing bar block by block. The bar draws at most a few
// dozen points per pixel column, so the point array is bounded: a long track
// takes one point per more samples (the sample of largest magnitude in each
// step), never more than kWaveformMaxPoints.

#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_thread.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

class TNowPlayingPicture;

// 1 MiB of points covers a 4K-wide bar at more than 250 points per column.
constexpr int64_t kWaveformMaxPoints = int64_t(1) << 20;
constexpr int64_t kWaveformMaxTrackMs = int64_t(3) * 3600 * 1000;
constexpr int64_t kWaveformMaxBytes = int64_t(2000) * 1024 * 1024;
constexpr int kWaveformBlockSamples = 524288; // 2 MiB of float
constexpr int64_t kWaveformRepaintSamples = 1500000;

class TTrackWaveFormThrd final : public TThread
{
public:
    // Main thread: clears the bar's waveform and takes the track's length from the bar.
    TTrackWaveFormThrd(const QString& AFN, TNowPlayingPicture* ABar);
    ~TTrackWaveFormThrd() override;

    // Main thread: no hand-over starts from here on, and one waiting gives up at once.
    void RevokeHandOvers() { FOwner.Revoke(); }

    // Entries that get no waveform: line inputs, CD tracks (".cda" in any case), tracks over 3 hours.
    static bool Skipped(const QString& AFN, int64_t ATrackLenMs);
    // Samples per point for a track of ASamples: 4, or more so that the points stay within the bound.
    static int64_t StepFor(int64_t ASamples);
    static int64_t PointsFor(int64_t ASamples) { return ASamples / StepFor(ASamples) + 1; }
    // A sample as a point: times 127, truncated, within -127 .. 127.
    static int8_t Point(float ASample);

    // For tests: the largest point array handed over, and the blocks handed over.
    int64_t BlocksHanded() const { return FBlocksHanded.load(); }

protected:
    void Execute() override;

private:
    // Points [First, First + Points.size()) of this block, written over the bar's.
    struct TBlock
    {
        int64_t First = 0;
        std::vector<int8_t> Points;
        int64_t Samples = 0; // samples decoded so far
    };
    bool Current() const;
    void Process(const float* AData, int ACount, TBlock& ABlock); // the thread
    void HandBlock(const TBlock& ABlock);                         // main thread
    void Finish();                                                // main thread

    QString FFN;
    TNowPlayingPicture* FNPBar;
    int64_t FTrackLen = 0;
    TLifetimeGuard FOwner;
    // The thread's own progress.
    int64_t FByteLen = 0, FSamples = 0, FStep = 4, FPoints = 0;
    int64_t FPos = 0, FLastPos = 0, FRepPos = 0;
    float FMaxD = 0;
    int64_t FStepIndex = -1; // the step whose largest sample is FStepPeak
    float FStepPeak = 0;
    std::atomic<int64_t> FBlocksHanded{0};
};

// Main thread. The start stops the previous thread first; neither waits for a thread to end. The bar
// is written only while its thread is the current one: stop the thread before freeing the bar.
void StartTrackWaveform(const QString& AFN, TNowPlayingPicture* ABar);
void StopTrackWaveform();
TTrackWaveFormThrd* TrackWaveformThread();
