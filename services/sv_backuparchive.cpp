// The settings backup's archive work: filter, ZIP writer, checked extraction, swap.
#include "services/sv_backuparchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

// Closes a record with a blank line, so that records appended to one string stay apart.
const QString KCrLf2 = QStringLiteral("\r\n\r\n");

// System calls and the C libraries take the path in the file system's own encoding, not as UTF-16.
QByteArray Native(const QString& APath)
{
    return QFile::encodeName(APath);
}

QString ErrnoText(int AErr)
{
    return QString::fromLocal8Bit(std::strerror(AErr));
}

// "Cannot open x" with the kind "EFOpenError" becomes "Cannot open x (EFOpenError)" plus a blank
// line.
QString Record(const QString& AMessage, const QString& AKind)
{
    return QStringLiteral("%1 (%2)").arg(AMessage, AKind) + KCrLf2;
}

// libarchive may have no message for a failure; the fallback keeps the text non-empty, since
// callers take an empty text for success.
QString ArchiveErrorText(archive* A)
{
    const char* s = archive_error_string(A);
    return s ? QString::fromUtf8(s) : QStringLiteral("archive error");
}

// A file's bytes into the open archive entry. Returns an error text, empty when done.
QString CopyFileData(archive* A, int AFd, int64_t ASize, bool& AArchiveFailed)
{
    // 256 KiB, kept for the thread's lifetime and reused from file to file. Being thread_local, it
    // is not shared by two backups on different threads.
    static thread_local std::vector<char> buffer(1 << 18);
    int64_t left = ASize;
    // ASize is the size already announced in the entry's header, so exactly that much is copied: a
    // file that grows meanwhile is cut there, one that shrinks ends in an error.
    while (left > 0) {
        const ssize_t n = ::read(AFd, buffer.data(), size_t(std::min<int64_t>(left, int64_t(buffer.size()))));
        if (n < 0) {
            // A signal interrupted the read before any byte came; the same read is simply tried
            // again.
            if (errno == EINTR)
                continue;
            return ErrnoText(errno);
        }
        if (n == 0)
            return QStringLiteral("the file became shorter while it was read");
        // A short write counts as a failure of the archive, not of this file. The flag tells the
        // caller which it was: a source error costs one file, an archive error ends the backup.
        if (archive_write_data(A, buffer.data(), size_t(n)) != n) {
            AArchiveFailed = true;
            return ArchiveErrorText(A);
        }
        left -= n;
    }
    return QString();
}

// The online backup of a SQLite file into ASnapshot: a consistent state even while
// another connection writes (WAL or rollback journal).
QString SnapshotSQLite(const QString& ASource, const QString& ASnapshot)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    QString error;
    // Opened read-only, so the backup cannot alter the live database. Even a failed open can leave
    // a handle, which supplies the error text and still has to be closed.
    if (sqlite3_open_v2(Native(ASource).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(src ? sqlite3_errmsg(src) : "cannot open the database");
    else if (sqlite3_open_v2(Native(ASnapshot).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr) != SQLITE_OK)
        error = QString::fromUtf8(dst ? sqlite3_errmsg(dst) : "cannot create the snapshot");
    if (error.isEmpty()) {
        // SQLite itself waits up to 10 seconds for a lock before it reports busy; the loop below
        // adds its own retries on top.
        sqlite3_busy_timeout(src, 10000);
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            error = QString::fromUtf8(sqlite3_errmsg(dst));
        } else {
            // All pages in one step: one read transaction, so one committed state.
            int rc;
            // The deadline is looked at only after a busy or locked result, so a step that is
            // copying pages is not cut off, and the last wait may run past the 30 seconds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Finishing releases the backup's locks and must precede closing the connections. The
            // result judged is that of the last step: anything but SQLITE_DONE means the copy is
            // incomplete.
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                error = QString::fromUtf8(sqlite3_errstr(rc));
        }
    }
    // Closing a null handle does nothing, so these two lines serve the paths on which an open
    // failed as well.
    sqlite3_close_v2(dst);
    sqlite3_close_v2(src);
    return error;
}

// Splits a journal's name from its database: "a/x.db-wal" sets ABase to "a/x.db". Without a known
// suffix ABase stays untouched.
bool HasJournalSuffix(const QString& AName, QString& ABase)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (AName.endsWith(QLatin1String(suffix))) {
            ABase = AName.chopped(int(std::strlen(suffix)));
            return true;
        }
    }
    return false;
}

} // namespace

// --- Backup ----------------------------------------------------------------------------

