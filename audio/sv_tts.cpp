#include "audio/sv_tts.h"

#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"

#include <QXmlStreamReader>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include <pthread.h>

// ---------------------------------------------------------------------------
// TTtsJob

void TTtsJob::ApplyGain()
{
    {
        std::lock_guard lock(FLock);
        FGainApplied = true;
    }
    FCond.notify_all();
}

void TTtsJob::Cancel()
{
    {
        std::lock_guard lock(FLock); // so a worker about to wait sees it
        FCancelled = true;
    }
    FCond.notify_all();
}

bool TTtsJob::WaitForGain()
{
    std::unique_lock lock(FLock);
    FCond.wait(lock, [this] { return FGainApplied || FCancelled.load(); });
    return !FCancelled.load();
}

// ---------------------------------------------------------------------------
// Helpers

int TtsSampleRate()
{
    return 22050;
}

int TtsWordsPerMinute(int ARate)
{
    return int(std::lround(175.0 * std::pow(3.0, std::clamp(ARate, -10, 10) / 10.0)));
}

bool TtsIsWellFormedMarkup(const QString& AText)
{
    QXmlStreamReader r(QStringLiteral("<speak>") + AText + QStringLiteral("</speak>"));
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

namespace {

// One job being spoken; only the worker thread touches it.
struct TSynthRun
{
    std::shared_ptr<TTtsJob> Job;
    std::vector<float> Held; // samples kept back until the peak is known
    bool Released = false;

    void Put(const float* AData, size_t ACount)
    {
        if (ACount == 0 || Job->Cancelled())
            return;
        SndStreamPutData(Job->Stream, AData, uint32_t(ACount * 4));
        Job->Samples += int64_t(ACount);
    }
    // The peak of the first TtsPeakSamples held values sets the gain; false when cancelled meanwhile.
    bool Release()
    {
        Released = true;
        float peak = 0;
        const size_t n = std::min(Held.size(), size_t(TtsPeakSamples));
        for (size_t i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(Held[i]));
        Job->PeakDb = peak > 0 ? 20 * std::log10(double(peak)) : 0.0;
        PostMessage(Job->Wnd, WM_TTS_PEAK);
        if (!Job->WaitForGain())
            return false;
        Put(Held.data(), Held.size());
        Held = {};
        return true;
    }
};

thread_local TSynthRun* GRun = nullptr;

int SynthCallback(short* wav, int numsamples, espeak_EVENT*)
{
    TSynthRun* run = GRun;
    if (!run || run->Job->Cancelled())
        return 1;
    if (!wav || numsamples <= 0)
        return 0;
    float block[4096];
    for (int at = 0; at < numsamples;) {
        const int n = std::min(numsamples - at, 4096);
        for (int i = 0; i < n; ++i)
            block[i] = float(wav[at + i]) / 32768.0f;
        at += n;
        if (run->Released) {
            run->Put(block, size_t(n));
            continue;
        }
        run->Held.insert(run->Held.end(), block, block + n);
        if (run->Held.size() >= size_t(TtsPeakSamples) && !run->Release())
            return 1;
    }
    return run->Job->Cancelled() ? 1 : 0;
}

class TTtsWorker
{
public:
    ~TTtsWorker()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
            for (auto& j : FQueue)
                j->Cancel();
            if (FCurrent)
                FCurrent->Cancel();
        }
        FCond.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    void Add(const std::shared_ptr<TTtsJob>& AJob)
    {
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(AJob);
            if (!FThread.joinable())
                FThread = std::thread([this] { Run(); });
        }
        FCond.notify_all();
    }
    void SetDataPath(const QString& APath)
    {
        std::lock_guard lock(FLock);
        FDataPath = APath;
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "TTS");
        for (;;) {
            std::shared_ptr<TTtsJob> job;
            QString path;
            {
                std::unique_lock lock(FLock);
                FCond.wait(lock, [this] { return FStop || !FQueue.empty(); });
                if (FStop)
                    break;
                job = FQueue.front();
                FQueue.pop_front();
                FCurrent = job;
                path = FDataPath;
            }
            Speak(job, path);
            std::lock_guard lock(FLock);
            FCurrent.reset();
        }
        if (FInitialized)
            espeak_Terminate();
    }

    bool Initialize(const QString& APath)
    {
        if (FInitialized && APath == FInitPath)
            return true;
        if (FInitialized)
            espeak_Terminate();
        FInitialized = false;
        const QByteArray path = APath.toLocal8Bit();
        // Without DONT_EXIT a missing data folder would end the process.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 1000, APath.isEmpty() ? nullptr : path.constData(),
                                           espeakINITIALIZE_DONT_EXIT);
        if (rate != TtsSampleRate())
            return false;
        espeak_SetSynthCallback(SynthCallback);
        if (espeak_SetVoiceByName("en") != EE_OK)
            return false;
        FInitialized = true;
        FInitPath = APath;
        return true;
    }

    void Speak(const std::shared_ptr<TTtsJob>& AJob, const QString& APath)
    {
        TSynthRun run;
        run.Job = AJob;
        bool ok = !AJob->Cancelled() && Initialize(APath);
        if (ok) {
            espeak_SetParameter(espeakRATE, TtsWordsPerMinute(AJob->Rate), 0);
            const QByteArray text = AJob->Text.toUtf8();
            const unsigned flags = espeakCHARS_UTF8 | (TtsIsWellFormedMarkup(AJob->Text) ? espeakSSML : 0);
            GRun = &run;
            ok = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, flags, nullptr,
                              nullptr) == EE_OK;
            GRun = nullptr;
        }
        if (ok && !run.Released && !AJob->Cancelled()) {
            const bool sound = std::any_of(run.Held.begin(), run.Held.end(), [](float v) { return v != 0; });
            ok = sound && run.Release();
        }
        if (!AJob->Cancelled()) {
            const float none = 0;
            SndStreamPutData(AJob->Stream, &none, SND_STREAMPROC_END);
        }
        AJob->ErrorCode = ok || AJob->Cancelled() ? 0 : TtsErrSynthesis;
        AJob->Done = true;
        PostMessage(AJob->Wnd, WM_TTS_DONE);
    }

    std::mutex FLock;
    std::condition_variable FCond;
    std::deque<std::shared_ptr<TTtsJob>> FQueue; // guarded by FLock
    std::shared_ptr<TTtsJob> FCurrent;           // guarded by FLock
    QString FDataPath;                           // guarded by FLock
    bool FStop = false;                          // guarded by FLock
    std::thread FThread;
    // The worker's own.
    bool FInitialized = false;
    QString FInitPath;
};

TTtsWorker& Worker()
{
    static TTtsWorker worker;
    return worker;
}

} // namespace

void TtsSpeak(const std::shared_ptr<TTtsJob>& AJob)
{
    Worker().Add(AJob);
}

void SetTtsDataPath(const QString& APath)
{
    Worker().SetDataPath(APath);
}
