// The SQLite side of the access layer, on the sqlite3 C API.
#include "platform/db/db.h"

#include <sqlite3.h>

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>

struct TSQLiteConnection::TCollationEntry
{
    QString Name;
    TDbCollation Compare;
};

namespace {

// The page caches of all connections share one block of memory (64 MB, as much as
// one connection's cache), taken once before SQLite starts; SQLite touches all of it
// then. The file is read into it (a page read is a copy from the system's cache)
// rather than through a memory map: on a virtual machine the first touch of a page,
// mapped file or new memory alike, can cost a hundred microseconds or more, and a
// search that reads a few thousand scattered rows touches that many new pages of a
// map on its first run. The block asks for huge pages, so that it comes 2 MB at a
// time. A cache that would grow beyond the block reuses its oldest pages instead.
constexpr size_t PageCacheBytes = size_t(64) << 20;
constexpr int PageCachePageSize = 4096; // pages of other sizes are allocated one by one

void SetUpPageCache()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int header = 0;
        if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK)
            return;
        const size_t slot = (size_t(PageCachePageSize + header) + 7) & ~size_t(7);
        // Taken 2 MB more, to start on a huge page's boundary.
        constexpr size_t Huge = size_t(2) << 20;
        void* mapped = mmap(nullptr, PageCacheBytes + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        auto* block = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mapped) + Huge - 1) & ~(Huge - 1));
        madvise(block, PageCacheBytes, MADV_HUGEPAGE); // a hint: ordinary pages otherwise
        if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, block, int(slot), int(PageCacheBytes / slot)) != SQLITE_OK)
            munmap(mapped, PageCacheBytes + Huge); // SQLite already started: each page allocated alone
    });
}

QString ErrText(sqlite3* Db)
{
    return Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QStringLiteral("out of memory");
}

