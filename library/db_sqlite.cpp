#include "library/db_sqlite.h"
#include "library/db_mysql_labels.h"
#include "library/db_mysql_searchrows.h"
#include "library/db_mysql_trigrams.h"
#include "library/db_sqlite_searchrows.h"

#include "foundation/sv_report.h"
#include "library/sv_threadcheck.h"
#include "platform/db/db.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace {

TdmSQLite* GdmSQLite = nullptr;
constexpr UINT_PTR PingTimerId = 1;
// How long a program waits for another one's upgrade of the schema (it may build
// large tables).
constexpr int SchemaLockWaitMs = 30 * 60 * 1000;
// The server's named locks are one name space for all its databases, names of at
// most 64 characters.
QString ServerLockName(const QString& ADatabase, const QString& AName)
{
    const QByteArray hash = QCryptographicHash::hash(ADatabase.toUtf8(), QCryptographicHash::Sha1).toHex().left(24);
    return QStringLiteral("selvantro.%1.%2").arg(QString::fromLatin1(hash), AName.left(28));
}
const QString SQLiteDefName = QStringLiteral("SV_SQLite_AdditionalTagInfo");
const QString MySqlDefName = QStringLiteral("SV_MySql_AdditionalTagInfo");

} // namespace

void SplitHostPort(const QString& AHost, QString& Host, int& Port)
{
    Host = AHost.trimmed();
    Port = 3306;
    if (Host.count(u':') != 1)
        return;
    const qsizetype i = Host.indexOf(u':');
    bool ok = false;
    const int p = Host.mid(i + 1).toInt(&ok);
    if (ok && p > 0 && p < 65536) {
        Port = p;
        Host = Host.left(i);
    }
}

TdmSQLite* dmSQLite()
{
    return GdmSQLite;
}

TdmSQLite* CreateDmSQLite()
{
    if (!GdmSQLite)
        GdmSQLite = new TdmSQLite(nullptr);
    return GdmSQLite;
}

void FreeDmSQLite()
{
    delete GdmSQLite;
    GdmSQLite = nullptr;
}

TdmSQLite::TdmSQLite(QObject* AOwner) : QObject(AOwner)
{
    setObjectName(QStringLiteral("dmSQLite"));
    FPingWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_TIMER && wParam == PingTimerId)
            PingDatabase();
        else
            handled = false;
        return 0;
    });
}

TdmSQLite::~TdmSQLite()
{
    {
        std::lock_guard tl(FPingThreadLock); // no ping starts after this
        FClosing = true;
    }
    StopPingTimer();
    JoinPingThread();
    std::lock_guard lock(CS);
    FConn.reset();
}

// --- Module lock ------------------------------------------------------------------

bool TdmSQLite::LockCS()
{
    if (!TThread::IsMainThread()) {
        CS.lock();
        return true;
    }
    using namespace std::chrono;
    const auto start = steady_clock::now();
    while (!CS.try_lock_for(milliseconds(20))) {
        if (FPingHoldsCS.load() && steady_clock::now() - start > milliseconds(1000))
            return false; // the ping waits for a server that does not answer
    }
    return true;
}

bool TdmSQLite::TryLockCS()
{
    return CS.try_lock();
}

void TdmSQLite::UnlockCS()
{
    CS.unlock();
}

// --- Errors -----------------------------------------------------------------------

void TdmSQLite::ReportDatabaseError(const QString& AText)
{
    if (OnError)
        OnError(this, AText);
}

bool TdmSQLite::IsConnectionLost(const std::exception& E)
{
    const auto* engine = dynamic_cast<const EDbEngineError*>(&E);
    if (!engine)
        return false;
    // Client: cannot connect (2002, 2003), gone away (2006), lost (2013, 2055);
    // server: shutting down (1053), connection killed (1927).
    static const int codes[] = {2002, 2003, 2006, 2013, 2055, 1053, 1927};
    for (const TDbEngineErrorItem& item : engine->Errors())
        if (std::find(std::begin(codes), std::end(codes), item.NativeCode) != std::end(codes))
            return true;
    return false;
}

