// Devices: each initialised output has a mixer of its own whose sources are the
// channels playing there; the device's render callback (or, for "No sound", the
// pull thread) reads that mixer. Recording inputs hand their data to a procedure.
#include <QMap>
#include <map>

#include "platform/sound/snd_core.h"
#include "platform/sound/snd_device.h"

namespace snd {

namespace {

// Length of the played-sample history a channel gets at its first SndChannelPlay, in frames: for a
// stereo mixer 4096 * 2 = 8192 floats.
constexpr int kHistoryFrames = 4096;
constexpr int kNoSoundBlockMs = 10;

// One initialised output, owned by gDevices. Its address is the user pointer of the render
// callback, so it lives on the heap and keeps that address when the owning pointer moves into the
// map.
struct TSndDeviceRec
{
    int Number = 0;
    TSndMethod Method = sndMethodDefault;
    int Index = 0;
    QString Id;
    int Rate = 44100;
    int Chans = 2;
    // Milliseconds. SndInit replaces a request of 0 or less by the sndConfigBuffer setting.
    int BufferMs = 0;
    std::shared_ptr<TSndMixer> Mixer;
    // Declared after Mixer, so it is destroyed before it: the callback reads through Mixer. Null
    // for "No sound" until the first channel plays there.
    std::unique_ptr<TSndOutput> Out;
};

// Guards gDevices and the records in it. Where a mixer's FLock is needed too, gDevMx is taken
// first; the opposite order could deadlock.
std::mutex gDevMx;
std::map<int, std::unique_ptr<TSndDeviceRec>> gDevices;
// Each thread selects its own device. The number may outlive the device, which any thread can
// free, so it is looked up again before use.
thread_local int tDevice = 0;

// A device number packs the method above bit 16 and the index below it: 0x20003 is method 2, index
// 3.
int MethodOf(int device)
{
    return device >> 16;
}
int IndexOf(int device)
{
    return device & 0xFFFF;
}

// Fills one device buffer from the mixer in pieces of at most kMaxBlock frames. Runs on the
// output's thread, with the record as user pointer, and takes no gDevMx.
void Render(void* user, float* out, int frames)
{
    SetRealTime(true);
    auto* rec = static_cast<TSndDeviceRec*>(user);
    int done = 0;
    while (done < frames) {
        int want = std::min(kMaxBlock, frames - done);
        int got = rec->Mixer->Pull(out + size_t(done) * rec->Chans, want, true);
        done += got;
        // A short pull means the mixer has nothing more now; asking again would only spin.
        if (got < want)
            break;
    }
    // The buffer must be filled whole, so the part the mixer did not deliver becomes silence
    // instead of old memory.
    std::fill(out + size_t(done) * rec->Chans, out + size_t(frames) * rec->Chans, 0.f);
}

// Output indices count from 1, index 0 being "No sound". For index 0 info is left untouched, so
// callers must not rely on its contents there.
bool ValidDevice(int device, TSndDeviceInfo* info)
{
    int method = MethodOf(device), index = IndexOf(device);
    if (method < sndMethodDefault || method > sndMethodChannel || device < 0)
        return false;
    if (index == 0)
        return true;
    auto list = SndListDevices(TSndMethod(method), false);
    if (index > list.size())
        return false;
    // Index 1 is the list's first entry, hence the minus one.
    if (info)
        *info = list[index - 1];
    return true;
}

// The device record a channel plays on; caller holds gDevMx.
TSndDeviceRec* DeviceOf(int device)
{
    auto it = gDevices.find(device);
    return it == gDevices.end() ? nullptr : it->second.get();
}

// The number of the method's default output: the one its list flags (listed first), else its first.
int DefaultOutput(TSndMethod method)
{
    const auto list = SndListDevices(method, false);
    for (qsizetype i = 0; i < list.size(); i++)
        if (list[i].IsDefault)
            return SndDeviceNumber(method, int(i) + 1);
    // Also reached with an empty list. The number then names no device, and ValidDevice in SndInit
    // rejects it, as 1 > 0 entries.
    return SndDeviceNumber(method, 1);
}

// Opens the pull thread on the first play rather than in SndInit, so an unused "No sound" device
// runs none. The caller holds gDevMx; later calls find Out set and return at once.
bool StartNoSound(TSndDeviceRec* rec)
{
    if (rec->Out)
        return true;
    rec->Out = TSndOutput::OpenNoSound(rec->Rate, rec->Chans, kNoSoundBlockMs, Render, rec);
    if (!rec->Out || !rec->Out->Start()) {
        // Back to null, so the next play tries again instead of taking a dead output for a running
        // one.
        rec->Out.reset();
        return Fail(sndErrDriver);
    }
    return true;
}

} // namespace

int CurrentDevice()
{
    return tDevice;
}

} // namespace snd

