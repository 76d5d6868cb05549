// The access layer on a real SQLite file and a real MariaDB server.
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace mariadb_test;

// Runs each test once on SQLite and once on MariaDB, through the common TDbConnection interface
// and against a fresh table v.
class DbBackend : public ::testing::TestWithParam<TDbDriver>
{
protected:
    void SetUp() override
    {
        if (GetParam() == TDbDriver::SQLite) {
            FParams.Database = FDir.filePath(QStringLiteral("t.db"));
        } else {
            FPort = SharedPort();
            // A skip here also skips the test body. FConn and FDbName are then still empty, which
            // TearDown copes with.
            if (!FPort)
                GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
            FDbName = UniqueDatabaseName();
            // This connection names no database, because the test's own does not exist until the
            // statement below has run.
            auto boot = TDbConnection::Create(ConnectParams(FPort));
            boot->Open();
            boot->ExecSQL(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(DbQuoteIdentifier(FDbName)));
            FParams = ConnectParams(FPort, FDbName);
        }
        FConn = TDbConnection::Create(FParams);
        FConn->Open();
        const bool lite = GetParam() == TDbDriver::SQLite;
        // SQLite numbers an INTEGER PRIMARY KEY by itself, while MariaDB needs AUTO_INCREMENT for
        // the inserts that leave out id.
        FConn->ExecSQL(QStringLiteral("CREATE TABLE v (id INTEGER PRIMARY KEY%1, i BIGINT, d DOUBLE, t TEXT, b %2, "
                                      "u VARCHAR(50) UNIQUE)")
                           .arg(lite ? QString() : QStringLiteral(" AUTO_INCREMENT"),
                                lite ? QStringLiteral("BLOB") : QStringLiteral("LONGBLOB")));
    }

    void TearDown() override
    {
        // The connection goes first, then its database. FDbName is empty on SQLite, where the file
        // goes with the temporary folder.
        FConn.reset();
        if (!FDbName.isEmpty())
            DropDatabase(FPort, FDbName);
    }

    QTemporaryDir FDir;
    TDbConnectParams FParams;
    std::unique_ptr<TDbConnection> FConn;
    int FPort = 0;
    QString FDbName;
};