void TdmSQLite::ReportDatabaseError(const std::exception& E)
{
    // A lost connection stops the operations at once and starts the reconnect, rather
    // than leave every query to fail until the next tick of the ping.
    if (IsMySql() && IsConnectionLost(E)) {
        {
            std::lock_guard elock(FPingErrorLock);
            FPingLastError = QString::fromUtf8(E.what());
        }
        SetPingResult(false, QString::fromUtf8(E.what()));
        PingDatabase();
    }
    if (const auto* engine = dynamic_cast<const EDbEngineError*>(&E))
        ReportDatabaseError(engine->FormatErrors());
    else if (const auto* db = dynamic_cast<const EDatabaseError*>(&E))
        ReportDatabaseError(db->Message());
    else
        ReportDatabaseError(QString::fromUtf8(E.what()));
}

QString TdmSQLite::PingLastError() const
{
    std::lock_guard lock(FPingErrorLock);
    return FPingLastError;
}

// --- Server locks -----------------------------------------------------------------

bool TdmSQLite::LastConnectParams(TDbConnectParams& AParams, QString& ADatabase)
{
    std::lock_guard lock(CS);
    if (!FConnParams)
        return false;
    AParams = *FConnParams;
    ADatabase = FDBName;
    return true;
}

bool TDbServerLock::Take(TDbConnection& AConn, const QString& ADatabase, const QString& AName, int AWaitMs,
                         const std::function<bool()>& AStop)
{
    if (!AConn.IsMySql())
        return true;
    using namespace std::chrono;
    const QString name = ServerLockName(ADatabase, AName);
    const auto end = steady_clock::now() + milliseconds(AWaitMs);
    for (;;) {
        const TDbResult r =
            AConn.OpenSQL(QStringLiteral("SELECT GET_LOCK(:name, 2)"), {{QStringLiteral("name"), name}});
        if (DbAsInt64(r.Value(0, 0), 0) == 1) {
            FConn = &AConn;
            FName = name;
            return true;
        }
        if (steady_clock::now() >= end || (AStop && AStop()))
            return false;
    }
}

TDbServerLock::~TDbServerLock()
{
    if (FConn) {
        try {
            if (BeforeRelease)
                BeforeRelease(*FConn);
        } catch (const EDatabaseError&) {
            // Nothing is lost: the server gathers them later itself.
        }
        try {
            FConn->OpenSQL(QStringLiteral("SELECT RELEASE_LOCK(:name)"), {{QStringLiteral("name"), FName}});
        } catch (const EDatabaseError&) {
            // A lost connection has released it with its session.
        }
    }
    OwnConnection.reset();
}

std::unique_ptr<TDbServerLock> TdmSQLite::LockLibraryBuild(int32_t AId, const std::function<bool()>& AStop,
                                                           QString& AError)
{
    auto lock = std::make_unique<TDbServerLock>();
    if (!IsMySql())
        return lock;
    TDbConnectParams p;
    QString database;
    if (!LastConnectParams(p, database))
        return nullptr;
    try {
        lock->OwnConnection = TDbConnection::Create(p);
        lock->OwnConnection->Open();
        if (lock->Take(*lock->OwnConnection, database, QStringLiteral("build.%1").arg(AId), INT_MAX, AStop)) {
            // InnoDB counts the rows of a large fill in its index statistics only some
            // time after it, and the searches' plans read them. The lock's connection
            // names no database: the tables are named in the quoted database's.
            const QString db = u'`' + QString(database).replace(u'`', QStringLiteral("``")) + u'`';
            QStringList tables{QStringLiteral("tracks2"), QStringLiteral("taginfo"),
                               QStringLiteral("library_%1").arg(AId), MySqlSearchRows::Table,
                               MySqlSearchRows::Members, MySqlTrigrams::Table, MySqlLabels::Table};
            for (QString& table : tables)
                table = db + u'.' + table;
            lock->BeforeRelease = [tables](TDbConnection& C) {
                C.OpenSQL(QStringLiteral("ANALYZE TABLE ") + tables.join(QStringLiteral(", ")));
            };
            return lock;
        }
        AError = QStringLiteral("stopped while another program built the library");
    } catch (const EDatabaseError& e) {
        AError = e.Message();
    }
    return nullptr;
}

// --- Connecting -------------------------------------------------------------------

