#pragma once

// Automatic gain of one playback engine: a per-sample gain procedure on the
// engine's decoding stream that falls quickly when the amplified signal reaches
// the target and rises slowly, once per delay period, while it stays below it;
// the prescan that measures a file's peak ahead of play; the process-wide
// parameters and the ".prs" preset files.
#include "foundation/com_collections.h"
#include "platform/sound/snd_handle.h"

#include <QString>
#include <atomic>
#include <cstdint>

class TPlaybackEngine;

using FX_AUTOAMPPRESET = TAutoAmpPreset;

// The running state of one gain procedure. Every field is an atomic, so nobody takes a lock:
// - multiplier, delay_b, count, quiet and high are one record under the sequence count `seq` (odd while it is
//   being written). Its one writer is the procedure, once per block, while it is attached; the main thread
//   writes it only in Add, before attaching. Readers copy it and retry while the count was odd or moved.
// - The parameters and pending_multiplier are single values the main thread sets between the blocks.
struct AUTOAMPSTUFF
{
    std::atomic<float> multiplier{1};
    std::atomic<int32_t> delay_b{0};
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> quiet{0};
    std::atomic<float> high{0};
    std::atomic<float> target_lev{1}, quiet_lev{0}, rate{0}, delay{0};
    // A prescan gain waiting for the next block; negative: none. The block's write-back
    // would otherwise overwrite a gain set while it ran.
    std::atomic<float> pending_multiplier{-1};
    std::atomic<uint32_t> seq{0};
};

// A plain copy of the state, as StateData hands it out.
struct TAutoAmpState
{
    float multiplier = 1;
    int32_t delay_b = 0, count = 0, quiet = 0;
    float high = 0;
    float target_lev = 1, quiet_lev = 0, rate = 0, delay = 0;
};

class TAutoAmp
{
public:
    explicit TAutoAmp(TPlaybackEngine* AEngine);
    ~TAutoAmp();
    TAutoAmp(const TAutoAmp&) = delete;
    TAutoAmp& operator=(const TAutoAmp&) = delete;

    // Add, Delete, Update, SetPreset: main thread; they never wait for the procedure.
    void Add(); // nothing when attached already or when the track has ReplayGain
    void Delete();
    void Update(); // the preset's four values into the running state
    // Decodes on the calling thread, then hands the gain to the procedure's next block.
    void Prescan(const QString& AFN);

    TAutoAmpState StateData() const; // a consistent copy; any thread, never blocks the procedure
    const FX_AUTOAMPPRESET& Preset() const { return FPreset; }
    void SetPreset(const FX_AUTOAMPPRESET& AValue) { FPreset = AValue; }
    bool IsAutoAmp() const { return FIsAutoAmp; }

    // One block of float samples through the gain procedure (the sound library's DSP callback body): wait-free,
    // and the only writer of AState's running record while it runs.
    static void Process(AUTOAMPSTUFF& AState, float* ABuffer, int ACount);

private:
    static void DSPProc(TSndHandle dsp, TSndHandle channel, float* buffer, int bytes, void* user);

    AUTOAMPSTUFF FStateData;
    TPlaybackEngine* FEngine;
    TSndHandle FhAutoAmp = 0;
    TSndHandle FStream = 0; // the channel the procedure sits on
    bool FIsAutoAmp = false;
    FX_AUTOAMPPRESET FPreset;
};

// The starting gain for a file: 1 / the peak of 10 s from 20 s on, within the file's
// first 2 MiB, limited to 0.1 .. 14; 1.0 when any step fails or for video files.
double AutoAmpPrescanGain(const QString& AFN);

// The automatic-gain record in force for the main and every auxiliary player; it
// travels inside the profile ("AdditionalFX"). Main thread.
TFXParams& CurrentFXParams();

// "Presets/AutoAmp/" of the data folder, with the trailing "/".
QString GetAutoAmpPresetFolder();
// Preset files: INI section "AutoAmp", key "Settings", the four singles as hex text.
// Loading keeps the values the file does not hold; false when the file is missing.
bool LoadAutoAmpPreset(const QString& AFileName, FX_AUTOAMPPRESET& APreset);
// Throws std::runtime_error with the reason when the file cannot be written.
void SaveAutoAmpPreset(const QString& AFileName, const FX_AUTOAMPPRESET& APreset);
