#pragma once

// The track database: one process-wide module on an SQLite file or a MySQL server.
// It owns the connection, the schema and its upgrades, the guarded executor that
// every library and track operation runs through, and the keep-alive ping of the
// MySQL back end.
//
// While the database does not answer (PingResult false) every operation does
// nothing and returns its "nothing done" value (-1 for ids, false, empty). Database
// errors go to OnError and are never raised to callers.

#include "foundation/basetype.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// "host:port" (one colon, a number after it) names a port (default 3306); anything else is a host.
void SplitHostPort(const QString& AHost, QString& Host, int& Port);

class TDbConnection;
class TMessageWindow;
struct TDbConnectParams;

// Search filters of the library search.
struct TLibraryBuildQueryParams
{
    int32_t LibraryId = -1; // -1 the temporary table TempTableName; -2 all libraries
    QString TempTableName;
    QString Artist;
    QString Title;
    QString ArtistTitle; // either of the two
    QString Album;
    QString Genre;
    QString Year;
    QString Comment;
    QString Duration; // "m:ss" or seconds
    QString Filename;
    QString TagsString; // labels separated by TAB; a track must carry every one
    QString Intro;      // "m:ss" or seconds
    QString BPM;
    // The column the caller's ORDER BY sorts on first, as it names it (empty: not
    // known). It only guides the plan: the rows are the same.
    QString OrderBy;

    // LibraryId -1, every filter and OrderBy emptied; TempTableName is kept.
    void Init();
    // Whether the caller sorts on the title first.
    bool SortsByTitle() const;
};

// Receives one filled track record per row of a library export.
class TLibrarySelectCallback
{
public:
    virtual ~TLibrarySelectCallback() = default;
    virtual void DoTrack(const TPlaylistEntry& T) = 0;
};

// A named lock of the MySQL server, held by one connection (session) until released:
// several programs on one database take turns through it (the schema upgrade, the
// creation of a library, the builds of one library). Nothing on SQLite.
class TDbServerLock
{
public:
    TDbServerLock() = default;
    ~TDbServerLock(); // releases; errors of a dead connection are ignored
    TDbServerLock(const TDbServerLock&) = delete;
    TDbServerLock& operator=(const TDbServerLock&) = delete;
    // Takes the lock AName of the database ADatabase on AConn, asking every two
    // seconds (within the connection's read time-out) until it is taken, AWaitMs
    // have passed or AStop answers true. True when held (always on SQLite).
    // Database errors are raised.
    bool Take(TDbConnection& AConn, const QString& ADatabase, const QString& AName, int AWaitMs,
              const std::function<bool()>& AStop = {});
    // A connection of the lock's own (a build's), freed after the release.
    std::unique_ptr<TDbConnection> OwnConnection;
    // Run on the lock's connection before the release (errors ignored).
    std::function<void(TDbConnection&)> BeforeRelease;

private:
    TDbConnection* FConn = nullptr;
    QString FName;
};

class TdmSQLite : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int32_t ConnectId READ ConnectId)
    Q_PROPERTY(bool PingResult READ PingResult)
    Q_PROPERTY(QString PingLastError READ PingLastError)
    Q_PROPERTY(QString UserDir READ UserDir WRITE SetUserDir)

