#include "audio/audio_main.h"

#include "audio/audio_playback_engine_url.h"
#include "audio/qvinput.h"
#include "audio/sv_video.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_logger.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_system.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"

#include <mutex>
#include <thread>

namespace {

std::atomic<TAudio*> GAudio{nullptr};
std::mutex GReportLock;
TAudioErrorReportCallback GReportError;

// How often the engine looks at its pull outputs for a device that stopped working.
constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT kWatchIntervalMs = 1000;
// A device stream reads as failed for a moment after it starts: only a failure seen twice in a row counts.
constexpr int kFailChecks = 2;
constexpr int kLossReported = 1000;

void EnsureModuleSettings()
{
    static std::once_flag once;
    std::call_once(once, [] { SndSetConfig(sndConfigDevDefault, 1); });
}

// The main DSP hook: notes when the main mix was last pulled, then runs the carrier's effects over the buffer.
void MainDSPHook(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    if (TAudio* audio = GAudio.load())
        audio->NoteFeed();
    const auto carrier = static_cast<TSndHandle>(reinterpret_cast<uintptr_t>(user));
    if (bytes > 0)
        SndChannelGetData(carrier, buffer, static_cast<uint32_t>(bytes) | SND_DATA_FLOAT);
}

// The channel device's notification: only a changed rate is shown, queued to the main thread.
void AsioNotify(int ADevice, int ANotify, void*)
{
    if (ANotify == SND_CHANNEL_NOTIFY_RATE)
        MyMessageBox(QStringLiteral("ASIO Device sample rate changed. Device: %1").arg(ADevice & 0xFFFF),
                     QStringLiteral("Asio"), 48);
}

// A channel device that nobody has a channel enabled on any more is freed; one still in use restarts.
void RestartOrFreeChannelDevice(int ADevice)
{
    if (!SndChannelDeviceStart(ADevice) && SndErrorGetCode() == sndErrNoChan)
        SndChannelDeviceFree(ADevice);
}

// Takes an output's channels off its channel device (PrvChan1, PrvChan2), which then goes on for its other
// users or, without any, is freed.
void ReleaseAsioChannels(const TOutputDevice* d)
{
    const int device = SndDeviceNumber(sndMethodChannel, d->PrvDeviceIdx);
    if (!SndChannelDeviceIsStarted(device) && SndErrorGetCode() != sndOk)
        return;
    SndChannelDeviceStop(device);
    for (int chan : {d->PrvChan1, d->PrvChan2})
        if (chan != -1)
            SndChannelReset(device, false, chan, SND_CHANNEL_RESET_ENABLE | SND_CHANNEL_RESET_JOIN);
    RestartOrFreeChannelDevice(device);
}

} // namespace

// What the feed of one output reads: the handle it pulls, published by the main thread.
struct TOutputFeed
{
    std::atomic<TSndHandle> Handle{0};
};
static_assert(std::atomic<TSndHandle>::is_always_lock_free);

// The feed of a pull output (WASAPI and ASIO methods): runs on the device's real-time thread, wait-free on our
// side. A handle freed just after it was read fails cleanly in the library (which keeps the channel alive while
// it reads); no data is silence.
struct TAudioFeed
{
    static int Proc(float* buffer, int bytes, void* user)
    {
        const auto* feed = static_cast<const TOutputFeed*>(user);
        const TSndHandle handle = feed ? feed->Handle.load(std::memory_order_acquire) : 0;
        if (!handle)
            return 0;
        const int got = SndChannelGetData(handle, buffer, static_cast<uint32_t>(bytes) | SND_DATA_FLOAT);
        return got < 0 ? 0 : got;
    }
    // The same for a channel device's output channel (and those joined to it).
    static int ChannelProc(bool, int, float* buffer, int bytes, void* user) { return Proc(buffer, bytes, user); }
};

