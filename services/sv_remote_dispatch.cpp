// The remote-control request: parameters, the action table, reply helpers and the command call.
#include "services/sv_remote_dispatch.h"

#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "services/sv_remote_commands.h"
#include "services/sv_remote_queries.h"
#include "services/sv_remote_encoders.h"
#include "services/sv_remote_files.h"
#include "services/sv_remote_library.h"
#include "services/sv_remote_schedule.h"
#include "services/sv_remote_songrequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::mutex GTableLock;
std::vector<TRemoteAction>* GTable = nullptr; // GTableLock; built on first use

std::vector<TRemoteAction>& TableLocked()
{
    if (!GTable) {
        GTable = new std::vector<TRemoteAction>;
        AddRemoteQueryActions(*GTable);
        AddRemoteCommandActions(*GTable);
        AddRemoteScheduleActions(*GTable);
        AddRemoteSongRequestActions(*GTable);
        AddRemoteLibraryActions(*GTable);
        AddRemoteEncoderActions(*GTable);
    }
    return *GTable;
}

std::mutex GHookLock;
TRemoteLogSink GLogSink;     // GHookLock
TRemotePathCheck GPathCheck; // GHookLock

} // namespace

// --- Parameters --------------------------------------------------------------------------

namespace {

// Decodes AItem's bytes into AOut until the end, or until a decoded AStop (kept out of
// AOut; true), or until AOut holds AMax bytes.
bool DecodeBytes(QByteArrayView AItem, QByteArray& AOut, char AStop = 0, qsizetype AMax = -1)
{
    AOut.reserve(AMax < 0 ? AItem.size() : std::min(AMax, AItem.size()));
    for (qsizetype i = 0; i < AItem.size() && AOut.size() != AMax; ++i) {
        char c = AItem[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            if (i + 1 < AItem.size() && AItem[i + 1] == '%') {
                ++i;
            } else {
                const int hi = i + 2 < AItem.size() ? HexDigit(AItem[i + 1]) : -1;
                const int lo = i + 2 < AItem.size() ? HexDigit(AItem[i + 2]) : -1;
                if (hi < 0 || lo < 0)
                    throw ERemoteRequestError(QStringLiteral("Invalid URL encoding"));
                c = char(hi * 16 + lo);
                i += 2;
            }
        }
        if (AStop && c == AStop)
            return true;
        AOut += c;
    }
    return false;
}

} // namespace

QString TRemoteParams::Decode(const QByteArray& AItem)
{
    QByteArray bytes;
    DecodeBytes(AItem, bytes);
    return QString::fromUtf8(bytes);
}

bool TRemoteParams::Find(const QByteArray& ABody, const QByteArray& AQuery, const QString& AName, QString& AValue)
{
    AValue.clear();
    // A name that matches AName without case has at most four UTF-8 bytes a character.
    const qsizetype nameMax = 4 * AName.size() + 1;
    for (const QByteArray* text : {&ABody, &AQuery}) {
        if (text->isEmpty())
            continue;
        for (qsizetype start = 0; start <= text->size();) {
            qsizetype end = text->indexOf('&', start);
            if (end < 0)
                end = text->size();
            const QByteArrayView item(text->constData() + start, end - start);
            start = end + 1;
            // A plain ASCII name (no escape, no '+') is compared as it stands.
            const qsizetype rawEnd = item.indexOf('=');
            const QByteArrayView raw = rawEnd < 0 ? item : item.first(rawEnd);
            if (std::all_of(raw.begin(), raw.end(), [](char c) { return c > 0 && c != '%' && c != '+'; })) {
                if (raw.size() >= nameMax || QLatin1StringView(raw).compare(AName, Qt::CaseInsensitive) != 0)
                    continue;
            } else {
                QByteArray name;
                DecodeBytes(item, name, '=', nameMax);
                if (name.size() == nameMax || QString::fromUtf8(name).compare(AName, Qt::CaseInsensitive) != 0)
                    continue;
            }
            const QString decoded = Decode(item.toByteArray());
            const qsizetype eq = decoded.indexOf('=');
            if (eq >= 0)
                AValue = decoded.mid(eq + 1);
            return true;
        }
    }
    return false;
}

TRemoteParams TRemoteParams::Parse(const QByteArray& ABody, const QByteArray& AQuery)
{
    if (ABody.count('&') + AQuery.count('&') + 2 > MaxItems)
        throw ERemoteRequestError(QStringLiteral("E: Request too large"), 413);
    QByteArray text = ABody;
    if (!text.isEmpty() && !AQuery.isEmpty())
        text += '&';
    text += AQuery;
    TRemoteParams params;
    if (text.isEmpty())
        return params;
    for (const QByteArray& item : text.split('&')) {
        const QString decoded = Decode(item);
        const qsizetype eq = decoded.indexOf('=');
        if (eq < 0)
            params.Items.append({decoded, QString()});
        else
            params.Items.append({decoded.left(eq), decoded.mid(eq + 1)});
    }
    return params;
}

