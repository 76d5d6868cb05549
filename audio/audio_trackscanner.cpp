#include "audio/audio_trackscanner.h"

#include "platform/sound/sound.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int kBlockBytes = 0x40000; // 65536 float samples
constexpr int kBlockSamples = kBlockBytes / 4;

// The feed's chunks for the walks back from the end (a block holds 16).
constexpr int kChunkSamples = 4096;
// What the feed keeps at most: blocks of the start (4 MB), samples of the end's chunks (16 MB).
constexpr size_t kKeptBlocks = 16;
constexpr int64_t kKeptChunkSamples = int64_t(1) << 22;
constexpr size_t kSpareChunks = 64;

double ScanAmp(double AReplayGain, double APlaybackLevel)
{
    return std::pow(10.0, std::clamp(AReplayGain + APlaybackLevel, -50.0, 50.0) / 20.0);
}

// A sample as the scanner compares it: amplified in its float read buffer.
inline float Scaled(float AValue, float AAmp)
{
    return AAmp != 1.0f ? AValue * AAmp : AValue;
}

// The largest magnitude of ACount samples, at least AMax (a NaN counts as silence, as in the scans).
float MaxMagnitude(const float* ASamples, int ACount, float AMax)
{
    // Sixteen lanes, each keeping the larger as the loop below does (a NaN never gets in), then the
    // largest of the lanes: the same value, without one long chain of compares.
    using v4 = float __attribute__((vector_size(16)));
    using v4i = int32_t __attribute__((vector_size(16)));
    if (ACount >= 16) {
        v4 m[4];
        for (v4& l : m)
            l = v4{AMax, AMax, AMax, AMax};
        for (; ACount >= 16; ACount -= 16, ASamples += 16)
            for (int l = 0; l < 4; ++l) {
                v4 x;
                std::memcpy(&x, ASamples + 4 * l, sizeof x);
                const v4 a = v4(v4i(x) & 0x7fffffff);
                m[l] = a > m[l] ? a : m[l];
            }
        for (const v4& l : m)
            for (int k = 0; k < 4; ++k)
                AMax = l[k] > AMax ? l[k] : AMax;
    }
    for (int i = 0; i < ACount; ++i) {
        const float a = std::fabs(ASamples[i]);
        AMax = a > AMax ? a : AMax;
    }
    return AMax;
}
} // namespace

TTrackScanner::TTrackScanner(double ASilenceThresholdStart, double ASilenceThresholdEnd, double AReplayGain,
                             double AMixThreshold, bool APrescan, double APlaybackLevel)
    : FMixThreshold(AMixThreshold), FSilenceThresholdStart(ASilenceThresholdStart),
      FSilenceThresholdEnd(ASilenceThresholdEnd), FPrescan(APrescan)
{
    FAmp = ScanAmp(AReplayGain, APlaybackLevel);
}

TTrackScanner::~TTrackScanner()
{
    Close();
}

void TTrackScanner::SetLevel(double ADb)
{
    FAmp *= std::pow(10.0, ADb / 20.0);
}

void TTrackScanner::SetChannel(TSndHandle AChan)
{
    FChan = AChan;
    FSkipDeinit = AChan != 0;
}

TTrackScanData TTrackScanner::Scan(const QString& FN, TTrackScanType ScanType)
{
    FFN = FN;
    FScanData = TTrackScanData();
    FScanData.PrescannedLength = -1;
    FScanData.DetectedMixPoint = -1;
    FScanData.start_sec = FStartSec;
    if (FStartSec >= 0)
        FScanData.start_bytes = -1;
    FScanData.end_sec = FEndSec;
    if (FEndSec >= 0)
        FScanData.end_bytes = -1;

    const bool opened = Open();
    if (opened && ScanType.testFlag(stSilence))
        ScanSilence();
    // A given cue-out position becomes the length of the part after it.
    if (FScanData.end_bytes == -1 && FScanData.end_sec >= 0)
        FScanData.end_sec = FScanData.length_sec - FScanData.end_sec;
    if (opened) {
        if (ScanType.testFlag(stMix))
            ScanMix();
        Close();
    }
    if (FScanData.start_sec == -1)
        FScanData.start_sec = 0;
    if (FScanData.end_sec == -1)
        FScanData.end_sec = 0;
    return FScanData;
}

