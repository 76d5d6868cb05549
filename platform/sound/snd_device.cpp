// PortAudio outputs and inputs, and the device lists of the three output methods.

#include "platform/sound/snd_device.h"

#include "platform/sound/snd_callback_gate.h"
#include "platform/sound/snd_device_names.h"
#include "platform/sound/snd_errors.h"
#include "platform/sound/snd_nocancel.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <QHash>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

int64_t SndTickMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QStringList SndDeviceIds(const QList<std::pair<QString, QString>>& apiAndName)
{
    QStringList ids;
    QHash<QString, int> seen;
    for (const auto& [api, name] : apiAndName) {
        QString stable = name;
        // "HDA Intel PCH: ALC892 Analog (hw:0,0)"
        for (const char* s : {" (hw:", " (plughw:"}) {
            const qsizetype at = name.lastIndexOf(QLatin1String(s));
            if (at > 0 && name.endsWith(QLatin1Char(')'))) {
                stable = name.left(at);
                break;
            }
        }
        const QString base = api + QLatin1Char('|') + stable;
        const int n = ++seen[base];
        ids.append(n == 1 ? base : base + QLatin1Char('#') + QString::number(n));
    }
    return ids;
}

bool SndIsHardwareDeviceName(const QString& name)
{
    return name.contains(QLatin1String("(hw:")) || name.contains(QLatin1String("(plughw:")) ||
           name.startsWith(QLatin1String("hw:")) || name.startsWith(QLatin1String("plughw:"));
}