QString OutputDeviceRoleName(int AIndex)
{
    static const char* const names[] = {"Main", "Monitor", "Prelisten", "Jingles", "Cart", "Aux1", "Aux2"};
    if (AIndex >= 0 && AIndex < 7)
        return QString::fromLatin1(names[AIndex]);
    return QStringLiteral("Device %1").arg(AIndex);
}

TAudio* Audio()
{
    return GAudio.load();
}

void AudioErrorReport(const QString& AText)
{
    TAudioErrorReportCallback cb;
    {
        std::lock_guard lock(GReportLock);
        cb = GReportError;
    }
    if (cb)
        cb(AText);
}

// A library error other than none and "already initialised" ends the set-up step with that code.
static void CheckBassError()
{
    const int code = SndErrorGetCode();
    if (code != sndOk && code != sndErrAlready)
        throw EAudioException(code);
}

TAudio::TAudio(TSystemIni* ASystemIni, TAudioErrorReportCallback AReportErrorCb)
{
    EnsureModuleSettings();
    RegisterPlaybackEngineURL();
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_TIMER && wParam == kWatchTimer) {
            WatchOutputs();
            return 0;
        }
        handled = false;
        return 0;
    });
    if (ASystemIni) {
        FSystemIni = ASystemIni;
    } else {
        FSystemIni = new TSystemIni();
        FDefaultSystemIni = true;
    }
    SndInit(0, FSystemIni->MixerFreq > 0 ? FSystemIni->MixerFreq : 48000, 0);
    // The sound library's own lines (a damaged file's decoder messages) go to the program log.
    SndSetLogProc(
        [](const QString& line, void*) {
            try {
                ReportPlayback(line, 2);
            } catch (const ELogError&) {
                qWarning("%s", qPrintable(line)); // no log window yet
            }
        },
        nullptr);
    {
        std::lock_guard lock(GReportLock);
        GReportError = std::move(AReportErrorCb);
    }
    SndSetConfig(sndConfigCurve, FSystemIni->Lg ? 1 : 0);
    SndSetConfig(sndConfigAsyncFile, 0x20000);
    SndSetConfig(42, 0); // Unicode device names: always
    SndSetConfig(sndConfigFloatDsp, 1);
    SndSetConfig(48, 0); // Media Foundation video: not here
    SndSetConfig(40, FSystemIni->DisableMFCodecs ? 1 : 0);
    GAudio.store(this);
    SetOutputInitStateProvider([] {
        QList<TOutputInitState> states;
        if (TAudio* audio = Audio()) {
            const TSplitterArray outputs = audio->Outputs();
            for (int i = 0; i < outputs.size(); ++i)
                states.append({OutputDeviceRoleName(i), outputs[i].InitResult});
        }
        return states;
    });
    SetTimer(FWnd->Handle(), kWatchTimer, kWatchIntervalMs);
}

TAudio::~TAudio()
{
    FWnd.reset();
    for (TQVInput* input : FMics)
        delete input;
    for (TQVInput* input : FLineIns)
        delete input;
    FMics.clear();
    FLineIns.clear();

    // Devices stop first: no feed may read its slot (FFeeds) once the engine has gone.
    TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    for (int i = 0; i < FOutputs.size(); ++i) {
        TSplitter s;
        {
            std::unique_lock lock(FSplitterLock);
            s = FOutputs[i];
            FOutputs[i].Output = 0;
        }
        FFeeds[size_t(i)]->Handle.store(0, std::memory_order_release);
        if (s.Output)
            SndOutputFree(s.Output);
        if (i < devices->Count() && devices->GetItem(i)->PrvMethod == omAsio && devices->GetItem(i)->PrvDeviceIdx > 0)
            ReleaseAsioChannels(devices->GetItem(i));
        if (s.Splitter)
            SndStreamFree(s.Splitter);
        if (s.Handle)
            SndStreamFree(s.Handle);
        if (i < devices->Count()) {
            TOutputDevice* d = devices->GetItem(i);
            if (d->PrvMethod == omDirectSound && d->PrvDeviceIdx > 0 &&
                SndSetDevice(SndDeviceNumber(sndMethodDefault, d->PrvDeviceIdx)))
                SndFree();
            d->PrvMethod = d->PrvDeviceIdx = d->PrvChan1 = d->PrvChan2 = -1;
        }
    }
    if (FMainDSP && FMainDSPChan)
        SndChannelRemoveDSP(FMainDSPChan, FMainDSP);
    for (TSndHandle h : {FMainMixerDSPChan, FMainMixer, FMicMixerSplit, FMicMixer, FMusicMixer})
        if (h)
            SndStreamFree(h);
    SndSetDevice(0);
    SndFree();

    SetOutputInitStateProvider({});
    TAudio* self = this;
    GAudio.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard lock(GReportLock);
        GReportError = nullptr;
    }
    if (FDefaultSystemIni)
        delete FSystemIni;
}