void TdmSQLite::Connect(const QString& ADBPath)
{
    StopPingTimer();
    {
        std::lock_guard lock(CS); // the reconnect reads them
        FDBPath = ADBPath;
        FDBName.clear();
    }
    TDbConnectParams p;
    p.Driver = TDbDriver::SQLite;
    p.Database = ADBPath;
    ConnectWith(p, false);
}

void TdmSQLite::Connect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName)
{
    StartPingTimer(); // before the attempt: the ping retries a failed connect
    {
        std::lock_guard lock(CS);
        FDBName = ADBName;
        FDBPath.clear();
    }
    TDbConnectParams p;
    p.Driver = TDbDriver::MySql;
    SplitHostPort(AHost, p.Host, p.Port);
    p.User = AUser;
    p.Password = APass;
    ConnectWith(p, true);
}

void TdmSQLite::ConnectWith(const TDbConnectParams& AParams, bool AMySql)
{
    try {
        // A second Connect with other settings uses them (the connection is opened
        // anew); with the same settings an open connection is kept.
        bool same;
        {
            std::lock_guard lock(CS);
            FIsMySqlFlag = AMySql;
            same = FConn && FConn->Connected() && FConnParams && *FConnParams == AParams;
            FConnParams = std::make_unique<TDbConnectParams>(AParams);
        }
        if (!same) {
            std::unique_ptr<TDbConnection> old;
            {
                std::lock_guard lock(CS);
                old = std::move(FConn);
            }
            old.reset();
            OpenConnection(AParams);
        }
        std::lock_guard lock(CS);
        if (!FConn || !FConn->Connected())
            throw EDatabaseError(QStringLiteral("The database is not connected"));
        FSchemaReady = false;
        if (AMySql)
            CreateMySqlDatabase(FDBName);
        CheckVersion();
        FSchemaReady = true;
        SetPingResult(true);
        std::lock_guard elock(FPingErrorLock);
        FPingLastError.clear();
    } catch (const EDatabaseError& e) {
        SetPingResult(false, e.Message());
        ApplyPingTimer(); // a first connect that failed is retried at the short period
        {
            std::lock_guard elock(FPingErrorLock);
            FPingLastError = e.Message();
        }
        ReportDatabaseError(e);
    }
}

// Opens the module's connection; the network wait happens without the lock.
void TdmSQLite::OpenConnection(const TDbConnectParams& AParams)
{
    auto conn = TDbConnection::Create(AParams);
    conn->Open();
    std::unique_ptr<TDbConnection> old;
    std::lock_guard lock(CS);
    if (!FConnParams || !(*FConnParams == AParams))
        return; // another Connect came in between; ours is closed unused
    old = std::move(FConn);
    FConn = std::move(conn);
    FSchemaReady = false;
    ++FConnectId;
    PrepareOpenConnection();
}

void TdmSQLite::PrepareOpenConnection()
{
    if (auto* lite = dynamic_cast<TSQLiteConnection*>(FConn.get()))
        lite->RegisterCollation(QStringLiteral("MyNoCase"), &TdmSQLite::MyNoCaseCompare);
}

void TdmSQLite::Disconnect()
{
    std::lock_guard lock(CS);
    if (FConn)
        FConn->Close();
}

bool TdmSQLite::IsMySql()
{
    return FIsMySqlFlag.load();
}

void TdmSQLite::CreateMySqlDatabase(const QString& AName)
{
    const QString name = DbQuoteIdentifier(AName);
    FConn->ExecSQL(
        QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(name));
    FConn->ExecSQL(QStringLiteral("USE %1").arg(name));
}

// The collation's locale: the C locale would compare code points, so it takes the
// language-neutral order.
static QLocale CollationLocale()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString TdmSQLite::CollationLocaleName()
{
    return CollationLocale().name();
}

