#pragma once

// File and folder routines: folder-tree copies and deletes, listings, file sizes,
// times and versions, special folders, path tests, and whole-file writes that never
// leave a damaged file behind. None shows a message.

#include "foundation/tdatetime.h"

#include <QByteArray>
#include <QFileInfo>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QFileDialog;
class QWidget;

// Stream errors (the run time's EStreamError family). what() is UTF-8.
class EStreamError : public std::runtime_error
{
public:
    explicit EStreamError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};
class EFCreateError : public EStreamError // "Cannot create file "%s". %s"
{
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError // "Cannot open file "%s". %s"
{
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

// Raised by CopyDirectoryTree: "Code %d. Cannot copy "%s" to "%s"".
class EDirCopyException : public std::runtime_error
{
public:
    explicit EDirCopyException(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// Copies the folder tree source into destination (created with its parents).
// Existing files are kept unless overwrite; entries are handled in ListFolderEntries
// order. A missing source copies nothing and gives true. Otherwise false when any
// entry failed (the rest are still tried), or when destination cannot be created;
// with raiseOnError the first failure raises EDirCopyException instead.
bool CopyDirectoryTree(const QString& source, const QString& destination, bool overwrite, bool raiseOnError);

// Deletes the folder with everything below it; failures are skipped. A link inside
// is removed as a link, never followed. True when the folder is gone afterwards.
bool DeleteDirectoryTree(const QString& folder);

// The entries of one folder (hidden ones too, without "." and ".."), sorted by
// name case-insensitively, ties case-sensitively, as the Windows file system lists
// them. Empty when the folder cannot be read, or when stop (asked at every entry, for
// a thread that may be told to end) answers true.
QFileInfoList ListFolderEntries(const QString& folder, const std::function<bool()>& stop = nullptr);

// Full paths of the files of folder (and of all its subfolders with subfolders)
// that filter accepts (no filter: all), in ListFolderEntries order, a subfolder's
// files where the subfolder stands. Empty when the folder is missing or unreadable.
using TFileFilter = std::function<bool(const QFileInfo&)>;
QStringList ListFiles(const QString& folder, bool subfolders, const TFileFilter& filter = {});

// Shell folder ids of the special folders the program asks for.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005; // documents
constexpr int CSIDL_MYMUSIC = 0x000D;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;        // $XDG_DATA_HOME, default ~/.local/share
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;  // the same here
constexpr int CSIDL_COMMON_APPDATA = 0x0023; // /var/lib
// The folder's path with a trailing "/"; empty for an id without a folder here.
QString GetSpecialFolderPath(int csidl);

// "%d.%d.%d.%d" of the program's version when fileName is the running program;
// empty for any other file. The first non-empty result is kept and returned by
// every later call, whatever file is passed.
QString GetFileVersionStr(const QString& fileName);
// The last-write time as a local date-time; 0 when the file or folder is missing.
TDateTime GetFileWriteTime(const QString& path);
// Size in bytes of a regular file that can be opened for reading; 0 otherwise.
int64_t GetFileSize64(const QString& fileName);

// When the text of fileName is longer than round(MB / 2 * 1.15 * 1048576)
// characters, keeps only its last round(MB / 2 * 1048576) characters. The file is
// rewritten (atomically) in the encoding it was read in: its byte-order mark
// decides, a file without one is UTF-8 and stays without one. Errors are swallowed.
void TruncateTextFile(const QString& fileName, double sizeMB);

// True when path lies in folder or is the folder itself: both made absolute and
// clean ("\" read as "/"), compared case-sensitively at a "/" boundary, so a
// folder Music2 does not lie in a folder Music beside it. False when either is empty.
bool IsPathInFolder(const QString& path, const QString& folder);
// A path beginning with "/", or a Windows form: at least 3 characters and either
// two leading backslashes or ":" as the second character.
bool IsAbsolutePath(const QString& text);

// The desktop's folder picker at folder; when one is picked, folder becomes it
// (ending without "/") and the result is true. Non-interactive runs: false.
bool BrowseForFolder(QString& folder, QWidget* parent = nullptr);
// Sets the dialog's folder to the folder of path and its file name to the name
// with extension (keepExtension) or without (ExtractFileTitle).
void SetDialogFileName(QFileDialog* dialog, const QString& path, bool keepExtension);

// Writes data as the whole new content of fileName: a temporary file in the same
// folder, flushed to disk, renamed over the old file. An existing file's mode is
// kept; a new file gets the default mode, or 0600 with privateFile (which also
// forces 0600 on an existing file). Throws EFCreateError / EWriteError; on failure
// the old file is untouched and no temporary file stays behind.
void WriteFileAtomic(const QString& fileName, const QByteArray& data, bool privateFile = false);

// Removes the temporary files that saves cut short by a kill left in folder and its
// subfolders (ADepth levels below it, links not followed): only names of the form the
// atomic writes use (".<name>.tmp<letters and digits>"), and only files last changed
// before ABefore. The number removed.
int RemoveStaleSaveTemporaries(const QString& folder, const QDateTime& ABefore, int ADepth = 2);

// Copies source over destination the same way, giving it source's mode.
// Throws EFOpenError (source) or EFCreateError / EWriteError (destination).
void CopyFileAtomic(const QString& source, const QString& destination);

// CopyFileAtomic without exceptions: 0, or the errno value of the failure.
int TryCopyFileAtomic(const QString& source, const QString& destination);

// The system's text for an errno value.
QString SysErrorMessage(int error);
