// Files named by remote requests: resolution and checks.
#include "services/sv_remote_files.h"

#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/db_sqlite.h"
#include "services/sv_remote_dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>

// Decides whether a file named by a client may be used: the name is resolved, put to the path
// rule, looked up on disk and matched against the type the action needs, and the first test that
// fails gives the answer. The second half keeps one shared set of resolved library folders, which
// the path rule consults through a lookup that can be switched on and off. A refresh takes
// GLibRefreshLock first and GLibFoldersLock inside it, and that order must hold.
QString RemoteResolvePath(const QString& APath)
{
    return ResolveFilePath(APath);
}

TRemoteFileCheck CheckRemoteFile(const QString& APath, TRemoteFileKind AKind, QString& AResolved)
{
    // A control character (a NUL would cut the name short) is refused before the name is resolved.
    if (APath.isEmpty() || HasControlChar(APath))
        return TRemoteFileCheck::NotAllowed;
    AResolved = RemoteResolvePath(APath);
    // Asked before stat, so a name outside the allowed folders gets NotAllowed whether or not the
    // file exists.
    if (!RemotePathAllowed(AResolved))
        return TRemoteFileCheck::NotAllowed;
    struct stat st {};
    // stat, not lstat: the resolved name has its links followed already.
    if (::stat(QFile::encodeName(AResolved).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return TRemoteFileCheck::NotAFile;
    // suffix() is the part after the last dot, without the dot: "a.b.mp3" is tested as ".mp3".
    const QString ext = QLatin1Char('.') + QFileInfo(AResolved).suffix();
    if (IsPlayableFile(ext))
        return TRemoteFileCheck::Ok;
    if (AKind == TRemoteFileKind::PlayableOrPlaylist && IsM3UPlaylist(AResolved))
        return TRemoteFileCheck::Ok;
    return TRemoteFileCheck::WrongType;
}

namespace {

using TFolderSet = QSet<QString>;
using TLibClock = std::chrono::steady_clock;
constexpr auto LibraryFoldersAge = std::chrono::seconds(2);

std::mutex GLibFoldersLock;
std::shared_ptr<const TFolderSet> GLibFolders; // GLibFoldersLock; null until read
TLibClock::time_point GLibFoldersRead;         // GLibFoldersLock
std::mutex GLibRefreshLock;                    // one read of the database at a time

// Hands out a share of the set, so a caller can go on searching it while a refresh puts a new one
// in its place.
std::shared_ptr<const TFolderSet> HeldLibraryFolders(bool AFreshOnly)
{
    std::lock_guard g(GLibFoldersLock);
    if (AFreshOnly && TLibClock::now() - GLibFoldersRead >= LibraryFoldersAge)
        return nullptr;
    return GLibFolders;
}

std::shared_ptr<const TFolderSet> ReadLibraryFolders()
{
    // Folders are gathered without duplicates first, so a thousand tracks in one folder cost one
    // resolution.
    QSet<QString> raw;
    if (TdmSQLite* db = dmSQLite()) {
        QList<TLibraryListItem> libraries;
        db->LibraryGetList(libraries);
        QList<TLibraryTrack> tracks;
        for (const TLibraryListItem& library : std::as_const(libraries))
            if (db->LibrarySelect(library.Id, tracks))
                for (const TLibraryTrack& t : std::as_const(tracks)) {
                    const qsizetype slash = t.FN.lastIndexOf(QLatin1Char('/'));
                    if (slash > 0) // a track at the root would open every path: never
                        raw.insert(t.FN.left(slash));
                }
    }
    auto folders = std::make_shared<TFolderSet>();
    for (const QString& folder : std::as_const(raw)) {
        const QString resolved = ResolveFilePath(folder);
        // A folder that is a link to "/" is one character long once resolved and is dropped here.
        if (resolved.size() > 1)
            folders->insert(resolved);
    }
    return folders;
}

bool InLibraryFolder(const QString& AResolved)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() != QThread::currentThread())
        RefreshLibraryFolders();
    const std::shared_ptr<const TFolderSet> folders = HeldLibraryFolders(false);
    if (!folders || folders->isEmpty())
        return false;
    if (folders->contains(AResolved)) // the folder itself, as with the other folders
        return true;
    // Walks up a whole name at a time: "/music/rock/a.mp3" tries "/music/rock", then "/music", and
    // stops at the root slash. "/music2" therefore does not match "/music".
    for (qsizetype slash = AResolved.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = AResolved.lastIndexOf(QLatin1Char('/'), slash - 1))
        if (folders->contains(AResolved.left(slash)))
            return true;
    return false;
}

} // namespace

void RefreshLibraryFolders()
{
    // Threads that waited here find the set fresh and return without a second read.
    std::lock_guard r(GLibRefreshLock);
    if (HeldLibraryFolders(true))
        return;
    std::shared_ptr<const TFolderSet> folders = ReadLibraryFolders();
    // Taken only after the database read, so lookups on other threads are not held up by it.
    std::lock_guard g(GLibFoldersLock);
    GLibFolders = std::move(folders);
    GLibFoldersRead = TLibClock::now();
}

void SetLibraryFoldersInRule(bool AOn)
{
    SetAllowedFoldersLookup(AOn ? std::function<bool(const QString&)>(InLibraryFolder) : nullptr);
    if (!AOn) {
        std::lock_guard g(GLibFoldersLock);
        GLibFolders.reset();
        GLibFoldersRead = {};
    }
}