QString TRemoteParams::Value(const QString& AName) const
{
    for (const auto& item : Items)
        if (item.first.compare(AName, Qt::CaseInsensitive) == 0)
            return item.second;
    return QString();
}

bool TRemoteParams::Has(const QString& AName) const
{
    for (const auto& item : Items)
        if (item.first.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int TRemoteParams::Int(const QString& AName, int ADefault) const
{
    const QString text = Value(AName);
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // Never the lowest int: positions are reduced by one.
    return ok ? std::max(v, -std::numeric_limits<int>::max()) : ADefault;
}

TRemoteSpool::TRemoteSpool() = default;
TRemoteSpool::~TRemoteSpool() = default;

void TRemoteSpool::Flush()
{
    if (FBuf.size() < 256 * 1024)
        return;
    if (!FFile) {
        FFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/selvantro-reply-XXXXXX.xml"));
        if (!FFile->open())
            throw std::runtime_error("cannot create a reply spool file");
    }
    if (FFile->write(FBuf.data(), qint64(FBuf.size())) != qint64(FBuf.size()))
        throw std::runtime_error("cannot write a reply spool file");
    std::string().swap(FBuf);
}

TRemoteReply TRemoteSpool::Reply()
{
    if (!FFile)
        return TRemoteReply::MakeXmlUtf8(std::move(FBuf));
    if (FFile->write(FBuf.data(), qint64(FBuf.size())) != qint64(FBuf.size()) || !FFile->flush())
        throw std::runtime_error("cannot write a reply spool file");
    std::string().swap(FBuf);
    TRemoteReply reply;
    reply.Kind = TRemoteReplyKind::Xml;
    reply.BodyFile = FFile->fileName();
    FFile->setAutoRemove(false); // the server removes it once it has opened it
    FFile.reset();
    return reply;
}

QString RemoteXmlHead(const QString& ARoot)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<%1>").arg(ARoot);
}

// --- Calls -------------------------------------------------------------------------------

namespace {

// The requests' main-thread work, in batches: a worker queues its procedure and waits on
// a signal of its own; one queued call of the main thread runs everything queued by then,
// each procedure under its owner's guard. Under load this costs the main thread one wake
// for many requests, and wakes each worker once, when its own procedure is done.
struct TMainJob
{
    const std::function<void()>* Proc = nullptr;
    const TLifetimeToken* Owner = nullptr;
    enum { Pending, Ran, Dropped } Stage = Pending; // GBatchLock
    std::exception_ptr Error;
    std::condition_variable Done;
};

std::mutex GBatchLock;
std::vector<TMainJob*> GBatch; // GBatchLock; the jobs' owners wait until each is settled
bool GBatchPosted = false;     // GBatchLock: a call to run them is queued
int GBatchWaiting = 0;         // GBatchLock: workers waiting for their job

void SettleLocked(TMainJob* AJob, bool ARan, std::exception_ptr AError)
{
    AJob->Stage = ARan ? TMainJob::Ran : TMainJob::Dropped;
    AJob->Error = std::move(AError);
    AJob->Done.notify_one();
}

void Settle(TMainJob* AJob, bool ARan, std::exception_ptr AError)
{
    std::lock_guard g(GBatchLock);
    SettleLocked(AJob, ARan, std::move(AError));
}

// The queued call: runs the batch on the main thread. Destroyed without having run (the
// application went first), it lets the batch's workers go with their work dropped.
class TBatchRun
{
public:
    TBatchRun() = default;
    TBatchRun(const TBatchRun&) = delete;
    ~TBatchRun()
    {
        if (!FRan)
            for (TMainJob* job : Take())
                Settle(job, false, nullptr);
    }

    void Run()
    {
        FRan = true;
        std::vector<TMainJob*> jobs = Take();
        QElapsedTimer turn;
        turn.start();
        for (size_t k = 0; k < jobs.size(); ++k) {
            // One turn of the main thread stays short: what is left goes to the next turn.
            if (k > 0 && turn.elapsed() >= TurnMs) {
                Requeue(std::vector<TMainJob*>(jobs.begin() + qsizetype(k), jobs.end()));
                return;
            }
            TMainJob* job = jobs[k];
            bool ran = false;
            std::exception_ptr error;
            try {
                ran = RunInMainThread(*job->Owner, *job->Proc); // here at once, when the guard stands
            } catch (...) {
                ran = true;
                error = std::current_exception();
            }
            Settle(job, ran, std::move(error));
        }
    }

private:
    static constexpr qint64 TurnMs = 8;

    // AJobs go back ahead of the batch, and a call to run them is queued.
    static void Requeue(std::vector<TMainJob*> AJobs)
    {
        std::unique_lock g(GBatchLock);
        GBatch.insert(GBatch.begin(), AJobs.begin(), AJobs.end());
        if (GBatchPosted)
            return;
        GBatchPosted = true;
        auto run = std::make_shared<TBatchRun>();
        g.unlock();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [run] { run->Run(); }, Qt::QueuedConnection);
    }

    static std::vector<TMainJob*> Take()
    {
        std::lock_guard g(GBatchLock);
        GBatchPosted = false;
        return std::exchange(GBatch, {});
    }

    bool FRan = false;
};

} // namespace

