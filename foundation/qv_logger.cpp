/*
 * Appends log lines to a file from a background thread, so that callers only queue text. TLog
 * hands lines to a TLogWriter, whose loop sleeps until woken, takes the whole queue, encodes it as
 * one block, appends it, rotates the file if it has grown too large and then releases the callers
 * in WaitIdle. The queue, the counters and the error handler are shared under L, while the pending
 * block belongs to the writer thread. A failed block is kept and retried; what is left when the
 * thread ends is reported as lost.
 */
#include "foundation/qv_logger.h"

#include "foundation/ansi_codepage.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "platform/sys/sys_thread.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int RetryIntervalMs = 1000;

void DefaultErrorHandler(const QString& text)
{
    try {
        ReportError(text);
    } catch (const std::exception&) {
        qWarning("%s", qPrintable(text));
    }
}

QByteArray Bom(TLogEncoding encoding)
{
    switch (encoding) {
    case TLogEncoding::UTF8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TLogEncoding::UTF16LE:
        return QByteArray("\xFF\xFE", 2);
    default:
        return QByteArray();
    }
}

// Appends data to the file, the byte-order mark first when the file is empty.
// Returns 0, or the errno of the failure with written set to the bytes of data
// that reached the file.
int AppendToFile(const QString& fileName, const QByteArray& bom, const QByteArray& data, qint64& written)
{
    written = 0;
    // Checked at each append, so a folder removed while the program runs is made again.
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        return errno ? errno : EIO;
    const QByteArray native = QFile::encodeName(fileName);
    // Opened by name each time, so the first append after a rotation starts a new file. O_APPEND
    // puts each write at the current end, even when another process has added to the file.
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    struct stat st;
    int error = 0;
    QByteArray block = data;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_size == 0)
        block.prepend(bom);
    // The mark counts in done but not in written: with a 3-byte mark and 50 bytes out, 47 are
    // data. Fewer bytes than the mark give 0.
    const qint64 prefix = block.size() - data.size();
    qint64 done = 0;
    while (!error && done < block.size()) {
        // write() may take only part of the block, so the loop goes on from done. EINTR means that
        // nothing was written yet, and the same call is repeated.
        ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && !error)
        error = errno;
    written = qMax<qint64>(0, done - prefix);
    return error;
}

} // namespace

// The thread behind TLog. FQueuedCount grows with each line handed in, FDoneCount as lines are
// written, dropped or given up; WaitIdle compares the two.
class TLogWriter final : public TThread
{
public:
    TLogWriter(const QString& FileName, TLogEncoding Encoding, int MaxSize, int AnsiCodePage)
        : TThread(QStringLiteral("LogWriter")), FFN(FileName), FMaxSize(MaxSize), FEncoding(Encoding),
          FCodePage(AnsiCodePage)
    {
    }
    // The thread has to end here, while the members Execute uses still exist; the base destructor
    // runs too late for that.
    ~TLogWriter() override { TerminateAndWait(); }

    void Enqueue(const QString& S, bool AppendDateTime)
    {
        {
            std::lock_guard lock(L);
            ++FQueuedCount;
            // A full queue turns the new line away instead of blocking the caller. The line counts
            // as done at once, since nothing will finish it later.
            if (Q.size() >= size_t(TLog::MaxQueuedLines)) {
                ++FDropped;
                ++FDoneCount;
            } else if (AppendDateTime) {
                // The time is that of queueing, not of writing. Both texts go into one arg() call,
                // so a "%1" inside S stays as it is.
                Q.push_back(QStringLiteral("[%1] %2").arg(FormatIsoDateTime(Now()), S));
            } else {
                Q.push_back(S);
            }
        }
        E.SetEvent();
    }

    bool WaitIdle(int TimeoutMs)
    {
        std::unique_lock lock(L);
        // Later lines do not raise the target: with 12 queued and 10 done, the wait ends once the
        // count reaches 12.
        const uint64_t target = FQueuedCount;
        return FIdle.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return FDoneCount >= target; });
    }

    void SetErrorHandler(TLogErrorHandler Handler)
    {
        std::lock_guard lock(L);
        FOnError = std::move(Handler);
    }

    void Wake() { E.SetEvent(); }

