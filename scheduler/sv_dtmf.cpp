#include "scheduler/sv_dtmf.h"

#include "audio/audio_main.h"
#include "audio/audio_netstreamreader.h"
#include "audio/qvinput.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_processflags.h"
#include "platform/sound/sound.h"
#include "scheduler/sv_scheduler_links.h"

#include <QList>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TDet
{
    uint32_t TS = 0;
    QChar c;
};

constexpr uint32_t kExpiryMs = 1500;
constexpr int kQueuedFrames = 4096; // source frames that must wait before a block is analysed
constexpr int kColBins[4] = {39, 43, 47, 52}; // 1209, 1336, 1477, 1633 Hz at 31.25 Hz a bin
constexpr int kRowBins[4] = {22, 25, 27, 30}; // 697, 770, 852, 941 Hz

std::mutex GDetLock;
QList<TDet> GDetections; // guarded by GDetLock

std::mutex GDelayLock;
std::vector<float> GDelayRing; // guarded by GDelayLock
size_t GDelayPos = 0;          // guarded by GDelayLock

std::atomic<TSndHandle> GDTMFMixer{0}; // the running detector's analysis mixer
std::unique_ptr<TDTMFChecker> GChecker; // main thread
TSndHandle GSourceChan = 0;             // main thread: the line-input channel of the last start
TDtmfChanRelease GSourceRelease;        // main thread
QString GSequence;                      // main thread

std::mutex GTickLock;
std::function<uint32_t()> GTick; // guarded by GTickLock

uint32_t DtmfTick()
{
    {
        std::lock_guard g(GTickLock);
        if (GTick)
            return GTick();
    }
    return uint32_t(TickCount64());
}

// From the detector thread: the line waits for the main thread in a queue, never in a
// blocking send, so a stop that waits for this thread cannot deadlock with it.
void ReportFromDetector(const QString& AText)
{
    QueueToMainThread([AText] { SchedulerReportError(AText); });
}

// Sizes and silences the ring for AMixer's format; 0 or less empties it (no delay).
void ApplyDTMFDelay(TSndHandle AMixer, int32_t AMs)
{
    std::lock_guard g(GDelayLock);
    if (AMs <= 0) {
        GDelayRing.clear(); // no delay, also after an earlier one
        GDelayPos = 0;
        return;
    }
    const TSndHandle mixer = AMixer;
    const int64_t bytes = mixer ? SndChannelSeconds2Bytes(mixer, AMs / 1000.0) : -1;
    if (bytes > 0)
        GDelayRing.assign(size_t(bytes / 4), 0.f);
    else
        std::fill(GDelayRing.begin(), GDelayRing.end(), 0.f);
    GDelayPos = 0;
}

// Delay step on the analysis mixer: the analysis hears the source as late as the ring is long.
void DelayDsp(TSndHandle, TSndHandle, float* ABuffer, int ABytes, void*)
{
    std::lock_guard g(GDelayLock);
    const size_t len = GDelayRing.size();
    if (len == 0)
        return;
    const int n = ABytes / 4;
    for (int i = 0; i < n; ++i) {
        std::swap(ABuffer[i], GDelayRing[GDelayPos]);
        if (++GDelayPos == len)
            GDelayPos = 0;
    }
}

// Mode 3: the right channel negated, so that the down-mix is the channels' difference.
void InvertOddDsp(TSndHandle, TSndHandle, float* ABuffer, int ABytes, void*)
{
    const int n = ABytes / 4;
    for (int i = 1; i < n; i += 2)
        ABuffer[i] = -ABuffer[i];
}

// One channel of interleaved stereo on both sides: the library's mono mix then hears only
// that channel, as a plain add (left) or the matrix row [0, 1] (right) would give it.
void CopyLeftDsp(TSndHandle, TSndHandle, float* ABuffer, int ABytes, void*)
{
    const int n = ABytes / 4;
    for (int i = 0; i + 1 < n; i += 2)
        ABuffer[i + 1] = ABuffer[i];
}
void CopyRightDsp(TSndHandle, TSndHandle, float* ABuffer, int ABytes, void*)
{
    const int n = ABytes / 4;
    for (int i = 0; i + 1 < n; i += 2)
        ABuffer[i] = ABuffer[i + 1];
}

// The strongest of four bins: the first largest, and a tone when it is more than three
// times each other one and above the floor. -1 when none.
int FindDominantTone(const float* AM, const int* ABins, double AFloor, float& AValue)
{
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (AM[ABins[i]] > AM[ABins[best]])
            best = i;
    AValue = AM[ABins[best]];
    if (!(double(AValue) > AFloor))
        return -1;
    for (int i = 0; i < 4; ++i)
        if (i != best && !(AValue > 3.0f * AM[ABins[i]]))
            return -1;
    return best;
}

} // namespace

