/*
 * Reads, writes, copies, lists and deletes files and folders, and answers questions about paths.
 * Whatever is written goes through WriteAtomic: the data fill a temporary file in the target's
 * folder, which is then renamed over the target, so a failure before the rename leaves the old
 * file whole. The inner helpers hand back 0 or an errno value, and the outer functions turn that
 * into an exception, a bool or the plain number. Folder copying, deletion and recursive listing
 * share ListFolderEntries and so work in the same sorted order, hidden entries included.
 */
#include "foundation/file_utils.h"

#include "foundation/sv_utils.h"
#include "platform/sys/sys_msgbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// The base class stores bytes, so the text is kept as UTF-8 and what() has to be decoded as such.
EStreamError::EStreamError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

EDirCopyException::EDirCopyException(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

QString SysErrorMessage(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

namespace {

// System calls get the path in the same encoding that QFile uses, so both ways of access name the
// same file.
QByteArray NativePath(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

// Writes all of data to fd, retrying short writes. Returns 0 or an errno value.
int WriteAll(int fd, const char* data, qint64 size)
{
    // A short write is no error: if 60 of 100 bytes go out, the next round writes the remaining
    // 40. An interrupted call is repeated unchanged, and size 0 succeeds without a call.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

// A fresh file beside target, opened for writing. Returns the descriptor or -1 (errno set).
int CreateTempBeside(const QByteArray& target, mode_t mode, QByteArray& tempName)
{
    // One generator per thread spares a lock around the random state.
    static thread_local std::mt19937 rng{std::random_device{}()};
    // The temporary must share the target's folder because a rename works only within one file
    // system. For "/data/a.txt" the name becomes "/data/.a.txt.tmp" plus a random number in base
    // 36; RemoveStaleSaveTemporaries relies on this form.
    const int slash = target.lastIndexOf('/');
    const QByteArray dir = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray base = slash >= 0 ? target.mid(slash + 1) : target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = dir + "." + base + ".tmp" + QByteArray::number(quint32(rng()), 36);
        // O_EXCL refuses a name that exists, so another writer's temporary is not opened. Only
        // that refusal leads to a new name; other errors end the attempts at once with errno
        // intact.
        int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Flushes the folder entry so that a finished rename also survives a power loss. Errors are
// ignored, as the new file is already in place by then.
void SyncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The core of the atomic write. forcedMode < 0: keep the old file's mode, or the
// default for a new one. Returns 0 or an errno value; stage tells which step failed.
int WriteAtomic(const QString& fileName, const char* data, qint64 size, int forcedMode, bool& createFailed)
{
    const QByteArray target = NativePath(fileName);
    // Stays true until the temporary exists, so that a return before that point counts as a failed
    // creation and a later one as a failed write.
    createFailed = true;
    struct stat st;
    int keepMode = -1;
    if (forcedMode >= 0)
        keepMode = forcedMode;
    else if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        keepMode = int(st.st_mode & 07777);

    QByteArray tempName;
    // A new file's default mode comes through the umask; a private one never is wider than 0600.
    int fd = CreateTempBeside(target, forcedMode >= 0 ? mode_t(0600) : mode_t(0666), tempName);
    if (fd < 0)
        return errno;
    createFailed = false;
    int error = 0;
    // Unlike the mode given to open, fchmod is not cut by the umask: an old file with 0664 keeps
    // it under umask 022. It comes before the data, so the content does not lie under the wider
    // starting mode.
    if (keepMode >= 0 && ::fchmod(fd, mode_t(keepMode)) != 0)
        error = errno;
    if (!error)
        error = WriteAll(fd, data, size);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed in any case, but its error counts only when no earlier step failed,
    // so the first cause is reported.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(tempName.constData(), target.constData()) != 0)
        error = errno;
    // Without a completed rename the temporary is of no use, and removing it leaves the folder as
    // it was.
    if (error) {
        ::unlink(tempName.constData());
        return error;
    }
    SyncFolderOf(target);
    return 0;
}

void RaiseWriteError(const QString& fileName, int error, bool createFailed)
{
    // The text is the same for both kinds of failure; only the exception type tells them apart.
    const QString message =
        QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), SysErrorMessage(error));
    if (createFailed)
        throw EFCreateError(message);
    throw EWriteError(message);
}

// Reads a whole file. Returns 0 or an errno value.
int ReadWhole(const QString& fileName, QByteArray& data, mode_t& mode)
{
    int fd = ::open(NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close can change errno.
        int e = errno;
        ::close(fd);
        return e;
    }
    // Opening a folder for reading succeeds on Linux, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    mode = st.st_mode & 07777;
    data.clear();
    char buffer[65536];
    // Reads until the end instead of relying on the size from fstat, so a file that grows
    // meanwhile, or one that reports size 0 although it has content, is still read.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return 0;
}

// Copies one file over another; returns 0 or an errno value.
int CopyOneFile(const QString& source, const QString& destination)
{
    // The source is read completely before the destination is touched, so an unreadable source
    // changes nothing. The whole content is held in memory, and the copy takes over the source's
    // permission bits.
    QByteArray data;
    mode_t mode = 0644;
    if (int e = ReadWhole(source, data, mode))
        return e;
    bool createFailed = false;
    return WriteAtomic(destination, data.constData(), data.size(), int(mode), createFailed);
}

} // namespace

void WriteFileAtomic(const QString& fileName, const QByteArray& data, bool privateFile)
{
    bool createFailed = false;
    if (int error = WriteAtomic(fileName, data.constData(), data.size(), privateFile ? 0600 : -1, createFailed))
        RaiseWriteError(fileName, error, createFailed);
}

int RemoveStaleSaveTemporaries(const QString& folder, const QDateTime& ABefore, int ADepth)
{
    // The names CreateTempBeside makes.
    static const QRegularExpression temp(QStringLiteral("^\\..+\\.tmp[0-9a-z]{1,7}$"));
    // The pattern allows up to seven digits because the largest 32-bit number, 4294967295, is
    // "1z141z3" in base 36.
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        // Links are skipped before the folder test, so the walk does not leave the given tree.
        if (e.isSymLink())
            continue;
        if (e.isDir()) {
            // ADepth counts the levels still allowed below this folder: 0 looks at its own files
            // only, 1 also at those of its direct subfolders.
            if (ADepth > 0)
                removed += RemoveStaleSaveTemporaries(e.filePath(), ABefore, ADepth - 1);
        } else if (e.isFile() && temp.match(e.fileName()).hasMatch() && e.lastModified() < ABefore &&
                   QFile::remove(e.filePath())) {
            // Reached only after a successful removal. The age test before it spares the
            // temporaries of saves that began since ABefore.
            ++removed;
        }
    }
    return removed;
}

// Does the same work as TryCopyFileAtomic but raises its errors: EFOpenError when the source
// cannot be read, and the exceptions of RaiseWriteError for the destination.
void CopyFileAtomic(const QString& source, const QString& destination)
{
    QByteArray data;
    mode_t mode = 0644;
    if (int e = ReadWhole(source, data, mode))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(source), SysErrorMessage(e)));
    bool createFailed = false;
    if (int error = WriteAtomic(destination, data.constData(), data.size(), int(mode), createFailed))
        RaiseWriteError(destination, error, createFailed);
}

