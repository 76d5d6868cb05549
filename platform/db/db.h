#pragma once

// A thin access layer over the SQLite and MariaDB client libraries: one connection
// object per database, statements with named parameters (":name") that are always
// bound and never pasted into the text, and results fetched whole.
//
// A connection is not thread-safe: its owner serialises every use of it.
// Errors are raised as EDatabaseError (or its engine form EDbEngineError, which
// carries the engine's messages with their native codes).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QHash>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>

enum class TDbDriver { SQLite, MySql };

// One error as the engine reports it.
struct TDbEngineErrorItem
{
    QString Message;
    int NativeCode = 0;
};

class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString& AMessage);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// An error raised by the database engine itself.
class EDbEngineError : public EDatabaseError
{
public:
    explicit EDbEngineError(QList<TDbEngineErrorItem> AErrors);
    const QList<TDbEngineErrorItem>& Errors() const { return FErrors; }
    // Each error as "%s (%d)", written one after the other.
    QString FormatErrors() const;

private:
    QList<TDbEngineErrorItem> FErrors;
};

struct TDbConnectParams
{
    TDbDriver Driver = TDbDriver::SQLite;
    // SQLite: the database file, created when missing. MySQL: the schema selected
    // after login (empty: none).
    QString Database;

    // SQLite.
    int BusyTimeout = 10000; // ms a statement waits for a lock
    int PageSize = 4096;     // takes effect on a new file only
    QString JournalMode = QStringLiteral("WAL");
    QString Synchronous = QStringLiteral("NORMAL");
    // In WAL mode the committing thread never runs the checkpoint and its syncs: once a
    // commit leaves the log at this many pages, a worker of the connection runs a passive
    // checkpoint on a connection of its own. Should the log reach eight times as many
    // (commits outrunning the worker), the committing thread waits for the worker and
    // checkpoints itself, so the log stays bounded. 0: SQLite's automatic checkpoint.
    int BackgroundCheckpointPages = 1000;

    // MySQL.
    QString Host;
    int Port = 3306;
    QString User;
    QString Password;
    QString CharacterSet = QStringLiteral("utf8mb4");
    int LoginTimeout = 5; // s
    int ReadTimeout = 5;  // s
    int WriteTimeout = 5; // s

    bool operator==(const TDbConnectParams&) const = default;
};

// Parameter values by name (names compare without regard to case). A null
// QVariant binds SQL NULL; bool binds 0 or 1.
using TDbParams = QVariantMap;

// Rows of a query, fetched whole. Values are null (invalid QVariant), qint64,
// double, QString or QByteArray.
class TDbResult
{
public:
    QStringList Columns;
    QList<QVariantList> Rows;

    int RowCount() const { return int(Rows.size()); }
    bool IsEmpty() const { return Rows.isEmpty(); }
    // The first column of that name, without regard to case; -1 when none.
    int ColumnIndex(const QString& AName) const;
    QVariant Value(int ARow, int ACol) const;
    QVariant Value(int ARow, const QString& AColumn) const;
};

// Conversions as a field reader needs them: null and text that is not a number
// give the default.
QString DbAsString(const QVariant& V);
int64_t DbAsInt64(const QVariant& V, int64_t Default = 0);
double DbAsDouble(const QVariant& V, double Default = 0);

// A text split into statements with its parameters replaced by positional marks.
struct TDbSqlPiece
{
    QString Text;            // with "?" in place of each ":name"
    QStringList ParamByMark; // the name behind each "?", in order (lower case)
};
// Splits at ";" outside quotes and comments; empty pieces are dropped. With
// ABackslashEscapes a backslash escapes the next character inside a quoted text
// (MySQL's rule).
QList<TDbSqlPiece> ParseDbSql(const QString& ASQL, bool ABackslashEscapes);

// `name` with embedded backquotes doubled: an identifier for either engine.
QString DbQuoteIdentifier(const QString& AName);
// For "LIKE ... ESCAPE '!'": '!', '%' and '_' in the text are taken literally.
inline constexpr char DbLikeEscapeChar = '!';
QString DbEscapeLike(const QString& AText);

