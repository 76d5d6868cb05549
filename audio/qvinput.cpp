/*
 * Records from input devices and hands the sound to stream channels, with inputs of equal settings
 * sharing one device. A TQVInput finds or makes the TInputSrc with its signature; the source
 * starts its device for the first channel and stops it after the last, unless it is kept alive.
 * The main thread edits FChanList and publishes a copy with RebuildData, and Feed walks that copy
 * in the recording callback. A channel freed elsewhere is announced by a posted message, so that
 * the list still changes on the main thread only.
 */
#include "audio/qvinput.h"

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_utils.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr UINT WM_INPUT_CHANFREED = WM_APP + 1;
// In bytes: at 48000 Hz stereo float, 384000 bytes a second, this is about 27 seconds of sound.
constexpr int64_t kMaxQueued = 0xA00000; // a channel nobody reads keeps no more than this
// Also in bytes, about 0.26 seconds at 48000 Hz stereo float. It caps what GetNewChan waits for,
// whatever the settings ask.
constexpr int64_t kMaxPrebuf = 100000;
constexpr int kPrefillWaits = 700;

std::mutex GCallbackLock;
TErrorReportCallback GErrorReport;

// Main thread only, as every change of inputs and sources is.
std::vector<TQVInput*>& Inputs()
{
    static std::vector<TQVInput*> list;
    return list;
}
std::vector<std::unique_ptr<TInputSrc>>& Sources()
{
    static std::vector<std::unique_ptr<TInputSrc>> list;
    return list;
}

void FreeUnusedSources()
{
    // A source lives as long as some registered input points to it. Callers therefore set or clear
    // their Input before calling this; erasing a source runs its destructor, which stops the
    // device.
    auto& sources = Sources();
    for (auto it = sources.begin(); it != sources.end();) {
        const bool used =
            std::any_of(Inputs().begin(), Inputs().end(), [&](const TQVInput* in) { return in->Input == it->get(); });
        it = used ? std::next(it) : sources.erase(it);
    }
}

const TInputDevice* InputSetting(int AInputIdx)
{
    const TSystemIni* ini = SystemIni();
    if (!ini || AInputIdx < 0 || AInputIdx >= ini->GetInputs()->Count())
        return nullptr;
    return ini->GetInputs()->GetItem(AInputIdx);
}

// The library's recording device number of a method's recording device index (counted from 0).
int InputRecordDevice(int AMethod, int AIndex)
{
    // The method goes in the upper 16 bits and the index in the lower: method 1 with index 2 gives
    // 65538. Method 3 of the settings is numbered as the default method.
    const int method = AMethod == 3 ? sndMethodDefault : AMethod;
    return (method << 16) | AIndex;
}

void GainProc(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    // The level is in dB and read anew for each block, so a change is heard while the channel
    // plays. 20 dB multiplies the samples by 10, -20 dB by 0.1, and 0 leaves them untouched.
    const int amp = std::clamp(static_cast<std::atomic<int>*>(user)->load(), -50, 50);
    if (amp == 0)
        return;
    const float factor = static_cast<float>(std::pow(10.0, amp / 20.0));
    for (int i = 0, n = bytes / 4; i < n; ++i)
        buffer[i] *= factor;
}

void FreeSyncProc(TSndHandle, TSndHandle channel, uint32_t, void* user)
{
    // The list must not be touched from a sync callback, so only the handle is posted; the
    // source's window then drops the channel. The window handle travels as a number inside the
    // user pointer.
    PostMessage(static_cast<HWND>(reinterpret_cast<uintptr_t>(user)), WM_INPUT_CHANFREED, channel, 0);
}

void RecordProc(TSndHandle, const float* buffer, int bytes, void* user)
{
    static_cast<TInputSrc*>(user)->Feed(buffer, bytes);
}

int AsioInputProc(bool, int, float* buffer, int bytes, void* user)
{
    static_cast<TInputSrc*>(user)->Feed(buffer, bytes);
    return bytes;
}

} // namespace

