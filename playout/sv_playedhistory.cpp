/*
 * Keeps the list of played tracks, newest first, and beside it an index that finds the newest play
 * of an artist, album or file without walking the list. One reader-writer lock guards both.
 * AddPlayedTrack updates the two together; code that edits the list through TPlayedHistoryWrite
 * has the index brought into step when that object is destroyed. The list is saved as fixed-size
 * binary records, oldest first, and loading puts them behind whatever has been played since the
 * start.
 */
#include "playout/sv_playedhistory.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_report.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

TPlayedHistoryLock GHistoryLock;
TPlayedTrackList GHistory;
int32_t GAddCount = 0;     // guarded by the write lock as well
TPlayedRepeatIndex GIndex; // guarded by the history's lock as well

constexpr int KArtistUnits = 151;
constexpr int KAlbumUnits = 151;
constexpr int KTitleUnits = 151;
constexpr int KSentTitleUnits = 201;
constexpr int KFilenameUnits = 261;
// The fields follow each other without gaps, two bytes to a text unit: 151 units take 302 bytes,
// so the album begins at 302 and the title at 604. A changed width moves every later offset and
// makes existing files unreadable. The numbers at the end lie at odd offsets, which is why they
// are copied byte by byte.
constexpr int KOffArtist = 0;
constexpr int KOffAlbum = 302;
constexpr int KOffTitle = 604;
constexpr int KOffSentTitle = 906;
constexpr int KOffFilename = 1308;
constexpr int KOffTitleSent = 1830;
constexpr int KOffTS = 1831;
constexpr int KOffDuration = 1839;
static_assert(KOffDuration + 8 == PlayedHistoryRecordSize);

// The record buffer starts zeroed, so whatever follows a terminator is zero too.
void PutText(char* record, int offset, int units, const QString& text)
{
    // Longer text is cut to the field. A text that fills it has no terminator, so GetText also
    // stops at the field's end.
    const int n = int(std::min<qsizetype>(text.size(), units));
    for (int i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        record[offset + 2 * i] = char(u & 0xFF);
        record[offset + 2 * i + 1] = char(u >> 8);
    }
}

QString GetText(const char* record, int offset, int units)
{
    QString text;
    text.reserve(units);
    for (int i = 0; i < units; ++i) {
        // Without the cast a byte above 0x7F could be negative where char is signed, and would
        // spoil the high half of the unit.
        const auto lo = uint8_t(record[offset + 2 * i]);
        const auto hi = uint8_t(record[offset + 2 * i + 1]);
        const char16_t u = char16_t(lo | (hi << 8));
        if (u == 0)
            break;
        text.append(QChar(u));
    }
    return text;
}

// Stores the lowest byte first: an int32_t of 0x0102 becomes 02 01 00 00. A double goes through as
// its bit pattern, so GetLE gives back exactly the same value, NaN included.
template <class T> void PutLE(char* at, T value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = char((bits >> (8 * i)) & 0xFF);
}

template <class T> T GetLE(const char* at)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= uint64_t(uint8_t(at[i])) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

void WriteRecord(char* r, const TPlayedTrack& e)
{
    PutText(r, KOffArtist, KArtistUnits, e.T.Artist);
    PutText(r, KOffAlbum, KAlbumUnits, e.T.Album);
    PutText(r, KOffTitle, KTitleUnits, e.T.Title);
    PutText(r, KOffSentTitle, KSentTitleUnits, e.Title);
    PutText(r, KOffFilename, KFilenameUnits, e.T.Filename);
    r[KOffTitleSent] = e.TitleSent ? 1 : 0;
    PutLE<double>(r + KOffTS, e.TS);
    PutLE<int64_t>(r + KOffDuration, e.T.Duration);
}

