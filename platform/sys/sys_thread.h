#pragma once

// The worker-thread class the program's threads derive from, after the Delphi
// TThread: a named thread that runs Execute once, with a terminate flag, WaitFor,
// free-on-terminate and a "finished" event that outlives the object.
//
// A thread is created suspended; Start runs it. Execute must watch Terminated()
// and return soon after it turns true. An exception that leaves Execute is caught
// and logged (it never crosses the thread's edge) and kept in FatalException().
#include "platform/sys/sys_event.h"

#include <QString>
#include <atomic>
#include <memory>

class TThread
{
public:
    explicit TThread(const QString& Name = QString());
    // A started thread that has not ended is terminated and waited for. A class
    // whose Execute uses its own members must stop the thread in its own
    // destructor (TerminateAndWait), since they are gone before this one runs.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start(); // once; later calls do nothing
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinishedEvent->IsSet(); }
    // Waits until Execute has returned; at once for a thread never started.
    // Timeout in ms, negative = without limit. Never call it from the thread itself.
    TWaitResult WaitFor(int Timeout = INFINITE);
    void TerminateAndWait();
    // Set when Execute has returned; stays valid after the object is freed.
    std::shared_ptr<TEvent> FinishedEvent() const { return FFinishedEvent; }

    // Read when Execute returns: the thread then frees itself (the creator must not
    // touch it after Start, except through FinishedEvent()).
    std::atomic<bool> FreeOnTerminate{false};

    const QString& Name() const { return FName; }
    void SetName(const QString& Name) { FName = Name; } // before Start
    QString FatalException() const;

    // Names the calling thread for debuggers and `ps -L` (the system keeps 15 bytes).
    static void NameThreadForDebugging(const QString& Name);
    // Puts the calling thread under first-in, first-out real-time scheduling at APriority
    // (1-99) where the system allows it (root, or RLIMIT_RTPRIO), so that programs of normal
    // priority never keep it waiting; processes it starts begin at normal scheduling. False,
    // with errno set, where it is not allowed: the thread keeps its nice value.
    static bool RaiseToRealTime(int APriority);
    // True on the process's main thread (the one that runs the Qt event loop).
    static bool IsMainThread();

protected:
    virtual void Execute() = 0;

private:
    static void Run(TThread* self);

    QString FName;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::shared_ptr<TEvent> FFinishedEvent = std::make_shared<TEvent>(true, false);
    QString FFatalException; // written by the thread before FinishedEvent is set
};
