/*
 * Measures the level and spectrum of the mix on a thread of its own and passes them to the display
 * on the main thread. Execute reads a private mixer fed by splits, then calls HandLevels and
 * HandSpectrum as hand-overs; the thread waits during each, so the plain members they share need
 * no lock. HandLevels also brings back the microphone mute and the display mode, which steer the
 * following passes. StartVisTimer and StopVisTimer manage the single instance.
 */
#include "audio/thrd_vis.h"

#include "audio/audio_main.h"
#include "audio/sv_visdisplay.h"
#include "foundation/com_systemini.h"
#include "platform/sound/sound.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

namespace {

constexpr int kPassMs = 33;
constexpr int kMaxSpectrum = 512;
constexpr float kMaxSpectrumValue = 5.0f;

// Plain pointers, not owned: a sink has to leave this list before it is freed, or the next
// HandLevels would call into it.
QList<TLevelMeterSink*> GMeters;
TNowPlayingPicture* GBar = nullptr;
TVisTimer* GVisTimer = nullptr; // main thread

} // namespace

void SetVisLevelMeters(const QList<TLevelMeterSink*>& AMeters)
{
    GMeters = AMeters;
}

const QList<TLevelMeterSink*>& VisLevelMeters()
{
    return GMeters;
}

void SetVisNowPlayingBar(TNowPlayingPicture* ABar)
{
    GBar = ABar;
}

TNowPlayingPicture* VisNowPlayingBar()
{
    return GBar;
}

TVisTimer::TVisTimer(TSndHandle AMainMixer, TSndHandle AMicMixer)
    : TThread(QStringLiteral("VisUpdate")), FMainMixer(AMainMixer), FMicMixer(AMicMixer)
{
}

TVisTimer::~TVisTimer()
{
    // Revoked before the wait: the thread may itself be waiting for the main thread, and joining
    // it from there would block both.
    FOwner.Revoke();
    TerminateAndWait();
}

uint32_t TVisTimer::FFTKindForRate(int ARate, int* AValues)
{
    // The FFT grows with the rate to keep the bins about equally wide: 44100 / 512 is 86 Hz, 96000
    // / 1024 and 192000 / 2048 are both 93.75 Hz. The value count is half the FFT length.
    int values = 512;
    uint32_t kind = SND_DATA_FFT1024;
    if (ARate <= 50399) {
        values = 256;
        kind = SND_DATA_FFT512;
    } else if (ARate > 96000) {
        values = 1024;
        kind = SND_DATA_FFT2048;
    }
    if (AValues)
        *AValues = values;
    return kind;
}

void TVisTimer::DeliverSpectrum(const float* AData, int ACount, TNowPlayingPicture* ABar, const TThread* AThread)
{
    if (!ABar)
        return;
    // A negative count empties the arrays. Of the 1024 values of a 192 kHz mix the first 512 are
    // kept, which covers 0 to 48 kHz.
    const size_t n = size_t(std::clamp(ACount, 0, kMaxSpectrum));
    ABar->FFT().resize(n);
    ABar->FFTPeaks().resize(n);
    ABar->FFTFallOff().resize(n);
    ABar->FFTPeakStay().resize(n);
    std::vector<float>& fft = ABar->FFT();
    for (size_t i = 0; i < n; ++i) {
        if (AThread && AThread->Terminated())
            break;
        fft[i] = std::min(std::fabs(AData[i]), kMaxSpectrumValue);
    }
    ABar->NeedRedraw();
    ABar->Repaint();
}

void TVisTimer::HandLevels()
{
    for (TLevelMeterSink* m : GMeters)
        if (m)
            m->SetLevels(FLevels[0], FLevels[1]);
    const TSystemIni* sys = SystemIni();
    FLocalMuteState = sys && sys->MicLocalMute;
    // Without a bar the mode is visNone, so the thread skips the FFT.
    FVisModeState = GBar ? GBar->VisMode() : visNone;
}

void TVisTimer::HandSpectrum()
{
    DeliverSpectrum(FFFTData.data(), FFFTCount, GBar, this);
}