bool TTrackScanner::Open()
{
    if (!QFileInfo::exists(FFN))
        return false;
    if (!FChan) {
        uint32_t flags = SND_UNICODE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
        if (FPrescan)
            flags |= SND_STREAM_PRESCAN;
        FChan = SndStreamCreateFile(FFN, 0, 0, flags);
        if (!FChan)
            return false;
        FSkipDeinit = false;
    }
    FLen = std::max<int64_t>(0, SndChannelGetLength(FChan));
    FScanData.length_bytes = FLen;
    FScanData.length_sec = SndChannelBytes2Seconds(FChan, FLen);
    if (FPrescan)
        FScanData.PrescannedLength = FLen;
    return true;
}

void TTrackScanner::Close()
{
    if (FChan && !FSkipDeinit)
        SndStreamFree(FChan);
    FChan = 0;
    FSkipDeinit = false;
}

int TTrackScanner::ReadBlock(float* ABuf, int AMaxBytes)
{
    int n = SndChannelGetData(FChan, ABuf, uint32_t(AMaxBytes) | SND_DATA_FLOAT);
    if (n < 0)
        return -1;
    const int samples = n / 4;
    const float amp = float(FAmp);
    if (amp != 1.0f)
        for (int i = 0; i < samples; ++i)
            ABuf[i] *= amp;
    return samples;
}

void TTrackScanner::ScanSilence()
{
    std::vector<float> buf(kBlockSamples);
    int64_t pos = 0;
    if (FScanData.start_sec < 0) {
        const double thr = FSilenceThresholdStart;
        while (SndChannelIsActive(FChan) != sndActiveStopped) {
            int n = std::max(0, ReadBlock(buf.data(), kBlockBytes));
            int s = 0;
            while (s < n && !(std::fabs(buf[size_t(s)]) > thr))
                ++s;
            pos += 4 * int64_t(s);
            if (s < n) {
                // Keep the rise of the sound: back to where it leaves the noise floor.
                while (s > 0 && std::fabs(buf[size_t(s)]) > thr / 4) {
                    --s;
                    pos -= 4;
                }
                break;
            }
            if (n == 0)
                break; // a stream that answers nothing would loop here for ever
        }
        int64_t pad = SndChannelSeconds2Bytes(FChan, 0.025);
        if (pad > pos)
            pad = pos / 2;
        FScanData.start_bytes = pos - pad;
        FScanData.start_sec = SndChannelBytes2Seconds(FChan, FScanData.start_bytes);
    }
    FStartLimit = pos;

    if (FScanData.end_sec < 0) {
        int64_t low = FStartLimit;
        int64_t endPos = WalkBack(FLen, low, FSilenceThresholdEnd, false);
        if (endPos > FLen)
            FLen = endPos;
        FScanData.end_bytes = FLen - endPos;
        FScanData.end_sec = SndChannelBytes2Seconds(FChan, FScanData.end_bytes);
    }
}

int64_t TTrackScanner::WalkBack(int64_t AFrom, int64_t& ALowLimit, double AThreshold, bool ABoundToFrom)
{
    std::vector<float> buf(kBlockSamples);
    int64_t pos = ALowLimit;
    int64_t blockStart = AFrom;
    while (ALowLimit < blockStart) {
        int64_t blockEnd = blockStart;
        blockStart = std::max<int64_t>(0, blockStart - kBlockBytes);
        if (!SndChannelSetPosition(FChan, blockStart)) {
            // The last block of the walk, read from wherever the channel stands.
            blockStart = FLen;
            ALowLimit = FLen;
            pos = FLen;
            blockEnd = blockStart + kBlockBytes;
        }
        int want = kBlockBytes;
        if (ABoundToFrom && blockEnd - blockStart < want)
            want = int(std::max<int64_t>(4, blockEnd - blockStart));
        int n = ReadBlock(buf.data(), want);
        if (n < 0)
            return FLen;
        int i = n - 1;
        while (i >= 0 && !(std::fabs(buf[size_t(i)]) > AThreshold))
            --i;
        if (i < 0 && n > 0)
            continue; // a quiet block: on to the one before it
        if (n == 0)
            blockStart += kBlockBytes;
        return blockStart + 4 * int64_t(i + 1);
    }
    return pos;
}

