/*
 * Locates the program and data folders, fills the data folder at start-up, and loads, saves and
 * backs up settings files. InitSettingsModuleFolders has to run first, because
 * InitSettingsModuleRest and later callers build paths from the folders it stores. A save writes
 * the file and then copies it to a ".bak" beside it. A load first puts that copy back if the file
 * is missing, empty or cannot be opened. Save failures go through ReportSaveError, which either
 * records them or shows a message box.
 */
#include "foundation/com_settings.h"

#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_savestatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

// The folders are read by any thread (log writers, servers' callbacks) and set at start-up
// (and by tests between cases): every access holds this lock.
std::recursive_mutex FFolderLock;
// Each folder is either empty, meaning not set yet, or ends in '/', so callers can append a file
// name directly.
QString FProgramFolder;
QString FDataFolder;
QString FDataFolderInitError;

// An empty folder stays empty, since adding a slash would turn "not set" into the root folder.
// "/opt/sv" becomes "/opt/sv/", and "/opt/sv/" is returned unchanged.
QString WithSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder;
    return folder + '/';
}

// Copies one file; failures of single files are of no consequence at start-up.
void CopySingleFile(const QString& source, const QString& destination, bool overwrite)
{
    if (!QFileInfo::exists(source))
        return;
    if (!overwrite && QFileInfo::exists(destination))
        return;
    TryCopyFileAtomic(source, destination);
}

} // namespace

QString GetProgramFolder()
{
    // The lock must be recursive: InitProgramFolder takes it again while it is held here, and
    // GetDataFolder can add a third level on the same thread.
    std::lock_guard lock(FFolderLock);
    if (FProgramFolder.isEmpty())
        InitProgramFolder();
    return FProgramFolder;
}

QString GetDataFolder()
{
    std::lock_guard lock(FFolderLock);
    // Until a data folder is set, callers get the program folder.
    return FDataFolder.isEmpty() ? GetProgramFolder() : FDataFolder;
}

QString GetDataFolderInitError()
{
    std::lock_guard lock(FFolderLock);
    return FDataFolderInitError;
}

void SetProgramFolder(const QString& folder)
{
    std::lock_guard lock(FFolderLock);
    // Setting an empty folder makes the next GetProgramFolder work it out again.
    FProgramFolder = WithSlash(folder);
}

void SetDataFolder(const QString& folder)
{
    std::lock_guard lock(FFolderLock);
    FDataFolder = WithSlash(folder);
}

void InitProgramFolder()
{
    std::lock_guard lock(FFolderLock);
    const QString overridden = qEnvironmentVariable("SELVANTRO_PROGRAM_DIR");
    if (!overridden.isEmpty()) {
        // A relative override is resolved against the working folder now, so a later change of
        // that folder does not move it.
        FProgramFolder = WithSlash(QDir(overridden).absolutePath());
        return;
    }
    // Works before the application object exists, unlike applicationDirPath().
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // The canonical path follows links, so a program started through a link still gets the folder
    // of the real executable.
    FProgramFolder = WithSlash(QFileInfo(exe.canonicalFilePath()).absolutePath());
}

