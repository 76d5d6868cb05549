// Files named by remote requests: resolution and checks.
#include "services/sv_remote_files.h"

#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "services/sv_remote_dispatch.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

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
    if (!RemotePathAllowed(AResolved))
        return TRemoteFileCheck::NotAllowed;
    struct stat st {};
    // stat, not lstat: the resolved name has its links followed already.
    if (::stat(QFile::encodeName(AResolved).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return TRemoteFileCheck::NotAFile;
    const QString ext = QLatin1Char('.') + QFileInfo(AResolved).suffix();
    if (IsPlayableFile(ext))
        return TRemoteFileCheck::Ok;
    if (AKind == TRemoteFileKind::PlayableOrPlaylist && IsM3UPlaylist(AResolved))
        return TRemoteFileCheck::Ok;
    return TRemoteFileCheck::WrongType;
}
