#pragma once

// Playlists and their items: the ordered list one playback controller plays, with
// change notices, five-level undo, sorting, scheduled-block bookkeeping and the
// process-wide registry of live playlists. Everything here runs on the main
// thread and needs no window: notices are plain callbacks.

#include "foundation/basetype.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QTimer;
class TPlaylist;
class TPlaylistItem;
class TPlaybackQueue;
class TPlaylistFileLoad;
struct TPlaylistInsertBatch;
struct TPlaylistUndoRecord;
struct TPlaylistRowUndo;
using TPlaylistItemVisitor = std::function<void(TPlaylistItem&)>;

enum TPlaylistItemKind : int { ikTrack, ikComment };

enum TPlaylistItemFlag : int { ifDuplicate = 0x1, ifNonExistent = 0x2 };
Q_DECLARE_FLAGS(TPlaylistItemFlags, TPlaylistItemFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPlaylistItemFlags)

enum TPlaylistInfoLoadState : int { lsLoading, lsLoaded, lsDone, lsNeedUpdate };

// Which marks of a playlist's ".state" file are applied when it is inserted.
enum TPlaylistStateLoadFlag : int { lfLoadScheduled = 0x1, lfLoadPlayed = 0x2 };
Q_DECLARE_FLAGS(TPlaylistStateLoadFlags, TPlaylistStateLoadFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPlaylistStateLoadFlags)

class TPlaylistItem;
class TPlaylistStateItem;
// Puts a .state record's values on its item (played and scheduled only as AFlags ask).
void ApplyPlaylistStateItem(TPlaylistItem* AItem, const TPlaylistStateItem* AState, TPlaylistStateLoadFlags AFlags);

enum TPlaylistScheduledTrackType : int { stAll, stPlayed };

struct TPlaylistScheduleCheckData
{
    bool HasScheduledTracks = false;
    bool HasExpirationTracks = false;
    int64_t TS = -1; // the LastChanged stamp the answer belongs to
};

struct TScheduleDelRes
{
    int32_t DeletedBeforePlaying = 0;
    bool PlayingDeleted = false;
};

// Negative, 0 or positive, as left sorts before, with or after right in that column.
using TPlaylistSortComparer =
    std::function<int32_t(int32_t ASortColumn, const TPlaylistItem* ALeft, const TPlaylistItem* ARight)>;

struct TPlaylistAddParams
{
    int32_t Position = -1; // -1, or any index not below the count, appends
    bool Shuffle = false;
    bool IsFolder = false;
    bool Scheduled = false;
    QString BroadcastTitle;
    QString UserDir; // relative playlist paths are resolved against it
    TPlaylistStateLoadFlags LoadFlags;
    int32_t EventId = 0;
    QString DTMFExit;
    TDateTime Expires = 0; // 0 = never
    int32_t ExpireAction = 0;
    bool PlaylistDirectInput = false; // the path is the playlist text itself

    void Init() { *this = TPlaylistAddParams(); }
};

class TPlaylistItem
{
public:
    TPlaylistItem(); // takes the next process-wide ItemId
    ~TPlaylistItem();
    TPlaylistItem(const TPlaylistItem&) = delete;
    TPlaylistItem& operator=(const TPlaylistItem&) = delete;

    // A new item (fresh ItemId) with the track record, text, titles and point
    // overrides; play, schedule and expiry state start afresh.
    std::unique_ptr<TPlaylistItem> Clone() const;

    int32_t GetTrackStartPos() const;
    int32_t GetTrackEndPos() const;
    int64_t GetDuration() const; // URL and pause entries: the duration written in the text
    // GetDuration of an item with text AFN whose end minus start position is ASpanMs.
    static int64_t DurationOf(const QString& AFN, int64_t ASpanMs);
    QString GetFilename() const;
    bool Playable() const { return Kind == ikTrack; }
    void FreeNextTrackT() { NextTrackT.reset(); }
    int GetFileTypeIndex() const;