HWND TAudio::Wnd() const
{
    return FWnd ? FWnd->Handle() : 0;
}

void TAudio::NoteFeed()
{
    FLastFeedTime.exchange(TickCount64());
}

// ---- inputs ----

TQVInput* TAudio::GetLineInput(int32_t AInputIdx)
{
    return GetLine(AInputIdx);
}

void TAudio::InitInputs()
{
    InitMic(0, 0);
    InitLine(0, 1);
    InitLine(1, 2);
}

static void InitInputSlot(QList<TQVInput*>& AList, int AIdx, int ADev)
{
    if (AIdx < 0)
        return;
    while (AList.size() <= AIdx)
        AList.append(nullptr);
    if (!AList[AIdx])
        AList[AIdx] = new TQVInput();
    AList[AIdx]->SetInputIdx(ADev);
}

void TAudio::InitMic(int AMicIdx, int AMicDev)
{
    InitInputSlot(FMics, AMicIdx, AMicDev);
}

void TAudio::InitLine(int ALineIdx, int ALineDev)
{
    InitInputSlot(FLineIns, ALineIdx, ALineDev);
}

TQVInput* TAudio::GetMic(int Idx) const
{
    return Idx >= 0 && Idx < FMics.size() ? FMics[Idx] : nullptr;
}

TQVInput* TAudio::GetLine(int Idx) const
{
    return Idx >= 0 && Idx < FLineIns.size() ? FLineIns[Idx] : nullptr;
}

void TAudio::FreeMic(int AMicIdx)
{
    if (AMicIdx < 0 || AMicIdx >= FMics.size())
        return;
    delete FMics[AMicIdx];
    FMics[AMicIdx] = nullptr;
}

// ---- mixers ----

void TAudio::InitMixer()
{
    SndSetDevice(0);
    const int freq = FSystemIni->MixerFreq;
    const uint32_t flags = SND_SAMPLE_FLOAT | SND_STREAM_DECODE;
    // The main mix never stalls: outputs, casting and the archive are fed in real time, with silence
    // while nothing plays or a source waits for data (ProduceSilence only keeps the music mixer's time).
    FMainMixer = SndMixerCreate(freq, 2, flags | SND_MIXER_NONSTOP);
    FMusicMixer = SndMixerCreate(freq, 2, flags | (FSystemIni->ProduceSilence ? SND_MIXER_NONSTOP : 0));
    FMicMixer = SndMixerCreate(freq, 2, flags);
    FMicMixerSplit = SndSplitCreate(FMicMixer, SND_STREAM_DECODE);
    if (FSystemIni->MicLocalMute)
        SndChannelSetAttribute(FMicMixerSplit, sndAttribVol, 0);
    SndMixerAddChannel(FMainMixer, FMicMixerSplit, 0);
    SndMixerAddChannel(FMainMixer, FMusicMixer, 0);
    TSndChannelInfo info;
    SndChannelGetInfo(FMusicMixer, &info);
    FMainMixerDSPChan = SndStreamCreateDummy(freq, 2, info.Flags);
    SetMainDSP();
    FMixerStart = TickCount64();
    FLPF = 0;
    AddLPF();
    FHPF = 0;
    AddHPF();
}