public:
    static constexpr int CurrentVersion = 23;
    static constexpr int DefaultPingInterval = 30000;

    explicit TdmSQLite(QObject* AOwner = nullptr);
    ~TdmSQLite() override;

    // --- Connection ---------------------------------------------------------------
    // SQLite file, created when missing.
    void Connect(const QString& ADBPath);
    // MySQL server; AHost may carry a port as "host:port" (default 3306). The
    // database is created when missing. The ping runs from here on, so a failed
    // connect is retried.
    void Connect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName);
    void Disconnect();
    // The SQLite pragmas, one "name=value" a line.
    QString CheckDBParams();

    int32_t ConnectId() const { return FConnectId.load(); }
    bool PingResult() const { return FPingResult.load(); }
    QString PingLastError() const;
    QString UserDir() const { return FUserDir; }
    void SetUserDir(const QString& Value) { FUserDir = Value; }
    TErrorNotificationEvent OnError;

    // The ping's period; 30000 ms unless a test shortens it. Takes effect at once
    // when the ping runs.
    void SetPingInterval(int AMs);
    int PingInterval() const { return FPingInterval.load(); }
    // The ping's period while the database does not answer: the reconnect is tried
    // this often, so the program answers within seconds of the server's return.
    static constexpr int RetryInterval = 1000;
    // One tick of the ping: the query and, when it fails, the reconnect run on a
    // worker so the calling (main) thread never waits for a time-out. A tick while
    // the previous one is still at work is skipped.
    void PingDatabase();
    // Waits (tests, shutdown) until no ping is at work; false on time-out.
    bool WaitPingIdle(int ATimeoutMs);
    // Whether E says that the connection to the server is lost (gone away, lost
    // during a query, killed, cannot connect).
    static bool IsConnectionLost(const std::exception& E);

    // MySQL: the server's lock of building library AId, on a connection of its own,
    // so that builds of one library in several programs run one after the other;
    // waits while AStop answers false. Empty holder on SQLite; nullptr when stopped,
    // or when the server does not answer (AError says why). Its release gathers the
    // statistics of the tables a build fills, for the plans of the searches after it.
    std::unique_ptr<TDbServerLock> LockLibraryBuild(int32_t AId, const std::function<bool()>& AStop,
                                                    QString& AError);

    // --- Libraries (nothing-done value in brackets) ------------------------------
    // A library id below 0 (a failed look-up) is refused before any SQL.
    bool LibraryCreate(const QString& AName, int32_t& AId); // [false, -1]
    bool LibraryRename(int32_t AId, const QString& ANewName);
    bool LibraryDelete(int32_t AId);
    void LibraryGetList(QList<TLibraryListItem>& ALibraryList); // [empty]
    int32_t LibraryGetIdByName(const QString& AName);           // [-1]
    bool LibraryAddTrack(int32_t ALibraryId, int64_t ATrackId, const QString& AFN);
    bool LibraryClear(int32_t ALibraryId);
    bool LibraryDeleteTrack(int32_t ALibraryId, int64_t ATrack);
    bool LibrarySelect(int32_t ALibraryId, QList<TLibraryTrack>& AList);
    // The search: AQuery from LibraryBuildQuery (plus ORDER BY and LIMIT).
    bool LibrarySelect(const QString& AQuery, QList<TLibraryTrack>& AList, const TLibraryBuildQueryParams& AParams);
    bool LibrarySelect(int32_t ALibraryId, TLibrarySelectCallback* ACallback);
    // The next ALimit tracks after row AAfterRow (0: from the start), in row order, each
    // handed to ACallback after the module lock is released; AAfterRow moves on, AMore tells
    // whether more may follow. Any thread.
    bool LibrarySelectPage(int32_t ALibraryId, int64_t& AAfterRow, int ALimit, TLibrarySelectCallback* ACallback,
                           bool& AMore);
    // ACondition is SQL written by our own code, never outside input.
    int64_t LibraryGetDuration(int32_t ALibraryId, const QString& ACondition); // [-1]
    QString LibraryBuildQuery(const TLibraryBuildQueryParams& AParams);        // not guarded
    bool LibraryCreateTempTable(const QString& AName);
    bool LibraryTempTableInsert(const QString& ATable, const QList<TLibraryTrack>& AValues);

    // --- For the track and library operations ------------------------------------
    using TGuardedBody = std::function<void(TDbConnection& Conn)>;
    // Runs the body in a transaction under the module lock; true when it ran to its
    // end and was committed. Database errors are reported and give false; other
    // exceptions reach the caller after the rollback.
    bool ExecGuarded(const TGuardedBody& ABody);
    // The same for a body that only reads, in one statement: on MySQL without BEGIN
    // and COMMIT (two round trips to the server), as the statement commits by itself
    // and reads one view of the data; on SQLite in a transaction as ExecGuarded.
    bool ExecGuardedRead(const TGuardedBody& ABody);
    // The module lock. LockCS waits; on the main thread it gives up (false) when
    // the ping or the reconnect has held the lock for a second, as they may be
    // stuck in a network time-out. TryLockCS never waits (the tag cache).
    bool LockCS();
    bool TryLockCS();
    void UnlockCS();
    // The open connection, or nullptr; only under the module lock.
    TDbConnection* Connection() const { return FConn.get(); }
    bool IsMySql();
    bool TableExists(const QString& AName);            // under the lock
    void ReportDatabaseError(const std::exception& E); // inside a handler
    void ReportDatabaseError(const QString& AText);
    QString DBPath() const { return FDBPath; }

    // The indexes of the search's numeric filters (schema version 9).
    struct TSearchIndex
    {
        const char* Name;
        const char* Table;
        const char* Column;
        const char* MySqlColumn; // nullptr: Column
    };
    static const std::vector<TSearchIndex>& SearchIndexes();

    // SQLite: the text searches first take the tracks whose text holds every
    // trigram of the search word (the trigram tables of schema version 10), then
    // compare only those. On by default; off gives the plain scan (comparisons).
    void SetTextSearchIndex(bool AOn) { FTextSearchIndex = AOn; }
    bool TextSearchIndex() const { return FTextSearchIndex; }

    // SQLite: the search over all libraries reads the search table (schema version
    // 11) instead of joining the libraries' union to tracks2 and taginfo. On by
    // default; off gives the joins. MySQL has its own (schema version 12, see
    // db_mysql_searchrows.h), read for all libraries and for one where it pays.
    void SetSearchTable(bool AOn) { FSearchTable = AOn; }
    bool SearchTable() const { return FSearchTable; }

    // SQLite, with the search table: whether a search with no filter or one text
    // filter walks the table in the sort's index and tests each row (the plan for a
    // large share of rows passing), rather than taking the rows and sorting them.
    // Chosen per search from an estimate by default; the others force one plan
    // (comparisons of the plans). On MySQL they also decide whether one library
    // reads the search table.
    enum class TSortWalk { Estimate, Always, Never };
    void SetSortWalk(TSortWalk AMode) { FSortWalk = AMode; }
    TSortWalk SortWalk() const { return FSortWalk.load(); }

    // MyNoCase: locale-aware, case-insensitive, digit runs compared as numbers.
    static int MyNoCaseCompare(QStringView A, QStringView B);
    // The locale MyNoCase compares in (recorded with the indexes built in it).
    static QString CollationLocaleName();