    TPlaylistEntry T;
    std::unique_ptr<TPlaylistEntry> NextTrackT; // the next track of a repeating track-list item
    QString FN;
    const int32_t ItemId;
    bool InfoLoaded = false;
    QString TrackTitle;
    // Whoever sets these calls TPlaylist::StartTimesTouched (views skip their walk while unchanged).
    TDateTime StartTime = -1.0;
    bool KeepStartTime = false;
    TDateTime TempStartTime = -1.0;
    TDateTime LastPlayed = 0;
    int32_t Listeners = -1;
    bool Played = false;
    bool Scheduled = false;
    int32_t EventId = 0;
    QString DTMFExit;
    QString BroadcastTitle;
    TDateTime Expires = 0;
    int32_t ExpireAction = 0;
    int32_t CueIn = -1;
    int32_t FadeIn = -1;
    int32_t FadeOut = -1;
    int32_t CueOut = -1;
    int32_t Mix = -1;
    int32_t FadeInFixed = -1;
    int32_t FadeOutFixed = -1;
    double Level = 0;
    TPlaylistItemFlags ItemFlags;
    TPlaylistItemKind Kind = ikTrack;

private:
    friend class TPlaylist;
    // The undo record this item was last frozen into; reused while the item is unchanged.
    std::weak_ptr<const TPlaylistUndoRecord> FUndoRecord;
};

// The file lies in the voice-tracks folder, or the item's file-type rule is marked
// as a voice track. Main thread.
bool IsVoiceTrack(const QString& fileName, const TPlaylistItem* item);

// The record of the item a controller started last (or before that).
struct TPlaybackStartedTrack
{
    TPlaylistItem* OriginalItem = nullptr; // the playlist's own item, not owned
    int32_t OriginalIndex = -1;
    std::unique_ptr<TPlaylistItem> Item; // a clone
    int32_t Index = -1;                  // -1 none, -2 the playlist was cleared
    TPlaylist* Playlist = nullptr;
    int32_t FileType = 0;

    void Update(TPlaylist* APlaylist, TPlaylistItem* AItem, int32_t AIndex);
    void Reset(); // Index, OriginalIndex and FileType are kept
    void SetIndex(int32_t AIndex) { Index = AIndex; }
    void SetFileType(int32_t AFileType) { FileType = AFileType; }
    void Assign(const TPlaybackStartedTrack& ASource);
};

// What a playlist asks of the playback controller it belongs to. The controller
// implements it; the playlist is attached before anything changes it.
class IPlaylistPlayback
{
public:
    virtual ~IPlaylistPlayback() = default;
    virtual TPlaylist* CurrentPlaylist() const = 0;
    virtual TPlaylistItem* NextTrack() const = 0;
    virtual TPlaybackStartedTrack& LastStarted() = 0;
    virtual bool RepeatListOn() const = 0;
    virtual TPlaybackQueue* PlaybackQueue() const = 0;
    virtual TTrackListBase* TrackList() const = 0;
    // A playlist of this controller changed: forget and re-evaluate the next item
    // when it came from there, then raise the controller's own change event.
    virtual void PlaylistChanged(TPlaylist* APlaylist) = 0;
    // The information of the controller's next item arrived: refresh mix and fade points.
    virtual void NextTrackInfoUpdated() = 0;
};

// The track-information loader as a playlist drives it. The loader module installs
// a factory; without one, playlists start no loader.
class TPlaylistInfoLoader
{
public:
    virtual ~TPlaylistInfoLoader() = default;
    virtual void Start() = 0;
    // Asks the loader to end and frees it in the background; the caller does not wait.
    virtual void StopAndRelease() = 0;
};
using TPlaylistInfoLoaderFactory = std::function<TPlaylistInfoLoader*(TPlaylist*, TTrackListBase*)>;
void SetPlaylistInfoLoaderFactory(TPlaylistInfoLoaderFactory AFactory);

