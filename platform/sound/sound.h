#pragma once

// Selvantro's sound library: streams, mixers, splitters, syncs, DSP and effects,
// levels and FFT, output devices and recording, behind integer handles.
//
// Threading
// - Every call may be made from any thread. Every call sets the calling thread's
//   last error (SndErrorGetCode); each thread has its own current device
//   (SndSetDevice), which new channels belong to.
// - A decoding graph runs on whichever thread reads it: a device's render
//   callback, the "No sound" pull thread, or a thread calling SndChannelGetData.
//   Each channel has a short recursive spin lock, held while its data is made
//   and while a call changes it; a reading parent locks its children (mixer
//   before sources, split before its source), never the other way round.
// - Inside a device's render callback nothing allocates, blocks on a mutex or
//   does I/O: decoding streams are filled by their own read-ahead thread into a
//   lock-free ring (read there, an empty ring is a stall; read on any other
//   thread, the reader waits for the decoder); push streams hand over
//   pre-allocated blocks; a freed or auto-freed channel is destroyed later on
//   the library's sync thread.
// - All data is 32-bit float, interleaved; SND_SAMPLE_8BITS and 16-bit requests
//   are accepted and give float. Positions and lengths are bytes of float frames.
// - Mix-time syncs and DSP procedures run inside the mixing, on the reading
//   thread, with the channel's lock held: they may call this library (the lock
//   is recursive) but must not block. Deferred syncs run on the library's own
//   "SndSync" thread soon after the event.
// - Encoder taps (SndChannelSetTap) are single-producer rings written inside the
//   mixing and drained on the consumer's thread; a full ring drops data.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sound/snd_device.h" // TSndMethod
#include "platform/sound/snd_errors.h"
#include "platform/sound/snd_handle.h"

// Channel and stream flags.
constexpr uint32_t SND_SAMPLE_8BITS = 0x1;
constexpr uint32_t SND_SAMPLE_MONO = 0x2;
constexpr uint32_t SND_SAMPLE_LOOP = 0x4;
constexpr uint32_t SND_SAMPLE_FLOAT = 0x100;
constexpr uint32_t SND_SPLIT_SLAVE = 0x1000;     // the split only takes data other splits pulled
constexpr uint32_t SND_MIXER_END = 0x10000;      // the mixer ends when it has no active sources
constexpr uint32_t SND_MIXER_NONSTOP = 0x20000;  // the mixer makes silence rather than stalling
constexpr uint32_t SND_STREAM_PRESCAN = 0x20000; // exact length and sample-accurate seeking
constexpr uint32_t SND_STREAM_AUTOFREE = 0x40000;
constexpr uint32_t SND_STREAM_BLOCK = 0x100000;
constexpr uint32_t SND_STREAM_DECODE = 0x200000;
constexpr uint32_t SND_STREAM_STATUS = 0x800000;
constexpr uint32_t SND_ASYNCFILE = 0x40000000;
constexpr uint32_t SND_UNICODE = 0x80000000;

// Mixer source flags.
constexpr uint32_t SND_MIXER_CHAN_LIMIT = 0x4000; // the mixer makes no more than this source delivers
constexpr uint32_t SND_MIXER_CHAN_PAUSE = 0x20000;
constexpr uint32_t SND_MIXER_CHAN_AUTOFREE = 0x40000; // freed when it ends or is removed, and with the mixer
constexpr uint32_t SND_MIXER_CHAN_DOWNMIX = 0x400000;
constexpr uint32_t SND_MIXER_CHAN_NORAMPIN = 0x800000;

// Stream procedure result flag, and SndStreamPutData's end flag.
constexpr uint32_t SND_STREAMPROC_END = 0x80000000;

// Attributes.
enum TSndAttrib : int { sndAttribFreq = 1, sndAttribVol = 2, sndAttribPan = 3 };

