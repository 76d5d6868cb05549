#pragma once

// Holds off thread cancellation for one scope. JACK cancels a process thread that does not
// end its cycle in time (on deactivation); a cancellation inside our callback would unwind
// the mixer half-way, or end the program at a frame that cannot be unwound. Held, it takes
// effect at JACK's next cancellation point, outside our code. Costs no system call.
#include <pthread.h>

class TSndNoCancel
{
public:
    TSndNoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &FOld); }
    ~TSndNoCancel() { pthread_setcancelstate(FOld, nullptr); }
    TSndNoCancel(const TSndNoCancel&) = delete;
    TSndNoCancel& operator=(const TSndNoCancel&) = delete;

private:
    int FOld = PTHREAD_CANCEL_ENABLE;
};
