// The playlist view's column table, cell texts, hints and sort comparers.

#include "mainwindow/fr_playlist_cells.h"

#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/tdatetime.h"
#include "mainwindow/dm_player.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"

#include <QCollator>
#include <algorithm>
#include <thread>
#include <QThread>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Turns playlist rows into what a list view needs: cell texts and hints, a search test, and a sort
// order per column. Cell texts are computed from the item on request, and the search matcher
// rebuilds the same title, name and duration text in a reused buffer. Sorting has two routes: a
// comparer for pairwise use, and an index order for text columns computed on several threads. For
// a sort in the background, the texts are copied first, ordered without touching the playlist, and
// the copy can then be compared with the playlist to see whether the order still applies.
const TPlaylistColumnDef KColumns[PlaylistColumnCount] = {
    {"#", true, 0, 60},
    {"Track Title", true, 2, 250},
    {"Duration", true, 3, 60},
    {"Artist", false, 7, 100},
    {"Title", false, 8, 100},
    {"Album", false, 9, 100},
    {"Year", false, 10, 50},
    {"Genre", false, 11, 50},
    {"Comment", false, 12, 50},
    {"File name", false, 13, 50},
    {"Start time", true, 1, 90},
    {"Intro", true, 14, 60},
    {"Outro", true, 15, 60},
    {"BPM", false, 16, 50},
    {"Rating", true, 17, 82},
    {"Playcount", true, 4, 50},
    {"Last played", true, 18, 150},
    {"Listeners", true, 6, 50},
    {"Insert stop", false, 19, 25},
    {"Prelisten", true, 5, 25},
    {"Delete", false, 20, 25},
    {"Tags", true, 21, 80},
    {"Custom1", false, 23, 80},
    {"Custom2", false, 24, 80},
    {"Custom3", false, 25, 80},
    {"Custom4", false, 26, 80},
    {"Custom5", false, 27, 80},
    {"Broadcast title", false, 22, 50},
    {"Custom mix", false, 28, 50},
    {"Play", false, 29, 50},
};

// Gives the row number, followed by the item's places in the playback queue when it is queued. Row
// 0 queued second and fifth gives "1 (2, 5)". Without a playback object, a queue or a matching
// entry it is just "1".
QString QueueText(const TPlaylist& APlaylist, const TPlaylistItem* AItem, int32_t ARow)
{
    const QString number = QString::number(ARow + 1);
    const IPlaylistPlayback* pb = APlaylist.Playback();
    const TPlaybackQueue* queue = pb ? pb->PlaybackQueue() : nullptr;
    if (!queue || queue->Count() == 0)
        return number;
    QString positions;
    for (int32_t i = 0; i < queue->Count(); ++i) {
        const TPlaybackQueueItem q = queue->GetItem(i);
        // Playlist, item pointer and item id must all agree, so an entry for another playlist or
        // with a different id is not counted.
        if (q.Playlist == &APlaylist && q.Item == AItem && q.ItemId == AItem->ItemId)
            positions += QStringLiteral("%1, ").arg(i + 1);
    }
    if (positions.isEmpty())
        return number;
    // Drops the ", " left behind the last position.
    positions.chop(2);
    return QStringLiteral("%1 (%2)").arg(number, positions);
}

QString FileNameText(const TPlaylistItem& AItem, int AColType)
{
    const QString& fn = AItem.T.Filename.isEmpty() ? AItem.FN : AItem.T.Filename;
    if (IsSpecialItem(AItem.FN))
        return AItem.FN;
    const QString name = QFileInfo(fn).fileName();
    switch (AColType) {
    case 1:
        return name + QStringLiteral("  (") + fn + u')';
    case 2:
        return name;
    default:
        return fn;
    }
}