int TdmSQLite::MyNoCaseCompare(QStringView A, QStringView B)
{
    thread_local QCollator collator = [] {
        QCollator c{CollationLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(A, B);
}

// --- Schema -----------------------------------------------------------------------

const std::vector<TdmSQLite::TSearchIndex>& TdmSQLite::SearchIndexes()
{
    // bpm is text: MySQL indexes a prefix of it.
    static const std::vector<TSearchIndex> indexes{{"tracks2_bpm", "tracks2", "bpm", "bpm(16)"},
                                                   {"tracks2_intro", "tracks2", "intro", nullptr},
                                                   {"taginfo_length", "taginfo", "length", nullptr}};
    return indexes;
}

namespace {

// The trigram tables of the SQLite text searches, rowid the track id, kept in step
// with their source table by triggers. A column holds the source's text and, when
// that holds a character beyond ASCII, its LCASE as well: so whatever the search's
// LIKE finds (the word in the text, ASCII letters in either case, or in its LCASE)
// holds every trigram of the lower-cased word, and the trigram match is a superset
// of the LIKE's rows.
struct TTextSearchTable
{
    const char* Name;
    const char* Source;
    std::vector<const char*> Columns;
    const char* Tokenizer = "trigram";
    const char* Options = "columnsize=0";
};

const std::vector<TTextSearchTable>& TextSearchTables()
{
    static const std::vector<TTextSearchTable> tables{
        {"taginfo_search", "taginfo", {"title", "artist", "album", "year", "comment", "genre"}},
        {"tracks2_search", "tracks2", {"fn"}}};
    return tables;
}

QString TextSearchContent(const QString& AColumn)
{
    return QStringLiteral("%1 || CASE WHEN length(%1) <> length(CAST(%1 AS BLOB)) THEN ' ' || LCASE(%1) ELSE '' END")
        .arg(AColumn);
}

// The labels of tracks2's lists as words (a TAB parts them like any space or sign),
// case folded: the tracks a label's words stand in a row in are a superset of the
// tracks whose list holds the label whole, in either case of its ASCII letters.
const TTextSearchTable LabelSearchTable{"tracks2_labels", "tracks2", {"tagslist"}, "unicode61 remove_diacritics 0"};

void CreateTextSearchTables(TDbConnection& C, const std::vector<TTextSearchTable>& ATables = TextSearchTables())
{
    auto& lite = dynamic_cast<TSQLiteConnection&>(C);
    for (const TTextSearchTable& t : ATables) {
        QStringList names, fromNew, fromSource;
        // An update that leaves every indexed text as it was (a length, a time
        // stamp, the same tags stored again) leaves the trigram row alone.
        QStringList changed{QStringLiteral("old.track_id IS NOT new.track_id")};
        for (const char* c : t.Columns) {
            changed.append(QStringLiteral("old.%1 IS NOT new.%1").arg(QLatin1String(c)));
            names.append(QLatin1String(c));
            fromNew.append(TextSearchContent(QStringLiteral("new.") + QLatin1String(c)));
            fromSource.append(TextSearchContent(QLatin1String(c)));
        }
        const QString name = QLatin1String(t.Name), source = QLatin1String(t.Source), cols = names.join(u',');
        const QString insertNew =
            QStringLiteral("DELETE FROM %1 WHERE rowid = new.track_id; INSERT INTO %1 (rowid, %2) VALUES "
                           "(new.track_id, %3);")
                .arg(name, cols, fromNew.join(u','));
        C.ExecSQL(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, tokenize='%3', %4)")
                      .arg(name, cols, QLatin1String(t.Tokenizer), QLatin1String(t.Options)));
        lite.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_insert AFTER INSERT ON %2 BEGIN %3 END")
                            .arg(name, source, insertNew));
        lite.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_update AFTER UPDATE OF track_id, %2 ON %3 "
                                       "WHEN %4 BEGIN DELETE FROM %1 WHERE rowid = old.track_id; %5 END")
                            .arg(name, cols, source, changed.join(QStringLiteral(" OR ")), insertNew));
        lite.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_delete AFTER DELETE ON %2 BEGIN DELETE "
                                       "FROM %1 WHERE rowid = old.track_id; END")
                            .arg(name, source));
        C.ExecSQL(QStringLiteral("DELETE FROM %1").arg(name));
        C.ExecSQL(QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT track_id, %3 FROM %4")
                      .arg(name, cols, fromSource.join(u','), source));
    }
}

} // namespace

bool TdmSQLite::TableExists(const QString& AName)
{
    const QString sql = IsMySql()
                            ? QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                             "WHERE table_schema = DATABASE() AND table_name = :name")
                            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:name");
    const TDbResult r = FConn->OpenSQL(sql, {{QStringLiteral("name"), AName}});
    return DbAsInt64(r.Value(0, 0), 0) >= 1;
}