bool SndIsLoopbackDeviceName(const QString& name)
{
    return name.contains(QLatin1String("loopback"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("monitor"), Qt::CaseInsensitive);
}

TSndOutput::~TSndOutput() = default;
TSndInput::~TSndInput() = default;

namespace {

// PortAudio is one process-wide session: initialised by the first user, terminated by the last.
// Every PortAudio call outside the stream callbacks and the per-stream start/stop runs under this lock.
std::mutex GPaLock;
int GPaRefs = 0;

// PortAudio's JACK host API cannot survive its server: once the server has gone, stopping or closing one
// of its streams blocks for minutes, and closing the stream or terminating PortAudio fails an assertion,
// which aborts the process. So a watch client of our own notices the server going away; from then on
// JACK streams are abandoned rather than closed and the session is kept to the end of the process
// (device lists then stay as they were, without JACK). The loss is for the process's life: no JACK client
// is opened again (see SndJackServerLost). A session whose watch could not connect offers
// no JACK devices at all.
std::atomic<bool> GJackGone{false};
bool GJackUsable = false; // the session has a JACK host API and a watch on its server
bool GPaPinned = false;
jack_client_t* GJackWatch = nullptr;

// ALSA and JACK report every probe that fails while PortAudio enumerates (missing cards, no sound server)
// on stderr; none of it is an error of ours.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietDeviceJack(const char*) {}

void OnJackShutdown(void*)
{
    GJackGone.store(true);
}

jack_client_t* OpenJackClient(const char* name)
{
    if (GJackGone.load())
        return nullptr;
    // A server busy with other clients' comings and goings may turn one away for a moment.
    for (int attempt = 0; attempt < 3; ++attempt) {
        jack_status_t status;
        if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status))
            return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

bool PaAcquireLocked()
{
    if (GPaRefs == 0 && !GPaPinned) {
        snd_lib_error_set_handler(&QuietAlsa);
        jack_set_error_function(&QuietDeviceJack);
        jack_set_info_function(&QuietDeviceJack);
        PaJack_SetClientName("Selvantro");
        if (Pa_Initialize() != paNoError)
            return false;
        GJackUsable = false;
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0) {
            GJackWatch = OpenJackClient("Selvantro watch");
            if (GJackWatch) {
                jack_on_shutdown(GJackWatch, &OnJackShutdown, nullptr);
                GJackUsable = true;
            }
        }
    }
    ++GPaRefs;
    return true;
}

// Whether PortAudio can be terminated without its JACK client taking the process down.
bool JackServerStillThereLocked()
{
    if (GJackGone.load())
        return false;
    if (GJackWatch || Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0)
        return true;
    // Unwatched: ask the server directly.
    jack_client_t* probe = OpenJackClient("Selvantro probe");
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

void PaReleaseLocked()
{
    if (GPaRefs <= 0 || --GPaRefs > 0 || GPaPinned)
        return;
    if (!JackServerStillThereLocked()) {
        GPaPinned = true;
        return;
    }
    if (GJackWatch) {
        jack_client_close(GJackWatch);
        GJackWatch = nullptr;
    }
    Pa_Terminate();
}

void StoreError(int* error, int code)
{
    if (error)
        *error = code;
}

int SndErrorFromPa(PaError e)
{
    switch (e) {
    case paNoError:
        return sndOk;
    case paInvalidChannelCount:
        return sndErrSpeaker;
    case paInvalidSampleRate:
        return sndErrFreq;
    case paSampleFormatNotSupported:
        return sndErrFormat;
    case paDeviceUnavailable:
        return sndErrBusy;
    case paInsufficientMemory:
        return sndErrMem;
    case paInvalidDevice:
    case paBadIODeviceCombination:
        return sndErrDevice;
    case paNotInitialized:
        return sndErrInit;
    default:
        return sndErrDriver;
    }
}

struct TDeviceEntry
{
    PaDeviceIndex Index = paNoDevice;
    PaHostApiTypeId ApiType = paInDevelopment;
    PaHostApiIndex Api = -1;
    QString Name, Id;
    int MaxIn = 0, MaxOut = 0;
    double DefaultRate = 0;
    bool Hardware = false, Loopback = false;
};

// All devices of the session, in PortAudio's order, with their ids. GPaLock held.
std::vector<TDeviceEntry> DeviceTableLocked()
{
    std::vector<TDeviceEntry> table;
    QList<std::pair<QString, QString>> names;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* api = d ? Pa_GetHostApiInfo(d->hostApi) : nullptr;
        if (!d || !api)
            continue;
        TDeviceEntry e;
        e.Index = i;
        e.Api = d->hostApi;
        e.ApiType = api->type;
        e.Name = QString::fromUtf8(d->name);
        e.MaxIn = d->maxInputChannels;
        e.MaxOut = d->maxOutputChannels;
        e.DefaultRate = d->defaultSampleRate;
        e.Hardware = e.ApiType == paALSA && SndIsHardwareDeviceName(e.Name);
        e.Loopback = SndIsLoopbackDeviceName(e.Name);
        names.append({QString::fromUtf8(api->name), e.Name});
        table.push_back(e);
    }
    const QStringList ids = SndDeviceIds(names);
    for (size_t i = 0; i < table.size(); ++i)
        table[i].Id = ids[static_cast<qsizetype>(i)];
    return table;
}

PaDeviceIndex HostApiDefault(PaHostApiIndex api, bool inputs)
{
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!info)
        return paNoDevice;
    return inputs ? info->defaultInputDevice : info->defaultOutputDevice;
}

// The devices a method offers for one direction. The method's default comes first, flagged: callers
// number the devices and take the first (output 1, recording device 0) as "the default device", while
// PortAudio lists the configured default wherever its enumeration finds it. GPaLock held.
QList<TSndDeviceInfo> ListLocked(TSndMethod method, bool inputs, std::vector<PaDeviceIndex>* indices)
{
    std::vector<PaDeviceIndex> order;
    if (!indices)
        indices = &order;
    QList<TSndDeviceInfo> list;
    const std::vector<TDeviceEntry> table = DeviceTableLocked();
    const PaHostApiIndex defaultApi = Pa_GetDefaultHostApi();
    // JACK only while its server is there and watched (a gone server stays in PortAudio's list).
    const PaHostApiIndex jackApi = GJackUsable && !GJackGone.load() ? Pa_HostApiTypeIdToHostApiIndex(paJACK) : -1;
    bool haveDefault = false;
    for (const TDeviceEntry& e : table) {
        const int channels = inputs ? e.MaxIn : e.MaxOut;
        if (channels <= 0)
            continue;
        bool isDefault = false;
        switch (method) {
        case sndMethodDefault:
            if (e.Api != defaultApi || (e.ApiType == paJACK && jackApi < 0))
                continue;
            isDefault = e.Index == HostApiDefault(defaultApi, inputs);
            // Hardware devices belong to the hardware method, unless one is all the default host API has.
            if (e.Hardware && !isDefault)
                continue;
            break;
        case sndMethodHardware:
            if (!e.Hardware)
                continue;
            isDefault = !haveDefault;
            break;
        case sndMethodChannel:
            // Our own JACK clients (the channel devices' ports) are no devices to choose.
            if (jackApi < 0 || e.Api != jackApi || e.Name.startsWith(QLatin1String("Selvantro")))
                continue;
            isDefault = e.Index == HostApiDefault(jackApi, inputs);
            break;
        default:
            return list;
        }
        haveDefault = haveDefault || isDefault;
        TSndDeviceInfo info;
        info.Name = e.Name;
        info.Id = e.Id;
        info.IsDefault = isDefault;
        info.IsInput = inputs;
        info.IsLoopback = e.Loopback;
        info.MaxChannels = channels;
        info.DefaultRate = e.DefaultRate;
        if (isDefault) {
            list.prepend(info);
            indices->insert(indices->begin(), e.Index);
        } else {
            list.append(info);
            indices->push_back(e.Index);
        }
    }
    return list;
}