void TAudio::SetMainDSP()
{
    const TSndHandle target = FSystemIni->SeparateMicAndMusicDSP ? FMusicMixer : FMainMixer;
    if (FMainDSP) {
        SndChannelRemoveDSP(FMainDSPChan, FMainDSP);
        FMainDSP = 0;
    }
    FMainDSP =
        SndChannelSetDSP(target, &MainDSPHook, reinterpret_cast<void*>(static_cast<uintptr_t>(FMainMixerDSPChan)), 2);
    FMainDSPChan = target;
}

void TAudio::AddHPF()
{
    const TPlayerIni* player = PlayerIni();
    const bool use = player && player->UseHPF;
    if (!FHPF && use) {
        FHPF = SndChannelSetFX(FMainMixer, sndFxBiquad, 1000);
    } else if (FHPF && !use) {
        SndChannelRemoveFX(FMainMixer, FHPF);
        FHPF = 0;
    }
    if (FHPF) {
        TSndFxBiquad p;
        p.lFilter = sndBqfHighpass;
        p.fCenter = static_cast<float>(player->HPFCutOffFreq);
        p.fGain = 0;
        p.fBandwidth = 2.0f;
        p.fQ = 0;
        p.fS = 0;
        p.lChannel = SND_FX_CHANALL;
        SndFXSetParameters(FHPF, &p);
    }
}

void TAudio::AddLPF()
{
    const TPlayerIni* player = PlayerIni();
    const bool use = player && player->UseLPF;
    if (!FLPF && use) {
        FLPF = SndChannelSetFX(FMainMixer, sndFxLpf, 1000);
    } else if (FLPF && !use) {
        SndChannelRemoveFX(FMainMixer, FLPF);
        FLPF = 0;
    }
    if (FLPF) {
        TSndFxLpf p;
        p.fResonance = 1.0f;
        p.fCutOffFreq = static_cast<float>(player->LPFCutOffFreq);
        p.lChannel = SND_FX_CHANALL;
        SndFXSetParameters(FLPF, &p);
    }
}

void TAudio::UpdateMixerFlags()
{
    SndChannelFlags(FMusicMixer, FSystemIni->ProduceSilence ? SND_MIXER_NONSTOP : 0, SND_MIXER_NONSTOP);
}

// ---- outputs ----

void TAudio::SizeOutputs()
{
    const int count = FSystemIni->GetOutputDevice()->Count();
    std::unique_lock lock(FSplitterLock);
    // The table only grows: an output beyond a shortened settings list keeps its record until it is freed.
    while (FOutputs.size() < count)
        FOutputs.append(TSplitter());
    while (FFailChecks.size() < FOutputs.size())
        FFailChecks.append(0);
    while (FFeeds.size() < size_t(FOutputs.size()))
        FFeeds.push_back(std::make_unique<TOutputFeed>());
}

void TAudio::SetOutputHandle(int AOutDev, TSndHandle AHandle)
{
    std::unique_lock lock(FSplitterLock);
    FOutputs[AOutDev].Handle = AHandle;
    FFeeds[size_t(AOutDev)]->Handle.store(AHandle, std::memory_order_release);
}

TOutputFeedProc TAudio::FeedProc()
{
    return &TAudioFeed::Proc;
}

void* TAudio::FeedUser(int AOutDev)
{
    if (AOutDev < 0)
        return nullptr;
    SizeOutputs();
    return AOutDev < FOutputs.size() ? FFeeds[size_t(AOutDev)].get() : nullptr;
}

TSplitterArray TAudio::Outputs() const
{
    std::shared_lock lock(FSplitterLock);
    return FOutputs;
}

