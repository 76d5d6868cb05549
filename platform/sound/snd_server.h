#pragma once

// The built-in stream server: serves an encoder's output over HTTP straight to listeners.
//
// Threading
// - All servers of the process run on one thread, "SndServer" (asynchronous sockets, never a
//   thread per listener). The client procedure runs there.
// - The encoder's data reaches the server through its encoded-data sink (snd_encsink.h): the
//   reader thread copies each chunk into the server's ring under a short lock and returns; it
//   never waits on a listener. Listeners read the ring each at its own position, and are sent
//   what they are due in pieces of at least 8 KB or after half a second, whichever comes
//   first (a send per listener for every small encoder chunk costs more than it is worth).
// - The server is freed with its encoder (SndEncodeSinksClose). That call only schedules the
//   shutdown on the server thread and never waits for it, so it may be made while a lock is
//   held that the client procedure takes. Listeners are closed then, without what they were
//   not yet sent, and the procedure hears of each accepted one leaving; the user value must
//   outlive those calls.
#include <QString>
#include <cstdint>

#include "platform/sound/snd_handle.h"

// SndServerInit flags.
constexpr uint32_t SND_SERVER_META = 2;      // ICY metadata for listeners that ask ("Icy-MetaData: 1")
constexpr uint32_t SND_SERVER_LOCAL = 0x100; // listen on loopback only (127.0.0.1 and ::1)

// Room for a response head, the terminating NUL included.
constexpr int SND_SERVER_HEAD_MAX = 1024;
// Bytes of audio between two metadata blocks for a listener that asked for metadata.
constexpr int SND_SERVER_METAINT = 8192;

// Called on the server thread for a listener that connects (connect true, after its request
// head was read and found to be a GET) and for an accepted listener that leaves (connect
// false). client: "address:port". headers: for a connecting listener the response head to be
// sent (NUL-terminated, SND_SERVER_HEAD_MAX bytes of room), which the procedure may replace;
// nullptr for a leaving one. The answer accepts (true) or refuses (false) a connecting
// listener; a refused one is sent the head and closed. Must not call SndServerInit.
using TSndServerClientProc = bool (*)(TSndHandle encoder, bool connect, const char* client, char* headers, void* user);

// Starts a server on the encoder, listening on port (decimal text; "0" takes a free port).
// buffer: how far, in bytes, a listener may fall behind the newest data before it is dropped
// (the server keeps that much). burst: how much of the newest data a new listener gets at once
// (at most buffer). Answers the port listened on, 0 on failure with the error code set:
// sndErrHandle (no such encoder), sndErrAlready (it has a server), sndErrIllParam (port or
// sizes), sndErrBusy (the port is in use), sndErrUnknown.
//
// The server interleaves ICY metadata (with SND_SERVER_META) only for a listener that asked
// for it, and then always announces "icy-metaint" in the head it sends, whatever the client
// procedure wrote there; for any other listener it takes that line out. Titles are the ones
// set on the encoder (ISndEncodedSink::EncoderTitle, UTF-8); one that does not fit a block is
// cut at a character boundary.
int SndServerInit(TSndHandle encoder, const QString& port, uint32_t buffer, uint32_t burst, uint32_t flags,
                  TSndServerClientProc proc, void* user);
