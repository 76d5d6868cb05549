#pragma once

// The append-only text log file. Callers on any thread queue one line at a time;
// the writer thread "LogWriter" appends whatever is queued in one write, so callers
// never wait for the disk. Optional time prefix and size-based rotation.
//
// A failed write is kept and tried again (about once a second), and reported once
// through the error handler when writing starts to fail. The queue is bounded:
// lines that find it full are dropped, counted, and the count is written to the
// file and reported.

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

class TLogWriter;

class ELogError : public std::runtime_error
{
public:
    explicit ELogError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

enum class TLogEncoding { UTF8, UTF16LE, Ansi, UTF8NoBom };

// Receives a write error's text on the writer thread.
using TLogErrorHandler = std::function<void(const QString& Text)>;

class TLog
{
public:
    static constexpr int MaxQueuedLines = 100000;

    // MaxSize in MB (1048576 bytes); 0 or less: no limit. AnsiCodePage only for
    // TLogEncoding::Ansi (0: the process-wide code page). Starts the writer.
    TLog(const QString& FileName, TLogEncoding Encoding, int MaxSize, int AnsiCodePage = 0);
    // Stops the writer in the background: it writes what was queued before, and
    // the caller waits for that at most 2000 ms.
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Queues S, with "[yyyy-mm-dd hh:nn:ss] " of the local clock in front when
    // AppendDateTime. Any thread.
    void Log(const QString& S, bool AppendDateTime = false);
    const QString& FileName() const { return FFN; }

    // Waits until every line queued before the call has been written or given up;
    // false on time-out.
    bool WaitIdle(int TimeoutMs);
    // Replaces the default handler (ReportError, or a warning on standard error
    // when the program log cannot take it). Set it before logging.
    void SetErrorHandler(TLogErrorHandler Handler);

private:
    TLogWriter* LW = nullptr;
    QString FFN;
};

// Size of the file, opened for reading; 0 when it cannot be opened.
int64_t GetLogFileSize(const QString& FileName);
// "<name>_prv<ext>"; a name without extension gets "_prv" at its end.
QString GetPreviousLogName(const QString& FileName);
// When the file is larger than MaxSize MB, moves it to GetPreviousLogName (an
// older one there is replaced). Failures are silent: the next call tries again.
void RotateLogFile(const QString& FileName, int MaxSize);
