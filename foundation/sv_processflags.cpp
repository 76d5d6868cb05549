/*
 * Keeps each switch and the window handle in its own std::atomic behind a getter and a setter, so
 * a thread reads a whole value without a lock; two values read in turn are not a joint snapshot.
 */
#include "foundation/sv_processflags.h"

#include <atomic>

namespace {
std::atomic<bool> GProgramClosing{false};
std::atomic<bool> GVoiceOverEnabled{true};
std::atomic<bool> GResumePointInUse{false};
std::atomic<HWND> GSVWndHandle{0};
} // namespace

bool ProgramClosing()
{
    return GProgramClosing.load();
}

void SetProgramClosing(bool AValue)
{
    GProgramClosing.store(AValue);
}

bool VoiceOverEnabled()
{
    return GVoiceOverEnabled.load();
}

void SetVoiceOverEnabled(bool AEnabled)
{
    GVoiceOverEnabled.store(AEnabled);
}

HWND SVWndHandle()
{
    return GSVWndHandle.load();
}

void SetSVWndHandle(HWND AWnd)
{
    GSVWndHandle.store(AWnd);
}

bool ResumePointInUse()
{
    return GResumePointInUse.load();
}

void SetResumePointInUse(bool AValue)
{
    GResumePointInUse.store(AValue);
}
