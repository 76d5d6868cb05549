// The track database module on a real SQLite file and a real MariaDB server: schema
// and upgrades, libraries, the search, the ping and reconnect, the database log.
#include "library/db_log.h"
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_report.h"
#include "support/test_trackdb.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <set>
#include <thread>

namespace {

using namespace mariadb_test;

using TestUtil::DbDriverName;

// Exercises the track database module, TdmSQLite, through its public calls and checks the outcome
// with plain SQL, mostly once on a SQLite file and once on MariaDB. The base fixture supplies the
// module in FDb, its reported errors in FErrors, and Connect(); Raw() opens a second connection
// for preparing or inspecting a database behind the module's back, while Query() reads through the
// module itself. Upgrade tests put an older schema in place first and then connect a new module,
// because upgrading is part of connecting. The search tests build on a fixture with two libraries
// and five tracks. The closing tests work without a database, on temporary files, or on a private
// server that they stop, restart and freeze while pumping events to see the ping react.
class TrackDb : public TestUtil::TTrackDbTest
{
protected:
    TrackDb() : TTrackDbTest(false, QStringLiteral("`'q")) {} // quoting is part of every test

    // A connection beside the module, for building old databases.
    std::unique_ptr<TDbConnection> Raw()
    {
        // The caller owns the connection. Tests that go on to connect the module mostly let it go
        // out of scope first, so that the two do not hold the file at the same time.
        if (!IsMy()) {
            TDbConnectParams p;
            p.Database = Path();
            auto c = TDbConnection::Create(p);
            c->Open();
            return c;
        }
        // MariaDB refuses a connection that names a database which does not exist, so a first
        // connection without a name creates it and a second one opens it. IF NOT EXISTS lets a
        // test call Raw() again, or after the module has already made the database.
        auto boot = TDbConnection::Create(ConnectParams(FPort));
        boot->Open();
        boot->ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS %1").arg(DbQuoteIdentifier(FDbName)));
        auto c = TDbConnection::Create(ConnectParams(FPort, FDbName));
        c->Open();
        return c;
    }

    TDbResult Query(const QString& ASQL)
    {
        // A refused statement fails the test but does not stop it: the caller then gets a
        // default-constructed result, so row counts are asserted before values where a test
        // depends on them.
        TDbResult r;
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) { r = c.OpenSQL(ASQL); })) << ASQL.toStdString();
        return r;
    }

    int Version() { return Query(QStringLiteral("SELECT ver FROM version")).Value(0, 0).toInt(); }

    bool HasTable(const QString& AName)
    {
        // The result of ExecGuarded is dropped here, so a call that could not run looks the same
        // as a missing table. An expected false means something only where the test has also
        // checked PingResult or FErrors.
        bool has = false;
        FDb->ExecGuarded([&](TDbConnection&) { has = FDb->TableExists(AName); });
        return has;
    }
};

// --- Schema and upgrades ----------------------------------------------------------

TEST_P(TrackDb, ANewDatabaseGetsTheCurrentSchema)
{
    Connect();
    ASSERT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(FDb->ConnectId(), 1);
    EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
    for (const char* t : {"version", "taginfo", "tracks2", "libraries"})
        EXPECT_TRUE(HasTable(QLatin1String(t))) << t;
    // The older tracks table stays behind when an old database is upgraded; a database created
    // from nothing must not have it.
    EXPECT_FALSE(HasTable(QStringLiteral("tracks")));
    // Naming the column is the real check: the statement would fail on a schema without the play
    // history, while the count only shows that the table starts empty.
    EXPECT_EQ(Query(QStringLiteral("SELECT lastplayedhistory FROM tracks2")).RowCount(), 0);

    // File names that differ only in case are different files.
    EXPECT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        // Under a collation that ignores case a unique file name would make the second insert
        // fail, and with it the guarded call.
        c.ExecSQL(QStringLiteral("INSERT INTO tracks2 (fn) VALUES ('/m/a.mp3'); INSERT INTO tracks2 (fn) VALUES "
                                 "('/m/A.mp3')"));
    }));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();

    // Connecting again keeps the connection and the data.
    Connect();
    // A second Connect to the same target is no new connection, so the id stays at 1. Tests that
    // want the schema looked at again therefore need a new module object.
    EXPECT_EQ(FDb->ConnectId(), 1);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tracks2")).Value(0, 0).toInt(), 2);
}

// Builds the database as version AVersion left it, with three tracks rows.
void BuildOldDatabase(TDbConnection& C, int AVersion, bool AMySql)
{
    // The early MariaDB databases used the narrower utf8 set and a 255 character key. The version
    // 3 block below widens both, so starting from them makes the upgrade do the conversion itself.
    const QString charset = AMySql ? QStringLiteral(" CHARACTER SET utf8") : QString();
    const QString fn = AMySql ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT");
    C.ExecSQL(QStringLiteral("CREATE TABLE version (ver INT); INSERT INTO version (ver) VALUES (:v)"),
              {{"v", AVersion}});
    C.ExecSQL(
        QStringLiteral("CREATE TABLE tracks (fn %1 UNIQUE NOT NULL, bpm TEXT, rating INT, gender INT, language "
                       "TEXT, lastplayed TEXT, playcount INT, intro INT, outro INT, cuein INT, cueout INT, fadein "
                       "INT, fadeout INT, mixpoint INT, tracklen INT, level DOUBLE, identifier TEXT, disablesong "
                       "INT, startdate TEXT, enddate TEXT, rgtrack TEXT, rgalbum TEXT, hookin TEXT, hookout TEXT, "
                       "voiceins INT, voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, field4 TEXT, "
                       "field5 TEXT)%2")
            .arg(fn, charset));
    C.ExecSQL(QStringLiteral("CREATE TABLE cache2 (fn %1 UNIQUE NOT NULL, modified DOUBLE NOT NULL, title TEXT, artist "
                             "TEXT, album TEXT, year TEXT, comment TEXT, genre TEXT, length INT)%2")
                  .arg(fn, charset));
    // This table needs no rows: it is here so that the upgrade has something to drop, which the
    // caller checks.
    C.ExecSQL(QStringLiteral("CREATE TABLE cache (fn TEXT)"));
    // One cached tag row, so that an empty taginfo after the upgrade shows that cached tags are
    // left out, not that there were none to carry over.
    C.ExecSQL(QStringLiteral("INSERT INTO cache2 (fn, modified, title) VALUES ('/m/one.mp3', 1, 'One')"));
    // The three play counts tell NULL from zero. The upgrade keeps rows whose count is set, so 5
    // and 0 must come through and the NULL row must not; a test for "greater than zero" would
    // wrongly lose the third row. Its non-ASCII name also checks the character set conversion.
    const struct
    {
        const char* fn;
        QVariant playcount;
    } rows[] = {{"/m/one.mp3", 5}, {"/m/never.mp3", QVariant()}, {"/m/Ünïcode.mp3", 0}};
    for (const auto& r : rows)
        C.ExecSQL(
            QStringLiteral("INSERT INTO tracks (fn, bpm, playcount, cuein, field5) VALUES (:fn, '128', :pc, 1500, "
                           "'five')"),
            {{"fn", QString::fromUtf8(r.fn)}, {"pc", r.playcount}});
    // The steps build on one another: AVersion 4 runs the blocks for 2, 3 and 4 and skips 5 and 6.
    // They must stay in ascending order, and a later version needs its own block here. Filling the
    // new column gives the test a value to look for afterwards.
    if (AVersion >= 2) {
        C.ExecSQL(QStringLiteral("ALTER TABLE tracks ADD dateadded TEXT"));
        C.ExecSQL(QStringLiteral("UPDATE tracks SET dateadded='2020-01-02 03:04:05'"));
    }
    // Version 3 changed nothing on SQLite, so versions 2 and 3 differ there by the version number
    // alone. On MariaDB 768 characters of up to 4 bytes come to 3072 bytes, the longest index key
    // InnoDB takes with its default page size.
    if (AVersion >= 3 && AMySql)
        C.ExecSQL(
            QStringLiteral("ALTER TABLE cache2 MODIFY fn VARCHAR(768); ALTER TABLE tracks MODIFY fn VARCHAR(768); "
                           "ALTER TABLE cache2 CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci; "
                           "ALTER TABLE tracks CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"));
    if (AVersion >= 4)
        C.ExecSQL(QStringLiteral("ALTER TABLE cache2 ADD replaygain_t TEXT; ALTER TABLE cache2 ADD replaygain_a TEXT"));
    if (AVersion >= 5)
        C.ExecSQL(QStringLiteral("ALTER TABLE cache2 ADD modified_len DOUBLE"));
    if (AVersion >= 6) {
        C.ExecSQL(QStringLiteral("ALTER TABLE tracks ADD tagslist TEXT"));
        C.ExecSQL(QStringLiteral("UPDATE tracks SET tagslist='news'"));
    }
}