// SQLite's own lower() folds ASCII only; searches lower-case their words with Qt.
// Most text is ASCII: that is folded in place, without a trip through UTF-16.
void LCaseFunc(sqlite3_context* Ctx, int Argc, sqlite3_value** Argv)
{
    if (Argc != 1 || sqlite3_value_type(Argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(Ctx);
        return;
    }
    const auto* p = sqlite3_value_text(Argv[0]);
    const int n = sqlite3_value_bytes(Argv[0]);
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
        ascii = p[i] < 0x80;
    if (ascii) {
        char small[256];
        QByteArray big;
        char* out = small;
        if (n > int(sizeof small)) {
            big.resize(n);
            out = big.data();
        }
        for (int i = 0; i < n; ++i)
            out[i] = char(p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i]);
        sqlite3_result_text(Ctx, out, n, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray lower = QString::fromUtf8(reinterpret_cast<const char*>(p), n).toLower().toUtf8();
    sqlite3_result_text(Ctx, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
}

// Texts arrive as UTF-8, as stored: the usual short ASCII ones are widened on the
// stack, so a sort does not allocate per comparison.
QStringView CollationText(const void* S, int N, char16_t* Buf, int BufSize, QString& Hold)
{
    const auto* p = static_cast<const unsigned char*>(S);
    if (N <= BufSize) {
        int i = 0;
        for (; i < N && p[i] < 0x80; ++i)
            Buf[i] = p[i];
        if (i == N)
            return QStringView(Buf, N);
    }
    Hold = QString::fromUtf8(static_cast<const char*>(S), N);
    return Hold;
}

int CollationFunc(void* Arg, int N1, const void* S1, int N2, const void* S2)
{
    const auto* entry = static_cast<const std::function<int(QStringView, QStringView)>*>(Arg);
    char16_t b1[256], b2[256];
    QString h1, h2;
    const QStringView a = CollationText(S1, N1, b1, 256, h1);
    const QStringView b = CollationText(S2, N2, b2, 256, h2);
    try {
        const int r = (*entry)(a, b);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    } catch (...) {
        return 0; // a failed comparison counts as equal
    }
}

class TSQLiteStatement : public TDbStatement
{
public:
    TSQLiteStatement(TSQLiteConnection* AConn, const QString& ASQL) : FConn(AConn)
    {
        SetPieces(ASQL, false);
        FStmts.resize(FPieces.size(), nullptr);
    }

    ~TSQLiteStatement() override
    {
        for (sqlite3_stmt* s : FStmts)
            sqlite3_finalize(s);
    }

private:
    sqlite3* Db() const
    {
        if (!FConn->Connected())
            throw EDatabaseError(QStringLiteral("The database is not connected"));
        return FConn->Handle();
    }

    // Prepared on first use: an earlier statement of the text may create what a
    // later one needs.
    sqlite3_stmt* Stmt(int I)
    {
        if (FGeneration != FConn->Generation()) { // prepared before the connection was reopened
            for (sqlite3_stmt*& s : FStmts) {
                sqlite3_finalize(s);
                s = nullptr;
            }
            FGeneration = FConn->Generation();
        }
        if (!FStmts[I]) {
            const QString& text = FPieces[I].Text;
            const int rc = sqlite3_prepare16_v2(Db(), text.utf16(), int(text.size() * 2), &FStmts[I], nullptr);
            if (rc != SQLITE_OK)
                FConn->RaiseError(rc);
        }
        return FStmts[I];
    }

    void BindPiece(int I, sqlite3_stmt* S)
    {
        sqlite3_clear_bindings(S);
        const QStringList& marks = FPieces[I].ParamByMark;
        for (int k = 0; k < marks.size(); ++k) {
            const QVariant v = FValues.value(marks[k]);
            const int idx = k + 1;
            int rc;
            if (!v.isValid() || v.isNull()) {
                rc = sqlite3_bind_null(S, idx);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(S, idx, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(S, idx, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    rc = sqlite3_bind_blob64(S, idx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QString t = v.toString();
                    rc = sqlite3_bind_text16(S, idx, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
                }
                }
            }
            if (rc != SQLITE_OK)
                FConn->RaiseError(rc);
        }
    }

    int64_t Run(int I, TDbResult* Res) override
    {
        sqlite3_stmt* s = Stmt(I);
        if (!s) // only a comment
            return 0;
        BindPiece(I, s);
        sqlite3* db = Db();
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        // The columns are read after the first step: a statement prepared before the
        // schema changed is prepared again by it, "*" and all.
        int rc = sqlite3_step(s);
        const int cols = sqlite3_column_count(s);
        if (Res) {
            Res->Columns.clear();
            for (int c = 0; c < cols; ++c)
                Res->Columns.append(QString::fromUtf8(sqlite3_column_name(s, c)));
        }
        for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
            if (!Res)
                continue;
            QVariantList row;
            row.reserve(cols);
            for (int c = 0; c < cols; ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    row.append(qint64(sqlite3_column_int64(s, c)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(s, c));
                    break;
                case SQLITE_TEXT: {
                    const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(s, c));
                    row.append(QStringView(p, sqlite3_column_bytes16(s, c) / 2).toString());
                    break;
                }
                case SQLITE_BLOB:
                    row.append(
                        QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c)));
                    break;
                default:
                    row.append(QVariant());
                }
            }
            Res->Rows.append(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            sqlite3_reset(s);
            FConn->RaiseError(rc);
        }
        sqlite3_reset(s);
        return int64_t(sqlite3_total_changes64(db) - before);
    }

    TSQLiteConnection* FConn;
    uint64_t FGeneration = 0;
    std::vector<sqlite3_stmt*> FStmts;
};

} // namespace

// The checkpoint of a WAL database off the committing thread. SQLite's own automatic
// checkpoint runs inside the commit that fills the log, with a sync of the log and one of
// the database: tens of milliseconds on a slow disk, on whichever thread committed. Here
// the commit only wakes this worker (SQLite calls the hook after the transaction ended,
// its locks released), which runs a passive checkpoint on a connection of its own: the
// same pages backfilled in the same order, never blocking a reader or a writer. The log
// starts again from its beginning at the first write after a complete checkpoint.
class TSQLiteConnection::TCheckpointer
{
public:
    static constexpr int LimitFactor = 8; // of the threshold: the committing thread checkpoints itself

    TCheckpointer(const QString& AFile, const QString& ASynchronous, int APages)
        : FFile(AFile.toUtf8()), FSynchronous(ASynchronous.toUtf8()), FPages(APages)
    {
    }
    ~TCheckpointer()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    // sqlite3_wal_hook's callback: on the committing thread, after its commit, with the
    // pages the log now holds.
    static int Hook(void* ASelf, sqlite3* ADb, const char* ASchema, int APages)
    {
        auto* self = static_cast<TCheckpointer*>(ASelf);
        if (APages >= self->FPages * LimitFactor) {
            // The worker falls behind: wait for it, then backfill the rest here, so the
            // next write can start the log again.
            self->WaitIdle(-1);
            sqlite3_wal_checkpoint_v2(ADb, ASchema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (APages >= self->FPages) {
            self->Kick();
        }
        return SQLITE_OK;
    }

    int Runs() const
    {
        std::lock_guard lock(FLock);
        return FRuns;
    }
    // ATimeoutMs < 0: no time-out.
    bool WaitIdle(int ATimeoutMs) const
    {
        std::unique_lock lock(FLock);
        const auto idle = [this] { return !FPending && !FBusy; };
        if (ATimeoutMs < 0) {
            FIdle.wait(lock, idle);
            return true;
        }
        return FIdle.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), idle);
    }

private:
    void Kick()
    {
        {
            std::lock_guard lock(FLock);
            if (FPending || FStop)
                return;
            FPending = true;
            if (!FThread.joinable())
                FThread = std::thread([this] { Run(); });
        }
        FWake.notify_all();
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), "SQLiteCheckpoint");
        std::unique_lock lock(FLock);
        for (;;) {
            FWake.wait(lock, [this] { return FPending || FStop; });
            if (FStop)
                break;
            FPending = false;
            FBusy = true;
            lock.unlock();
            Checkpoint();
            lock.lock();
            FBusy = false;
            ++FRuns;
            FIdle.notify_all();
        }
        FPending = false;
        FIdle.notify_all();
    }

    // A failure leaves the log as it is: the next commit over the threshold tries again.
    void Checkpoint()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(FFile.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            // The syncs of the connection's own setting; the text comes from our own code.
            sqlite3_exec(db, ("PRAGMA synchronous=" + FSynchronous).constData(), nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close_v2(db);
    }

    const QByteArray FFile;
    const QByteArray FSynchronous;
    const int FPages;
    mutable std::mutex FLock;
    std::condition_variable FWake;         // the worker: a checkpoint asked for, or stop
    mutable std::condition_variable FIdle; // waiters: a checkpoint ended
    bool FPending = false;                 // guarded by FLock
    bool FBusy = false;                    // guarded by FLock
    bool FStop = false;                    // guarded by FLock
    int FRuns = 0;                         // guarded by FLock
    std::thread FThread;                   // started by the first Kick
};

