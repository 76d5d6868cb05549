#pragma once

// The DTMF detector: one TDTMFChecker listens to a line input or a network stream on
// its thread "DtmfReader", finds the sixteen keypad keys in a 16 kHz mono copy of the
// signal and keeps the recent detections, which the scheduler tick reads as one text.
//
// Threading: the module routines are main-thread calls. The detector thread appends
// to the detection list (under the detection lock) and runs the delay step (under the
// delay lock); the two locks are never held together.

#include "platform/sound/snd_handle.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TLifetimeGuard;
class TNetStreamReader;

// Frees a line-input channel through the input that made it, so the input closes when
// nobody else records from it. Empty: the channel is freed as a plain stream.
using TDtmfChanRelease = std::function<void(TSndHandle AChan)>;

class TDTMFChecker
{
public:
    // ASourceChan: a decoding push stream fed by a line input, or 0 with AURL a stream address.
    TDTMFChecker(TSndHandle ASourceChan, const QString& AURL);
    ~TDTMFChecker();
    TDTMFChecker(const TDTMFChecker&) = delete;
    TDTMFChecker& operator=(const TDTMFChecker&) = delete;

    void Start();
    void Stop(); // main thread; waits for the loop to end

    // The analysis of one 256-magnitude spectrum (16 kHz, 512 points); appends a new key
    // to the detection list. Detector thread, or a test's own.
    void ProcessSpectrum(const float* AMagnitudes);

    // The steps of the loop, public so that a test can drive them on its own thread:
    // the analysis mixer, the source connected by the channel mode, and the analysis
    // of every full block queued (the number of spectra taken; -1 when the source is gone).
    bool CreateAnalysisMixer();
    void ConnectSource();
    int AnalyseQueued();
    void FreeAnalysisMixer();
    TSndHandle AnalysisMixer() const { return FMixer; }

    TNetStreamReader* Reader() const { return FNetReader.get(); }

private:
    void Run();
    bool ConnectStream();
    bool PumpStream(std::vector<float>& ABuffer);
    void ComputeFrameSize();

    std::unique_ptr<TNetStreamReader> FNetReader; // null once stopped
    TNetStreamReader* FReader = nullptr;          // the same, for the loop: alive while the loop runs
    int32_t FCol = -1, FRow = -1;
    TSndHandle FSrcChan = 0;
    TSndHandle FMixer = 0;
    TSndHandle FInvertDsp = 0;
    TSndHandle FSelectDsp = 0;
    int32_t FFrameSize = 0; // bytes of one source frame, 0 unknown
    bool FConnected = false; // the source feeds the analysis mixer
    int32_t FDTMFChannelMode = 0;
    double FDTMFThreshold = 0.05;
    QString FURL;
    float FSpectrum[256] = {};
    std::unique_ptr<TLifetimeGuard> FGuard; // the loop's calls to the main thread
};

// Module routines; main thread.
void StartDTMFChecker(TSndHandle ASourceChan, const QString& ASourceURL, TDtmfChanRelease ARelease = {});
void StopDTMFChecker();
bool DTMFCheckerActive();
TDTMFChecker* CurrentDTMFChecker();
// Sizes and silences the delay ring: 16 samples per ms; 0 or less removes the delay.
void SetDTMFDelay(int32_t AMs);
int32_t DTMFDelayLength(); // samples in the ring
// The keys heard within the last 1500 ms, oldest first; AClear empties the list after.
void GetDTMFSequence(bool AClear, QString& AKeys);
QString GetDTMFSourceStatus();

// The millisecond tick of the detections (the system's, 32-bit and wrapping); tests set their own.
void SetDTMFTickSource(std::function<uint32_t()> ATick); // empty: the system's

// The key of column ACol (0..3) and row ARow (0..3): "147*2580369#ABCD"[ACol * 4 + ARow].
QChar DTMFKeyChar(int ACol, int ARow);

// The scheduler's detector link over this module, installed by the program at start-up;
// line inputs come from the audio engine's inputs. Main thread.
void InstallSchedulerDtmfLink();