bool BackupFileFilter(const QString& ARelFolder, const QString& AName)
{
    // These names are left out at the top of the data folder only; a ".bak" file in a subfolder is
    // kept.
    if (ARelFolder.isEmpty() &&
        (AName == QLatin1String("~tmp") || AName == QLatin1String("~tmp_ad") || AName.endsWith(QLatin1String(".bak"))))
        return false;
    if (AName.startsWith(QLatin1String("bugreport_")))
        return false;
    // Only the first folder decides, whatever its case: "Temp/a/b" is left out, "media/temp/b" is
    // kept. For a file at the top the part is empty and passes.
    const QString first = ARelFolder.section(QLatin1Char('/'), 0, 0);
    return first.compare(QLatin1String("temp"), Qt::CaseInsensitive) != 0 &&
           first.compare(QLatin1String("log"), Qt::CaseInsensitive) != 0;
}

QStringList ListBackupFiles(const QString& ADataFolder, const QStringList& AExclude)
{
    const QString root = QDir(ADataFolder).absolutePath();
    // By identity, not by name: the archive may be named through another path.
    QSet<QPair<quint64, quint64>> excluded;
    for (const QString& e : AExclude) {
        struct stat st;
        // stat follows links, so an excluded path that is a link stands for the file it points to.
        // A path that does not exist excludes nothing.
        if (::stat(Native(e).constData(), &st) == 0)
            excluded.insert({quint64(st.st_dev), quint64(st.st_ino)});
    }
    QStringList files;
    // Without FollowSymlinks the walk never enters a linked folder; links to files are
    // dropped below, so nothing outside the data folder is reached.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // A link to a file would also pass QDir::Files, so links are tested for by themselves.
        if (fi.isSymLink() || !fi.isFile())
            continue;
        const QString abs = fi.absoluteFilePath();
        struct stat st;
        if (!excluded.isEmpty() && ::lstat(Native(abs).constData(), &st) == 0 &&
            excluded.contains({quint64(st.st_dev), quint64(st.st_ino)}))
            continue;
        // root has no trailing slash, hence the extra character: "/d/data" and "/d/data/ads/x.ini"
        // give "ads/x.ini".
        const QString rel = abs.mid(root.size() + 1);
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        // The filter gets the folder and the name apart: "ads/x.ini" as "ads" and "x.ini",
        // "player.ini" as an empty folder and "player.ini".
        if (BackupFileFilter(slash < 0 ? QString() : rel.left(slash), fi.fileName()))
            files << rel;
    }
    // Names that differ in case alone compare equal at first; the exact comparison then settles
    // them, so the order does not depend on how the folder was walked.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return files;
}