// Resolves id ("" = the method's default) among the method's devices. GPaLock held.
PaDeviceIndex ResolveLocked(TSndMethod method, bool inputs, const QString& id, TSndDeviceInfo* found)
{
    std::vector<PaDeviceIndex> indices;
    const QList<TSndDeviceInfo> list = ListLocked(method, inputs, &indices);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (id.isEmpty() ? list[i].IsDefault : list[i].Id == id) {
            *found = list[i];
            return indices[i];
        }
    }
    return paNoDevice;
}

// Checks the common parameters and picks the rate and channel count for a device.
int ChooseFormat(const TSndDeviceInfo& dev, int rate, int channels, int* useRate, int* useChannels)
{
    *useChannels = channels > 0 ? channels : std::min(2, dev.MaxChannels);
    if (*useChannels > dev.MaxChannels)
        return sndErrSpeaker;
    *useRate = rate > 0 ? rate : static_cast<int>(dev.DefaultRate + 0.5);
    if (*useRate <= 0)
        return sndErrFreq;
    return sndOk;
}

bool ValidRequest(int rate, int channels, int* error)
{
    if (rate < 0 || rate > 1000000 || (rate > 0 && rate < 1000)) {
        StoreError(error, sndErrFreq);
        return false;
    }
    if (channels < 0 || channels > 64) {
        StoreError(error, sndErrSpeaker);
        return false;
    }
    return true;
}

class TPaStreamBase;

// What PortAudio calls back with. An abandoned JACK stream (see GJackGone) may go on calling back after its
// owner is gone, so the target outlives it: the gate is closed and the target kept for the process's life.
struct TPaCallbackTarget
{
    TPaStreamBase* Owner = nullptr;
    int Channels = 0; // of an output, for the silence it gives once closed
    TSndCallbackGate Gate;
};

// What outputs and inputs share: the stream, its state and failure detection.
class TPaStreamBase
{
public:
    virtual ~TPaStreamBase() { Close(); }

    bool StartStream()
    {
        std::lock_guard lock(FLock);
        if (FStarted)
            return true;
        if (JackLostLocked()) {
            FFailed.store(true);
            return false;
        }
        // A stream that ended on an error is not stopped yet in PortAudio's eyes.
        if (Pa_IsStreamStopped(FStream) == 0)
            Pa_AbortStream(FStream);
        FStopping.store(false);
        FFailed.store(false);
        if (Pa_StartStream(FStream) != paNoError) {
            FFailed.store(true);
            return false;
        }
        FStarted = true;
        return true;
    }

    bool StopStream()
    {
        std::lock_guard lock(FLock);
        if (!FStarted)
            return true;
        FStopping.store(true);
        // Abort, not stop: a stop waits until the device has played out its buffer.
        if (!JackLostLocked())
            Pa_AbortStream(FStream);
        FStarted = false;
        return true;
    }

    bool StreamStarted() const
    {
        std::lock_guard lock(FLock);
        return FStarted;
    }

