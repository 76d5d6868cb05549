#include "library/db_log.h"

#include "foundation/qv_logger.h"
#include "foundation/qv_utils.h"
#include "library/db_sqlite.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace {

std::mutex GDbLogLock; // callers come from any thread that met an error
QString GLastError;
QString GFolder;
std::unique_ptr<TLog> GLog;
// An error that comes again and again (every file of a build while the server is
// away) is written once, then its count: when another text comes, a minute later,
// or at the close.
QString GLogged;
int64_t GLoggedTick = 0;
int GRepeats = 0;
constexpr int64_t RepeatWindowMs = 60000;

void WriteRepeats()
{
    if (GRepeats > 0 && GLog)
        GLog->Log(QStringLiteral("The error above came %1 more times").arg(GRepeats), true);
    GRepeats = 0;
}

} // namespace

QString GetDatabaseLogFileName(const QString& AUserDir)
{
    if (AUserDir.isEmpty())
        return {};
    QString dir = QDir::fromNativeSeparators(AUserDir);
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("Log/databaselog.txt");
}

void SetDatabaseLogFolder(const QString& AUserDir)
{
    std::lock_guard lock(GDbLogLock);
    GFolder = AUserDir;
}

void LogDatabaseError(QObject* Sender, const QString& Msg)
{
    std::lock_guard lock(GDbLogLock);
    GLastError = Msg;
    if (!GLog) {
        QString folder = GFolder;
        if (const auto* db = qobject_cast<TdmSQLite*>(Sender); db && !db->UserDir().isEmpty())
            folder = db->UserDir();
        const QString fn = GetDatabaseLogFileName(folder);
        if (fn.isEmpty())
            return;
        QDir().mkpath(QFileInfo(fn).absolutePath());
        GLog = std::make_unique<TLog>(fn, TLogEncoding::UTF8, 3);
    }
    const int64_t now = TickCount64();
    if (Msg == GLogged && now - GLoggedTick < RepeatWindowMs) {
        ++GRepeats;
        return;
    }
    WriteRepeats();
    GLogged = Msg;
    GLoggedTick = now;
    GLog->Log(Msg, true);
}

QString GetLastDatabaseError()
{
    std::lock_guard lock(GDbLogLock);
    return GLastError;
}

void CloseDatabaseLog()
{
    std::unique_ptr<TLog> log;
    {
        std::lock_guard lock(GDbLogLock);
        WriteRepeats();
        GLogged.clear();
        log = std::move(GLog);
        GLastError.clear();
        GFolder.clear();
    }
    log.reset(); // its writer finishes the queue
}