// Index errors raise the lists' EListError ("List index out of bounds (%d)"). This one
// reports a state file that does not fit the items it is applied to.
class EPlaylistBoundsError : public std::out_of_range
{
public:
    explicit EPlaylistBoundsError(const std::string& AMessage) : std::out_of_range(AMessage) {}
};

class TPlaylist
{
public:
    TPlaylist();
    ~TPlaylist();
    TPlaylist(const TPlaylist&) = delete;
    TPlaylist& operator=(const TPlaylist&) = delete;

    // --- Structure --------------------------------------------------------------
    TPlaylistItem* AddItem(std::unique_ptr<TPlaylistItem> AItem);
    TPlaylistItem* InsertItem(std::unique_ptr<TPlaylistItem> AItem, int32_t APosition);
    // One new item for the path at AParams.Position (or appended).
    TPlaylistItem* AddTrack(const QString& APath, TPlaylistAddParams& AParams);
    // The entries of a playlist file, a folder or playlist text, or a single audio
    // file as one item; the number read, -1 when the playlist cannot be read or is
    // no text (nothing is inserted then; the latter is logged).
    int32_t InsertTracks(const QString& APath, TPlaylistAddParams AParams);
    // What InsertTracks inserts, read and built on a worker thread and put in on the main
    // thread in one update once the whole file is read (after clearing the items when
    // AReplace); until then the playlist is unchanged. ADone gets the count (-1: nothing
    // was inserted). A second load, CancelFileLoad, the playlist's end and shutdown cancel
    // the running one: nothing of it arrives afterwards. Main thread.
    // AEach, when given, runs on the worker for each new item (before its state marks) and
    // touches nothing but the item.
    void LoadTracksAsync(const QString& APath, const TPlaylistAddParams& AParams, bool AReplace,
                         std::function<void(int32_t)> ADone = {}, TPlaylistItemVisitor AEach = nullptr);
    void CancelFileLoad();
    bool FileLoadRunning() const;
    const TPlaylistFileLoad* FileLoad() const { return FFileLoad.get(); }
    // Inserts a built batch at APosition (-1 or past the end: appended), with
    // InsertTracks' logging; the batch's items are taken. Main thread.
    int32_t TakeInsertBatch(TPlaylistInsertBatch& ABatch, int32_t APosition);
    void DelTrack(int32_t AIndex);
    int32_t Remove(TPlaylistItem* AItem);
    void Move(int32_t ACurIndex, int32_t ANewIndex);
    // Moves the items at the ascending indexes by ADelta; nothing when any would leave the list.
    void Relocate(const QList<int32_t>& AIndexes, int32_t ADelta);
    void Exchange(int32_t AIndex1, int32_t AIndex2);
    void ClearPlaylist();

    int32_t Count() const { return int32_t(FItems.size()); }
    int32_t IndexOf(const TPlaylistItem* AItem) const;
    TPlaylistItem* GetPlaylistItem(int32_t AIndex) const;
    TPlaylistItem* operator[](int32_t AIndex) const { return GetPlaylistItem(AIndex); }
    TPlaylistItem* GetItemById(int32_t AItemId) const;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate(bool ANotChanged = false);

    // --- Undo --------------------------------------------------------------------
    // A copy of the whole list: an undo gives back every item's fields as they are now
    // (the items start afresh). For edits of any kind.
    void AddUndo();
    // A step that records the structural changes made from now until the next step
    // (inserts, removals, moves, clears), costing what they cost: an undo reverses them
    // and gives back the very items taken out, while the items it did not touch keep
    // their state. For edits that only insert, remove or move rows.
    void AddRowUndo();
    bool CanUndo() const { return !FUndoList.empty(); }
    void Undo();
    int32_t UndoCount() const { return int32_t(FUndoList.size()); }
    // Freezes the items whose undo record is missing or stale, for at most ABudgetMs from
    // the item after the last one looked at; true once the whole list has been looked at.
    // Runs by itself in slices on the event loop after a change, so the copy AddUndo makes
    // before an edit reuses the records instead of making one per item. Main thread.
    bool PrimeUndoRecords(int64_t ABudgetMs);
    bool UndoPrimePending() const; // a slice is due

