#pragma once

// Channel devices (the "ASIO" method) on JACK: a client of our own per device that registers only the
// ports of the enabled channels and connects them to the device's ports (for "system", the physical
// ones). Each enabled channel has a procedure that fills (outputs) or takes (inputs) its data; joined
// channels travel interleaved with the channel they are joined to.
//
// Devices are numbered as for SndInit: SndDeviceNumber(sndMethodChannel, 1..). The device runs at the
// server's rate; a channel at another rate is resampled here. Channels are enabled, joined and reset
// while the device is stopped; pausing and the rate and format of a channel may change at any time.
// Every call sets the thread's last error (SndErrorGetCode).

#include <QString>

#include <cstdint>

struct TSndChannelDeviceInfo
{
    QString Name; // the JACK client whose ports are the channels ("system")
    int Inputs = 0;
    int Outputs = 0;
    int Rate = 0;         // the server's
    int BufferFrames = 0; // the server's period
};

// Outputs: fill up to `bytes` bytes of interleaved float frames (the channel and those joined to it) and
// answer the bytes written; the rest is silence. Inputs: `bytes` of captured frames; the answer is ignored.
// Runs on JACK's real-time thread: no blocking, no allocation, no throwing.
using TSndChannelProc = int (*)(bool input, int channel, float* buffer, int bytes, void* user);
// Runs on a JACK thread.
using TSndChannelNotifyProc = void (*)(int device, int notify, void* user);

constexpr int SND_CHANNEL_NOTIFY_RATE = 1;     // the server's rate changed
constexpr int SND_CHANNEL_NOTIFY_GONE = 0x100; // the server went away: the device has failed

constexpr uint32_t SND_CHANNEL_RESET_ENABLE = 1;
constexpr uint32_t SND_CHANNEL_RESET_JOIN = 2;
constexpr uint32_t SND_CHANNEL_RESET_PAUSE = 4;
constexpr uint32_t SND_CHANNEL_RESET_FORMAT = 8;
constexpr uint32_t SND_CHANNEL_RESET_RATE = 16;

constexpr int SND_CHANNEL_FORMAT_FLOAT = 19; // the only sample format

bool SndChannelDeviceInit(int device); // sndErrAlready when it is initialised
bool SndChannelDeviceFree(int device);
bool SndChannelDeviceGetInfo(int device, TSndChannelDeviceInfo* info);
bool SndChannelDeviceSetRate(int device, double rate); // only the server's rate: sndErrFreq otherwise
double SndChannelDeviceGetRate(int device);            // 0 on error
bool SndChannelDeviceSetNotify(int device, TSndChannelNotifyProc proc, void* user);
bool SndChannelDeviceStart(int device);
bool SndChannelDeviceStop(int device);
bool SndChannelDeviceIsStarted(int device);
bool SndChannelDeviceFailed(int device); // the server went away
// The JACK server's processor load (percent) as the clients of the open devices report it; 0 without one.
float SndChannelDeviceCPU();
// The full JACK name of the port the channel reaches ("system:playback_3"); empty on error.
QString SndChannelDeviceChannelName(int device, bool input, int channel);
// The channel device of a recording-list index of the channel method; -1 when there is none.
int SndChannelDeviceOfRecord(int recordIndex);

// proc null disables the channel. Enabling clears the channel's own join.
bool SndChannelEnable(int device, bool input, int channel, TSndChannelProc proc, void* user);
bool SndChannelJoin(int device, bool input, int channel, int joinTo); // joinTo -1 un-joins
bool SndChannelSetFormat(int device, bool input, int channel, int format);
bool SndChannelSetRate(int device, bool input, int channel, double rate); // 0 = the device's rate
bool SndChannelPause(int device, bool input, int channel);
bool SndChannelIsActive(int device, bool input, int channel); // enabled, not paused, device started
// SND_CHANNEL_RESET_* flags; channel -1 = every channel of that direction.
bool SndChannelReset(int device, bool input, int channel, uint32_t flags);