TEST_P(TrackDb, EveryEarlierVersionIsUpgradedToTheCurrentOne)
{
    for (int from = 1; from <= 6; ++from) {
        SCOPED_TRACE(from);
        // The previous round's file or database has to be gone before BuildOldDatabase runs, as
        // its CREATE TABLE statements have no IF NOT EXISTS and would fail on leftovers.
        NewDb();
        QFile::remove(Path());
        if (IsMy())
            DropDatabase(FPort, FDbName);
        // The connection from Raw() is a temporary that lives until the end of this statement, so
        // it is released before the module connects on the next line.
        BuildOldDatabase(*Raw(), from, IsMy());
        Connect();
        ASSERT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
        EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
        EXPECT_FALSE(HasTable(QStringLiteral("cache")));
        EXPECT_FALSE(HasTable(QStringLiteral("cache2")));
        EXPECT_TRUE(HasTable(QStringLiteral("libraries")));
        EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tracks")).Value(0, 0).toInt(), 3); // left in place
        // BuildOldDatabase put one row into cache2, yet nothing of it may turn up here.
        EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM taginfo")).Value(0, 0).toInt(), 0);

        // Rows with a play count are carried over, marked valid.
        const TDbResult r = Query(QStringLiteral("SELECT fn, valid, bpm, playcount, cuein, field5, dateadded, "
                                                 "tagslist, lastplayedhistory FROM tracks2 ORDER BY playcount"));
        // Two of the three rows: the one with a NULL play count is not carried over. Ordering by
        // playcount puts the row with 0 first and the one with 5 second, which fixes the indexes
        // used below.
        ASSERT_EQ(r.RowCount(), 2);
        EXPECT_EQ(r.Value(0, "fn").toString(), QStringLiteral("/m/Ünïcode.mp3"));
        EXPECT_EQ(r.Value(1, "fn").toString(), QStringLiteral("/m/one.mp3"));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.Value(i, "valid").toInt(), 1);
            EXPECT_EQ(r.Value(i, "bpm").toString(), QStringLiteral("128"));
            EXPECT_EQ(r.Value(i, "cuein").toInt(), 1500);
            EXPECT_EQ(r.Value(i, "field5").toString(), QStringLiteral("five"));
            // Version 1 had no such column, so its rows arrive with NULL, which reads as an empty
            // text. From version 2 on the date written by BuildOldDatabase must survive unchanged.
            EXPECT_EQ(DbAsString(r.Value(i, "dateadded")),
                      from >= 2 ? QStringLiteral("2020-01-02 03:04:05") : QString());
            EXPECT_EQ(DbAsString(r.Value(i, "tagslist")), from >= 6 ? QStringLiteral("news") : QString());
            // The history did not exist in these versions, so it must be NULL and not an empty
            // text; isValid() tells the two apart.
            EXPECT_FALSE(r.Value(i, "lastplayedhistory").isValid());
        }
        if (IsMy()) { // full Unicode everywhere; file names compare by their bytes
            // DATABASE() limits the answer to this test's own database, since information_schema
            // covers the whole server. The character set is selected but not compared, because the
            // collation name already begins with it.
            const TDbResult cs = Query(QStringLiteral(
                "SELECT table_name, column_name, character_set_name, collation_name FROM information_schema.columns "
                "WHERE table_schema = DATABASE() AND column_name IN ('fn', 'title') ORDER BY table_name, column_name"));
            QStringList got;
            for (int i = 0; i < cs.RowCount(); ++i)
                got.append(
                    QStringList{DbAsString(cs.Value(i, 0)), DbAsString(cs.Value(i, 1)), DbAsString(cs.Value(i, 3))}
                        .join(u' '));
            // The old tracks table is listed too: for versions 1 and 2 it began as utf8, so its
            // utf8mb4 collation shows that the conversion step really ran. The binary collation on
            // tracks2 is what keeps names differing in case apart.
            EXPECT_EQ(got, (QStringList{"search_rows fn utf8mb4_unicode_ci", "search_rows title utf8mb4_unicode_ci",
                                        "taginfo title utf8mb4_unicode_ci", "tracks fn utf8mb4_unicode_ci",
                                        "tracks2 fn utf8mb4_bin"}));
        }
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

TEST_P(TrackDb, VersionSevenGainsThePlayHistoryAndKeepsItsRows)
{
    // A version-7 database: the current tables without the play history, with a row.
    Connect();
    // The old state is made by stepping back from the current schema: take out the later column,
    // then replace the version row. DELETE followed by INSERT leaves a single row, whatever the
    // table held before.
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("ALTER TABLE tracks2 DROP COLUMN lastplayedhistory"));
        c.ExecSQL(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (7)"));
        c.ExecSQL(QStringLiteral("INSERT INTO tracks2 (fn, valid, rating) VALUES ('/m/x.mp3', 1, 4)"));
    }));
    // A new module is needed here: connecting the old one to the same target would keep its open
    // connection, and the schema would not be examined again.
    FDb = std::make_unique<TdmSQLite>();
    Connect();
    ASSERT_TRUE(FDb->PingResult());
    EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
    const TDbResult r = Query(QStringLiteral("SELECT fn, rating, lastplayedhistory FROM tracks2"));
    // The query names lastplayedhistory, so it fails if the column was not added back; the single
    // row with its rating shows that the table was extended and not created anew.
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Value(0, "rating").toInt(), 4);
}