QChar DTMFKeyChar(int ACol, int ARow)
{
    static const char kKeys[] = "147*2580369#ABCD";
    if (ACol < 0 || ACol > 3 || ARow < 0 || ARow > 3)
        return QChar();
    return QLatin1Char(kKeys[ACol * 4 + ARow]);
}

void SetDTMFTickSource(std::function<uint32_t()> ATick)
{
    std::lock_guard g(GTickLock);
    GTick = std::move(ATick);
}

// --- TDTMFChecker -------------------------------------------------------------------------

TDTMFChecker::TDTMFChecker(TSndHandle ASourceChan, const QString& AURL)
    : FSrcChan(ASourceChan), FURL(AURL), FGuard(std::make_unique<TLifetimeGuard>())
{
    FNetReader = std::make_unique<TNetStreamReader>(AURL, QStringLiteral("DtmfReader"), nullptr, nullptr);
    FReader = FNetReader.get();
    FNetReader->OnExecute = [this] { Run(); };
    if (const TPlayerIni* ini = PlayerIni()) {
        FDTMFChannelMode = ini->DTMFChannelMode;
        FDTMFThreshold = ini->DTMFThreshold;
    }
}

TDTMFChecker::~TDTMFChecker()
{
    Stop();
    FreeAnalysisMixer();
}

void TDTMFChecker::Start()
{
    FNetReader->Start();
}

void TDTMFChecker::Stop()
{
    FGuard->Revoke(); // a pass waiting for the main thread returns
    if (!FNetReader)
        return;
    if (!FNetReader->Stopped())
        FNetReader->StopThread();
    // Freeing the reader lets a connect that waits for the main thread go, then waits for the loop.
    FNetReader.reset();
}