TSQLiteConnection::TSQLiteConnection(const TDbConnectParams& AParams) : TDbConnection(AParams)
{
    FParams.Driver = TDbDriver::SQLite;
    FStatementCacheSize = 64;
}

TSQLiteConnection::~TSQLiteConnection()
{
    Close();
}

void TSQLiteConnection::RaiseError(int ACode) const
{
    throw EDbEngineError({{ErrText(FDb), ACode & 0xFF}});
}

void TSQLiteConnection::ExecScript(const QString& ASQL)
{
    const int rc = sqlite3_exec(FDb, ASQL.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseError(rc);
}

void TSQLiteConnection::Open()
{
    if (FDb)
        return;
    SetUpPageCache();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(FParams.Database.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const EDbEngineError e({{ErrText(db), rc}});
        sqlite3_close_v2(db);
        throw e;
    }
    FDb = db;
    FInTransaction = false;
    ++FGeneration;
    try {
        sqlite3_busy_timeout(FDb, FParams.BusyTimeout);
        sqlite3_create_function_v2(FDb, "LCASE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LCaseFunc, nullptr,
                                   nullptr, nullptr);
        // The settings come from our own code, never from outside input.
        ExecSQL(QStringLiteral("PRAGMA page_size=%1").arg(FParams.PageSize));
        const TDbResult journal = OpenSQL(QStringLiteral("PRAGMA journal_mode=%1").arg(FParams.JournalMode));
        ExecSQL(QStringLiteral("PRAGMA synchronous=%1").arg(FParams.Synchronous));
        const bool wal = !journal.Rows.isEmpty() && !journal.Rows[0].isEmpty() &&
                         journal.Rows[0][0].toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        if (wal && FParams.BackgroundCheckpointPages > 0) {
            // Replaces SQLite's automatic checkpoint, which is a hook of its own.
            FCheckpointer = std::make_unique<TCheckpointer>(QString::fromUtf8(sqlite3_db_filename(FDb, "main")),
                                                            FParams.Synchronous, FParams.BackgroundCheckpointPages);
            sqlite3_wal_hook(FDb, &TCheckpointer::Hook, FCheckpointer.get());
        }
        OpenSQL(QStringLiteral("PRAGMA locking_mode=NORMAL"));
        // Searches read the whole library and sort it: keep pages and sorts in memory.
        // Pages are read into the page cache (the block of SetUpPageCache), not
        // through a memory map.
        ExecSQL(QStringLiteral("PRAGMA cache_size=-65536"));
        ExecSQL(QStringLiteral("PRAGMA temp_store=MEMORY"));
        OpenSQL(QStringLiteral("PRAGMA mmap_size=0"));
        for (const auto& c : FCollations)
            ApplyCollation(c->Name);
    } catch (...) {
        Close();
        throw;
    }
}

void TSQLiteConnection::Close()
{
    ClearStatementCache();
    if (!FDb)
        return;
    sqlite3_wal_hook(FDb, nullptr, nullptr);
    FCheckpointer.reset(); // a checkpoint under way ends first
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    FInTransaction = false;
}

int TSQLiteConnection::BackgroundCheckpoints() const
{
    return FCheckpointer ? FCheckpointer->Runs() : 0;
}

bool TSQLiteConnection::WaitCheckpointIdle(int ATimeoutMs) const
{
    return !FCheckpointer || FCheckpointer->WaitIdle(ATimeoutMs);
}

std::unique_ptr<TDbStatement> TSQLiteConnection::Prepare(const QString& ASQL)
{
    return std::make_unique<TSQLiteStatement>(this, ASQL);
}

void TSQLiteConnection::ApplyCollation(const QString& AName)
{
    if (!FDb)
        return;
    for (const auto& c : FCollations)
        if (c->Name.compare(AName, Qt::CaseInsensitive) == 0) {
            const int rc = sqlite3_create_collation_v2(FDb, AName.toUtf8().constData(), SQLITE_UTF8, &c->Compare,
                                                       CollationFunc, nullptr);
            if (rc != SQLITE_OK)
                RaiseError(rc);
        }
}

void TSQLiteConnection::RegisterCollation(const QString& AName, TDbCollation ACompare)
{
    UnregisterCollation(AName);
    auto e = std::make_shared<TCollationEntry>();
    e->Name = AName;
    e->Compare = std::move(ACompare);
    FCollations.append(e);
    ApplyCollation(AName);
}

void TSQLiteConnection::UnregisterCollation(const QString& AName)
{
    for (int i = FCollations.size() - 1; i >= 0; --i)
        if (FCollations[i]->Name.compare(AName, Qt::CaseInsensitive) == 0) {
            if (FDb)
                sqlite3_create_collation_v2(FDb, AName.toUtf8().constData(), SQLITE_UTF8, nullptr, nullptr, nullptr);
            FCollations.removeAt(i); // SQLite no longer holds its pointer
        }
}

static void CopyDatabase(sqlite3* From, sqlite3* To)
{
    sqlite3_backup* b = sqlite3_backup_init(To, "main", From, "main");
    if (!b)
        throw EDbEngineError({{ErrText(To), sqlite3_errcode(To)}});
    int rc;
    int busy = 0;
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (rc != SQLITE_OK) {
            if (++busy > 500) // about ten seconds of a lock held elsewhere
                break;
            QThread::msleep(20);
        }
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw EDbEngineError({{QString::fromUtf8(sqlite3_errstr(rc)), rc}});
}

void TSQLiteConnection::BackupTo(const QString& AFileName)
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("The database is not connected"));
    sqlite3* dest = nullptr;
    const int rc =
        sqlite3_open_v2(AFileName.toUtf8().constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        if (rc != SQLITE_OK)
            throw EDbEngineError({{ErrText(dest), rc}});
        CopyDatabase(FDb, dest);
    } catch (...) {
        sqlite3_close_v2(dest);
        throw;
    }
    sqlite3_close_v2(dest);
}

void TSQLiteConnection::RestoreFrom(const QString& AFileName)
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("The database is not connected"));
    sqlite3* src = nullptr;
    const int rc = sqlite3_open_v2(AFileName.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    try {
        if (rc != SQLITE_OK)
            throw EDbEngineError({{ErrText(src), rc}});
        // A file that is not a database must fail here, before it replaces anything.
        char* err = nullptr;
        const int qrc = sqlite3_exec(src, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
        if (qrc != SQLITE_OK) {
            const QString text = QString::fromUtf8(err ? err : sqlite3_errstr(qrc));
            sqlite3_free(err);
            throw EDbEngineError({{text, qrc}});
        }
        CopyDatabase(src, FDb);
    } catch (...) {
        sqlite3_close_v2(src);
        throw;
    }
    sqlite3_close_v2(src);
}
