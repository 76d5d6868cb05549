#pragma once

// One worker thread per output that runs its jobs one after another, in the order they
// were posted. Either only the newest waiting job is kept (a newer one replaces it, so
// an older job never runs after a newer one), or waiting jobs form a bounded queue
// whose oldest job is dropped when a new one finds it full.
//
// Threading: Post, RunningMs, Dropped and WaitIdle from any thread; the jobs run on the
// writer's own thread; Shutdown from one thread, once.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TOrderedWriter
{
public:
    // AAbort turns true when the writer shuts down: a transfer should end soon.
    using TJob = std::function<void(const std::atomic<bool>& AAbort)>;
    enum TPolicy { wpNewestOnly, wpQueue };

    TOrderedWriter(const QString& AName, TPolicy APolicy, int AMaxWaiting = 1);
    ~TOrderedWriter(); // Shutdown(0) when not done yet

    // Queues the job; the number of jobs it pushed out (replaced or dropped), 0 or 1.
    int Post(TJob AJob);
    // How long the running job has run; 0 when idle.
    int64_t RunningMs() const;
    // Jobs dropped from a full queue so far (replaced newest-only jobs do not count).
    int Dropped() const;
    // Waits until nothing waits or runs; false on time-out (for tests and the close).
    bool WaitIdle(int ATimeoutMs) const;
    // Drops the waiting jobs and raises the abort flag without waiting; their number.
    int RequestStop();
    // Drops the waiting jobs, raises the abort flag and waits up to ATimeoutMs for the
    // running one. Returns the jobs not done: the waiting ones, plus the running one
    // when it has not finished by then (its thread is left to end on its own).
    int Shutdown(int ATimeoutMs);

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