TEST_P(DbBackend, ValuesKeepTheirTypesAndTextPassesUnchanged)
{
    // Holds quotes, a statement end, a comment mark, a would-be parameter, a backslash and an
    // emoji that takes four bytes in UTF-8, followed by 5000 letters for length.
    const QString text = QStringLiteral("O'Brien \"x\" ; -- :notaparam \\ Ää 😀 ") + QString(5000, u'w');
    // The length is given because the data has a zero byte inside, where a plain C string would
    // end.
    const QByteArray blob("a\0b\xff", 4);
    FConn->ExecSQL(QStringLiteral("INSERT INTO v (id, i, d, t, b) VALUES (1, :i, :d, :t, :b)"),
                   {{"i", qint64(-9000000000LL)}, {"d", 45123.123456789}, {"t", text}, {"b", blob}});
    // Null variants are bound for i, d and t, and b is left out, so all four columns must read
    // back as NULL.
    FConn->ExecSQL(QStringLiteral("INSERT INTO v (id, i, d, t) VALUES (2, :i, :d, :t)"),
                   {{"i", QVariant()}, {"d", QVariant()}, {"t", QVariant()}});

    // A literal that looks like a parameter and a statement end stays a literal.
    const TDbResult r = FConn->OpenSQL(
        QStringLiteral("SELECT i, d, t, b, ':x;y' AS lit FROM v WHERE id = :id OR id = :id + 1 ORDER BY id"),
        {{"ID", 1}});
    // The one value, bound as "ID", fills both :id marks whatever the case of the name, so ids 1
    // and 1 + 1 are found.
    ASSERT_EQ(r.RowCount(), 2);
    // The number does not fit in 32 bits, so a narrower type would lose it.
    EXPECT_EQ(r.Value(0, "i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(r.Value(0, "i").toLongLong(), -9000000000LL);
    EXPECT_DOUBLE_EQ(r.Value(0, "d").toDouble(), 45123.123456789);
    EXPECT_EQ(r.Value(0, "t").toString(), text);
    EXPECT_EQ(r.Value(0, "b").toByteArray(), blob);
    EXPECT_EQ(r.Value(0, "lit").toString(), QStringLiteral(":x;y"));
    for (const char* col : {"i", "d", "t", "b"})
        EXPECT_FALSE(r.Value(1, col).isValid()) << col;
    // A NULL gives the caller's default, here -1.
    EXPECT_EQ(DbAsInt64(r.Value(1, "i"), -1), -1);
}

TEST_P(DbBackend, SeveralStatementsAndRowCounts)
{
    auto st = FConn->Prepare(QStringLiteral("INSERT INTO v (i) VALUES (:n); INSERT INTO v (i) VALUES (:n + 1)"));
    // The name is used in both statements but listed once, and one Bind serves both. The first run
    // inserts 10 and 11, the second 20 and 21, which makes the four rows counted below.
    EXPECT_EQ(st->ParamNames(), QStringList{QStringLiteral("n")});
    st->Bind(QStringLiteral("N"), 10);
    st->Exec();
    st->Bind(QStringLiteral("n"), 20); // a prepared statement runs again with new values
    st->Exec();
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*) FROM v")).Value(0, 0).toInt(), 4);
    EXPECT_THROW(st->Bind(QStringLiteral("other"), 1), EDatabaseError);

    // Rows that already hold the values still count (found rows on MySQL).
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(FConn->ExecSQL(QStringLiteral("UPDATE v SET t='x' WHERE i >= :n"), {{"n", 20}}), 2) << pass;
}

TEST_P(DbBackend, EngineErrorsCarryTheirNativeCodes)
{
    FConn->ExecSQL(QStringLiteral("INSERT INTO v (u) VALUES (:u)"), {{"u", "same"}});
    // A try block in place of EXPECT_THROW, because the codes and the text of the error are
    // checked as well.
    try {
        FConn->ExecSQL(QStringLiteral("INSERT INTO v (u) VALUES (:u)"), {{"u", "same"}});
        FAIL() << "duplicate accepted";
    } catch (const EDbEngineError& e) {
        ASSERT_EQ(e.Errors().size(), 1);
        // 19 is SQLite's constraint error and 1062 is MySQL's duplicate entry.
        EXPECT_EQ(e.Errors()[0].NativeCode, GetParam() == TDbDriver::SQLite ? 19 : 1062);
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("(%1)").arg(e.Errors()[0].NativeCode))) << e.what();
    }
    EXPECT_THROW(FConn->OpenSQL(QStringLiteral("SELEKT 1")), EDbEngineError);
    EXPECT_THROW(FConn->OpenSQL(QStringLiteral("SELECT * FROM missing_table")), EDbEngineError);
}

TEST_P(DbBackend, RollbackDiscardsAndTransactionsDoNotNest)
{
    FConn->StartTransaction();
    // The refused second start must leave the first transaction open, since the Rollback below
    // still has to undo its insert.
    EXPECT_THROW(FConn->StartTransaction(), EDatabaseError);
    FConn->ExecSQL(QStringLiteral("INSERT INTO v (i) VALUES (1)"));
    FConn->Rollback();
    FConn->StartTransaction();
    FConn->ExecSQL(QStringLiteral("INSERT INTO v (i) VALUES (2)"));
    FConn->Commit();
    const TDbResult r = FConn->OpenSQL(QStringLiteral("SELECT i FROM v"));
    // Only the committed row with 2 is left; the row with 1 went with the rollback.
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Value(0, 0).toInt(), 2);
}