void TAudio::InitMainOutputs(int AOutDev)
{
    SndInit(0, FSystemIni->MixerFreq, 0);
    SizeOutputs();
    TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    for (int i = 0; i < devices->Count(); ++i) {
        if (AOutDev != -1 && i != AOutDev)
            continue;
        const TOutputDevice* d = devices->GetItem(i);
        if (d->DevType != odMixer)
            continue;
        FreeOutput(i);
        if (d->Method == omNone)
            continue;
        if (d->Method == omDirectSound && d->DeviceIdx() == 0)
            continue;
        InitOutput(i, FMainMixer);
    }
    SndSetDevice(0);
}

void TAudio::InitOutput(int AOutDev, TSndHandle AMixer)
{
    SizeOutputs();
    TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    if (AOutDev < 0 || AOutDev >= devices->Count())
        return;
    TOutputDevice* d = devices->GetItem(AOutDev);
    d->PrvMethod = d->Method;
    d->PrvDeviceIdx = d->DeviceIdx();
    d->PrvChan1 = d->Chan1;
    d->PrvChan2 = d->Chan2;
    if (!AMixer)
        AMixer = FMainMixer;
    {
        std::unique_lock lock(FSplitterLock);
        FFailChecks[AOutDev] = 0;
    }
    try {
        switch (d->Method) {
        case omDirectSound:
            InitDirectSound(AOutDev, AMixer);
            break;
        case omWasapi:
            InitWasapi(AOutDev, AMixer);
            break;
        case omAsio:
            InitAsio(AOutDev, AMixer);
            break;
        default:
            return;
        }
    } catch (const EAudioException& e) {
        std::unique_lock lock(FSplitterLock);
        FOutputs[AOutDev].InitResult = e.ErrCode;
        return;
    }
    // Pictures wait for the sound still in the main device's buffer.
    if (AOutDev == 0)
        SetVideoOutputLatency(d->BufSize);
    std::unique_lock lock(FSplitterLock);
    FOutputs[AOutDev].InitResult = 0;
}

void TAudio::InitDirectSound(int AOutDev, TSndHandle AMixer)
{
    const TOutputDevice* d = FSystemIni->GetOutputDevice()->GetItem(AOutDev);
    const int idx = d->PrvDeviceIdx;
    if (idx < 0)
        throw EAudioException(sndErrDevice);
    const int device = SndDeviceNumber(sndMethodDefault, idx);
    TSndDevice info;
    SndGetDeviceInfo(device, &info);
    CheckBassError();
    if (!info.Initialized) {
        SndInit(device, d->SampleFreq, 0, d->BufSize);
        CheckBassError();
    }
    SndSetDevice(device);
    CheckBassError();
    SndSetConfig(sndConfigBuffer, d->BufSize);
    if (idx == 0)
        return;
    // The library routes no speaker pairs: the split plays the mixer's channels as they are.
    const TSndHandle handle = SndSplitCreate(AMixer, SND_SAMPLE_FLOAT);
    CheckBassError();
    SetOutputHandle(AOutDev, handle);
    SndChannelPlay(handle, true);
    CheckBassError();
}

