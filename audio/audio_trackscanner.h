#pragma once

// Measures, on the decoded samples of an audio file, the silence at its start
// and end and where the last loud passage before the end lies (the automatic
// mix point). A plain object for one thread: create, configure, Scan once, free.
#include "platform/sound/snd_handle.h"

#include <QFlags>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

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

// The silence and mix-point scans of TTrackScanner answered from one straight read of a whole
// decoding stream, fed block by block from its start (as another measurement reads it), instead
// of reads and seeks of their own. The gain the scanners apply is known only once the read has
// ended, so the feed keeps the samples that can hold an answer for any gain: the blocks louder
// than every block before them (the start) and the chunks louder than every chunk after them
// (the end and the mix point). Each answer is the scanner's on the same samples, or false when
// the samples it needs were not kept (the caller then scans the file). One thread.
class TTrackScanFeed
{
public:
    TTrackScanFeed();
    ~TTrackScanFeed();
    TTrackScanFeed(const TTrackScanFeed&) = delete;
    TTrackScanFeed& operator=(const TTrackScanFeed&) = delete;

    void Feed(const float* ASamples, int ACount);
    void End(); // after the last block
    int64_t LengthBytes() const { return 4 * FFed; }

    // As TTrackScanner(AThresholdStart, AThresholdEnd, 0, 0, true, ALevel).Scan(FN, stSilence) on
    // AChan (the stream fed, or one of its format) would answer.
    bool Silence(TSndHandle AChan, double AThresholdStart, double AThresholdEnd, double ALevel,
                 TTrackScanData& AData) const;
    // As TTrackScanner(0, 0, 0, AThreshold, true, ALevel).Scan(FN, stMix).DetectedMixPoint.
    bool MixPoint(TSndHandle AChan, double AThreshold, double ALevel, int64_t& AMixPoint) const;

private:
    struct TKept
    {
        int64_t Start = 0;          // sample index of the first sample
        int64_t Count = 0;          // samples
        float Max = -1;             // the largest magnitude
        std::vector<float> Samples; // empty once dropped to bound the memory (the chunks)
    };
    // The first sample louder than AThreshold and the start the scanner keeps before it (bytes).
    bool StartPos(float AAmp, double AThreshold, int64_t& APos) const;
    // The scanner's walk back from the end, block by block, to the block holding byte ALowByte: the
    // byte after the last sample louder than AThreshold, else ALowByte.
    bool EndPos(float AAmp, double AThreshold, int64_t ALowByte, int64_t& APos) const;
    void CloseBlock();
    void CloseChunk();

    int64_t FFed = 0;           // samples
    std::vector<TKept> FBlocks; // blocks louder than all before them, in order
    bool FBlocksLost = false;   // some were not kept
    float FBlocksMax = -1;
    std::vector<float> FBlock; // the block being read
    float FBlockMax = -1;
    std::deque<TKept> FChunks; // chunks louder than all after them so far, in order
    size_t FChunksDropped = 0; // the first so many have no samples
    int64_t FChunkSamples = 0; // samples kept in FChunks
    std::vector<float> FChunk; // the chunk being read
    float FChunkMax = -1;
    std::vector<std::vector<float>> FSpare; // chunk buffers to reuse
};