using namespace snd;

// Index 0 gives 0 for whatever method, so "No sound" has one number. Otherwise method 2, index 3
// gives 0x20003, which MethodOf and IndexOf take apart again.
int SndDeviceNumber(int method, int index)
{
    return index == 0 ? 0 : (method << 16) | index;
}

bool SndGetDeviceInfo(int device, TSndDevice* info)
{
    if (!info)
        return Fail(sndErrIllParam);
    TSndDeviceInfo d;
    if (!ValidDevice(device, &d))
        return Fail(sndErrDevice);
    // ValidDevice filled nothing in d for index 0, so the entry is made up here.
    if (IndexOf(device) == 0) {
        *info = TSndDevice();
        info->Name = "No sound";
        info->Id = "nosound";
    } else {
        info->Name = d.Name;
        info->Id = d.Id;
        info->Enabled = d.Enabled;
        info->IsDefault = d.IsDefault;
        info->IsInput = d.IsInput;
        info->IsLoopback = d.IsLoopback;
    }
    {
        std::lock_guard g(gDevMx);
        // Asked under the lock, as another thread may be initialising or freeing the device.
        info->Initialized = DeviceOf(device) != nullptr;
    }
    SetError(sndOk);
    return true;
}

// Builds the record, its mixer and its output, and files the record only when all of it works.
// gDevMx is held from the check for an existing record to the filing, so two threads cannot
// initialise one device twice.
bool SndInit(int device, int rate, uint32_t flags, int bufferMs)
{
    if (device == -1)
        device = DefaultOutput(sndMethodDefault);
    TSndDeviceInfo d;
    if (!ValidDevice(device, &d))
        return Fail(sndErrDevice);
    if (rate < 1000 || rate > 768000)
        return Fail(sndErrFreq);
    EnsureWorker();
    std::lock_guard g(gDevMx);
    if (DeviceOf(device)) {
        // The call fails for a device already initialised, yet the calling thread is switched to
        // it.
        tDevice = device;
        return Fail(sndErrAlready);
    }
    auto rec = std::make_unique<TSndDeviceRec>();
    rec->Number = device;
    rec->Method = TSndMethod(MethodOf(device));
    rec->Index = IndexOf(device);
    rec->Id = d.Id;
    rec->Rate = rate;
    rec->Chans = (flags & SND_SAMPLE_MONO) ? 1 : 2;
    rec->BufferMs = bufferMs > 0 ? bufferMs : Config(sndConfigBuffer);
    rec->Mixer = std::make_shared<TSndMixer>(rate, rec->Chans, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
    // Tells this mixer from those a program makes itself; PlayingMixer goes by it when a channel
    // is stopped or paused.
    rec->Mixer->FDeviceMix = true;
    // From here the mixer has a handle, so the failure paths below must free it with FreeChannel.
    Register(rec->Mixer);
    if (rec->Index > 0) {
        int error = 0;
        rec->Out = TSndOutput::Open(rec->Method, rec->Id, rate, rec->Chans, rec->BufferMs, Render, rec.get(), &error);
        if (!rec->Out) {
            FreeChannel(rec->Mixer->FHandle);
            return Fail(error ? error : sndErrDevice);
        }
        rec->Rate = rec->Out->Rate();
        if (!rec->Out->Start()) {
            // The output goes before the mixer its callback may be reading.
            rec->Out.reset();
            FreeChannel(rec->Mixer->FHandle);
            return Fail(sndErrStart);
        }
    }
    gDevices[device] = std::move(rec);
    tDevice = device;
    SetError(sndOk);
    return true;
}

// Frees the calling thread's current device. The record leaves the map under gDevMx, so nobody
// else can find it, and is taken down after the lock is released.
bool SndFree()
{
    std::unique_ptr<TSndDeviceRec> rec;
    {
        std::lock_guard g(gDevMx);
        auto it = gDevices.find(tDevice);
        if (it == gDevices.end())
            return Fail(sndErrInit);
        rec = std::move(it->second);
        gDevices.erase(it);
    }
    rec->Out.reset(); // stops the callback first
    {
        // Channels still attached would otherwise go on reporting that they play. The mixer's lock
        // covers the walk over its sources.
        std::lock_guard g(rec->Mixer->FLock);
        for (auto& s : rec->Mixer->FSources)
            s->Chan->FState = sndActiveStopped;
    }
    FreeChannel(rec->Mixer->FHandle);
    SetError(sndOk);
    return true;
}

// Selects the device for the calling thread only. The error tells a real device that is not
// initialised (sndErrInit) from a number that names none (sndErrDevice).
bool SndSetDevice(int device)
{
    std::lock_guard g(gDevMx);
    if (!DeviceOf(device))
        return Fail(ValidDevice(device, nullptr) ? sndErrInit : sndErrDevice);
    tDevice = device;
    SetError(sndOk);
    return true;
}

int SndGetDevice()
{
    std::lock_guard g(gDevMx);
    // The comma operator records the error and then returns -1. This happens when the device
    // selected here has been freed since.
    if (!DeviceOf(tDevice))
        return Fail(sndErrInit), -1;
    SetError(sndOk);
    return tDevice;
}

// False may also mean that the device is not initialised; the error code tells the two apart. An
// output not opened yet has not failed.
bool SndDeviceFailed(int device)
{
    std::lock_guard g(gDevMx);
    TSndDeviceRec* rec = DeviceOf(device);
    if (!rec)
        return Fail(sndErrInit);
    SetError(sndOk);
    return rec->Out && rec->Out->Failed();
}

bool SndSetDeviceVolume(int device, float volume)
{
    // Written as a negation so that NaN is refused too, which volume < 0 would let through.
    if (!(volume >= 0))
        return Fail(sndErrIllParam);
    std::lock_guard g(gDevMx);
    TSndDeviceRec* rec = DeviceOf(device);
    if (!rec)
        return Fail(sndErrInit);
    std::lock_guard g2(rec->Mixer->FLock);
    rec->Mixer->FVol.Set(volume);
    SetError(sndOk);
    return true;
}

float SndGetDeviceVolume(int device)
{
    std::lock_guard g(gDevMx);
    TSndDeviceRec* rec = DeviceOf(device);
    if (!rec)
        return Fail(sndErrInit), -1.f;
    std::lock_guard g2(rec->Mixer->FLock);
    SetError(sndOk);
    return rec->Mixer->FVol.Value;
}

// Attaches the channel to its device's mixer, or clears the pause if it is there already. With
// restart false it goes on from where it stands.
bool SndChannelPlay(TSndHandle h, bool restart)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (ch->IsDecode())
        return Fail(sndErrDecode);
    std::shared_ptr<TSndMixer> mixer;
    {
        std::lock_guard g(gDevMx);
        TSndDeviceRec* rec = DeviceOf(ch->FDevice);
        if (!rec)
            return Fail(sndErrInit);
        if (rec->Index == 0 && !StartNoSound(rec))
            return false;
        if (rec->Out && rec->Out->Failed())
            return Fail(sndErrStart);
        // The shared pointer keeps the mixer alive once gDevMx is released, even if another thread
        // frees the device meanwhile.
        mixer = rec->Mixer;
    }
    // Only splitters and decoders are rewound; other kinds play on with the data they have.
    if (restart) {
        if (ch->FKind == skSplit)
            SndSplitReset(h);
        else if (ch->FKind == skDecoder)
            ch->SetPosition(0);
    }
    {
        std::lock_guard g(ch->FLock);
        // Allocated at the first play and kept. A restart just empties it, so samples from before
        // the jump are not taken for current ones.
        if (ch->FHist.empty())
            ch->FHist.assign(size_t(kHistoryFrames) * mixer->FChans, 0.f);
        else if (restart) {
            ch->FHistCount = 0;
            ch->FHistWr = 0;
        }
    }
    // Made before the device's mixer is locked: its render callback waits on that lock.
    auto fresh = NewSource(
        ch, *mixer, SND_MIXER_CHAN_NORAMPIN | ((ch->FFlags & SND_STREAM_AUTOFREE) ? SND_MIXER_CHAN_AUTOFREE : 0));
    std::lock_guard g(mixer->FLock);
    // Already attached here: resuming is enough. The unused fresh source is destroyed after the
    // guard, being declared before it, so freeing it does not hold up the render callback.
    if (ch->FMixer == mixer.get() && ch->FSource) {
        ch->FSource->Flags &= ~SND_MIXER_CHAN_PAUSE;
    } else {
        // A channel has one source at a time, so one that sits in another mixer must be taken out
        // first.
        if (MixerOf(ch.get()))
            return Fail(sndErrAlready);
        mixer->Purge();
        // Taken before the move, which leaves fresh null.
        TSndSource* s = fresh.get();
        mixer->FSources.push_back(std::move(fresh));
        AttachSource(mixer.get(), s);
    }
    ch->FState = sndActivePlaying;
    SetError(sndOk);
    return true;
}

