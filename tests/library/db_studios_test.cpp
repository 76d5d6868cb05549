// Two studios on one MariaDB database: two modules of the track database, each with
// its own connection, doing the same thing at the same moment on the shared test server.
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace mariadb_test;

// Runs the same step in two TdmSQLite objects at once, on two threads, against one MariaDB
// database with a name of its own, and checks that both end with one consistent result. Both
// objects report errors into one shared list, so a test can require that neither complained.
// Connecting is left to each test, because the connect itself may be the step under race. Together
// lines the two threads up before it lets them into the step.
class TwoStudiosMariaDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPort = SharedPort();
        if (!FPort)
            GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
        FDbName = UniqueDatabaseName();
        for (auto& db : FDb) {
            db = std::make_unique<TdmSQLite>();
            db->OnError = [this](QObject*, const QString& AText) {
                // The handler can run on either studio's thread, so the shared list is locked.
                std::lock_guard lock(FErrorsLock);
                FErrors.append(AText);
            };
        }
    }
    void TearDown() override
    {
        // The connections go before the drop, so neither still uses the database then.
        for (auto& db : FDb)
            db.reset();
        // TearDown also runs after a skipped SetUp; the name is still empty then and there is
        // nothing to drop.
        if (!FDbName.isEmpty())
            DropDatabase(FPort, FDbName);
    }

    void Connect(TdmSQLite& ADb)
    {
        ADb.Connect(QStringLiteral("127.0.0.1:%1").arg(FPort), User, Password, FDbName);
    }

    // AStep(studio) in both studios at once.
    void Together(const std::function<void(int)>& AStep)
    {
        std::atomic<int> ready{0};
        auto run = [&](int AStudio) {
            ++ready;
            // Whichever thread arrives first waits here, so the time taken to start the second
            // thread gives studio 0 no head start.
            while (ready < 2)
                std::this_thread::yield();
            AStep(AStudio);
        };
        std::thread other(run, 1);
        run(0);
        other.join();
    }

    QString Errors()
    {
        std::lock_guard lock(FErrorsLock);
        return FErrors.join(u'\n');
    }

    int FPort = 0;
    QString FDbName;
    std::unique_ptr<TdmSQLite> FDb[2];
    std::mutex FErrorsLock;
    QStringList FErrors;
};

TEST_F(TwoStudiosMariaDb, StartingTogetherOnAnEmptyDatabaseUpgradeItOnce)
{
    Together([&](int AStudio) { Connect(*FDb[AStudio]); });
    EXPECT_TRUE(FDb[0]->PingResult());
    EXPECT_TRUE(FDb[1]->PingResult());
    EXPECT_EQ(Errors(), QString());
    ASSERT_TRUE(FDb[0]->ExecGuarded([](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT ver FROM version"));
        // A failed ASSERT leaves only this lambda, which is enough to keep Value from reading a
        // missing row.
        ASSERT_EQ(r.RowCount(), 1);
        EXPECT_EQ(DbAsInt64(r.Value(0, 0)), TdmSQLite::CurrentVersion);
    }));
}

TEST_F(TwoStudiosMariaDb, CreatingOneLibraryNameTogetherGivesBothTheSameLibrary)
{
    Connect(*FDb[0]);
    Connect(*FDb[1]);
    ASSERT_TRUE(FDb[0]->PingResult() && FDb[1]->PingResult()) << Errors().toStdString();
    const QStringList names{"Morning", "Jingles", "Night", "Ads"};
    for (const QString& name : names) {
        int32_t id[2] = {-1, -1};
        bool done[2] = {false, false};
        // Each studio writes only its own array elements, and the join inside Together comes
        // before they are read.
        Together([&](int AStudio) { done[AStudio] = FDb[AStudio]->LibraryCreate(name, id[AStudio]); });
        EXPECT_TRUE(done[0] && done[1]) << name.toStdString() << ": " << Errors().toStdString();
        EXPECT_GE(id[0], 0);
        EXPECT_EQ(id[0], id[1]) << name.toStdString();
        // The library works in both: a track added by one is seen by the other.
        EXPECT_TRUE(FDb[1]->LibraryAddTrack(id[1], 7, QStringLiteral("/m/") + name));
        QList<TLibraryTrack> rows;
        EXPECT_TRUE(FDb[0]->LibrarySelect(id[0], rows));
        EXPECT_EQ(rows.size(), 1);
    }
    QList<TLibraryListItem> libs;
    FDb[0]->LibraryGetList(libs);
    // Four names were created twice each: four libraries, not eight.
    EXPECT_EQ(libs.size(), names.size());
    EXPECT_EQ(Errors(), QString());
}

} // namespace
