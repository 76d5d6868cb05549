#pragma once

// The MariaDB servers of the tests (see mariadb_server.sh): the shared one that
// CTest starts for tests named "...MariaDb...", and private ones that a test
// starts, stops and restarts itself.
#include "platform/db/db.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

namespace mariadb_test {

// The name of a back-end parameter in test names: "SQLite", or "MariaDb" (which gets the shared server).
inline std::string DbDriverName(const ::testing::TestParamInfo<TDbDriver>& AInfo)
{
    return AInfo.param == TDbDriver::SQLite ? "SQLite" : "MariaDb";
}

inline const QString User = QStringLiteral("selvantro");
inline const QString Password = QStringLiteral("selvantro-test");

inline QString ScriptPath()
{
    return qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + QStringLiteral("/tests/platform/db/mariadb_server.sh");
}

inline QString SharedDir()
{
    const QString dir = qEnvironmentVariable("SELVANTRO_MARIADB_DIR");
    if (!dir.isEmpty())
        return dir;
    return QDir(qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../mariadb-test")).absolutePath();
}

inline bool IsRunning(const QString& ADir)
{
    QFile pid(ADir + QStringLiteral("/mysqld.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    const int n = QString::fromLatin1(pid.readAll()).trimmed().toInt();
    return n > 0 && kill(n, 0) == 0;
}

// The shared server's port, or 0 when it is not running.
inline int SharedPort()
{
    const QString dir = SharedDir();
    QFile f(dir + QStringLiteral("/port"));
    if (!IsRunning(dir) || !f.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(f.readAll()).trimmed().toInt();
}

// True when the script succeeded; AOut gets what it printed, AErr its complaints.
inline bool RunScript(const QString& ACmd, const QString& ADir, QString* AOut = nullptr, QString* AErr = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {ScriptPath(), ACmd, ADir});
    const bool ok = p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (AOut)
        *AOut = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    if (AErr)
        *AErr = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return ok;
}

// A database name of its own for each test, so tests may run side by side.
inline QString UniqueDatabaseName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("svtest_%1_%2").arg(getpid()).arg(++counter);
}

inline TDbConnectParams ConnectParams(int APort, const QString& ADatabase = QString())
{
    TDbConnectParams p;
    p.Driver = TDbDriver::MySql;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = APort;
    p.User = User;
    p.Password = Password;
    p.Database = ADatabase;
    return p;
}

inline void DropDatabase(int APort, const QString& AName)
{
    try {
        auto c = TDbConnection::Create(ConnectParams(APort));
        c->Open();
        c->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(DbQuoteIdentifier(AName)));
    } catch (const EDatabaseError&) {
    }
}

// A server of the test's own, in a temporary folder, removed with the object.
class TPrivateServer
{
public:
    TPrivateServer()
    {
        QString out;
        if (RunScript(QStringLiteral("start"), FDir.path(), &out, &FError))
            FPort = out.toInt();
    }
    const QString& Error() const { return FError; }
    ~TPrivateServer() { RunScript(QStringLiteral("remove"), FDir.path()); }
    int Port() const { return FPort; }
    pid_t Pid() const
    {
        QFile f(FDir.path() + QStringLiteral("/mysqld.pid"));
        return f.open(QIODevice::ReadOnly) ? pid_t(QString::fromLatin1(f.readAll()).trimmed().toInt()) : 0;
    }
    bool Stop() { return RunScript(QStringLiteral("stop"), FDir.path()); }
    bool Restart() { return RunScript(QStringLiteral("restart"), FDir.path()); }

private:
    QTemporaryDir FDir{QDir::tempPath() + QStringLiteral("/selvantro-mariadb-XXXXXX")};
    int FPort = 0;
    QString FError;
};

} // namespace mariadb_test