TEST_P(TrackDb, VersionsEightAndNineGainTheSearchIndexesAndKeepEveryRow)
{
    // A filled database of each version: the current tables without what came later
    // (8: the numeric filters' indexes; 9: the text searches' trigram tables).
    constexpr int rows = 2000;
    // Three indexes stand in for the whole set, two on tracks2 and one on taginfo. DISTINCT is
    // needed on MariaDB, where information_schema.statistics has one row per indexed column and an
    // index over several columns would count more than once.
    const auto indexCount = [&] {
        return Query(IsMy() ? QStringLiteral("SELECT count(DISTINCT index_name) FROM information_schema.statistics "
                                             "WHERE table_schema = DATABASE() AND index_name IN ('tracks2_bpm', "
                                             "'tracks2_intro', 'taginfo_length')")
                            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                             "('tracks2_bpm', 'tracks2_intro', 'taginfo_length')"))
            .Value(0, 0)
            .toInt();
    };
    // These tables belong to the SQLite side; the parts of the test that use them are skipped on
    // MariaDB.
    const QStringList textTables{QStringLiteral("taginfo_search"), QStringLiteral("tracks2_search")};
    for (const int from : {8, 9}) {
        SCOPED_TRACE(from);
        NewDb();
        QFile::remove(Path());
        if (IsMy())
            DropDatabase(FPort, FDbName);
        Connect();
        ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            // Version 9 already had these indexes, so they are removed for 8 alone. MariaDB wants
            // the table in DROP INDEX because index names are local to a table there, while SQLite
            // has one set of names for the database.
            if (from == 8)
                for (const TdmSQLite::TSearchIndex& index : TdmSQLite::SearchIndexes())
                    c.ExecSQL(IsMy() ? QStringLiteral("DROP INDEX %1 ON %2").arg(index.Name, index.Table)
                                     : QStringLiteral("DROP INDEX %1").arg(index.Name));
            // The triggers have to go as well as the tables: they sit on the filled tables, and
            // one left behind would write to a missing trigram table and make the inserts below
            // fail.
            if (!IsMy())
                for (const QString& t : textTables) {
                    for (const char* trigger : {"insert", "update", "delete"})
                        c.ExecSQL(QStringLiteral("DROP TRIGGER %1_%2").arg(t, QLatin1String(trigger)));
                    c.ExecSQL(QStringLiteral("DROP TABLE %1").arg(t));
                }
            if (!IsMy())
                c.ExecSQL(QStringLiteral("DROP INDEX taginfo_unnamed"));
            c.ExecSQL(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (:v)"), {{"v", from}});
            // Prepared once and run 2000 times each. The row number goes into track_id and also
            // into bpm, intro and length, so the sums taken after the upgrade can be worked out
            // beforehand.
            auto t2 = c.Prepare(
                QStringLiteral("INSERT INTO tracks2 (track_id, fn, bpm, intro) VALUES (:id, :fn, :id, :id)"));
            auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, title, length) VALUES (:id, :fn, :id)"));
            for (int i = 1; i <= rows; ++i)
                for (auto* st : {t2.get(), ti.get()}) {
                    // Both statements take the same two values; in taginfo the one bound as fn
                    // becomes the title.
                    st->BindAll({{"id", i}, {"fn", QStringLiteral("/m/Ü%1.mp3").arg(i)}});
                    st->Exec();
                }
        }));
        // Checks the preparation itself: without it, an index that was not really removed would
        // make the later count of 3 pass although the upgrade did nothing.
        EXPECT_EQ(indexCount(), from == 8 ? 0 : 3);
        NewDb();
        Connect();
        ASSERT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
        EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
        EXPECT_EQ(indexCount(), 3);
        // For 2000 rows this is 2000 * 2001 / 2 = 2001000. Count and sum together show a lost row,
        // a doubled row and a changed value.
        const qint64 sum = qint64(rows) * (rows + 1) / 2;
        for (const char* sql : {"SELECT count(*), sum(bpm), sum(intro) FROM tracks2",
                                "SELECT count(*), sum(length), sum(track_id) FROM taginfo"}) {
            const TDbResult r = Query(QLatin1String(sql));
            EXPECT_EQ(r.Value(0, 0).toLongLong(), rows) << sql;
            EXPECT_EQ(r.Value(0, 1).toLongLong(), sum) << sql;
            EXPECT_EQ(r.Value(0, 2).toLongLong(), sum) << sql;
        }
        if (!IsMy()) // the trigram tables hold every row, and a search through them finds them
            for (const QString& t : textTables) {
                // The compared value is the sum of the row ids. It equals the sum of the track ids
                // only if a trigram row carries the id of the track it was made from.
                EXPECT_EQ(Query(QStringLiteral("SELECT count(*), sum(rowid) FROM %1").arg(t)).Value(0, 1).toLongLong(),
                          sum)
                    << t.toStdString();
                EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
                    // This stores no row: an insert into the column named like the table is how
                    // SQLite's full-text tables take commands. This command examines the index and
                    // fails the statement when it finds it inconsistent.
                    c.ExecSQL(QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(t));
                }));
            }
        if (!IsMy()) { // an update that keeps every indexed text writes no trigram row
            EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
                // The returned count includes rows written by triggers, so exactly 1 means the row
                // itself and nothing else. The texts are assigned but unchanged, artist going from
                // NULL to NULL, so the triggers must compare old and new values, NULL included,
                // and not merely react to the column being named.
                for (const char* sql : {"UPDATE taginfo SET title = title, artist = NULL, length = 5 WHERE track_id = 1",
                                        "UPDATE tracks2 SET fn = fn, track_id = 1, intro = 5 WHERE track_id = 1"})
                    EXPECT_EQ(c.ExecSQL(QLatin1String(sql)), 1) << sql;
                // The counterpart: a text that does change must reach the trigram table, which
                // raises the count above the one updated row.
                EXPECT_GT(c.ExecSQL(QStringLiteral("UPDATE taginfo SET artist = 'a' WHERE track_id = 1")), 1);
                EXPECT_GT(c.ExecSQL(QStringLiteral("UPDATE tracks2 SET fn = 'b' WHERE track_id = 1")), 1);
            }));
        }
        int32_t lib = -1;
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("All"), lib));
        ASSERT_TRUE(Fill([&](TDbConnection& c) {
            c.ExecSQL(QStringLiteral("INSERT INTO library_%1 (track_id, fn) SELECT track_id, fn FROM tracks2").arg(lib));
        }));
        TLibraryBuildQueryParams p;
        p.LibraryId = lib;
        // The stored titles have a capital Ü, so this also needs a comparison that ignores case
        // beyond ASCII. The updates above changed track 1 but not its title, so they do not affect
        // the result.
        p.Title = QStringLiteral("ü199"); // 199, 1990-1999
        QList<TLibraryTrack> found;
        EXPECT_TRUE(FDb->LibrarySelect(FDb->LibraryBuildQuery(p), found, p));
        // Title number 199 gives 1 and numbers 1990 to 1999 give 10, together 11. Number 2000 is
        // the last row, so no longer number can match.
        EXPECT_EQ(found.size(), 11);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