TEST_P(DbBackend, StatementOutlivesAReopen)
{
    auto st = FConn->Prepare(QStringLiteral("SELECT count(*) FROM v WHERE i = :i"));
    st->Bind(QStringLiteral("i"), 1);
    EXPECT_EQ(st->Open().Value(0, 0).toInt(), 0);
    FConn->Close();
    // While the connection is closed the statement throws, but it is not spoiled: after the reopen
    // it runs again without a new Prepare or Bind.
    EXPECT_THROW(st->Open(), EDatabaseError);
    FConn->Open();
    EXPECT_EQ(st->Open().Value(0, 0).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DbBackend, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql), DbDriverName);

TEST(DbSql, ParametersQuotesCommentsAndStatementEnds)
{
    // One text to parse: mysql selects the dialect, texts has the expected statements with each
    // parameter turned into a question mark, and params has, for each statement, the names in the
    // order of the marks.
    struct Case
    {
        const char* sql;
        bool mysql;
        QStringList texts;
        QList<QStringList> params;
    };
    // Names come back in lower case, one for each mark, so :A and :a both give "a". Quoted text,
    // comments and a double colon hold no parameters, and a doubled quote does not end a literal.
    // In the MySQL dialect a backslash escapes the quote and # starts a comment, so that text
    // stays in one piece. Blank statements yield nothing.
    const Case cases[] = {
        {"SELECT :A, :b, :a", false, {"SELECT ?, ?, ?"}, {{"a", "b", "a"}}},
        {"SELECT ':x', \":y\", `:z`, [:w] -- :c\n/* :d; */",
         false,
         {"SELECT ':x', \":y\", `:z`, [:w] -- :c\n/* :d; */"},
         {{}}},
        {"SELECT 'it''s;:x'; SELECT :p", false, {"SELECT 'it''s;:x'", " SELECT ?"}, {{}, {"p"}}},
        {"SELECT 'a\\';:x' # :c", true, {"SELECT 'a\\';:x' # :c"}, {{}}},
        {"SELECT x::int, '::' FROM t WHERE a=:a_1", false, {"SELECT x::int, '::' FROM t WHERE a=?"}, {{"a_1"}}},
        {" ; ;", false, {}, {}},
    };
    for (const Case& c : cases) {
        const QList<TDbSqlPiece> pieces = ParseDbSql(QString::fromUtf8(c.sql), c.mysql);
        // Must stop the test on a mismatch, as the loop below uses the same index for both lists.
        ASSERT_EQ(pieces.size(), c.texts.size()) << c.sql;
        for (int i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].Text, c.texts[i]) << c.sql;
            EXPECT_EQ(pieces[i].ParamByMark, c.params[i]) << c.sql;
        }
    }
    EXPECT_EQ(DbQuoteIdentifier(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
    // Several engine errors are written one after the other, without a separator.
    EXPECT_EQ(EDbEngineError({{"first", 1}, {"second", 2}}).Message(), QStringLiteral("first (1)second (2)"));
    // The escape character is the exclamation mark, so one already in the text is doubled.
    EXPECT_EQ(DbEscapeLike(QStringLiteral("100%_a!")), QStringLiteral("100!%!_a!!"));
}

// Holds the concrete SQLite class, because the tests below use calls made on it directly, such as
// those for collations, backup and checkpoints.
class SQLiteFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FParams.Database = FDir.filePath(QStringLiteral("t.db"));
        FConn = std::make_unique<TSQLiteConnection>(FParams);
        FConn->Open();
    }
    QTemporaryDir FDir;
    TDbConnectParams FParams;
    std::unique_ptr<TSQLiteConnection> FConn;
};

