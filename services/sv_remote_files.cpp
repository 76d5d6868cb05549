// Files named by remote requests: resolution and checks.
#include "services/sv_remote_files.h"

#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "services/sv_remote_dispatch.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

QString RemoteResolvePath(const QString& APath)
{
    const QFileInfo info(APath);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file that does not exist yet: resolve its folder as far as it exists.
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const QFileInfo folder(QFileInfo(clean).absolutePath());
    const QString base = folder.canonicalFilePath();
    return base.isEmpty() ? clean : base + QLatin1Char('/') + QFileInfo(clean).fileName();
}

TRemoteFileCheck CheckRemoteFile(const QString& APath, TRemoteFileKind AKind, QString& AResolved)
{
    AResolved = RemoteResolvePath(APath);
    if (APath.isEmpty() || !RemotePathAllowed(AResolved))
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