TEST_P(TrackDb, AnEmptyVersionTableStartsAtTheNewSchema)
{
    // The version table exists but holds no row, a state between a new database and an old one. It
    // must be treated as new, and the table must end up with one row.
    Raw()->ExecSQL(QStringLiteral("CREATE TABLE version (ver INT)"));
    Connect();
    ASSERT_TRUE(FDb->PingResult());
    EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM version")).Value(0, 0).toInt(), 1);
    EXPECT_TRUE(HasTable(QStringLiteral("tracks2")));
}

TEST_P(TrackDb, AFailedUpgradeIsReportedAndLosesNothing)
{
    {
        // The braces end this connection before the module opens the same database.
        auto c = Raw();
        BuildOldDatabase(*c, 3, IsMy());
        c->ExecSQL(QStringLiteral("DROP TABLE cache2")); // step 3 alters it
    }
    Connect();
    EXPECT_FALSE(FDb->PingResult());
    ASSERT_FALSE(FErrors.isEmpty());
    EXPECT_TRUE(FErrors.last().contains(QStringLiteral("cache2"))) << FErrors.last().toStdString();
    EXPECT_FALSE(FDb->PingLastError().isEmpty());

    // The database stays off, also when the ping finds the server answering, and
    // what it held is still there.
    if (IsMy()) {
        // About ten ping periods pass while events are handled. The server does answer, but that
        // alone must not switch the module on, since the schema is still the old one.
        FDb->SetPingInterval(100);
        TestUtil::Pump(1000);
        EXPECT_FALSE(FDb->PingResult());
    }
    int32_t id = 0;
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Rock"), id));
    // The module refuses to work in this state, so the check goes around it with a connection of
    // its own. The version must still be 3, because a later attempt starts from the number stored
    // here.
    auto c = Raw();
    EXPECT_EQ(c->OpenSQL(QStringLiteral("SELECT ver FROM version")).Value(0, 0).toInt(), 3);
    EXPECT_EQ(c->OpenSQL(QStringLiteral("SELECT count(*) FROM tracks")).Value(0, 0).toInt(), 3);
}

// On MariaDB an upgrade step may take longer than the connection's 5 s read time-out
// (a large library's table build; here the step's write waits for a row another
// client holds for 6.5 s): it still ends, and the database reaches the current version.
TEST_P(TrackDb, AnUpgradeStepLongerThanTheReadTimeOutEnds)
{
    if (!IsMy())
        GTEST_SKIP() << "a SQLite file has no read time-out";
    Connect();
    ASSERT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
    // Closes the module's connection before the holder changes the version and takes its lock.
    FDb.reset();
    auto holder = Raw();
    // The last step rebuilds a table from the search table: running it again changes no row.
    holder->ExecSQL(QStringLiteral("UPDATE version SET ver = %1").arg(TdmSQLite::CurrentVersion - 1));
    // The lock lasts as long as the transaction. FOR UPDATE takes the version row exclusively, so
    // the upgrade's write to that row has to wait until the rollback.
    holder->StartTransaction();
    holder->OpenSQL(QStringLiteral("SELECT ver FROM version FOR UPDATE"));
    // Connect() below blocks the test's own thread, so another one must let go of the lock. From
    // here until join() the holder belongs to that thread. 6.5 s is longer than the 5 s time-out,
    // so an upgrade that kept the time-out would fail.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(6500));
        holder->Rollback();
    });
    NewDb();
    Connect();
    // Has to come before anything that could leave the test: destroying a std::thread that was not
    // joined ends the program.
    release.join();
    EXPECT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(Version(), TdmSQLite::CurrentVersion);
}

// --- Libraries --------------------------------------------------------------------

TEST_P(TrackDb, LibrariesAreCreatedFoundFilledRenamedAndDeleted)
{
    Connect();
    // -5 is no value the module hands out, so an id that was never written fails the check for
    // zero or more below.
    int32_t rock = -5, jazz = -5, again = 0;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), rock));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Jazz 🎷"), jazz));
    EXPECT_GE(rock, 0);
    EXPECT_NE(rock, jazz);

    // The same name again (as another studio may just have made it): that library.
    EXPECT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), again));
    EXPECT_EQ(again, rock);
    EXPECT_FALSE(FDb->LibraryCreate(QString(), again)); // an empty name is not even tried
    EXPECT_EQ(again, -1);
    EXPECT_TRUE(FErrors.isEmpty());

    QList<TLibraryListItem> list;
    FDb->LibraryGetList(list);
    ASSERT_EQ(list.size(), 2);
    // The list is sorted by name: Jazz comes first although Rock was created first.
    EXPECT_EQ(list[0].Name, QStringLiteral("Jazz 🎷"));
    EXPECT_EQ(list[1].Id, rock);
    // Looking up a name ignores case, and an unknown name gives -1, which counts as an answer and
    // not as an error.
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("rock")), rock);
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Pop")), -1);

    // A track added twice is there once; the name keeps its case.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 7, QStringLiteral("/m/Song.MP3")));
    // Succeeds although track 7 is already there, and changes nothing: the track id decides, and
    // the file name stored first remains, as the check on tracks[0].FN shows.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 7, QStringLiteral("/m/other.mp3")));
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 8, QStringLiteral("/m/b.mp3")));
    QList<TLibraryTrack> tracks;
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0].TrackId, 7);
    EXPECT_EQ(tracks[0].FN, QStringLiteral("/m/Song.MP3"));
    EXPECT_TRUE(FDb->LibraryDeleteTrack(rock, 8));
    // The same list is passed again and must then hold one track, so a select replaces the
    // contents and does not append.
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    EXPECT_EQ(tracks.size(), 1);
    EXPECT_TRUE(FDb->LibraryClear(rock));
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    EXPECT_TRUE(tracks.isEmpty());

    EXPECT_TRUE(FDb->LibraryRename(rock, QStringLiteral("Rock & Roll")));
    // An empty name is refused without a report, as in LibraryCreate: FErrors is still empty at
    // the end.
    EXPECT_FALSE(FDb->LibraryRename(rock, QString()));
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("ROCK & ROLL")), rock);
    EXPECT_TRUE(FDb->LibraryDelete(jazz));
    // A library keeps its tracks in a table named after its id, and deleting the library has to
    // take that table with it.
    EXPECT_FALSE(HasTable(QStringLiteral("library_%1").arg(jazz)));
    FDb->LibraryGetList(list);
    EXPECT_EQ(list.size(), 1);
    EXPECT_TRUE(FErrors.isEmpty());
}

// --- Search -----------------------------------------------------------------------

