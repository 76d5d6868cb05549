#pragma once

// The one writer every playlist file of the program goes through (".m3u", ".m3u8"),
// and the common folder of a playlist's items. Runs where its playlist lives.

#include "playout/sv_utils_playliststate.h"

#include <QFlags>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class TPlaylist;

enum TSavePlaylistFlag : int {
    spSaveState = 0x1,     // also write "<file>.state"
    spUseCommonPath = 0x2, // locations relative to the file's folder when every item lies below it
    spForceUTF8 = 0x4,     // UTF-8 even for ".m3u"
    spFromPlaying = 0x8,   // start with the item after the current track
};
Q_DECLARE_FLAGS(TSavePlaylistFlags, TSavePlaylistFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSavePlaylistFlags)

// The common folder of all items' file names, up to and including its last "/" or
// "\"; empty for an empty playlist or when the names share no folder. File names
// compare case-sensitively, as the file system does.
QString GetCommonPath(const TPlaylist& playlist);

// With a file name: writes the playlist file (and with spSaveState its state file)
// through a temporary file renamed over the old one, and returns an empty text;
// raises EStreamError when a file cannot be written. Without one: returns the M3U
// text, every line ended by CR LF. ".m3u" files are ANSI unless spForceUTF8; every
// other file is UTF-8 with a byte-order mark. Line breaks inside an entry's text
// or title are written as blanks, so that every entry stays one line. A file is
// written as the newest write of it: a background write of it still queued is
// dropped and one under way is waited for (see foundation/sv_filesaver.h).
QString SavePlaylistM3U(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags);

// What a playlist's files need of it, copied on the playlist's thread: the texts are
// shared, not copied, so a copy of 100,000 items takes milliseconds. It never changes
// after; any thread may write the files from it while the playlist changes.
class TPlaylistSaveSnapshot
{
public:
    TPlaylistSaveSnapshot(const TPlaylist& playlist, TSavePlaylistFlags flags);

    struct TItem
    {
        QString FN;
        QString BroadcastTitle;
        QString TrackTitle;
        int64_t SpanMs = 0; // end minus start position
    };
    std::vector<TItem> Items;                 // from the first item written (spFromPlaying)
    std::vector<TPlaylistStateValues> States; // the same items' state values (FileHash filled by the writer)
    QString CommonPath;                       // GetCommonPath of the whole playlist, with spUseCommonPath
};

// SavePlaylistM3U from a snapshot taken with the same flags. Any thread.
QString PlaylistSnapshotM3U(const TPlaylistSaveSnapshot& snapshot, const QString& fileName, TSavePlaylistFlags flags);

// SavePlaylistM3U of a file, its files written on the playlist saver's thread from a
// snapshot taken now (the playlist's thread). Writes of the same file keep their order
// (see foundation/sv_filesaver.h). A good write clears the file's standing save failure;
// a failed one runs onError on the saver's thread, or without one NotePlaylistSaveFailed.
void SavePlaylistM3UInBackground(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags,
                                 std::function<void(const std::exception&)> onError = {});

// A failed write of a playlist or its state file: logged once and shown until the file
// saves again (sv_savestatus.h). Any thread.
void NotePlaylistSaveFailed(const QString& fileName, const std::exception& error);