QString StartTimeText(TDateTime AStart, bool AClock24h)
{
    // A negative start time means there is none to show, so the cell stays blank.
    if (AStart < 0)
        return QString();
    const QDateTime dt = DateTimeToQt(AStart);
    return dt.toString(AClock24h ? QStringLiteral("HH:mm:ss") : LocaleLongTimeFormat());
}

} // namespace

const TPlaylistColumnDef& PlaylistColumnDef(int AColumn)
{
    // Clamping keeps the table access in range: -1 yields the first column's entry and a too large
    // index the last one's.
    return KColumns[std::clamp(AColumn, 0, PlaylistColumnCount - 1)];
}

// Whole seconds only, the rest is cut off. 3725000 ms is 3725 s, so h is 1, m is 62 % 60 = 2 and
// the text is "1:02:05"; 125000 ms gives "02:05". Hours appear only when above zero and are not
// padded.
QString FormatPlaylistTime(int64_t AMs)
{
    const int64_t s = AMs / 1000;
    const int64_t h = s / 3600;
    const int64_t m = s / 60 % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

QString FormatPlaylistDuration(int64_t AMs)
{
    // Zero and negative lengths count as unknown and show dashes.
    // TPlaylistSearchMatcher::AppendDuration writes the same text by hand, so the two must change
    // together.
    return AMs > 0 ? FormatPlaylistTime(AMs) : QStringLiteral("\u2013\u2013:\u2013\u2013");
}

QString PlaylistCellText(const TPlaylist& APlaylist, int32_t ARow, int AColumn, const TPlaylistCellContext& ACtx)
{
    // The row is checked here because the view may ask for a row outside the list; such a request,
    // or one during shutdown, gets an empty text before any item is fetched.
    if (TPlayback::IsShutdown() || ARow < 0 || ARow >= APlaylist.Count())
        return QString();
    const TPlaylistItem* item = APlaylist.GetPlaylistItem(ARow);
    // Items that can't be played have a number without queue positions and a title taken from FN;
    // their other cells are empty.
    if (!item->Playable()) {
        if (AColumn == pcNumber)
            return QString::number(ARow + 1);
        if (AColumn == pcTrackTitle || AColumn == pcBroadcastTitle)
            return ExtractFileTitle(item->FN);
        return QString();
    }
    const TPlaylistEntry& t = item->T;
    switch (AColumn) {
    case pcNumber:
        return QueueText(APlaylist, item, ARow);
    case pcTrackTitle:
        return GetPlaylistItemTitle(item, &APlaylist, ACtx.Playback);
    case pcDuration:
        return FormatPlaylistDuration(item->GetDuration());
    case pcArtist:
        return t.Artist;
    case pcTitle:
        return t.Title;
    case pcAlbum:
        return t.Album;
    case pcYear:
        return t.Year;
    case pcGenre:
        return t.Genre;
    case pcComment:
        return t.Comment;
    case pcFileName:
        return FileNameText(*item, ACtx.FnColType);
    case pcStartTime:
        return StartTimeText(item->StartTime, ACtx.Clock24h);
    case pcIntro:
        // Counted from where playback starts, not from the start of the file: Intro 15000 with a
        // start position of 3000 shows "00:12". A negative Intro means unset.
        return t.Intro < 0 ? QString() : FormatPlaylistTime(int64_t(t.Intro) - item->GetTrackStartPos());
    case pcOutro:
        // Outro is a length measured back from the end of the track, so whatever is cut off the
        // end is subtracted. Duration 200000, end position 195000 and Outro 20000 leave 15000,
        // shown as "00:15".
        return t.Outro < 0 ? QString()
                           : FormatPlaylistTime(int64_t(t.Outro) + item->GetTrackEndPos() - t.Duration);
    case pcBPM:
        return t.BPM == QLatin1String("-1") ? QString() : t.BPM;
    case pcRating:
        return QStringLiteral("*");
    case pcPlaycount:
        return QString::number(t.PlayCount);
    case pcLastPlayed:
        return FormatStoredDateTime(t.DateLastPlayed);
    case pcListeners: {
        // -1 marks a missing listener count, here and in the row above.
        if (item->Listeners == -1)
            return QString();
        const QString count = QString::number(item->Listeners);
        const TPlaylistItem* above = ARow > 0 ? APlaylist.GetPlaylistItem(ARow - 1) : nullptr;
        if (!above || above->Listeners == -1)
            return count;
        // The change is against the row above: 120 below 150 shows "120 (-30)", and equal counts
        // show "(+0)". The sign is written separately, hence the negated value for a drop.
        const int32_t change = item->Listeners - above->Listeners;
        return QStringLiteral("%1 (%2%3)").arg(count, change >= 0 ? QStringLiteral("+") : QStringLiteral("-"),
                                               QString::number(change >= 0 ? change : -change));
    }
    case pcTags:
        return t.TagsList;
    case pcBroadcastTitle:
        return item->BroadcastTitle.isEmpty() ? item->TrackTitle : item->BroadcastTitle;
    case pcCustomMix:
        // The dot appears once a single mix setting is set. For cue, fade and mix points negative
        // means unset, so 0 already counts; for Level it is 0 that means unset.
        return item->CueIn >= 0 || item->CueOut >= 0 || item->FadeIn >= 0 || item->FadeOut >= 0 || item->Mix >= 0 ||
                       item->Level != 0
                   ? QStringLiteral("\u25CF")
                   : QString();
    default:
        // The five custom columns must stay consecutive in the column enumeration, as the offset
        // from pcCustom1 is the index into SVField.
        if (AColumn >= pcCustom1 && AColumn < pcCustom1 + 5)
            return t.SVField[size_t(AColumn - pcCustom1)];
        return QString();
    }
}

QString PlaylistCellHint(const TPlaylist& APlaylist, int32_t ARow, int AColumn, const TPlaylistCellContext& ACtx)
{
    // Only playable rows get the special hints; for the rest PlaylistCellText repeats its own
    // checks and decides.
    if (ARow >= 0 && ARow < APlaylist.Count() && APlaylist.GetPlaylistItem(ARow)->Playable() &&
        !TPlayback::IsShutdown()) {
        const TPlaylistItem* item = APlaylist.GetPlaylistItem(ARow);
        if (AColumn == pcLastPlayed)
            return item->T.LastPlayedHistory;
        if (AColumn == pcTags) {
            // A copy, since replace changes the string in place and the item must keep its tabs.
            QString tags = item->T.TagsList;
            return tags.replace(u'\t', QLatin1String("  "));
        }
    }
    return PlaylistCellText(APlaylist, ARow, AColumn, ACtx);
}

// The parts are joined without separators, so a needle may match across the border of two of them.
// The text is lower-cased but the needle is not: it has to arrive in lower case, as "Abba" would
// find nothing. TPlaylistSearchMatcher::Matches must give the same answer as a search in this
// text.
QString PlaylistSearchText(const TPlaylistItem& AItem)
{
    return AItem.TrackTitle.toLower() + AItem.FN.toLower() + FormatPlaylistDuration(AItem.GetDuration());
}

namespace {

// The form of each UTF-16 unit from 0x80 on as AConvert gives it, or 0 where that is
// not one unit of its own (surrogates, U+0130 lower-cased).
std::unique_ptr<char16_t[]> CaseTable(QString (*AConvert)(const QString&))
{
    // make_unique zeroes the array, so skipped surrogates already read as "no single form". The
    // entries below 0x80 also stay 0; ConvertCase handles those units without the table.
    auto t = std::make_unique<char16_t[]>(0x10000);
    for (char32_t u = 0x80; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u))
            continue;
        const QString converted = AConvert(QString(QChar(char16_t(u))));
        t[u] = converted.size() == 1 ? converted[0].unicode() : 0;
    }
    return t;
}