void TAudio::InitWasapi(int AOutDev, TSndHandle AMixer)
{
    const TOutputDevice* d = FSystemIni->GetOutputDevice()->GetItem(AOutDev);
    const int idx = d->PrvDeviceIdx;
    if (idx <= 0)
        throw EAudioException(sndErrDevice);
    const int device = SndDeviceNumber(sndMethodHardware, idx);
    SndSetDevice(0);
    TSndDevice info;
    SndGetDeviceInfo(device, &info);
    CheckBassError();
    if (info.IsInput)
        throw EAudioException(AUDIO_ERR_INPUT_AS_OUTPUT);
    // Exclusive and event-driven modes are the device layer's own choice here: there is no shared mode to
    // fall back to, so the fallback message never arises.
    void* user = FFeeds[size_t(AOutDev)].get();
    TSndHandle output = SndOutputOpen(device, d->SampleFreq, 2, d->BufSize, &TAudioFeed::Proc, user);
    // Automatic format: a device that refuses the rate or the channels is opened in its own format.
    const int refused = SndErrorGetCode();
    if (!output && (refused == sndErrFreq || refused == sndErrFormat || refused == sndErrSpeaker))
        output = SndOutputOpen(device, 0, 0, d->BufSize, &TAudioFeed::Proc, user);
    CheckBassError();
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[AOutDev].Output = output;
    }
    int rate = 0, chans = 0;
    SndOutputGetInfo(output, &rate, &chans);
    CheckBassError();
    const TSndHandle handle = SndMixerCreate(rate, chans, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    CheckBassError();
    const TSndHandle split = SndSplitCreate(AMixer, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    CheckBassError();
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[AOutDev].Splitter = split;
    }
    SetOutputHandle(AOutDev, handle);
    SndMixerAddChannel(handle, split, 0);
    CheckBassError();
    if (!SndOutputIsStarted(output)) {
        SndOutputStart(output);
        CheckBassError();
    }
}

void TAudio::InitAsio(int AOutDev, TSndHandle AMixer)
{
    const TOutputDevice* d = FSystemIni->GetOutputDevice()->GetItem(AOutDev);
    const int idx = d->PrvDeviceIdx;
    if (idx <= 0)
        throw EAudioException(sndErrDevice);
    const int device = SndDeviceNumber(sndMethodChannel, idx);
    if (!SndChannelDeviceIsStarted(device) && SndErrorGetCode() == sndErrInit) {
        SndChannelDeviceInit(device);
        CheckBassError();
    }
    SndSetDevice(0);
    TSndChannelInfo mixInfo;
    SndChannelGetInfo(AMixer, &mixInfo);
    CheckBassError();
    // The rate is checked before the device stops, so a refused rate leaves its other users playing.
    SndChannelDeviceSetRate(device, d->SampleFreq);
    CheckBassError();
    if (SndChannelDeviceIsStarted(device))
        SndChannelDeviceStop(device);
    try {
        SetUpAsioChannels(AOutDev, AMixer, device, mixInfo.Freq);
    } catch (const EAudioException&) {
        RestartOrFreeChannelDevice(device); // the device's other users go on
        throw;
    }
}