    void SortList(int32_t ASortColumn, int32_t ASortDirection, const TPlaylistSortComparer& AComparer);
    // Puts the items in AOrder, a permutation of their positions (position i gets the item
    // now at AOrder[i]), as one row step of the undo (the undo puts the same items back in
    // their places); anything but a permutation changes nothing.
    void ApplyOrder(const std::vector<size_t>& AOrder);

    // --- Scheduled items ---------------------------------------------------------
    bool CheckHasUnplayedScheduledTracks();
    TScheduleDelRes ClearScheduledTracks(TPlaylistScheduledTrackType AType);
    void ResetSchedulerExpires(int32_t AStart);
    bool RemovePlayedTrack();

    // --- Track information ---------------------------------------------------------
    void LoadTrackInfo();
    // Bumped by each LoadTrackInfo: what a loader read before may be out of date.
    uint64_t InfoLoadRequests() const { return FInfoLoadRequests; }
    // The loader put information on the item at AIndex (-1: the pass ended). Without
    // ARowNotice the row is announced with others by InfoLoadRowsUpdated.
    void InfoLoadTrackUpdated(int32_t AIndex, bool ARowNotice = true);
    void InfoLoadRowsUpdated(int32_t AFirst, int32_t ALast);
    void SetInfoLoadStateDone(bool AAlways);
    void SetInfoLoadStateNeedUpdate();
    void StopInfoLoad();
    TPlaylistInfoLoadState InfoLoadState() const { return FInfoLoadState; }
    int32_t LastUpdatedTrackIdx() const { return FLastUpdatedTrackIdx; }
    bool InfoLoadPending() const; // the 100 ms timer is armed

    // --- Current item and properties ---------------------------------------------------
    TPlaylistItem* CurrentTrack() const { return FCurrentTrack; }
    void SetCurrentTrack(TPlaylistItem* AItem);
    int32_t CurrentTrackIndex();
    // ATimesOnly: only planned start times changed (no field an undo copy keeps).
    void DoPlaylistUpdated(bool ATimesOnly = false);

    IPlaylistPlayback* Playback() const { return FPlayback; }
    void SetPlayback(IPlaylistPlayback* APlayback) { FPlayback = APlayback; }
    const TPlaylistScheduleCheckData& ScheduleCheckData() const { return FScheduleCheck; }
    int64_t LastChanged() const { return FLastChanged; }
    bool QueueMode() const { return FQueueMode; }
    void SetQueueMode(bool AValue) { FQueueMode = AValue; }

    // Bumped by whoever sets an item's StartTime, KeepStartTime or TempStartTime.
    void StartTimesTouched() { ++FStartTimesGeneration; }
    int64_t StartTimesGeneration() const { return FStartTimesGeneration; }

    // --- Events --------------------------------------------------------------------
    // Rows [APos, APos + ACount) came or went: sent at once, also inside BeginUpdate, right
    // after the items changed (OnPlaylistChange follows as usual). Changes of other kinds
    // (reorders, a whole copy restored) send none.
    std::function<void(int32_t APos, int32_t ACount)> OnRowsInserted;
    std::function<void(int32_t APos, int32_t ACount)> OnRowsRemoved;
    std::function<void()> OnPlaylistChange;  // structure changed
    std::function<void()> OnPlaylistUpdated; // titles or planned times changed
    std::function<void(TPlaylist*)> OnCurrentTrackChanged;
    std::function<void(uint32_t)> OnTrackInfoUpdated; // each item
    // Rows [AFirst, ALast] took information: once for a loader's batch.
    std::function<void(int32_t AFirst, int32_t ALast)> OnTrackInfoRowsUpdated;
    std::function<void(TPlaylist*)> OnTracksInfoLoaded;

private:
    using TUndoCopy = std::vector<std::shared_ptr<const TPlaylistUndoRecord>>;
    // One undo step: a whole copy, or (Rows set) a journal of structural changes.
    struct TUndoStep
    {
        TUndoStep();
        TUndoStep(TUndoStep&&) noexcept;
        TUndoStep& operator=(TUndoStep&&) noexcept;
        ~TUndoStep();
        TUndoCopy Copy;
        std::unique_ptr<TPlaylistRowUndo> Rows;
    };