namespace {
// The device mixer a channel plays in, locked by the caller through the returned pointer.
std::shared_ptr<TSndMixer> PlayingMixer(TSndChannel* ch)
{
    auto m = MixerOf(ch);
    return m && m->FDeviceMix ? m : nullptr;
}
} // namespace

// Detaches the channel's source and marks it stopped. A channel that is not attached is no error.
bool SndChannelStop(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (ch->IsDecode())
        return Fail(sndErrDecode);
    if (auto m = PlayingMixer(ch.get())) {
        std::lock_guard g(m->FLock);
        // Checked again under the lock: the mixing thread may have ended the channel since
        // PlayingMixer looked.
        if (ch->FSource && ch->FMixer == m.get()) {
            // Cleared before the detach, so that the source no longer asks for its channel to be
            // freed when it goes.
            ch->FSource->Flags &= ~SND_MIXER_CHAN_AUTOFREE;
            DetachSource(m.get(), ch->FSource);
            m->Purge();
        }
    }
    ch->FState = sndActiveStopped;
    SetError(sndOk);
    return true;
}

// Unlike a stop, the source stays in the mixer with its pause flag set, and SndChannelPlay clears
// that flag.
bool SndChannelPause(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (ch->IsDecode())
        return Fail(sndErrDecode);
    auto m = PlayingMixer(ch.get());
    if (!m)
        return Fail(sndErrNoPlay);
    std::lock_guard g(m->FLock);
    if (!ch->FSource)
        return Fail(sndErrNoPlay);
    ch->FSource->Flags |= SND_MIXER_CHAN_PAUSE;
    ch->FState = sndActivePaused;
    SetError(sndOk);
    return true;
}

