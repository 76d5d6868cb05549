#pragma once

// The built-in stream server of "[I" outputs: started on an output's encoder from the output's
// set-up thread; listeners connect to it directly. The client callback counts them on the
// output under the broadcast lock and writes the server log.
#include "platform/sound/snd_handle.h"

#include <QString>

class TBroadcastOutput;

// The set-up thread's connect step for a "[I" output, with its private copy of the output.
// True when the server listens; false with the sound library's error code set otherwise.
// "[IL]" listens on loopback only, any other letter on every interface.
bool StartInternalServer(TSndHandle encoder, const TBroadcastOutput& output);

// Bytes of the server's buffer, and of its burst: 2 × (rate × bufferMs / 1000 / 8) KiB, the
// kilobytes rounded half to even, rate iBitrate or 1400 for FLAC.
int InternalServerBufferSize(const TBroadcastOutput& output, int bufferMs);
// Field 2 of a server text ("[IA]:8000:100"): the listener limit, 0 (none) when missing or
// not a number.
int InternalServerListenerLimit(const QString& server);

// The server's client callback, on the sound library's server thread: finds the output whose
// hEncoder is the handle under the broadcast lock, counts the listener against its limit and
// sets the response head. Server-log lines are queued after the lock is released.
bool InternalServerClientProc(TSndHandle handle, bool connect, const char* client, char* headers, void* user);

// "Log/internalserver.txt" in the data folder: "yyyy-mm-dd hh:nn:ss", TAB, the event, CR LF,
// UTF-8 without byte-order mark. Lines are queued for the logger's writer thread, which
// appends them and rotates the file by size. Any thread.
class TIntServerLog
{
public:
    static void Log(const QString& S);
    // Waits until the lines queued so far are written (shutdown, tests); false on time-out.
    static bool WaitWritten(int timeoutMs);
    // Writes what is queued and stops the writer (shutdown); a later Log starts it again.
    static void Close();

    static constexpr int MaxSizeMB = 3;
};