void SetErrorReportCallback(TErrorReportCallback ACallback)
{
    std::lock_guard lock(GCallbackLock);
    GErrorReport = std::move(ACallback);
}

QString InputDeviceSignature(int AInputIdx)
{
    const TInputDevice* d = InputSetting(AInputIdx);
    TInputDevice none; // a missing setting reads as "no device"
    if (!d)
        d = &none;
    // Two inputs share a source when these strings are equal, whatever their indexes. The width of
    // 8 keeps neighbouring values apart: channels 1 and 12 differ from 11 and 2, which would both
    // read 112 without padding.
    QString s;
    for (int v :
         {d->Chan1, d->Chan2, d->DeviceIdx(), d->Method, int(d->Stereo), int(d->EventDriven), int(d->KeepAlive)})
        s += QString::asprintf("%8d", v);
    return s;
}

int InputSourceCount()
{
    return static_cast<int>(Sources().size());
}

// ---- TInputSrc ----

TInputSrc::TInputSrc()
{
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_INPUT_CHANFREED) {
            // The channel is already being freed, so it is only taken off the list.
            StopChan(static_cast<TSndHandle>(wParam), true);
            return 0;
        }
        handled = false;
        return 0;
    });
}

TInputSrc::~TInputSrc()
{
    // The device stops first, so that no callback is feeding the channels while they are freed.
    // Taking the sync off before each free keeps that free from posting to this object's window.
    StopDevice();
    for (const TChan& c : FChanList)
        if (SndChannelRemoveSync(c.Chan, c.Sync))
            SndStreamFree(c.Chan);
    FChanList.clear();
    RebuildData();
}

void TInputSrc::SetInputIdx(int Value)
{
    // The signature is fixed here. Settings edited later do not alter it, which is how
    // TQVInput::SetInputIdx notices that it needs another source.
    FInputIdx = Value;
    FHash = InputDeviceSignature(Value);
}

bool TInputSrc::KeepAlive() const
{
    // Only method 2 can be kept alive; for the others the flag has no effect. The setting is read
    // at each call, not remembered from the start of the device.
    const TInputDevice* d = InputSetting(FInputIdx);
    return d && d->Method == 2 && d->KeepAlive;
}

QList<TSndHandle> TInputSrc::Channels() const
{
    QList<TSndHandle> out;
    for (const TChan& c : FChanList)
        out.append(c.Chan);
    return out;
}

QList<TSndHandle> TInputSrc::ChannelsOf(const TQVInput* S) const
{
    // The result is a separate list, so FreeAllChans can walk it while StopChan erases from
    // FChanList.
    QList<TSndHandle> out;
    for (const TChan& c : FChanList)
        if (c.Obj == S)
            out.append(c.Chan);
    return out;
}

void TInputSrc::RebuildData()
{
    // Must follow every change to FChanList or its flags; until then Feed goes on with the
    // previous copy. Publishing a whole new list means the callback sees either the old state or
    // the new one.
    auto data = std::make_unique<TData>();
    data->Chan = FChanList;
    FData.Publish(std::move(data));
}

void TInputSrc::Report(const QString& AText)
{
    TErrorReportCallback cb;
    {
        // The callback is copied out and called without the lock, so it may itself call
        // SetErrorReportCallback.
        std::lock_guard lock(GCallbackLock);
        cb = GErrorReport;
    }
    // SetErrorReportCallback has to be called before any device is used, or the first failure ends
    // in this exception instead of a message.
    if (!cb)
        throw std::logic_error("Error callback not set (input).");
    const int code = SndErrorGetCode();
    cb(QStringLiteral("%1: %2 (%3)").arg(AText).arg(code).arg(GetAudioErrorText(code, true)));
}