// QString::toLower's form of each unit.
const char16_t* LowerTable()
{
    static const std::unique_ptr<char16_t[]> table = CaseTable([](const QString& s) { return s.toLower(); });
    return table.get();
}

// QString::toCaseFolded's form of each unit.
const char16_t* FoldTable()
{
    // A local static is initialised once even when several threads arrive together, which matters
    // because the sort's threads fold their texts side by side.
    static const std::unique_ptr<char16_t[]> table = CaseTable([](const QString& s) { return s.toCaseFolded(); });
    return table.get();
}

// Writes AText converted by ATable (ASCII letters lowered) to AOut from AOut's position
// on; false, with AOut's end undefined, at a unit the table has no single form for.
bool ConvertCase(const char16_t* ATable, const QString& AText, char16_t* AOut)
{
    // One unit in gives one unit out, so AOut needs room for exactly AText.size() units.
    for (const QChar c : AText) {
        char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + 32);
        } else {
            u = ATable[u];
            if (u == 0)
                return false;
        }
        *AOut++ = u;
    }
    return true;
}

// AText.toCaseFolded() into AOut, whose memory is kept from call to call.
void FoldCaseInto(const QString& AText, QString& AOut)
{
    static const char16_t* const table = FoldTable();
    AOut.resize(AText.size());
    // On failure AOut is partly written; the assignment replaces it whole with Qt's own folding,
    // which copes with surrogate pairs and forms that change length.
    if (!ConvertCase(table, AText, reinterpret_cast<char16_t*>(AOut.data())))
        AOut = AText.toCaseFolded();
}

