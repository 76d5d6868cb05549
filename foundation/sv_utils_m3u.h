#pragma once

// Playlist files (".m3u", ".m3u8"): the reader that turns a file or a playlist text
// into track records, folders read as playlists and the total of a file's "#EXTINF"
// seconds. The writer, which works on a playlist, is playout/sv_utils_m3u_save.h.
//
// Lines written by the Windows program may hold "\" paths and drive letters: a
// relative line ("Music\a.mp3") is resolved against the playlist's folder with "/"
// separators; a line beginning with "\" is resolved against the root of the
// playlist's drive ("/" here); drive paths ("D:\...") and UNC paths stay as written.
// Readers run on any thread.

#include "foundation/basetype.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Results of the readers (0 is success).
constexpr int32_t plrTooLarge = -1;    // larger than MaxPlaylistFileSize
constexpr int32_t plrNotFound = -2;    // the file does not exist
constexpr int32_t plrStreamError = -3; // the file could not be opened or read
constexpr int32_t plrDecodeError = -4; // the bytes are not text in the encoding they claim

constexpr int64_t MaxPlaylistFileSize = 20971520; // 20 MiB

// The first line of an extended playlist file, and the head of its title lines.
extern const QString KExtM3U;
extern const QString KExtInf;

enum TPlaylistTextEncoding { pteAnsi, pteUTF8 };

// The lines of a playlist file. A byte-order mark (UTF-8, UTF-16 LE or BE) decides
// the encoding; without one ".m3u8" files are UTF-8 and others defaultEncoding. NUL
// characters become U+0014. Lines break at CR LF, CR or LF. lines is cleared first.
int32_t ReadPlaylistFileLines(const QString& fileName, TPlaylistTextEncoding defaultEncoding, QStringList& lines);

// The entries of a playlist file, or with isText of the playlist text in source.
// entries receives them in order (empty on a negative result). Relative lines of a
// text stay as written: a text has no folder of its own.
int32_t LoadM3UEntries(const QString& source, TPlaylistEntryArr& entries, bool isText = false);
int32_t LoadM3UFile(const QString& fileName, TPlaylistEntryArr& entries);
// The same entries one at a time, for a caller that keeps less of each record: the
// source is read and decoded whole first, then onCount (when given) receives the
// number of entries and onEntry each entry in order, the record the caller's to move
// from. Neither is called on a negative result.
int32_t ReadM3UEntries(const QString& source, bool isText, const std::function<void(qsizetype count)>& onCount,
                       const std::function<void(TPlaylistEntry& entry)>& onEntry);

// The playable files of a folder (not its subfolders), sorted by name as
// ListFolderEntries sorts; the number of entries.
int32_t LoadFolderEntries(const QString& folder, TPlaylistEntryArr& entries);

// Sum of the "#EXTINF" seconds; 0 when the file cannot be read or does not begin
// with "#EXTM3U".
int64_t GetM3UTotalSeconds(const QString& fileName);

// False for a URL and for absolute forms ("/...", "D:...", "\\server..."); true for
// everything else, texts shorter than 2 characters included.
bool IsRelativePlaylistPath(const QString& text);

// The folder part of a playlist path with its trailing separator ("" when there is
// none); a drive colon ends the folder part as well, as on Windows.
QString PlaylistFolderPart(const QString& path);

// A relative line of at least 2 characters made absolute against the playlist file
// (see above); shorter lines come back unchanged.
QString ResolvePlaylistLine(const QString& line, const QString& playlistFile);

// While set (the main window's start-up restore of its playlists), ".m3u" files
// without a byte-order mark are read as UTF-8 instead of ANSI.
void SetPlaylistLoadUTF8();
void ResetPlaylistLoadUTF8();
bool IsPlaylistLoadUTF8();