TSndHandle TInputSrc::GetNewChan(TQVInput* S, uint32_t Flags, bool Dummy)
{
    try {
        // The first channel opens the device. One that was kept alive without channels is used as
        // it runs, but if its last start failed, the flag is clear and it is tried again.
        if (FChanList.empty() && !(KeepAlive() && FDeviceInitialized))
            InitDevice();
        if (Flags & SND_STREAM_DECODE)
            SndSetDevice(0);
        TSndHandle h = 0;
        if (FDeviceInitialized)
            h = Dummy ? SndStreamCreateDummy(samplerate, chans, Flags | SND_SAMPLE_FLOAT)
                      : SndStreamCreatePush(samplerate, chans, Flags | SND_SAMPLE_FLOAT);
        if (!h) {
            if (!FChanList.empty())
                throw EInputAudioException(QStringLiteral("Unable to init channel"));
            // The device's own failure was reported already; an idle device is not left running.
            if (FDeviceInitialized && !KeepAlive())
                StopDevice();
            return 0;
        }
        TChan c;
        c.Chan = h;
        // Every channel points to the same FAmp, so one level governs the whole source.
        SndChannelSetDSP(h, &GainProc, &FAmp, 8);
        c.Sync = SndChannelSetSync(h, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, &FreeSyncProc,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(FWnd->Handle())));
        c.Obj = S;
        c.Dummy = Dummy;
        const TInputDevice* d = InputSetting(FInputIdx);
        // The default method opens a mono setting with one channel, but method 1 takes its channel
        // count from the device. A mono setting on a two-channel device is therefore reduced in
        // Feed.
        c.Downmix = d && !d->Stereo && RecApi == 1 && chans == 2;
        FChanList.push_back(c);
        RebuildData();

        prebuf = std::min(prebuf, kMaxPrebuf);
        // Putting no data returns the bytes queued so far, so this waits until more than prebuf
        // has arrived. It works only after RebuildData, because Feed fills just the published
        // channels. A silent device holds the caller for 700 sleeps of 1 ms, then the channel is
        // returned anyway. A dummy has no queue to fill.
        if (!Dummy)
            for (int i = 0; i < kPrefillWaits && SndStreamPutData(h, nullptr, 0) <= prebuf; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return h;
    } catch (const EInputAudioException& e) {
        Report(QStringLiteral("Input ") + e.Message());
        return 0;
    }
}

void TInputSrc::StopChan(TSndHandle C, bool DelOnly)
{
    auto it = std::find_if(FChanList.begin(), FChanList.end(), [C](const TChan& c) { return c.Chan == C; });
    if (it != FChanList.end()) {
        // Without this, our own free would post a message for a channel no longer on the list.
        SndChannelRemoveSync(it->Chan, it->Sync);
        if (!DelOnly)
            SndStreamFree(it->Chan);
        FChanList.erase(it);
        RebuildData();
    }
    if (FChanList.empty() && !KeepAlive())
        StopDevice();
}

void TInputSrc::StopChanDelayed(TSndHandle C)
{
    // The channel is only marked: Feed sends it the end of the stream with the next block, and
    // what is queued can still play. It stays on the list until it is freed and the posted message
    // removes it.
    for (TChan& c : FChanList)
        if (c.Chan == C)
            c.StopFlag = true;
    RebuildData();
}

void TInputSrc::InitDevice()
{
    const TInputDevice* d = InputSetting(FInputIdx);
    // The device and channels are copied from the setting, so that StopDevice later closes what
    // was opened even if the setting has changed meanwhile.
    RecDev = d ? d->DeviceIdx() : -1;
    RecApi = d ? d->Method : -1;
    RecC1 = d ? d->Chan1 : -1;
    RecC2 = d ? d->Chan2 : -1;
    FDeviceInitialized = false;
    try {
        if (RecDev < 0)
            throw EInputAudioException(QStringLiteral("Input device error: No input device selected"));
        TSndDevice info;
        const bool known = SndRecordGetDeviceInfo(InputRecordDevice(RecApi, RecDev), &info);
        switch (RecApi) {
        case 1:
            if (!known || !info.IsInput)
                throw EInputAudioException(QStringLiteral("WASAPI invalid input device selected"));
            break;
        case 2:
            if (!known || !InitAsioChannels())
                throw EInputAudioException(QStringLiteral("ASIO input device init error"));
            break;
        default:
            if (!known)
                throw EInputAudioException(QStringLiteral("Recording device init error"));
            break;
        }
    } catch (const EInputAudioException& e) {
        Report(e.Message());
        return;
    }
    // Set before StartDevice, which clears it again when the start fails.
    FDeviceInitialized = true;
    StartDevice();
}