// A decoding channel has no device, so its state is worked out from its own data; a playing one
// reports FState, adjusted for a failed output.
int SndChannelIsActive(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return sndActiveStopped;
    SetError(sndOk);
    if (ch->IsDecode()) {
        std::lock_guard g(ch->FLock);
        if (ch->FEnded)
            return sndActiveStopped;
        // Puts no data, and just uses the result: 0 makes an unended push stream stalled.
        if (ch->FKind == skPush && SndStreamPutData(h, nullptr, 0) == 0)
            return sndActiveStalled;
        return sndActivePlaying;
    }
    int state = ch->FState.load();
    if (state == sndActivePlaying) {
        std::lock_guard g(gDevMx);
        TSndDeviceRec* rec = DeviceOf(ch->FDevice);
        // FState stays "playing" when the output fails, so the stall is worked out at each query
        // and not stored.
        if (rec && rec->Out && rec->Out->Failed())
            return sndActiveStalled;
    }
    return state;
}

// Moves a channel to another initialised device: stop, change FDevice, play on without a restart.
// If playing there fails, the channel stays stopped and belongs to the new device.
bool SndChannelSetDevice(TSndHandle h, int device)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    {
        std::lock_guard g(gDevMx);
        if (!DeviceOf(device))
            return Fail(ValidDevice(device, nullptr) ? sndErrInit : sndErrDevice);
    }
    if (ch->FDevice == device) {
        SetError(sndOk);
        return true;
    }
    // Read before the stop, which overwrites it; it decides below whether to play and pause again.
    int state = ch->FState.load();
    bool playing =
        !ch->IsDecode() && (state == sndActivePlaying || state == sndActiveStalled || state == sndActivePaused);
    if (playing)
        SndChannelStop(h);
    ch->FDevice = device;
    if (playing) {
        if (!SndChannelPlay(h, false))
            return false;
        // Attaching sets the channel playing, so a paused one is paused again right after.
        if (state == sndActivePaused)
            SndChannelPause(h);
    }
    SetError(sndOk);
    return true;
}

