#pragma once

// A waitable event (manual or automatic reset), the stand-in for Windows event
// handles. Shared through std::shared_ptr where a waiter may outlive the object
// that signals it.
#include <condition_variable>
#include <mutex>

enum TWaitResult { wrSignaled, wrTimeout };

constexpr int INFINITE = -1; // any negative wait means "without limit"

class TEvent
{
public:
    explicit TEvent(bool ManualReset = true, bool InitialState = false)
        : FManualReset(ManualReset), FSignaled(InitialState)
    {
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Waits at most Timeout ms (negative: without limit). An automatic-reset event
    // is reset by the wait that sees it signalled.
    TWaitResult WaitFor(int Timeout = INFINITE);

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    const bool FManualReset;
    bool FSignaled;
};