int TryCopyFileAtomic(const QString& source, const QString& destination)
{
    return CopyOneFile(source, destination);
}

QFileInfoList ListFolderEntries(const QString& folder, const std::function<bool()>& stop)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return {};
    QFileInfoList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        // Asked before each entry. A stop discards what was gathered, so the result looks like
        // that of an empty or missing folder; a caller that must know the difference has to ask
        // its own stop condition.
        if (stop && stop())
            return {};
        it.next();
        entries.append(it.fileInfo());
    }
    // Sorted by names taken once: fileName() allocates, and a large folder makes millions of comparisons.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].fileName(), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Names that differ only in case are put in order by a second, exact comparison, "A.mp3"
        // before "a.mp3", so the result does not depend on the order the file system delivers.
        const int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    QFileInfoList sorted;
    sorted.reserve(entries.size());
    for (const auto& o : order)
        sorted.append(entries[o.second]);
    return sorted;
}

bool CopyDirectoryTree(const QString& source, const QString& destination, bool overwrite, bool raiseOnError)
{
    const QString src = source.endsWith('/') ? source : source + '/';
    const QString dst = destination.endsWith('/') ? destination : destination + '/';
    // A missing source folder means there is nothing to copy, which counts as success, and the
    // destination is not created.
    if (!QFileInfo(src).isDir())
        return true;
    // Either throws or gives false, so the callers below can use it as their result in both modes.
    auto fail = [&](int error, const QString& from, const QString& to) {
        if (raiseOnError)
            throw EDirCopyException(QStringLiteral("Code %1. Cannot copy \"%2\" to \"%3\"")
                                        .arg(error)
                                        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
        return false;
    };
    // mkpath gives no error code, so errno is cleared first to avoid reporting an old value; EIO
    // is used when it remains 0.
    errno = 0;
    if (!QDir().mkpath(dst))
        return fail(errno ? errno : EIO, src, dst);
    // The first failure decides: a later success must not hide it.
    bool result = true;
    // With raiseOnError the first failure leaves all levels of the recursion at once, and what was
    // copied so far stays. Without it the remaining entries are still tried and the final result
    // is false.
    for (const QFileInfo& entry : ListFolderEntries(src)) {
        const QString from = src + entry.fileName();
        const QString to = dst + entry.fileName();
        if (entry.isDir()) {
            if (!CopyDirectoryTree(from, to, overwrite, raiseOnError))
                result = false;
        } else if (!overwrite && QFileInfo::exists(to)) {
            // A file kept because overwrite is off is no failure. The test applies to files only;
            // existing folders are entered and filled up.
            continue;
        } else if (int error = CopyOneFile(from, to)) {
            // A read-only target is still replaced (the rename needs only the folder).
            result = fail(error, from, to);
        }
    }
    return result;
}

bool DeleteDirectoryTree(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // With a trailing "/", lstat would follow a link to a folder; without it the link itself is
    // examined. The root keeps its only character and is caught by the next test.
    const QString dir = folder.endsWith('/') && folder.size() > 1 ? folder.chopped(1) : folder;
    // Cleaning the absolute path also catches roundabout forms of the root such as "/usr/..".
    if (QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) == QLatin1String("/"))
        return false; // never the whole file system
    const QByteArray native = NativePath(dir);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        for (const QFileInfo& entry : ListFolderEntries(dir)) {
            const QByteArray path = NativePath(dir + '/' + entry.fileName());
            struct stat est;
            // lstat does not follow links, so a link to a folder is unlinked like a file and the
            // folder it points to keeps its content.
            if (::lstat(path.constData(), &est) != 0)
                continue;
            if (S_ISDIR(est.st_mode))
                DeleteDirectoryTree(dir + '/' + entry.fileName());
            else
                ::unlink(path.constData());
        }
        ::rmdir(native.constData());
    }
    // The single removals are not checked; what counts is whether the path still exists. One file
    // that resists keeps its parent folders and gives false, and so does a path that is a file or
    // a link, which is left alone.
    return ::lstat(native.constData(), &st) != 0;
}

