#pragma once

// The common part of the track-list engine: for every track-list entry text
// ("<folder or playlist>*<hex flags>") the files that remain to be played, the
// locks that serialise selections of one list, loading a list from its source,
// the source hash that tells when a source changed, and the cache file
// "Temp/TrackList_v2.cache" that keeps the lists across restarts.
//
// Lock order: a list's own section (held for a whole selection), then CS for short
// sections only. CS is never held while files are read; TLCSLock only guards the
// dictionary of sections and is never held while waiting for a section.

#include "foundation/basetype.h"
#include "foundation/com_classes.h"
#include "foundation/tdatetime.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

// The run time's "not implemented" error; the message is the operation's name.
class ENotImplemented : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The state of one track list.
struct TTrackListItem
{
    QStringList SL;             // the remaining files in play order; the first is the next
    int64_t SrcHash = 0;        // source hash at load time (low 32 bits only)
    TDateTime LastAccess = 0;   // last selection or series advance
    bool TrackSelected = false; // SL's first file was chosen without being consumed, and is held
    bool Loading = false;       // the list is being reloaded
    QString SelectedTrackFN;    // the last file consumed from this list on the main thread
};

// Serialises the selections of one list. Locked() is true while any thread holds
// or waits for it: a count, so that one thread leaving does not hide the next.
class TTLCriticalSection
{
public:
    std::timed_mutex Lock;
    int Users = 0; // holders and waiters; guarded by TLCSLock
    bool Locked() const { return Users > 0; }
};

// Case-insensitive ordinal keys, as the cache file's lists have always been compared.
struct TTrackListKeyLess
{
    bool operator()(const QString& a, const QString& b) const
    {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};

class TTrackListCommon : public TTrackListBase
{
public:
    TTrackListCommon();
    ~TTrackListCommon() override;
    TTrackListCommon(const TTrackListCommon&) = delete;
    TTrackListCommon& operator=(const TTrackListCommon&) = delete;

    // The engine class replaces these; here they raise ENotImplemented.
    QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) override;
    QString PeekNextTrack(const QString& FN) override;
    void GetNextTrackThrd(HWND AWndHandle, const QString& AFN, bool ARemoveFromList, bool ANoErrMsg) override;
    // The list's held-choice flag; false for an unknown list.
    bool TrackSelected(const QString& FN) override;

    void EnterCS();
    void LeaveCS();
    // Waits (without limit) for FN's section.
    void EnterTLCS(const QString& FN);
    // Waits at most ATimeoutMs (0: only tries); false when the section stayed busy.
    bool TryEnterTLCS(const QString& FN, int ATimeoutMs);
    void LeaveTLCS(const QString& FN);
    // True when a selection holds or waits for FN's section, or the dictionary of
    // sections is busy right now.
    bool InsideTLCS(const QString& FN);

    // Fills SL from the source of FN: a folder's playable files in natural order
    // (subfolders with flag 4), or a playlist's entries in playlist order;
    // shuffled with flag 1. A missing source leaves SL untouched.
    void LoadTrackList(const QString& FN, QStringList& SL);
    // A hash of the source's listing (taken before any shuffle, so a reshuffle
    // keeps it, while a rename that only reorders letters changes it).
    int64_t GetTrackListSourceHash(const QString& FN);
    // Clears every list's held choice.
    void InvalidateAll();

    // The cache file. LoadState replaces all lists by the cached ones that were
    // used within the last 14 days. SaveState with AThrd runs on a background
    // thread, unless one is saving already (then the request is dropped).
    void LoadState();
    void SaveState(bool AThrd);

    // A copy of the list's state; false when the engine holds no list for FN.
    bool GetListState(const QString& FN, TTrackListItem& AState);
    int ListCount();

    // The source's listing without shuffle; the hash is taken of this.
    static QStringList LoadSourceFiles(const QString& FN);
    // The same, and HashListing of it in AHash (when given); kept with the listing.
    static QStringList LoadSourceFiles(const QString& FN, int64_t* AHash);
    static int64_t HashListing(const QStringList& AFiles);

    // Threads that use the engine count themselves in and out; the destructor
    // waits until every one has ended.
    void JobStarted();
    void JobEnded();

protected:
    // Runs AJob on a thread of its own, counted as above.
    void StartJob(const QString& AName, std::function<void()> AJob);
    void WaitForJobs();
    void DoSaveState();

    std::atomic<int> FThreadCnt{0};
    std::mutex CS; // guards TLS and every TTrackListItem
    std::map<QString, std::unique_ptr<TTLCriticalSection>, TTrackListKeyLess> TLCS;
    std::mutex TLCSLock;
    std::map<QString, std::unique_ptr<TTrackListItem>, TTrackListKeyLess> TLS;

private:
    std::mutex FSaveLock; // one cache write at a time
    std::mutex FJobLock;
    std::condition_variable FJobsDone;
    int FJobs = 0;
};

// The cache file's records, streamed as component object text.
class TTrackListStateItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Src MEMBER Src)
    Q_PROPERTY(QString Cnt MEMBER Cnt)
    Q_PROPERTY(uint Hash MEMBER Hash)
    Q_PROPERTY(double D MEMBER D)
public:
    Q_INVOKABLE explicit TTrackListStateItem(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    QString Src;   // the track-list entry text
    QString Cnt;   // the remaining files, one a line
    uint Hash = 0; // always written: no declared default
    double D = 0;  // LastAccess
};
using TTrackListStateItemC = TCollectionOf<TTrackListStateItem>;

class TTrackListState : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TTrackListStateItemC* C READ GetC)
public:
    explicit TTrackListState(QObject* parent = nullptr);
    TTrackListStateItemC* GetC() const { return C; }
    TTrackListStateItemC* const C;
};

// A file's or folder's state as the file system stamps it: its data, its entries or its
// extended attributes change only with its modification or change time (or size); the
// inode and device tell another file put in its place.
struct TFileStamp
{
    int64_t MtimeNs = 0, CtimeNs = 0, Size = -1, Ino = 0, Dev = 0;
    bool operator==(const TFileStamp&) const = default;
};
// False when the path cannot be looked at; with ARegular, also for anything but a file.
bool FileStampOf(const QString& APath, TFileStamp& AStamp, bool ARegular = false);
// The wall clock in nanoseconds, as stamps are. A stamp time younger than StampRacyNs at a
// read may hide a change made in the same tick of the file system's clock, so what was
// read then is not kept.
int64_t WallClockNs();
constexpr int64_t StampRacyNs = 2000000000;

// Data folder + "Temp/TrackList_v2.cache".
QString TrackListCachePath();

// Lists of more than this many files are not cached; larger cache files are not read.
constexpr int MaxCachedTrackListLines = 8000;
constexpr int64_t MaxTrackListCacheSize = 2000000;
constexpr double TrackListCacheDays = 14;
