// Message windows: posting, sending across threads, freeing, closing and timers.
#include "platform/wnd/wnd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>
#include "support/test_util.h"

using namespace TestUtil;

namespace {

// One handler call as it came in, with the id of the thread it ran on, so a test can compare that
// with its own thread.
struct TRecorded
{
    UINT Msg;
    WPARAM W;
    LPARAM L;
    std::thread::id Thread;
};

// A window that records what it gets; thread-safe to read.
class TRecorder
{
public:
    TRecorder()
        : FWnd([this](UINT msg, WPARAM w, LPARAM l, bool&) {
              // The handler runs on the window's thread while a test may read from another, so the
              // list is touched under the lock.
              std::lock_guard lk(FLock);
              FMsgs.push_back({msg, w, l, std::this_thread::get_id()});
              // The answer is twice W, which tells a handled send from the 0 of a failed one: W 21
              // gives 42.
              return static_cast<LRESULT>(w * 2);
          })
    {
    }
    HWND Handle() const { return FWnd.Handle(); }
    // Returns a copy made under the lock, so the caller can walk it while more messages come in.
    std::vector<TRecorded> Msgs()
    {
        std::lock_guard lk(FLock);
        return FMsgs;
    }
    size_t Count()
    {
        std::lock_guard lk(FLock);
        return FMsgs.size();
    }

private:
    std::mutex FLock;
    std::vector<TRecorded> FMsgs;
    // Declared last, so it is built after the lock and the list its handler uses, and destroyed
    // before them.
    TMessageWindow FWnd;
};

// A QThread running an event loop, with a window of its own.
class TWindowThread : public QThread
{
public:
    explicit TWindowThread(TWndHandler handler) : FHandler(std::move(handler)) {}
    // Blocks until run() has set the handle, so start() must come first. Call it once per object:
    // a promise gives out its future a single time, and a second get_future() throws.
    HWND Wnd() { return FReady.get_future().get(); }

protected:
    void run() override
    {
        // Allocated inside run(), not in the constructor, which runs on the creating thread: the
        // window has to belong to this one.
        const HWND h = AllocateHWnd(FHandler);
        FReady.set_value(h);
        exec();
        // Reached when quit() ends exec(). The window is thus freed on its own thread, and is gone
        // once wait() returns.
        DeallocateHWnd(h);
    }

private:
    TWndHandler FHandler;
    std::promise<HWND> FReady;
};

// The closing state belongs to the whole process, so it is put back at scope exit or later tests
// would run with it set.
struct TClosingReset
{
    ~TClosingReset() { SetApplicationClosing(false); }
};

} // namespace

TEST(MessageWindow, PostedMessagesArriveInOrderOnTheWindowThread)
{
    TRecorder r;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(PostMessage(r.Handle(), WM_APP + 1, i, -i));
    // Nothing has run the event loop yet, so all 100 messages must still be queued.
    EXPECT_EQ(r.Count(), 0u) << "posting must not call the handler";
    ASSERT_TRUE(PumpUntil([&] { return r.Count() == 100; }));
    const auto msgs = r.Msgs();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(msgs[i].Msg, WM_APP + 1);
        EXPECT_EQ(msgs[i].W, WPARAM(i));
        EXPECT_EQ(msgs[i].L, LPARAM(-i));
        EXPECT_EQ(msgs[i].Thread, std::this_thread::get_id());
    }
}

TEST(MessageWindow, PostsFromManyThreadsAllArriveInEachSendersOrder)
{
    TRecorder r;
    constexpr int threads = 4, each = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            // W carries the sender's number and L its running count, which lets the reader check
            // each sender by itself.
            for (int i = 0; i < each; ++i)
                PostMessage(r.Handle(), WM_USER, t, i);
        });
    // Pumps while the posters are still running, until 4 * 2000 = 8000 messages are in.
    ASSERT_TRUE(PumpUntil([&] { return r.Count() == threads * each; }));
    for (auto& p : posters)
        p.join();
    // next[t] is the L expected next from sender t. Senders may interleave freely, but after L 0
    // from sender 2 the next message with W 2 must carry 1.
    std::vector<LPARAM> next(threads, 0);
    for (const auto& m : r.Msgs()) {
        EXPECT_EQ(m.Thread, std::this_thread::get_id());
        EXPECT_EQ(m.L, next[m.W]++);
    }
}