void TTrackScanner::ScanMix()
{
    int64_t soundEnd = FLen;
    if (FScanData.end_sec > 0)
        soundEnd = FLen - SndChannelSeconds2Bytes(FChan, FScanData.end_sec);
    int64_t limit = std::max<int64_t>(0, soundEnd - SndChannelSeconds2Bytes(FChan, 60));
    int64_t pos = WalkBack(soundEnd, limit, FMixThreshold, true);
    FScanData.DetectedMixPoint = int64_t(SndChannelBytes2Seconds(FChan, FLen - pos) * 1000);
}

// ---------------------------------------------------------------------------
// TTrackScanFeed

TTrackScanFeed::TTrackScanFeed()
{
    FBlock.reserve(kBlockSamples);
    FChunk.reserve(kChunkSamples);
}

TTrackScanFeed::~TTrackScanFeed() = default;

void TTrackScanFeed::Feed(const float* ASamples, int ACount)
{
    while (ACount > 0) {
        // Up to the end of the chunk (and so of the block at most).
        const int n = std::min(ACount, kChunkSamples - int(FChunk.size()));
        const float m = MaxMagnitude(ASamples, n, -1);
        FChunk.insert(FChunk.end(), ASamples, ASamples + n);
        FChunkMax = std::max(FChunkMax, m);
        if (!FBlocksLost) {
            FBlock.insert(FBlock.end(), ASamples, ASamples + n);
            FBlockMax = std::max(FBlockMax, m);
        }
        FFed += n;
        ASamples += n;
        ACount -= n;
        if (int(FChunk.size()) == kChunkSamples)
            CloseChunk();
        if (int(FBlock.size()) == kBlockSamples)
            CloseBlock();
    }
}

void TTrackScanFeed::End()
{
    CloseChunk();
    CloseBlock();
}

void TTrackScanFeed::CloseBlock()
{
    if (FBlock.empty())
        return;
    // Only a block louder than every block before it can be the first with a sample above a threshold.
    if (FBlockMax > FBlocksMax) {
        FBlocksMax = FBlockMax;
        if (FBlocks.size() == kKeptBlocks) {
            FBlocksLost = true;
            std::vector<float>().swap(FBlock);
            return;
        }
        TKept k;
        k.Start = FFed - int64_t(FBlock.size());
        k.Count = int64_t(FBlock.size());
        k.Max = FBlockMax;
        k.Samples.swap(FBlock);
        FBlocks.push_back(std::move(k));
        FBlock.reserve(kBlockSamples);
    }
    FBlock.clear();
    FBlockMax = -1;
}

void TTrackScanFeed::CloseChunk()
{
    if (FChunk.empty())
        return;
    // Only a chunk louder than every chunk after it can be the last with a sample above a threshold.
    while (!FChunks.empty() && FChunks.back().Max <= FChunkMax) {
        TKept& last = FChunks.back();
        FChunkSamples -= int64_t(last.Samples.size());
        if (!last.Samples.empty() && FSpare.size() < kSpareChunks)
            FSpare.push_back(std::move(last.Samples));
        FChunks.pop_back();
    }
    FChunksDropped = std::min(FChunksDropped, FChunks.size());
    TKept k;
    k.Start = FFed - int64_t(FChunk.size());
    k.Count = int64_t(FChunk.size());
    k.Max = FChunkMax;
    k.Samples.swap(FChunk);
    FChunkSamples += k.Count;
    FChunks.push_back(std::move(k));
    if (!FSpare.empty()) {
        FChunk = std::move(FSpare.back());
        FSpare.pop_back();
        FChunk.clear();
    } else
        FChunk.reserve(kChunkSamples);
    FChunkMax = -1;
    // The oldest (loudest) go first; the end's answers lie in the newest.
    while (FChunkSamples > kKeptChunkSamples && FChunksDropped + 1 < FChunks.size()) {
        std::vector<float>& old = FChunks[FChunksDropped++].Samples;
        FChunkSamples -= int64_t(old.size());
        std::vector<float>().swap(old);
    }
}

