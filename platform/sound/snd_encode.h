#pragma once

// Encoders and casting of the sound library.
//
// An encoder sits on a channel: whatever is read from the channel (SndChannelGetData, after
// its DSP and effects) goes, as 16-bit little-endian PCM clipped from float, to the standard
// input of a command-line encoder, whose standard output is read back and delivered to the
// attached sinks (snd_encsink.h) and to the encoder's cast, if any. A user encoder hands the
// PCM to a procedure instead.
//
// Threading
// - Every call may be made from any thread; each sets the caller's last error.
// - The channel's reader never waits for the encoder: PCM goes into a bounded queue, which a
//   writer thread of the encoder empties into the program; a full queue drops and counts
//   (SND_ENCODE_COUNT_QUEUE_FAIL). SND_ENCODE_COUNT_QUEUE tells a reader how far behind the
//   program is, so it can hold back itself.
// - A reader thread of the encoder takes the program's output; a cast sends it from the
//   library's casting thread ("SndCast", Boost.Asio), so neither a stalled program nor a
//   stalled server holds up the channel's reader.
// - Notifications run on the library's notification thread ("SndEncNotify"), one at a time;
//   the procedure may stop or free the encoder. None arrives after SndEncodeStop returned.
// - SndEncodeStop returns at once: the program gets its queued input and the end of its
//   input, and is waited for (and killed after a few seconds) in the background.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/types.h>

#include "platform/sound/snd_handle.h"

// SndEncodeStart flags.
constexpr uint32_t SND_ENCODE_NOHEAD = 0x1;          // no WAV header (there never is one here)
constexpr uint32_t SND_ENCODE_FP_16BIT = 0x4;        // 16-bit samples (the only form here)
constexpr uint32_t SND_ENCODE_PAUSE = 0x20;          // started paused
constexpr uint32_t SND_ENCODE_CAST_NOLIMIT = 0x1000; // casting not limited to real time (always so here)
constexpr uint32_t SND_ENCODE_AUTOFREE = 0x40000;    // stopped when the channel is freed
constexpr uint32_t SND_ENCODE_UNICODE = 0x80000000;  // the command line is UTF-16 (always so here)

// Notification statuses.
constexpr uint32_t SND_ENCODE_NOTIFY_ENCODER = 1;           // the encoder program ended
constexpr uint32_t SND_ENCODE_NOTIFY_CAST = 2;              // the server connection was lost
constexpr uint32_t SND_ENCODE_NOTIFY_CAST_TIMEOUT = 0x10000; // the server took nothing for the cast time-out: data dropped
constexpr uint32_t SND_ENCODE_NOTIFY_FREE = 0x10002;         // the encoder was terminated with its channel

// SndEncodeGetCount kinds.
enum TSndEncodeCount : int {
    sndEncodeCountIn = 0,        // PCM bytes taken from the channel
    sndEncodeCountOut = 1,       // encoded bytes from the program
    sndEncodeCountQueue = 2,     // PCM bytes waiting for the program
    sndEncodeCountCast = 3,      // bytes sent to the server
    sndEncodeCountQueueLimit = 4, // the queue's capacity
    sndEncodeCountQueueFail = 5, // PCM bytes dropped because the queue was full
    sndEncodeCountCastDropped = 6, // encoded bytes dropped because the server took nothing
};

// SndEncodeIsActive answers.
enum TSndEncodeActive : int { sndEncodeStopped = 0, sndEncodeActive = 1, sndEncodePaused = 3 };

// Server kinds of a cast (from the server text, see SndEncodeCastInit).
enum TSndCastKind : int { sndCastShoutcast = 0, sndCastIcecast = 1, sndCastShoutcast2 = 2 };

// PCM of a user encoder: 16-bit interleaved, `bytes` long. On the channel's reader; must not block.
using TSndEncodeProc = void (*)(TSndHandle encoder, TSndHandle channel, const void* buffer, uint32_t bytes, void* user);
using TSndEncodeNotifyProc = void (*)(TSndHandle encoder, uint32_t status, void* user);

