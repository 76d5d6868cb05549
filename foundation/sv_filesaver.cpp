// The background writer of playlist and settings files.
#include "foundation/sv_filesaver.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/sv_savestatus.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

// Lets the worker finish the queue before joining it: Run returns only when FStop is set and the
// queue is empty, so a write posted earlier is still carried out.
TPlaylistFileSaver::~TPlaylistFileSaver()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

// The caller must hold FLock, as other threads change FHeld.
bool TPlaylistFileSaver::Held(const QString& AFile) const
{
    return std::find(FHeld.begin(), FHeld.end(), AFile) != FHeld.end();
}

void TPlaylistFileSaver::Post(const QString& AFile, TJob AJob)
{
    {
        std::lock_guard lock(FLock);
        // A job still waiting for the same file is replaced in its place, so only the newest
        // content is written. A job already running has left the queue, so the new one becomes an
        // entry of its own.
        auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const TQueued& q) { return q.File == AFile; });
        if (it != FQueue.end())
            it->Job = std::move(AJob);
        else
            FQueue.push_back({AFile, std::move(AJob)});
        // Started by the first post, under the lock, so two callers cannot both start a worker.
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FWake.notify_all();
}

// Runs AWrite in the calling thread: drops the write still queued for the file, waits out a
// running one, then holds the name so that Run passes over later posts for it. AWrite must not
// call WriteNow for the same file, as it would wait for its own hold.
void TPlaylistFileSaver::WriteNow(const QString& AFile, const std::function<void()>& AWrite)
{
    TJob dropped; // destroyed outside the lock
    {
        std::unique_lock lock(FLock);
        auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const TQueued& q) { return q.File == AFile; });
        if (it != FQueue.end()) {
            dropped = std::move(it->Job);
            FQueue.erase(it);
            FChanged.notify_all(); // Flush may be waiting for this entry
        }
        // FBusy too: an empty file name is a name like any other, not "none running".
        FChanged.wait(lock, [&] { return !(FBusy && FRunning == AFile) && !Held(AFile); });
        FHeld.push_back(AFile);
    }
    // Releasing in a destructor ends the hold even when AWrite throws. It wakes the worker for
    // posts kept back meanwhile, and other WriteNow callers waiting for the name.
    struct TRelease
    {
        TPlaylistFileSaver& S;
        const QString& File;
        ~TRelease()
        {
            {
                std::lock_guard lock(S.FLock);
                S.FHeld.erase(std::find(S.FHeld.begin(), S.FHeld.end(), File));
            }
            S.FWake.notify_all();
            S.FChanged.notify_all();
        }
    } release{*this, AFile};
    AWrite();
}

void TPlaylistFileSaver::Flush()
{
    std::unique_lock lock(FLock);
    // A job must not call Flush, because FBusy stays set until that job returns.
    FChanged.wait(lock, [this] { return FQueue.empty() && !FBusy; });
}

void TPlaylistFileSaver::Run()
{
    pthread_setname_np(pthread_self(), "PlaylistSave");
    std::unique_lock lock(FLock);
    for (;;) {
        auto next = FQueue.end();
        FWake.wait(lock, [&] {
            next = std::find_if(FQueue.begin(), FQueue.end(), [this](const TQueued& q) { return !Held(q.File); });
            return next != FQueue.end() || (FStop && FQueue.empty());
        });
        if (next == FQueue.end())
            return;
        TQueued job = std::move(*next);
        FQueue.erase(next);
        // Set before the lock is released, so WriteNow cannot find the file neither queued nor
        // running while its job is under way.
        FRunning = job.File;
        FBusy = true;
        lock.unlock();
        try {
            job.Job();
        } catch (...) {
            // Jobs report their own errors; nothing leaves this thread.
        }
        job.Job = nullptr; // the job's copy of the playlist goes here, outside the lock
        lock.lock();
        FRunning.clear();
        FBusy = false;
        FChanged.notify_all();
    }
}

TPlaylistFileSaver& PlaylistFileSaver()
{
    static TPlaylistFileSaver saver;
    return saver;
}

void PostFileWrite(const QString& AFile, QByteArray ABytes, std::function<QString(const std::exception&)> AErrorText,
                   bool ABackup, bool APrivate)
{
    PlaylistFileSaver().Post(AFile,
                             [AFile, bytes = std::move(ABytes), errorText = std::move(AErrorText), ABackup, APrivate] {
                                 try {
                                     WriteFileAtomic(AFile, bytes, APrivate);
                                 } catch (const std::exception& e) {
                                     NoteSaveFailed(AFile, errorText(e));
                                     // Returning here keeps a failed write from being noted as
                                     // saved or backed up.
                                     return;
                                 }
                                 NoteSaved(AFile);
                                 if (ABackup)
                                     BackupFileNoted(AFile);
                             });
}