// Sync kinds and modifiers.
constexpr uint32_t SND_SYNC_POS = 0;
constexpr uint32_t SND_SYNC_END = 2;
constexpr uint32_t SND_SYNC_META = 4;
constexpr uint32_t SND_SYNC_SLIDE = 5;
constexpr uint32_t SND_SYNC_STALL = 6; // data 0 = stalled, 1 = resumed
constexpr uint32_t SND_SYNC_FREE = 8;
constexpr uint32_t SND_SYNC_OGG_CHANGE = 12;
constexpr uint32_t SND_SYNC_MIXTIME = 0x40000000;
constexpr uint32_t SND_SYNC_ONETIME = 0x80000000;

// SndChannelGetData length flags. FFT data: magnitudes over a Hann window of the channels' mean,
// scaled so that a sine of amplitude A on a bin reads A.
constexpr uint32_t SND_DATA_AVAILABLE = 0;
constexpr uint32_t SND_DATA_FFT512 = 0x80000000;  // 256 magnitudes
constexpr uint32_t SND_DATA_FFT1024 = 0x80000001; // 512 magnitudes
constexpr uint32_t SND_DATA_FFT2048 = 0x80000002; // 1024 magnitudes
constexpr uint32_t SND_DATA_FLOAT = 0x40000000;

// SndChannelGetLevel flags.
constexpr uint32_t SND_LEVEL_MONO = 1;
constexpr uint32_t SND_LEVEL_STEREO = 2;
constexpr uint32_t SND_LEVEL_RMS = 4;

// SndChannelIsActive answers.
enum TSndActive : int { sndActiveStopped = 0, sndActivePlaying = 1, sndActiveStalled = 2, sndActivePaused = 3 };

// SndStreamGetFilePosition modes.
enum TSndFilePos : int {
    sndFilePosCurrent = 0,
    sndFilePosDownload = 1,
    sndFilePosEnd = 2,
    sndFilePosStart = 3,
    sndFilePosConnected = 4,
    sndFilePosBuffer = 5,
    sndFilePosCapacity = 6, // size of the download buffer (of a file: its length)
};

// Options (SndSetConfig). Numbers the settings code passes through unchanged.
enum TSndConfig : int {
    sndConfigBuffer = 0,     // playback buffer, ms
    sndConfigCurve = 7,      // logarithmic volume curve
    sndConfigFloatDsp = 9,   // always float here
    sndConfigNetBuffer = 12, // ms
    sndConfigNetPrebuf = 15, // percent
    sndConfigNetAgent = 16,  // string
    sndConfigNetProxy = 17,  // string
    sndConfigNetPlaylist = 21,
    sndConfigDevDefault = 36,
    sndConfigNetTimeout = 37,       // ms
    sndConfigSrcQuality = 43,       // 0 linear .. 4 best
    sndConfigAsyncFile = 45,        // bytes of read-ahead per decoding stream
    sndConfigSplitBuffer = 0x10610, // ms a split may buffer before it drops
    sndConfigCastProxy = 0x10311,   // string
    sndConfigMidiFont = 0x10403,    // string
};

// Channel information.
struct TSndChannelInfo
{
    int Freq = 0;
    int Chans = 0;
    uint32_t Flags = 0;
    int CType = 0;    // stream type (decoder's code; SND_CTYPE_* for our own kinds)
    int OrigRes = 32; // bits per sample delivered: always float
    QString FileName;
};
constexpr int SND_CTYPE_STREAM = 0x10000 + 0xFFFF; // push, procedure and dummy streams
constexpr int SND_CTYPE_MIXER = 0x10800;
constexpr int SND_CTYPE_SPLIT = 0x10801;
constexpr int SND_CTYPE_RECORD = 2;

// Device information (device 0 is "No sound").
struct TSndDevice
{
    QString Name;
    QString Id; // stable across restarts
    bool Enabled = true, IsDefault = false, Initialized = false, IsInput = false, IsLoopback = false;
};