// Leaves Keys unset; LoadPlayedHistory makes them for the entries it keeps.
TPlayedTrack ReadRecord(const char* r)
{
    TPlayedTrack e;
    e.T.Artist = GetText(r, KOffArtist, KArtistUnits);
    e.T.Album = GetText(r, KOffAlbum, KAlbumUnits);
    e.T.Title = GetText(r, KOffTitle, KTitleUnits);
    e.Title = GetText(r, KOffSentTitle, KSentTitleUnits);
    e.T.Filename = GetText(r, KOffFilename, KFilenameUnits);
    e.TitleSent = r[KOffTitleSent] != 0;
    e.TS = GetLE<double>(r + KOffTS);
    e.T.Duration = GetLE<int64_t>(r + KOffDuration);
    return e;
}

} // namespace

// The history's writers' way to the index; every call under the write lock.
struct TPlayedIndexWriter
{
    static void PushNewest(TPlayedTrack& AEntry) { GIndex.PushNewest(AEntry); }
    static void DropOldest(size_t ACount) { GIndex.DropOldest(ACount); }
    static void Clear() { GIndex.Clear(); }
    static void Sync() { GIndex.Sync(GHistory); }
};

TPlayedHistoryLock::TPlayedHistoryLock()
{
    pthread_rwlockattr_t a;
    pthread_rwlockattr_init(&a);
    // A waiting writer goes before new readers, so steady reading can't hold it off. In return a
    // thread must not take the read lock a second time: with a writer waiting in between, it would
    // block for good.
    pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&FLock, &a);
    pthread_rwlockattr_destroy(&a);
}

TPlayedHistoryLock::~TPlayedHistoryLock()
{
    pthread_rwlock_destroy(&FLock);
}

TPlayedHistoryRead::TPlayedHistoryRead() : FLock(GHistoryLock) {}

const TPlayedTrackList& TPlayedHistoryRead::List() const
{
    return GHistory;
}

TPlayedHistoryWrite::TPlayedHistoryWrite() : FLock(GHistoryLock) {}

// The list may be edited in any way while this object lives; until the destructor runs, the index
// can lag behind it. The destructor body runs before the members are destroyed, so FLock is still
// held.
TPlayedHistoryWrite::~TPlayedHistoryWrite()
{
    TPlayedIndexWriter::Sync(); // still under the lock
}

TPlayedTrackList& TPlayedHistoryWrite::List()
{
    return GHistory;
}

int32_t AddPlayedTrack(const TPlayedTrack& entry)
{
    // Made before the lock is taken, to keep the time under it short. They replace any keys the
    // caller's entry brought along.
    auto keys = std::make_shared<const TPlayedKeys>(entry.T);
    std::unique_lock lock(GHistoryLock);
    GHistory.push_front(entry);
    GHistory.front().Keys = std::move(keys);
    TPlayedIndexWriter::PushNewest(GHistory.front());
    if (GHistory.size() > size_t(MaxPlayedHistory)) {
        // Cuts a whole block off the old end, so trimming isn't needed again at the very next
        // track. The index has to drop the same number, or its records would no longer match the
        // list.
        GHistory.resize(GHistory.size() - PlayedHistoryTrim);
        TPlayedIndexWriter::DropOldest(PlayedHistoryTrim);
    }
    // Counts additions since the start or the last clear; trimming doesn't lower it.
    return ++GAddCount;
}

QString GetPlayedHistoryFileName()
{
    return GetDataFolder() + QStringLiteral("Temp/PlayedTracks3.dat");
}

void SavePlayedHistory()
{
    QByteArray data;
    {
        // The lock covers only the copy into memory. The file is written after its release, so a
        // slow disk doesn't hold up the writers.
        std::shared_lock lock(GHistoryLock);
        data.fill('\0', PlayedHistoryHeaderSize + qsizetype(GHistory.size()) * PlayedHistoryRecordSize);
        PutLE<int32_t>(data.data(), PlayedHistoryVersion);
        char* r = data.data() + PlayedHistoryHeaderSize;
        // Oldest first, because LoadPlayedHistory puts each record it reads in front of the one
        // before and so ends with the newest first.
        for (auto it = GHistory.rbegin(); it != GHistory.rend(); ++it, r += PlayedHistoryRecordSize)
            WriteRecord(r, *it);
    }
    try {
        QDir().mkpath(GetDataFolder() + QStringLiteral("Temp"));
        WriteFileAtomic(GetPlayedHistoryFileName(), data);
    } catch (const EStreamError&) {
        // The old file stays whole; the next save tries again.
    }
}

