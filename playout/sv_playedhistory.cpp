#include "playout/sv_playedhistory.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_report.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

TPlayedHistoryLock GHistoryLock;
TPlayedTrackList GHistory;
int32_t GAddCount = 0; // guarded by the write lock as well
// Counts the changes of the history; written under its write lock.
std::atomic<uint64_t> GGeneration{0};

std::mutex GIndexLock; // guards the two below
std::shared_ptr<const TPlayedRepeatIndex> GIndex;
uint64_t GIndexGeneration = 0;

constexpr int KArtistUnits = 151;
constexpr int KAlbumUnits = 151;
constexpr int KTitleUnits = 151;
constexpr int KSentTitleUnits = 201;
constexpr int KFilenameUnits = 261;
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
        const auto lo = uint8_t(record[offset + 2 * i]);
        const auto hi = uint8_t(record[offset + 2 * i + 1]);
        const char16_t u = char16_t(lo | (hi << 8));
        if (u == 0)
            break;
        text.append(QChar(u));
    }
    return text;
}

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

TPlayedHistoryLock::TPlayedHistoryLock()
{
    pthread_rwlockattr_t a;
    pthread_rwlockattr_init(&a);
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

TPlayedHistoryWrite::~TPlayedHistoryWrite()
{
    ++GGeneration; // still under the lock
}

TPlayedTrackList& TPlayedHistoryWrite::List()
{
    return GHistory;
}

int32_t AddPlayedTrack(const TPlayedTrack& entry)
{
    auto keys = std::make_shared<const TPlayedKeys>(entry.T);
    std::unique_lock lock(GHistoryLock);
    GHistory.push_front(entry);
    GHistory.front().Keys = std::move(keys);
    ++GGeneration;
    if (GHistory.size() > size_t(MaxPlayedHistory))
        GHistory.resize(GHistory.size() - PlayedHistoryTrim);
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
        std::shared_lock lock(GHistoryLock);
        data.fill('\0', PlayedHistoryHeaderSize + qsizetype(GHistory.size()) * PlayedHistoryRecordSize);
        PutLE<int32_t>(data.data(), PlayedHistoryVersion);
        char* r = data.data() + PlayedHistoryHeaderSize;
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
            if (GHistory.size() >= size_t(MaxPlayedHistory))
                break;
            GHistory.push_back(std::move(e));
        }
        count = GHistory.size();
        ++GGeneration;
    }
    LogStartup(QStringLiteral("PlayedLst - %1").arg(count));
}

QString GetPlayedHistoryText()
{
    const QString format = LocaleLongTimeFormat();
    QString text;
    std::shared_lock lock(GHistoryLock);
    const size_t n = std::min<size_t>(GHistory.size(), 5);
    for (size_t i = 0; i < n; ++i) {
        const TPlayedTrack& e = GHistory[i];
        if (e.Title.trimmed().isEmpty())
            continue;
        const QDateTime ts = DateTimeToQt(e.TS);
        const QString time = ts.isValid() ? ts.toString(format) : QString();
        text += QStringLiteral("(%1) %2\r\n").arg(time, e.Title);
    }
    return text;
}

void ClearPlayedHistory()
{
    std::unique_lock lock(GHistoryLock);
    GHistory.clear();
    GAddCount = 0;
    ++GGeneration;
}

// --- Repeat index -------------------------------------------------------------------

TPlayedKeys::TPlayedKeys(const TPlaylistEntry& AT)
    : Artist(AT.Artist), Album(AT.Album), Filename(AT.Filename), ArtistKey(TextNoAccentsKey(AT.Artist.trimmed())),
      AlbumKey(TextNoAccentsKey(AT.Artist.trimmed() + u'%' + AT.Album.trimmed())), FileKey(AT.Filename.toLower())
{
}

TPlayedRepeatIndex::TPlayedRepeatIndex(const TPlayedTrackList& AList)
{
    FOldest.reserve(AList.size());
    FFile.reserve(qsizetype(AList.size()));
    TDateTime oldest = INFINITY;
    for (size_t i = 0; i < AList.size(); ++i) {
        const TPlayedTrack& e = AList[i];
        // An entry written in place since it was recorded (or never keyed) is folded here.
        std::shared_ptr<const TPlayedKeys> keys = e.Keys;
        if (!keys || !keys->MadeFrom(e.T))
            keys = std::make_shared<const TPlayedKeys>(e.T);
        FArtist.emplace(keys->ArtistKey, i); // the newest position stays
        FAlbum.emplace(keys->AlbumKey, i);
        if (!FFile.contains(keys->FileKey))
            FFile.insert(keys->FileKey, i);
        if (e.TS < oldest) // false for NaN
            oldest = e.TS;
        FOldest.push_back(oldest);
    }
}

std::shared_ptr<const TPlayedRepeatIndex> TPlayedRepeatIndex::Of(const TPlayedHistoryRead& AHistory)
{
    // The caller's read lock keeps the history and its generation still.
    const uint64_t generation = GGeneration.load();
    std::lock_guard lock(GIndexLock);
    if (!GIndex || GIndexGeneration != generation) {
        GIndex.reset(new TPlayedRepeatIndex(AHistory.List()));
        GIndexGeneration = generation;
    }
    return GIndex;
}

template <class TOutside> size_t TPlayedRepeatIndex::FirstOutside(TOutside AOutside) const
{
    return size_t(std::partition_point(FOldest.begin(), FOldest.end(), [&](TDateTime t) { return !AOutside(t); }) -
                  FOldest.begin());
}

// The first position whose entry lies outside the window, as a walk from the newest
// finds it: the entry is outside when (ANow - TS) * 1440 > AMinutes.
size_t TPlayedRepeatIndex::WindowEnd(TDateTime ANow, int AMinutes) const
{
    return FirstOutside([&](TDateTime ATS) { return (ANow - ATS) * 1440 > AMinutes; });
}

size_t TPlayedRepeatIndex::WindowEnd(TDateTime AOldest) const
{
    return FirstOutside([&](TDateTime ATS) { return ATS < AOldest; });
}

size_t TPlayedRepeatIndex::ArtistAt(const QString& AArtist) const
{
    const auto it = FArtist.find(TextNoAccentsKey(AArtist));
    return it != FArtist.end() ? it->second : SIZE_MAX;
}

size_t TPlayedRepeatIndex::FileAt(const QString& AFilename) const
{
    const auto it = FFile.constFind(AFilename.toLower());
    return it != FFile.constEnd() ? it.value() : SIZE_MAX;
}

bool TPlayedRepeatIndex::ArtistSince(const QString& AArtist, TDateTime AOldest) const
{
    return ArtistAt(AArtist) < WindowEnd(AOldest);
}

bool TPlayedRepeatIndex::FileSince(const QString& AFilename, TDateTime AOldest) const
{
    return FileAt(AFilename) < WindowEnd(AOldest);
}

bool TPlayedRepeatIndex::ArtistWithin(const QString& AArtist, TDateTime ANow, int AMinutes) const
{
    return ArtistAt(AArtist) < WindowEnd(ANow, AMinutes);
}

bool TPlayedRepeatIndex::AlbumWithin(const QString& AArtist, const QString& AAlbum, TDateTime ANow, int AMinutes) const
{
    const auto it = FAlbum.find(TextNoAccentsKey(AArtist + u'%' + AAlbum));
    return it != FAlbum.end() && it->second < WindowEnd(ANow, AMinutes);
}

bool TPlayedRepeatIndex::FileWithin(const QString& AFilename, TDateTime ANow, int AMinutes) const
{
    return FileAt(AFilename) < WindowEnd(ANow, AMinutes);
}
