// The ordered writer: newest-only and bounded-queue policies, order, and the close.
#include "services/sv_writer.h"

#include "support/test_util.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Checks a writer that runs posted jobs in order, under a policy that keeps the newest waiting job
// and one that keeps a bounded queue. One test holds the first job back while six more are posted,
// then reads the surviving order from this locked list, filled by the jobs. The other closes a
// writer with work pending and checks the counts of unfinished jobs.
struct TLog
{
    std::mutex Lock;
    QList<int> Done;
    void Add(int AValue)
    {
        std::lock_guard g(Lock);
        Done << AValue;
    }
};

TEST(OrderedWriter, PoliciesKeepOrderAndDropAsTold)
{
    for (const bool newestOnly : {true, false}) {
        SCOPED_TRACE(newestOnly ? "newest only" : "queue of 3");
        TOrderedWriter w("test", newestOnly ? TOrderedWriter::wpNewestOnly : TOrderedWriter::wpQueue, 3);
        TLog log;
        std::atomic<bool> release{false};
        w.Post([&](const std::atomic<bool>&) {
            TestUtil::WaitUntil([&] { return release.load(); });
            log.Add(0);
        });
        // Job 0 must be running before the loop posts, or it would still be waiting and could be
        // pushed out itself.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w.RunningMs() > 0 || release; }, 5000));
        int pushedOut = 0;
        // Post returns how many jobs it pushed out. Newest-only replaces 1 to 5, giving 5; the
        // queue of 3 loses 1, 2 and 3 to 4, 5 and 6, giving 3.
        for (int i = 1; i <= 6; ++i)
            pushedOut += w.Post([&, i](const std::atomic<bool>&) { log.Add(i); });
        release = true;
        ASSERT_TRUE(w.WaitIdle(5000));
        if (newestOnly) {
            EXPECT_EQ(log.Done, (QList<int>{0, 6}));
            EXPECT_EQ(w.Dropped(), 0);
        } else {
            EXPECT_EQ(log.Done, (QList<int>{0, 4, 5, 6}));
            EXPECT_EQ(w.Dropped(), 3);
        }
        EXPECT_EQ(pushedOut, newestOnly ? 5 : 3);
    }
}

TEST(OrderedWriter, ShutdownAbortsAndCountsWhatWasNotDone)
{
    TOrderedWriter w("test", TOrderedWriter::wpQueue, 10);
    std::atomic<bool> sawAbort{false};
    w.Post([&](const std::atomic<bool>& AAbort) {
        while (!AAbort)
            std::this_thread::sleep_for(1ms);
        sawAbort = true;
    });
    for (int i = 0; i < 4; ++i)
        w.Post([](const std::atomic<bool>&) {});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w.RunningMs() > 0; }, 5000));
    // The running job plus the four waiting ones make 5.
    EXPECT_EQ(w.RequestStop(true), 5);
    EXPECT_EQ(w.Shutdown(2000), 0);
    EXPECT_TRUE(sawAbort);
    EXPECT_EQ(w.Post([](const std::atomic<bool>&) {}), 1); // refused after the close

    // A job that ignores the flag is left behind after the time is up, and counted.
    TOrderedWriter stuck("stuck", TOrderedWriter::wpNewestOnly);
    std::atomic<bool> go{false};
    stuck.Post([&](const std::atomic<bool>&) { TestUtil::WaitUntil([&] { return go.load(); }, 20000); });
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return stuck.RunningMs() > 0; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    // The 100 ms run out while the job still waits for go, so one job is reported.
    EXPECT_EQ(stuck.Shutdown(100), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    go = true;
}

} // namespace
