// Worker threads and events.
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs small lambdas on TThread workers to check starting, naming, waiting, termination,
// exceptions and self-freeing, then tries the reset modes of TEvent and real-time scheduling.
// TFnThread passes itself to the function it was given, so that a body can poll Terminated() and
// leave its loop. Results come back through captured locals; the plain ones are read only after
// WaitFor has returned, the others are atomic.
class TFnThread : public TThread
{
public:
    TFnThread(const QString& name, std::function<void(TFnThread&)> body, std::atomic<bool>* freed = nullptr)
        : TThread(name), FBody(std::move(body)), FFreed(freed)
    {
    }
    ~TFnThread() override
    {
        // The wait belongs here and not in a base destructor: FBody is destroyed as soon as this
        // body ends, and a running Execute would still be using it.
        TerminateAndWait();
        if (FFreed)
            *FFreed = true;
    }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFnThread&)> FBody;
    // Not owned, and null when the test does not watch for the destructor.
    std::atomic<bool>* FFreed;
};

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TEST(Thread, RunsExecuteOnANamedThreadAndWaitsForIt)
{
    std::string name;
    // Starts as true, so the false expected below also proves that the body ran.
    bool main = true;
    TFnThread t("LogWriter", [&](TFnThread&) {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        main = TThread::IsMainThread();
    });
    EXPECT_FALSE(t.Started());
    EXPECT_EQ(t.WaitFor(0), wrSignaled) << "a thread never started is not waited for";
    t.Start();
    t.Start(); // a second start does nothing
    EXPECT_EQ(t.WaitFor(), wrSignaled);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(name, "LogWriter");
    EXPECT_FALSE(main);
    EXPECT_TRUE(TThread::IsMainThread());
}

TEST(Thread, LongNamesAreCutToWhatTheSystemKeeps)
{
    std::string name;
    TFnThread t("ThreadBackgroundTerminate", [&](TFnThread&) {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    });
    t.Start();
    t.WaitFor();
    // Linux keeps 15 characters of a thread name plus the closing null, so the 25 given here lose
    // their last ten; Name() still returns them all.
    EXPECT_EQ(name, "ThreadBackgroun");
    EXPECT_EQ(t.Name(), "ThreadBackgroundTerminate");
}

TEST(Thread, TerminateSetsTheFlagExecuteWatches)
{
    std::atomic<int> loops{0};
    TFnThread t("Worker", [&](TFnThread& self) {
        while (!self.Terminated()) {
            ++loops;
            SleepMs(5);
        }
    });
    t.Start();
    // Once the loop has counted, Execute is known to be running, so the time-out below comes from
    // a live thread.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return loops > 0; }));
    EXPECT_EQ(t.WaitFor(100), wrTimeout);
    EXPECT_FALSE(t.Finished());
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    EXPECT_EQ(t.WaitFor(5000), wrSignaled);
}

TEST(Thread, AnExceptionInExecuteIsCaughtAndKept)
{
    TFnThread t("Thrower", [](TFnThread&) { throw std::runtime_error("disk on fire"); });
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.FatalException(), "disk on fire");
}

TEST(Thread, AFreeOnTerminateThreadFreesItselfAndItsEventStaysValid)
{
    std::atomic<bool> freed{false};
    auto* t = new TFnThread(
        "SelfFree", [](TFnThread&) { SleepMs(50); }, &freed);
    t->FreeOnTerminate = true;
    // Taken before Start, because afterwards the thread may delete itself at any moment and t must
    // not be touched. The shared pointer keeps the event alive beyond the thread.
    const std::shared_ptr<TEvent> done = t->FinishedEvent();
    t->Start();
    EXPECT_EQ(done->WaitFor(5000), wrSignaled);
    // The finished event does not mean that the destructor is through, so the flag is polled for
    // about a second, 500 times 2 ms.
    for (int i = 0; i < 500 && !freed; ++i)
        SleepMs(2);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(done->IsSet());
}

TEST(Thread, FreeingARunningThreadStopsItFirst)
{
    std::atomic<bool> ended{false};
    {
        TFnThread t("Stopper", [&](TFnThread& self) {
            while (!self.Terminated())
                SleepMs(2);
            // Set after the loop, so it is true past the scope only if the destructor both asked
            // the body to stop and waited for it.
            ended = true;
        });
        t.Start();
        SleepMs(20);
    }
    EXPECT_TRUE(ended);
}

TEST(Event, ManualAndAutomaticReset)
{
    // The first argument selects manual reset, the second the initial state. A manual event stays
    // set through two waits until ResetEvent; the automatic one below is used up by its first
    // wait.
    TEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(0), wrTimeout);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_FALSE(manual.IsSet());

    TEvent automatic(false, true);
    EXPECT_EQ(automatic.WaitFor(0), wrSignaled);
    EXPECT_EQ(automatic.WaitFor(0), wrTimeout);

    TEvent later;
    QElapsedTimer clock;
    clock.start();
    std::thread setter([&] {
        SleepMs(50);
        later.SetEvent();
    });
    EXPECT_EQ(later.WaitFor(INFINITE), wrSignaled);
    // The clock starts before the setter sleeps its 50 ms, so a shorter time would mean that the
    // wait returned before the event was set; 10 ms are left for rounding.
    EXPECT_GE(clock.elapsed(), 40);
    setter.join();
    clock.restart();
    TEvent never;
    EXPECT_EQ(never.WaitFor(60), wrTimeout);
    EXPECT_GE(clock.elapsed(), 55);
}

// Where allowed, the calling thread alone runs first-in, first-out; a program it starts begins at
// normal scheduling. Where not, it says why and keeps its scheduling.
TEST(Thread, RealTimeReachesTheCallingThreadOnlyAndNeverTheProgramsItStarts)
{
    std::atomic<int> policy{-1}, priority{-1}, childPolicy{-1}, err{0};
    std::atomic<bool> raised{false};
    std::thread t([&] {
        raised = TThread::RaiseToRealTime(10);
        // Copied at once, since later calls may change errno; it is looked at only if the raise
        // failed.
        err = errno;
        sched_param p{};
        int pol = 0;
        pthread_getschedparam(pthread_self(), &pol, &p);
        policy = pol;
        priority = p.sched_priority;
        const pid_t child = fork();
        // The exit status carries the child's policy back to the parent; -1 stands for a child
        // that did not exit normally.
        if (child == 0)
            _exit(sched_getscheduler(0));
        int status = 0;
        waitpid(child, &status, 0);
        childPolicy = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    t.join();
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER); // the test's own thread
    EXPECT_EQ(childPolicy, SCHED_OTHER);
    if (!raised) {
        EXPECT_EQ(err, EPERM);
        EXPECT_EQ(policy, SCHED_OTHER);
        GTEST_SKIP() << "real-time scheduling is not allowed here";
    }
    // The policy is reported together with its reset-on-fork flag, and that flag is what starts
    // the forked child at SCHED_OTHER.
    EXPECT_EQ(policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(priority, 10);
}
