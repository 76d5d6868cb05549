#pragma once

// Measures, on the decoded samples of an audio file, the silence at its start
// and end and where the last loud passage before the end lies (the automatic
// mix point). A plain object for one thread: create, configure, Scan once, free.
#include "platform/sound/snd_handle.h"

#include <QFlags>
#include <QString>
#include <cstdint>

enum TTrackScanTypeItem : int { stMix = 0x1, stSilence = 0x2 };
Q_DECLARE_FLAGS(TTrackScanType, TTrackScanTypeItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTrackScanType)

struct TTrackScanData
{
    double start_sec = 0;     // leading silence (the cue-in position)
    double end_sec = 0;       // trailing silence, measured back from the end
    int64_t start_bytes = 0;  // -1 when the start was given rather than scanned
    int64_t end_bytes = 0;    // -1 when the end was given rather than scanned
    int64_t length_bytes = 0; // decoded length
    double length_sec = 0;
    int64_t PrescannedLength = -1; // decoded length after an exact-length prescan, else -1
    int64_t DetectedMixPoint = -1; // ms from the end of the file; -1 when the mix scan did not run
};

class TTrackScanner
{
public:
    // Thresholds are linear amplitudes (full scale 1.0); gains are dB.
    TTrackScanner(double ASilenceThresholdStart, double ASilenceThresholdEnd, double AReplayGain, double AMixThreshold,
                  bool APrescan, double APlaybackLevel);
    ~TTrackScanner();
    TTrackScanner(const TTrackScanner&) = delete;
    TTrackScanner& operator=(const TTrackScanner&) = delete;

    void SetLevel(double ADb); // multiplies the gain
    double StartSec() const { return FStartSec; }
    void SetStartSec(double AValue) { FStartSec = AValue; }
    double EndSec() const { return FEndSec; }
    void SetEndSec(double AValue) { FEndSec = AValue; }
    // Scans this already open decoding channel instead of opening the file; it is not freed.
    void SetChannel(TSndHandle AChan);

    TTrackScanData Scan(const QString& FN, TTrackScanType ScanType);

private:
    bool Open();
    void Close();
    int ReadBlock(float* ABuf, int AMaxBytes); // samples read (gain applied), -1 on a read error
    void ScanSilence();
    // Walks back block by block from AFrom towards ALowLimit; answers the byte position just
    // after the last sample louder than AThreshold.
    int64_t WalkBack(int64_t AFrom, int64_t& ALowLimit, double AThreshold, bool ABoundToFrom);
    void ScanMix();

    TSndHandle FChan = 0;
    QString FFN;
    int64_t FLen = 0;
    TTrackScanData FScanData;
    double FMixThreshold, FSilenceThresholdStart, FSilenceThresholdEnd;
    double FAmp;
    double FStartSec = -1, FEndSec = -1;
    bool FSkipDeinit = false;
    bool FPrescan;
    int64_t FStartLimit = 0; // the first loud sample the start part found; lower limit of the end part
};
