#pragma once

// CPU time of the calling thread, in milliseconds: what a benchmark's own work cost.
#include <time.h>

inline double ThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
