#pragma once

// The search pane's work off the main thread: the folder listing thread
// TSearchLoadFolderThrd, the temporary table that a folder source is searched through,
// and the two serial workers that run the panes' database selections and their rows'
// tag reads.
//
// The temporary table belongs to the track database's one connection and is lost when
// it reconnects. Everything that writes it runs under the database's module lock and
// goes through EnterTempRows, which refills the table when the connection or the
// listing changed, so a search always sees exactly the rows entered so far.
#include "foundation/basetype.h"
#include "platform/sys/sys_thread.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TdmSQLite;

// The temporary table of one search pane. Shared by the pane, its listing threads and
// its search jobs.
struct TSearchTempTable
{
    explicit TSearchTempTable(const QString& AName) : Name(AName) {}

    const QString Name;
    // The listing the table is for; the main thread bumps it whenever it drops a listing,
    // so writers of an older listing enter nothing more. Any thread.
    std::atomic<int32_t> Gen{0};
    // What the table holds now: the listing (Gen value) and the connection it was filled
    // on, -1 when unknown. Guarded by the database's module lock.
    int32_t FilledGen = -1;
    int32_t FilledConnectId = -1;
};

// Error numbers of EnterTempRows, as the pane's messages number them.
enum TTempTableError : int { tteNone = 0, tteCreate = 1, tteInsert = 2 };

// Any thread but the main one; takes the module lock. For listing AGen: makes the table
// hold exactly ARows (the rows entered so far), refilling it when it holds another
// listing or was filled on an older connection, then enters ANew. False when AGen is
// no longer the table's listing, or the database failed (AError says where).
// ARows is asked only for a refill, so a batch of a long listing costs no copy of it.
bool EnterTempRows(TdmSQLite& ADb, TSearchTempTable& ATable, int32_t AGen,
                   const std::function<QList<TLibraryTrack>()>& ARows, const QList<TLibraryTrack>& ANew,
                   TTempTableError& AError);

// What one listing has found, shared by its thread and the pane. Any thread.
class TFolderListing
{
public:
    TFolderListing(const QString& AFolder, int32_t AGen) : Folder(AFolder), Gen(AGen) {}

    const QString Folder;
    const int32_t Gen;

    int32_t Found() const { return FFound.load(); }
    // The rows entered in the table so far, in listing order.
    QList<TLibraryTrack> Rows() const;
    qsizetype RowCount() const;
    bool Done() const { return FDone.load(); } // the walk ended without a stop

private:
    friend class TSearchLoadFolderThrd;
    std::atomic<int32_t> FFound{0};
    std::atomic<bool> FDone{false};
    mutable std::mutex FLock;
    QList<TLibraryTrack> FRows; // guarded by FLock
};

// Walks a folder depth-first in listing order, keeps the playable files, gives each a
// track id, reads its tags and extra information into the tag cache, probes its length,
// and enters the rows into the table in batches as it goes. ADone runs (on this thread)
// when the walk ended without a stop; the pane queues it to the main thread. Stopping
// is Terminate: the thread enters nothing after the table has moved on.
class TSearchLoadFolderThrd : public TThread
{
public:
    TSearchLoadFolderThrd(std::shared_ptr<TFolderListing> AListing, std::shared_ptr<TSearchTempTable> ATable,
                          std::function<void()> ADone);
    ~TSearchLoadFolderThrd() override;

    const std::shared_ptr<TFolderListing>& Listing() const { return FListing; }

    // How many rows go to the table at once, and the longest a found row waits for it.
    static constexpr int BatchRows = 250;
    static constexpr int BatchMs = 200;

protected:
    void Execute() override;

private:
    void Walk(const QString& AFolder);
    void AddFile(const QString& APath);
    void Flush(bool AForce);

    std::shared_ptr<TFolderListing> FListing;
    std::shared_ptr<TSearchTempTable> FTable;
    std::function<void()> FDone;
    QList<TLibraryTrack> FPending;
    int64_t FLastFlush = 0;
    bool FReported = false; // a failure was shown once for this listing
};

// Listing threads still running (stopped ones included, until they have ended). Any thread.
int SearchListingsRunning();
// Tests and shutdown: waits until no listing thread runs; false on time-out.
bool WaitSearchListingsStopped(int ATimeoutMs);

// A thread that runs its jobs one at a time. Jobs capture values and lifetime tokens,
// never a pane, so a pane goes without waiting for them. Any thread.
class TSerialWorker
{
public:
    explicit TSerialWorker(const QString& AName);
    ~TSerialWorker(); // lets the running job end, drops the rest
    TSerialWorker(const TSerialWorker&) = delete;
    TSerialWorker& operator=(const TSerialWorker&) = delete;

    void Post(std::function<void()> AJob);      // after the queued jobs
    void PostFront(std::function<void()> AJob); // before them
    // Waits until the queue is empty and no job runs; false on time-out.
    bool WaitIdle(int ATimeoutMs);

private:
    void Run();

    const QString FName;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<std::function<void()>> FJobs; // guarded by FLock
    bool FBusy = false;                      // guarded by FLock
    bool FStop = false;                      // guarded by FLock
    std::thread FThread;
};

// The search panes' database worker ("SearchDbWorker") and row loader ("SearchRowLoader").
TSerialWorker& SearchDbWorker();
TSerialWorker& SearchRowLoader();
