#pragma once

// The settings backup's archive work, free of windows and of the main thread: the
// file filter, writing the data folder into a ZIP (libarchive, deflate, UTF-8 names,
// SQLite files through the online backup), reading a ZIP or 7z into a staging folder
// with every entry checked, and the swap of the staged files into the data folder.
//
// Threading: every function runs on the thread that calls it (the backup worker);
// the progress callbacks run on that thread too. None touches the settings objects.

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// --- Backup ----------------------------------------------------------------------------

// True when the file goes into the archive. ARelFolder is the file's folder relative to
// the data folder with "/" separators ("" for the data folder itself), AName its name.
bool BackupFileFilter(const QString& ARelFolder, const QString& AName);

// The files below ADataFolder that the filter takes, as relative paths with "/",
// sorted case-insensitively; symbolic links are neither followed nor listed, and the
// files AExclude names (by whatever path) are left out.
QStringList ListBackupFiles(const QString& ADataFolder, const QStringList& AExclude = {});

// True when the file begins with the SQLite 3 header.
bool IsSQLiteFile(const QString& AFileName);

struct TBackupWriteResult
{
    bool Written = false; // the archive was replaced by the new one
    QString FatalError;   // "Unable to save backup. Error: %s (%s)" text; empty when none
    QString Records;      // "%s (%s)" + two CR LF pairs for each file that failed
    int Files = 0;        // files listed
    int Failed = 0;
};

// Writes the files of ADataFolder into AArchive: a temporary file beside it (mode
// 0600) that is renamed over the old archive only when complete, so a failure keeps
// the old one. AProgress gets (index, count) before each file.
TBackupWriteResult WriteBackupArchive(const QString& ADataFolder, const QString& AArchive,
                                      const std::function<void(int, int)>& AProgress = {});

// --- Restore ---------------------------------------------------------------------------

struct TRestoreLimits
{
    int64_t MaxEntries = 100000;
    int64_t MaxTotalBytes = int64_t(32) << 30;   // also never more than the staging folder's free space
    int64_t RatioFloorBytes = int64_t(64) << 20; // an entry may always reach this size
    int64_t MaxRatio = 500;                      // beyond the floor: bytes written per archive byte read
    int MaxNameBytes = 1024;                     // a whole entry name
    int MaxPartBytes = 255;                      // one part of it
};

// What identifies a file's state: unchanged stamp, unchanged content.
struct TFileStamp
{
    quint64 Dev = 0, Ino = 0;
    int64_t Size = 0;
    int64_t MTimeNs = 0, CTimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
bool FileStampOf(const QString& APath, TFileStamp& AStamp); // lstat of a regular file

struct TRestoreExtractResult
{
    QStringList Files;       // staged regular files, relative paths with "/"
    QStringList SQLiteFiles; // those of them that are SQLite databases
    QString Records;         // refused and failing entries, "%s (%s)" + two CR LF pairs each
    int Failed = 0;
    QString FatalError; // the archive cannot be read at all, or is refused as a whole
    // Targets whose content equals the staged file's (PrepareStagedSwap), with their stamp then.
    QHash<QString, TFileStamp> Unchanged;
};

// How an archive's entry names are checked: the byte limits of a whole name and of one
// part (0: none), and whether empty parts ("a//b") are dropped rather than refused.
struct TEntryNameRule
{
    int MaxNameBytes = 0;
    int MaxPartBytes = 0;
    bool DropEmptyParts = false;
};
// The restore's rule.
inline TEntryNameRule RestoreEntryNameRule(const TRestoreLimits& ALimits)
{
    return {ALimits.MaxNameBytes, ALimits.MaxPartBytes, false};
}

// An entry name made safe, or empty with AWhy when it is refused: "\" counts as a
// separator; "..", absolute paths, drive letters (also after "." parts), NULs, empty
// names and parts over the limits are refused; "." parts and a trailing "/" are dropped.
QString CheckedEntryName(const QString& AName, const TEntryNameRule& ARule, QString& AWhy);

// True for the names a restore never takes: the single-instance lock "~tmp".
bool RestoreSkipsEntry(const QString& ARelName);

// Extracts AArchive (ZIP or 7z; libarchive tells them apart) into AStaging, which must
// exist and be empty. Only regular files and folders are taken; a later entry of a name
// replaces an earlier one only when it is read whole; modes come from the
// umask (0600 for the files with passwords). AProgress gets a percentage of the
// archive read. AAbort (may be null) ends it as a fatal error.
// A7z: read as 7z, else as ZIP.
TRestoreExtractResult ExtractBackupArchive(const QString& AArchive, const QString& AStaging, bool A7z,
                                           const TRestoreLimits& ALimits = {},
                                           const std::function<void(int)>& AProgress = {});

// The files that are written with mode 0600 because they hold passwords.
bool IsPasswordFile(const QString& ARelName);

// Moves every staged file over its target below ADataFolder, creating folders (see
// SwapStagedFiles). A target reached through a symbolic link is refused. Returns one
// line per failure (for the log).
// Worker thread, before the swap, so the swap itself is renames only: gives each staged
// file the mode of the file it will replace (password files stay 0600), and links the
// files it replaces into ATrash, so the swap does not wait while they are freed. ATrash
// is deleted after the swap, by a process of its own.
// Targets whose content already equals the staged file's go into AResult.Unchanged.
void PrepareStagedSwap(const QString& AStaging, TRestoreExtractResult& AResult, const QString& ADataFolder,
                       const QString& ATrash);

// A staged database's old journals ("-wal", "-shm", "-journal") are moved aside before
// its file is replaced and deleted once the new file is in place; when it cannot be,
// they are put back, so a failed swap leaves the live files as they were. A target in
// AResult.Unchanged whose stamp has not changed since keeps its file (the same bytes);
// every other one is replaced.
QStringList SwapStagedFiles(const QString& AStaging, const TRestoreExtractResult& AResult, const QString& ADataFolder);