// Works only from its arguments and leaves the stored folders alone, so it needs no lock. The
// returned folder ends in '/' and is returned even when error is set; error keeps the last
// directory copy that failed.
QString SetupDataFolder(const QString& programFolder, const QString& userAppData, const QString& commonAppData,
                        QString& error)
{
    error.clear();
    const QString program = WithSlash(programFolder);
    QString uid, allUsers;
    {
        const QString uidIni = program + QStringLiteral("uid.ini");
        if (QFileInfo::exists(uidIni)) {
            TMemIniFile ini(uidIni);
            uid = ini.ReadString(QStringLiteral("Settings"), QStringLiteral("UID"), QString());
            allUsers = ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Allusers"), QString());
        }
    }
    if (uid.isEmpty())
        return program; // a portable installation: nothing is created or copied

    // Only an exact "A" selects the common folder. With UID "7" and common folder "/var/lib/", the
    // result is "/var/lib/mervik/Selvantro_7/".
    const QString base = WithSlash(allUsers == QLatin1String("A") ? commonAppData : userAppData);
    const QString data = base + QStringLiteral("mervik/Selvantro_") + uid + '/';

    // The Profile folder marks a data folder that is already set up. Presets are copied only while
    // it is absent, so a preset deleted later does not come back at the next start.
    if (!QFileInfo(data + QStringLiteral("Profile")).isDir()) {
        QDir dir;
        // "VoiceTracks" as the voice-track folder setting names it: on a case-sensitive
        // file system "Voicetracks" would be a second, unused folder.
        for (const char* sub : {"Profile", "Playlist", "Database", "Log", "VoiceTracks"})
            dir.mkpath(data + QLatin1String(sub));
        try {
            CopyDirectoryTree(program + QStringLiteral("Presets"), data + QStringLiteral("Presets"), false, true);
        } catch (const EDirCopyException& e) {
            error = QStringLiteral("Profile init error: ") + e.Message();
        }
    }

    // These two are copied only when absent, so edits in the data folder survive; the text
    // conversion example below is overwritten at each start.
    CopySingleFile(program + QStringLiteral("line.in"), data + QStringLiteral("line.in"), false);
    CopySingleFile(program + QStringLiteral("line2.in"), data + QStringLiteral("line2.in"), false);
    try {
        CopyDirectoryTree(program + QStringLiteral("Style"), data + QStringLiteral("Style"), false, true);
    } catch (const EDirCopyException& e) {
        error = QStringLiteral("Init error: ") + e.Message();
    }
    // The built-in styles always follow the program's copies.
    for (const char* style : {"Light", "Dark", "Flat", "Black"}) {
        const QString name = QStringLiteral("Style/") + QLatin1String(style) + QStringLiteral(".svstyle");
        CopySingleFile(program + name, data + name, true);
    }
    try {
        CopyDirectoryTree(program + QStringLiteral("Templates"), data + QStringLiteral("Templates"), false, true);
    } catch (const EDirCopyException& e) {
        error = QStringLiteral("Init error: ") + e.Message();
    }
    CopySingleFile(program + QStringLiteral("textconversion-example.txt"),
                   data + QStringLiteral("textconversion-example.txt"), true);
    return data;
}

void InitDataFolder()
{
    QString userAppData = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules say a relative path here is to be ignored.
    if (userAppData.isEmpty() || !QDir::isAbsolutePath(userAppData))
        userAppData = QDir::homePath() + QStringLiteral("/.local/share");
    QString error;
    const QString data =
        SetupDataFolder(GetProgramFolder(), WithSlash(userAppData), QStringLiteral("/var/lib/"), error);
    // Taken only after the copying is done, so other threads asking for a folder do not wait for
    // the disk. Folder and error are then replaced together.
    std::lock_guard lock(FFolderLock);
    FDataFolder = data;
    FDataFolderInitError = error;
}

void InitSettingsModuleFolders()
{
    InitProgramFolder();
    InitDataFolder();
    InitSmallIniPaths();
}

void InitSettingsModuleRest()
{
    InitProgramClock();
    InitFirstDayOfWeek();
    // Needs the data folder to be set already; otherwise the path would point into the program
    // folder.
    SetWindowPosFileName(GetDataFolder() + QStringLiteral("windowpos.ini"));
}

namespace {

// Copies fileName to its ".bak": a failure goes to AFailed(backup, text), a good copy
// clears the backup's standing failure.
template <typename TFailed> void CopyToBackup(const QString& fileName, TFailed AFailed)
{
    if (fileName.isEmpty())
        return; // no file
    const QString backup = fileName + QStringLiteral(".bak");
    // Zero means success; any other value is a system error code.
    if (int error = TryCopyFileAtomic(fileName, backup))
        AFailed(backup, QStringLiteral("Copy failed: %1 (%2)").arg(backup, SysErrorMessage(error)));
    else
        NoteSaved(backup);
}

} // namespace