void TRemoteCall::Main(const std::function<void()>& AProc) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        if (!RunInMainThread(Owner, AProc))
            throw ERemoteStopped();
        return;
    }
    if (Owner.Revoked())
        throw ERemoteStopped();
    TMainJob job;
    job.Proc = &AProc;
    job.Owner = &Owner;
    std::unique_lock g(GBatchLock);
    ++GBatchWaiting;
    GBatch.push_back(&job);
    if (!GBatchPosted) {
        GBatchPosted = true;
        auto run = std::make_shared<TBatchRun>();
        g.unlock();
        QMetaObject::invokeMethod(app, [run] { run->Run(); }, Qt::QueuedConnection);
        run.reset(); // the queued call holds the last reference
        g.lock();
    }
    job.Done.wait(g, [&] { return job.Stage != TMainJob::Pending; });
    const std::exception_ptr error = std::exchange(job.Error, nullptr);
    const bool ran = job.Stage == TMainJob::Ran;
    --GBatchWaiting;
    g.unlock();
    if (error)
        std::rethrow_exception(error);
    if (!ran)
        throw ERemoteStopped();
}

void DropRevokedRemoteMainWork()
{
    std::lock_guard g(GBatchLock);
    std::erase_if(GBatch, [](TMainJob* AJob) {
        if (!AJob->Owner->Revoked())
            return false;
        SettleLocked(AJob, false, nullptr);
        return true;
    });
}

int RemoteMainWorkWaiting()
{
    std::lock_guard g(GBatchLock);
    return GBatchWaiting;
}

void TRemoteCall::LogChange(const QString& AText) const
{
    RemoteLog(QStringLiteral("Remote (API): %1 [%2]").arg(AText, Peer), rtSystem);
}

// --- The action table --------------------------------------------------------------------

void RegisterRemoteAction(const TRemoteAction& AAction)
{
    std::lock_guard g(GTableLock);
    auto& table = TableLocked();
    for (auto& row : table)
        if (row.Name == AAction.Name) {
            row = AAction;
            return;
        }
    table.push_back(AAction);
}

bool FindRemoteAction(const QString& AName, TRemoteAction& AAction)
{
    std::lock_guard g(GTableLock);
    for (const auto& row : TableLocked())
        if (row.Name == AName) {
            AAction = row;
            return true;
        }
    return false;
}

QString MaskReservedActions(const QString& AAction)
{
    static const char* const reserved[] = {
        "getlog",  "getsettings", "setsettings", "getfiletypes", "setfiletypes", "deletefiletype", "gethttp",
        "sethttp", "synctime",    "getstats",    "createreport", "getequalizer", "setequalizer"};
    for (const char* name : reserved)
        if (AAction.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("\x01reserved");
    return AAction;
}

// --- Commands ----------------------------------------------------------------------------

int RemoteExecCmd(const QString& ACmd, const TRemoteCall& ACall, QString* AError)
{
    // Parsed once: the command refused here is the one that would run.
    const TCommand cmd = ParseCommand(ACmd);
    if (IsTrackInsertingCommandId(cmd.Id) || HasControlChar(ACmd))
        return 0;
    int code = 0;
    QString error;
    // The interpreter checks its paths on the main thread, which never reads the database; a
    // name without a folder lies in the data folder anyway.
    if (ACmd.contains(QLatin1Char('/')))
        RefreshLibraryFolders();
    ACall.Main([&] {
        // Looked up on the main thread, where the main window comes and goes.
        TMainWindowServices* services = MainWindowServices();
        if (!services)
            return;
        const TOutsideRequest outside; // the interpreter applies the rule for paths from outside
        const TScheduleCmdRes res = services->ExecCmd(cmd, -1);
        code = res.Code;
        error = res.ErrMsg;
        if (code != 0)
            RemoteLog(QStringLiteral("Command (API): %1 [%2]").arg(ACmd, ACall.Peer), rtSystem);
    });
    if (AError)
        *AError = error;
    return code;
}


// --- Hooks -------------------------------------------------------------------------------

void SetRemoteLogSink(TRemoteLogSink ASink)
{
    std::lock_guard g(GHookLock);
    GLogSink = std::move(ASink);
}

void RemoteLog(const QString& AText, TReportType AType)
{
    TRemoteLogSink sink;
    {
        std::lock_guard g(GHookLock);
        sink = GLogSink;
    }
    if (sink)
        sink(AText, AType);
    else
        QueueToMainThread([AText, AType] { LogEvent(AText, AType); });
}

void SetRemotePathCheck(TRemotePathCheck ACheck)
{
    std::lock_guard g(GHookLock);
    GPathCheck = std::move(ACheck);
}

bool RemotePathAllowed(const QString& APath)
{
    TRemotePathCheck check;
    {
        std::lock_guard g(GHookLock);
        check = GPathCheck;
    }
    return !HasControlChar(APath) && (check ? check(APath) : IsPathInAllowedFolders(APath));
}