TEST(MessageWindow, PostToAFreedWindowIsDropped)
{
    std::atomic<int> calls{0};
    const HWND h = AllocateHWnd([&](UINT, WPARAM, LPARAM, bool&) {
        ++calls;
        return LRESULT(0);
    });
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(PostMessage(h, WM_APP, 1, 2));
    EXPECT_TRUE(PostMessage(h, WM_APP, 3, 4));
    // Both posted messages are still queued here, as the loop has not run. Freeing the window must
    // drop them, so the count stays 0 after the pump.
    DeallocateHWnd(h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_APP, 5, 6));
    Pump(100);
    EXPECT_EQ(calls, 0);
    DeallocateHWnd(h); // twice: ignored
}

TEST(MessageWindow, UnknownHandlesAreRefused)
{
    EXPECT_FALSE(PostMessage(0, WM_APP));
    EXPECT_FALSE(PostMessage(HWND(0x7fffffff), WM_APP));
    EXPECT_EQ(SendMessage(0, WM_APP, 1, 1), 0);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_EQ(SetTimer(0, 1, 10), 0u);
    EXPECT_FALSE(KillTimer(0, 1));
}

// Threads that are never joined (the sound library's) post until the process ends, after the
// static destructors have run. A registry destroyed under them shows in the sanitized builds.
TEST(MessageWindowDeathTest, PostingWhileTheProcessExitsIsHarmless)
{
    // In this style the child process starts the test binary afresh instead of going on from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> posting{false};
            std::thread([] {
                // Never ends, so the thread is still posting while std::exit runs the static
                // destructors.
                for (;;) {
                    PostMessage(HWND(0x7fffffff), WM_APP);
                    // Set after a post has returned, so the exit begins with the thread already in
                    // its posting loop.
                    posting = true;
                }
            }).detach();
            while (!posting)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MessageWindow, AHandlerMayFreeItsOwnWindow)
{
    std::atomic<int> calls{0};
    // Captured by reference and declared first, because the handler needs the handle that
    // AllocateHWnd returns only after taking the handler.
    HWND h = 0;
    h = AllocateHWnd([&](UINT, WPARAM, LPARAM, bool&) {
        ++calls;
        DeallocateHWnd(h);
        return LRESULT(0);
    });
    PostMessage(h, WM_APP);
    PostMessage(h, WM_APP);
    Pump(100);
    // The second post was queued before the first was handled, yet the handler's own
    // DeallocateHWnd must drop it.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsWindow(h));
}

TEST(MessageWindow, SendOnTheWindowThreadCallsTheHandlerAtOnce)
{
    TRecorder r;
    // No pumping in between: the answer 21 * 2 = 42 can come only from a direct call.
    EXPECT_EQ(SendMessage(r.Handle(), WM_APP + 2, 21, 0), 42);
    ASSERT_EQ(r.Count(), 1u);
}

TEST(MessageWindow, AMessageLeftAloneAnswersZero)
{
    TMessageWindow w([](UINT, WPARAM, LPARAM, bool& handled) {
        // Clearing the flag makes the send ignore the returned 99 and answer 0.
        handled = false;
        return LRESULT(99);
    });
    EXPECT_EQ(SendMessage(w.Handle(), WM_APP), 0);
}