    bool StreamFailed() const
    {
        std::lock_guard lock(FLock);
        return FFailed.load() || JackLostLocked() || (FStarted && Pa_IsStreamActive(FStream) != 1);
    }

    PaError OpenStream(const PaStreamParameters* in, const PaStreamParameters* out, int rate,
                       PaStreamCallback* callback)
    {
        const PaDeviceInfo* dev = Pa_GetDeviceInfo(in ? in->device : out->device);
        const PaHostApiInfo* api = dev ? Pa_GetHostApiInfo(dev->hostApi) : nullptr;
        FJack = api && api->type == paJACK;
        if (!FTarget) {
            FTarget = new TPaCallbackTarget;
            FTarget->Owner = this;
        }
        FTarget->Channels = out ? out->channelCount : 0;
        const PaError err =
            Pa_OpenStream(&FStream, in, out, rate, paFramesPerBufferUnspecified, paNoFlag, callback, FTarget);
        if (err != paNoError) {
            FStream = nullptr;
            return err;
        }
        FHoldsSession = true;
        Pa_SetStreamFinishedCallback(FStream, &TPaStreamBase::Finished);
        return paNoError;
    }

protected:
    void Close()
    {
        StopStream();
        // A stream that never opened holds nothing: its destruction may happen under the session lock.
        if (!FStream && !FHoldsSession) {
            delete std::exchange(FTarget, nullptr);
            return;
        }
        std::lock_guard session(GPaLock);
        if (FStream) {
            if (!(FJack && GJackGone.load())) {
                Pa_CloseStream(FStream);
                delete std::exchange(FTarget, nullptr);
            } else {
                // A JACK stream whose server has gone is abandoned, see GJackGone; its thread may still call.
                FTarget->Gate.Close();
                FTarget = nullptr;
            }
            FStream = nullptr;
        }
        if (FHoldsSession) {
            FHoldsSession = false;
            PaReleaseLocked();
        }
    }

    // A JACK stream whose server has gone. PortAudio's own shutdown notice marks a running stream
    // inactive without stopping it; that is taken as the server's end too, in case ours is still on
    // its way. FLock held.
    bool JackLostLocked() const
    {
        if (!FJack)
            return false;
        if (!GJackGone.load() && FStarted && Pa_IsStreamActive(FStream) == 0 && Pa_IsStreamStopped(FStream) == 0)
            GJackGone.store(true);
        return GJackGone.load();
    }

    static void Finished(void* user)
    {
        auto* target = static_cast<TPaCallbackTarget*>(user);
        const TSndCallbackGate::TScope scope(target->Gate);
        if (!scope.Open)
            return;
        // Ending without being asked to means the device stopped working.
        if (!target->Owner->FStopping.load())
            target->Owner->FFailed.store(true);
    }

    PaStream* FStream = nullptr;
    TPaCallbackTarget* FTarget = nullptr;
    bool FJack = false;
    bool FHoldsSession = false;
    mutable std::mutex FLock;
    bool FStarted = false;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FFailed{false};
    std::atomic<int64_t> FXruns{0};
};

class TSndPaOutput final : public TSndOutput, public TPaStreamBase
{
public:
    TSndPaOutput(int rate, int channels, TSndRenderProc proc, void* user)
        : FRate(rate), FChannels(channels), FProc(proc), FUser(user)
    {
    }
    ~TSndPaOutput() override { Close(); }

    bool Start() override { return StartStream(); }
    bool Stop() override { return StopStream(); }
    bool IsStarted() const override { return StreamStarted(); }
    bool Failed() const override { return StreamFailed(); }
    int Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }
    int64_t LastFeedTickMs() const override { return FLastFeed.load(std::memory_order_relaxed); }
    int64_t Xruns() const override { return FXruns.load(std::memory_order_relaxed); }

    static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user)
    {
        const TSndNoCancel hold;
        auto* target = static_cast<TPaCallbackTarget*>(user);
        const TSndCallbackGate::TScope scope(target->Gate);
        if (!scope.Open) {
            std::memset(output, 0, sizeof(float) * frames * size_t(target->Channels));
            return paContinue;
        }
        auto* self = static_cast<TSndPaOutput*>(target->Owner);
        self->FLastFeed.store(SndTickMs(), std::memory_order_relaxed);
        if (flags & paOutputUnderflow)
            self->FXruns.fetch_add(1, std::memory_order_relaxed);
        auto* out = static_cast<float*>(output);
        const TSndBusyScope busy;
        try {
            self->FProc(self->FUser, out, static_cast<int>(frames));
        } catch (...) {
            std::memset(out, 0, sizeof(float) * frames * self->FChannels);
        }
        return paContinue;
    }

