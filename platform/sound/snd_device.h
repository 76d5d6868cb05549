#pragma once

// Output and input devices of the sound library: PortAudio streams, the device
// lists per output method, and the "No sound" device's real-time pull thread.
// PortAudio stays out of this header.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

enum TSndMethod {
    sndMethodDefault = 0,  // "DirectSound": PortAudio's default host API (ALSA, which reaches PulseAudio/PipeWire)
    sndMethodHardware = 1, // "WASAPI": ALSA hardware devices
    sndMethodChannel = 2   // "ASIO": JACK
};

struct TSndDeviceInfo
{
    QString Name;
    QString Id; // stable across restarts: host API + device name, never a bare index
    bool Enabled = true, IsDefault = false, IsInput = false, IsLoopback = false;
    int MaxChannels = 0;
    double DefaultRate = 0;
};

// Device 0 "No sound" is not in this list; the caller adds it. While a stream is open the list is the one
// PortAudio saw when it was initialised; with nothing open it is at most a second old. JACK devices are
// listed only while their server runs.
QList<TSndDeviceInfo> SndListDevices(TSndMethod method, bool inputs);

// For the library's own JACK clients (the channel devices). A held session keeps PortAudio initialised,
// so a JACK server lost meanwhile keeps it pinned (see snd_device.cpp). Once any client of this process has
// seen its JACK server go, no JACK client is opened again until the process restarts: libjack then closes
// the orphaned clients itself, cancelling their threads wherever they are, which can leave its locks held
// for ever.
bool SndDeviceSessionAcquire();
void SndDeviceSessionRelease();
void SndJackServerGone(); // from a client's shutdown callback: any thread
bool SndJackServerLost();

// Monotonic milliseconds: the clock of LastFeedTickMs.
int64_t SndTickMs();
// Adds the time one render of an output took (wait-free; the mixing threads call it).
void SndLoadAddBusy(int64_t ns);
int64_t SndLoadBusyNs(); // the busy total so far
// Times one render into the busy total.
class TSndBusyScope
{
public:
    TSndBusyScope();
    ~TSndBusyScope();
    TSndBusyScope(const TSndBusyScope&) = delete;
    TSndBusyScope& operator=(const TSndBusyScope&) = delete;

private:
    int64_t FStart;
};

// Fill frames*channels floats. Runs on a real-time thread: no allocation, no blocking, no I/O.
using TSndRenderProc = void (*)(void* user, float* out, int frames);
using TSndCaptureProc = void (*)(void* user, const float* in, int frames);

class TSndOutput
{
public:
    // id "" = the method's default device; rate 0 = the device's own rate; channels 0 = stereo (mono on a
    // one-channel device); bufferMs 0 = the device's safe default latency.
    // On failure returns null and sets *error (sndErrDevice, sndErrFormat, sndErrFreq, sndErrBusy, sndErrDriver ...).
    static std::unique_ptr<TSndOutput> Open(TSndMethod m, const QString& id, int rate, int channels, int bufferMs,
                                            TSndRenderProc proc, void* user, int* error);
    // Device 0: a thread ("MixerDrain") pulls proc in real time, paced by the monotonic clock, no drift.
    // Null on invalid parameters (no proc, rate outside 1..1000000, channels outside 1..64, blockMs outside 1..1000).
    static std::unique_ptr<TSndOutput> OpenNoSound(int rate, int channels, int blockMs, TSndRenderProc proc,
                                                   void* user);
    virtual ~TSndOutput(); // stops first; never from inside the render procedure
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsStarted() const = 0;
    virtual bool Failed() const = 0; // the device stopped working (stream error, device gone, JACK server gone)
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    virtual int64_t LastFeedTickMs() const = 0; // monotonic ms of the last render call (stall detection)
    // Buffer under-runs the device reported. A glitch, not a failure: the device goes on playing.
    virtual int64_t Xruns() const { return 0; }
};

class TSndInput
{
public:
    // Float samples; a device that refuses float is opened in 16-bit and converted. id, rate and channels
    // as for outputs.
    static std::unique_ptr<TSndInput> Open(TSndMethod m, const QString& id, int rate, int channels,
                                           TSndCaptureProc proc, void* user, int* error);
    virtual ~TSndInput();
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsStarted() const = 0;
    virtual bool Failed() const = 0;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    virtual int64_t Xruns() const { return 0; } // input over-runs the device reported
};