protected:
    void Execute() override
    {
        for (;;) {
            if (!Terminated())
                WaitForWork();
            // Everything queued before the terminate flag was set is taken below.
            const bool last = Terminated();
            const uint64_t done = Pass();
            // Checked after the write, so a file can pass the limit by its last block before it is
            // moved aside. A MaxSize of 0 or less turns rotation off.
            if (FMaxSize > 0)
                RotateLogFile(FFN, FMaxSize);
            // Waiters see the lines written and the file rotated.
            if (done > 0)
                MarkDone(done);
            if (last)
                break;
        }
        // Lines left after the last pass: those of a block that still fails, counted in full even
        // if partly written, and those queued since.
        uint64_t lost = FPendingLines;
        {
            std::lock_guard lock(L);
            lost += Q.size();
            Q.clear();
        }
        if (lost > 0) {
            Report(QStringLiteral("Log file \"%1\": %2 lines could not be written and are lost.")
                       .arg(QDir::toNativeSeparators(FFN))
                       .arg(lost));
            // Without this, callers in WaitIdle would sit out their timeout for lines that will
            // never be written.
            MarkDone(lost);
        }
    }

private:
    void WaitForWork()
    {
        if (FPending.isEmpty()) {
            E.WaitFor(INFINITE);
            return;
        }
        // While writing fails, retry at a steady pace however often lines arrive.
        const int64_t next = FLastAttempt + RetryIntervalMs;
        // Each new line can wake the writer early, so the remaining time is worked out again: 300
        // ms after a failed attempt, 700 are left. Termination ends the wait at once.
        for (int64_t now = TickCount64(); now < next && !Terminated(); now = TickCount64())
            E.WaitFor(int(next - now));
    }

    // Writes what is pending, and when that was a successful retry also what was
    // queued meanwhile (nothing else would wake the writer for it). The number of
    // lines finished.
    uint64_t Pass()
    {
        const bool retry = !FPending.isEmpty();
        uint64_t done = WriteOnce();
        if (retry && FPending.isEmpty())
            done += WriteOnce();
        return done;
    }

    uint64_t WriteOnce()
    {
        // A block left from a failure goes out before the queue is touched, which keeps the lines
        // in order.
        if (FPending.isEmpty())
            TakeQueued();
        if (FPending.isEmpty())
            return 0;
        FLastAttempt = TickCount64();
        qint64 written = 0;
        const int error = AppendToFile(FFN, Bom(FEncoding), FPending, written);
        if (error == 0) {
            const uint64_t done = FPendingLines;
            FPending.clear();
            FPendingLines = 0;
            FFailing = false;
            return done;
        }
        // Bytes that got through are removed, so the retry goes on from there and repeats nothing.
        // The line count stays until the whole block is in.
        FPending.remove(0, written);
        // One report for a run of failures; a successful write clears the flag, so the next
        // failure is reported again.
        if (!FFailing) {
            FFailing = true;
            Report(QStringLiteral("Cannot write log file \"%1\": %2")
                       .arg(QDir::toNativeSeparators(FFN), SysErrorMessage(error)));
        }
        return 0;
    }

    void TakeQueued()
    {
        std::deque<QString> lines;
        uint64_t dropped = 0;
        {
            std::lock_guard lock(L);
            // Swapping keeps the lock short: joining and encoding the lines do not hold up callers
            // in Enqueue.
            lines.swap(Q);
            dropped = FDropped;
            FDropped = 0;
        }
        QString text;
        for (const QString& line : lines) {
            text += line;
            text += QLatin1String("\r\n");
        }
        // The note follows the lines that had filled the queue. FPendingLines leaves it and the
        // dropped lines out, as Enqueue has already counted those as done.
        if (dropped > 0) {
            const QString note = QStringLiteral("%1 log lines were dropped: the log queue was full.").arg(dropped);
            text += note + QLatin1String("\r\n");
            Report(QStringLiteral("Log file \"%1\": %2").arg(QDir::toNativeSeparators(FFN), note));
        }
        FPending = Encode(text);
        FPendingLines = lines.size();
    }

    QByteArray Encode(const QString& text) const
    {
        switch (FEncoding) {
        case TLogEncoding::UTF16LE: {
            // No byte-order mark is asked for here: AppendToFile adds it, and only to an empty
            // file.
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            return encoder.encode(text);
        }
        case TLogEncoding::Ansi:
            return AnsiEncode(text, FCodePage);
        default:
            return text.toUtf8();
        }
    }

    void MarkDone(uint64_t count)
    {
        {
            // Changed under L so that a waiter between its test and its sleep cannot miss the
            // notification.
            std::lock_guard lock(L);
            FDoneCount += count;
        }
        FIdle.notify_all();
    }

    void Report(const QString& text)
    {
        TLogErrorHandler handler;
        {
            std::lock_guard lock(L);
            // Copied under L but called without it: a handler that logs a line itself comes back
            // to Enqueue, which would deadlock on L.
            handler = FOnError;
        }
        // An exception leaving this method would break off the writer's loop, so a throwing
        // handler costs only its report.
        try {
            (handler ? handler : DefaultErrorHandler)(text);
        } catch (...) {
            qWarning("%s", qPrintable(text));
        }
    }

    // Shared with the callers, under L.
    std::mutex L;
    std::condition_variable FIdle;
    std::deque<QString> Q;
    uint64_t FQueuedCount = 0;
    uint64_t FDoneCount = 0;
    uint64_t FDropped = 0;
    TLogErrorHandler FOnError;
    TEvent E{false, false};

    // The writer's own.
    const QString FFN;
    const int FMaxSize;
    const TLogEncoding FEncoding;
    const int FCodePage;
    QByteArray FPending; // encoded, not yet in the file
    uint64_t FPendingLines = 0;
    int64_t FLastAttempt = 0;
    bool FFailing = false;
};