// Callbacks. None of them may throw.
using TSndSyncProc = void (*)(TSndHandle sync, TSndHandle channel, uint32_t data, void* user);
using TSndDspProc = void (*)(TSndHandle dsp, TSndHandle channel, float* buffer, int bytes, void* user);
// Fill up to `bytes` bytes of float frames; return the bytes written, | SND_STREAMPROC_END at the end.
using TSndStreamProc = uint32_t (*)(TSndHandle channel, float* buffer, uint32_t bytes, void* user);
// Header lines of a URL stream (data = the line, bytes > 0) and, with bytes = 0, the end of the headers.
using TSndDownloadProc = void (*)(const void* data, int bytes, void* user);
using TSndRecordProc = void (*)(TSndHandle record, const float* buffer, int bytes, void* user);

// Global.
// The library's log: one line per call, from the thread that has something to say (never a real-time
// one); the procedure must be thread-safe. Without one, lines go to qWarning.
using TSndLogProc = void (*)(const QString& line, void* user);
void SndSetLogProc(TSndLogProc proc, void* user);
// Raises the calling thread, one that carries the mix to an output, to real-time scheduling where
// the system allows it; where not, logs once why and leaves it at the process's priority. Call it
// before the thread's work starts (it may log).
bool SndRaiseAudioThread();
int SndErrorGetCode();
bool SndSetConfig(int option, int value);
int SndGetConfig(int option);
bool SndSetConfigStr(int option, const QString& value);
QString SndGetConfigStr(int option);
// Open handles: channels, and the syncs, DSPs and taps on them. Any thread.
int SndGetHandleCount();
// Processor load in percent: the busy share of the mixing threads (device callbacks and the
// "No sound" drain) since the previous call, at least 100 ms before (closer calls repeat the last
// figure), plus the JACK server's load while a channel device is open. Any thread.
float SndGetCPU();

// Devices. The device number carries its method: SndDeviceNumber(method, index).
// Index 0 is "No sound" for every method; 1.. are the method's outputs as listed.
int SndDeviceNumber(int method, int index);
bool SndGetDeviceInfo(int device, TSndDevice* info);
bool SndInit(int device, int rate, uint32_t flags, int bufferMs = 0); // sndErrAlready when already initialised
bool SndFree();                                                       // frees the current device
bool SndSetDevice(int device);                                        // this thread's current device
int SndGetDevice();
bool SndDeviceFailed(int device);
bool SndSetDeviceVolume(int device, float volume);
float SndGetDeviceVolume(int device);

// Streams.
TSndHandle SndStreamCreatePush(int rate, int chans, uint32_t flags);
TSndHandle SndStreamCreateProc(int rate, int chans, uint32_t flags, TSndStreamProc proc, void* user);
TSndHandle SndStreamCreateDummy(int rate, int chans, uint32_t flags);
TSndHandle SndStreamCreateFile(const QString& path, int64_t offset, int64_t length, uint32_t flags);
// cancel, when given, is polled while the connection is made: true gives up soon (sndErrTimeout).
TSndHandle SndStreamCreateUrl(const QString& url, uint32_t flags, TSndDownloadProc proc, void* user,
                              std::shared_ptr<const std::atomic<bool>> cancel = nullptr);
class TSndByteSource;
TSndHandle SndStreamCreateUser(std::unique_ptr<TSndByteSource> source, uint32_t flags);
// Appends float frames; bytes | SND_STREAMPROC_END marks the end of the data. Answers the bytes queued.
// With no buffer and 0 bytes it only answers the queued amount.
int64_t SndStreamPutData(TSndHandle stream, const void* buffer, uint32_t bytes);
int64_t SndStreamGetFilePosition(TSndHandle stream, int mode);
QStringList SndChannelGetTags(TSndHandle stream, int kind); // kind: TSndTagKind
bool SndStreamFree(TSndHandle channel);

