#pragma once

// Track rows, the tag cache and the maintenance of the track database: every file
// the tag manager reads gets a row in tracks2 whose id is the track id of the
// whole program; taginfo caches the file's tag fields and length, stamped with the
// file's last-write time.
//
// File names are stored as given: names that differ only in case are different
// files here. While the database does not answer, every operation returns its
// "nothing done" value; database errors go to the module's OnError.

#include "foundation/basetype.h"

#include <QFlags>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TdmSQLite;
class ITrackInfoDatabase;

enum TCacheItemFlag : int { crTag = 1, crLength = 2 };
Q_DECLARE_FLAGS(TCacheItem, TCacheItemFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCacheItem)

// Progress of TracksCleanup in percent; 100.01 once the rows are gone.
using TCleanupCallback = std::function<void(float APercent)>;

// The track operations on one database module. Cheap to make: it holds a reference.
class TdmSQLiteTracks
{
public:
    explicit TdmSQLiteTracks(TdmSQLite& ADb) : FDb(ADb) {}

    int64_t GetTrackId(const QString& AFN, bool ACreateIfNotExists); // [-1]
    QString GetTrackFN(int64_t AId);                                 // [empty]
    // True when the lookup ran; AValid when the row holds extra information, which
    // then fills the record's extra-information fields (and TrackId).
    bool GetTrackParams(int64_t ATrackId, TPlaylistEntry& T, bool& AValid); // [false]
    // True when exactly one row took the record; the row must exist.
    bool SetTrackParams(int64_t ATrackId, const TPlaylistEntry& T); // [false]
    bool DelTrackParams(const QString& FN);                         // [false]

    // On the main thread the cache never waits for the module lock: when it is busy,
    // nothing is cached and nothing found. Other threads wait for it. A track id of
    // -1 is looked up by the name.
    TCacheItem CacheGet(const QString& FN, int64_t TrackID, TPlaylistEntry& T); // [empty]
    void CacheSet(const QString& FN, int64_t TrackId, const TPlaylistEntry& T, TCacheItem Item);
    void CachePurge();

    // After a file was copied: the copy gets the source's extra information.
    void CopyTrack(const QString& FN, const QString& NewFN);
    // After a file was renamed: the row, its cache and library rows keep the id.
    void RenameTrack(const QString& FN, const QString& NewFN);

    // SQLite only: the online backup of the open database into a file, and back.
    bool DatabaseBackup(const QString& ADestFilename);
    bool DatabaseRestore(const QString& ASrcFilename);
    // Removes the rows of files that no longer exist; the number removed.
    int TracksCleanup(const TCleanupCallback& CB, int32_t ALibraryId); // [0]
    // SQLite only: sweep, analyse, then the integrity check's answer.
    bool DatabaseCheck();
    // Logs in to the MySQL server on a connection of its own (AHost may carry
    // ":port"); Err gets the reason of a failure.
    static bool TestConnect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName,
                            QString& Err);

private:
    TdmSQLite& FDb;
};

// The duration hooks of the duration probe, on the process-wide module.
bool CacheGetLength(const QString& FileName, int32_t& Length);
void CacheSetLength(const QString& FileName, int32_t Length);

// The tag manager's view of the track database. With nullptr it uses the
// process-wide module as it is at each call (none: nothing done).
std::shared_ptr<ITrackInfoDatabase> NewTrackInfoDatabase(TdmSQLite* ADb = nullptr);

// A stored playback level is a finite number: the loudness measurement of a silent
// file gives an infinite gain. Infinities become the ends of the range the gain
// stages play (dB), not-a-number none; finite levels stay as they are.
inline constexpr double MinTrackLevel = -60.0;
inline constexpr double MaxTrackLevel = 50.0;
double ClampTrackLevel(double ALevel);
