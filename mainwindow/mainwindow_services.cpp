/*
 * Keeps the process-wide links to the main window in atomics behind plain functions, so other
 * threads read them without a lock; the services object is only pointed to, not owned.
 */
#include "mainwindow/mainwindow_services.h"

#include <atomic>

namespace {
std::atomic<TMainWindowServices*> GMainWindowServices{nullptr};
// Read from worker threads (library builds, engines), set on the main thread.
std::atomic<bool> GProgramClosing{false};
std::atomic<bool> GVoiceOverEnabled{true};
std::atomic<HWND> GSVWndHandle{0};
} // namespace

TMainWindowServices* MainWindowServices()
{
    return GMainWindowServices.load(std::memory_order_acquire);
}

void SetMainWindowServices(TMainWindowServices* AServices)
{
    // Pairs with the acquire load above: a thread that sees the pointer also sees the object's
    // finished construction.
    GMainWindowServices.store(AServices, std::memory_order_release);
}

bool ProgramClosing()
{
    return GProgramClosing.load();
}

void SetProgramClosing()
{
    GProgramClosing.store(true);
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