private:
    const int FRate, FChannels;
    const TSndRenderProc FProc;
    void* const FUser;
    std::atomic<int64_t> FLastFeed{0};
};

class TSndPaInput final : public TSndInput, public TPaStreamBase
{
public:
    TSndPaInput(int rate, int channels, TSndCaptureProc proc, void* user)
        : FRate(rate), FChannels(channels), FProc(proc), FUser(user)
    {
    }
    ~TSndPaInput() override { Close(); }

    bool Start() override { return StartStream(); }
    bool Stop() override { return StopStream(); }
    bool IsStarted() const override { return StreamStarted(); }
    bool Failed() const override { return StreamFailed(); }
    int Rate() const override { return FRate; }
    int Channels() const override { return FChannels; }
    int64_t Xruns() const override { return FXruns.load(std::memory_order_relaxed); }

    // The device refused float: samples arrive as 16-bit and are converted here, a slice at a time.
    void UseInt16() { FConvert.assign(static_cast<size_t>(kConvertFrames) * FChannels, 0.0f); }

    static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user)
    {
        const TSndNoCancel hold;
        auto* target = static_cast<TPaCallbackTarget*>(user);
        const TSndCallbackGate::TScope scope(target->Gate);
        if (!scope.Open)
            return paContinue;
        auto* self = static_cast<TSndPaInput*>(target->Owner);
        if (flags & paInputOverflow)
            self->FXruns.fetch_add(1, std::memory_order_relaxed);
        if (!input)
            return paContinue;
        try {
            if (self->FConvert.empty()) {
                self->FProc(self->FUser, static_cast<const float*>(input), static_cast<int>(frames));
                return paContinue;
            }
            const auto* src = static_cast<const int16_t*>(input);
            unsigned long done = 0;
            while (done < frames) {
                const unsigned long n = std::min<unsigned long>(frames - done, kConvertFrames);
                const size_t samples = n * self->FChannels;
                for (size_t i = 0; i < samples; ++i)
                    self->FConvert[i] = src[i] / 32768.0f;
                self->FProc(self->FUser, self->FConvert.data(), static_cast<int>(n));
                src += samples;
                done += n;
            }
        } catch (...) {
            // Nothing may leave the device's thread; this block is lost.
        }
        return paContinue;
    }

private:
    static constexpr int kConvertFrames = 4096;
    const int FRate, FChannels;
    const TSndCaptureProc FProc;
    void* const FUser;
    std::vector<float> FConvert;
};

} // namespace

bool SndDeviceSessionAcquire()
{
    std::lock_guard session(GPaLock);
    return PaAcquireLocked();
}

void SndDeviceSessionRelease()
{
    std::lock_guard session(GPaLock);
    PaReleaseLocked();
}

void SndJackServerGone()
{
    GJackGone.store(true);
}

bool SndJackServerLost()
{
    return GJackGone.load();
}

QList<TSndDeviceInfo> SndListDevices(TSndMethod method, bool inputs)
{
    if (method < sndMethodDefault || method > sndMethodChannel)
        return {};
    std::lock_guard session(GPaLock);
    // With nothing open, every listing starts PortAudio afresh, which probes every device (and connects to
    // the JACK server): callers that walk the list a device at a time get one enumeration per second.
    static QList<TSndDeviceInfo> cached[3][2];
    static int64_t cachedAt = 0;
    const bool idle = GPaRefs == 0 && !GPaPinned;
    if (idle && cachedAt != 0 && SndTickMs() - cachedAt < 1000)
        return cached[method][inputs];
    if (!PaAcquireLocked())
        return {};
    for (int m = sndMethodDefault; m <= sndMethodChannel; ++m)
        for (int in = 0; in < 2; ++in)
            cached[m][in] = ListLocked(TSndMethod(m), in != 0, nullptr);
    cachedAt = idle ? SndTickMs() : 0;
    PaReleaseLocked();
    return cached[method][inputs];
}

