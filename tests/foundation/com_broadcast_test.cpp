/*
 * Checks the listener history ring, the broadcast outputs held by the settings, and the lock
 * around broadcast data. The ring is filled past its size to show which samples stay and how they
 * are numbered. The outputs are created through the settings or a list of their own, and their
 * status is worked out by an explicit UpdateEncoderStatus call. The lock is one for the whole
 * process, so each EnterCS needs its LeaveCS before another thread gets in.
 */
#include "foundation/com_broadcast.h"

#include "platform/sys/sys_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

TEST(ListenerRing, WrapsAroundKeepingTheNewest)
{
    TQVQueue<TBOListeners> q;
    EXPECT_EQ(q.Count(), 0);
    try {
        q.Add({1, 0});
        FAIL() << "no error";
    } catch (const EQVQueueError& e) {
        EXPECT_STREQ(e.what(), "Queue size is zero.");
    }

    q.SetSize(60);
    EXPECT_EQ(q.Count(), 0);
    q.Add({100, 1.5});
    ASSERT_EQ(q.Count(), 1);
    EXPECT_EQ(q.GetItem(0).L, 100);
    EXPECT_DOUBLE_EQ(q.GetItem(0).TS, 1.5);

    // With the sample above this makes 61 for 60 places, so 100 is lost. Index 0 is the oldest one
    // left: i = 0 gives 200, i = 59 gives 6100.
    for (int i = 2; i <= 61; ++i)
        q.Add({i * 100, double(i)});
    EXPECT_EQ(q.Count(), 60);
    EXPECT_EQ(q.GetItem(0).L, 200); // the first sample was overwritten
    EXPECT_EQ(q.GetItem(59).L, 6100);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(q.GetItem(i).L, (i + 2) * 100);

    q.SetItem(0, {7, 0});
    EXPECT_EQ(q.GetItem(0).L, 7);

    q.SetSize(60); // the same size keeps the contents
    EXPECT_EQ(q.Count(), 60);
    q.SetSize(3); // a new size empties it
    EXPECT_EQ(q.Count(), 0);
    // Samples 0 to 6 go to slots 0, 1, 2, 0, 1, 2, 0. What stays is 4, 5 and 6, with the oldest,
    // 4, in slot 1.
    for (int i = 0; i < 7; ++i)
        q.Add({i, 0});
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.GetItem(0).L, 4);
    EXPECT_EQ(q.GetItem(2).L, 6);
    try {
        q.GetItem(-2); // slot -1: the oldest is at slot 1
        FAIL() << "no error";
    } catch (const EQVQueueError& e) {
        // Finding the text at position 0 means the message starts with it; the numbers after the
        // bracket are left open.
        EXPECT_EQ(std::string(e.what()).rfind("Index out of range (", 0), 0u);
    }
}

TEST(BroadcastOutputs, DefaultsAndUniqueEncoderIds)
{
    TBroadcastSettings settings;
    EXPECT_EQ(settings.sStreamTitle, "Selvantro Stream");
    EXPECT_EQ(settings.sStreamGenre, "Other");
    EXPECT_FALSE(settings.sStreamUrl.isEmpty());
    EXPECT_TRUE(settings.ReconnectImmediatelyFirstTime);
    EXPECT_EQ(settings.InternalServerBufferSizeMs, 2000);
    EXPECT_EQ(settings.EncLame, "--cbr --flush -h");
    EXPECT_EQ(settings.EncAacp, "--he");

    // Four letters give 26^4 = 456976 ids. Picked blindly, 300 of them would contain a duplicate
    // in roughly one run out of ten, so new ids have to be compared with those in use.
    std::set<QString> ids;
    for (int i = 0; i < 300; ++i) {
        TBroadcastOutput* o = settings.BOutputs->Add();
        ASSERT_EQ(o->EncoderID.size(), 4);
        for (QChar c : o->EncoderID)
            ASSERT_TRUE(c >= 'A' && c <= 'Z');
        ids.insert(o->EncoderID);
    }
    EXPECT_EQ(ids.size(), 300u);

    TBroadcastOutput* o = settings.BOutputs->GetItem(0);
    EXPECT_EQ(o->iBitrate, 128);
    EXPECT_EQ(o->iSampleRate, 44100);
    EXPECT_EQ(o->iChannels, 2);
    EXPECT_EQ(o->ReconnectMS, 5000);
    EXPECT_EQ(o->LastQMinute, -1);
    EXPECT_EQ(o->Q->Size(), 60);
    EXPECT_EQ(o->Q->Count(), 0);
    EXPECT_EQ(o->Listeners, 0);
}

TEST(BroadcastOutputs, ServerKinds)
{
    TBroadcastOutputs outputs;
    TBroadcastOutput* o = outputs.Add();
    // The WMA marker is case-sensitive.
    o->sServer = "wma=8080";
    EXPECT_FALSE(o->IsWMA());
    o->sServer = "WMA=8080";
    EXPECT_TRUE(o->IsWMA());
    o->sServer = "   ";
    EXPECT_TRUE(o->StatsOnly());
    o->sServer = "host:8000";
    EXPECT_FALSE(o->StatsOnly());
}

namespace {
class TIdleThread : public TThread
{
public:
    TIdleThread() : TThread("Idle") {}
    void Execute() override {}
};
} // namespace

TEST(BroadcastOutputs, EncoderStatus)
{
    TBroadcastSettings settings;
    TBroadcastOutput* off = settings.BOutputs->Add();
    TBroadcastOutput* running = settings.BOutputs->Add();
    TBroadcastOutput* idle = settings.BOutputs->Add();
    running->bEnabled = idle->bEnabled = true;
    TIdleThread thread;
    // The reader thread is all that sets this output apart from the idle one, so it alone decides
    // between "active" and "idle".
    running->ReaderThrd = &thread;

    // The main switch is still off here and overrides the outputs' own switches.
    settings.UpdateEncoderStatus();
    for (TBroadcastOutput* o : {off, running, idle})
        EXPECT_EQ(o->Status, "off");

    settings.bEnableBroadcast = true;
    settings.UpdateEncoderStatus();
    EXPECT_EQ(off->Status, "off");
    EXPECT_EQ(running->Status, "active");
    EXPECT_EQ(idle->Status, "idle");
}

TEST(BroadcastLock, ReentrantForItsThreadExclusiveAcrossThreads)
{
    // The same thread enters twice without blocking.
    TBroadcastSettings::EnterCS();
    TBroadcastSettings::EnterCS();

    std::atomic<bool> entered{false};
    // A second thread is needed because the lock would let its present owner straight in.
    std::thread other([&] {
        TBroadcastLock lock;
        entered = true;
    });
    // Gives the other thread time to reach the lock. On a slow machine the check may prove less,
    // but it does not fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load());
    TBroadcastSettings::LeaveCS();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()); // still held once
    TBroadcastSettings::LeaveCS();
    other.join();
    EXPECT_TRUE(entered.load());

    // Guarded increments from several threads are not lost.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The counter is a plain int, so overlapping increments would leave it below 4 * 10000
            // = 40000. Both locks are released at the end of each pass, the nested one first.
            for (int i = 0; i < 10000; ++i) {
                TBroadcastLock lock;
                TBroadcastLock nested;
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