void TdmSQLite::SetVersion(int AVersion)
{
    FConn->ExecSQL(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (:v)"),
                   {{QStringLiteral("v"), AVersion}});
}

void TdmSQLite::CheckVersion()
{
    std::lock_guard lock(CS);
    // Programs starting together on one database upgrade it once: the others wait
    // for the first, then find the current version.
    TDbServerLock schemaLock;
    if (IsMySql() && !schemaLock.Take(*FConn, FDBName, QStringLiteral("schema"), SchemaLockWaitMs))
        throw EDatabaseError(QStringLiteral("Another program has been upgrading the database schema for too long"));
    FConn->ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS version (ver INT)"));
    const TDbResult r = FConn->OpenSQL(QStringLiteral("SELECT ver FROM version"));
    int version = 0;
    if (!r.IsEmpty()) {
        version = int(DbAsInt64(r.Value(0, 0), 0));
    } else {
        SetVersion(0);
    }
    if (version < CurrentVersion)
        UpgradeDatabase(version);
    // Indexes in MyNoCase were ordered by the locale they were built in.
    if (!IsMySql())
        SearchRows::ReindexWhenLocaleChanged(*FConn, CollationLocaleName());
}

void TdmSQLite::UpgradeDatabase(int AFrom)
{
    // On MariaDB a step builds a whole table in one statement, which on a large
    // library outlasts the connection's read time-out (the client would drop the
    // connection while the server still works): the steps run on a connection of
    // their own that waits for them.
    std::unique_ptr<TDbConnection> kept;
    if (IsMySql()) {
        TDbConnectParams p = FConn->Params();
        p.Database = FDBName;
        p.ReadTimeout = p.WriteTimeout = 3600;
        auto upgrader = TDbConnection::Create(p);
        upgrader->Open();
        kept = std::exchange(FConn, std::move(upgrader));
    }
    const auto restore = qScopeGuard([&] {
        if (kept)
            FConn = std::move(kept);
    });
    // A new database (0, or a version that cannot be) gets the current tables at once.
    const int first = AFrom <= 0 ? 6 : AFrom;
    for (int step = first; step < CurrentVersion; ++step) {
        FConn->StartTransaction();
        try {
            UpgradeStep(step);
            SetVersion(step + 1);
            FConn->Commit();
        } catch (...) {
            FConn->Rollback();
            throw;
        }
    }
}