// Under the session lock: takes a session reference and fills the stream parameters of
// the device for the request (float samples). On failure releases the reference and sets error.
static bool PrepareStreamLocked(TSndMethod m, bool inputs, const QString& id, int rate, int channels,
                                PaStreamParameters& params, int& useRate, int* error)
{
    if (!ValidRequest(rate, channels, error))
        return false;
    if (!PaAcquireLocked()) {
        StoreError(error, sndErrDriver);
        return false;
    }
    TSndDeviceInfo dev;
    const PaDeviceIndex index = ResolveLocked(m, inputs, id, &dev);
    int useChannels = 0;
    const int code = index == paNoDevice ? sndErrDevice : ChooseFormat(dev, rate, channels, &useRate, &useChannels);
    if (code != sndOk) {
        PaReleaseLocked();
        StoreError(error, code);
        return false;
    }
    params.device = index;
    params.channelCount = useChannels;
    params.sampleFormat = paFloat32;
    return true;
}

std::unique_ptr<TSndOutput> TSndOutput::Open(TSndMethod m, const QString& id, int rate, int channels, int bufferMs,
                                             TSndRenderProc proc, void* user, int* error)
{
    StoreError(error, sndOk);
    if (!proc || bufferMs < 0) {
        StoreError(error, sndErrIllParam);
        return nullptr;
    }
    std::lock_guard session(GPaLock);
    PaStreamParameters params{};
    int useRate = 0;
    if (!PrepareStreamLocked(m, false, id, rate, channels, params, useRate, error))
        return nullptr;
    const int useChannels = params.channelCount;
    params.suggestedLatency =
        bufferMs > 0 ? bufferMs / 1000.0 : Pa_GetDeviceInfo(params.device)->defaultHighOutputLatency;
    auto out = std::make_unique<TSndPaOutput>(useRate, useChannels, proc, user);
    const PaError err = out->OpenStream(nullptr, &params, useRate, &TSndPaOutput::Callback);
    if (err != paNoError) {
        PaReleaseLocked();
        StoreError(error, SndErrorFromPa(err));
        return nullptr;
    }
    return out;
}

std::unique_ptr<TSndInput> TSndInput::Open(TSndMethod m, const QString& id, int rate, int channels,
                                           TSndCaptureProc proc, void* user, int* error)
{
    StoreError(error, sndOk);
    if (!proc) {
        StoreError(error, sndErrIllParam);
        return nullptr;
    }
    std::lock_guard session(GPaLock);
    PaStreamParameters params{};
    int useRate = 0;
    if (!PrepareStreamLocked(m, true, id, rate, channels, params, useRate, error))
        return nullptr;
    const int useChannels = params.channelCount;
    params.suggestedLatency = Pa_GetDeviceInfo(params.device)->defaultLowInputLatency;
    auto in = std::make_unique<TSndPaInput>(useRate, useChannels, proc, user);
    PaError err = in->OpenStream(&params, nullptr, useRate, &TSndPaInput::Callback);
    if (err == paSampleFormatNotSupported) {
        params.sampleFormat = paInt16;
        in->UseInt16();
        err = in->OpenStream(&params, nullptr, useRate, &TSndPaInput::Callback);
    }
    if (err != paNoError) {
        PaReleaseLocked();
        StoreError(error, SndErrorFromPa(err));
        return nullptr;
    }
    return in;
}

// ---- processor load ----

namespace {
std::atomic<int64_t> gBusyNs{0};
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TSndBusyScope::TSndBusyScope() : FStart(NowNs()) {}

TSndBusyScope::~TSndBusyScope()
{
    SndLoadAddBusy(NowNs() - FStart);
}

void SndLoadAddBusy(int64_t ns)
{
    gBusyNs.fetch_add(ns, std::memory_order_relaxed);
}

int64_t SndLoadBusyNs()
{
    return gBusyNs.load(std::memory_order_relaxed);
}
