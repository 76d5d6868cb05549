#pragma once

// Speech synthesis on libespeak-ng into a push stream. espeak-ng is not re-entrant,
// so one process-wide worker thread ("TTS") speaks one job at a time, in order.
//
// A job holds back the first TtsPeakSamples sample values until their peak is known,
// posts WM_TTS_PEAK to the job's window and waits (never the main thread) until the
// window's owner has applied the gain (ApplyGain) or the job is cancelled; only then
// is the first sample queued. When the synthesis ends it marks the stream's end and
// posts WM_TTS_DONE. Cancel may be called from any thread and never waits.
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

constexpr UINT WM_TTS_PEAK = WM_APP + 0x20; // the job's PeakDb is known
constexpr UINT WM_TTS_DONE = WM_APP + 0x21; // the job has ended: ErrorCode 0 or TtsErrSynthesis

// The error of a synthesis that failed or gave no sound (GetAudioErrorText knows it).
constexpr int TtsErrSynthesis = 3001;
// Sample values whose peak sets the level of the whole item.
constexpr int64_t TtsPeakSamples = 128000;

struct TTtsJob
{
    QString Text;
    int Rate = 0;        // -10..10
    TSndHandle Stream;   // the push stream the job fills (mono float at TtsSampleRate)
    HWND Wnd = 0;        // gets WM_TTS_PEAK and WM_TTS_DONE with wParam 0

    std::atomic<double> PeakDb{0};
    std::atomic<int64_t> Samples{0}; // queued so far; all of them once done
    std::atomic<int> ErrorCode{0};
    std::atomic<bool> Done{false};

    void ApplyGain(); // the owner has set the gain: the held samples may go
    void Cancel();    // the stream is going: stop speaking, queue nothing more
    bool Cancelled() const { return FCancelled.load(); }
    // Worker: waits for ApplyGain or Cancel; false when cancelled.
    bool WaitForGain();

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FGainApplied = false; // guarded by FLock
    std::atomic<bool> FCancelled{false};
};

// The rate of the streams the synthesis fills (espeak-ng speaks at 22050 Hz).
int TtsSampleRate();
// Words per minute for a speech rate of -10..10 (limited to that range): 175 × 3^(rate/10).
int TtsWordsPerMinute(int ARate);
// Queues AJob for the worker; returns at once.
void TtsSpeak(const std::shared_ptr<TTtsJob>& AJob);
// Where espeak-ng finds its "espeak-ng-data" folder ("" = the system's); applies to the next job.
void SetTtsDataPath(const QString& APath);
// Whether a text is spoken as markup: it is well-formed inside a <speak> element.
bool TtsIsWellFormedMarkup(const QString& AText);