TEST_F(SQLiteFile, LCaseFoldsAllOfUnicode)
{
    const TDbResult r = FConn->OpenSQL(QStringLiteral("SELECT LCASE(:s), lower(:s), LCASE(NULL)"),
                                       {{"s", QStringLiteral("ÄÖÜ ΣΑΣ ABC")}});
    // The folding works letter by letter: a capital sigma at the end of a word becomes the
    // ordinary small one, so the final form in the expected text is replaced.
    EXPECT_EQ(r.Value(0, 0).toString(), QStringLiteral("äöü σας abc").replace(u'ς', u'σ'));
    EXPECT_NE(r.Value(0, 1).toString(), r.Value(0, 0).toString()); // SQLite's own folds ASCII only
    EXPECT_FALSE(r.Value(0, 2).isValid());
}

TEST_F(SQLiteFile, CollationsSurviveAReopenUntilUnregistered)
{
    FConn->ExecSQL(QStringLiteral("CREATE TABLE c (s TEXT); INSERT INTO c VALUES ('a'); INSERT INTO c VALUES ('b')"));
    // The arguments are compared in reverse, so 'b' sorts before 'a'.
    FConn->RegisterCollation(QStringLiteral("Backwards"), [](QStringView a, QStringView b) { return b.compare(a); });
    // SQLite ties a collation to one open handle, so the new handle must be given it again for the
    // query below to work.
    FConn->Close();
    FConn->Open();
    const QString sql = QStringLiteral("SELECT s FROM c ORDER BY s COLLATE Backwards");
    EXPECT_EQ(FConn->OpenSQL(sql).Value(0, 0).toString(), QStringLiteral("b"));
    FConn->UnregisterCollation(QStringLiteral("Backwards"));
    // The same text has just run with success, so a statement kept from then must not hide that
    // the collation is gone.
    EXPECT_THROW(FConn->OpenSQL(sql), EDbEngineError);
}

TEST_F(SQLiteFile, OpensInWalModeWithTheBusyTimeout)
{
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("PRAGMA journal_mode")).Value(0, 0).toString(), QStringLiteral("wal"));
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("PRAGMA busy_timeout")).Value(0, 0).toInt(), 10000);
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("PRAGMA page_size")).Value(0, 0).toInt(), 4096);
}

// Pages are read into the page caches' shared block of memory, not through a memory
// map (whose first touch of each page costs far more on some machines).
TEST_F(SQLiteFile, PagesAreReadIntoTheSharedPageCacheBlock)
{
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("PRAGMA mmap_size")).Value(0, 0).toLongLong(), 0);
    FConn->ExecSQL(QStringLiteral("CREATE TABLE p (s TEXT)"));
    // Each row is 400 characters, about ten to a page of 4096 bytes, so 2000 rows fill about 200
    // pages.
    FConn->ExecSQL(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 2000) "
                                  "INSERT INTO p SELECT printf('%0400d', k) FROM n"));
    FConn->Close();
    FConn->Open(); // an empty cache
    const auto used = [] {
        sqlite3_int64 now = 0, highest = 0;
        // This counter covers the whole process, not one connection; the final 0 leaves the
        // highest value unreset.
        sqlite3_status64(SQLITE_STATUS_PAGECACHE_USED, &now, &highest, 0);
        return now;
    };
    // Taken after the reopen, so the difference is what the query itself brings in.
    const sqlite3_int64 before = used();
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*), sum(length(s)) FROM p")).Value(0, 1).toLongLong(),
              2000 * 400);
    EXPECT_GE(used() - before, 150); // about 200 pages of rows
}