bool TDTMFChecker::CreateAnalysisMixer()
{
    SndSetDevice(0);
    FMixer = SndMixerCreate(16000, 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    return FMixer != 0;
}

void TDTMFChecker::FreeAnalysisMixer()
{
    if (!FMixer)
        return;
    if (GDTMFMixer.load() == FMixer)
        GDTMFMixer = 0;
    SndStreamFree(FMixer);
    FMixer = 0;
}

void TDTMFChecker::ComputeFrameSize()
{
    TSndChannelInfo info;
    if (!FSrcChan || !SndChannelGetInfo(FSrcChan, &info)) {
        FFrameSize = 0;
        return;
    }
    const int bytes = (info.Flags & SND_SAMPLE_FLOAT) ? 4 : (info.Flags & SND_SAMPLE_8BITS) ? 1 : 2;
    FFrameSize = bytes * info.Chans;
}

void TDTMFChecker::ConnectSource()
{
    TSndChannelInfo info;
    FConnected = false;
    ComputeFrameSize();
    if (!FSrcChan || !FMixer || !SndChannelGetInfo(FSrcChan, &info))
        return;
    SndMixerRemoveChannel(FSrcChan);
    if (FInvertDsp) {
        SndChannelRemoveDSP(FSrcChan, FInvertDsp);
        FInvertDsp = 0;
    }
    if (FSelectDsp) {
        SndChannelRemoveDSP(FSrcChan, FSelectDsp);
        FSelectDsp = 0;
    }
    const bool stereo = info.Chans == 2;
    if (!stereo || FDTMFChannelMode == 0) {
        if (!stereo && FDTMFChannelMode != 0)
            ReportFromDetector(QStringLiteral("Warning: DTMF source is not stereo. Stereo processing settings are "
                                              "ignored. Using left channel only. "));
        if (stereo)
            FSelectDsp = SndChannelSetDSP(FSrcChan, CopyLeftDsp, nullptr, 0);
        FConnected = SndMixerAddChannel(FMixer, FSrcChan, 0);
        return;
    }
    switch (FDTMFChannelMode) {
    case 1:
        FSelectDsp = SndChannelSetDSP(FSrcChan, CopyRightDsp, nullptr, 0);
        FConnected = SndMixerAddChannel(FMixer, FSrcChan, 0);
        break;
    case 2:
        FConnected = SndMixerAddChannel(FMixer, FSrcChan, SND_MIXER_CHAN_DOWNMIX);
        break;
    case 3:
        FInvertDsp = SndChannelSetDSP(FSrcChan, InvertOddDsp, nullptr, 0);
        FConnected = SndMixerAddChannel(FMixer, FSrcChan, SND_MIXER_CHAN_DOWNMIX);
        break;
    default:
        break; // not connected: nothing is heard
    }
}

int TDTMFChecker::AnalyseQueued()
{
    int blocks = 0;
    for (;;) {
        if (FReader->Terminated())
            return blocks;
        const int64_t queued = FSrcChan ? SndStreamPutData(FSrcChan, nullptr, 0) : -1;
        if (queued < 0)
            return -1;
        if (FFrameSize <= 0 || queued < int64_t(FFrameSize) * kQueuedFrames)
            return blocks;
        if (!FConnected) {
            // Nothing hears the source (an unknown channel mode): what it queues is dropped.
            float scratch[1024];
            while (SndChannelGetData(FSrcChan, scratch, sizeof(scratch) | SND_DATA_FLOAT) > 0) {
            }
            return blocks;
        }
        if (SndChannelGetData(FMixer, FSpectrum, SND_DATA_FFT512) < 0)
            return blocks;
        ProcessSpectrum(FSpectrum);
        ++blocks;
    }
}

void TDTMFChecker::ProcessSpectrum(const float* AM)
{
    double sum = 0;
    for (int i = 8; i <= 245; ++i)
        sum += AM[i];
    // The floor divides the 238 bins' sum by 255, as the thresholds in use were tuned.
    double floor = sum / 255.0;
    if (FDTMFThreshold > floor || std::isnan(floor))
        floor = FDTMFThreshold;
    float colValue = 0, rowValue = 0;
    const int col = FindDominantTone(AM, kColBins, floor, colValue);
    const int row = FindDominantTone(AM, kRowBins, floor, rowValue);
    const bool key = col >= 0 && row >= 0 && colValue != 0 && rowValue != 0 && colValue / rowValue < 2.2f &&
                     rowValue / colValue < 2.2f;
    if (!key) {
        FCol = FRow = -1;
        return;
    }
    if (col == FCol && row == FRow)
        return; // a held key counts once
    FCol = col;
    FRow = row;
    const TDet det{DtmfTick(), DTMFKeyChar(col, row)};
    std::lock_guard g(GDetLock);
    GDetections.append(det);
}

bool TDTMFChecker::ConnectStream()
{
    if (FSrcChan) {
        SndStreamFree(FSrcChan);
        FSrcChan = 0;
        FInvertDsp = FSelectDsp = 0;
    }
    FReader->Connect();
    const TSndHandle mix = FReader->Mixer();
    TSndChannelInfo info;
    if (!mix || !SndChannelGetInfo(mix, &info))
        return false;
    FSrcChan = SndStreamCreatePush(info.Freq, info.Chans, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    return FSrcChan != 0;
}

// Moves what the stream has decoded into the source push stream; false after a failed read.
bool TDTMFChecker::PumpStream(std::vector<float>& ABuffer)
{
    const TSndHandle mix = FReader->Mixer();
    const int64_t bytes = mix ? SndChannelSeconds2Bytes(mix, 0.1) : 0;
    if (bytes <= 0 || !FSrcChan)
        return false;
    if (ABuffer.size() != size_t(bytes))
        ABuffer.resize(size_t(bytes)); // 0.1 s worth of bytes as floats: reads of up to 0.4 s
    if (!FReader->StreamReady() || FReader->StreamError())
        return false;
    // The stream's health is the main thread's to read; a stop revokes the guard first.
    bool active = false;
    if (!RunInMainThread(*FGuard, [this, &active] { active = FReader->IsStreamActive(); }) || !active)
        return false;
    // The reader's mix lives on the no-sound device; any other answer means it is gone.
    if (SndChannelGetDevice(mix) != 0)
        return false;
    const uint32_t want = uint32_t(ABuffer.size() * sizeof(float));
    while (!FReader->Terminated()) {
        const int got = SndChannelGetData(mix, ABuffer.data(), want | SND_DATA_FLOAT);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        SndStreamPutData(FSrcChan, ABuffer.data(), uint32_t(got));
        if (uint32_t(got) < want)
            break;
        // A full read: leave room for the analysis before the next one.
        if (SndStreamPutData(FSrcChan, nullptr, 0) >= int64_t(FFrameSize) * kQueuedFrames)
            break;
    }
    return true;
}

void TDTMFChecker::Run()
{
    if (!CreateAnalysisMixer())
        return;
    const bool stream = !FURL.isEmpty();
    if (stream)
        ConnectStream();
    ConnectSource();
    const double delay = PlayerIni() ? PlayerIni()->DTMFDelay : 0;
    ApplyDTMFDelay(FMixer, int32_t(std::nearbyint(delay * 1000)));
    SndChannelSetDSP(FMixer, DelayDsp, nullptr, 0);
    GDTMFMixer = FMixer;
    FCol = FRow = -1;
    std::vector<float> readBuf;
    TEvent& wake = FReader->TerminateEvent();
    while (!FReader->Terminated()) {
        if (stream && !PumpStream(readBuf)) {
            for (int i = 0; i < 10 && !FReader->Terminated() && !ProgramClosing(); ++i)
                wake.WaitFor(100);
            if (FReader->Terminated())
                break;
            ConnectStream();
            ConnectSource();
            continue;
        }
        const int blocks = AnalyseQueued();
        if (blocks < 0)
            break;
        if (blocks == 0)
            wake.WaitFor(50);
    }
    FreeAnalysisMixer();
    if (stream && FSrcChan) {
        SndStreamFree(FSrcChan);
        FSrcChan = 0;
    }
}

// --- Module routines -------------------------------------------------------------------------

void StartDTMFChecker(TSndHandle ASourceChan, const QString& ASourceURL, TDtmfChanRelease ARelease)
{
    StopDTMFChecker();
    if (GSourceChan) {
        if (GSourceRelease)
            GSourceRelease(GSourceChan);
        else
            SndStreamFree(GSourceChan);
    }
    GSourceChan = ASourceChan;
    GSourceRelease = std::move(ARelease);
    GChecker = std::make_unique<TDTMFChecker>(ASourceChan, ASourceURL);
    GChecker->Start();
}

void StopDTMFChecker()
{
    if (GChecker) {
        GChecker->Stop();
        GChecker.reset();
    }
    GDTMFMixer = 0;
    // The line-input channel goes too: kept, the input would record into a stream nobody reads.
    if (GSourceChan) {
        if (GSourceRelease)
            GSourceRelease(GSourceChan);
        else
            SndStreamFree(GSourceChan);
        GSourceChan = 0;
        GSourceRelease = nullptr;
    }
}

bool DTMFCheckerActive()
{
    return GChecker != nullptr;
}

TDTMFChecker* CurrentDTMFChecker()
{
    return GChecker.get();
}

void SetDTMFDelay(int32_t AMs)
{
    ApplyDTMFDelay(GDTMFMixer.load(), AMs);
}

int32_t DTMFDelayLength()
{
    std::lock_guard g(GDelayLock);
    return int32_t(GDelayRing.size());
}

void GetDTMFSequence(bool AClear, QString& AKeys)
{
    std::lock_guard g(GDetLock);
    const uint32_t now = DtmfTick();
    while (!GDetections.isEmpty() && uint32_t(now - GDetections.front().TS) > kExpiryMs)
        GDetections.removeFirst();
    GSequence.clear();
    for (const TDet& d : GDetections)
        GSequence += d.c;
    AKeys = GSequence;
    if (AClear)
        GDetections.clear();
}

QString GetDTMFSourceStatus()
{
    if (GChecker && GChecker->Reader() && GChecker->Reader()->IsStreamActive())
        return QStringLiteral("[OK]") + GChecker->Reader()->Caption();
    return QStringLiteral("undefined");
}

// --- The scheduler's link -----------------------------------------------------------------

namespace {

class TDtmfLink final : public TSchedulerDtmfLink
{
public:
    bool Active() override { return DTMFCheckerActive(); }
    void StartOnLineInput(int32_t ALineIdx) override
    {
        TQVInput* input = Audio() ? Audio()->GetLine(ALineIdx) : nullptr;
        const TSndHandle chan = input ? input->CreateChan(SND_SAMPLE_FLOAT | SND_STREAM_DECODE) : 0;
        if (!chan)
            return;
        StartDTMFChecker(chan, QString(), [ALineIdx](TSndHandle AChan) {
            // The input may have gone with the engine; then the channel went with it.
            if (TQVInput* in = Audio() ? Audio()->GetLine(ALineIdx) : nullptr)
                in->FreeChan(AChan, false);
        });
    }
    void StartOnUrl(const QString& AUrl) override { StartDTMFChecker(0, AUrl); }
    void Stop() override { StopDTMFChecker(); }
    QString GetDTMFSequence(bool AClear) override
    {
        QString keys;
        ::GetDTMFSequence(AClear, keys);
        return keys;
    }
};

} // namespace

void InstallSchedulerDtmfLink()
{
    static TDtmfLink link;
    SetSchedulerDtmf(&link);
}