namespace {

void ListFilesInto(const QString& folder, bool subfolders, const TFileFilter& filter, QStringList& result,
                   QSet<QString>& visited)
{
    // A link back up the tree must not make the walk endless.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist. Since links are resolved in
    // it, a folder reachable by two routes is listed only under the first one taken.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    const QString base = folder.endsWith('/') ? folder : folder + '/';
    for (const QFileInfo& entry : ListFolderEntries(folder)) {
        // Folders are not offered to the filter, so it cannot keep the walk out of a subfolder.
        if (entry.isDir()) {
            if (subfolders)
                ListFilesInto(base + entry.fileName(), true, filter, result, visited);
        } else if (!filter || filter(entry)) {
            // Results begin with the folder as the caller wrote it, not with the canonical path,
            // which serves only for comparison.
            result.append(base + entry.fileName());
        }
    }
}

} // namespace

QStringList ListFiles(const QString& folder, bool subfolders, const TFileFilter& filter)
{
    QStringList result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return result;
    QSet<QString> visited;
    ListFilesInto(folder, subfolders, filter, result, visited);
    return result;
}

QString GetSpecialFolderPath(int csidl)
{
    // An empty path must stay empty, because adding "/" would turn an unknown location into the
    // root.
    auto withSlash = [](const QString& path) { return path.isEmpty() || path.endsWith('/') ? path : path + '/'; };
    switch (csidl) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: {
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored, and the folder under the home directory is used
        // instead.
        if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
            return withSlash(QDir::cleanPath(xdg));
        return withSlash(QDir::homePath() + QStringLiteral("/.local/share"));
    }
    case CSIDL_COMMON_APPDATA:
        return QStringLiteral("/var/lib/");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case CSIDL_PERSONAL:
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case CSIDL_MYMUSIC:
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    default:
        return QString();
    }
}

namespace {
std::mutex GVersionLock;
QString GVersionText;
} // namespace

QString GetFileVersionStr(const QString& fileName)
{
    std::lock_guard lock(GVersionLock);
    if (!GVersionText.isEmpty())
        return GVersionText;
    // The program's path is known only once the application object exists. The empty answer is not
    // cached, so a later call can still succeed.
    if (!QCoreApplication::instance())
        return QString();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (self.isEmpty() || QFileInfo(fileName).canonicalFilePath() != self)
        return QString();
    // Four numbers, as a Windows version resource holds them.
    QStringList parts = QStringLiteral(SELVANTRO_VERSION).split('.');
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts[i].toInt();
    GVersionText = QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
    return GVersionText;
}