// Mixers.
TSndHandle SndMixerCreate(int rate, int chans, uint32_t flags);
bool SndMixerAddChannel(TSndHandle mixer, TSndHandle channel, uint32_t flags);
// start: delay in the mixer's bytes before the source starts; length: mixer bytes it plays (0 = to its end).
bool SndMixerAddChannelEx(TSndHandle mixer, TSndHandle channel, uint32_t flags, int64_t start, int64_t length);
// Starts the channel on the mixer frame where `anchor` (a source of the mixer, or of a mixer below it) plays
// anchorBytes, a position in its own bytes; computed under the mixer's lock, so that is exact to the frame. It
// starts at once when the anchor is not below the mixer, has ended or is past that position, and never later
// than SND_JOIN_MAXDELAY_MS from now (a seek back or a pause of the anchor cannot hold it back for long).
bool SndMixerAddChannelAt(TSndHandle mixer, TSndHandle channel, uint32_t flags, TSndHandle anchor, int64_t anchorBytes);
constexpr int SND_JOIN_MAXDELAY_MS = 1000;
bool SndMixerRemoveChannel(TSndHandle channel);
TSndHandle SndMixerGetMixer(TSndHandle channel);
uint32_t SndMixerChannelFlags(TSndHandle channel, uint32_t flags, uint32_t mask); // answers the new flags, -1 on error
int64_t SndMixerChannelGetPosition(TSndHandle channel);                           // in the source's own bytes
struct TSndEnvNode
{
    int64_t Pos; // bytes of the mixer's format, counted from when the envelope is set, as the source plays
    float Value;
};
bool SndMixerChannelSetEnvelope(TSndHandle channel, const TSndEnvNode* nodes, int count); // count 0 removes
int64_t SndMixerChannelGetEnvelopePos(TSndHandle channel, float* value);

// Splitters.
TSndHandle SndSplitCreate(TSndHandle source, uint32_t flags);
bool SndSplitReset(TSndHandle handle);                      // a split, or every split of a source: drop buffered data
bool SndSplitResetEx(TSndHandle handle, int64_t keepBytes); // keep the newest bytes already buffered
int64_t SndSplitGetAvailable(TSndHandle split);

// Channels.
bool SndChannelGetInfo(TSndHandle channel, TSndChannelInfo* info);
int64_t SndChannelGetLength(TSndHandle channel);   // bytes, -1 unknown
int64_t SndChannelGetPosition(TSndHandle channel); // bytes
bool SndChannelSetPosition(TSndHandle channel, int64_t bytes);
double SndChannelBytes2Seconds(TSndHandle channel, int64_t bytes);
int64_t SndChannelSeconds2Bytes(TSndHandle channel, double seconds);
// Float samples: length = bytes | SND_DATA_FLOAT; or an FFT kind (SND_DATA_FFT*). Answers bytes, -1 on error.
int SndChannelGetData(TSndHandle channel, void* buffer, uint32_t length);
bool SndChannelGetLevel(TSndHandle channel, float* levels, float seconds, uint32_t flags);
uint32_t SndChannelFlags(TSndHandle channel, uint32_t flags, uint32_t mask);
bool SndChannelPlay(TSndHandle channel, bool restart);
bool SndChannelStop(TSndHandle channel);
bool SndChannelPause(TSndHandle channel);
int SndChannelIsActive(TSndHandle channel);
bool SndChannelSetDevice(TSndHandle channel, int device);
int SndChannelGetDevice(TSndHandle channel);
bool SndChannelFree(TSndHandle channel);

// Attributes.
bool SndChannelSetAttribute(TSndHandle channel, int attrib, float value);
bool SndChannelGetAttribute(TSndHandle channel, int attrib, float* value);
bool SndChannelSlideAttribute(TSndHandle channel, int attrib, float value, int ms);
bool SndChannelIsSliding(TSndHandle channel, int attrib);

// Syncs.
TSndHandle SndChannelSetSync(TSndHandle channel, uint32_t type, int64_t param, TSndSyncProc proc, void* user);
bool SndChannelRemoveSync(TSndHandle channel, TSndHandle sync);

// DSP procedures and effects, in one order: highest priority first, equal priority in order of setting.
TSndHandle SndChannelSetDSP(TSndHandle channel, TSndDspProc proc, void* user, int priority);
bool SndChannelRemoveDSP(TSndHandle channel, TSndHandle dsp);

