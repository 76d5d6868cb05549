#pragma once

// Paths derived from the data and program folders, the small INI files (run.ini,
// lastprofile.ini, resumeplayback.ini) and the program clock (AdjustedNow, uptime,
// total running time). Folders end with "/"; everything runs on the main thread
// except the clock readers, which any thread may call.

#include "foundation/tdatetime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// --- Settings these helpers read from the settings objects --------------------
// The settings classes feed them through these providers; until then the
// defaults of those classes apply.
struct TPathSettingsSource
{
    std::function<QString()> VoiceTracksFolder;     // player setting; default "\VoiceTracks\"
    std::function<QString()> ReportFolder;          // player setting sReportFolder; default "\Report\"
    std::function<QString()> XMLExportFileName;     // player setting; default "\nowplaying.txt"
    std::function<QString()> ArtworkExportFileName; // player setting; default "\artwork.png"
    std::function<QString()> TimeZoneS;             // player setting; default "0"
    std::function<QString()> LangDir;               // system setting; default "En"
    std::function<QStringList()> RemoteAllowedFolders; // player setting; default none
};
void SetPathSettingsSource(const TPathSettingsSource& source);

// --- Module start-up ----------------------------------------------------------
void InitSmallIniPaths(); // the three small INI paths in the data folder's Profile folder
void InitProgramClock();  // notes the start tick
QString GetRunIniFileName();
QString GetLastProfileIniFileName();
QString GetResumePlaybackIniFileName();

// "windowpos.ini" in the data folder, set at start-up; empty switches the
// window-position helpers off.
QString GetWindowPosFileName();
void SetWindowPosFileName(const QString& fileName);

// The language file's name ("lang.ini"), set by the program's start-up.
QString GetLangFileNameOnly();
void SetLangFileNameOnly(const QString& name);

// --- Paths ----------------------------------------------------------------------
// A stored path of at least 2 characters that begins with one "\" (and not "\\")
// lies in the data folder: the data folder (no trailing "/") followed by the path
// with "/" separators. Anything else is kept as given. Either way a trailing "\"
// or "/" is removed.
QString ResolveDataPath(const QString& path);
QString GetVoiceTracksFolder();
QString GetReportFolder();
QString GetXMLExportFileName();
QString GetArtworkExportFileName();

QString GetCustomFieldsFileName(); // data folder + "customfields.lst"
QString GetTagsListFileName();     // data folder + "tagslist.lst"
// Lines of customfields.lst that are not blank, at most 5; empty when missing.
QStringList LoadCustomFieldNames();
QString GetRestartMarkerFileName(); // data folder + "_tmp_restart"
// Every file path named by a remote request or a command passes through here. The
// station's own operator (command line, hot keys, the window's interpreter) reaches
// every path; while a request from outside runs on this thread (TOutsideRequest) the
// path must pass IsPathInAllowedFolders.
bool IsPathAllowed(const QString& path, bool flag);
// The path, resolved (links followed, "." and ".." removed), lies inside the data folder,
// an open playlist's folder (SetAllowedFoldersSource), a library's folder
// (SetAllowedFoldersLookup), a folder of the
// setting RemoteAllowedFolders, or, for a playable file, the program folder; and holds no
// control character. Any thread: the folders are gathered on the main thread.
bool IsPathInAllowedFolders(const QString& path);
// A character below U+0020 or U+007F: never part of a path, a command line or a header
// that comes from outside.
bool HasControlChar(const QString& AText);
// The same inside AFolder alone (resolved as well).
bool IsPathResolvedInFolder(const QString& path, const QString& AFolder);
// Absolute, without "." and "..", links followed as far as the path exists.
QString ResolveFilePath(const QString& path);
// The folders of a higher layer's open playlists; called on the main thread.
void SetAllowedFoldersSource(std::function<QStringList()> ASource);
// Whether a resolved path lies in one of a higher layer's many folders (the libraries'),
// asked last; called on the thread that checks the path.
void SetAllowedFoldersLookup(std::function<bool(const QString& AResolved)> ALookup);
// While one lives, the requests run on this thread come from outside (remote control).
class TOutsideRequest
{
public:
    TOutsideRequest();
    ~TOutsideRequest();
    TOutsideRequest(const TOutsideRequest&) = delete;
    TOutsideRequest& operator=(const TOutsideRequest&) = delete;
    static bool Active(); // on this thread
};
QString GetHelpFileName();     // program folder + "Lang/<LangDir>/help.chm"
QString GetLangFileName();     // program folder + "Lang/<LangDir>/" + the language file's name
QString GetTracksDbFileName(); // "tracks.db" in the data folder's parent folder
QString GetGuardProgramFileName(); // program folder + "selvantro_guard"
// The watchdog's restart: "selvantro_guard --restart <this process> <this program>".
QStringList GuardRestartArguments();
// In the data folder's Temp folder, which they create first.
QString GetPermMarkerFileName(); // "Temp/ptemp.dat"
QString GetMLTempFileName();     // "Temp/MLTemp.m3u8"
QString GetPGTempFileName();     // "Temp/PGTemp.m3u8"

// --- Current profile and the small INI files -----------------------------------
QString GetCurrentProfileFileName();
void SetCurrentProfileFileName(const QString& fileName);
// The current profile's path with the extension ".notespos" (window positions kept
// with the profile); empty without a current profile.
QString GetCurrentProfileNotesPosFileName();
// Reads lastprofile.ini (restored from its backup first; a failed restore is
// raised) and sets the current profile to data folder + "Profile/" + the name.
void LoadLastProfileName();
// The current profile's file name, then the backup; errors swallowed. ABackground: the
// write and the backup run on the file saver's thread (a failed backup is noted, not boxed).
void SaveLastProfileName(bool ABackground = false);
// At the main window's start: run.ini restored from its backup (a failed restore is
// raised), the launch count increased and written back, the earlier running time read.
void InitRunStatistics();
void SaveRunningTime(); // [Stats] RunningTime in whole seconds, then the backup; errors swallowed

// --- Program clock --------------------------------------------------------------
TDateTime AdjustedNow(); // the local clock plus the time offset
// The offset from the player setting TimeZoneS ("+5:30", "-12:00"; "0" or
// anything shorter than 5 characters: none).
void UpdateTimeZoneOffset();
double TimeZoneOffsetFromText(const QString& timeZoneS); // in days
double GetTimeZoneOffset();
void SetTimeZoneOffset(double days);
int64_t GetUptime();           // ms since the start tick
int64_t GetTotalRunningTime(); // uptime + the earlier running time
int GetLaunchCount();
void SetEarlierRunningTime(int64_t ms); // for the start-up and tests
// The user locale's first day of the week: 0 Monday .. 6 Sunday; sets WeekStartsMonday.
int InitFirstDayOfWeek();
bool WeekStartsMonday();
