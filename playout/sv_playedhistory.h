#pragma once

// The played-tracks history: what went on air, newest first, at most 2500
// entries, kept across restarts in "Temp/PlayedTracks3.dat" of the data folder.
// One process-wide list behind a multi-reader, single-writer lock; every access,
// from any subsystem, goes through TPlayedHistoryRead or TPlayedHistoryWrite.
// A waiting writer (the main thread adding a track) goes ahead of new readers, so
// busy readers on other threads cannot hold it off; a thread may nest read locks.

#include "foundation/basetype.h"
#include "foundation/tdatetime.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <vector>

class TPlaylistItem;

// The repeat rules' comparison keys of an entry, folded once: the artist and
// "artist%album" as CompareTextNoAccents orders them, the file name lower-cased.
// The texts they were made from are kept, so an entry edited since is noticed.
struct TPlayedKeys
{
    explicit TPlayedKeys(const TPlaylistEntry& AT);
    bool MadeFrom(const TPlaylistEntry& AT) const
    {
        return Artist == AT.Artist && Album == AT.Album && Filename == AT.Filename;
    }
    QString Artist, Album, Filename;
    QCollatorSortKey ArtistKey, AlbumKey;
    QString FileKey;
};

struct TPlayedTrack
{
    TPlaylistEntry T; // the item's track record as it started
    QString Title;    // the title sent (or to be sent) to the broadcast outputs
    bool TitleSent = false;
    TDateTime TS = 0;                            // start, local clock without the program's time offset
    const TPlaylistItem* PlaylistItem = nullptr; // identity only, never dereferenced; nil when loaded
    std::shared_ptr<const TPlayedKeys> Keys;     // made by AddPlayedTrack and LoadPlayedHistory, else by the index
};

using TPlayedTrackList = std::deque<TPlayedTrack>; // newest first

constexpr int MaxPlayedHistory = 2500;
constexpr int PlayedHistoryTrim = 50; // oldest entries dropped at once when over the cap

// The history's lock: readers share it, and a waiting writer goes before new readers, so
// threads that read in a loop never keep the writer out. A pthread lock, which the thread
// sanitizer follows.
class TPlayedHistoryLock
{
public:
    TPlayedHistoryLock();
    ~TPlayedHistoryLock();
    TPlayedHistoryLock(const TPlayedHistoryLock&) = delete;
    TPlayedHistoryLock& operator=(const TPlayedHistoryLock&) = delete;
    void lock() { pthread_rwlock_wrlock(&FLock); }
    void unlock() { pthread_rwlock_unlock(&FLock); }
    void lock_shared() { pthread_rwlock_rdlock(&FLock); }
    void unlock_shared() { pthread_rwlock_unlock(&FLock); }

private:
    pthread_rwlock_t FLock;
};

// The history under the read lock, for as long as the object lives.
class TPlayedHistoryRead
{
public:
    TPlayedHistoryRead();
    const TPlayedTrackList& List() const;

private:
    std::shared_lock<TPlayedHistoryLock> FLock;
};

// The history under the write lock.
class TPlayedHistoryWrite
{
public:
    TPlayedHistoryWrite();
    ~TPlayedHistoryWrite(); // brings TPlayedRepeatIndex in step with the changes
    TPlayedTrackList& List();

private:
    std::unique_lock<TPlayedHistoryLock> FLock;
};

// The repeat rules' lookups: the newest position of each artist, artist with album,
// and file name, by the entries' folded keys, so a check is an ordered or hashed
// lookup instead of a comparison per entry. One index, kept in step with the
// history by its writers under the write lock (an added track costs a lookup, not a
// rebuild), and read under the read lock.
class TPlayedRepeatIndex
{
public:
    // The index of the history that AHistory holds locked; valid while it holds it.
    static const TPlayedRepeatIndex* Of(const TPlayedHistoryRead& AHistory);

    // Whether an entry with this artist (artist and album; file name) comes before
    // the first entry older than AMinutes at ANow, the history read from the newest.
    bool ArtistWithin(const QString& AArtist, TDateTime ANow, int AMinutes) const;
    bool AlbumWithin(const QString& AArtist, const QString& AAlbum, TDateTime ANow, int AMinutes) const;
    bool FileWithin(const QString& AFilename, TDateTime ANow, int AMinutes) const;
    // The same with the window ending at the first entry stamped before AOldest.
    bool ArtistSince(const QString& AArtist, TDateTime AOldest) const;
    bool FileSince(const QString& AFilename, TDateTime AOldest) const;

private:
    friend struct TPlayedIndexWriter;
    using TSerial = uint64_t; // an entry's number in the order of addition, newer higher

    struct TRec
    {
        std::shared_ptr<const TPlayedKeys> Keys;
        TDateTime TS;
        TDateTime Oldest; // the oldest stamp from the newest entry down to this one (NaN skipped)
    };

    // Adds AEntry as the newest (its keys folded and kept in it when missing or stale).
    void PushNewest(TPlayedTrack& AEntry);
    // Forgets the ACount oldest entries.
    void DropOldest(size_t ACount);
    void Clear();
    // Brings the index in step with AList after any change: entries added at the front
    // and dropped at the back cost only themselves; anything else rebuilds.
    void Sync(TPlayedTrackList& AList);
    // The entry of ASerial; nullptr when none, or it has been dropped.
    const TRec* At(const std::map<QCollatorSortKey, TSerial>& AMap, const QCollatorSortKey& AKey) const;
    const TRec* FileRec(const QString& AFilename) const;

    std::deque<TRec> FRecs; // oldest first; FRecs[i] is entry FBase + i
    TSerial FBase = 0;
    std::map<QCollatorSortKey, TSerial> FArtist, FAlbum; // the newest entry of each key
    QHash<QString, TSerial> FFile;
};

// Puts entry first; over the cap the 50 oldest go. Returns the number of additions
// since start: the caller asks for a save (WM_SV_SAVEHISTORY) at every multiple of 100.
int32_t AddPlayedTrack(const TPlayedTrack& entry);

// "Temp/PlayedTracks3.dat" of the data folder.
QString GetPlayedHistoryFileName();
// Writes the file (creating the Temp folder), oldest entry first. File errors are
// swallowed: the old file then stays as it was.
void SavePlayedHistory();
// Reads the file once at start-up: entries younger than 14 days, behind any already
// in the list. A file of another version or of a size that is not 12 + n x 1847
// bytes loads nothing. Notes "PlayedLst" and "PlayedLst - <n>" in the start-up log.
void LoadPlayedHistory();

// Up to five "(<time>) <title>" lines, CR LF each, of the newest five entries
// that have a title.
QString GetPlayedHistoryText();

// Empties the list and the addition counter (tests, and the module's tear-down).
void ClearPlayedHistory();

// The file layout.
constexpr int PlayedHistoryVersion = 3;
constexpr int PlayedHistoryHeaderSize = 12;
constexpr int PlayedHistoryRecordSize = 1847;
