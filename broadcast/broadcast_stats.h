#pragma once

// The listener statistics reader: one worker thread asks every enabled output's server (or
// the sound library's cast, or the built-in server's own count) for its listeners every 10 s,
// writes each output's counts and error text, keeps one history point per output per minute,
// and keeps the process-wide total of the last cycle and the peak since start.
//
// Threads: StartStatsReader / StopStatsReader on the main thread; the reader thread; any
// thread reads the total and the peak (their own reader-writer lock). Output fields are read
// and written under the broadcast lock, never held during a request.
#include "foundation/tdatetime.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TPlayerIni;
class TBroadcastSettings;
class TBroadcastOutput;

// Main thread. Creates and starts the reader thread unless one runs.
void StartStatsReader(TPlayerIni* APlayerIni);
// Main thread. Ends the thread (its requests in flight are aborted) and waits up to 250 ms;
// a thread still running then is handed to TerminateThreadInBackground. Leaves no thread.
void StopStatsReader();
bool StatsReaderRunning(); // main thread
// How many times StopStatsReader had to hand the thread to the background, and how many
// cycles the reader has completed (diagnostics and tests). Any thread.
int StatsReaderBackgroundStops();
int StatsReaderCycles();

// The reader's pause between cycles and its requests' connect and read time-outs (tests
// shorten them before the reader starts).
struct TStatsReaderTimings
{
    int CycleWaitMs = 10000;
    int RequestTimeoutMs = 12000;
};
void SetStatsReaderTimings(const TStatsReaderTimings& ATimings);
TStatsReaderTimings StatsReaderTimings();

// One polling cycle over the outputs of ASettings: every enabled output read at once, results
// written back in index order under the broadcast lock (only to outputs still the ones read),
// one history point per output per minute of StatsNow(). Returns the cycle's listener total.
// AStop (may be null) ends it early: then nothing is written. The reader thread's body; tests
// call it directly.
int ReadStatsCycle(TBroadcastSettings* ASettings, const std::atomic<bool>* AStop);

// Any thread: under the read side of the total/peak lock.
int32_t GetTotalListeners();
int32_t GetPeakListeners();
// Any thread: under the write side.
void SetTotalListeners(int32_t AValue);
void SetPeakListeners(int32_t AValue);

// The local clock of the reader's history points and of the statistics pane (tests set
// another one before the reader starts; null restores the real clock). Any thread.
using TStatsClock = std::function<TDateTime()>;
void SetStatsClock(TStatsClock AClock);
TDateTime StatsNow();

// Raised when the sound library gives no statistics for the output's cast.
class EStatParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The XML answers: the first non-blank content of each named element (names without
// regard to case), empty for a name never found; and the listeners of one Icecast mount
// in /admin/stats (0 when the mount or its count is missing). A document that breaks off
// keeps what was read before.
QStringList StatsXmlValues(const QByteArray& AXml, const QStringList& ANames);
int StatsXmlMountListeners(const QByteArray& AXml, const QString& AMount);
// A count: 0 for missing or non-numeric text.
int StatsCount(const QString& AText);

struct TNetHttpRequest;
struct TNetHttpResult;

// Reads one output; one instance per output per cycle.
class TStatReader
{
public:
    // The settings whose outputs are read (null: those given to StartStatsReader).
    explicit TStatReader(TBroadcastSettings* ASettings = nullptr);

    // Copies output AIndex under the broadcast lock: 2 no such output, 1 the output is
    // disabled or broadcasting is off, 0 ready to read.
    int SetStatsServer(int AIndex);
    // Performs the reading, holding no lock; never raises. AAbort ends a request early.
    void ReadStatsInfo(const std::atomic<bool>* AAbort = nullptr);
    // Reads all of them at once: every request at the same time, so the call lasts as long as
    // the slowest; AAbort drops the requests in flight. No lock held; never raises.
    static void ReadAll(const std::vector<TStatReader*>& AReaders, const std::atomic<bool>* AAbort);
    // The caller holds the broadcast lock.
    bool EncoderValid(int I) const;
    void UpdateEncoderData(int AIndex);

    TBroadcastSettings* FSettings;
    TBroadcastOutput* FInEncoder = nullptr;
    int FInEncoderID = -1; // with the pointer: a new output at a freed one's address is another
    uint32_t FhEncoder = 0;
    QString FServer;
    QString FPassword;
    QString FRelayServer;
    QString FRelayMount;
    int FRelayType = -1;
    int FListeners = 0;
    int FPeakListeners = -1;
    bool FIntSrv = false;
    QString FStatError;

private:
    enum TAnswerKind { akNone, akShoutcast, akIceStats, akIceListClients, akCast };
    // Resets the reading and says what it needs: a request (filled in), the cast's statistics
    // or nothing.
    TAnswerKind Prepare(TNetHttpRequest& ARequest);
    void TakeAnswer(TAnswerKind AKind, const TNetHttpResult& AResult);
    void ReadCast();
};
