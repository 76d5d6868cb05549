#pragma once

// The database log "Log/databaselog.txt" in the user folder, and the text of the
// last database error, which the main window shows after start-up.
#include <QString>

class QObject;

// The track database's error handler: keeps Msg as the last error and appends it,
// with the time prefix, to the database log (UTF-8, rotated at 3 MB). The log
// lies in the user folder of the sender (a TdmSQLite) or the one set below; with
// neither, only the text is kept. Any thread.
void LogDatabaseError(QObject* Sender, const QString& Msg);
QString GetLastDatabaseError();
void SetDatabaseLogFolder(const QString& AUserDir);
// Module end: writes what is queued, frees the log, clears the last error.
void CloseDatabaseLog();
QString GetDatabaseLogFileName(const QString& AUserDir);