int SndChannelGetDevice(TSndHandle h)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    SetError(sndOk);
    return ch->FDevice;
}

// ---- recording ----

namespace {
// One running capture. Capture gets its address as user pointer, so it must outlive In.
struct TSndRecord
{
    TSndHandle Handle = 0;
    std::unique_ptr<TSndInput> In;
    TSndRecordProc Proc = nullptr;
    void* User = nullptr;
    int Chans = 0;
};
std::mutex gRecMx;
std::map<TSndHandle, std::unique_ptr<TSndRecord>> gRecords;

// Passes the samples on with their size in bytes, 4 to a float: 480 stereo frames make 480 * 2 * 4
// = 3840.
void Capture(void* user, const float* in, int frames)
{
    SetRealTime(true);
    auto* r = static_cast<TSndRecord*>(user);
    r->Proc(r->Handle, in, frames * r->Chans * 4, r->User);
}
} // namespace

// Input indices count from 0, unlike the outputs', because there is no "No sound" entry among
// them: the list's entry is taken without the minus one.
bool SndRecordGetDeviceInfo(int device, TSndDevice* info)
{
    if (!info)
        return Fail(sndErrIllParam);
    int method = MethodOf(device), index = IndexOf(device);
    if (method > sndMethodChannel || device < 0)
        return Fail(sndErrDevice);
    auto list = SndListDevices(TSndMethod(method), true);
    if (index >= list.size())
        return Fail(sndErrDevice);
    const auto& d = list[index];
    *info = TSndDevice();
    info->Name = d.Name;
    info->Id = d.Id;
    info->Enabled = d.Enabled;
    info->IsDefault = d.IsDefault;
    info->IsInput = true;
    info->IsLoopback = d.IsLoopback;
    SetError(sndOk);
    return true;
}

TSndHandle SndRecordStart(int device, int rate, int chans, TSndRecordProc proc, void* user)
{
    if (!proc || chans < 0 || chans > kMaxChans || rate < 0)
        return Fail(sndErrIllParam), 0;
    QString id; // -1: the method's default input
    int method = device < 0 ? sndMethodDefault : MethodOf(device);
    if (device >= 0) {
        auto list = SndListDevices(TSndMethod(method), true);
        if (IndexOf(device) >= list.size())
            return Fail(sndErrDevice), 0;
        id = list[IndexOf(device)].Id;
    }
    auto r = std::make_unique<TSndRecord>();
    r->Handle = NewHandle();
    r->Proc = proc;
    r->User = user;
    int error = 0;
    r->In = TSndInput::Open(TSndMethod(method), id, rate, chans, Capture, r.get(), &error);
    if (!r->In)
        return Fail(error ? error : sndErrDevice), 0;
    // What the input really opened with, as 0 may have been asked for. Set before Start, because
    // Capture computes its byte counts from it.
    r->Chans = r->In->Channels();
    TSndHandle h = r->Handle;
    TSndRecord* raw = r.get();
    {
        // Filed before the start, so that SndRecordStop can find the handle, be it from the
        // failure path below.
        std::lock_guard g(gRecMx);
        gRecords[h] = std::move(r);
    }
    if (!raw->In->Start()) {
        // Comes before Fail, because a successful stop sets the error to sndOk.
        SndRecordStop(h);
        return Fail(sndErrStart), 0;
    }
    SetError(sndOk);
    return h;
}

// Takes the record out under the lock and closes the input outside it, so other recordings are not
// held up. A second stop of the same handle gives sndErrHandle.
bool SndRecordStop(TSndHandle record)
{
    std::unique_ptr<TSndRecord> r;
    {
        std::lock_guard g(gRecMx);
        auto it = gRecords.find(record);
        if (it == gRecords.end())
            return Fail(sndErrHandle);
        r = std::move(it->second);
        gRecords.erase(it);
    }
    r->In.reset(); // stops the capture before the record goes
    SetError(sndOk);
    return true;
}

// ---- pull outputs ----