// The units a duration's text is made of (digits, ':' and the dash of an unknown length).
bool IsDurationChar(QChar AChar)
{
    return (AChar >= u'0' && AChar <= u'9') || AChar == u':' || AChar == u'\u2013';
}

} // namespace

// Counts how many units at the needle's end could belong to a duration: "live 03:4" has a tail of
// 4. NeedsDuration uses this to avoid computing durations that can't affect the result.
TPlaylistSearchMatcher::TPlaylistSearchMatcher(const QString& ANeedle) : FNeedle(ANeedle)
{
    // A match reaching into the duration, the text's last part, ends inside it: only the
    // needle's tail of duration units can lie there.
    while (FDurationTail < FNeedle.size() && IsDurationChar(FNeedle[FNeedle.size() - 1 - FDurationTail]))
        ++FDurationTail;
    FBuffer.reserve(256);
    // Builds the table now, so that the first Matches call doesn't have to.
    LowerTable();
}

// Expects FBuffer to hold the converted title and name already. For a name ending in "mp3", the
// needle "mp3" needs no duration, since the text doesn't end with "mp" and the match is found
// anyway. The needle "mp303" does: its part "mp3" ends the text and "03" may begin the duration.
bool TPlaylistSearchMatcher::NeedsDuration() const
{
    // The needle lies wholly in the duration, or the title and name end with the part of
    // the needle before a tail of duration units.
    if (FDurationTail == 0)
        return false;
    if (FDurationTail == FNeedle.size())
        return true;
    const QStringView text(FBuffer.data(), qsizetype(FBuffer.size()));
    for (qsizetype j = 1; j <= FDurationTail; ++j)
        if (text.endsWith(QStringView(FNeedle).first(FNeedle.size() - j)))
            return true;
    return false;
}

void TPlaylistSearchMatcher::AppendDuration(int64_t AMs)
{
    // FormatPlaylistDuration's text, written in place.
    if (AMs <= 0) {
        FBuffer.insert(FBuffer.end(), {u'\u2013', u'\u2013', u':', u'\u2013', u'\u2013'});
        return;
    }
    // Right for 0 to 99 only. Seconds are below 60, and so are minutes, because the branch without
    // hours is taken only under 3600 s.
    const auto twoDigits = [this](int64_t AValue) {
        FBuffer.push_back(char16_t(u'0' + AValue / 10));
        FBuffer.push_back(char16_t(u'0' + AValue % 10));
    };
    const int64_t s = AMs / 1000;
    const int64_t h = s / 3600;
    if (h > 0) {
        // 24 characters hold the longest 64-bit number with its sign and the closing zero.
        char digits[24];
        const int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(h));
        FBuffer.insert(FBuffer.end(), digits, digits + len);
        FBuffer.push_back(u':');
        twoDigits(s / 60 % 60);
    } else {
        twoDigits(s / 60);
    }
    FBuffer.push_back(u':');
    twoDigits(s % 60);
}

