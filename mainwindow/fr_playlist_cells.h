#pragma once

// The playlist view's columns: their captions, default order, widths and visibility,
// the text and hint of a cell, and the comparer of a header sort. Pure functions of
// the playlist and the profile; main thread only (items are read unlocked).

#include "foundation/basetype.h"
#include "playout/audio_playback_playlist.h"

#include <QString>

#include <vector>

class TPlayback;

constexpr int PlaylistColumnCount = 30;

enum TPlaylistColumn : int {
    pcNumber = 0,
    pcTrackTitle = 1,
    pcDuration = 2,
    pcArtist = 3,
    pcTitle = 4,
    pcAlbum = 5,
    pcYear = 6,
    pcGenre = 7,
    pcComment = 8,
    pcFileName = 9,
    pcStartTime = 10,
    pcIntro = 11,
    pcOutro = 12,
    pcBPM = 13,
    pcRating = 14,
    pcPlaycount = 15,
    pcLastPlayed = 16,
    pcListeners = 17,
    pcInsertStop = 18,
    pcPrelisten = 19,
    pcDelete = 20,
    pcTags = 21,
    pcCustom1 = 22,
    pcBroadcastTitle = 27,
    pcCustomMix = 28,
    pcPlay = 29,
};

struct TPlaylistColumnDef
{
    const char* Caption;
    bool Visible;
    int Position; // default display position
    int Width;    // pixels at 96 dpi
};

const TPlaylistColumnDef& PlaylistColumnDef(int AColumn);

// What cell texts depend on beside the item.
struct TPlaylistCellContext
{
    TPlayback* Playback = nullptr; // the controller playing the playlist (null: none)
    int FnColType = 0;             // 0 full path, 1 name and path, 2 name only
    bool Clock24h = false;
};

// From milliseconds: "h:mm:ss" with hours, else "mm:ss" (truncating).
QString FormatPlaylistTime(int64_t AMs);
// Column 2's text: the time, or "––:––" when not positive.
QString FormatPlaylistDuration(int64_t AMs);

QString PlaylistCellText(const TPlaylist& APlaylist, int32_t ARow, int AColumn, const TPlaylistCellContext& ACtx);
QString PlaylistCellHint(const TPlaylist& APlaylist, int32_t ARow, int AColumn, const TPlaylistCellContext& ACtx);

// The text a search looks in: lower-cased title and file name, then the duration.
QString PlaylistSearchText(const TPlaylistItem& AItem);

// Answers PlaylistSearchText(item).contains(ANeedle) for a lower-cased needle without
// building that text: the title and name are lower-cased a character at a time into a
// buffer kept between items, and the duration is only written when the needle could
// reach into it. An item with a character whose lower-case form is not one UTF-16
// unit (a surrogate pair, U+0130) takes the plain path. One thread at a time.
class TPlaylistSearchMatcher
{
public:
    explicit TPlaylistSearchMatcher(const QString& ANeedle);
    bool Matches(const TPlaylistItem& AItem);
    // A walk over many items waits on memory: ask for an item's fields some items ahead,
    // and for the texts of one nearer (its fields are in by then).
    static void PrefetchFields(const TPlaylistItem& AItem);
    static void PrefetchTexts(const TPlaylistItem& AItem);

private:
    bool Append(const QString& AText);
    bool NeedsDuration() const;
    void AppendDuration(int64_t AMs);

    QString FNeedle;
    qsizetype FDurationTail = 0; // the needle's last units that a duration's text can hold
    std::vector<char16_t> FBuffer;
};

// The comparer of a header click on AColumn over the items of APlaylist as they are
// now: text columns compare case-insensitively in the user's locale through sort keys
// built once, number columns numerically; columns without a sort key compare equal.
TPlaylistSortComparer MakePlaylistComparer(const TPlaylist& APlaylist, int AColumn);
// The order a header click on a text column gives (ADirection 1 ascending, -1
// descending; equal texts keep their order), as MakePlaylistComparer's sort would, with
// the sort keys built on a few threads and compared by position. False for a column that
// is not a text column.
bool PlaylistTextSortOrder(const TPlaylist& APlaylist, int AColumn, int ADirection, std::vector<size_t>& AOrder);
// The texts a header click on AColumn sorts by, one per item in list order (copies that
// share the items' data); false for a column that is not a text column. Main thread.
bool PlaylistSortTexts(const TPlaylist& APlaylist, int AColumn, std::vector<QString>& ATexts);
// The list still holds AItems in that order, and their AColumn texts are still ATexts. Main thread.
bool PlaylistSortTextsUnchanged(const TPlaylist& APlaylist, int AColumn,
                                const std::vector<const TPlaylistItem*>& AItems, const std::vector<QString>& ATexts);
// PlaylistTextSortOrder over texts taken out of the list: touches nothing else, so it
// runs on any thread but the main one. Its threads run below normal priority and leave a
// core to the main thread.
void SortTextsOrder(const std::vector<QString>& ATexts, int ADirection, std::vector<size_t>& AOrder);