class TrackSearch : public TrackDb
{
protected:
    void SetUp() override
    {
        TrackDb::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this test the code
        // below would go on and use a database that is not there.
        if (IsSkipped())
            return;
        Connect();
        ASSERT_TRUE(FDb->PingResult());
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), FRock));
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Jazz"), FJazz));
        struct Row
        {
            int id;
            const char *fn, *artist, *title;
            int length, cuein, cueout, intro;
            const char *bpm, *tags, *genre;
            int lib;
        };
        // The rows are chosen against near misses. Lengths are in milliseconds: 204999 lies one
        // below 205 s and 207000 just above the wanted range. Row 2 has neither artist nor title,
        // so its file name has to stand in. Rows 3 and 4 hold a real percent sign and a real
        // underscore. Labels are separated by tabs, and newsflash in row 2 begins with the label
        // news. -1 stands for a value that is not set.
        const Row rows[] = {
            {1, "/m/ABC Band - Song.mp3", "ABC Band", "Song", 205000, -1, -1, 10000, "120", "jingle\tnews\ttop", "Pop",
             FRock},
            {2, "/m/x/abc-unknown.mp3", "", "", 206000, -1, -1, -1, "", "newsflash", "", FRock},
            {3, "/m/other.mp3", "Other", "Title 100% Pure", 207000, 2000, 150000, -1, "", "rock'n'roll", "", FRock},
            {4, "/m/a_b.mp3", "Under_Score", "aXb", 204999, -1, -1, -1, "", "", "Jazz", FJazz},
            {5, "/m/Ünïcode.mp3", "Ärzte", "Über", 300000, 1000, -1, -1, "", "News", "", FJazz},
        };
        ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            for (const Row& r : rows) {
                // One parameter set serves both inserts, although neither statement uses every
                // name in it.
                const TDbParams p{{"id", r.id},
                                  {"fn", QString::fromUtf8(r.fn)},
                                  {"artist", QString::fromUtf8(r.artist)},
                                  {"title", QString::fromUtf8(r.title)},
                                  {"length", r.length},
                                  {"cuein", r.cuein},
                                  {"cueout", r.cueout},
                                  {"intro", r.intro},
                                  {"bpm", QString::fromUtf8(r.bpm)},
                                  {"tags", QString::fromUtf8(r.tags)},
                                  {"genre", QString::fromUtf8(r.genre)}};
                c.ExecSQL(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, cuein, cueout, intro, bpm, "
                                         "tagslist) VALUES (:id, :fn, 1, :cuein, :cueout, :intro, :bpm, :tags)"),
                          p);
                c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, genre, length) VALUES "
                                         "(:id, :artist, :title, :genre, :length)"),
                          p);
            }
        }));
        for (const Row& r : rows)
            ASSERT_TRUE(FDb->LibraryAddTrack(r.lib, r.id, QString::fromUtf8(r.fn)));
    }

    // The search as the search pane runs it: the built query, its order and limit.
    std::set<int64_t> Search(const TLibraryBuildQueryParams& P, QList<TLibraryTrack>* AList = nullptr)
    {
        // LibraryBuildQuery returns a statement without an order, so the caller appends one.
        // MyNoCase is a collation the module provides on SQLite; on MariaDB the title column's own
        // collation, utf8mb4_unicode_ci, already ignores case.
        const QString sql = FDb->LibraryBuildQuery(P) + QStringLiteral(" ORDER BY title ") +
                            (IsMy() ? QString() : QStringLiteral(" COLLATE MyNoCase ")) +
                            QStringLiteral("ASC LIMIT 1000");
        QList<TLibraryTrack> list;
        EXPECT_TRUE(FDb->LibrarySelect(sql, list, P)) << FErrors.join(u'\n').toStdString();
        // A set drops both the order and any doubled track. Tests about those two have to look at
        // AList instead.
        std::set<int64_t> ids;
        for (const TLibraryTrack& t : list)
            ids.insert(t.TrackId);
        if (AList)
            *AList = list;
        return ids;
    }

    int32_t FRock = -1, FJazz = -1;
};

TEST_P(TrackSearch, FiltersFindWhatTheyShould)
{
    struct Case
    {
        const char* what;
        std::function<void(TLibraryBuildQueryParams&)> set;
        std::set<int64_t> expected;
    };
    // Durations, traced: 3:25 is 3 * 60 + 25 = 205 s, the same as the bare 205. That finds 205000
    // and 206000 but neither 204999 nor 207000. A text that is no number must find nothing,
    // instead of dropping the filter and returning all tracks. Several labels must all be present,
    // in any order: news with jingle fits row 1, while row 5 has News alone.
    const Case cases[] = {
        {"artist, or the file name when artist and title are empty", [](auto& p) { p.Artist = "abc"; }, {1, 2}},
        {"artist in capitals", [](auto& p) { p.Artist = "ABC"; }, {1, 2}},
        {"title with a literal percent", [](auto& p) { p.Title = "100%"; }, {3}},
        {"a lone percent is no wildcard", [](auto& p) { p.Title = "%"; }, {3}},
        {"an underscore is no wildcard", [](auto& p) { p.Artist = "_"; }, {4}},
        {"artist/title over all of Unicode", [](auto& p) { p.ArtistTitle = "ÜBER"; }, {5}},
        {"artist/title by artist", [](auto& p) { p.ArtistTitle = "ärz"; }, {5}},
        {"genre", [](auto& p) { p.Genre = "po"; }, {1}},
        {"file name", [](auto& p) { p.Filename = "A_B"; }, {4}},
        {"duration m:ss", [](auto& p) { p.Duration = "3:25"; }, {1, 2}},
        {"duration in seconds", [](auto& p) { p.Duration = "205"; }, {1, 2}},
        {"duration that is no number", [](auto& p) { p.Duration = "x:y"; }, {}},
        {"intro", [](auto& p) { p.Intro = "0:10"; }, {1}},
        {"bpm", [](auto& p) { p.BPM = "120"; }, {1}},
        {"bpm that is no number", [](auto& p) { p.BPM = "fast"; }, {}},
        {"every label, whole", [](auto& p) { p.TagsString = "news\tjingle"; }, {1}},
        {"a label in other letter case", [](auto& p) { p.TagsString = "NEWS"; }, {1, 5}},
        {"a label is not a prefix", [](auto& p) { p.TagsString = "newsflash"; }, {2}},
        {"a label holding a quote", [](auto& p) { p.TagsString = "rock'n'roll"; }, {3}},
        {"a label and a title",
         [](auto& p) {
             // Rows 1 and 5 carry the label and row 1 has the title, so filters of different kinds
             // narrow each other.
             p.TagsString = "news";
             p.Title = "song";
         },
         {1}},
        {"a label with a wildcard", [](auto& p) { p.TagsString = "%"; }, {}},
        {"a search word that closes the statement", [](auto& p) { p.Title = "'); DROP TABLE tracks2; --"; }, {}},
    };
    for (const Case& c : cases) {
        TLibraryBuildQueryParams p;
        // LibraryId also selects the source: -2 searches all libraries together, -1 the temporary
        // table, and zero or more the library with that id.
        p.LibraryId = -2;
        c.set(p);
        EXPECT_EQ(Search(p), c.expected) << c.what;
    }
    EXPECT_TRUE(HasTable(QStringLiteral("tracks2")));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

TEST_P(TrackSearch, SourcesOrderAndTheClearedFilter)
{
    TLibraryBuildQueryParams p;
    // The name is set from the start but plays no part until LibraryId becomes -1 further down.
    p.TempTableName = QStringLiteral("temp_ABCDEFGHIJKLMNOPQRST");
    p.LibraryId = FJazz;
    p.Artist = "abc";
    EXPECT_TRUE(Search(p).empty()); // the matches are in the other library
    p.LibraryId = FRock;
    EXPECT_EQ(Search(p), (std::set<int64_t>{1, 2}));

    // The folder's tracks in the temporary table.
    ASSERT_TRUE(FDb->LibraryCreateTempTable(p.TempTableName));
    // Two tracks go in, but the artist filter still asks for abc, so track 5 drops out and track 2
    // is left, found by its file name.
    ASSERT_TRUE(FDb->LibraryTempTableInsert(p.TempTableName, {{5, "/m/Ünïcode.mp3"}, {2, "/m/x/abc-unknown.mp3"}}));
    p.LibraryId = -1;
    EXPECT_EQ(Search(p), (std::set<int64_t>{2}));
    ASSERT_TRUE(FDb->LibraryCreateTempTable(p.TempTableName)); // empties it
    EXPECT_TRUE(Search(p).empty());

    // Sorted by title, case-insensitively, by the search's own collation.
    p.Init();
    // Init clears the filters but keeps the name of the temporary table, so a caller can start a
    // new search without losing the table it filled. The source is set again after each Init here.
    EXPECT_EQ(p.TempTableName, QStringLiteral("temp_ABCDEFGHIJKLMNOPQRST"));
    p.LibraryId = -2;
    p.BPM = "120";
    EXPECT_EQ(Search(p).size(), 1u);
    p.Init(); // clears the bpm filter
    p.LibraryId = -2;
    QList<TLibraryTrack> list;
    EXPECT_EQ(Search(p, &list).size(), 5u);
    QList<int64_t> order;
    for (const TLibraryTrack& t : list)
        order.append(t.TrackId);
    // A comparison by character codes would place aXb after Song and Title, since small letters
    // come after capitals there.
    EXPECT_EQ(order, (QList<int64_t>{2, 4, 1, 3, 5})); // '', aXb, Song, Title..., Über
}

TEST_P(TrackSearch, AllLibrariesGiveATrackInSeveralOfThemOnce)
{
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    p.Artist = "abc";
    // Track 1 is now in both libraries, and track 2 is in Rock alone.
    ASSERT_TRUE(FDb->LibraryAddTrack(FJazz, 1, QStringLiteral("/m/ABC Band - Song.mp3")));
    QList<TLibraryTrack> list;
    Search(p, &list);
    // Checked on the list, because the set returned by Search would hide a track that came twice.
    EXPECT_EQ(list.size(), 2);
    // With many libraries the rows are merged another way; the answer is the same.
    for (int i = 0; i < 5; ++i) {
        // Ends with seven libraries, all of them holding track 1. The answer must still be tracks
        // 1 and 2, once each.
        int32_t id = -1;
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("More %1").arg(i), id));
        ASSERT_TRUE(FDb->LibraryAddTrack(id, 1, QStringLiteral("/m/ABC Band - Song.mp3")));
    }
    Search(p, &list);
    EXPECT_EQ(list.size(), 2);
}