// Starts a command-line encoder on a channel (a Windows-style command line, split with the
// Windows quoting rules, never through a shell). The program: a Windows name ("lame.exe",
// "oggenc2.exe", "ffmpeg.exe", "flac.exe", "opusenc.exe", any "x.exe") maps to the Debian
// program; it is looked for in its own folder, then on the PATH. 0 on failure: sndErrFileOpen
// when the program cannot start, sndErrHandle for a bad channel.
TSndHandle SndEncodeStart(TSndHandle channel, const QString& cmdline, uint32_t flags);
// The program SndEncodeStart runs for a command line's first argument, by the rules above
// (arg0 itself when nothing better is found).
QString SndEncodeResolveProgram(const QString& arg0);
// A user encoder: the procedure receives the PCM.
TSndHandle SndEncodeStartUser(TSndHandle channel, uint32_t flags, TSndEncodeProc proc, void* user);
// Replaces the encoder's program by a new one (same rules as SndEncodeStart) at the next chunk of
// PCM: the running program gets the end of its input and delivers the rest of its output, then
// the new one takes the following samples, and its output goes on to the same sinks and cast.
// Returns at once; a program that cannot start is reported as the encoder ending.
bool SndEncodeRestartProgram(TSndHandle encoder, const QString& cmdline);
bool SndEncodeSetPaused(TSndHandle encoder, bool paused);
bool SndEncodeStop(TSndHandle encoder);
// Ends the program's input and waits (at most timeoutMs) until it has delivered all its output
// and ended, then stops the encoder: for a recording that must be complete. Blocks.
bool SndEncodeStopWait(TSndHandle encoder, int timeoutMs);
int SndEncodeIsActive(TSndHandle encoder); // TSndEncodeActive; stopped once the program has ended
// Null removes the notification.
bool SndEncodeSetNotify(TSndHandle encoder, TSndEncodeNotifyProc proc, void* user);
int64_t SndEncodeGetCount(TSndHandle encoder, int kind); // -1 on error
TSndHandle SndEncodeGetChannel(TSndHandle encoder);
pid_t SndEncodeGetProcess(TSndHandle encoder); // 0 for a user encoder or on error

// Casting. The server text: "host:port" SHOUTcast v1 (the source connects to port + 1),
// "host:port,sid" SHOUTcast v2, "host:port/mount" (or anything else) Icecast, which is tried
// by HTTP PUT and then by the older SOURCE method. pass: "user:password" or a password (user
// "source"). The texts are sent as they are given (the caller encodes them); headers: extra
// header lines, each ending in CR LF. Blocks until the server answered, at most the network
// time-out (sndConfigNetTimeout) per step; through the casting proxy (sndConfigCastProxy,
// "[user:pass@]host:port", HTTP CONNECT) when one is set. False with sndErrFileOpen (no
// connection), sndErrTimeout, sndErrCastDenied (refused: password or mount), sndErrIllParam
// (bad server text), sndErrUnknown (the server answered something else).
bool SndEncodeCastInit(TSndHandle encoder, const QByteArray& server, const QByteArray& pass,
                       const QByteArray& content, const QByteArray& name, const QByteArray& url,
                       const QByteArray& genre, const QByteArray& desc, const QByteArray& headers, int bitrate,
                       bool pub);
// The title (and URL) of the stream: Icecast /admin/metadata, SHOUTcast v1 /admin.cgi, SHOUTcast
// v2 in-band metadata; an encoder without a cast gives it to its sinks (the built-in server).
// Blocks for the administration request.
bool SndEncodeCastSetTitle(TSndHandle encoder, const QByteArray& title, const QByteArray& url);
// SHOUTcast v2 binary metadata (type 0x4000 and up, e.g. artwork); split into messages as needed.
bool SndEncodeCastSendMeta(TSndHandle encoder, uint32_t type, const QByteArray& data);
// Statistics of the cast's server: SHOUTcast admin.cgi XML, Icecast listclients of the mount,
// or Icecast server statistics. pass: "user:password" or a password (user "admin"); empty, the
// cast's own password (user "source" unless it names one). Blocks.
enum TSndCastStats : int { sndStatsShout = 0, sndStatsIce = 1, sndStatsIceServer = 2 };
QByteArray SndEncodeCastGetStats(TSndHandle encoder, int type, const QByteArray& pass);