void TInputSrc::StartDevice()
{
    const TSystemIni* ini = SystemIni();
    const TPlayerIni* player = PlayerIni();
    QString label = QStringLiteral("Input");
    prebuf = 0;
    try {
        if (RecDev < 0)
            throw EInputAudioException(QStringLiteral("Invalid device selected"));
        const int device = InputRecordDevice(RecApi, RecDev);
        TSndDevice info;
        if (!SndRecordGetDeviceInfo(device, &info))
            throw EInputAudioException(QStringLiteral("Invalid device selected"));
        if (DSRecChan) {
            SndRecordStop(DSRecChan);
            DSRecChan = 0;
        }
        if (RecApi == 2) {
            // The channels were set up with the device; it only has to run.
            label = QStringLiteral("ASIO");
            const int asio = SndChannelDeviceOfRecord(RecDev);
            if (asio < 0 || SndChannelDeviceGetRate(asio) <= 0)
                throw EInputAudioException(QStringLiteral("Invalid device selected"));
            if (!SndChannelDeviceIsStarted(asio) && !SndChannelDeviceStart(asio))
                throw EInputAudioException(QStringLiteral("Unable to start the device"));
            // The rate, channel count and scratch buffer were set by InitAsioChannels, and prebuf
            // stays 0, so GetNewChan waits only for the first data.
            return;
        }
        switch (RecApi) {
        case 1:
        case 2: {
            label = RecApi == 1 ? QStringLiteral("WASAPI") : QStringLiteral("ASIO");
            const QList<TSndDeviceInfo> list = SndListDevices(TSndMethod(RecApi), true);
            if (RecDev >= list.size())
                throw EInputAudioException(QStringLiteral("Unable to use the device"));
            samplerate = static_cast<int>(std::lround(list[RecDev].DefaultRate));
            if (RecApi == 1)
                chans = std::clamp(list[RecDev].MaxChannels, 1, 2);
            else
                chans = RecC2 != -1 && RecC2 != RecC1 ? 2 : 1;
            break;
        }
        default: {
            label = QStringLiteral("DS");
            const TInputDevice* d = InputSetting(FInputIdx);
            // Here the library is asked for the wanted format: the setting's mono or stereo, at
            // the mixer's rate or 48000 without one.
            chans = d && d->Stereo ? 2 : 1;
            samplerate = ini && ini->MixerFreq > 0 ? ini->MixerFreq : 48000;
            break;
        }
        }
        if (samplerate <= 0)
            throw EInputAudioException(QStringLiteral("Unable to use the device"));
        // A second of the device's data: the callback works through longer buffers in pieces.
        FScratch.assign(static_cast<size_t>(samplerate) * chans, 0.0f);
        // The scratch buffer has its size before this call, because the callback may run as soon
        // as recording starts.
        DSRecChan = SndRecordStart(device, samplerate, chans, &RecordProc, this);
        if (!DSRecChan)
            throw EInputAudioException(SndErrorGetCode() == sndErrDevice
                                           ? QStringLiteral("Invalid device selected")
                                           : QStringLiteral("Unable to start the device"));
        // Four bytes per float sample: 48000 Hz stereo gives 384000. The method 1 setting counts
        // in milliseconds, so 20 becomes 7680 bytes; MicPrebuffer counts in seconds, so 0.5
        // becomes 192000, which GetNewChan cuts to 100000.
        const int64_t bytesPerSec = int64_t(samplerate) * chans * 4;
        if (RecApi == 1)
            prebuf = (ini ? ini->InputWasapiBufSize : 0) * bytesPerSec / 1000;
        else if (RecApi != 2)
            prebuf = static_cast<int64_t>((player ? player->MicPrebuffer : 0) * bytesPerSec);
    } catch (const EInputAudioException& e) {
        // A device that cannot start hands out no channels.
        FDeviceInitialized = false;
        Report(label + QStringLiteral(": ") + e.Message());
    }
}