bool IsSQLiteFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The header is 16 bytes with its final NUL, hence the explicit length. A shorter file, an
    // empty one included, does not match and is archived as a plain file.
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Builds the archive under a temporary name and renames it over AArchive as the last step, so a
// failure before that leaves an earlier backup as it was. A source file that cannot be read is
// noted in Records and counted in Failed; a failure of the archive itself sets FatalError and
// drops the temporary file.
TBackupWriteResult WriteBackupArchive(const QString& ADataFolder, const QString& AArchive,
                                      const std::function<void(int, int)>& AProgress)
{
    TBackupWriteResult result;
    const QString target = QFileInfo(AArchive).absoluteFilePath();
    const QString dataRoot = QDir(ADataFolder).absolutePath() + QLatin1Char('/');

    // The new archive grows beside the old one, private: it holds the ini files' passwords.
    QString tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The same folder as the target, because rename works only within one file system.
        tempName = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName() +
                   QStringLiteral(".tmp%1").arg(QRandomGenerator::global()->generate(), 0, 36);
        // O_EXCL refuses an existing name instead of opening it. Only that clash is worth another
        // random name; any other error would come back on each try.
        fd = ::open(Native(tempName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        result.FatalError = QStringLiteral("Unable to save backup. Error: %1 (%2)")
                                .arg(QStringLiteral("Cannot create file \"%1\". %2").arg(target, ErrnoText(errno)),
                                     QStringLiteral("EFCreateError"));
        return result;
    }

    // The target and the growing temporary file may lie inside the data folder; without the
    // exclusion the archive would take in itself. The temporary file must exist by now, as it is
    // matched by device and inode.
    const QStringList files = ListBackupFiles(ADataFolder, {target, tempName});
    result.Files = int(files.size());
    // Found before the loop, because a journal is skipped only when its base is known to be a
    // database.
    QStringList sqliteBases;
    for (const QString& rel : files)
        if (IsSQLiteFile(dataRoot + rel))
            sqliteBases << rel;

    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    archive_write_set_options(a, "zip:hdrcharset=UTF-8");
    // libarchive writes through fd but does not close it, so the descriptor can still be synced
    // and closed by hand below.
    bool archiveFailed = archive_write_open_fd(a, fd) != ARCHIVE_OK;
    QString archiveError = archiveFailed ? ArchiveErrorText(a) : QString();

    for (int i = 0; i < files.size() && !archiveFailed; ++i) {
        // Called before the file's turn: three files give (0, 3), (1, 3) and (2, 3).
        if (AProgress)
            AProgress(i, int(files.size()));
        const QString& rel = files[i];
        QString base;
        // The skipped journal still counts in result.Files. A file that merely ends in "-wal",
        // with no database beside it, is archived like any other.
        if (HasJournalSuffix(rel, base) && sqliteBases.contains(base))
            continue; // the snapshot of the database holds what its journal had
        QString source = dataRoot + rel;
        // No file exists until open() is called, which happens for databases only; it is removed
        // when this turn of the loop ends.
        QTemporaryFile snapshot(QDir::tempPath() + QStringLiteral("/selvantro_snapshot_XXXXXX"));
        QString error, kind;
        if (sqliteBases.contains(rel)) {
            if (!snapshot.open()) {
                error = snapshot.errorString();
                kind = QStringLiteral("EFCreateError");
            } else {
                // Closing keeps the file and its name, so SQLite can open it by path and fill it.
                snapshot.close();
                error = SnapshotSQLite(source, snapshot.fileName());
                if (!error.isEmpty())
                    error = QStringLiteral("Cannot back up database \"%1\": %2").arg(source, error);
                kind = QStringLiteral("EDatabaseError");
                source = snapshot.fileName();
            }
        }
        int in = -1;
        struct stat st;
        if (error.isEmpty()) {
            in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            // The opened descriptor is examined, not the path, so size and type belong to the file
            // that will be read. EINVAL stands in where the open succeeded but the file is not
            // usable, as errno may mean nothing then.
            if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
                error = QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(dataRoot + rel, ErrnoText(in < 0 ? errno : EINVAL));
                kind = QStringLiteral("EFOpenError");
            }
        }
        if (error.isEmpty()) {
            struct stat orig;
            // Differs from the original path only when a snapshot is being read. If the original
            // cannot be examined, the snapshot's time stays.
            if (source != dataRoot + rel && ::stat(Native(dataRoot + rel).constData(), &orig) == 0) {
                st.st_mtim = orig.st_mtim; // the database's own time, not the snapshot's
            }
            archive_entry* e = archive_entry_new();
            archive_entry_update_pathname_utf8(e, rel.toUtf8().constData());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, st.st_mode & 0777);
            // The size is fixed here, ahead of the data; CopyFileData is given the same number so
            // that header and content agree.
            archive_entry_set_size(e, st.st_size);
            archive_entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            // Even a warning counts as a failure here.
            if (archive_write_header(a, e) != ARCHIVE_OK) {
                archiveFailed = true;
                error = ArchiveErrorText(a);
            } else {
                error = CopyFileData(a, in, st.st_size, archiveFailed);
                // Finished after a read error too, so that the next header starts on a closed
                // entry. If the data write failed already, its error text is kept.
                if (archive_write_finish_entry(a) != ARCHIVE_OK && !archiveFailed) {
                    archiveFailed = true;
                    error = ArchiveErrorText(a);
                }
            }
            kind = archiveFailed ? QStringLiteral("EWriteError") : QStringLiteral("EReadError");
            archive_entry_free(e);
        }
        if (in >= 0)
            ::close(in);
        // An archive failure is kept for the fatal message and ends the loop through its
        // condition; a source failure is recorded and the next file follows.
        if (archiveFailed) {
            archiveError = error;
        } else if (!error.isEmpty()) {
            result.Records += Record(error, kind);
            ++result.Failed;
        }
    }
    // Closing writes the ZIP's central directory, without which the file is no usable archive, so
    // its result matters as much as that of the data.
    if (!archiveFailed && archive_write_close(a) != ARCHIVE_OK) {
        archiveFailed = true;
        archiveError = ArchiveErrorText(a);
    }
    archive_write_free(a);
    // The data must reach the disk before the rename below, or a power cut could leave the
    // target's name on an incomplete file.
    if (!archiveFailed && ::fsync(fd) != 0) {
        archiveFailed = true;
        archiveError = ErrnoText(errno);
    }
    // The descriptor is closed in either case; its error counts only if nothing failed earlier, so
    // the first cause is the one reported.
    if (::close(fd) != 0 && !archiveFailed) {
        archiveFailed = true;
        archiveError = ErrnoText(errno);
    }
    // Replaces an older archive in one step: a reader finds either the old file or the complete
    // new one.
    if (!archiveFailed && ::rename(Native(tempName).constData(), Native(target).constData()) != 0) {
        archiveFailed = true;
        archiveError = ErrnoText(errno);
    }
    if (archiveFailed) {
        ::unlink(Native(tempName).constData());
        result.FatalError =
            QStringLiteral("Unable to save backup. Error: %1 (%2)").arg(archiveError, QStringLiteral("EWriteError"));
        return result;
    }
    result.Written = true;
    return result;
}