bool TTrackScanFeed::StartPos(float AAmp, double AThreshold, int64_t& APos) const
{
    for (const TKept& b : FBlocks) {
        if (!(Scaled(b.Max, AAmp) > AThreshold))
            continue;
        const float* x = b.Samples.data();
        int s = 0;
        while (s < b.Count && !(std::fabs(Scaled(x[s], AAmp)) > AThreshold))
            ++s;
        if (s == b.Count)
            continue; // only for a threshold below zero, which NaNs do not pass
        while (s > 0 && std::fabs(Scaled(x[s], AAmp)) > AThreshold / 4)
            --s;
        APos = 4 * (b.Start + s);
        return true;
    }
    if (FBlocksLost)
        return false;
    APos = 4 * FFed; // quiet throughout: the scan read to the end
    return true;
}

bool TTrackScanFeed::EndPos(float AAmp, double AThreshold, int64_t ALowByte, int64_t& APos) const
{
    APos = ALowByte;
    const int64_t len = 4 * FFed;
    // The blocks the scanner reads, back from the end, down to the one holding ALowByte.
    int64_t lowest = len;
    while (lowest > 0 && ALowByte < lowest)
        lowest = std::max<int64_t>(0, lowest - kBlockBytes);
    const int64_t from = lowest / 4;
    for (auto c = FChunks.rbegin(); c != FChunks.rend() && c->Start + c->Count > from; ++c) {
        if (!(Scaled(c->Max, AAmp) > AThreshold))
            continue;
        if (c->Samples.empty())
            return false;
        for (int64_t i = c->Count - 1; i >= 0 && c->Start + i >= from; --i)
            if (std::fabs(Scaled(c->Samples[size_t(i)], AAmp)) > AThreshold) {
                APos = 4 * (c->Start + i + 1);
                return true;
            }
        break; // louder only below the walk's reach
    }
    return true;
}

bool TTrackScanFeed::Silence(TSndHandle AChan, double AThresholdStart, double AThresholdEnd, double ALevel,
                             TTrackScanData& AData) const
{
    const float amp = float(ScanAmp(0, ALevel));
    int64_t start = 0, end = 0;
    if (!StartPos(amp, AThresholdStart, start) || !EndPos(amp, AThresholdEnd, start, end))
        return false;
    const int64_t len = 4 * FFed;
    AData = TTrackScanData();
    AData.length_bytes = len;
    AData.length_sec = SndChannelBytes2Seconds(AChan, len);
    AData.PrescannedLength = len;
    int64_t pad = SndChannelSeconds2Bytes(AChan, 0.025);
    if (pad > start)
        pad = start / 2;
    AData.start_bytes = start - pad;
    AData.start_sec = SndChannelBytes2Seconds(AChan, AData.start_bytes);
    AData.end_bytes = len - end;
    AData.end_sec = SndChannelBytes2Seconds(AChan, AData.end_bytes);
    return true;
}

bool TTrackScanFeed::MixPoint(TSndHandle AChan, double AThreshold, double ALevel, int64_t& AMixPoint) const
{
    const int64_t len = 4 * FFed;
    const int64_t limit = std::max<int64_t>(0, len - SndChannelSeconds2Bytes(AChan, 60));
    int64_t pos = 0;
    if (!EndPos(float(ScanAmp(0, ALevel)), AThreshold, limit, pos))
        return false;
    AMixPoint = int64_t(SndChannelBytes2Seconds(AChan, len - pos) * 1000);
    return true;
}
