#pragma once

// Tests run on both back ends of the track database: a SQLite file in the test's
// folder, and a database of the test's own on the shared MariaDB test server that
// CTest starts for tests named "...MariaDb..." (skipped when it is not running),
// dropped after the test.
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace TestUtil {

using mariadb_test::DbDriverName;

// Instantiate with ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql), DbDriverName.
class TTrackDbTest : public ::testing::TestWithParam<TDbDriver>
{
protected:
    // AConnect: SetUp connects the module and checks its ping; otherwise the test connects.
    // ANameSuffix: added to the MariaDB database's name (to make its quoting part of the test).
    explicit TTrackDbTest(bool AConnect = true, const QString& ANameSuffix = {})
        : FConnect(AConnect), FNameSuffix(ANameSuffix)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        if (IsMy()) {
            FPort = mariadb_test::SharedPort();
            if (!FPort)
                GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
            FDbName = mariadb_test::UniqueDatabaseName() + FNameSuffix;
        }
        NewDb();
        if (FConnect) {
            Connect();
            ASSERT_TRUE(FDb->PingResult()) << FErrors.join(u'\n').toStdString();
        }
    }

    void TearDown() override
    {
        FDb.reset();
        if (!FDbName.isEmpty())
            mariadb_test::DropDatabase(FPort, FDbName);
    }

    bool IsMy() const { return GetParam() == TDbDriver::MySql; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    QString Path() const { return FDir.filePath(QStringLiteral("tracks.db")); }

    // A new database object, its errors collected, not yet connected (as after a restart).
    void NewDb()
    {
        FDb = std::make_unique<TdmSQLite>();
        FDb->OnError = [this](QObject*, const QString& AText) { FErrors.append(AText); };
    }

    void Connect()
    {
        if (IsMy())
            FDb->Connect(Host(), mariadb_test::User, mariadb_test::Password, FDbName);
        else
            FDb->Connect(Path());
    }

    // Runs AFill on the test's database: on SQLite through the module, on MariaDB on a
    // connection of its own that waits for long statements (thousands of rows through
    // the triggers can outlast the module's read time-out on a busy machine).
    bool Fill(const std::function<void(TDbConnection&)>& AFill)
    {
        if (!IsMy())
            return FDb->ExecGuarded(AFill);
        try {
            TDbConnectParams p = mariadb_test::ConnectParams(FPort, FDbName);
            p.ReadTimeout = p.WriteTimeout = 600;
            auto c = TDbConnection::Create(p);
            c->Open();
            AFill(*c);
            return true;
        } catch (const EDatabaseError& e) {
            ADD_FAILURE() << "fill: " << e.what();
            return false;
        }
    }

    // Takes the database back to version AVersion (AUndo removes what the later steps
    // made), connects anew as after a restart, and checks that the upgrade reached the
    // current version with the values ACounts reads unchanged. Wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void ExpectUpgradeKeeps(int AVersion, const QString& ACounts, const std::function<void(TDbConnection&)>& AUndo)
    {
        QVariantList before;
        ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            AUndo(c);
            c.ExecSQL(QStringLiteral("DELETE FROM version"));
            c.ExecSQL(QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(AVersion));
            before = c.OpenSQL(ACounts).Rows.value(0);
        }));
        NewDb();
        Connect();
        ASSERT_TRUE(FDb->PingResult()) << "from " << AVersion << ": " << FErrors.join(u'\n').toStdString();
        ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            EXPECT_EQ(DbAsInt64(c.OpenSQL(QStringLiteral("SELECT ver FROM version")).Value(0, 0)),
                      TdmSQLite::CurrentVersion);
            EXPECT_EQ(c.OpenSQL(ACounts).Rows.value(0), before) << "from " << AVersion;
        }));
    }

    QTemporaryDir FDir;
    std::unique_ptr<TdmSQLite> FDb;
    QStringList FErrors;
    int FPort = 0;
    QString FDbName;

private:
    bool FConnect;
    QString FNameSuffix;
};

} // namespace TestUtil
