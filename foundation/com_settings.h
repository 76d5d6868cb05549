#pragma once

// The settings module: the program and data folders, the first-run copies into the
// data folder, the ".bak" copies, and the load and save pattern of settings objects.
// Folders end with "/". Everything here runs on the main thread.

#include <QString>

class QObject;

// Program folder: SELVANTRO_PROGRAM_DIR when set (tests point it elsewhere), else
// the folder of the running program. Data folder: see InitDataFolder.
QString GetProgramFolder();
QString GetDataFolder();
QString GetDataFolderInitError(); // empty when the last set-up copied everything

// Start-up of the settings module's folders, in order: the program folder, then the
// data folder from uid.ini (UID empty: the program folder, nothing created; else
// <base>/mervik/Selvantro_<UID>/ with base /var/lib when Allusers is exactly "A",
// else $XDG_DATA_HOME or ~/.local/share), with the first-run folders and copies.
void InitProgramFolder();
void InitDataFolder();

// The settings module's start-up, in two halves around the creation and loading of
// the global settings objects: first the program folder, the data folder and the
// small INI paths; then the start tick of the program clock, the first day of the
// week and the path of windowpos.ini.
void InitSettingsModuleFolders();
void InitSettingsModuleRest();

// The data-folder set-up itself, for given bases (both ending with "/"). Returns
// the data folder; error receives the copy error text ("" when none).
QString SetupDataFolder(const QString& programFolder, const QString& userAppData, const QString& commonAppData,
                        QString& error);

// Points the process at other folders (tests, tools). Each gets a trailing "/".
void SetProgramFolder(const QString& folder);
void SetDataFolder(const QString& folder);

// Copies fileName to fileName + ".bak" (overwriting). A failure shows the error box
// "Copy failed: %s (%s)" with an empty caption and returns normally.
void BackupFile(const QString& fileName);
// BackupFile for a save off the main thread: a failure is noted (NoteSaveFailed), never
// shown in a box. Any thread.
void BackupFileNoted(const QString& fileName);

// When fileName cannot be opened or is empty and fileName + ".bak" exists, copies
// the backup over it. A failed copy is raised (EStreamError) with reraise, else
// shown as "Unable to load file %s (%s). Failed to restore file from backup.
// Loading default settings." with caption "Error".
void RestoreFileFromBackup(const QString& fileName, bool reraise);

// The load pattern: RestoreFileFromBackup (reraise as given), then, when the file
// exists, LoadComponentFromTextFile. Stream and syntax errors are caught: the
// object keeps its values and the result is slFailed (errorText gets the message).
enum TSettingsLoadResult { slLoaded, slMissing, slFailed };
TSettingsLoadResult LoadSettingsFile(QObject* object, const QString& fileName, bool reraiseRestore = false,
                                     QString* errorText = nullptr);

// A failed save of fileName: the error box (caption ACaption, "Error" for the settings
// files), or, for a save in the background (BackgroundSaves), a logged and standing
// failure without a box.
void ReportSaveError(const QString& fileName, const QString& text, const QString& caption = QStringLiteral("Error"));

// The save pattern: SaveComponentToTextFile, then BackupFile. An error shows the
// box errorFormat (one "%s", the error text; e.g. "Error saving file (system.ini): %s.")
// with caption "Error" (ReportSaveError) and gives false; a good save clears the file's
// standing failure. privateFile: mode 0600 (passwords inside).
// The write is the file's newest on the file saver (PlaylistFileSaver().WriteNow): a queued
// background write of it is dropped, one under way waited for.
bool SaveSettingsFile(const QObject* object, const QString& fileName, const QString& errorFormat,
                      bool privateFile = false);
// SaveSettingsFile in the background: the text is taken now, on the calling thread; the
// write, its sync and the backup run on the file saver's thread in order with the file's
// other writes. A failure is noted (NoteSaveFailed with the errorFormat text), never boxed.
void PostSettingsFile(const QObject* object, const QString& fileName, const QString& errorFormat,
                      bool privateFile = false);
