#include "audio/audio_trackscanner.h"

#include "platform/sound/sound.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr int kBlockBytes = 0x40000; // 65536 float samples
constexpr int kBlockSamples = kBlockBytes / 4;
} // namespace

TTrackScanner::TTrackScanner(double ASilenceThresholdStart, double ASilenceThresholdEnd, double AReplayGain,
                             double AMixThreshold, bool APrescan, double APlaybackLevel)
    : FMixThreshold(AMixThreshold), FSilenceThresholdStart(ASilenceThresholdStart),
      FSilenceThresholdEnd(ASilenceThresholdEnd), FPrescan(APrescan)
{
    double g = std::clamp(AReplayGain + APlaybackLevel, -50.0, 50.0);
    FAmp = std::pow(10.0, g / 20.0);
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
