#pragma once

// Building the items that TPlaylist::InsertTracks puts in, apart from the playlist:
// the synchronous insert builds them on the calling thread, a file load builds them
// on a worker and hands them to the main thread in slices. Both build the same items
// from the same code, so a load off the main thread ends exactly as an insert.

#include "playout/audio_playback_playlist.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The texts item titles are made from, taken on the main thread: a worker reads no
// settings object the main thread may change meanwhile.
struct TPlaylistTitleTexts
{
    QString Format;           // the profile's title format
    QString TimeAnnouncement; // the title of a time announcement item
    QString Teaser;           // the title of a teaser item
    static TPlaylistTitleTexts Current(); // main thread
};

struct TPlaylistInsertBatch
{
    std::vector<std::unique_ptr<TPlaylistItem>> Items; // in playlist order, state applied
    int32_t Count = -1;                                // -1: nothing can be inserted
    QString NotPlaylistError; // logged as an error when the insert is taken (main thread)
    QString StateReport;      // reported when the insert is taken (a state file that does not fit)
};

// Any thread. What InsertTracks(APath, AParams) inserts; reads only the file system.
// ACancel, when given and set, ends the build early (Count stays -1).
TPlaylistInsertBatch BuildInsertBatch(const QString& APath, TPlaylistAddParams AParams,
                                      const TPlaylistTitleTexts& ATitles, const std::atomic<bool>* ACancel = nullptr);

// Workers of cancelled loads still reading are joined once they end: those ended now,
// or (AWaitForAll, at shutdown) all. PlaylistLoadsGivenUp counts those not joined yet.
void JoinEndedPlaylistLoads(bool AWaitForAll);
size_t PlaylistLoadsGivenUp();

// One playlist file being read into a playlist off the main thread; owned by the
// playlist (TPlaylist::LoadTracksAsync). The worker reads and builds the items and
// posts them in slices; the main thread gathers the slices and, at the last one, puts
// them into the playlist in one update (replacing its items when asked), as one insert
// would. Until then the playlist is not touched. After Cancel (or the destructor) no
// slice and no completion is taken; the worker, which may still be inside the file
// reader, is joined once it ends (JoinEndedPlaylistLoads). Main thread, but the worker.
class TPlaylistFileLoad
{
public:
    // ADone runs on the main thread once the items are in: the number inserted, or -1
    // when the file could not be read (the playlist is unchanged then). Not after a cancel.
    using TDone = std::function<void(int32_t ACount)>;

    TPlaylistFileLoad(TPlaylist* APlaylist, const QString& APath, const TPlaylistAddParams& AParams, bool AReplace,
                      TDone ADone, TPlaylistItemVisitor AEach = nullptr);
    ~TPlaylistFileLoad();
    TPlaylistFileLoad(const TPlaylistFileLoad&) = delete;
    TPlaylistFileLoad& operator=(const TPlaylistFileLoad&) = delete;

    void Cancel();
    bool Finished() const { return FFinished; }
    // Slices taken so far, the last step included, and the CPU time of the longest
    // main-thread step (a slice, or the last step's insert without the completion callback).
    int32_t SlicesTaken() const { return FSlicesTaken; }
    int64_t LongestStepNs() const { return FLongestStepNs; }

    // Items a worker posts per slice: the main thread's share of a slice stays far below 10 ms.
    static constexpr int32_t KSliceItems = 4000;

private:
    void TakeSlice(std::vector<std::unique_ptr<TPlaylistItem>>& ASlice);
    void Finish(TPlaylistInsertBatch& ARest);
    void ReleaseWorker();

    TPlaylist* FPlaylist;
    int32_t FPosition;
    bool FReplace;
    TDone FDone;
    std::shared_ptr<struct TPlaylistLoadWorker> FShared; // the worker's side: its cancel flag and its thread
    std::vector<std::unique_ptr<TPlaylistItem>> FGathered;
    int32_t FSlicesTaken = 0;
    int64_t FLongestStepNs = 0;
    bool FFinished = false;
};

// One playlist file, folder or single file read into a batch off the main thread, for a
// caller that places the items itself (TPlaylist::TakeInsertBatch) once they are read.
// ADone runs on the main thread with the batch (Count -1: nothing can be inserted, its
// error not logged yet); never after Cancel or the destructor. The worker, which may still
// be inside the file reader then, is joined as a file load's is (JoinEndedPlaylistLoads).
// Main thread, but the worker.
class TPlaylistBatchRead
{
public:
    using TDone = std::function<void(TPlaylistInsertBatch& ABatch)>;

    TPlaylistBatchRead(const QString& APath, const TPlaylistAddParams& AParams, TDone ADone);
    ~TPlaylistBatchRead();
    TPlaylistBatchRead(const TPlaylistBatchRead&) = delete;
    TPlaylistBatchRead& operator=(const TPlaylistBatchRead&) = delete;

    void Cancel();
    bool Finished() const { return FFinished; }

private:
    void ReleaseWorker();

    TDone FDone;
    std::shared_ptr<struct TPlaylistLoadWorker> FShared; // the worker's side: its cancel flag and its thread
    bool FFinished = false;
};