TLog::TLog(const QString& FileName, TLogEncoding Encoding, int MaxSize, int AnsiCodePage) : FFN(FileName)
{
    LW = new TLogWriter(FileName, Encoding, MaxSize, AnsiCodePage);
    LW->Start();
}

TLog::~TLog()
{
    if (!LW)
        return;
    // The flag is set before the wake-up; the other way round, the writer could wake, find no flag
    // and go back to sleep.
    LW->Terminate();
    LW->Wake();
    TerminateThreadInBackground(LW, 2000);
    LW = nullptr;
}

void TLog::Log(const QString& S, bool AppendDateTime)
{
    if (!LW)
        throw ELogError(QStringLiteral("Log writer not initialized."));
    LW->Enqueue(S, AppendDateTime);
}

bool TLog::WaitIdle(int TimeoutMs)
{
    return !LW || LW->WaitIdle(TimeoutMs);
}

void TLog::SetErrorHandler(TLogErrorHandler Handler)
{
    if (LW)
        LW->SetErrorHandler(std::move(Handler));
}

int64_t GetLogFileSize(const QString& FileName)
{
    return GetFileSize64(FileName);
}

QString GetPreviousLogName(const QString& FileName)
{
    // The extension is what follows the last "." of the name part only.
    const qsizetype slash = qMax(FileName.lastIndexOf('/'), FileName.lastIndexOf('\\'));
    // "logs/app.log" gives "logs/app_prv.log". In "logs.d/app" the dot lies before the slash, so
    // the result is "logs.d/app_prv". With neither, both indexes are -1 and the suffix goes at the
    // end.
    const qsizetype dot = FileName.lastIndexOf('.');
    if (dot <= slash)
        return FileName + QLatin1String("_prv");
    return FileName.left(dot) + QLatin1String("_prv") + FileName.mid(dot);
}

// A file of exactly the limit stays. A MaxSize of 2048 gives 2147483648 bytes, one more than a
// 32-bit int holds.
void RotateLogFile(const QString& FileName, int MaxSize)
{
    // 64-bit: a large limit must not wrap around and rotate at every write.
    const int64_t limit = int64_t(MaxSize) * 1048576;
    if (GetLogFileSize(FileName) <= limit)
        return;
    // rename() replaces an older "_prv" file in one step.
    ::rename(QFile::encodeName(FileName).constData(), QFile::encodeName(GetPreviousLogName(FileName)).constData());
}
