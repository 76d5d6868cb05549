// The list of running generator and download jobs.
#include "station/thrd_jobs.h"

#include "foundation/qv_utils_thread.h"
#include "station/thrd_createplaylist.h"
#include "station/thrd_download.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

TJobList::TJobList() : FGuard(std::make_unique<TLifetimeGuard>()), FShared(std::make_shared<TShared>()) {}

TJobList::~TJobList()
{
    CloseAll(5000);
}

void TJobList::Run(std::function<void(TJobState&)> AWork, const char* AThreadName)
{
    auto state = std::make_shared<TJobState>();
    {
        std::lock_guard lock(FShared->Lock);
        FShared->Jobs.push_back(state);
    }
    // Not joined: the list's close aborts the jobs and waits for them a bounded time; a job
    // reaches the main thread only through calls bound to the list's guard, revoked first.
    std::thread([shared = FShared, state, work = std::move(AWork), name = QByteArray(AThreadName)] {
        pthread_setname_np(pthread_self(), name.left(15).constData());
        try {
            work(*state);
        } catch (...) {
            // A job's own errors are logged by the job; nothing leaves the thread.
        }
        std::lock_guard lock(shared->Lock);
        auto& jobs = shared->Jobs;
        jobs.erase(std::remove(jobs.begin(), jobs.end(), state), jobs.end());
        shared->Ended.notify_all();
    }).detach();
}

void TJobList::StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent)
{
    TLifetimeToken main(*FGuard);
    Run([=](TJobState& AState) { RunCreatePlaylistJob(ACmdLine, APreset, AEvent, AState, main); },
        "CreatePlaylistThrd");
}

void TJobList::StartDownloadJob(const QString& ACmd)
{
    TLifetimeToken main(*FGuard);
    Run([=](TJobState& AState) { RunDownloadJob(ACmd, AState, main); }, "DownloadThrd");
}

bool TJobList::CloseAll(int AWaitMs)
{
    // First: a job waiting for the main thread returns at once and places nothing.
    FGuard->Revoke();
    std::unique_lock lock(FShared->Lock);
    for (const auto& job : FShared->Jobs) {
        job->Abort = true;
        if (const pid_t pid = job->Process.load(); pid > 0)
            ::kill(pid, SIGKILL);
    }
    return FShared->Ended.wait_for(lock, std::chrono::milliseconds(AWaitMs),
                                   [this] { return FShared->Jobs.empty(); });
}

int TJobList::RunningCount() const
{
    std::lock_guard lock(FShared->Lock);
    return int(FShared->Jobs.size());
}

TJobList& ProgramJobs()
{
    // Never freed: a job still running at exit holds only the shared part.
    static TJobList* jobs = new TJobList;
    return *jobs;
}
