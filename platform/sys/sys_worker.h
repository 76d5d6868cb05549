#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a worker of the queue-and-wake kind: sets its stop flag under its lock, wakes it
// and joins it (nothing when it was never started).
inline void StopWorkerThread(std::mutex& ALock, bool& AStop, std::condition_variable& AWake, std::thread& AThread)
{
    {
        std::lock_guard guard(ALock);
        AStop = true;
    }
    AWake.notify_all();
    if (AThread.joinable())
        AThread.join();
}