// A prepared statement (or several, split as ParseDbSql splits them). It must not
// outlive its connection.
class TDbStatement
{
public:
    virtual ~TDbStatement() = default;
    // Distinct parameter names in order of first use, in lower case.
    const QStringList& ParamNames() const { return FParamNames; }
    // Binds every use of the name; an unknown name raises EDatabaseError.
    void Bind(const QString& AName, const QVariant& AValue);
    void BindAll(const TDbParams& AParams); // names the statement does not use are ignored
    void ClearBindings();                   // back to NULL everywhere
    // Runs it; returns the rows changed (found, on MySQL) by the last statement.
    int64_t Exec();
    // Runs the statements and fetches every row of the last.
    TDbResult Open();

protected:
    // Splits the text into its statements and collects their parameter names.
    void SetPieces(const QString& ASQL, bool ABackslashEscapes);
    // Runs statement I; fills Res (when given) with its rows; returns the rows changed.
    virtual int64_t Run(int I, TDbResult* Res) = 0;

    QList<TDbSqlPiece> FPieces;
    QStringList FParamNames;
    QVariantMap FValues; // by lower-case name
};

class TDbConnection
{
public:
    static std::unique_ptr<TDbConnection> Create(const TDbConnectParams& AParams);
    virtual ~TDbConnection() = default;
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    const TDbConnectParams& Params() const { return FParams; }
    TDbDriver Driver() const { return FParams.Driver; }
    bool IsMySql() const { return FParams.Driver == TDbDriver::MySql; }

    virtual void Open() = 0; // raises on failure; does nothing when connected
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    virtual std::unique_ptr<TDbStatement> Prepare(const QString& ASQL) = 0;
    // Where the engine keeps them (SQLite), the statements of the last texts run here
    // stay prepared for the next run of the same text: only the parameters change.
    int64_t ExecSQL(const QString& ASQL, const TDbParams& AParams = {});
    TDbResult OpenSQL(const QString& ASQL, const TDbParams& AParams = {});
    // How many texts have a statement kept (for tests).
    int CachedStatementCount() const { return int(FCache.size()); }

    // One level: starting a second one raises. Rollback never raises.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }
    // Grows with every successful Open: statements prepared before a reopen are
    // prepared again.
    uint64_t Generation() const { return FGeneration; }

protected:
    explicit TDbConnection(const TDbConnectParams& AParams) : FParams(AParams) {}
    // Finalizes every kept statement: before the engine's handle is closed.
    void ClearStatementCache();

    TDbConnectParams FParams;
    bool FInTransaction = false;
    uint64_t FGeneration = 0;
    int FStatementCacheSize = 0; // texts whose statements are kept; 0: none

private:
    struct TCachedStatement
    {
        QString SQL;
        std::unique_ptr<TDbStatement> Statement;
    };
    // Taken out while it runs, so a text run again meanwhile prepares its own.
    std::unique_ptr<TDbStatement> TakeStatement(const QString& ASQL);
    void KeepStatement(const QString& ASQL, std::unique_ptr<TDbStatement> AStatement);

    std::list<TCachedStatement> FCache; // most recently used first
    QHash<QString, std::list<TCachedStatement>::iterator> FCacheIndex;
};

// Returns -1, 0 or 1.
using TDbCollation = std::function<int(QStringView, QStringView)>;

struct sqlite3;

// The SQLite connection. Opening it also registers LCASE (lower case over all
// of Unicode) and every collation registered so far.
class TSQLiteConnection : public TDbConnection
{
public:
    explicit TSQLiteConnection(const TDbConnectParams& AParams);
    ~TSQLiteConnection() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return FDb != nullptr; }
    std::unique_ptr<TDbStatement> Prepare(const QString& ASQL) override;

    // Kept over a reopen.
    void RegisterCollation(const QString& AName, TDbCollation ACompare);
    void UnregisterCollation(const QString& AName);

    // The online backup, page by page, of "main" into the file's "main" (created
    // when missing) and back.
    void BackupTo(const QString& AFileName);
    void RestoreFrom(const QString& AFileName);

    sqlite3* Handle() const { return FDb; }
    [[noreturn]] void RaiseError(int ACode) const;
    // SQL text run as it stands, several statements at once (a trigger's body keeps
    // its ";", where splitting the text into statements would cut it).
    void ExecScript(const QString& ASQL);

    // The background checkpoint (TDbConnectParams::BackgroundCheckpointPages), for tests:
    // how many the worker has run since the connection was made, and a wait until it has
    // none to run (false on time-out). Thread-safe.
    int BackgroundCheckpoints() const;
    bool WaitCheckpointIdle(int ATimeoutMs) const;

private:
    void ApplyCollation(const QString& AName);

    class TCheckpointer;
    std::unique_ptr<TCheckpointer> FCheckpointer; // WAL with a background checkpoint only
    sqlite3* FDb = nullptr;
    struct TCollationEntry;
    QList<std::shared_ptr<TCollationEntry>> FCollations;
};