// --- Restore ---------------------------------------------------------------------------

QString CheckedEntryName(const QString& AName, const TEntryNameRule& ARule, QString& AWhy)
{
    // Measured in UTF-8 bytes, not characters; a maximum of 0 or less means no limit.
    auto tooLong = [](const QString& AText, int AMax) { return AMax > 0 && AText.toUtf8().size() > AMax; };
    QString name = AName;
    // Done before the other checks, so "..\\x" and "\\x" are judged like "../x" and "/x".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (tooLong(name, ARule.MaxNameBytes)) {
        AWhy = QStringLiteral("the name is too long");
        return QString();
    }
    if (name.startsWith(QLatin1Char('/'))) {
        AWhy = QStringLiteral("an absolute path");
        return QString();
    }
    // A folder entry such as "ads/" would otherwise end in an empty part.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    QStringList parts;
    for (const QString& p : name.split(QLatin1Char('/'))) {
        // A doubled slash, as in "a//b", is dropped or refused further down, as the rule says.
        if (p == QLatin1String(".") || (p.isEmpty() && ARule.DropEmptyParts))
            continue;
        // After the "." parts: "./C:/x" has a drive letter too.
        if (parts.isEmpty() && p.size() >= 2 && p[1] == QLatin1Char(':')) {
            AWhy = QStringLiteral("a drive letter");
            return QString();
        }
        if (p.isEmpty() || tooLong(p, ARule.MaxPartBytes)) {
            AWhy = p.isEmpty() ? QStringLiteral("an empty path part") : QStringLiteral("a path part is too long");
            return QString();
        }
        // Refused wherever it stands, even in "a/../b", which would stay inside; so the result
        // needs no further resolving.
        if (p == QLatin1String("..")) {
            AWhy = QStringLiteral("it leaves the target folder");
            return QString();
        }
        if (p.contains(QChar(0))) {
            AWhy = QStringLiteral("a NUL character");
            return QString();
        }
        parts << p;
    }
    // Reached by an empty name and by names like "./", whose parts were all dropped.
    if (parts.isEmpty()) {
        AWhy = QStringLiteral("an empty name");
        return QString();
    }
    return parts.join(QLatin1Char('/'));
}

// Compares the whole relative name, so an entry of that name in a subfolder is still restored.
bool RestoreSkipsEntry(const QString& ARelName)
{
    return ARelName == QLatin1String("~tmp");
}

// Matches the exact names at the top level. Such a file is created with mode 0600, keeps that mode
// instead of taking the live file's, and is swapped in even when its content is the same.
bool IsPasswordFile(const QString& ARelName)
{
    static const QStringList names{QStringLiteral("player.ini"), QStringLiteral("system.ini"),
                                   QStringLiteral("player.ini.bak"), QStringLiteral("system.ini.bak")};
    return names.contains(ARelName);
}

namespace {

// Owns one libarchive read handle and frees it on every way out. Just the one chosen format is
// enabled, so a file of the other kind fails to open or to read.
struct TArchiveReader
{
    archive* A = archive_read_new();
    explicit TArchiveReader(bool A7z)
    {
        if (A7z)
            archive_read_support_format_7zip(A);
        else
            archive_read_support_format_zip(A);
    }
    ~TArchiveReader() { archive_read_free(A); }
    bool Open(const QString& AFile)
    {
        return archive_read_open_filename(A, Native(AFile).constData(), 1 << 16) == ARCHIVE_OK;
    }
};

QString EntryName(archive_entry* AEntry)
{
    // The UTF-8 form is tried first, then the raw bytes in the local encoding. With neither, the
    // empty string is later refused as an empty name.
    if (const char* u = archive_entry_pathname_utf8(AEntry))
        return QString::fromUtf8(u);
    if (const char* p = archive_entry_pathname(AEntry))
        return QString::fromLocal8Bit(p);
    return QString();
}

int64_t FreeBytes(const QString& AFolder)
{
    struct statvfs vs;
    // If the free space cannot be told, the maximum is returned and the caller's own limit decides
    // alone.
    if (::statvfs(Native(AFolder).constData(), &vs) != 0)
        return INT64_MAX;
    return int64_t(vs.f_bavail) * int64_t(vs.f_frsize);
}

} // namespace