void LoadPlayedHistory()
{
    LogStartup(QStringLiteral("PlayedLst"));
    QFile file(GetPlayedHistoryFileName());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray header = file.read(PlayedHistoryHeaderSize);
    if (header.size() != PlayedHistoryHeaderSize || GetLE<int32_t>(header.constData()) != PlayedHistoryVersion)
        return;
    // Fixed records: a damaged file shows in its size alone.
    if ((file.size() - PlayedHistoryHeaderSize) % PlayedHistoryRecordSize != 0)
        return;

    const TDateTime now = Now();
    TPlayedTrackList loaded;
    QByteArray record(PlayedHistoryRecordSize, '\0');
    for (int n = 0; n < MaxPlayedHistory; ++n) {
        if (file.read(record.data(), PlayedHistoryRecordSize) != PlayedHistoryRecordSize)
            break;
        TPlayedTrack e = ReadRecord(record.constData());
        // Stamps count in days: an entry 13.5 days old is kept, one 14 days old is left out.
        if (now - e.TS < 14) { // also false for a NaN stamp
            e.Keys = std::make_shared<const TPlayedKeys>(e.T);
            loaded.push_front(std::move(e));
        }
    }

    size_t count;
    {
        std::unique_lock lock(GHistoryLock);
        // Entries added before the load are newer than anything in the file.
        for (TPlayedTrack& e : loaded) {
            // The loop goes from newest to oldest, so when the list is full it is the oldest
            // loaded entries that are left out.
            if (GHistory.size() >= size_t(MaxPlayedHistory))
                break;
            GHistory.push_back(std::move(e));
        }
        count = GHistory.size();
        // PushNewest can add only at the new end. Once older entries have been appended, Sync
        // finds more list than index and builds the index anew.
        TPlayedIndexWriter::Sync();
    }
    LogStartup(QStringLiteral("PlayedLst - %1").arg(count));
}

QString GetPlayedHistoryText()
{
    const QString format = LocaleLongTimeFormat();
    QString text;
    std::shared_lock lock(GHistoryLock);
    // Entries with a blank title count among the five, so fewer lines may come out.
    const size_t n = std::min<size_t>(GHistory.size(), 5);
    for (size_t i = 0; i < n; ++i) {
        const TPlayedTrack& e = GHistory[i];
        if (e.Title.trimmed().isEmpty())
            continue;
        const QDateTime ts = DateTimeToQt(e.TS);
        const QString time = ts.isValid() ? ts.toString(format) : QString();
        // Both texts go in with one arg call, so a "%1" or "%2" inside a title is left as it is.
        text += QStringLiteral("(%1) %2\r\n").arg(time, e.Title);
    }
    return text;
}

void ClearPlayedHistory()
{
    std::unique_lock lock(GHistoryLock);
    GHistory.clear();
    GAddCount = 0;
    TPlayedIndexWriter::Clear();
}

// --- Repeat index -------------------------------------------------------------------

TPlayedKeys::TPlayedKeys(const TPlaylistEntry& AT)
    : Artist(AT.Artist), Album(AT.Album), Filename(AT.Filename), ArtistKey(TextNoAccentsKey(AT.Artist.trimmed())),
      AlbumKey(TextNoAccentsKey(AT.Artist.trimmed() + u'%' + AT.Album.trimmed())), FileKey(AT.Filename.toLower())
{
}

