#pragma once

// Holds off thread cancellation for one scope. JACK cancels a process thread that does not
// end its cycle in time (on deactivation); a cancellation inside our callback would unwind
// the mixer half-way. Held, it takes effect when the scope ends: at once there when the
// thread cancels asynchronously (JACK's threads do), as an unwinding that leaves through
// this destructor, so it must be allowed to (from a noexcept destructor it would end the
// program). The scope's work is whole by then. Costs no system call.
#include <pthread.h>

class TSndNoCancel
{
public:
    TSndNoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &FOld); }
    ~TSndNoCancel() noexcept(false) { pthread_setcancelstate(FOld, nullptr); }
    TSndNoCancel(const TSndNoCancel&) = delete;
    TSndNoCancel& operator=(const TSndNoCancel&) = delete;

private:
    int FOld = PTHREAD_CANCEL_ENABLE;
};
