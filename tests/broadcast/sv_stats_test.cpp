// The statistics database on a real SQLite file: schema, collection, the hour and day
// queries, deletion, the stopped state, a failing collection and a newer schema.
#include "broadcast/sv_stats.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class StatsDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        Db.Settings = &Ini;
        Db.Clock = [this] { return Now; };
        Db.OnError = [this](Tdm_stats*, const QString& AText) { Errors << AText; };
    }
    QString Path() const { return Dir.filePath("EncoderStats.db"); }
    // A connection of the test's own to the same file.
    TDbResult Query(const QString& ASQL)
    {
        TDbConnectParams p;
        p.Database = Path();
        auto c = TDbConnection::Create(p);
        c->Open();
        return c->OpenSQL(ASQL);
    }
    void Exec(const QString& ASQL, const TDbParams& AParams = {})
    {
        TDbConnectParams p;
        p.Database = Path();
        auto c = TDbConnection::Create(p);
        c->Open();
        c->ExecSQL(ASQL, AParams);
    }
    // Straight through the sqlite3 API: a trigger body holds semicolons.
    void ExecRaw(const char* ASQL)
    {
        TDbConnectParams p;
        p.Database = Path();
        TSQLiteConnection c(p);
        c.Open();
        ASSERT_EQ(sqlite3_exec(c.Handle(), ASQL, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Row(const QString& AEid, int AListeners, TDateTime AAt)
    {
        Exec("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (:e, :l, :d, :h, :m)",
             {{"e", AEid}, {"l", AListeners}, {"d", int(AAt)}, {"h", HourOf(AAt)}, {"m", MinuteOf(AAt)}});
    }
    TBroadcastOutput* Add(const QString& AId, int AListeners, bool AEnabled = true)
    {
        TBroadcastLock lock;
        auto* o = Ini.BOutputs->Add();
        o->EncoderID = AId;
        o->Listeners = AListeners;
        o->bEnabled = AEnabled;
        return o;
    }
    QString Answer(const TStatsData& AData)
    {
        QStringList s;
        for (const auto& i : AData)
            s << QString("%1 %2:%3").arg(i.Date).arg(i.Hour).arg(i.L);
        return s.join(", ");
    }
    QTemporaryDir Dir;
    TPlayerIni Ini;
    Tdm_stats Db;
    TDateTime Now = EncodeDateTime(2021, 3, 1, 23, 59, 59, 900);
    QStringList Errors;
};

TEST_F(StatsDbTest, AFreshFileGetsBothTablesAndVersionOneOnce)
{
    Db.Start();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    EXPECT_TRUE(Db.DatabaseOpen());
    EXPECT_TRUE(Db.tmrCollectStats.isActive());
    EXPECT_EQ(Db.tmrCollectStats.interval(), 300000);
    EXPECT_EQ(Db.DBPath(), Path());
    const TDbResult tables = Query("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
    ASSERT_EQ(tables.RowCount(), 2);
    EXPECT_EQ(tables.Value(0, 1).toString(),
              "CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT)");
    EXPECT_EQ(tables.Value(1, 1).toString(), "CREATE TABLE version (ver INT)");
    EXPECT_EQ(Query("SELECT ver FROM version").Rows, QList<QVariantList>({{qint64(1)}}));
    EXPECT_EQ(Query("PRAGMA journal_mode").Value(0, 0).toString(), "wal");
    EXPECT_EQ(Query("PRAGMA page_size").Value(0, 0).toLongLong(), 4096);

    Db.Stop();
    Db.Start();
    EXPECT_EQ(Query("SELECT count(*) FROM version").Value(0, 0).toLongLong(), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master").Value(0, 0).toLongLong(), 2);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(StatsDbTest, ACollectionStoresTheEnabledOutputsAtOneMoment)
{
    Add("AAAA", 3);
    Add("BBBB", 5, false);
    Add("CCCC", 7);
    Db.Start();
    Ini.bEnableBroadcast = false; // sampled whether broadcasting is on or not
    // Just before midnight: date, hour and minute all come from the same reading.
    Db.tmrCollectStatsTimer();
    const TDbResult r = Query("SELECT eid, listeners, date, hour, minute FROM stats ORDER BY eid");
    ASSERT_EQ(r.RowCount(), 2);
    const qint64 day = qint64(EncodeDate(2021, 3, 1));
    EXPECT_EQ(r.Rows[0], QVariantList({"AAAA", qint64(3), day, qint64(23), qint64(59)}));
    EXPECT_EQ(r.Rows[1], QVariantList({"CCCC", qint64(7), day, qint64(23), qint64(59)}));
}

TEST_F(StatsDbTest, HourAndDayQueriesSumTheOutputsRoundedAverages)
{
    Db.Start();
    const auto at = [](int d, int h, int m) { return EncodeDateTime(2021, 3, d, h, m, 0, 0); };
    Row("AAAA", 9, at(1, 13, 55)); // before the first hour
    Row("AAAA", 1, at(1, 14, 0));
    Row("AAAA", 2, at(1, 14, 5)); // A's 14:00 average 1.5 rounds to 2
    Row("BBBB", 4, at(1, 14, 50));
    Row("AAAA", 6, at(1, 23, 55));
    Row("BBBB", 3, at(2, 0, 0));
    Row("AAAA", 10, at(2, 14, 59)); // the whole last hour counts
    Row("AAAA", 9, at(2, 15, 0));   // after it
    Row("AAAA", 9, at(28, 14, 0));  // another month

    const TStatsSQL q = Tdm_stats::CreateStatsSQL(at(1, 14, 20), at(2, 14, 20), srHour, "");
    EXPECT_FALSE(q.SQL.contains('"'));
    EXPECT_EQ(q.Params.value("fromdate").toLongLong(), qint64(EncodeDate(2021, 3, 1)));
    EXPECT_EQ(q.Params.value("tohour").toInt(), 14);
    EXPECT_EQ(Answer(Db.GetStats(q)), "2021-03-01 14:6, 2021-03-01 23:6, 2021-03-02 0:3, 2021-03-02 14:10");

    const TStatsData days = Db.GetStats(Tdm_stats::CreateStatsSQL(at(1, 0, 0), at(2, 23, 0), srDay, ""));
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].Date, "2021-03-01");
    // Day 1: A averages (9+1+2+6)/4 = 4.5 -> 5, B 4: 9. Day 2: A (10+9)/2 = 9.5 -> 10, B 3: 13.
    EXPECT_EQ(days[0].L, 9);
    EXPECT_EQ(days[1].Date, "2021-03-02");
    EXPECT_EQ(days[1].L, 13);

    // One output's own rows, ungrouped over outputs.
    const TStatsData b = Db.GetStats(Tdm_stats::CreateStatsSQL(at(1, 0, 0), at(2, 23, 0), srHour, "BBBB"));
    EXPECT_EQ(b.size(), 2);

    Db.DeleteDataForEncoder("AAAA");
    EXPECT_EQ(Query("SELECT count(*) FROM stats WHERE eid='AAAA'").Value(0, 0).toLongLong(), 0);
    EXPECT_EQ(Answer(Db.GetStats(q)), "2021-03-01 14:4, 2021-03-02 0:3");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(StatsDbTest, StoppedNothingOpensTheFile)
{
    Add("AAAA", 3);
    Db.Start();
    Db.Stop();
    EXPECT_FALSE(Db.DatabaseOpen());
    EXPECT_FALSE(Db.tmrCollectStats.isActive());
    for (const char* f : {"EncoderStats.db", "EncoderStats.db-wal", "EncoderStats.db-shm"})
        QFile::remove(Dir.filePath(f));
    // Five minutes' worth of work while stopped.
    Db.tmrCollectStatsTimer();
    EXPECT_TRUE(Db.GetStats(Tdm_stats::CreateStatsSQL(0, Now, srDay, "")).isEmpty());
    Db.DeleteDataForEncoder("AAAA");
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_TRUE(Errors.isEmpty());
    Db.Start();
    Db.tmrCollectStatsTimer();
    EXPECT_EQ(Query("SELECT count(*) FROM stats").Value(0, 0).toLongLong(), 1);
}

TEST_F(StatsDbTest, AFailingCollectionIsRolledBackWholeAndReported)
{
    Add("AAAA", 3);
    Add("BBBB", 4);
    Db.Start();
    ExecRaw("CREATE TRIGGER refuse BEFORE INSERT ON stats WHEN NEW.eid='BBBB' BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
    Db.tmrCollectStatsTimer();
    EXPECT_EQ(Query("SELECT count(*) FROM stats").Value(0, 0).toLongLong(), 0);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("disk refused (")) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].endsWith(")"));
    // The next collection tries again, and the connection is still good.
    Exec("DROP TRIGGER refuse");
    Db.tmrCollectStatsTimer();
    EXPECT_EQ(Query("SELECT count(*) FROM stats").Value(0, 0).toLongLong(), 2);
}

TEST_F(StatsDbTest, ANewerSchemaIsLeftAloneAndAnUnopenableFileIsReported)
{
    Exec("CREATE TABLE version (ver INT)");
    Exec("INSERT INTO version (ver) VALUES (2)");
    Db.Start();
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Query("SELECT ver FROM version").Value(0, 0).toLongLong(), 2);
    EXPECT_TRUE(Query("SELECT name FROM sqlite_master WHERE name='stats'").IsEmpty());
    Db.Stop();

    // A folder where the file should be: the opening fails, is reported, and is retried.
    Tdm_stats other;
    other.OnError = [this](Tdm_stats*, const QString& AText) { Errors << AText; };
    SetDataFolder(Dir.filePath("missing/deeper"));
    other.Start();
    EXPECT_TRUE(other.Connected());
    EXPECT_TRUE(other.tmrCollectStats.isActive());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QRegularExpression("\\(\\d+\\)$"))) << Errors[0].toStdString();
    other.GetStats(Tdm_stats::CreateStatsSQL(0, Now, srDay, ""));
    EXPECT_EQ(Errors.size(), 2);
}

} // namespace
