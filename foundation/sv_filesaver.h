#pragma once

// The one thread that writes playlist and settings files in the background, and the order
// rule every write of such a file keeps: writes of one file never overlap, a newer
// write is never overwritten by an older one, and a write queued for a file is
// dropped when a newer one comes (queued or done at once on the caller's thread).

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TPlaylistFileSaver
{
public:
    // A background write: runs on the saver's thread, catches and reports its own errors.
    using TJob = std::function<void()>;

    TPlaylistFileSaver() = default;
    ~TPlaylistFileSaver(); // runs what is still queued, then stops its thread
    TPlaylistFileSaver(const TPlaylistFileSaver&) = delete;
    TPlaylistFileSaver& operator=(const TPlaylistFileSaver&) = delete;

    // Queues AJob as the newest write of AFile; a write of AFile still queued is
    // dropped in its favour. Returns at once. Thread-safe.
    void Post(const QString& AFile, TJob AJob);
    // Runs AWrite on the calling thread as the newest write of AFile: a queued write of
    // AFile is dropped, one under way is waited for, and none starts until AWrite is
    // over. Exceptions of AWrite reach the caller. Thread-safe, blocking.
    void WriteNow(const QString& AFile, const std::function<void()>& AWrite);
    // Waits until every queued write is done. Thread-safe, blocking; not from a job.
    void Flush();

private:
    struct TQueued
    {
        QString File;
        TJob Job;
    };
    void Run();
    bool Held(const QString& AFile) const; // FLock held

    std::mutex FLock;
    std::condition_variable FWake;    // the thread: work queued, a file released, or stop
    std::condition_variable FChanged; // waiters: a write ended
    std::deque<TQueued> FQueue;       // guarded by FLock; one entry a file at most
    QString FRunning;                 // guarded by FLock; the file the thread writes, or empty
    bool FBusy = false;               // guarded by FLock; the thread runs a job
    std::vector<QString> FHeld;       // guarded by FLock; files written now by WriteNow callers
    bool FStop = false;               // guarded by FLock
    std::thread FThread;              // started by the first Post
};

// The process's saver.
TPlaylistFileSaver& PlaylistFileSaver();

// Queues ABytes as the newest write of AFile on the process's saver (WriteFileAtomic, mode
// 0600 with APrivate). The outcome is noted, never shown in a box: NoteSaved, or
// NoteSaveFailed with AErrorText of the error. ABackup: a written file is then copied to its
// ".bak" (BackupFileNoted).
void PostFileWrite(const QString& AFile, QByteArray ABytes, std::function<QString(const std::exception&)> AErrorText,
                   bool ABackup = false, bool APrivate = false);