// A text run again reuses its statement: it must see the schema as it is now, take
// only this run's parameters, and never outlive the connection it was prepared on.
TEST_F(SQLiteFile, KeptStatementsFollowSchemaChangesParametersAndReconnects)
{
    FConn->ExecSQL(QStringLiteral("CREATE TABLE k (a INT); INSERT INTO k VALUES (1)"));
    // With :a NULL the condition holds for every row, so a parameter that was left out shows up as
    // the whole table.
    const QString all = QStringLiteral("SELECT * FROM k WHERE a = :a OR :a IS NULL");
    // Joins the column names and then the values, so "a 1" is column a with one row holding 1. By
    // default the parameter is 1.
    const auto columns = [&](const TDbParams& AParams = {{"a", 1}}) {
        const TDbResult r = FConn->OpenSQL(all, AParams);
        QStringList got = r.Columns;
        for (const QVariantList& row : r.Rows)
            for (const QVariant& v : row)
                got.append(v.toString());
        return got.join(u' ');
    };
    EXPECT_EQ(columns(), QStringLiteral("a 1"));
    FConn->ExecSQL(QStringLiteral("ALTER TABLE k ADD b TEXT DEFAULT 'x'"));
    EXPECT_EQ(columns(), QStringLiteral("a b 1 x"));
    FConn->ExecSQL(QStringLiteral("DROP TABLE k; CREATE TABLE k (c TEXT, a INT); INSERT INTO k VALUES ('y', 2)"));
    // The new table's only row has a = 2, so the default of 1 finds nothing and just the names
    // come back, in their new order.
    EXPECT_EQ(columns(), QStringLiteral("c a"));
    EXPECT_EQ(columns({{"a", 2}}), QStringLiteral("c a y 2"));
    EXPECT_EQ(columns({}), QStringLiteral("c a y 2")) << "a parameter left out is NULL, not the last value";

    // Another connection changes the table while the statement is kept, and while
    // this connection is closed.
    TSQLiteConnection other(FParams);
    other.Open();
    other.ExecSQL(QStringLiteral("ALTER TABLE k ADD d INT DEFAULT 7"));
    EXPECT_EQ(columns({}), QStringLiteral("c a d y 2 7"));
    // Without something in the cache here, the zero after Close would prove nothing.
    ASSERT_GT(FConn->CachedStatementCount(), 0);
    FConn->Close();
    EXPECT_EQ(FConn->CachedStatementCount(), 0);
    other.ExecSQL(QStringLiteral("DROP TABLE k; CREATE TABLE k (e INT, a INT); INSERT INTO k VALUES (3, 5)"));
    EXPECT_THROW(FConn->OpenSQL(all), EDatabaseError);
    FConn->Open();
    EXPECT_EQ(columns({}), QStringLiteral("e a 3 5"));

    // A statement that fails is run again as it stands; the texts kept stay few.
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(FConn->ExecSQL(QStringLiteral("INSERT INTO k (a) VALUES (4); INSERT INTO nowhere VALUES (1)")),
                     EDbEngineError);
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*) FROM k")).Value(0, 0).toInt(), 3);
    // All 200 texts differ, so a count below 200 means that older statements were let go.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT %1").arg(i)).Value(0, 0).toInt(), i);
    EXPECT_LT(FConn->CachedStatementCount(), 200);
}

TEST_F(SQLiteFile, BackupAndRestoreAndABadSourceLosesNothing)
{
    FConn->ExecSQL(QStringLiteral("CREATE TABLE k (n INT); INSERT INTO k VALUES (1)"));
    const QString backup = FDir.filePath(QStringLiteral("backup.db"));
    FConn->BackupTo(backup);
    // Added after the backup, so a count of 2 means the live data and a count of 1 the restored
    // copy.
    FConn->ExecSQL(QStringLiteral("INSERT INTO k VALUES (2)"));

    const QString junk = FDir.filePath(QStringLiteral("junk.db"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    EXPECT_THROW(FConn->RestoreFrom(junk), EDbEngineError);
    EXPECT_THROW(FConn->RestoreFrom(FDir.filePath(QStringLiteral("missing.db"))), EDbEngineError);
    // Both failed restores, from a file that is no database and from one that does not exist, must
    // leave the two rows in place.
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*) FROM k")).Value(0, 0).toInt(), 2);

    FConn->RestoreFrom(backup);
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*) FROM k")).Value(0, 0).toInt(), 1);
}