TEST(MessageWindow, AnExceptionInAHandlerIsCaught)
{
    TMessageWindow w([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { throw std::runtime_error("boom"); });
    EXPECT_EQ(SendMessage(w.Handle(), WM_APP), 0);
    // The same throw by the posted route: it must not escape into the event loop that Pump runs.
    EXPECT_TRUE(w.Post(WM_APP));
    Pump(50);
}

TEST(MessageWindow, SendFromAWorkerGetsTheMainThreadsAnswer)
{
    TRecorder r;
    std::atomic<bool> done{false};
    LRESULT result = 0;
    std::thread worker([&] {
        result = SendMessage(r.Handle(), WM_APP + 3, 50, 7);
        done = true;
    });
    // The worker is blocked in SendMessage until this thread pumps, so joining it before this
    // would deadlock.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 100);
    const auto msgs = r.Msgs();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Thread, std::this_thread::get_id());
    EXPECT_EQ(msgs[0].L, 7);
}

TEST(MessageWindow, ASenderDoesNotHangWhenTheWindowIsFreedMeanwhile)
{
    std::atomic<int> calls{0};
    const HWND h = AllocateHWnd([&](UINT, WPARAM, LPARAM, bool&) {
        ++calls;
        return LRESULT(5);
    });
    std::atomic<bool> done{false};
    // Starts at -1, so the 0 checked below must come from the send; a handled one would give 5.
    LRESULT result = -1;
    QElapsedTimer clock;
    std::thread worker([&] {
        result = SendMessage(h, WM_APP, 1, 1);
        done = true;
    });
    // The main thread does not answer: the sender waits until the window goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    clock.start();
    DeallocateHWnd(h);
    worker.join();
    EXPECT_LT(clock.elapsed(), 5000); // not forever
    EXPECT_EQ(result, 0);
    // Gives the abandoned send a chance to turn up late; the handler must still not run.
    Pump(50);
    EXPECT_EQ(calls, 0);
}