void TdmSQLite::UpgradeStep(int AStep)
{
    TDbConnection& c = *FConn;
    const bool my = IsMySql();
    auto exec = [&](const char* sql) { c.ExecSQL(QString::fromLatin1(sql)); };
    // The tables of the libraries there are.
    auto libraryTables = [&] {
        QStringList libs;
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT id FROM libraries ORDER BY id"));
        for (int i = 0; i < r.RowCount(); ++i) {
            const QString table = QStringLiteral("library_%1").arg(DbAsInt64(r.Value(i, 0)));
            if (TableExists(table))
                libs.append(table);
        }
        return libs;
    };
    switch (AStep) {
    case 1:
        exec("ALTER TABLE tracks ADD dateadded TEXT");
        break;
    case 2:
        if (my) {
            exec("ALTER TABLE cache2 MODIFY fn VARCHAR(768);");
            exec("ALTER TABLE tracks MODIFY fn VARCHAR(768);");
            exec("alter table cache2 convert to character set utf8mb4 collate utf8mb4_unicode_ci");
            exec("alter table tracks convert to character set utf8mb4 collate utf8mb4_unicode_ci");
        }
        break;
    case 3:
        exec("ALTER TABLE cache2 ADD replaygain_t TEXT");
        exec("ALTER TABLE cache2 ADD replaygain_a TEXT");
        break;
    case 4:
        exec("ALTER TABLE cache2 ADD modified_len DOUBLE");
        break;
    case 5:
        exec("ALTER TABLE tracks ADD tagslist TEXT");
        break;
    case 6: {
        exec("DROP TABLE IF EXISTS cache");
        exec("DROP TABLE IF EXISTS cache2");
        c.ExecSQL(
            QStringLiteral("CREATE TABLE IF NOT EXISTS taginfo (track_id INTEGER PRIMARY KEY, modified_tag DOUBLE, "
                           "title TEXT, artist TEXT, album TEXT, year TEXT, comment TEXT, genre TEXT, "
                           "replaygain_t TEXT, replaygain_a TEXT, modified_len DOUBLE, length INT)%1")
                .arg(my ? QString() : QStringLiteral(" WITHOUT ROWID")));
        if (my)
            exec("ALTER TABLE taginfo convert to character set utf8mb4 collate utf8mb4_unicode_ci");
        c.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS tracks2 (track_id INTEGER PRIMARY KEY%1, "
                                 "fn %2 UNIQUE NOT NULL, valid INT, bpm TEXT, rating INT, gender INT, language TEXT, "
                                 "lastplayed TEXT, playcount INT, intro INT, outro INT, cuein INT, cueout INT, "
                                 "fadein INT, fadeout INT, mixpoint INT, level DOUBLE, identifier TEXT, "
                                 "disablesong INT, startdate TEXT, enddate TEXT, hookin TEXT, hookout TEXT, "
                                 "voiceins TEXT, voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, "
                                 "field4 TEXT, field5 TEXT, dateadded TEXT, tagslist TEXT)")
                      .arg(my ? QStringLiteral(" AUTO_INCREMENT") : QString(),
                           my ? QStringLiteral("VARCHAR(768)") : QStringLiteral("TEXT")));
        if (my) {
            exec("ALTER TABLE tracks2 convert to character set utf8mb4 collate utf8mb4_unicode_ci");
            // File names that differ only in case are different files here.
            exec("ALTER TABLE tracks2 MODIFY fn VARCHAR(768) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL");
        }
        if (TableExists(QStringLiteral("tracks"))) {
            exec("DELETE FROM tracks2");
            exec("DELETE FROM taginfo");
            exec("INSERT INTO tracks2 (fn, bpm, rating, gender, language, lastplayed, playcount, intro, outro, cuein, "
                 "cueout, fadein, fadeout, mixpoint, hookin, hookout, level, identifier, disablesong, startdate, "
                 "enddate, field1, field2, field3, field4, field5, voiceins, voiceinsparams, dateadded, tagslist) "
                 "SELECT fn, bpm, rating, gender, language, lastplayed, playcount, intro, outro, cuein, cueout, "
                 "fadein, fadeout, mixpoint, hookin, hookout, level, identifier, disablesong, startdate, enddate, "
                 "field1, field2, field3, field4, field5, voiceins, voiceinsparams, dateadded, tagslist FROM tracks "
                 "WHERE playcount IS NOT NULL");
            exec("UPDATE tracks2 SET valid=1");
        }
        c.ExecSQL(
            QStringLiteral("CREATE TABLE IF NOT EXISTS libraries (id INTEGER PRIMARY KEY%1, name %2 UNIQUE NOT NULL)")
                .arg(my ? QStringLiteral(" AUTO_INCREMENT") : QString(),
                     my ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT")));
        break;
    }
    case 7:
        exec("ALTER TABLE tracks2 ADD lastplayedhistory TEXT");
        break;
    case 8:
        // The search's numeric filters: a range of an index instead of a look at every row.
        for (const TSearchIndex& index : SearchIndexes())
            c.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                          .arg(QLatin1String(index.Name), QLatin1String(index.Table),
                               QLatin1String(my && index.MySqlColumn ? index.MySqlColumn : index.Column)));
        break;
    case 9:
        // The text searches' trigram tables, and an index of the tracks whose file
        // name stands for artist and title (MySQL compares every row).
        if (!my) {
            CreateTextSearchTables(c);
            exec("CREATE INDEX IF NOT EXISTS taginfo_unnamed ON taginfo (track_id) WHERE artist = '' AND title = ''");
        }
        break;
    case 10:
        // The search table of the search over all libraries.
        if (!my)
            SearchRows::Create(c, libraryTables());
        break;
    case 11:
        // The search table on MySQL (SQLite has had it since the step before).
        if (my)
            MySqlSearchRows::Create(c, libraryTables());
        break;
    case 12:
        // The label searches' word table.
        if (!my)
            CreateTextSearchTables(c, {LabelSearchTable});
        break;
    case 13:
        // MySQL: the search table again (its label lists kept as its other texts),
        // and the text filters' trigram table (SQLite has its trigram tables).
        if (my) {
            MySqlSearchRows::Create(c, libraryTables());
            MySqlTrigrams::Create(c);
        }
        break;
    case 14:
        // The texts a short word is compared in, without the empty ones; the
        // numeric filters' columns in the title's index.
        if (!my)
            SearchRows::AddTextIndexes(c);
        break;
    case 15:
        // MySQL: the label searches' table of the search table's labels.
        if (my)
            MySqlLabels::Create(c);
        break;
    case 16:
        // MySQL: the membership of the search table's rows in each library, which a
        // search over one library tests in one compact key.
        if (my)
            MySqlSearchRows::CreateMembers(c, libraryTables());
        break;
    case 17:
        // The search table's rows of a track id, from a narrow index.
        if (!my)
            SearchRows::AddTrackIndex(c);
        break;
    case 19:
        // The title's index holds the texts of the columns of few texts and the track
        // id too, which a walk in it tests before it reads a row.
        if (!my)
            SearchRows::AddTitleIndexTexts(c);
        break;
    case 21:
        // MySQL: the intro in the title's index; the next step gives it with the others.
        break;
    case 22:
        // MySQL: the intro, the genre and the year in the title's index, which a walk in
        // it tests before it reads a row.
        if (my)
            MySqlSearchRows::AddTextsToTitleIndex(c, libraryTables());
        break;
    default:
        break;
    }
}