// Unpacks into AStaging, leaving the live data to SwapStagedFiles. Two passes: the headers alone,
// then the content. An entry that cannot be restored is recorded and skipped; a set FatalError
// means the staging folder must not be used as a whole restore.
TRestoreExtractResult ExtractBackupArchive(const QString& AArchive, const QString& AStaging, bool A7z,
                                           const TRestoreLimits& ALimits, const std::function<void(int)>& AProgress)
{
    TRestoreExtractResult result;
    const int64_t space = FreeBytes(AStaging);
    // Keeps a twentieth of the free space in reserve, at most 256 MiB: with 1 GiB free about 51
    // MiB stay unused, from 5 GiB on the full 256.
    const int64_t maxTotal = std::min(ALimits.MaxTotalBytes, space - std::min<int64_t>(space / 20, int64_t(256) << 20));

    // First the headers alone: the entry count and the announced sizes refuse an
    // archive as a whole before anything is written.
    int64_t count = 0;
    {
        TArchiveReader r(A7z);
        if (!r.Open(AArchive)) {
            result.FatalError = ArchiveErrorText(r.A);
            return result;
        }
        archive_entry* e = nullptr;
        int64_t announced = 0;
        int rc;
        // A warning still delivers a usable header, so it is counted like a good one.
        while ((rc = archive_read_next_header(r.A, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            if (++count > ALimits.MaxEntries) {
                result.FatalError = QStringLiteral("the archive has more than %1 entries").arg(ALimits.MaxEntries);
                return result;
            }
            // Compared before it is added: announced sizes near INT64_MAX must not wrap.
            const int64_t size = archive_entry_filetype(e) == AE_IFREG && archive_entry_size_is_set(e)
                                     ? std::max<int64_t>(0, archive_entry_size(e))
                                     : 0;
            // announced never exceeds maxTotal here, so the subtraction cannot go below zero.
            if (size > maxTotal - announced) {
                result.FatalError = QStringLiteral("the archive's files need more than %1 MB").arg(maxTotal >> 20);
                return result;
            }
            announced += size;
            // Damage after the first header does not refuse the archive; the second pass restores
            // what comes before it and records the error.
            if (archive_read_data_skip(r.A) == ARCHIVE_FATAL)
                break;
        }
        if (count == 0) {
            result.FatalError = rc == ARCHIVE_FATAL ? ArchiveErrorText(r.A) : QStringLiteral("the archive is empty");
            return result;
        }
    }

    // The first reader stands at the end of its entries and reads forward only, so a new one
    // starts over.
    TArchiveReader r(A7z);
    if (!r.Open(AArchive)) {
        result.FatalError = ArchiveErrorText(r.A);
        return result;
    }
    const QString stageRoot = QDir(AStaging).absolutePath() + QLatin1Char('/');
    std::vector<char> buffer(1 << 18);
    // The empty name is the staging folder itself, so files at the top need no folder made.
    QSet<QString> madeFolders{QString()}; // relative folders known to exist in the staging folder
    QSet<QString> staged;
    QSet<QString> databases;
    const auto makeFolders = [&](const QString& ARelFolder) {
        if (madeFolders.contains(ARelFolder))
            return true;
        if (!QDir().mkpath(stageRoot + ARelFolder))
            return false;
        // mkpath made the parents too, so they are noted as well: "a/b/c" adds "a/b/c", "a/b" and
        // "a", and the walk stops at the first one known.
        for (QString f = ARelFolder; !f.isEmpty() && !madeFolders.contains(f); f = f.section(QLatin1Char('/'), 0, -2))
            madeFolders.insert(f);
        return true;
    };
    int64_t total = 0;
    int64_t index = 0;
    int lastPercent = -1;
    archive_entry* e = nullptr;
    const auto refuse = [&](const QString& AName, const QString& AWhy) {
        result.Records +=
            Record(QStringLiteral("\"%1\" not restored: %2").arg(AName, AWhy), QStringLiteral("EArchiveRefused"));
        ++result.Failed;
    };
    for (;;) {
        const int rc = archive_read_next_header(r.A, &e);
        if (rc == ARCHIVE_EOF)
            break;
        // After a lesser error the next header can still be read; after a fatal one the reader is
        // unusable, and what has been staged so far is kept.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            result.Records += Record(ArchiveErrorText(r.A), QStringLiteral("EArchiveError"));
            ++result.Failed;
            if (rc == ARCHIVE_FATAL)
                break;
            continue;
        }
        // Rounded to the nearest: three entries give 0, 33 and 67. count is not zero, as an empty
        // archive was turned away above.
        const int percent = int((index * 100 + count / 2) / count);
        if (AProgress && percent != lastPercent)
            AProgress(lastPercent = percent);
        ++index;
        const QString raw = EntryName(e);
        QString why;
        const QString rel = CheckedEntryName(raw, RestoreEntryNameRule(ALimits), why);
        // Every path below is built from rel, the checked form; raw serves for messages only.
        if (rel.isEmpty()) {
            refuse(raw, why);
            continue;
        }
        if (RestoreSkipsEntry(rel))
            continue;
        const mode_t type = archive_entry_filetype(e);
        // Asked before the type, because a hard link can be announced as a regular file.
        if (archive_entry_hardlink(e)) {
            refuse(raw, QStringLiteral("a hard link"));
            continue;
        }
        if (type == AE_IFDIR) {
            if (!makeFolders(rel))
                refuse(raw, QStringLiteral("the folder cannot be created"));
            continue;
        }
        if (type != AE_IFREG) {
            refuse(raw, type == AE_IFLNK ? QStringLiteral("a symbolic link") : QStringLiteral("not a regular file"));
            continue;
        }
        // rel has no "..", no leading slash and no empty part unless dropped, and links are
        // refused above, so the path stays below stageRoot.
        const QString path = stageRoot + rel;
        if (!makeFolders(rel.section(QLatin1Char('/'), 0, -2))) {
            refuse(raw, QStringLiteral("its folder cannot be created"));
            continue;
        }
        // Written under a name of its own and renamed when whole: a later entry of the
        // same name replaces an earlier one only once it is whole, and a damaged one
        // leaves the earlier copy as it was.
        // The umask's mode (open applies it), or 0600 for the files with passwords.
        const mode_t mode = IsPasswordFile(rel) ? 0600 : 0666;
        const QString folder = path.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
        QString part;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
            part = folder + QStringLiteral(".~restore-%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                               QLatin1Char('0'));
            fd = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        // The entry's content is left unread; libarchive skips it when the next header is asked
        // for.
        if (fd < 0) {
            result.Records += Record(QStringLiteral("Cannot create file \"%1\". %2").arg(rel, ErrnoText(errno)),
                                     QStringLiteral("EFCreateError"));
            ++result.Failed;
            continue;
        }
        // The archive bytes consumed before this entry; the difference later on is what the entry
        // itself has cost.
        const int64_t readAtStart = archive_filter_bytes(r.A, -1);
        int64_t written = 0;
        bool database = false;
        QString error, kind = QStringLiteral("EReadError");
        for (;;) {
            const la_ssize_t n = archive_read_data(r.A, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                error = ArchiveErrorText(r.A);
                break;
            }
            // Only the first block can hold the header. An empty file never gets here and stays a
            // non-database.
            if (written == 0)
                database = n >= 16 && std::memcmp(buffer.data(), "SQLite format 3\0", 16) == 0;
            written += n;
            // Counts what is really unpacked, since announced sizes may be absent or untrue. Bytes
            // of files that fail or get replaced later count too.
            total += n;
            if (total > maxTotal) {
                error = QStringLiteral("the restored files exceed %1 MB").arg(maxTotal >> 20);
                kind = QStringLiteral("EArchiveRefused");
                // Setting FatalError ends the whole extraction below, whereas the other errors in
                // this loop cost the one file.
                result.FatalError = error;
                break;
            }
            // At least 1, because the reader may deliver a block from data it had fetched before,
            // and the division needs a divisor.
            const int64_t consumed = std::max<int64_t>(1, archive_filter_bytes(r.A, -1) - readAtStart);
            // Whole-number division: 1009 bytes from 10 make 100, which a limit of 100 still
            // allows, while 1010 make 101. Small files are exempt, as a short run of equal bytes
            // packs very well.
            if (written > ALimits.RatioFloorBytes && written / consumed > ALimits.MaxRatio) {
                error =
                    QStringLiteral("\"%1\" not restored: it expands more than %2 times").arg(raw).arg(ALimits.MaxRatio);
                kind = QStringLiteral("EArchiveRefused");
                break;
            }
            const char* p = buffer.data();
            la_ssize_t left = n;
            while (left > 0) {
                // write may take part of the block; p and left move on until the rest is out.
                const ssize_t w = ::write(fd, p, size_t(left));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    error = QStringLiteral("Cannot write file \"%1\". %2").arg(rel, ErrnoText(errno));
                    kind = QStringLiteral("EWriteError");
                    break;
                }
                p += w;
                left -= w;
            }
            if (!error.isEmpty())
                break;
        }
        // Set after the last write, which would change the time again, and before the rename,
        // which keeps it. UTIME_OMIT leaves the access time alone.
        if (error.isEmpty() && archive_entry_mtime_is_set(e)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
            ::futimens(fd, times);
        }
        ::close(fd);
        // The first moment the entry shows under its real name.
        if (error.isEmpty() && ::rename(Native(part).constData(), Native(path).constData()) != 0) {
            error = QStringLiteral("Cannot create file \"%1\". %2").arg(rel, ErrnoText(errno));
            kind = QStringLiteral("EFCreateError");
        }
        if (!error.isEmpty()) {
            ::unlink(Native(part).constData());
            // The part file is gone by now, so the early return leaves no fragment behind.
            if (!result.FatalError.isEmpty())
                return result;
            result.Records += Record(error, kind);
            ++result.Failed;
            continue;
        }
        // A repeated name is listed once, at its first place, though the last whole copy is what
        // lies in the staging folder.
        if (!staged.contains(rel)) {
            staged.insert(rel);
            result.Files << rel;
        }
        // The last copy decides: if a plain file replaced a database of the same name, the mark
        // has to go.
        if (database)
            databases.insert(rel);
        else
            databases.remove(rel);
    }
    for (const QString& f : result.Files)
        if (databases.contains(f))
            result.SQLiteFiles << f;
    if (AProgress)
        AProgress(100);
    return result;
}

// Identifies a file's state by device, inode, size and both times. lstat makes a link fail the
// test, like anything else that is not a regular file; AStamp is then left as it was.
bool FileStampOf(const QString& APath, TFileStamp& AStamp)
{
    struct stat st;
    if (::lstat(Native(APath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    AStamp.Dev = quint64(st.st_dev);
    AStamp.Ino = quint64(st.st_ino);
    AStamp.Size = int64_t(st.st_size);
    // Nanoseconds in one number: 2 seconds and 5 nanoseconds make 2000000005.
    AStamp.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time also moves on chmod or a new hard link, which size and modification time
    // would not show.
    AStamp.CTimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

namespace {

bool SameContent(const QString& A, const QString& B, int64_t ASize)
{
    QFile fa(A), fb(B);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    int64_t left = ASize;
    while (left > 0) {
        const QByteArray x = fa.read(1 << 18);
        const QByteArray y = fb.read(1 << 18);
        // An empty block before ASize bytes were read means a shorter file or a read error; both
        // count as different.
        if (x.isEmpty() || x != y)
            return false;
        left -= x.size();
    }
    // Both files must end here, so one that grew past ASize does not pass as equal.
    return fa.atEnd() && fb.atEnd();
}

const char* const KJournalSuffixes[] = {"-wal", "-shm", "-journal"};
const char KAsideSuffix[] = ".restore-old";

// Undoes MoveJournalsAside for the suffixes in AMoved. The list is emptied, so a second call for
// the same database does nothing.
void PutBack(const QByteArray& ADatabase, QList<QByteArray>& AMoved)
{
    for (const QByteArray& suffix : AMoved)
        ::rename((ADatabase + suffix + KAsideSuffix).constData(), (ADatabase + suffix).constData());
    AMoved.clear();
}

// The counterpart of PutBack once the new database is in place: the old journals are deleted for
// good.
void DropAside(QList<QByteArray>& AMoved, const QByteArray& ADatabase)
{
    for (const QByteArray& suffix : AMoved)
        ::unlink((ADatabase + suffix + KAsideSuffix).constData());
    AMoved.clear();
}

// Moves the journals of ADatabase to "<journal>.restore-old" (a hard link, so a file of
// that name is never overwritten). On failure the ones moved are put back.
QString MoveJournalsAside(const QByteArray& ADatabase, QList<QByteArray>& AMoved)
{
    for (const char* suffix : KJournalSuffixes) {
        const QByteArray j = ADatabase + suffix;
        const QByteArray a = j + KAsideSuffix;
        // link fails if the new name exists, where rename would overwrite it. ENOENT just means
        // the database has no such journal.
        if (::link(j.constData(), a.constData()) != 0) {
            if (errno == ENOENT)
                continue;
            const QString why = QStringLiteral("Cannot move \"%1\" aside. %2").arg(QFile::decodeName(j), ErrnoText(errno));
            PutBack(ADatabase, AMoved);
            return why;
        }
        ::unlink(j.constData());
        // Noted only after the move, so PutBack touches no journal that is still in its place.
        AMoved << QByteArray(suffix);
    }
    return QString();
}

} // namespace

// Runs between ExtractBackupArchive and SwapStagedFiles and replaces no live file. It finds the
// files that need no swap, gives the others the live file's mode, and keeps the old ones under
// ATrash.
void PrepareStagedSwap(const QString& AStaging, TRestoreExtractResult& AResult, const QString& ADataFolder,
                       const QString& ATrash)
{
    const QString stageRoot = QDir(AStaging).absolutePath() + QLatin1Char('/');
    const QString dataRoot = QDir(ADataFolder).absolutePath() + QLatin1Char('/');
    const QString trashRoot = QDir(ATrash).absolutePath() + QLatin1Char('/');
    QSet<QString> madeFolders;
    for (const QString& rel : AResult.Files) {
        TFileStamp before;
        // With no regular file in the live place there is nothing to compare, copy a mode from or
        // keep.
        if (!FileStampOf(dataRoot + rel, before))
            continue;
        struct stat staged;
        if (::stat(Native(stageRoot + rel).constData(), &staged) != 0)
            continue;
        // The same bytes: the swap leaves the file, if it has not changed by then.
        TFileStamp after;
        // The stamp is taken before and after the reading; if they differ, the file was changed
        // meanwhile and the comparison proves nothing. The cheap size test comes first.
        if (!IsPasswordFile(rel) && int64_t(staged.st_size) == before.Size &&
            SameContent(stageRoot + rel, dataRoot + rel, before.Size) && FileStampOf(dataRoot + rel, after) &&
            after == before) {
            AResult.Unchanged.insert(rel, before);
            // Leaves before the hard link below, which would move the live file's change time and
            // so make the stored stamp useless.
            continue;
        }
        // The swap renames the staged file into place with its own mode, so the live file's has to
        // be set beforehand. Password files keep their 0600.
        if (!IsPasswordFile(rel)) {
            struct stat old;
            if (::lstat(Native(dataRoot + rel).constData(), &old) == 0)
                ::chmod(Native(stageRoot + rel).constData(), old.st_mode & 0777);
        }
        // A hard link costs no copy and keeps the old content reachable after the rename has taken
        // its name away.
        const QString folder = (trashRoot + rel).section(QLatin1Char('/'), 0, -2);
        if (!madeFolders.contains(folder)) {
            QDir().mkpath(folder);
            madeFolders.insert(folder);
        }
        ::link(Native(dataRoot + rel).constData(), Native(trashRoot + rel).constData()); // best effort
    }
}

// Takes the files one by one: a failure is reported in the list and the rest still go ahead.
// Staging and data folder must share a file system, since rename does not cross from one to
// another.
QStringList SwapStagedFiles(const QString& AStaging, const TRestoreExtractResult& AResult, const QString& ADataFolder)
{
    QStringList failures;
    const QString stageRoot = QDir(AStaging).absolutePath() + QLatin1Char('/');
    const QString dataRoot = QDir(ADataFolder).absolutePath() + QLatin1Char('/');
    const QSet<QString> databases(AResult.SQLiteFiles.begin(), AResult.SQLiteFiles.end());
    QSet<QString> checkedFolders; // real folders below the data folder, checked once
    for (const QString& rel : AResult.Files) {
        const QString target = dataRoot + rel;
        // Every folder on the way must be a real folder below the data folder.
        QString why;
        QString at = dataRoot;
        const QStringList parts = rel.split(QLatin1Char('/'));
        // Stops before the last part, the file's own name: "a/b/c.ini" checks "a" and "a/b",
        // "player.ini" nothing.
        for (int i = 0; i + 1 < parts.size() && why.isEmpty(); ++i) {
            at += parts[i];
            if (checkedFolders.contains(at)) {
                at += QLatin1Char('/');
                continue;
            }
            struct stat st;
            // lstat looks at the name itself; stat would follow a link and take its target for a
            // real folder, and the file would land outside.
            if (::lstat(Native(at).constData(), &st) == 0) {
                if (S_ISLNK(st.st_mode))
                    why = QStringLiteral("\"%1\" is a symbolic link").arg(at);
                else if (!S_ISDIR(st.st_mode))
                    why = QStringLiteral("\"%1\" is not a folder").arg(at);
            } else if (::mkdir(Native(at).constData(), 0777) != 0) {
                why = QStringLiteral("Cannot create folder \"%1\". %2").arg(at, ErrnoText(errno));
            }
            // Only a good folder is remembered, so a bad one is reported for every file below it.
            if (why.isEmpty())
                checkedFolders.insert(at);
            at += QLatin1Char('/');
        }
        const QByteArray staged = Native(stageRoot + rel);
        const QByteArray dest = Native(target);
        // A journal of the old database would be replayed over the new one: the journals
        // are moved aside first, deleted once the new file is in place, and put back when
        // it cannot be, so that a failed swap leaves the live files as they were.
        QList<QByteArray> aside;
        // Only for a folder path that passed and a file recognised as a database. On failure the
        // helper has already put the journals back.
        if (why.isEmpty() && databases.contains(rel))
            why = MoveJournalsAside(dest, aside);
        if (why.isEmpty()) {
            // Left alone only while it still is what was compared.
            const auto same = AResult.Unchanged.constFind(rel);
            TFileStamp now;
            // The journals go even though the database stays: they could hold changes made after
            // the state being restored.
            if (same != AResult.Unchanged.constEnd() && FileStampOf(target, now) && now == *same) {
                DropAside(aside, dest);
                continue;
            }
        }
        // Replaces the live file in one step, so a program opening it finds the old or the new
        // one, not a mixture.
        if (why.isEmpty() && ::rename(staged.constData(), dest.constData()) != 0)
            why = QStringLiteral("Cannot replace \"%1\". %2").arg(target, ErrnoText(errno));
        // Each way out settles the list: deleted after success, put back after failure. For a
        // plain file it is empty and both do nothing.
        if (why.isEmpty())
            DropAside(aside, dest);
        else
            PutBack(dest, aside);
        if (!why.isEmpty())
            failures << QStringLiteral("Settings restore: %1").arg(why);
    }
    return failures;
}