    // AFrom: the first index whose item may differ (where the undo records are primed from).
    void Changed(size_t AFrom = 0);
    void PushUndo(TUndoStep AStep);
    // The journal structural changes go to: the newest step's, when it is a row step.
    TPlaylistRowUndo* RowJournal() const;
    void RowsInserted(int32_t APos, int32_t ACount);
    // Takes the items out of [APos, APos + ACount); the journal keeps them, or they go.
    void RemoveRows(int32_t APos, int32_t ACount);
    void UndoRows(TPlaylistRowUndo& AJournal);
    void CheckIndex(int32_t AIndex) const;
    void ForgetIfCurrent(const TPlaylistItem* AItem);
    void InfoLoadTimerTick();
    // Starts the slices (again) from AFrom, or from where they stand if that comes first;
    // the other notices may have changed any item, and start from the top.
    void ArmUndoPrime(size_t AFrom = 0);
    // The item at AIndex alone changed (its information arrived): only it is looked at again.
    void ArmUndoPrimeItem(int32_t AIndex);

    std::vector<std::unique_ptr<TPlaylistItem>> FItems;
    std::unique_ptr<QTimer> FInfoLoadTimer;
    std::unique_ptr<TPlaylistFileLoad> FFileLoad; // the file load running or last finished
    int32_t FUpdateCount = 0;
    TPlaylistInfoLoader* FInfoLoadThrd = nullptr;
    TPlaylistItem* FCurrentTrack = nullptr;
    int32_t FCurrentTrackIdx = -1;
    int32_t FLastUpdatedTrackIdx = -1;
    TPlaylistInfoLoadState FInfoLoadState = lsDone;
    uint64_t FInfoLoadRequests = 0;
    std::deque<TUndoStep> FUndoList; // newest first
    size_t FChangedFrom = SIZE_MAX;  // the lowest AFrom of the changes not yet announced
    int64_t FStartTimesGeneration = 0;
    bool FUndoingRows = false; // an undo runs a journal backwards: nothing is journaled
    // Records made ahead of AddUndo, held until the next copy takes them over.
    TUndoCopy FPrimed;
    std::unique_ptr<QTimer> FUndoPrimeTimer;
    size_t FPrimeCursor = 0;
    // Single items to look at before the walk from FPrimeCursor, each with the place it
    // had: one no longer there was moved by a change, whose walk from its place covers it.
    std::vector<std::pair<int32_t, const TPlaylistItem*>> FPrimeItems;
    IPlaylistPlayback* FPlayback = nullptr;
    TPlaylistScheduleCheckData FScheduleCheck;
    int64_t FLastChanged = 0;
    bool FAnyScheduled = false; // some item is Scheduled, as of the stamp FAnyScheduledTS
    int64_t FAnyScheduledTS = -1;
    bool FDestroying = false;
    bool FQueueMode = false;
};

// How many undo copies a playlist keeps.
constexpr int MaxPlaylistUndo = 5;

// Frozen item records alive in all undo lists of the process.
int64_t PlaylistUndoRecordCount();

// --- Process-wide state ---------------------------------------------------------------
// Every live playlist, in creation order.
const QList<TPlaylist*>& PlaylistRegistry();
bool IsPlaylistRegistered(const TPlaylist* APlaylist);

// The playback shutdown flag: while set, playlists send no change notices, start no
// loaders and ignore arriving track information. Setting it stops every loader.
void SetPlaybackShutdown(bool AValue);
bool IsPlaybackShutdown();
