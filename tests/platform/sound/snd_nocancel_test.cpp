// A cancellation held off by TSndNoCancel ends the thread once the scope's work is done.
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "platform/sound/snd_nocancel.h"

namespace {
std::atomic<int> GStage{0};

void* CancelledInsideTheScope(void*)
{
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr); // as JACK's process threads
    {
        const TSndNoCancel hold;
        GStage = 1;
        while (GStage != 2)
            sched_yield();
        GStage = 3; // the work goes on whole, though the cancel has come
    }
    GStage = 4; // never: the cancel acts as the scope ends
    return nullptr;
}
} // namespace

TEST(SndNoCancel, AnAsynchronousCancelWaitsForTheScopeAndThenEndsTheThread)
{
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, CancelledInsideTheScope, nullptr), 0);
    while (GStage != 1)
        sched_yield();
    ASSERT_EQ(pthread_cancel(t), 0);
    GStage = 2;
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_EQ(GStage.load(), 3); // ended by the cancel, at the scope's end, and the program lives on
}