// The input channels on the channel device, set up before it (re)starts: its other users may have it running.
bool TInputSrc::InitAsioChannels()
{
    const int device = SndChannelDeviceOfRecord(RecDev);
    if (device < 0)
        return false;
    // A device that another user has already initialised is as good as one initialised here.
    if (!SndChannelDeviceInit(device) && SndErrorGetCode() != sndErrAlready)
        return false;
    const bool running = SndChannelDeviceIsStarted(device);
    if (running)
        SndChannelDeviceStop(device);
    SndChannelEnable(device, true, RecC1, nullptr, nullptr);
    const TSystemIni* ini = SystemIni();
    SndChannelDeviceSetRate(device, ini ? ini->MixerFreq : 0); // the server keeps its own rate
    // The rate is read back after the request, as the device may run at another one; the sample
    // rate of the streams follows what it really uses.
    const double rate = SndChannelDeviceGetRate(device);
    // A second channel counts only when it is set and differs from the first: 0 and 1 give stereo,
    // while 0 and 0, or 0 and -1, give mono.
    chans = RecC2 != -1 && RecC2 != RecC1 ? 2 : 1;
    samplerate = static_cast<int>(std::lround(rate));
    // A second of the device's data: the callback works through longer buffers in pieces.
    FScratch.assign(static_cast<size_t>(std::max(samplerate, 1)) * chans, 0.0f);
    SndChannelEnable(device, true, RecC1, &AsioInputProc, this);
    SndChannelSetRate(device, true, RecC1, rate);
    SndChannelSetFormat(device, true, RecC1, SND_CHANNEL_FORMAT_FLOAT);
    // The joined channel arrives in the first one's buffer, so one callback delivers both sides,
    // as chans = 2 expects.
    if (chans == 2)
        SndChannelJoin(device, true, RecC2, RecC1);
    SndChannelReset(device, true, RecC1, SND_CHANNEL_RESET_PAUSE);
    // Restarted only if it was running; otherwise StartDevice does it.
    if (running)
        SndChannelDeviceStart(device);
    return true;
}

void TInputSrc::StopDevice()
{
    // The channel device may serve others, so just this source's inputs are taken off it, while it
    // is stopped.
    if (RecApi == 2 && RecDev >= 0) {
        // Other users of the channel device go on; with none left it is freed.
        const int device = SndChannelDeviceOfRecord(RecDev);
        const bool running = device >= 0 && SndChannelDeviceIsStarted(device);
        if (running)
            SndChannelDeviceStop(device);
        if (device >= 0) {
            SndChannelReset(device, true, RecC1, SND_CHANNEL_RESET_ENABLE);
            if (RecC2 != -1)
                SndChannelReset(device, true, RecC2, SND_CHANNEL_RESET_JOIN);
        }
        if (running && !SndChannelDeviceStart(device) && SndErrorGetCode() == sndErrNoChan)
            SndChannelDeviceFree(device);
    }
    if (DSRecChan) {
        SndRecordStop(DSRecChan); // returns once the callback has stopped
        DSRecChan = 0;
    }
    // Makes the next GetNewChan open the device again.
    FDeviceInitialized = false;
}

