#include "library/sv_threadcheck.h"

#include "platform/sys/sys_thread.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> GRecording{false};
std::mutex GRecorderLock;
TMainThreadCallRecorder GRecorder; // guarded by GRecorderLock

} // namespace

void SetMainThreadCallRecorder(TMainThreadCallRecorder ARecorder)
{
    std::lock_guard lock(GRecorderLock);
    GRecording = bool(ARecorder);
    GRecorder = std::move(ARecorder);
}

void NoteMainThreadCall(const char* AWhat)
{
    if (!GRecording.load(std::memory_order_relaxed) || !TThread::IsMainThread())
        return;
    TMainThreadCallRecorder recorder;
    {
        std::lock_guard lock(GRecorderLock);
        recorder = GRecorder;
    }
    if (recorder)
        recorder(AWhat);
}
