// A worker thread per output that runs its jobs in order.
#include "services/sv_writer.h"

#include "platform/sys/sys_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Runs posted jobs one at a time on a worker thread that shares this state with the writer object.
// Post puts a job into Waiting and wakes Loop, which takes the front one and runs it with the lock
// released, so posting is possible meanwhile. The one condition variable also wakes WaitIdle and
// Shutdown when a job ends. RequestStop empties the queue and makes Loop return after the current
// job; Shutdown then joins the thread or, after its time-out, detaches it.
struct TOrderedWriter::TState
{
    QString Name;
    TPolicy Policy = wpNewestOnly;
    int MaxWaiting = 1;
    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    std::deque<TJob> Waiting;        // guarded by Lock
    bool Running = false;            // guarded by Lock
    std::chrono::steady_clock::time_point RunStart; // guarded by Lock
    bool Stopping = false;           // guarded by Lock
    int DroppedCount = 0;            // guarded by Lock
    std::atomic<bool> Abort{false};
    std::thread Thread;

    void Loop()
    {
        for (;;) {
            TJob job;
            {
                std::unique_lock g(Lock);
                Changed.wait(g, [&] { return Stopping || !Waiting.empty(); });
                if (Stopping)
                    return;
                job = std::move(Waiting.front());
                Waiting.pop_front();
                // Set under the same lock as the pop, so WaitIdle cannot see an empty queue and an
                // idle worker while a job is between the two.
                Running = true;
                RunStart = std::chrono::steady_clock::now();
            }
            try {
                job(Abort);
            } catch (...) {
                // A job reports its own errors; nothing may leave the thread.
            }
            {
                std::lock_guard g(Lock);
                Running = false;
            }
            Changed.notify_all();
        }
    }
};

TOrderedWriter::TOrderedWriter(const QString& AName, TPolicy APolicy, int AMaxWaiting)
    : FState(std::make_shared<TState>())
{
    FState->Name = AName;
    FState->Policy = APolicy;
    // At least 1: with 0 the loop in Post would pop from an empty deque.
    FState->MaxWaiting = std::max(1, AMaxWaiting);
    // The thread holds its own reference, so a detached worker can outlive the writer object.
    std::shared_ptr<TState> s = FState;
    FState->Thread = std::thread([s] {
        TThread::NameThreadForDebugging(s->Name);
        s->Loop();
    });
}

TOrderedWriter::~TOrderedWriter()
{
    Shutdown(0);
}

int TOrderedWriter::Post(TJob AJob)
{
    int pushedOut = 0;
    {
        std::lock_guard g(FState->Lock);
        // A job refused after the stop counts as the one pushed out.
        if (FState->Stopping)
            return 1;
        if (FState->Policy == wpNewestOnly) {
            pushedOut = int(FState->Waiting.size());
            FState->Waiting.clear();
        } else {
            // With MaxWaiting 3 and three jobs waiting, the oldest goes, the new one joins the
            // back and the result is 1.
            while (int(FState->Waiting.size()) >= FState->MaxWaiting) {
                FState->Waiting.pop_front();
                ++FState->DroppedCount;
                ++pushedOut;
            }
        }
        FState->Waiting.push_back(std::move(AJob));
    }
    FState->Changed.notify_all();
    return pushedOut;
}

int64_t TOrderedWriter::RunningMs() const
{
    std::lock_guard g(FState->Lock);
    if (!FState->Running)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 FState->RunStart)
        .count();
}

int TOrderedWriter::Dropped() const
{
    std::lock_guard g(FState->Lock);
    return FState->DroppedCount;
}

bool TOrderedWriter::WaitIdle(int ATimeoutMs) const
{
    std::unique_lock g(FState->Lock);
    return FState->Changed.wait_for(g, std::chrono::milliseconds(ATimeoutMs),
                                    [&] { return FState->Waiting.empty() && !FState->Running; });
}

int TOrderedWriter::RequestStop()
{
    std::lock_guard g(FState->Lock);
    const int dropped = int(FState->Waiting.size());
    FState->Waiting.clear();
    FState->Stopping = true;
    // Read by the running job without the lock, hence atomic.
    FState->Abort = true;
    FState->Changed.notify_all();
    return dropped;
}

int TOrderedWriter::Shutdown(int ATimeoutMs)
{
    int notDone = RequestStop();
    bool stillRunning = false;
    {
        std::unique_lock g(FState->Lock);
        // Already joined or detached, as when the destructor follows an explicit Shutdown.
        if (!FState->Thread.joinable())
            return 0;
        if (!FState->Changed.wait_for(g, std::chrono::milliseconds(std::max(0, ATimeoutMs)),
                                      [&] { return !FState->Running; })) {
            // Two jobs dropped and one still running after the time-out give 3.
            ++notDone;
            stillRunning = true;
        }
    }
    if (stillRunning)
        FState->Thread.detach(); // owns its state; ends when the job does
    else
        FState->Thread.join();
    return notDone;
}