QString TdmSQLite::CheckDBParams()
{
    static const std::pair<const char*, const char*> pragmas[] = {{"read_uncommitted", "read_uncommitted="},
                                                                  {"synchronous", "synchronous="},
                                                                  {"locking_mode", "locking_mode="},
                                                                  {"journal_mode", "journal="},
                                                                  {"page_size", "page_size="},
                                                                  {"encoding", "encoding="},
                                                                  {"auto_vacuum", "auto_vacuum="},
                                                                  {"busy_timeout", "busy_timeout="}};
    QStringList lines;
    if (!LockCS())
        return {};
    try {
        if (FConn && FConn->Connected())
            for (const auto& [pragma, label] : pragmas) {
                const TDbResult r = FConn->OpenSQL(QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma)));
                lines.append(QLatin1String(label) + DbAsString(r.Value(0, 0)));
            }
    } catch (const EDatabaseError& e) {
        ReportDatabaseError(e);
    }
    UnlockCS();
    return lines.join(u'\n');
}

// --- Guarded executor -------------------------------------------------------------

bool TdmSQLite::ExecGuarded(const TGuardedBody& ABody)
{
    NoteMainThreadCall("TdmSQLite::ExecGuarded");
    return RunGuarded(ABody, false);
}

bool TdmSQLite::ExecGuardedRead(const TGuardedBody& ABody)
{
    NoteMainThreadCall("TdmSQLite::ExecGuardedRead");
    return RunGuarded(ABody, true);
}

bool TdmSQLite::RunGuarded(const TGuardedBody& ABody, bool AOneRead)
{
    if (!FPingResult.load())
        return false;
    if (!LockCS())
        return false;
    bool done = false;
    try {
        if (FConn && FConn->Connected()) {
            if (!AOneRead || !FConn->IsMySql())
                FConn->StartTransaction();
            try {
                ABody(*FConn);
                FConn->Commit();
            } catch (...) {
                FConn->Rollback();
                throw;
            }
            done = true;
        }
    } catch (const EDatabaseError& e) {
        ReportDatabaseError(e);
    } catch (...) {
        UnlockCS();
        throw;
    }
    UnlockCS();
    return done;
}

// --- Keep-alive ping --------------------------------------------------------------

void TdmSQLite::StartPingTimer()
{
    FPingTimerOn = true;
    ApplyPingTimer();
}

void TdmSQLite::ApplyPingTimer()
{
    if (!FPingTimerOn.load())
        return;
    const int interval = FPingResult.load() ? FPingInterval.load() : std::min(FPingInterval.load(), RetryInterval);
    SetTimer(FPingWnd->Handle(), PingTimerId, UINT(interval));
}

