#pragma once

// The tag manager: the one door through which the program reads and writes the
// tag of an audio file and the extra track information it keeps on its own (cue,
// fade and mix points, rating, play statistics, labels ...). The extra information
// lives in an APE tag inside the file, in the file's extra-information stream (the
// extended attribute beside its data), or in the track database; the tag fields
// are cached in the track database.
//
// Every read and write runs under one process-wide lock. That lock may be held
// while the track database's lock is taken, never the other way round.

#include "foundation/basetype.h"

#include <QFlags>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

class QIODevice;
class TAPETag;
class TTagger;

enum TTagEditResultItem : int { trTag = 1, trAdd = 2 };
Q_DECLARE_FLAGS(TTagEditResult, TTagEditResultItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTagEditResult)

// Flags of ReadTrackInfo and WriteTrackInfo; callers pass them as numbers.
enum TTagEditFlag : uint8_t {
    tfWithAddInfo = 1,   // also read / write the extra information
    tfAddInfoOnly = 2,   // only the extra information, no tag
    tfKeepFields = 4,    // read: do not reset the record first
    tfDeleteAddInfo = 8, // write: no tag; delete the extra information (1 and 2 win)
    tfErrorBoxes = 16,   // write: a message box when the tag was not saved
    // Write: an empty label list removes the stored labels. Without it an empty text
    // keeps what the APE storage holds, as other callers rely on.
    tfClearLabels = 32,
};

struct TTagEditorParams
{
    QString NoCoverFN;                // shown as the cover when a track has none
    bool ApeForFlac = false;          // FLAC extra information in the file's own APE tag
    bool ReadCoverFromFolder = false; // look for a cover picture in the track's folder

    static TTagEditorParams Create(const QString& ANoCoverFN, bool AApeForFlac, bool AReadCoverFromFolder);
};

struct TDatabaseParams
{
    QString Host;
    QString User;
    QString Pass;
    QString Database;
    QString DBPath; // the SQLite file
    QString UsrDir; // the user (data) folder

    // Empties all but UsrDir.
    void Init();
};

// Raised while the storage of the extra information has not been set up.
class ETagEditError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The track-row and tag-cache operations of the track database that the tag
// manager needs. The track database installs an implementation; without one the
// tag manager works from the files alone (no id, nothing cached, no rows).
// Implementations never raise and may be called from any thread, with the
// tag-manager lock held; the cache calls must not wait for the database lock.
class ITrackInfoDatabase
{
public:
    static constexpr int CacheTag = 1;    // the cached tag fields were valid
    static constexpr int CacheLength = 2; // the cached length was valid

    virtual ~ITrackInfoDatabase() = default;
    virtual int64_t GetTrackId(const QString& AFN, bool ACreateIfNotExists) = 0; // -1 none
    // True when the lookup ran; AValid when the row holds extra information, which
    // then fills the record's extra-information fields.
    virtual bool GetTrackParams(int64_t ATrackId, TPlaylistEntry& T, bool& AValid) = 0;
    virtual bool SetTrackParams(int64_t ATrackId, const TPlaylistEntry& T) = 0; // marks the row valid
    virtual bool DelTrackParams(const QString& AFN) = 0;                        // marks the row invalid
    // Fills the cached fields that are still valid for the file; CacheTag / CacheLength bits.
    virtual int CacheGet(const QString& AFN, int64_t ATrackId, TPlaylistEntry& T) = 0;
    virtual void CacheSet(const QString& AFN, int64_t ATrackId, const TPlaylistEntry& T, int AItem) = 0;
};

void SetTrackInfoDatabase(std::shared_ptr<ITrackInfoDatabase> ADatabase);
std::shared_ptr<ITrackInfoDatabase> TrackInfoDatabase();

class TTagManager
{
public:
    using TTaggerClass = std::unique_ptr<TTagger> (*)();

    TTagEditResult ReadInfo(const QString& FileName, TPlaylistEntry& Entry, QIODevice* Cover, uint8_t Flags,
                            int64_t TrackId);
    TTagEditResult WriteInfo(const QString& FileName, const TPlaylistEntry& Entry, uint8_t Flags, int64_t TrackId);

    bool ReadTagWith(TTaggerClass TaggerClass, TPlaylistEntry& Entry, QIODevice* Cover);
    bool WriteTagWith(const QString& FileName, TTaggerClass TaggerClass, const TPlaylistEntry& Entry);
    static void TaggerToEntry(const TTagger& Tagger, TPlaylistEntry& Entry, QIODevice* Cover);
    static void EntryToTagger(const TPlaylistEntry& Entry, TTagger& Tagger);

    bool ReadAddInfo(const QString& FileName, TPlaylistEntry& Entry, int64_t TrackId);
    void WriteAddInfo(const QString& FileName, const TPlaylistEntry& Entry, bool& Done, int64_t TrackId,
                      bool AClearLabels = false);
    void DeleteAddInfo(const QString& FileName, bool& Done);

    bool ReadAddInfoAPE(const QString& FileName, TPlaylistEntry& Entry);
    static void FillAddInfoAPE(TAPETag& Tag, const TPlaylistEntry& Entry);
    static void ClearAddInfoAPE(TAPETag& Tag);

    int64_t GetTrackId(const QString& FileName);
    static bool IsTagLibFile(const QString& Ext); // Ext lower-cased with its dot
};

TTagManager* TagManager();

TTagEditResult ReadTrackInfo(const QString& FileName, TPlaylistEntry& Entry, uint8_t Flags, QIODevice* Cover = nullptr);
TTagEditResult ReadTrackInfoById(TPlaylistEntry& Entry, uint8_t Flags, QIODevice* Cover, int64_t TrackId);
TTagEditResult WriteTrackInfo(const QString& FileName, const TPlaylistEntry& Entry, uint8_t Flags);
// "Stereo 320kbps 44.1kHz" for an existing audio file of a known kind, else empty.
QString GetTrackAudioInfo(const QString& FileName);

void SetTagEditorParams(const TTagEditorParams& P);
TTagEditorParams GetTagEditorParams();

// Records the storage kind and the user folder, creates the track database module
// and connects it (SQLite for aiAPE and aiSQLite, the MySQL server for aiMySQL).
void InitAdditionalInfoStorage(TAddInfoStorageType AStorage, const TDatabaseParams& AParams);
TAddInfoStorageType AdditionalInfoStorage();
// Module end: the storage becomes unset, parameters and user folder are cleared
// and the database log is closed.
void FinalizeTagEdit();

// Where the extra information of a file lives with aiAPE: the file itself, or its
// extra-information stream (file name + ":selvantroinfo").
QString GetAddInfoPlace(const QString& FileName);
// A cover picture from the track's folder, else the no-cover picture.
void LoadFolderCover(const QString& FileName, QIODevice* Cover);
// The tag of a Monkey's Audio or Musepack file: its own APE tag.
bool ReadApeFileTag(const QString& FileName, TPlaylistEntry& Entry, QIODevice* Cover);