void TVisTimer::Execute()
{
    // Below normal: the meter must never take time from the threads that make the sound.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    SndSetDevice(0);
    TSndChannelInfo info;
    if (!SndChannelGetInfo(FMainMixer, &info) || info.Freq <= 0)
        return;
    const int chans = std::max(1, info.Chans);
    const TSndHandle mixer = SndMixerCreate(info.Freq, chans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    const TSndHandle mainSplit = SndSplitCreate(FMainMixer, SND_STREAM_DECODE | SND_SPLIT_SLAVE);
    SndMixerAddChannel(mixer, mainSplit, SND_MIXER_CHAN_DOWNMIX | SND_MIXER_CHAN_AUTOFREE);
    // Not given to the mixer with the autofree flag: this split is added and removed as the mute
    // changes, so the thread frees it itself at the end.
    const TSndHandle micSplit = FMicMixer ? SndSplitCreate(FMicMixer, SND_STREAM_DECODE | SND_SPLIT_SLAVE) : 0;
    const uint32_t fftKind = FFTKindForRate(info.Freq, &FFFTCount);
    FFFTData.assign(size_t(FFFTCount), 0.0f);
    const int64_t levelFrames = std::lround(0.03 * info.Freq);
    // Three passes of one level window plus one FFT length (twice its value count), in bytes. At
    // 44100 Hz stereo: 3 * (1323 + 512) * 2 * 4 = 44040 bytes, about 125 ms, which is longer than
    // one 100 ms block of the drain.
    const int64_t keepBytes = 3 * (levelFrames + 2 * FFFTCount) * chans * 4;

    bool micAdded = false;
    for (int64_t pass = 0; !Terminated(); ++pass) {
        // Acts only on a change. The state is first fetched by HandLevels in pass 0, so the
        // microphone joins in pass 1 at the earliest.
        if (FLocalMuteState != micAdded && micSplit) {
            if (FLocalMuteState)
                SndMixerAddChannel(mixer, micSplit, SND_MIXER_CHAN_DOWNMIX);
            else
                SndMixerRemoveChannel(micSplit);
            micAdded = FLocalMuteState;
        }
        if (FVisModeState == visSpectrum) {
            // A failed read shows as an empty spectrum instead of leaving the previous one
            // standing.
            if (SndChannelGetData(mixer, FFFTData.data(), fftKind) < 0)
                std::fill(FFFTData.begin(), FFFTData.end(), 0.0f);
            if (!Terminated())
                RunMethodInMainThread(FOwner, this, &TVisTimer::HandSpectrum);
        }
        float levels[2] = {0, 0};
        const uint32_t flags = SND_LEVEL_STEREO | (FIsRMS.load() ? SND_LEVEL_RMS : 0);
        if (!SndChannelGetLevel(mixer, levels, 0.03f, flags))
            levels[0] = levels[1] = 0;
        FLevels[0] = levels[0];
        FLevels[1] = levels[1];
        // Levels are measured in each pass but handed over in every second one, so the meters move
        // about every 66 ms.
        if (pass % 2 == 0 && !Terminated())
            RunMethodInMainThread(FOwner, this, &TVisTimer::HandLevels);
        if (pass % 3 == 0) {
            // Back to the sources' current position: the meter shows what plays now, not what queued up. The
            // newest data the next three passes read is kept: the drain delivers in tenths of a second, and
            // an emptied split would read as silence until its next block.
            SndSplitResetEx(mainSplit, keepBytes);
            if (micSplit)
                SndSplitResetEx(micSplit, keepBytes);
        }
        FPasses.fetch_add(1);
        // The pause comes on top of the pass's own work and hand-overs, so 33 ms is the shortest
        // period, not an exact one.
        if (!Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
    }
    SndStreamFree(mixer); // frees the main split with it
    if (micSplit)
        SndStreamFree(micSplit);
}

void StartVisTimer()
{
    if (GVisTimer)
        return;
    TAudio* audio = Audio();
    if (!audio || !audio->MainMixer())
        return;
    GVisTimer = new TVisTimer(audio->MainMixer(), audio->MicMixer());
    GVisTimer->Start();
}

void StopVisTimer()
{
    // Cleared first, so VisTimer and SetLevelMeterRMS no longer reach a thread that is ending.
    TVisTimer* t = std::exchange(GVisTimer, nullptr);
    if (!t)
        return;
    // Terminate comes before the revoke: a thread released from a hand-over then finds the flag
    // set and leaves its loop. The pointer must not be used after the last call.
    t->Terminate();
    t->RevokeHandOvers();
    TerminateThreadInBackground(t, -1);
}

bool SetLevelMeterRMS(bool AValue)
{
    // Nothing is remembered here: a new thread starts with peak levels, so the setting has to be
    // applied again after StartVisTimer.
    if (!GVisTimer)
        return AValue;
    return GVisTimer->ExchangeRMS(AValue ? 1 : 0) != 0;
}

TVisTimer* VisTimer()
{
    return GVisTimer;
}