namespace {
struct TSndPullOutput
{
    std::unique_ptr<TSndOutput> Out;
    TSndOutputProc Proc = nullptr;
    void* User = nullptr;
    int Chans = 0;
};
// Guards gPulls. PullRender does not take it.
std::mutex gPullMx;
std::map<TSndHandle, std::unique_ptr<TSndPullOutput>> gPulls;

// The procedure returns bytes. Of 480 stereo frames (3840 bytes), a return of 1000 gives 250
// samples, and the other 710 become silence.
void PullRender(void* user, float* out, int frames)
{
    SetRealTime(true);
    auto* p = static_cast<TSndPullOutput*>(user);
    const int bytes = frames * p->Chans * 4;
    int got = p->Proc(out, bytes, p->User);
    // A negative return counts as nothing, and one above the buffer is cut to its size, so the
    // fill below stays inside.
    got = got < 0 ? 0 : std::min(got, bytes) / 4;
    std::fill(out + got, out + size_t(frames) * p->Chans, 0.f);
}

// Runs f on the output with gPullMx held, so SndOutputFree cannot take it away meanwhile. The lock
// is not recursive: f must not call another function that takes it. The error is set to sndOk
// first, so that f can still replace it.
template <class F> bool WithPull(TSndHandle h, F f)
{
    std::lock_guard g(gPullMx);
    auto it = gPulls.find(h);
    if (it == gPulls.end())
        return Fail(sndErrHandle);
    SetError(sndOk);
    return f(*it->second);
}
} // namespace

// Opens an output that a procedure feeds directly, without a mixer. The device need not be
// initialised with SndInit, and nothing plays before SndOutputStart.
TSndHandle SndOutputOpen(int device, int rate, int chans, int bufferMs, TSndOutputProc proc, void* user)
{
    if (!proc || rate < 0 || chans < 0 || chans > kMaxChans || bufferMs < 0)
        return Fail(sndErrIllParam), 0;
    TSndDeviceInfo d;
    if (!ValidDevice(device, &d))
        return Fail(sndErrDevice), 0;
    auto p = std::make_unique<TSndPullOutput>();
    p->Proc = proc;
    p->User = user;
    if (IndexOf(device) == 0) {
        p->Chans = chans > 0 ? chans : 2;
        p->Out = TSndOutput::OpenNoSound(rate > 0 ? rate : 44100, p->Chans, kNoSoundBlockMs, PullRender, p.get());
        if (!p->Out)
            return Fail(sndErrIllParam), 0;
    } else {
        int error = 0;
        // The stream may call back as soon as it starts, so the channel count is known first.
        p->Chans = chans > 0 ? chans : 2;
        p->Out = TSndOutput::Open(TSndMethod(MethodOf(device)), d.Id, rate, p->Chans,
                                  bufferMs > 0 ? bufferMs : Config(sndConfigBuffer), PullRender, p.get(), &error);
        if (!p->Out)
            return Fail(error ? error : sndErrDevice), 0;
        // The device may have settled on another count; PullRender sizes its buffer by this one.
        p->Chans = p->Out->Channels();
    }
    TSndHandle h = NewHandle();
    std::lock_guard g(gPullMx);
    gPulls[h] = std::move(p);
    SetError(sndOk);
    return h;
}

bool SndOutputStart(TSndHandle output)
{
    // A failed start goes on to Fail, which records the error and makes the result false.
    return WithPull(output, [](TSndPullOutput& p) { return p.Out->Start() || Fail(sndErrStart); });
}

bool SndOutputStop(TSndHandle output)
{
    return WithPull(output, [](TSndPullOutput& p) { return p.Out->Stop(); });
}

bool SndOutputIsStarted(TSndHandle output)
{
    return WithPull(output, [](TSndPullOutput& p) { return p.Out->IsStarted(); });
}

bool SndOutputFailed(TSndHandle output)
{
    return WithPull(output, [](TSndPullOutput& p) { return p.Out->Failed(); });
}

bool SndOutputGetInfo(TSndHandle output, int* rate, int* chans)
{
    return WithPull(output, [&](TSndPullOutput& p) {
        if (rate)
            *rate = p.Out->Rate();
        if (chans)
            *chans = p.Out->Channels();
        return true;
    });
}

// Unfiled under the lock and closed outside it, so other outputs stay usable while the callback is
// being stopped.
bool SndOutputFree(TSndHandle output)
{
    std::unique_ptr<TSndPullOutput> p;
    {
        std::lock_guard g(gPullMx);
        auto it = gPulls.find(output);
        if (it == gPulls.end())
            return Fail(sndErrHandle);
        p = std::move(it->second);
        gPulls.erase(it);
    }
    p->Out.reset(); // stops the callback before its record goes
    SetError(sndOk);
    return true;
}