// Adds the lower-cased text at the buffer's end. After false the added part is not usable, and the
// caller has to give up the buffer's contents.
bool TPlaylistSearchMatcher::Append(const QString& AText)
{
    static const char16_t* const table = LowerTable();
    // Kept as an index, since resize may move the buffer and invalidate a pointer.
    const size_t at = FBuffer.size();
    FBuffer.resize(at + size_t(AText.size()));
    return ConvertCase(table, AText, FBuffer.data() + at);
}

// First of two steps: this asks for the string objects inside the item, PrefetchTexts for the
// characters they point to. PrefetchTexts reads those objects, so it pays to call this some items
// earlier. Neither affects the result.
void TPlaylistSearchMatcher::PrefetchFields(const TPlaylistItem& AItem)
{
    __builtin_prefetch(&AItem.TrackTitle);
    __builtin_prefetch(&AItem.FN);
}

void TPlaylistSearchMatcher::PrefetchTexts(const TPlaylistItem& AItem)
{
    __builtin_prefetch(AItem.TrackTitle.constData());
    __builtin_prefetch(AItem.FN.constData());
}

// Converts title and name into FBuffer, adds the duration only if it can matter, then searches. An
// empty needle matches every item. As each call rewrites FBuffer, one matcher must not be used by
// two threads at once.
bool TPlaylistSearchMatcher::Matches(const TPlaylistItem& AItem)
{
    if (FNeedle.isEmpty())
        return true;
    FBuffer.clear();
    // A unit without a single lower-case form sends the item down the slow way, through the full
    // text built by PlaylistSearchText.
    if (!Append(AItem.TrackTitle) || !Append(AItem.FN))
        return PlaylistSearchText(AItem).contains(FNeedle);
    if (NeedsDuration())
        AppendDuration(AItem.GetDuration());
    return QStringView(FBuffer.data(), qsizetype(FBuffer.size())).contains(QStringView(FNeedle));
}