TDateTime GetFileWriteTime(const QString& path)
{
    if (path.isEmpty())
        return 0;
    struct stat st;
    if (::stat(NativePath(path).constData(), &st) != 0)
        return 0;
    // Joins seconds and nanoseconds into milliseconds: 10 s and 250000000 ns give 10250. Finer
    // fractions are dropped.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return DateTimeFromQt(QDateTime::fromMSecsSinceEpoch(ms));
}

int64_t GetFileSize64(const QString& fileName)
{
    if (fileName.isEmpty())
        return 0;
    // Opening the file, instead of only asking for its size, makes one that cannot be read count
    // as 0, like a missing one.
    int fd = ::open(NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    int64_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = st.st_size;
    ::close(fd);
    return size;
}

void TruncateTextFile(const QString& fileName, double sizeMB)
{
    QByteArray data;
    mode_t mode = 0644;
    if (fileName.isEmpty() || ReadWhole(fileName, data, mode) != 0)
        return;
    // The mark is cut off before decoding and put back in front of the shortened text, so the file
    // keeps its encoding. Without a mark the text is taken as UTF-8.
    QByteArray bom;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (data.startsWith("\xFF\xFE")) {
        bom = data.left(2);
        encoding = QStringConverter::Utf16LE;
    } else if (data.startsWith("\xFE\xFF")) {
        bom = data.left(2);
        encoding = QStringConverter::Utf16BE;
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        bom = data.left(3);
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data).sliced(bom.size()));
    // Both numbers count UTF-16 units of two bytes: sizeMB 2 gives keep 1048576 and limit 1205862.
    // The 15 percent between them spares a file that is only slightly too long from being
    // rewritten at each call.
    const qsizetype limit = qsizetype(std::round(sizeMB / 2 * 1.15 * 1048576));
    qsizetype keep = qsizetype(std::round(sizeMB / 2 * 1048576));
    if (text.size() <= limit || keep < 0)
        return;
    // The end of the text is kept and the beginning dropped, at a character count and not at a
    // line break. With sizeMB 0 nothing but the mark remains.
    qsizetype from = text.size() - keep;
    if (from > 0 && from < text.size() && text.at(from).isLowSurrogate())
        ++from; // never keep half a character
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    const QByteArray out = bom + QByteArray(encoder.encode(QStringView(text).mid(from)));
    try {
        // A failed write is swallowed: the atomic write leaves the old, longer file in place, and
        // a later call can try again.
        WriteFileAtomic(fileName, out);
    } catch (const EStreamError&) {
    }
}

namespace {
// Absolute and clean, with "\" read as "/"; no trailing "/" except for the root.
QString FullCleanPath(const QString& path)
{
    QString p = path;
    p.replace('\\', '/');
    // A relative path is taken from the current folder, so the result depends on it at the time of
    // the call.
    return QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir::current().absoluteFilePath(p));
}
} // namespace

bool IsPathInFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = FullCleanPath(path);
    const QString f = FullCleanPath(folder);
    // The folder counts as lying in itself. The comparison works on text alone: links are not
    // resolved and letter case matters.
    if (p == f)
        return true;
    // The closing "/" keeps "/music2/a" from counting as part of "/music". The root has one
    // already, and a second would match nothing.
    const QString prefix = f.endsWith('/') ? f : f + '/';
    return p.startsWith(prefix);
}

bool IsAbsolutePath(const QString& text)
{
    if (text.startsWith('/'))
        return true;
    // Windows forms count as absolute too, such as "C:\x" or a path with two leading backslashes.
    // The length test comes first because at(1) needs a second character; "C:" alone is refused.
    return text.size() >= 3 && (text.startsWith(QLatin1String("\\\\")) || text.at(1) == ':');
}

bool BrowseForFolder(QString& folder, QWidget* parent)
{
    // Without a user to answer, the dialog would block, so this counts as a cancelled choice. On
    // false, folder keeps its value.
    if (MessageBoxNonInteractive())
        return false;
    const QString picked = QFileDialog::getExistingDirectory(parent, QString(), folder);
    if (picked.isEmpty())
        return false;
    folder = QDir::cleanPath(picked);
    return true;
}

void SetDialogFileName(QFileDialog* dialog, const QString& path, bool keepExtension)
{
    if (!dialog)
        return;
    QString p = path;
    p.replace('\\', '/');
    const QFileInfo info(p);
    // The folder is set first because the bare name selected next is looked up in the dialog's
    // current folder.
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(keepExtension ? info.fileName() : ExtractFileTitle(path));
}