TEST(MessageWindow, ASenderDoesNotHangWhenTheProgramCloses)
{
    TClosingReset reset;
    TRecorder r;
    std::atomic<bool> done{false};
    LRESULT result = -1;
    std::thread worker([&] {
        result = SendMessage(r.Handle(), WM_APP, 1, 1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    QElapsedTimer clock;
    clock.start();
    // Must release the waiting worker with 0, though its window still exists and nobody pumps.
    SetApplicationClosing();
    EXPECT_TRUE(ApplicationClosing());
    worker.join();
    EXPECT_LT(clock.elapsed(), 5000); // not forever
    EXPECT_EQ(result, 0);

    // Once closing, a send across threads fails at once; posting still works.
    clock.restart();
    std::thread([&] { result = SendMessage(r.Handle(), WM_APP, 1, 1); }).join();
    EXPECT_LT(clock.elapsed(), 5000); // not forever
    EXPECT_EQ(result, 0);
    Pump(50);
    // Neither failed send may leave a message behind for the pump to deliver.
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_TRUE(PostMessage(r.Handle(), WM_APP, 3));
    EXPECT_TRUE(PumpUntil([&] { return r.Count() == 1; }));
}

TEST(MessageWindow, WindowsOfAWorkerThreadGetTheirMessagesThere)
{
    // A default-constructed id stands for no thread, so any other value shows that the handler has
    // run.
    std::atomic<std::thread::id> seen;
    TWindowThread t([&](UINT msg, WPARAM w, LPARAM, bool&) {
        seen = std::this_thread::get_id();
        return LRESULT(w + 1);
    });
    t.start();
    const HWND h = t.Wnd();
    EXPECT_TRUE(PostMessage(h, WM_APP, 1));
    ASSERT_TRUE(PumpUntil([&] { return seen.load() != std::thread::id(); }));
    EXPECT_NE(seen.load(), std::this_thread::get_id());
    // The main thread waits for the worker's answer.
    EXPECT_EQ(SendMessage(h, WM_APP, 41), 42);
    t.quit();
    t.wait();
    EXPECT_FALSE(IsWindow(h));
}

TEST(MessageWindow, TwoThreadsSendingToEachOtherDoNotLockUp)
{
    TRecorder mainWnd;
    // The worker's handler sends back to the main thread's window while the main
    // thread is itself waiting in SendMessage for the worker.
    TWindowThread t([&](UINT, WPARAM w, LPARAM, bool&) { return SendMessage(mainWnd.Handle(), WM_APP, w) + 1; });
    t.start();
    const HWND h = t.Wnd();
    // The worker passes 10 on, the recorder answers 20 and the worker adds 1, giving 21. This
    // thread must serve that inner send while it waits for its own.
    EXPECT_EQ(SendMessage(h, WM_APP, 10), 21);
    EXPECT_EQ(mainWnd.Count(), 1u);
    t.quit();
    t.wait();
}

TEST(MessageWindow, TimersFireUntilKilled)
{
    std::atomic<int> ticks7{0}, ticks9{0};
    TMessageWindow w([&](UINT msg, WPARAM w, LPARAM l, bool&) {
        // A timer message carries the timer's id in W and 0 in L.
        if (msg == WM_TIMER && w == 7 && l == 0)
            ++ticks7;
        if (msg == WM_TIMER && w == 9)
            ++ticks9;
        return LRESULT(0);
    });
    EXPECT_EQ(SetTimer(w.Handle(), 7, 20), 7u);
    EXPECT_EQ(SetTimer(w.Handle(), 9, 10000), 9u);
    // Id 0 is refused, since 0 is also the failure result.
    EXPECT_EQ(SetTimer(w.Handle(), 0, 10), 0u);
    ASSERT_TRUE(PumpUntil([&] { return ticks7 >= 3; }, 3000));
    EXPECT_TRUE(KillTimer(w.Handle(), 7));
    EXPECT_FALSE(KillTimer(w.Handle(), 7));
    const int after = ticks7;
    Pump(150);
    // Killed on the window's own thread, the timer may not tick even once more.
    EXPECT_EQ(ticks7, after);
    EXPECT_EQ(ticks9, 0);
    // Setting an id again restarts it with the new interval.
    SetTimer(w.Handle(), 9, 15);
    // Two ticks within 3 s are possible only if the 15 ms interval has replaced the 10 s one.
    EXPECT_TRUE(PumpUntil([&] { return ticks9 >= 2; }, 3000));
}

TEST(MessageWindow, TimersSetFromAnotherThreadFireOnTheWindowThread)
{
    std::atomic<int> ticks{0};
    std::atomic<bool> onWorker{true}, marked{false};
    const auto mainId = std::this_thread::get_id();
    TWindowThread t([&](UINT msg, WPARAM, LPARAM, bool&) {
        // Stays true once set, so later timer messages do not clear it.
        marked = marked || msg == WM_APP;
        if (msg == WM_TIMER) {
            ++ticks;
            if (std::this_thread::get_id() == mainId)
                onWorker = false;
        }
        return LRESULT(0);
    });
    t.start();
    const HWND h = t.Wnd();
    EXPECT_EQ(SetTimer(h, 3, 10), 3u);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(KillTimer(h, 3));
    // The kill reaches the worker before a message posted after it.
    PostMessage(h, WM_APP);
    ASSERT_TRUE(WaitUntil([&] { return marked.load(); }));
    const int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One tick more than counted is tolerated, unlike after a kill on the window's own thread.
    EXPECT_LE(ticks, after + 1);
    t.quit();
    t.wait();
}

TEST(MessageWindow, ATimerStopsWithItsWindow)
{
    std::atomic<int> ticks{0};
    const HWND h = AllocateHWnd([&](UINT msg, WPARAM, LPARAM, bool&) {
        ++ticks;
        return LRESULT(0);
    });
    SetTimer(h, 1, 10);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }, 3000));
    // Freed without KillTimer: the timer has to end with the window, so the count stands still
    // during the pump.
    DeallocateHWnd(h);
    const int after = ticks;
    Pump(100);
    EXPECT_EQ(ticks, after);
}
