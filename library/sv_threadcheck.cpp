#include "library/sv_threadcheck.h"

#include "platform/sys/sys_thread.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> GRecording{false};
std::mutex GLock;
TMainThreadCallRecorder GRecorder; // guarded by GLock

} // namespace

void SetMainThreadCallRecorder(TMainThreadCallRecorder ARecorder)
{
    std::lock_guard lock(GLock);
    GRecording = bool(ARecorder);
    GRecorder = std::move(ARecorder);
}

void NoteMainThreadCall(const char* AWhat)
{
    if (!GRecording.load(std::memory_order_relaxed) || !TThread::IsMainThread())
        return;
    TMainThreadCallRecorder recorder;
    {
        std::lock_guard lock(GLock);
        recorder = GRecorder;
    }
    if (recorder)
        recorder(AWhat);
}