namespace {

int32_t Cmp(int64_t a, int64_t b)
{
    // Comparing instead of subtracting avoids overflow for values far apart.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t Cmp(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The field a text column sorts by; null for the number columns.
const QString* SortField(const TPlaylistItem& AItem, int AColumn)
{
    const TPlaylistEntry& t = AItem.T;
    switch (AColumn) {
    case pcTrackTitle:
        return &AItem.TrackTitle;
    case pcArtist:
        return &t.Artist;
    case pcTitle:
        return &t.Title;
    case pcAlbum:
        return &t.Album;
    case pcYear:
        return &t.Year;
    case pcGenre:
        return &t.Genre;
    case pcComment:
        return &t.Comment;
    case pcFileName:
        return &AItem.FN;
    case pcTags:
        return &t.TagsList;
    case pcBroadcastTitle:
        return &AItem.BroadcastTitle;
    default:
        if (AColumn >= pcCustom1 && AColumn < pcCustom1 + 5)
            return &t.SVField[size_t(AColumn - pcCustom1)];
        return nullptr;
    }
}

// The text a text column sorts by; false for the number columns.
bool SortText(const TPlaylistItem& AItem, int AColumn, QString& AText)
{
    // The pointer leads into AItem itself, so it is valid only while the item exists; AText
    // receives a copy.
    const QString* field = SortField(AItem, AColumn);
    if (!field)
        return false;
    AText = *field;
    return true;
}

} // namespace

// Returns the ascending comparison. For a text column the keys are a snapshot taken here: the
// column passed to the comparer later is ignored, and texts changed afterwards need a new
// comparer. For the other columns the values are read at each call.
TPlaylistSortComparer MakePlaylistComparer(const TPlaylist& APlaylist, int AColumn)
{
    QString probe;
    TPlaylistItem dummy;
    // Whether a column sorts by text depends on the column alone, so an empty item is enough to
    // find out.
    if (SortText(dummy, AColumn, probe)) {
        // One collation key per item, built once: a 100k sort compares keys only.
        auto keys = std::make_shared<QHash<const TPlaylistItem*, QCollatorSortKey>>();
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        keys->reserve(APlaylist.Count());
        for (int32_t i = 0; i < APlaylist.Count(); ++i) {
            const TPlaylistItem* item = APlaylist.GetPlaylistItem(i);
            QString text;
            SortText(*item, AColumn, text);
            keys->insert(item, collator.sortKey(text.toCaseFolded()));
        }
        // The table is captured through a shared pointer, so copies of the comparer share it and
        // it lives as long as the last of them.
        return [keys](int32_t, const TPlaylistItem* a, const TPlaylistItem* b) -> int32_t {
            const auto ka = keys->constFind(a);
            const auto kb = keys->constFind(b);
            // An item that was not in the playlist when the keys were built compares as equal to
            // everything.
            if (ka == keys->constEnd() || kb == keys->constEnd())
                return 0;
            const int c = ka->compare(*kb);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        };
    }
    return [](int32_t ACol, const TPlaylistItem* a, const TPlaylistItem* b) -> int32_t {
        switch (ACol) {
        case pcDuration:
            return Cmp(a->T.Duration, b->T.Duration);
        case pcIntro:
            return Cmp(int64_t(a->T.Intro), int64_t(b->T.Intro));
        case pcOutro:
            return Cmp(int64_t(a->T.Outro), int64_t(b->T.Outro));
        case pcBPM:
            // toInt gives 0 for text that is not a whole number, so an empty BPM sorts as 0.
            return Cmp(int64_t(a->T.BPM.toInt()), int64_t(b->T.BPM.toInt()));
        case pcRating:
            return Cmp(int64_t(a->T.Rating), int64_t(b->T.Rating));
        case pcPlaycount:
            return Cmp(int64_t(a->T.PlayCount), int64_t(b->T.PlayCount));
        case pcLastPlayed:
            return Cmp(b->LastPlayed, a->LastPlayed); // newer first
        default:
            // Columns without a sort value leave all rows equal, which a stable sort turns into no
            // change.
            return 0;
        }
    };
}

namespace {

// This thread runs below normal priority (nice 10).
void YieldToMainThread()
{
    // On Linux the thread id limits the change to this thread instead of the whole process. The
    // maximum keeps a nice value that is already above 10.
    const id_t tid = id_t(gettid());
    setpriority(PRIO_PROCESS, tid, std::max(getpriority(PRIO_PROCESS, tid), 10));
}

// The stable order of n texts; AText(i) gives the i-th, AAhead(i) asks for it to be
// fetched (the walk waits on memory).
template <class FText, class FAhead>
void TextSortOrder(size_t n, const FText& AText, const FAhead& AAhead, int ADirection, std::vector<size_t>& AOrder,
                   bool ABackground = false)
{
    // The list in slices, one per thread: each builds its slice's keys (one collator
    // each) and sorts the slice; the sorted slices are then merged in pairs, the pairs
    // side by side, and the keys freed by the threads that made them. The texts are only
    // read and the caller's thread waits, so nothing changes them meanwhile. A stable sort
    // of each slice and merges that take the left run's entry on a tie give exactly the
    // order of one stable sort of the whole list.
    // In the background a core is left to the main thread, and the threads yield to it.
    const int cores = QThread::idealThreadCount() - (ABackground ? 1 : 0);
    // Short lists are not worth starting threads for. The clamp also covers a single core in the
    // background, where cores is 0 and one worker is still needed.
    const size_t workers = n < 4096 ? 1 : size_t(std::clamp(cores, 1, 4));
    std::vector<std::vector<QCollatorSortKey>> parts(workers);
    std::vector<const QCollatorSortKey*> keys(n, nullptr);
    // The direction flips the sign of the comparison, not the finished order: a tie stays 0 times
    // -1 = 0, so equal texts keep their original order when descending too.
    const auto before = [&](size_t a, size_t b) {
        const int c = keys[a]->compare(*keys[b]);
        return (c < 0 ? -1 : (c > 0 ? 1 : 0)) * ADirection < 0;
    };
    AOrder.resize(n);
    std::vector<size_t> bounds(workers + 1);
    // Slice borders, with n as the last one: 10000 texts and 4 workers give 0, 2500, 5000, 7500,
    // 10000.
    for (size_t w = 0; w <= workers; ++w)
        bounds[w] = n * w / workers;
    // Part 0 runs on the calling thread, the others on new ones. All are joined before returning,
    // so the references the work captures stay valid. The calling thread's own priority is not
    // lowered here.
    const auto inParallel = [ABackground](size_t ACount, const std::function<void(size_t)>& AWork) {
        std::vector<std::thread> threads;
        for (size_t w = 1; w < ACount; ++w)
            threads.emplace_back([&AWork, w, ABackground] {
                if (ABackground)
                    YieldToMainThread();
                AWork(w);
            });
        if (ACount > 0)
            AWork(0);
        for (std::thread& t : threads)
            t.join();
    };

    inParallel(workers, [&](size_t APart) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const size_t from = bounds[APart], to = bounds[APart + 1];
        std::vector<QCollatorSortKey>& part = parts[APart];
        part.reserve(to - from);
        QString folded;
        for (size_t i = from; i < to; ++i) {
            AAhead(i, to);
            FoldCaseInto(AText(i), folded);
            part.push_back(collator.sortKey(folded));
        }
        for (size_t i = from; i < to; ++i) {
            // Taken only once the slice's keys are complete, as push_back could otherwise move
            // them. The threads write separate ranges of keys and AOrder, so no lock is needed.
            keys[i] = &part[i - from];
            AOrder[i] = i;
        }
        // Compares entries of this slice only; the keys of other slices may not be set yet.
        std::stable_sort(AOrder.begin() + ptrdiff_t(from), AOrder.begin() + ptrdiff_t(to), before);
    });

