/*
 * Keeps the state in a flag under a mutex, with a condition variable to wake waiters, so a signal
 * set before the wait begins is not lost.
 */
#include "platform/sys/sys_event.h"

#include <chrono>

void TEvent::SetEvent()
{
    {
        std::lock_guard lk(FLock);
        FSignaled = true;
    }
    if (FManualReset)
        FChanged.notify_all();
    else
        FChanged.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard lk(FLock);
    FSignaled = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard lk(FLock);
    return FSignaled;
}

TWaitResult TEvent::WaitFor(int Timeout)
{
    std::unique_lock lk(FLock);
    if (Timeout < 0)
        FChanged.wait(lk, [this] { return FSignaled; });
    else if (!FChanged.wait_for(lk, std::chrono::milliseconds(Timeout), [this] { return FSignaled; }))
        return wrTimeout;
    // Still under the lock, so one signal lets only one waiter through.
    if (!FManualReset)
        FSignaled = false;
    return wrSignaled;
}
