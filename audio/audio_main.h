#pragma once

// The audio engine: the one TAudio of the process. It owns the main, music and
// microphone mixers, the outputs that play the main mix in their roles (Main,
// Monitor, Prelisten, Jingles, Cart, Aux1, Aux2), the recording inputs, the main
// DSP hook and the high- and low-pass filters on the main mix.
//
// Everything here runs on the main thread except the sound library's callbacks
// (the main DSP hook and the feed procedures of pull outputs). They take no lock:
// a feed reads only its output's atomic handle (TOutputFeed), the hook only atomics.

#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

class TSystemIni;
class TQVInput;
class TMessageWindow;
struct TOutputFeed;

// Output roles by index.
enum TOutputRole : int {
    orMain = 0,
    orMonitor = 1,
    orPrelisten = 2,
    orJingles = 3,
    orCart = 4,
    orAux1 = 5,
    orAux2 = 6,
};
// "Main" .. "Aux2" for 0..6, "Device <n>" for any other index.
QString OutputDeviceRoleName(int AIndex);

// Output methods of the device settings.
constexpr int omNone = -1;
constexpr int omDirectSound = 0;
constexpr int omWasapi = 1;
constexpr int omAsio = 2;

// InitResult of a WASAPI output set on an input device.
constexpr int32_t AUDIO_ERR_INPUT_AS_OUTPUT = -2;

// One output, by role index.
struct TSplitter
{
    TSndHandle Handle = 0;   // DirectSound: the playing split; WASAPI: the output's own mixer; ASIO: a decoding split
                             // (on a single channel: a mono mixer fed by Splitter)
    TSndHandle Splitter = 0; // WASAPI, ASIO on a single channel: the split of the source mixer that feeds Handle
    TSndHandle VolFX = 0;    // ASIO: the volume effect on Handle
    int32_t InitResult = 0;  // 0, or the error code of the failed set-up (-2: an input chosen as output)
    int32_t Volume = 100;    // percent, as last set by SetVolume; kept across FreeOutput
    // Our platform's device stream that pulls Handle (WASAPI method); 0 otherwise. ASIO outputs are channels of
    // a channel device, which pulls Handle itself.
    TSndHandle Output = 0;
};
using TSplitterArray = QList<TSplitter>;

// The feed procedure of a pull output, as a device stream calls it.
using TOutputFeedProc = int (*)(float* buffer, int bytes, void* user);

// The audio error report callback (the program log's ReportError in the program).
using TAudioErrorReportCallback = std::function<void(const QString&)>;

class TAudio : public TInputManager
{
public:
    // Opens the sound library on the "No sound" device. Without ASystemIni a default
    // settings object is made and owned.
    explicit TAudio(TSystemIni* ASystemIni = nullptr, TAudioErrorReportCallback AReportErrorCb = {});
    ~TAudio() override;
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    TQVInput* GetLineInput(int32_t AInputIdx) override; // GetLine

    // Microphone 0 on input setting 0, line inputs 0 and 1 on input settings 1 and 2.
    void InitInputs();
    void InitMic(int AMicIdx, int AMicDev);
    void InitLine(int ALineIdx, int ALineDev);
    TQVInput* GetMic(int Idx) const;  // null beyond the list or for an empty slot
    TQVInput* GetLine(int Idx) const; // null beyond the list or for an empty slot
    void FreeMic(int AMicIdx);

    // Builds the main, music and microphone mixers, the carrier channel, the main DSP hook and the filters.
    void InitMixer();
    // Re-attaches the main DSP hook to the music mixer (SeparateMicAndMusicDSP on) or the main mixer.
    void SetMainDSP();
    // Add, update or remove the filters on the main mixer per the player settings.
    void AddLPF();
    void AddHPF();
    // The music mixer produces silence while nothing plays when ProduceSilence is on (the main mixer always does).
    void UpdateMixerFlags();