TEST_P(TrackSearch, ExportAndDurationOfALibrary)
{
    // One collector for the whole library and one for the paged read; both must receive the same
    // entries.
    struct Collect : TLibrarySelectCallback
    {
        QList<TPlaylistEntry> Tracks;
        void DoTrack(const TPlaylistEntry& T) override { Tracks.append(T); }
    } collect, paged;
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET field1='one', field2='two', field3='', field4='four', "
                                 "field5='f\u00fcnf' WHERE track_id=4"));
    }));
    ASSERT_TRUE(FDb->LibrarySelect(FJazz, &collect));
    // The read starts after track id 0, that is, at the beginning. The page of 10 is larger than
    // the two tracks of the library, so more, set to true beforehand, must come back false.
    int64_t after = 0;
    bool more = true;
    ASSERT_TRUE(FDb->LibrarySelectPage(FJazz, after, 10, &paged, more));
    EXPECT_FALSE(more);
    for (const auto* got : {&collect, &paged}) {
        ASSERT_EQ(got->Tracks.size(), 2);
        // The order of the export is not part of the check, so the entry is picked by its file
        // name.
        const TPlaylistEntry& t =
            got->Tracks[0].Filename == QStringLiteral("/m/a_b.mp3") ? got->Tracks[0] : got->Tracks[1];
        EXPECT_EQ(t.Artist, QStringLiteral("Under_Score"));
        EXPECT_EQ(t.Genre, QStringLiteral("Jazz"));
        EXPECT_EQ(t.Duration, 204999);
        EXPECT_EQ(t.CueIn, -1);
        EXPECT_EQ(t.TrackId, 0); // not among the exported fields
        EXPECT_EQ(t.SVField, (std::array<QString, 5>{"one", "two", "", "four", QString::fromUtf8("f\u00fcnf")}));
    }

    // An empty condition takes the whole library: 204999 + 300000 = 504999 ms.
    EXPECT_EQ(FDb->LibraryGetDuration(FJazz, QString()), 204999 + 300000);
    // The condition is SQL text that refers to the tag table by the alias T. Only the 300000 ms
    // track lies above 250000.
    EXPECT_EQ(FDb->LibraryGetDuration(FJazz, QStringLiteral("T.length > 250000")), 300000);
    EXPECT_EQ(FDb->LibraryGetDuration(-1, QString()), -1);

    // All libraries without any library: the database refuses the text; reported, empty.
    EXPECT_TRUE(FDb->LibraryDelete(FRock));
    EXPECT_TRUE(FDb->LibraryDelete(FJazz));
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    // Starts with an entry in it, so the empty list afterwards shows that a failed select clears
    // what the caller had.
    QList<TLibraryTrack> list{{1, "x"}};
    EXPECT_FALSE(FDb->LibrarySelect(FDb->LibraryBuildQuery(p), list, p));
    EXPECT_TRUE(list.isEmpty());
    // Counts the errors of the whole test, so it also shows that the duration for id -1 above was
    // refused without a report.
    EXPECT_EQ(FErrors.size(), 1);
}

TEST_P(TrackDb, AnIdOfAFailedLookUpNeverReachesSql)
{
    Connect();
    ASSERT_TRUE(FDb->PingResult());
    int32_t id = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Real"), id));
    // What a build or a client does with the id of a library that was not found.
    const int32_t none = FDb->LibraryGetIdByName(QStringLiteral("No such library"));
    ASSERT_EQ(none, -1);
    struct Collect : TLibrarySelectCallback
    {
        // Fails the test if a track is delivered at all, which covers both the full and the paged
        // select below.
        void DoTrack(const TPlaylistEntry&) override { ADD_FAILURE() << "a track of no library"; }
    } collect;
    QList<TLibraryTrack> list;
    int64_t after = 0;
    // Preset to true, so that the refused page has to write false; a caller looping on it would
    // otherwise not stop.
    bool more = true;
    EXPECT_FALSE(FDb->LibraryClear(none));
    EXPECT_FALSE(FDb->LibraryAddTrack(none, 1, QStringLiteral("/m/a.mp3")));
    EXPECT_FALSE(FDb->LibraryAddTrack(id, -1, QStringLiteral("/m/a.mp3"))); // a track without its row
    EXPECT_FALSE(FDb->LibraryDeleteTrack(none, 1));
    EXPECT_FALSE(FDb->LibrarySelect(none, list));
    EXPECT_FALSE(FDb->LibrarySelect(none, &collect));
    EXPECT_FALSE(FDb->LibrarySelectPage(none, after, 10, &collect, more));
    EXPECT_FALSE(more);
    EXPECT_FALSE(FDb->LibraryRename(none, QStringLiteral("X")));
    EXPECT_FALSE(FDb->LibraryDelete(none));
    // The refusals must happen before any SQL is sent. Had -1 been built into a table name, the
    // database would have rejected the missing table and an error would be listed here.
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    // The real library still works and is empty, so the refused track with id -1 left nothing
    // behind.
    EXPECT_TRUE(FDb->LibrarySelect(id, list));
    EXPECT_TRUE(list.isEmpty());
}

