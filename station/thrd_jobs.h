#pragma once

// The playlist-generator and download jobs: short-lived worker threads that the
// command interpreter starts ("generate", "download"). Each job frees itself when it
// ends; the list only lets the close sequence end them within a bounded wait. A job
// reaches the main thread only through calls bound to the list's lifetime, and after
// ProgramClosing it places and logs nothing.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

class TLifetimeGuard;
class TSchedule;

class TJobList
{
public:
    TJobList();
    ~TJobList(); // CloseAll(5000)
    TJobList(const TJobList&) = delete;
    TJobList& operator=(const TJobList&) = delete;

    // The generator's job for AEvent (null: none): runs ACmdLine, places its playlist.
    void StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent);
    // The download job for the whole command text ("download ...").
    void StartDownloadJob(const QString& ACmd);

    // Close sequence, main thread: no job reaches the main thread any more; running
    // generators are killed, downloads aborted; waits at most AWaitMs for them to end.
    // True when every job ended in time.
    bool CloseAll(int AWaitMs);
    int RunningCount() const;

    // One job's shared state, as its thread and the list see it.
    struct TJobState
    {
        std::atomic<bool> Abort{false};
        std::atomic<pid_t> Process{0}; // a running generator, 0 when none
    };

    // What the list and its threads share; it outlives the list while a thread runs.
    struct TShared
    {
        std::mutex Lock;
        std::condition_variable Ended;
        std::vector<std::shared_ptr<TJobState>> Jobs; // guarded by Lock
    };

private:
    void Run(std::function<void(TJobState&)> AWork, const char* AThreadName);

    std::unique_ptr<TLifetimeGuard> FGuard; // the main-thread calls of the jobs are bound to it
    std::shared_ptr<TShared> FShared;
};

// The program's jobs: the command interpreter starts them here, the close sequence
// ends them (CloseAll) after ProgramClosing is set. Main thread.
TJobList& ProgramJobs();