    // (Re)opens every odMixer output (AOutDev -1) or only that one.
    void InitMainOutputs(int AOutDev = -1);
    // Opens one output on AMixer (0: the main mixer) by its method; the outcome goes to InitResult.
    void InitOutput(int AOutDev, TSndHandle AMixer = 0);
    void FreeOutput(int AOutDev);
    // Percent; stored even for a closed output.
    void SetVolume(int AOutDev, int AVolume);
    // Restarts the output's playing split, which empties the device buffer.
    void ResetDeviceBuffer(int AOutDev);
    // Monotonic ms at which the main DSP hook last ran (0 before it ever ran). Any thread, wait-free.
    int64_t GetLastOutputFeedTime() const { return FLastFeedTime.load(); }
    // Called by the main DSP hook on the mixing thread each time the main mix is pulled. Wait-free.
    void NoteFeed();
    // The feed the engine hands to the device stream of a pull output, and its user value for output AOutDev
    // (valid while the engine lives): a device stream of the caller's own may pull an output through them, as
    // the mixing benchmark does from "No sound". FeedUser: main thread.
    static TOutputFeedProc FeedProc();
    void* FeedUser(int AOutDev);
    // The library's add-on decoders: none exist for this sound library (FFmpeg decodes every format
    // itself), so nothing is loaded; kept for the start-up order.
    void LoadBassPlugins(const QString& AFolder, bool AKeepList = false);

    TSndHandle MainMixer() const { return FMainMixer; }
    TSndHandle MainMixerDSPChan() const { return FMainMixerDSPChan; }
    TSndHandle MusicMixer() const { return FMusicMixer; }
    TSndHandle MicMixer() const { return FMicMixer; }
    TSndHandle MicMixerSplit() const { return FMicMixerSplit; }
    TSndHandle MainDSPChan() const { return FMainDSPChan; }
    TSndHandle LPF() const { return FLPF; }
    TSndHandle HPF() const { return FHPF; }
    int64_t MixerStart() const { return FMixerStart; }
    TSplitterArray Outputs() const; // a copy, taken under the read lock; any thread but a sound callback
    TSystemIni* GetSystemIni() const { return FSystemIni; }
    HWND Wnd() const;

    // The WASAPI device-loss path: a device of our lists with this id stopped working. Called on the main
    // thread by the engine's own watch of its pull outputs; public so the re-initialisation can be driven.
    void DeviceLost(const QString& ADeviceId, const QString& ADeviceName, bool ADisabled);

private:
    void SizeOutputs();
    // Stores output AOutDev's Handle in the table and publishes it to the output's feed. Main thread.
    void SetOutputHandle(int AOutDev, TSndHandle AHandle);
    void InitDirectSound(int AOutDev, TSndHandle AMixer);
    void InitWasapi(int AOutDev, TSndHandle AMixer);
    void InitAsio(int AOutDev, TSndHandle AMixer);
    void SetUpAsioChannels(int AOutDev, TSndHandle AMixer, int device, int mixFreq);
    bool DeviceUsedByOtherOutput(int AOutDev, int AMethod, int ADeviceIdx) const;
    void WatchOutputs();

    TSndHandle FMainMixer = 0;
    TSndHandle FMicMixerSplit = 0;
    TSndHandle FMusicMixer = 0;
    TSndHandle FMicMixer = 0;
    TSystemIni* FSystemIni = nullptr;
    TSndHandle FMainDSP = 0;
    TSndHandle FMainDSPChan = 0;
    TSndHandle FMainMixerDSPChan = 0;
    int64_t FMixerStart = 0;
    std::unique_ptr<TMessageWindow> FWnd;
    TSndHandle FLPF = 0;
    TSndHandle FHPF = 0;
    bool FDefaultSystemIni = false;
    QList<TQVInput*> FMics;
    QList<TQVInput*> FLineIns;
    // Main-thread writers, readers on any thread but the sound library's callbacks, which never take it.
    mutable std::shared_mutex FSplitterLock;
    TSplitterArray FOutputs; // guarded by FSplitterLock
    // Per output: checks in a row that found its device failed; kLossReported once handled.
    QList<int> FFailChecks; // guarded by FSplitterLock
    // Per output, what its feed reads. Grown with FOutputs on the main thread and never shrunk or moved while
    // the engine lives: a device stream holds the address as its user value.
    std::vector<std::unique_ptr<TOutputFeed>> FFeeds;
    std::atomic<int64_t> FLastFeedTime{0};
};

// The one engine, or null before it is made and after it is freed.
TAudio* Audio();

// Reports through the audio error report callback that TAudio was given (nothing without one).
void AudioErrorReport(const QString& AText);

// Re-opens output FIdx after FDelay ms and restores its volume; frees itself.
class TReinitThread;
void StartReinitThread(int AIdx, int ADelayMS);