    // Runs [bounds[i], bounds[i + 1]) merged pairwise until one is left.
    std::vector<size_t> buffer(workers > 1 ? n : 0);
    // Each round halves the number of runs, rounding up: borders 0, 2500, 5000, 7500, 10000 become
    // 0, 5000, 10000 and then 0, 10000.
    while (bounds.size() > 2) {
        const size_t runs = bounds.size() - 1;
        inParallel((runs + 1) / 2, [&](size_t APair) {
            // With an odd number of runs the last has no partner. For 3 runs, pair 1 gets mid and
            // hi both at bounds[3], so the merge simply copies run 2 and the buffer is still
            // filled completely.
            const size_t lo = bounds[2 * APair], mid = bounds[std::min(2 * APair + 1, runs)],
                         hi = bounds[std::min(2 * APair + 2, runs)];
            // std::merge takes from the first run unless the second's entry is strictly before.
            std::merge(AOrder.begin() + ptrdiff_t(lo), AOrder.begin() + ptrdiff_t(mid), AOrder.begin() + ptrdiff_t(mid),
                       AOrder.begin() + ptrdiff_t(hi), buffer.begin() + ptrdiff_t(lo), before);
        });
        // The merged runs become the current order and the old array serves as scratch space for
        // the next round.
        AOrder.swap(buffer);
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        // After an odd number of runs the step of two skips the final border, so it is put back.
        if (merged.back() != n)
            merged.push_back(n);
        bounds.swap(merged);
    }
    // Swapping with an empty vector releases the memory, which clear would keep. The pointers in
    // keys are dangling from here on, so no comparison may follow.
    inParallel(workers, [&](size_t APart) { std::vector<QCollatorSortKey>().swap(parts[APart]); });
}

} // namespace