enum TSndFxType : int {
    sndFxVolume = 0x10003,
    sndFxPeakEq = 0x10004,
    sndFxLpf = 0x10006,
    sndFxCompressor = 0x10011,
    sndFxBiquad = 0x10013,
};
constexpr int SND_FX_CHANALL = -1; // lChannel: all channels; otherwise bit 0 = channel 1, bit 1 = channel 2 ...
enum TSndBiquadType : int {
    sndBqfLowpass = 0,
    sndBqfHighpass = 1,
    sndBqfBandpass = 2,
    sndBqfBandpassQ = 3,
    sndBqfNotch = 4,
    sndBqfAllpass = 5,
    sndBqfPeakingEq = 6,
    sndBqfLowShelf = 7,
    sndBqfHighShelf = 8,
};
struct TSndFxBiquad
{
    int lFilter = sndBqfLowpass;
    float fCenter = 200;  // Hz
    float fGain = 0;      // dB (peaking and shelves)
    float fBandwidth = 1; // octaves; used when fQ is 0
    float fQ = 0;
    float fS = 0; // shelf slope; used when non-zero
    int lChannel = SND_FX_CHANALL;
};
struct TSndFxLpf
{
    float fResonance = 1; // 1 = flat (Butterworth)
    float fCutOffFreq = 1000;
    int lChannel = SND_FX_CHANALL;
};
struct TSndFxPeakEq
{
    int lBand = 0;        // bands are added as they are first set; -1 in get/set = band 0
    float fBandwidth = 1; // octaves; used when fQ is 0
    float fQ = 0;
    float fCenter = 1000; // Hz
    float fGain = 0;      // dB
    int lChannel = SND_FX_CHANALL;
};
struct TSndFxCompressor
{
    float fGain = 0;        // output gain, dB
    float fThreshold = -15; // dB
    float fRatio = 3;
    float fAttack = 10;   // ms
    float fRelease = 200; // ms
    int lChannel = SND_FX_CHANALL;
};
struct TSndFxVolume
{
    float fVolume = 1;
    int lChannel = 0; // 0 = all channels
};
TSndHandle SndChannelSetFX(TSndHandle channel, int type, int priority);
bool SndChannelRemoveFX(TSndHandle channel, TSndHandle fx);
bool SndFXSetParameters(TSndHandle fx, const void* params); // the struct of its type
bool SndFXGetParameters(TSndHandle fx, void* params);       // TSndFxPeakEq: lBand selects the band
bool SndFXReset(TSndHandle fx);

// Encoder taps: a lock-free ring of the channel's float data after its DSP and effects.
TSndHandle SndChannelSetTap(TSndHandle channel, int capacityBytes);
int SndTapRead(TSndHandle tap, void* buffer, int bytes); // bytes read, never blocks
int64_t SndTapDropped(TSndHandle tap);                   // bytes dropped because the ring was full
bool SndTapFree(TSndHandle tap);

// Pull outputs: a device stream whose real-time callback fills each buffer itself, typically with
// SndChannelGetData of a decoding mixer or split. The callback must not block or allocate; it answers
// the bytes it filled (the rest is played as silence).
using TSndOutputProc = int (*)(float* buffer, int bytes, void* user);
TSndHandle SndOutputOpen(int device, int rate, int chans, int bufferMs, TSndOutputProc proc, void* user);
bool SndOutputStart(TSndHandle output);
bool SndOutputStop(TSndHandle output);
bool SndOutputIsStarted(TSndHandle output);
bool SndOutputFailed(TSndHandle output); // the device stopped working
bool SndOutputGetInfo(TSndHandle output, int* rate, int* chans);
bool SndOutputFree(TSndHandle output);

// Recording.
bool SndRecordGetDeviceInfo(int device, TSndDevice* info);
TSndHandle SndRecordStart(int device, int rate, int chans, TSndRecordProc proc, void* user);
bool SndRecordStop(TSndHandle record);