void BackupFile(const QString& fileName)
{
    CopyToBackup(fileName,
                 [](const QString& backup, const QString& text) { ReportSaveError(backup, text, QString()); });
}

void PostSettingsFile(const QObject* object, const QString& fileName, const QString& errorFormat, bool privateFile)
{
    // ComponentTextOf is called here, on the caller's thread, before the write is posted. The
    // lambda holds its own copy of errorFormat, so it can run after this function has returned.
    PostFileWrite(
        fileName, ComponentTextOf(object, fileName),
        [errorFormat](const std::exception& e) {
            QString text = errorFormat;
            return text.replace(QLatin1String("%s"), QString::fromUtf8(e.what()));
        },
        true, privateFile);
}

void BackupFileNoted(const QString& fileName)
{
    // Unlike BackupFile, passes a failure straight to NoteSaveFailed, so ReportSaveError's message
    // box is never reached.
    CopyToBackup(fileName, NoteSaveFailed);
}

void ReportSaveError(const QString& fileName, const QString& text, const QString& caption)
{
    if (BackgroundSaves())
        NoteSaveFailed(fileName, text);
    else
        MyMessageBox(text, caption, MB_ICONERROR);
}

void RestoreFileFromBackup(const QString& fileName, bool reraise)
{
    if (fileName.isEmpty())
        return; // no file (its backup would be ".bak" in the working folder)
    const QString backup = fileName + QStringLiteral(".bak");
    {
        QFile f(fileName);
        // Only opening and size are tested: a damaged file that is not empty counts as fine. The
        // enclosing block closes the file before the copy replaces it.
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return; // the file is fine
    }
    // With no backup there is nothing to restore, and the function returns quietly even when
    // reraise is set.
    if (!QFileInfo(backup).isFile())
        return;
    const int error = TryCopyFileAtomic(backup, fileName);
    if (!error)
        return;
    if (reraise)
        throw EStreamError(
            QStringLiteral("Cannot copy \"%1\" to \"%2\". %3").arg(backup, fileName, SysErrorMessage(error)));
    MyMessageBox(QStringLiteral("Unable to load file %1 (%2). Failed to restore file from backup. "
                                "Loading default settings.")
                     .arg(fileName, SysErrorMessage(error)),
                 QStringLiteral("Error"), MB_ICONERROR);
}

TSettingsLoadResult LoadSettingsFile(QObject* object, const QString& fileName, bool reraiseRestore, QString* errorText)
{
    // Stands outside the try, so with reraiseRestore a failed restore leaves this function as an
    // exception instead of becoming slFailed.
    RestoreFileFromBackup(fileName, reraiseRestore);
    if (!QFileInfo::exists(fileName))
        return slMissing;
    try {
        LoadComponentFromTextFile(object, fileName);
        return slLoaded;
    } catch (const EStreamError& e) {
        // errorText is written only for slFailed; the other results leave it as it was.
        if (errorText)
            *errorText = e.Message();
        return slFailed;
    }
}

bool SaveSettingsFile(const QObject* object, const QString& fileName, const QString& errorFormat, bool privateFile)
{
    try {
        PlaylistFileSaver().WriteNow(fileName, [&] { SaveComponentToTextFile(object, fileName, privateFile); });
    } catch (const std::exception& e) {
        QString text = errorFormat;
        // "Cannot save: %s" with the reason "disk full" gives "Cannot save: disk full"; a format
        // without "%s" loses the reason.
        text.replace(QLatin1String("%s"), QString::fromUtf8(e.what()));
        ReportSaveError(fileName, text);
        return false;
    }
    NoteSaved(fileName);
    // Runs only after a good write, so a failed save leaves the previous backup untouched. A
    // failed backup is reported under the ".bak" name, and the save still returns true.
    BackupFile(fileName);
    return true;
}
