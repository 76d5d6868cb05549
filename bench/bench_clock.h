#pragma once

// CPU time of the calling thread, in milliseconds: what a benchmark's own work cost.
#include <time.h>

inline double ThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

#include <sys/resource.h>

// CPU time (user and system) of RUSAGE_SELF, RUSAGE_CHILDREN or RUSAGE_THREAD, in milliseconds.
inline double ProcessCpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}