// The two suites need their own instantiation: TrackSearch inherits the fixture of TrackDb but
// none of its tests.
INSTANTIATE_TEST_SUITE_P(Backends, TrackDb, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql), DbDriverName);
INSTANTIATE_TEST_SUITE_P(Backends, TrackSearch, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql), DbDriverName);

// --- Without a database -----------------------------------------------------------

TEST(TrackDbOff, EveryOperationReturnsItsNothingDoneValue)
{
    // Connect is not called in this test, so the calls below meet a module that has never had a
    // database.
    TdmSQLite db;
    int errors = 0;
    db.OnError = [&](QObject*, const QString&) { ++errors; };
    // The id and both lists start with contents, so the checks show that the results are reset and
    // not merely left alone.
    int32_t id = 5;
    QList<TLibraryListItem> libs{{1, "x"}};
    QList<TLibraryTrack> tracks{{1, "x"}};
    TLibraryBuildQueryParams p;
    EXPECT_FALSE(db.PingResult());
    EXPECT_FALSE(db.LibraryCreate(QStringLiteral("Rock"), id));
    EXPECT_EQ(id, -1);
    db.LibraryGetList(libs);
    EXPECT_TRUE(libs.isEmpty());
    EXPECT_EQ(db.LibraryGetIdByName(QStringLiteral("Rock")), -1);
    EXPECT_FALSE(db.LibraryAddTrack(1, 1, QStringLiteral("/a")));
    EXPECT_FALSE(db.LibrarySelect(1, tracks));
    EXPECT_FALSE(db.LibrarySelect(QStringLiteral("SELECT 1"), tracks, p));
    EXPECT_TRUE(tracks.isEmpty());
    EXPECT_EQ(db.LibraryGetDuration(1, QString()), -1);
    EXPECT_FALSE(db.LibraryCreateTempTable(QStringLiteral("temp_x")));
    EXPECT_FALSE(db.ExecGuarded([](TDbConnection&) { ADD_FAILURE() << "ran without a database"; }));
    // Having no database is a normal state here: the callers learn of it from the return values,
    // and nothing is reported.
    EXPECT_EQ(errors, 0);
}

TEST(TrackDbSQLite, ASecondConnectUsesTheNewFile)
{
    QTemporaryDir dir;
    TdmSQLite db;
    db.Connect(dir.filePath(QStringLiteral("a.db")));
    int32_t id = 0;
    ASSERT_TRUE(db.LibraryCreate(QStringLiteral("In A"), id));
    // Another path, unlike a repeated one, replaces the connection, hence the id 2 below. The
    // library made in the first file must no longer be found.
    db.Connect(dir.filePath(QStringLiteral("b.db")));
    EXPECT_TRUE(db.PingResult());
    EXPECT_EQ(db.ConnectId(), 2);
    EXPECT_EQ(db.DBPath(), dir.filePath(QStringLiteral("b.db")));
    EXPECT_EQ(db.LibraryGetIdByName(QStringLiteral("In A")), -1);
    // Going back finds the library under its old id, so switching files left the first one intact.
    db.Connect(dir.filePath(QStringLiteral("a.db")));
    EXPECT_EQ(db.LibraryGetIdByName(QStringLiteral("In A")), id);
    EXPECT_TRUE(db.CheckDBParams().contains(QStringLiteral("journal=wal")));
}