// A WAL connection's commits leave the checkpoint to its worker: once the log passes the
// threshold the database file itself gets the pages (a copy of it alone holds the rows); a
// writer that outruns the worker checkpoints itself at eight times the threshold, so the
// log stays bounded; nothing is lost over a reopen.
TEST_F(SQLiteFile, TheWorkerCheckpointsTheLogAndItStaysBounded)
{
    FConn->Close();
    // A threshold of four pages lets a few small commits set the worker off.
    FParams.BackgroundCheckpointPages = 4;
    FConn = std::make_unique<TSQLiteConnection>(FParams);
    FConn->Open();
    FConn->ExecSQL(QStringLiteral("CREATE TABLE w (n INT, b BLOB)"));
    const QString wal = FParams.Database + QStringLiteral("-wal");
    const auto insert = [&](int n) {
        // The 6000 bytes do not fit in one page of 4096, so each insert, a commit of its own, logs
        // at least two pages.
        FConn->ExecSQL(QStringLiteral("INSERT INTO w VALUES (:n, zeroblob(6000))"), {{"n", n}});
    };
    for (int n = 0; n < 3; ++n)
        insert(n);
    // The copy below takes only the main file, so the worker has to be done first.
    ASSERT_TRUE(FConn->WaitCheckpointIdle(10000));
    EXPECT_GE(FConn->BackgroundCheckpoints(), 1);
    const QString copy = FDir.filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::copy(FParams.Database, copy));
    {
        TDbConnectParams p;
        p.Database = copy;
        TSQLiteConnection alone(p);
        alone.Open();
        EXPECT_EQ(alone.OpenSQL(QStringLiteral("SELECT count(*) FROM w")).Value(0, 0).toInt(), 3);
    }

    // Frames of 4096 bytes and a 24-byte header each, after the log's own 32 bytes.
    const qint64 bound = 32 + (4 * 8 + 8) * (4096 + 24);
    qint64 largest = 0;
    for (int n = 3; n < 400; ++n) {
        insert(n);
        largest = std::max(largest, QFileInfo(wal).size());
    }
    EXPECT_LE(largest, bound);
    FConn->Close();
    FConn->Open();
    // The rows run from 0 to 399, so their numbers add up to 79800.
    EXPECT_EQ(FConn->OpenSQL(QStringLiteral("SELECT count(*), sum(n) FROM w")).Value(0, 1).toInt(), 399 * 400 / 2);
}

TEST(SQLiteOpen, FailsClearlyAndLeavesAForeignFileAlone)
{
    QTemporaryDir dir;
    TDbConnectParams p;
    p.Database = dir.filePath(QStringLiteral("no/such/folder/t.db"));
    TSQLiteConnection missing(p);
    EXPECT_THROW(missing.Open(), EDbEngineError);
    // A failed Open must not leave the connection counted as open.
    EXPECT_FALSE(missing.Connected());

    p.Database = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(p.Database);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray content(4096, 'n');
    f.write(content);
    f.close();
    TSQLiteConnection foreign(p);
    EXPECT_THROW(foreign.Open(), EDbEngineError);
    EXPECT_FALSE(foreign.Connected());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused file must be the same byte for byte, so Open may not write to it before finding
    // out that it is no database.
    EXPECT_EQ(f.readAll(), content);
}

TEST(MariaDbLogin, AWrongPasswordIsRefusedWithTheServerMessage)
{
    const int port = SharedPort();
    if (!port)
        GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
    TDbConnectParams p = ConnectParams(port);
    p.Password = QStringLiteral("wrong-secret");
    auto c = TDbConnection::Create(p);
    try {
        c->Open();
        FAIL() << "logged in with a wrong password";
    } catch (const EDbEngineError& e) {
        // 1045 is the server's access denied error. With an empty list, value(0) yields a default
        // entry, so the check fails instead of reading past the end.
        EXPECT_EQ(e.Errors().value(0).NativeCode, 1045);
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong-secret")));
    }
    EXPECT_FALSE(c->Connected());
}

} // namespace