void TInputSrc::Feed(const float* buffer, int bytes)
{
    const TSnapshot<TData>::TRead read(FData);
    const TData* list = read.get();
    if (!list || list->Chan.empty() || FScratch.empty() || bytes <= 0)
        return;
    // Pieces hold whole frames, so left and right never swap between them. At 48000 Hz stereo a
    // piece is 96000 samples, and a block of 240000 goes out as 96000, 96000 and 48000.
    const size_t step = FScratch.size() - FScratch.size() % static_cast<size_t>(chans);
    const size_t total = static_cast<size_t>(bytes) / 4;
    for (size_t done = 0; done < total; done += step) {
        const size_t n = std::min(step, total - done);
        float* data = FScratch.data();
        // The device's buffer is read-only, while dummies and the mono reduction write into the
        // samples, so they work on a copy.
        std::memcpy(data, buffer + done, n * 4);
        const uint32_t len = static_cast<uint32_t>(n * 4);
        for (const TChan& c : list->Chan) {
            if (c.Dummy) {
                // Runs the dummy's effects and encoders over the data in place: later channels get the result.
                SndChannelGetData(c.Chan, data, len | SND_DATA_FLOAT);
            } else if (c.StopFlag) {
                SndStreamPutData(c.Chan, nullptr, SND_STREAMPROC_END);
            } else {
                // A queue above the limit is dropped as a whole before the new data goes in; the
                // channel loses old sound instead of growing without end.
                if (SndStreamPutData(c.Chan, nullptr, 0) > kMaxQueued)
                    SndChannelSetPosition(c.Chan, 0);
                // Mono here means the left side on both: the pair 0.2, 0.6 becomes 0.2, 0.2. It
                // changes the shared copy, so channels further down the list get it too.
                if (c.Downmix && chans == 2)
                    for (size_t i = 0; i + 1 < n; i += 2)
                        data[i + 1] = data[i];
                SndStreamPutData(c.Chan, data, len);
            }
        }
    }
}

// ---- TQVInput ----

TQVInput::TQVInput()
{
    Inputs().push_back(this);
}

TQVInput::~TQVInput()
{
    // Needs Input still set. Only after the input has left the list can the sweep below find its
    // source unused.
    FreeAllChans();
    auto& list = Inputs();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Input = nullptr;
    FreeUnusedSources();
}

void TQVInput::SetInputIdx(int Value)
{
    FInputIdx = Value;
    const QString hash = InputDeviceSignature(Value);
    // With an equal signature the source and its running channels are kept. Otherwise this input's
    // channels are freed below, and the caller has to create new ones.
    if (hash == FHash && Input)
        return;
    FreeAllChans();
    FHash = hash;
    TInputSrc* found = nullptr;
    for (const auto& src : Sources())
        if (src->Hash() == hash) {
            found = src.get();
            break;
        }
    if (!found) {
        auto src = std::make_unique<TInputSrc>();
        src->SetInputIdx(Value);
        found = src.get();
        Sources().push_back(std::move(src));
    }
    // The pointer moves before the sweep: the new source then counts as used, and the old one goes
    // if no other input needs it. A new source opens no device until its first channel.
    Input = found;
    FreeUnusedSources();
}

void TQVInput::SetAmp(int dB)
{
    // The level belongs to the source, so it also changes for other inputs that share it. Before
    // SetInputIdx there is no source, and the value is not kept.
    if (Input)
        Input->SetAmp(dB);
}

TSndHandle TQVInput::CreateChan(uint32_t Flags)
{
    // Gives 0 without a source and when the device or channel fails; device errors go to the error
    // callback.
    return Input ? Input->GetNewChan(this, Flags, false) : 0;
}

TSndHandle TQVInput::CreateDummyChan(uint32_t Flags)
{
    return Input ? Input->GetNewChan(this, Flags, true) : 0;
}

void TQVInput::FreeChan(TSndHandle C, bool Delayed)
{
    if (!Input)
        return;
    // The delayed way lets the channel end by itself; the direct one frees it at once and may stop
    // the device.
    if (Delayed)
        Input->StopChanDelayed(C);
    else
        Input->StopChan(C, false);
}

void TQVInput::FreeAllChans()
{
    if (!Input)
        return;
    for (TSndHandle c : Input->ChannelsOf(this))
        Input->StopChan(c, false);
}
