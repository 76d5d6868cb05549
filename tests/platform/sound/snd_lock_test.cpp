// The sound library's lock: recursive, exclusive, a waiter that sleeps instead of spinning, and
// a real-time waiter that lends its priority to the holder.
#include <gtest/gtest.h>

#include "platform/sound/snd_core.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_thread.h"
#include "support/test_util.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using snd::TSndLock;
using TestUtil::WaitUntil;

int64_t ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The kernel's priority of a thread of this process (/proc stat field 18): negative while it runs
// at a real-time priority, its own or one lent to it.
int KernelPriority(pid_t ATid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(ATid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' '); // from field 3
    return fields.size() > 15 ? fields[15].toInt() : 0;
}

} // namespace

TEST(SndLock, IsRecursiveAndExclusiveAndAWaiterSleepsUntilTheHolderLeaves)
{
    TSndLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();
    EXPECT_TRUE(lock.HeldByMe());
    std::atomic<bool> otherTried{false}, otherGot{false};
    std::atomic<int64_t> waitCpuMs{-1};
    std::thread other([&] {
        EXPECT_FALSE(lock.try_lock());
        EXPECT_FALSE(lock.HeldByMe());
        otherTried = true;
        const int64_t cpu = ThreadCpuMs();
        lock.lock();
        waitCpuMs = ThreadCpuMs() - cpu;
        otherGot = true;
        lock.unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return otherTried.load(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the other thread waits meanwhile
    EXPECT_FALSE(otherGot);
    lock.unlock();
    other.join();
    EXPECT_TRUE(otherGot);
    EXPECT_FALSE(lock.HeldByMe());
    // A waiter that spun through the 400 ms would have burnt most of them.
    EXPECT_LT(waitCpuMs.load(), 100);

    // Many threads, nested and contended: every increment counted once.
    int count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                std::lock_guard g(lock);
                std::lock_guard nested(lock);
                count++;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(count, 80000);
}

// A real-time waiter on the holder's processor: with a lock that spins and yields it would keep
// the holder (at normal priority) off the processor; here the holder gets the waiter's priority
// and leaves the lock.
TEST(SndLock, ARealTimeWaiterLendsItsPriorityToTheHolderOnItsProcessor)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        cpu++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    TSndLock lock;
    std::atomic<pid_t> holderTid{0};
    std::atomic<bool> release{false}, raised{true}, waiterGot{false};
    std::thread holder([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        lock.lock();
        holderTid = gettid();
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return holderTid.load() != 0; }, 5000));
    std::thread waiter([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        if (!TThread::RaiseToRealTime(10)) {
            raised = false;
            return;
        }
        lock.lock();
        waiterGot = true;
        lock.unlock();
    });
    // The holder wakes every 2 ms to look at the flag: a spinning waiter would leave it no turn.
    const bool lent = WaitUntil([&] { return !raised || KernelPriority(holderTid) < 0; }, 5000);
    release = true;
    holder.join();
    waiter.join();
    if (!raised)
        GTEST_SKIP() << "real-time scheduling is not allowed here";
    EXPECT_TRUE(lent);
    EXPECT_TRUE(waiterGot);
}

// Without the privilege, an audio thread stays at the program's priority, and the log says so
// once, however many threads ask.
TEST(SndLock, AnAudioThreadWithoutThePrivilegeLogsOnceAndRunsOn)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        syscall(SYS_capget, &head, caps);
        caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        const rlimit none{0, 0};
        if (syscall(SYS_capset, &head, caps) != 0 || setrlimit(RLIMIT_RTPRIO, &none) != 0)
            _exit(10);
        static int lines = 0, told = 0;
        SndSetLogProc(
            [](const QString& line, void*) {
                lines++;
                told += line.contains(QStringLiteral("Real-time scheduling not allowed")) ? 1 : 0;
            },
            nullptr);
        const bool raised = SndRaiseAudioThread() || SndRaiseAudioThread();
        _exit(raised ? 11 : sched_getscheduler(0) != SCHED_OTHER ? 12 : lines != 1 || told != 1 ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no privilege to drop, 11: raised, 12: scheduling changed, 13: log";
}