namespace {

// NaN is unequal to itself. Without the second test an entry with such a stamp would never be in
// step, and Sync would rebuild the index again and again.
bool SameStamp(TDateTime a, TDateTime b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Adds the entry as the newest record. FRecs runs from oldest to newest, and a record's serial is
// FBase plus its position, so the maps stay right when old records go. With FBase 10 and three
// records the new serial is 13; after two are dropped FBase is 12 and serial 13 is at position 1.
void TPlayedRepeatIndex::PushNewest(TPlayedTrack& AEntry)
{
    // Keys that are missing or belong to other texts are replaced in the entry itself, because
    // Sync later compares this very pointer.
    if (!AEntry.Keys || !AEntry.Keys->MadeFrom(AEntry.T))
        AEntry.Keys = std::make_shared<const TPlayedKeys>(AEntry.T);
    const TSerial serial = FBase + FRecs.size();
    FArtist.insert_or_assign(AEntry.Keys->ArtistKey, serial);
    FAlbum.insert_or_assign(AEntry.Keys->AlbumKey, serial);
    FFile.insert(AEntry.Keys->FileKey, serial);
    // The oldest stamp so far of every older entry now counts this one too; stamps
    // normally grow, so this walk stops at once.
    const TDateTime ts = AEntry.TS;
    // Oldest never grows from newer to older records, so the first one not above ts ends the walk.
    // Stamps 5 and 9 followed by 7: the record of 9 gets Oldest 7, the record of 5 keeps 5.
    for (auto it = FRecs.rbegin(); it != FRecs.rend() && ts < it->Oldest; ++it) // false for NaN
        it->Oldest = ts;
    // A NaN stamp becomes infinity, so by itself it never puts an entry outside a window; a later
    // entry with a real stamp lowers it.
    FRecs.push_back({AEntry.Keys, ts, std::isnan(ts) ? TDateTime(INFINITY) : ts});
}

void TPlayedRepeatIndex::DropOldest(size_t ACount)
{
    ACount = std::min(ACount, FRecs.size());
    if (ACount == 0)
        return;
    FRecs.erase(FRecs.begin(), FRecs.begin() + std::ptrdiff_t(ACount));
    // Must rise by exactly the number erased, since every serial is turned into a position by
    // subtracting FBase.
    FBase += ACount;
    // Keys whose newest entry went have no entry left.
    std::erase_if(FArtist, [&](const auto& AItem) { return AItem.second < FBase; });
    std::erase_if(FAlbum, [&](const auto& AItem) { return AItem.second < FBase; });
    FFile.removeIf([&](const auto& AItem) { return AItem.value() < FBase; });
}

void TPlayedRepeatIndex::Clear()
{
    // Moves past the serials already given out, so none is used twice.
    FBase += FRecs.size();
    FRecs.clear();
    FArtist.clear();
    FAlbum.clear();
    FFile.clear();
}

// Brings the index into step with a list edited by others, reusing what it can. Index C B A and
// list D C B, newest first: D is new, C and B are kept, A is dropped and D is pushed. List D C A
// breaks the order after C, so everything is rebuilt.
void TPlayedRepeatIndex::Sync(TPlayedTrackList& AList)
{
    // An entry is in step when it holds the keys the index took, still made from its
    // texts, and its stamp: then its position's lookups are those the index gives.
    const auto inStep = [](const TPlayedTrack& AEntry, const TRec& ARec) {
        // The same pointer shows it is the entry the index took; MadeFrom also catches texts that
        // were changed while the keys stayed.
        return AEntry.Keys == ARec.Keys && ARec.Keys->MadeFrom(AEntry.T) && SameStamp(AEntry.TS, ARec.TS);
    };
    const size_t n = AList.size();
    // The entries before the one the index holds as the newest are new.
    size_t added = 0;
    if (!FRecs.empty())
        while (added < n && !inStep(AList[added], FRecs.back()))
            ++added;
    else
        added = n;
    // The rest must be the index's newest entries in order; those past its end were dropped.
    size_t kept = 0;
    // The list has its newest entry first and FRecs has it last, so the two are walked in opposite
    // directions.
    while (added + kept < n && kept < FRecs.size() && inStep(AList[added + kept], FRecs[FRecs.size() - 1 - kept]))
        ++kept;
    if (added + kept < n) {
        Clear(); // changed inside: all of it is new
        added = n;
        kept = 0;
    } else {
        DropOldest(FRecs.size() - kept);
    }
    // The oldest of the new entries goes in first, as PushNewest takes each call for the newest so
    // far.
    for (size_t i = added; i-- > 0;)
        PushNewest(AList[i]);
}

// The unnamed parameter makes the caller show that it holds the read lock; the pointer may be used
// only as long as that object lives.
const TPlayedRepeatIndex* TPlayedRepeatIndex::Of(const TPlayedHistoryRead&)
{
    return &GIndex; // the caller's read lock keeps it still
}

// Answers the record of the key's newest play, or null when there is none. The pointer is good
// only until the index changes.
const TPlayedRepeatIndex::TRec* TPlayedRepeatIndex::At(const std::map<QCollatorSortKey, TSerial>& AMap,
                                                       const QCollatorSortKey& AKey) const
{
    const auto it = AMap.find(AKey);
    return it != AMap.end() && it->second >= FBase ? &FRecs[it->second - FBase] : nullptr;
}

const TPlayedRepeatIndex::TRec* TPlayedRepeatIndex::FileRec(const QString& AFilename) const
{
    // Lower case on both sides, so file names match without regard to case, though accents still
    // count here.
    const auto it = FFile.constFind(AFilename.toLower());
    return it != FFile.constEnd() && it.value() >= FBase ? &FRecs[it.value() - FBase] : nullptr;
}

namespace {

// An entry lies inside the window when every entry from the newest down to it does, as a
// walk from the newest that stops at the first entry outside finds it.
bool InsideMinutes(TDateTime AOldest, TDateTime ANow, int AMinutes)
{
    // Stamps are in days, hence 1440 minutes. For plays aged 10, 50 and 20 minutes, newest first,
    // the last has the 50-minute stamp as its Oldest and is outside a 30-minute window.
    return !((ANow - AOldest) * 1440 > AMinutes);
}

} // namespace

// The index's keys come from trimmed names and nothing is trimmed here, so pass the name trimmed.
// A stamp equal to AOldest still counts.
bool TPlayedRepeatIndex::ArtistSince(const QString& AArtist, TDateTime AOldest) const
{
    const TRec* r = At(FArtist, TextNoAccentsKey(AArtist));
    return r && !(r->Oldest < AOldest);
}

bool TPlayedRepeatIndex::FileSince(const QString& AFilename, TDateTime AOldest) const
{
    const TRec* r = FileRec(AFilename);
    return r && !(r->Oldest < AOldest);
}

bool TPlayedRepeatIndex::ArtistWithin(const QString& AArtist, TDateTime ANow, int AMinutes) const
{
    const TRec* r = At(FArtist, TextNoAccentsKey(AArtist));
    return r && InsideMinutes(r->Oldest, ANow, AMinutes);
}

bool TPlayedRepeatIndex::AlbumWithin(const QString& AArtist, const QString& AAlbum, TDateTime ANow, int AMinutes) const
{
    // The artist is part of the key, so albums of the same title by different artists are kept
    // apart.
    const TRec* r = At(FAlbum, TextNoAccentsKey(AArtist + u'%' + AAlbum));
    return r && InsideMinutes(r->Oldest, ANow, AMinutes);
}

bool TPlayedRepeatIndex::FileWithin(const QString& AFilename, TDateTime ANow, int AMinutes) const
{
    const TRec* r = FileRec(AFilename);
    return r && InsideMinutes(r->Oldest, ANow, AMinutes);
}
