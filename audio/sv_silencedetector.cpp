/*
 * Turns a channel's sample peaks into silence reports. The level procedure packs both channels'
 * peaks into one atomic, which the timer's evaluation on the main thread reads without a lock. A
 * separate thread clears that value when blocks stop arriving. Duration and threshold must be set
 * before the first timer tick, otherwise each tick reports an error.
 */
#include "audio/sv_silencedetector.h"

#include "foundation/qv_utils.h"
#include "foundation/sv_report.h"
#include "platform/sound/sound.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

// ---------------------------------------------------------------------------
// TSilenceDetectorThrd

TSilenceDetectorThrd::TSilenceDetectorThrd(TSndHandle AChannel)
    : TThread(QStringLiteral("SilenceDetThrd")), FChannel(AChannel)
{
    // Stamped before the procedure is attached, so the watchdog's first pass does not take the
    // initial 0 for a stale level.
    FLastUpdate.exchange(TickCount64());
    FLevDSP = SndChannelSetDSP(FChannel, LevelProc, this, 0);
}

TSilenceDetectorThrd::~TSilenceDetectorThrd()
{
    Stop();
    if (FLevDSP)
        SndChannelRemoveDSP(FChannel, FLevDSP);
}

void TSilenceDetectorThrd::Stop()
{
    // The flag must be set before the event: the woken loop tests it at once instead of waiting
    // another second.
    Terminate();
    FEvent.SetEvent();
    if (Started())
        WaitFor();
}

void TSilenceDetectorThrd::LevelProc(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    static_cast<TSilenceDetectorThrd*>(user)->Measure(buffer, bytes / 4);
}

void TSilenceDetectorThrd::Measure(const float* ABuffer, int ACount)
{
    if (ACount < 2)
        return; // not one whole frame: the levels stay as they were
    float left = 0, right = 0;
    for (int i = 0; i + 1 < ACount; i += 2) {
        left = std::max(left, std::fabs(ABuffer[i]));
        right = std::max(right, std::fabs(ABuffer[i + 1]));
    }
    const auto scale = [](float v) { return uint32_t(std::clamp(double(v) * 32768.0, 0.0, 32768.0)); };
    // One store keeps the pair consistent. Peaks 0.5 left and 0.25 right give 16384 + 8192 * 65536
    // = 0x20004000; full scale, 32768, still fits 16 bits.
    FLev.store(scale(left) + scale(right) * 65536u);
    FLastUpdate.exchange(TickCount64());
}

void TSilenceDetectorThrd::Execute()
{
    int pass = 0;
    while (!Terminated()) {
        // A channel nobody pulls any more keeps its last level: count it as silent.
        if (pass % 10 == 0 && TickCount64() - FLastUpdate.load() > 1000)
            FLev.store(0);
        ++pass;
        FEvent.WaitFor(1000);
    }
}

// ---------------------------------------------------------------------------
// TSilenceDetector

TSilenceDetector::TSilenceDetector(TSndHandle AChannel, ISilenceDetectorPlayback* APlayback)
    : Now(&TickCount64), FTimer(std::make_unique<QTimer>()), FThread(std::make_unique<TSilenceDetectorThrd>(AChannel)),
      FPlayback(APlayback)
{
    FTimer->setInterval(1000);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
        try {
            Evaluate();
        } catch (const std::exception& e) {
            try {
                ReportError(QString::fromUtf8(e.what()));
            } catch (...) {
            }
        }
    });
    FTimer->start();
    FThread->Start();
}

TSilenceDetector::~TSilenceDetector()
{
    // The timer goes first because its evaluation reads the level through FThread.
    FTimer->stop();
    FThread.reset();
}

void TSilenceDetector::Reset()
{
    // Only the running time restarts; a silence already reported stays reported until sound
    // returns.
    FState.SilenceStarted = 0;
}

void TSilenceDetector::Evaluate()
{
    if (FDuration == -1 || FThreshold == 100)
        throw std::runtime_error("Required parameter not set.");
    if (FPlayback && FPlayback->SilenceDetectionSuspended())
        return;
    const uint32_t lev = FThread->Lev();
    double left = 1, right = 1;
    const auto toDb = [](uint32_t v) { return v == 0 ? -101.0 : AmplitudeToDb(double(v) / 32768.0); };
    left = toDb(lev & 0xFFFF);
    right = toDb(lev >> 16);
    if (!std::isfinite(left) || !std::isfinite(right))
        left = right = 1;
    const int64_t now = Now();
    if (left < FThreshold && right < FThreshold) {
        if (FState.SilenceStarted == 0)
            FState.SilenceStarted = now;
    } else {
        FState.SilenceStarted = 0;
        FState.SoundDetected = now;
        FState.IsSilence = false;
    }
    if (FState.SilenceStarted != 0 && now - FState.SilenceStarted >= FDuration) {
        // With a duration of 5000, sound last at 10000 and silence from 11000, the report comes at
        // 16000 and stores 10000. Timing restarts at 17000, but at 22000 both stamps are still
        // 10000, so nothing is raised.
        if (FState.SoundDetected != 0 && FState.SoundDetected == FState.SilenceActionTS)
            return; // this silence has been reported
        FState.SilenceStarted = 0;
        FState.SilenceActionTS = FState.SoundDetected;
        FState.IsSilence = true;
        if (OnSilence)
            OnSilence(this);
    }
}