void TAudio::SetUpAsioChannels(int AOutDev, TSndHandle AMixer, int device, int mixFreq)
{
    const TOutputDevice* d = FSystemIni->GetOutputDevice()->GetItem(AOutDev);
    const int first = std::min(d->Chan1, d->Chan2);
    const int second = std::max(d->Chan1, d->Chan2);
    void* user = FFeeds[size_t(AOutDev)].get();
    SndChannelEnable(device, false, first, &TAudioFeed::ChannelProc, user);
    CheckBassError();
    // One channel for both takes the mix downmixed; two different ones take it as a stereo pair.
    if (second != first) {
        SndChannelJoin(device, false, second, first);
        CheckBassError();
    }
    SndChannelSetRate(device, false, first, mixFreq);
    CheckBassError();
    SndChannelSetFormat(device, false, first, SND_CHANNEL_FORMAT_FLOAT);
    CheckBassError();
    SndChannelReset(device, false, first, SND_CHANNEL_RESET_PAUSE);
    CheckBassError();
    TSndHandle handle = 0, split = 0;
    if (second != first) {
        handle = SndSplitCreate(AMixer, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
        CheckBassError();
    } else {
        handle = SndMixerCreate(mixFreq, 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
        CheckBassError();
        split = SndSplitCreate(AMixer, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
        {
            std::unique_lock lock(FSplitterLock);
            FOutputs[AOutDev].Splitter = split;
        }
        SetOutputHandle(AOutDev, handle);
        CheckBassError();
        SndMixerAddChannel(handle, split, SND_MIXER_CHAN_DOWNMIX);
        CheckBassError();
    }
    SetOutputHandle(AOutDev, handle);
    const TSndHandle fx = SndChannelSetFX(handle, sndFxVolume, 1);
    CheckBassError();
    {
        std::unique_lock lock(FSplitterLock);
        FOutputs[AOutDev].VolFX = fx;
    }
    SndChannelDeviceSetNotify(device, &AsioNotify, nullptr);
    SndChannelDeviceStart(device);
    CheckBassError();
}

bool TAudio::DeviceUsedByOtherOutput(int AOutDev, int AMethod, int ADeviceIdx) const
{
    const TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    std::shared_lock lock(FSplitterLock);
    for (int j = 0; j < devices->Count() && j < FOutputs.size(); ++j) {
        if (j == AOutDev)
            continue;
        const TOutputDevice* other = devices->GetItem(j);
        if (other->PrvMethod == AMethod && other->PrvDeviceIdx == ADeviceIdx && FOutputs[j].Handle)
            return true;
    }
    return false;
}

void TAudio::FreeOutput(int AOutDev)
{
    TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    if (AOutDev < 0 || AOutDev >= devices->Count())
        return;
    SizeOutputs();
    TOutputDevice* d = devices->GetItem(AOutDev);
    if (d->PrvMethod > omAsio || d->PrvDeviceIdx < 0)
        return;
    TSplitter old;
    {
        std::unique_lock lock(FSplitterLock);
        TSplitter& s = FOutputs[AOutDev];
        old = s;
        s.Handle = s.Splitter = s.VolFX = s.Output = 0;
        s.InitResult = 0;
        FFeeds[size_t(AOutDev)]->Handle.store(0, std::memory_order_release);
    }
    // The device stops before its streams go, so its feed never pulls a half-freed graph.
    if (old.Output)
        SndOutputFree(old.Output);
    // The other channels of a channel device go on: the device stops only while these are taken off.
    if (d->PrvMethod == omAsio)
        ReleaseAsioChannels(d);
    if (old.Splitter)
        SndStreamFree(old.Splitter);
    if (old.Handle)
        SndStreamFree(old.Handle);
    // A device shared with another open output stays: freeing it would silence that output as well.
    if (d->PrvMethod == omDirectSound && d->PrvDeviceIdx != 0 &&
        !DeviceUsedByOtherOutput(AOutDev, omDirectSound, d->PrvDeviceIdx)) {
        if (SndSetDevice(SndDeviceNumber(sndMethodDefault, d->PrvDeviceIdx)))
            SndFree();
        SndSetDevice(0);
    }
}

void TAudio::SetVolume(int AOutDev, int AVolume)
{
    const TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    if (AOutDev < 0)
        return;
    SizeOutputs();
    const float value = static_cast<float>(AVolume) / 100.0f;
    const int method = AOutDev < devices->Count() ? devices->GetItem(AOutDev)->Method : omNone;
    {
        std::shared_lock lock(FSplitterLock);
        if (AOutDev < FOutputs.size()) {
            const TSplitter& s = FOutputs.at(AOutDev);
            switch (method) {
            case omDirectSound:
                if (s.Handle)
                    SndChannelSetAttribute(s.Handle, sndAttribVol, value);
                break;
            case omWasapi:
                if (s.Splitter)
                    SndChannelSetAttribute(s.Splitter, sndAttribVol, value);
                break;
            case omAsio:
                if (s.VolFX) {
                    TSndFxVolume p;
                    p.fVolume = value;
                    p.lChannel = 0;
                    SndFXSetParameters(s.VolFX, &p);
                }
                break;
            default:
                break;
            }
        }
    }
    std::unique_lock lock(FSplitterLock);
    if (AOutDev < FOutputs.size())
        FOutputs[AOutDev].Volume = AVolume;
}

void TAudio::ResetDeviceBuffer(int AOutDev)
{
    TSndHandle handle = 0;
    {
        std::shared_lock lock(FSplitterLock);
        if (AOutDev >= 0 && AOutDev < FOutputs.size())
            handle = FOutputs.at(AOutDev).Handle;
    }
    if (handle)
        SndChannelPlay(handle, true);
}

void TAudio::LoadBassPlugins(const QString&, bool) {}

// ---- device loss ----

void TAudio::WatchOutputs()
{
    const TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    QList<int> failed;
    {
        std::unique_lock lock(FSplitterLock);
        for (int i = 0; i < FOutputs.size() && i < devices->Count(); ++i) {
            if (!FOutputs[i].Output || FFailChecks[i] >= kLossReported || devices->GetItem(i)->PrvMethod != omWasapi)
                continue;
            if (!SndOutputFailed(FOutputs[i].Output)) {
                FFailChecks[i] = 0;
            } else if (++FFailChecks[i] >= kFailChecks) {
                FFailChecks[i] = kLossReported;
                failed.append(i);
            }
        }
    }
    for (int i : failed) {
        const TOutputDevice* d = devices->GetItem(i);
        TSndDevice info;
        QString name = d->DeviceName2;
        if (SndGetDeviceInfo(SndDeviceNumber(sndMethodHardware, d->PrvDeviceIdx), &info))
            name = info.Name;
        // The device layer tells a removed device from a failed one only by its failure: both count as failed.
        DeviceLost(d->DeviceID, name, false);
    }
}

void TAudio::DeviceLost(const QString& ADeviceId, const QString& ADeviceName, bool ADisabled)
{
    const TOutputDevicesList* devices = FSystemIni->GetOutputDevice();
    int idx = -1;
    for (int i = 0; i < devices->Count(); ++i) {
        const TOutputDevice* d = devices->GetItem(i);
        if (d->Method == omWasapi && d->DeviceID.compare(ADeviceId, Qt::CaseInsensitive) == 0) {
            idx = i;
            break;
        }
    }
    if (idx < 0)
        return;
    QString text =
        QStringLiteral("Playback device disconnected (%1). Sound processing stopped. ").arg(OutputDeviceRoleName(idx));
    if (idx <= orMonitor)
        text += QStringLiteral("Attempt to reinit device (%1).").arg(ADeviceName);
    AudioErrorReport(text);
    if (idx <= orMonitor)
        StartReinitThread(idx, ADisabled ? 5000 : 10);
}

class TReinitThread : public TThread
{
public:
    TReinitThread(int Idx, int DelayMS) : TThread(QStringLiteral("ReinitDevice")), FIdx(Idx), FDelay(DelayMS)
    {
        FreeOnTerminate = true;
    }

protected:
    void Execute() override
    {
        for (int waited = 0; waited < FDelay && !Terminated(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, FDelay - waited)));
        if (Terminated())
            return;
        // Nothing here can die first: the engine is looked up on the main thread, and
        // the error comes back through this thread's stack while it waits.
        const int idx = FIdx;
        QString err;
        RunInMainThread([idx, &err] {
            TAudio* audio = Audio();
            if (!audio)
                return;
            try {
                audio->InitMainOutputs(idx);
                const TSplitterArray outputs = audio->Outputs();
                if (idx < outputs.size())
                    audio->SetVolume(idx, outputs[idx].Volume);
            } catch (const EAudioException& e) {
                err = e.Message();
                AudioErrorReport(QStringLiteral("Unable to reinit device: %1").arg(err));
            }
        });
        FErr = err;
    }

private:
    int FIdx;
    int FDelay;
    QString FErr;
};

void StartReinitThread(int AIdx, int ADelayMS)
{
    (new TReinitThread(AIdx, ADelayMS))->Start();
}