// Fills AOrder with old row numbers in their new order: "b", "a", "c" with direction 1 gives 1, 0,
// 2. Returns false for number columns and leaves AOrder alone. Worker threads read the items
// directly, so the playlist must not change until this returns.
bool PlaylistTextSortOrder(const TPlaylist& APlaylist, int AColumn, int ADirection, std::vector<size_t>& AOrder)
{
    QString probe;
    TPlaylistItem dummy;
    if (!SortText(dummy, AColumn, probe))
        return false;
    const auto field = [&](size_t i) { return SortField(*APlaylist.GetPlaylistItem(int32_t(i)), AColumn); };
    constexpr size_t KAhead = 8;
    TextSortOrder(
        size_t(APlaylist.Count()), [&](size_t i) -> const QString& { return *field(i); },
        [&](size_t i, size_t to) {
            // The field of an item further on, the text of a nearer one.
            if (i + 2 * KAhead < to)
                __builtin_prefetch(field(i + 2 * KAhead));
            // Finding the text's address means reading the field 8 rows on, which was itself
            // requested 8 steps earlier as the one 16 rows ahead. Both checks against the slice's
            // end keep the look-ahead within existing rows.
            if (i + KAhead < to)
                __builtin_prefetch(field(i + KAhead)->constData());
        },
        ADirection, AOrder);
    return true;
}

// Takes the snapshot that SortTextsOrder works on. Copying a QString shares its characters, so
// this is cheap, and a later change to an item's text leaves the copy as it was.
bool PlaylistSortTexts(const TPlaylist& APlaylist, int AColumn, std::vector<QString>& ATexts)
{
    QString probe;
    TPlaylistItem dummy;
    if (!SortText(dummy, AColumn, probe))
        return false;
    ATexts.clear();
    ATexts.reserve(size_t(APlaylist.Count()));
    for (int32_t i = 0; i < APlaylist.Count(); ++i)
        ATexts.push_back(*SortField(*APlaylist.GetPlaylistItem(i), AColumn));
    return true;
}

// Tells whether an order computed from the snapshot still fits: same count, same item in each row
// and same text. A moved, replaced or retitled row gives false, as does a number column with rows
// in it.
bool PlaylistSortTextsUnchanged(const TPlaylist& APlaylist, int AColumn,
                                const std::vector<const TPlaylistItem*>& AItems, const std::vector<QString>& ATexts)
{
    const size_t n = AItems.size();
    if (size_t(APlaylist.Count()) != n || ATexts.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const TPlaylistItem* item = APlaylist.GetPlaylistItem(int32_t(i));
        const QString* field = SortField(*item, AColumn);
        if (item != AItems[i] || !field || *field != ATexts[i])
            return false;
    }
    return true;
}

// Needs no playlist, only texts that stay unchanged until it returns. The calling thread keeps its
// lowered priority afterwards, so this belongs on a background thread and not on the one that runs
// the interface.
void SortTextsOrder(const std::vector<QString>& ATexts, int ADirection, std::vector<size_t>& AOrder)
{
    YieldToMainThread();
    TextSortOrder(
        ATexts.size(), [&](size_t i) -> const QString& { return ATexts[i]; },
        [&](size_t i, size_t to) {
            // The string objects lie side by side in the vector, so only their characters are
            // fetched ahead.
            if (i + 8 < to)
                __builtin_prefetch(ATexts[i + 8].constData());
        },
        ADirection, AOrder, true);
}