TEST(TrackDbSQLite, MyNoCaseIgnoresCaseAndCountsDigitRuns)
{
    struct Case
    {
        const char *a, *b;
        int sign;
    };
    // Track 2 comes before track 10 because a run of digits counts as one number; by characters 1
    // would sort before 2. Über comes before uber z because Ü ranks with u and the shorter text
    // then comes first; by character code Ü would follow.
    const Case cases[] = {{"abc", "ABC", 0}, {"Track 2", "track 10", -1}, {"b", "A", 1}, {"Über", "uber z", -1}};
    for (const Case& c : cases) {
        const int r = TdmSQLite::MyNoCaseCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Reduces the result to -1, 0 or 1, because its sign carries the meaning and its size does
        // not.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TrackDbLog, ErrorsGoToTheDatabaseLogInTheUserFolder)
{
    QTemporaryDir dir;
    {
        TdmSQLite db;
        db.SetUserDir(dir.path() + QStringLiteral("/"));
        db.OnError = LogDatabaseError;
        // SQLite creates a missing file but not missing folders, so this connect is bound to fail
        // and gives the log its entry.
        db.Connect(dir.filePath(QStringLiteral("missing/folder/tracks.db")));
        EXPECT_FALSE(db.PingResult());
    }
    // Taken after the module is gone, so the text is kept by the log and not by the module. It has
    // to be copied before the log is closed, which clears it.
    const QString last = GetLastDatabaseError();
    EXPECT_FALSE(last.isEmpty());
    CloseDatabaseLog(); // writes what is queued
    EXPECT_TRUE(GetLastDatabaseError().isEmpty());
    QFile f(dir.filePath(QStringLiteral("Log/databaselog.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(u'[')) << text.toStdString();
    EXPECT_TRUE(text.contains(last)) << text.toStdString();
}

TEST(TrackDbLog, ARepeatedErrorIsWrittenOnceWithItsCount)
{
    QTemporaryDir dir;
    SetDatabaseLogFolder(dir.path());
    // The first of the 500 is written in full and the other 499 are counted. The count is written
    // once a different error arrives, or when the log closes.
    for (int i = 0; i < 500; ++i)
        LogDatabaseError(nullptr, QStringLiteral("Server has gone away (2006)"));
    LogDatabaseError(nullptr, QStringLiteral("Another error (1)"));
    // One repeat with nothing after it, so closing the log has to write the count that is still
    // pending.
    LogDatabaseError(nullptr, QStringLiteral("Another error (1)"));
    CloseDatabaseLog();
    QFile f(dir.filePath(QStringLiteral("Log/databaselog.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Trimming removes the last line end, which would otherwise give a fifth, empty element. The
    // four lines are the two errors, each followed by its count.
    const QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Server has gone away (2006)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("came 499 more times"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Another error (1)"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("came 1 more times"))) << lines[3].toStdString();
}

// --- Lost server ------------------------------------------------------------------

// One private server for the suite (setting one up takes seconds), running and holding
// no "tracks" database when each test starts.
class TrackDbPrivateMariaDb : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object is made, which is what lets the reference member
    // server be bound to *Server.
    static void SetUpTestSuite() { Server = new TPrivateServer; }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests may take a
        // working port for granted.
        ASSERT_GT(server.Port(), 0) << "could not start a MariaDB server: " << server.Error().toStdString();
        // Must come before Restart: a process halted by SIGSTOP does nothing until it is
        // continued.
        if (const pid_t pid = server.Pid(); pid > 0)
            kill(pid, SIGCONT); // a test that failed with the server stopped
        ASSERT_TRUE(server.Restart()); // starts it when a test left it down
        DropDatabase(server.Port(), QStringLiteral("tracks"));
    }

    static inline TPrivateServer* Server = nullptr;
    TPrivateServer& server = *Server;
};

TEST_F(TrackDbPrivateMariaDb, AFailedQueryReconnectsAtOnceAndTheProgramLogSaysSo)
{
    TReportLog log;
    TdmSQLite db; // the ping's own period: half a minute
    QStringList errors;
    db.OnError = [&](QObject*, const QString& AText) { errors.append(AText); };
    db.Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), User, Password, QStringLiteral("tracks"));
    ASSERT_TRUE(db.PingResult()) << errors.join(u'\n').toStdString();

    ASSERT_TRUE(server.Stop());
    QList<TLibraryListItem> list;
    // This call has to find the loss itself and set the ping state to false. The next periodic
    // ping may be half a minute away.
    db.LibraryGetList(list);
    EXPECT_FALSE(db.PingResult()) << "the first failed query did not notice";
    // A second failing call during the same outage must not add another line to the program log;
    // the count of two below depends on it.
    db.LibraryGetList(list);
    ASSERT_TRUE(server.Restart());
    // Within seconds of the server's return, not at the ping's next tick.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return db.PingResult(); }, 8000)) << db.PingLastError().toStdString();
    int32_t id = -1;
    EXPECT_TRUE(db.LibraryCreate(QStringLiteral("After"), id));
    // The lines may reach the log later than the state changes, so the test waits for them as
    // well.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return log.Lines.size() >= 2; }, 5000))
        << log.Lines.join(u'\n').toStdString();
    // The condition is never true, so this simply handles events for the full 200 ms; its result
    // does not matter.
    TestUtil::PumpUntil([] { return false; }, 200); // no third line follows
    ASSERT_EQ(log.Lines.size(), 2) << log.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("The track database does not answer: ")))
        << log.Lines[0].toStdString();
    EXPECT_EQ(log.Lines[1], QStringLiteral("The track database answers again."));
}

TEST_F(TrackDbPrivateMariaDb, APingNoticesALostServerAndTheReconnectBringsItBack)
{
    TdmSQLite db;
    QStringList errors;
    db.OnError = [&](QObject*, const QString& AText) { errors.append(AText); };
    db.SetPingInterval(300);
    // A first connect with wrong credentials fails; the second uses the new ones.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    db.Connect(host, User, QStringLiteral("wrong"), QStringLiteral("tracks"));
    EXPECT_FALSE(db.PingResult());
    // The same host and database with another password must count as a new target, otherwise the
    // failed state would stay.
    db.Connect(host, User, Password, QStringLiteral("tracks"));
    ASSERT_TRUE(db.PingResult()) << errors.join(u'\n').toStdString();
    // Kept for comparison, as the failed connect came first and the number itself is not what is
    // tested.
    const int32_t connectId = db.ConnectId();
    const QString temp = QStringLiteral("temp_PINGTEST");
    ASSERT_TRUE(db.LibraryCreateTempTable(temp));
    ASSERT_TRUE(db.LibraryTempTableInsert(temp, {{1, "/m/a.mp3"}}));

    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !db.PingResult(); }, 20000)) << "the ping did not notice";
    EXPECT_FALSE(db.PingLastError().isEmpty());
    // Operations on the main thread answer at once with their nothing-done values.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(db.LibraryGetIdByName(QStringLiteral("x")), -1);
    EXPECT_FALSE(db.LibraryCreateTempTable(temp));
    // A limit for both calls together. An attempt to reach the stopped server in each of them
    // could block the main thread for longer.
    EXPECT_LT(t.elapsed(), 5000);

    ASSERT_TRUE(server.Restart());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return db.PingResult(); }, 30000)) << db.PingLastError().toStdString();
    // Goes up by exactly one for the successful reconnect. A client can compare it to learn that
    // temporary tables from the earlier connection are gone.
    EXPECT_EQ(db.ConnectId(), connectId + 1);
    // The reconnect dropped the temporary table: the search pane fills it again.
    TLibraryBuildQueryParams p;
    // LibraryId keeps its default, and the query then reads the temporary table.
    p.TempTableName = temp;
    QList<TLibraryTrack> list;
    // The outage has already left errors in the list, so the check looks at the difference: the
    // missing table must add just one.
    const int before = int(errors.size());
    EXPECT_FALSE(db.LibrarySelect(db.LibraryBuildQuery(p), list, p));
    EXPECT_EQ(errors.size(), before + 1);
    ASSERT_TRUE(db.LibraryCreateTempTable(temp));
    ASSERT_TRUE(db.LibraryTempTableInsert(temp, {{1, "/m/a.mp3"}}));
    EXPECT_TRUE(db.LibrarySelect(db.LibraryBuildQuery(p), list, p));
    EXPECT_EQ(list.size(), 1);
}

TEST_F(TrackDbPrivateMariaDb, AHungServerNeverStallsTheMainThread)
{
    TdmSQLite db;
    db.SetPingInterval(200);
    db.Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), User, Password, QStringLiteral("tracks"));
    ASSERT_TRUE(db.PingResult());

    // SIGSTOP differs from Stop(): connections stay open and the system still accepts data, so a
    // query gets no error and simply waits. That makes the ping hold the module's lock for a long
    // time.
    const pid_t pid = server.Pid();
    ASSERT_GT(pid, 0);                // never kill(0): that would stop the whole process group
    ASSERT_EQ(kill(pid, SIGSTOP), 0); // answers nothing, refuses nothing
    // A ping that began before the stop has ended; wait for one to take the lock and
    // wait for the server's answer (or, had the earlier one been cut off, for the
    // ping to have noticed: then every operation returns at once).
    ASSERT_TRUE(db.WaitPingIdle(30000));
    ASSERT_TRUE(TestUtil::PumpUntil(
        [&] {
            if (!db.PingResult())
                return true;
            if (!db.TryLockCS())
                return true; // held by the ping: no one else uses the module here
            // The lock was free, so it has to be given back before the next try; keeping it would
            // shut out the ping that this loop waits for.
            db.UnlockCS();
            return false;
        },
        60000));
    QElapsedTimer t;
    t.start();
    QList<TLibraryListItem> list;
    db.LibraryGetList(list); // the ping holds the lock: given up after a second
    // The limit leaves room for the one second of waiting on the lock, but not for a wait until
    // the server's read time-outs have run out.
    EXPECT_LT(t.elapsed(), 4000);
    // With the server still frozen, the ping has to give up by its own time-out and report the
    // loss.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !db.PingResult(); }, 60000));
    // Continues the same process, so this is recovery without a restart of the server.
    kill(pid, SIGCONT);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return db.PingResult(); }, 60000)) << db.PingLastError().toStdString();
    db.LibraryGetList(list);
    // The list is empty because no library was ever created in this test; PingResult above has
    // already shown that the database is back.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(db.WaitPingIdle(30000));
}

} // namespace