void TdmSQLite::SetPingResult(bool AUp, const QString& AWhy)
{
    if (FPingResult.exchange(AUp) == AUp)
        return;
    ApplyPingTimer();
    // The program log may not exist (tests, the close): then the line is dropped.
    const auto report = [](const QString& AText, int ALevel) {
        try {
            ReportPlayback(AText, ALevel);
        } catch (const std::exception&) {
        }
    };
    if (!AUp && !FOutageLogged.exchange(true))
        report(QStringLiteral("The track database does not answer: ") + AWhy, 0);
    else if (AUp && FOutageLogged.exchange(false))
        report(QStringLiteral("The track database answers again."), 2);
}

void TdmSQLite::StopPingTimer()
{
    FPingTimerOn = false;
    KillTimer(FPingWnd->Handle(), PingTimerId);
}

void TdmSQLite::SetPingInterval(int AMs)
{
    FPingInterval = AMs > 0 ? AMs : DefaultPingInterval;
    ApplyPingTimer();
}

void TdmSQLite::JoinPingThread()
{
    std::lock_guard tl(FPingThreadLock);
    if (FPingThread.joinable())
        FPingThread.join();
}

void TdmSQLite::PingDatabase()
{
    std::lock_guard tl(FPingThreadLock);
    if (FClosing.load() || FInPingTimer.exchange(true))
        return;
    if (FPingThread.joinable())
        FPingThread.join(); // the previous tick's worker has ended
    FPingThread = std::thread([this] {
        TThread::NameThreadForDebugging(QStringLiteral("DbPing"));
        try {
            PingWork();
        } catch (...) {
            // Nothing may leave the thread; the next tick tries again.
        }
        FInPingTimer = false;
    });
}

bool TdmSQLite::WaitPingIdle(int ATimeoutMs)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ATimeoutMs);
    while (FInPingTimer.load()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

void TdmSQLite::PingWork()
{
    bool answered = false;
    bool notConnected = false;
    QString error;
    {
        std::lock_guard lock(CS);
        FPingHoldsCS = true;
        try {
            if (FConn && FConn->Connected()) {
                FConn->OpenSQL(QStringLiteral("SELECT ver FROM version"));
                // A connection whose schema check failed stays off: the reconnect tries again.
                answered = FSchemaReady;
                if (!answered)
                    error = QStringLiteral("The database schema could not be brought up to date");
            } else {
                notConnected = true;
                error = QStringLiteral("The database is not connected");
            }
        } catch (const EDatabaseError& e) {
            error = e.Message();
        }
        FPingHoldsCS = false;
    }
    if (answered) {
        SetPingResult(true);
        return;
    }
    {
        // Without a connection, the reason it failed stays the better hint.
        std::lock_guard elock(FPingErrorLock);
        if (FPingLastError.isEmpty() || !notConnected)
            FPingLastError = error;
    }
    SetPingResult(false, error); // after the reason, which a caller that sees it reads
    Reconnect();
}

bool TdmSQLite::Reconnect()
{
    if (FClosing.load())
        return false;
    TDbConnectParams params;
    QString database;
    if (!LastConnectParams(params, database))
        return false;
    // The connect may wait for its time-out: without the lock, so nobody waits with it.
    auto conn = TDbConnection::Create(params);
    try {
        conn->Open();
    } catch (const EDatabaseError& e) {
        std::lock_guard elock(FPingErrorLock);
        FPingLastError = e.Message();
        return false;
    }
    bool ready = false;
    std::unique_ptr<TDbConnection> old;
    {
        std::lock_guard lock(CS);
        FPingHoldsCS = true;
        if (FConnParams && *FConnParams == params) {
            old = std::move(FConn);
            FConn = std::move(conn);
            FSchemaReady = false;
            ++FConnectId;
            try {
                PrepareOpenConnection();
                if (params.Driver == TDbDriver::MySql)
                    CreateMySqlDatabase(FDBName);
                CheckVersion();
                FSchemaReady = ready = true;
            } catch (const EDatabaseError& e) {
                std::lock_guard elock(FPingErrorLock);
                FPingLastError = e.Message();
            }
        }
        FPingHoldsCS = false;
    }
    // Closing a dead connection may wait for its time-out as well.
    old.reset();
    conn.reset();
    // The operations go on at once, not at the next tick.
    if (ready)
        SetPingResult(true);
    return ready;
}
