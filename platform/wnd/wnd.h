#pragma once

// Message windows on the Qt event loop: the program's stand-in for hidden
// windows, window messages and window timers.
//
// A window belongs to the thread that allocates it; that thread must run a Qt
// event loop (the main thread, or a QThread in exec()), which delivers the
// window's posted messages and timers to its handler. Handles are integers from
// a process-wide registry and are never reused, so a message for a window that
// is gone is dropped and never reaches freed memory.
#include "platform/wnd/wnd_types.h"

#include <functional>

// The window procedure. `handled` starts true; a handler that leaves a message
// alone sets it false, and the message then answers 0 (the default processing).
using TWndHandler = std::function<LRESULT(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled)>;

// Creates a window on the calling thread. Never returns 0.
HWND AllocateHWnd(TWndHandler Handler);
// Frees the window: its queued messages are dropped, its timers stop, and a thread
// waiting in SendMessage for it returns 0. Call it on the window's thread; a handler
// may free its own window. Unknown handles and 0 are ignored.
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);

// Queues a message for the window's thread and returns at once; callable from any
// thread, the sound library's own threads among them (a short lock, no waiting).
// False for an unknown handle.
bool PostMessage(HWND Wnd, UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0);
// On the window's thread it calls the handler directly. From another thread it
// waits for the window's thread to answer, and meanwhile answers messages sent to
// the caller's own windows (so two threads sending to each other do not lock up).
// Returns 0 at once, or as soon as it happens while waiting, when the window is
// unknown or freed, or the program is closing.
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0);

// The same two calls with an origin that the handler can read through MessageOrigin()
// while it runs: platform/ipc passes the sending process's id. Plain posts and sends
// have origin 0.
bool PostMessageFrom(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, int64_t Origin);
LRESULT SendMessageFrom(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, int64_t Origin);
// The origin of the message the calling thread's handler is answering; 0 outside a
// handler and for messages without one.
int64_t MessageOrigin();

// Window timers: WM_TIMER with wParam = the id, lParam 0, delivered on the window's
// thread every `Elapse` ms. Setting an id again restarts it with the new interval.
// SetTimer returns the id, or 0 for an unknown window or an id of 0; KillTimer
// whether there was such a timer. Both may be called from any thread; off the
// window's thread they take effect shortly after, and KillTimer answers true for
// any window that exists.
UINT_PTR SetTimer(HWND Wnd, UINT_PTR IDEvent, UINT Elapse);
bool KillTimer(HWND Wnd, UINT_PTR IDEvent);

// The process-wide closing flag, set when the program shuts down: from then on
// SendMessage across threads fails fast instead of waiting for a thread that may
// never answer again. Waiting senders return at once. Set by itself when the
// application's main loop ends.
void SetApplicationClosing(bool Closing = true);
bool ApplicationClosing();

// A message window owned by an object (form, engine, controller): allocated in the
// constructor on the current thread, freed in the destructor.
class TMessageWindow
{
public:
    explicit TMessageWindow(TWndHandler Handler) : FHandle(AllocateHWnd(std::move(Handler))) {}
    ~TMessageWindow() { DeallocateHWnd(FHandle); }
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const { return FHandle; }
    bool Post(UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return PostMessage(FHandle, Msg, wParam, lParam);
    }

private:
    HWND FHandle;
};