private:
    void ConnectWith(const TDbConnectParams& AParams, bool AMySql);
    void OpenConnection(const TDbConnectParams& AParams);
    void PrepareOpenConnection();
    void CreateMySqlDatabase(const QString& AName);
    void CheckVersion();
    void SetVersion(int AVersion);
    void UpgradeDatabase(int AFrom);
    void UpgradeStep(int AStep);
    void PingWork();
    bool Reconnect();
    // The settings of the last Connect and the MySQL database's name; false before one.
    bool LastConnectParams(TDbConnectParams& AParams, QString& ADatabase);
    // FPingResult with the program log told of a change, once each way: the
    // database went away (it had answered), it is back (after that).
    void SetPingResult(bool AUp, const QString& AWhy = QString());
    void StopPingTimer();
    void StartPingTimer();
    void JoinPingThread();
    bool RunGuarded(const TGuardedBody& ABody, bool AOneRead);

    std::recursive_timed_mutex CS;
    std::unique_ptr<TDbConnection> FConn;
    std::unique_ptr<TDbConnectParams> FConnParams; // of the last Connect
    std::atomic<int32_t> FConnectId{0};
    std::atomic<bool> FPingResult{false};
    mutable std::mutex FPingErrorLock;
    QString FPingLastError;
    std::atomic<bool> FInPingTimer{false};
    std::atomic<bool> FPingHoldsCS{false};
    std::atomic<bool> FClosing{false};
    std::atomic<bool> FIsMySqlFlag{false};
    std::atomic<bool> FOutageLogged{false};
    std::mutex FPingThreadLock; // guards FPingThread: a failed query starts the ping from any thread
    std::thread FPingThread;
    std::unique_ptr<TMessageWindow> FPingWnd;
    std::atomic<int> FPingInterval{DefaultPingInterval};
    std::atomic<bool> FPingTimerOn{false};
    void ApplyPingTimer(); // the period as FPingResult wants it, when the timer runs
    bool FSchemaReady = false; // the current connection passed CheckVersion (under CS)
    std::atomic<bool> FTextSearchIndex{true};
    std::atomic<bool> FSearchTable{true};
    std::atomic<TSortWalk> FSortWalk{TSortWalk::Estimate};
    QString FDBName;
    QString FDBPath;
    QString FUserDir;
};

// The one module; nullptr until CreateDmSQLite. Freed by FreeDmSQLite at the end.
TdmSQLite* dmSQLite();
TdmSQLite* CreateDmSQLite();
void FreeDmSQLite();

// The duration of the search's "m:ss" or seconds text, in seconds.
int64_t ParseSearchSeconds(const QString& AText);
