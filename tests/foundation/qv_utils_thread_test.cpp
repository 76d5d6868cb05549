// Main-thread calls, message boxes from workers, stopping threads in the
// background, starting programs, the trash and the auto-scroll timer.
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_thread.h"

#include "support/test_child.h"
#include "support/test_util.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace TestUtil;

namespace {

// Blocks the calling thread without serving its event loop. On the main thread, queued calls
// therefore stay queued, unlike with Pump and PumpUntil.
void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Records the message boxes that non-interactive mode logs.
class TThreadBoxLog
{
public:
    // At is in nanoseconds on the log's own clock and compares directly with Now().
    struct TEntry
    {
        QString Text, Caption;
        int Answer;
        bool OnMain;
        qint64 At;
    };
    // The clock starts before the hook is set because the hook reads it. The lock is there since a
    // box may be logged on one thread while the test reads on another.
    TThreadBoxLog()
    {
        FClock.start();
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int a) {
            std::lock_guard lk(FLock);
            FEntries.push_back({t, c, a, TThread::IsMainThread(), FClock.nsecsElapsed()});
        });
    }
    // The hook holds a pointer to this object, so it must be gone before the members are. There is
    // one hook for the process, so two logs cannot be in use at once.
    ~TThreadBoxLog() { SetMessageBoxLogHook(nullptr); }
    // Hands out a copy, so the caller can go through it without the lock while more boxes arrive.
    std::vector<TEntry> Entries()
    {
        std::lock_guard lk(FLock);
        return FEntries;
    }
    qint64 Now() const { return FClock.nsecsElapsed(); }

private:
    QElapsedTimer FClock;
    std::mutex FLock;
    std::vector<TEntry> FEntries;
};

// A thread that ends EndMs after it is told to, and notes when it is freed.
class TSlowThread : public TThread
{
public:
    // Both pointers are used as late as the destructor, which may run on another thread after the
    // call under test has returned. The caller keeps the variables alive until the thread is
    // freed.
    TSlowThread(int endMs, std::atomic<qint64>* freedAt, const QElapsedTimer* clock)
        : TThread(QStringLiteral("SlowWorker")), FEndMs(endMs), FFreedAt(freedAt), FClock(clock)
    {
    }
    // The tests start the value at -1, so anything from 0 up means freed.
    ~TSlowThread() override { *FFreedAt = FClock->elapsed(); }

protected:
    void Execute() override
    {
        // Looks every 5 ms, so the thread ends FEndMs plus up to about one such step after it is
        // told to.
        while (!Terminated())
            SleepMs(5);
        SleepMs(FEndMs);
    }

private:
    int FEndMs;
    std::atomic<qint64>* FFreedAt;
    const QElapsedTimer* FClock;
};

// Ends only once it is asked to and its gate is open.
class TGatedThread : public TThread
{
public:
    TGatedThread(const std::atomic<bool>* gate, std::atomic<bool>* freed)
        : TThread(QStringLiteral("GatedWorker")), FGate(gate), FFreed(freed)
    {
    }
    ~TGatedThread() override { *FFreed = true; }

protected:
    void Execute() override
    {
        // Both conditions must hold. With the gate closed, a request to end has no effect, which
        // lets a test keep the thread alive for as long as it needs.
        while (!Terminated() || !*FGate)
            SleepMs(5);
    }

private:
    const std::atomic<bool>* FGate;
    std::atomic<bool>* FFreed;
};

// Sets an environment variable for one scope.
class TEnvScope
{
public:
    // The old value is read in the initialiser list, before qputenv replaces it. The name is kept
    // as a bare pointer and must outlive the scope; the tests pass literals.
    TEnvScope(const char* name, const QByteArray& value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TEnvScope()
    {
        // A variable that was not set is removed again; putting back an empty value would leave it
        // set.
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

} // namespace

// ---- message boxes ----

TEST(MainThreadCalls, AMessageBoxOnTheMainThreadAnswersAtOnce)
{
    TThreadBoxLog log;
    // In non-interactive mode the default button answers: the first one, Yes, unless MB_DEFBUTTON2
    // moves the default to the second, No.
    EXPECT_EQ(MyMessageBox("Overwrite?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MyMessageBox("Overwrite?", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);
    const auto e = log.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].Text, "Overwrite?");
    EXPECT_EQ(e[0].Caption, "Question");
    EXPECT_EQ(e[0].Answer, IDYES);
    EXPECT_TRUE(e[0].OnMain);
}

TEST(MainThreadCalls, AMessageBoxFromAWorkerReturnsMinusOneAndIsShownLaterOnTheMainThread)
{
    TThreadBoxLog log;
    // Starts at 0 so that the -1 expected below can only come from the call. Both variables are
    // read after the join and need no lock.
    int result = 0;
    qint64 returnedAt = 0;
    std::thread worker([&] {
        result = MyMessageBox("Cannot open the file", "Player", MB_OK | MB_ICONWARNING);
        returnedAt = log.Now();
    });
    worker.join(); // the worker does not wait for the main thread
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.Entries().empty()) << "not shown before the main thread runs its queue";
    ASSERT_TRUE(PumpUntil([&] { return !log.Entries().empty(); }));
    const auto e = log.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].OnMain);
    EXPECT_EQ(e[0].Text, "Cannot open the file");
    EXPECT_EQ(e[0].Answer, IDOK);
    // Both times come from the log's clock, so this proves that the box came after the worker had
    // its answer.
    EXPECT_GT(e[0].At, returnedAt);
}

TEST(MainThreadCalls, AnErrorMessageBoxHasTheCaptionError)
{
    TThreadBoxLog log;
    ErrorMessageBox("Disk full");
    const auto e = log.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].Caption, "Error");
    EXPECT_EQ(e[0].Answer, IDOK);
}

// ---- running on the main thread ----

TEST(MainThreadCalls, OnTheMainThreadAllRunDirectlyWhileTheOwnerStands)
{
    struct TObj
    {
        int N = 0;
        void Bump() { ++N; }
    } obj;
    // Held by pointer so that the guard can be destroyed halfway through the test while the copied
    // token lives on.
    auto guard = std::make_unique<TLifetimeGuard>();
    const TLifetimeToken owner = *guard;
    int calls = 0;
    RunInMainThread([&] { ++calls; });
    QueueToMainThread([&] { ++calls; });
    EXPECT_TRUE(RunInMainThread(owner, [&] { ++calls; }));
    QueueToMainThread(owner, [&] { ++calls; });
    EXPECT_TRUE(RunMethodInMainThread(owner, &obj, &TObj::Bump));
    // No event loop has run up to here. All four calls, the queued ones included, were therefore
    // carried out on the spot.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(obj.N, 1);

    // The token outlives the guard, and nothing bound to it runs any more.
    guard.reset();
    EXPECT_TRUE(owner.Revoked());
    EXPECT_FALSE(RunInMainThread(owner, [&] { ++calls; }));
    // The queueing form has no result to tell that the call was dropped; the unchanged counter
    // below shows it.
    QueueToMainThread(owner, [&] { ++calls; });
    EXPECT_FALSE(RunMethodInMainThread(owner, &obj, &TObj::Bump));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(obj.N, 1);
}

TEST(MainThreadCalls, RunInMainThreadFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> ranOnMain{false}, done{false};
    TLifetimeGuard guard;
    struct TObj
    {
        std::atomic<bool> OnMain{false};
        void Note() { OnMain = TThread::IsMainThread(); }
    } obj;
    std::thread worker([&] {
        RunInMainThread([&] {
            // Gives a call that did not wait the time to return early, in which case the
            // expectation after it would find ranOnMain still false.
            SleepMs(20);
            ranOnMain = TThread::IsMainThread();
        });
        // Returns only after the procedure has run.
        EXPECT_TRUE(ranOnMain);
        EXPECT_TRUE(RunMethodInMainThread(guard, &obj, &TObj::Note));
        EXPECT_TRUE(obj.OnMain);
        done = true;
    });
    // The main thread has to serve its queue before joining. A join straight away would wait for a
    // worker that is itself waiting for the main thread.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
}

TEST(MainThreadCalls, AnExceptionInRunInMainThreadIsRaisedInTheWorker)
{
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // Thrown on the main thread inside PumpUntil, carried over and raised again in the
            // worker with its type and text intact.
            RunInMainThread([] { throw std::runtime_error("no such playlist"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "no such playlist");
}

TEST(MainThreadCalls, QueuedProceduresRunLaterInOrderOnTheMainThread)
{
    // Needs no lock, because the procedures that fill it and the code that reads it run on the
    // main thread.
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        // The index is copied into each procedure, since the loop is over by the time they run.
        for (int i = 0; i < 50; ++i)
            QueueToMainThread([&, i] {
                order.push_back(i);
                if (!TThread::IsMainThread())
                    allOnMain = false;
            });
    });
    worker.join(); // the worker went on at once
    // Waiting for all 50 also keeps the locals alive until the last procedure that refers to them
    // has run.
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

// ---- calls bound to an owner that dies ----

namespace {

// An object whose work runs on the main thread, queued or waited for by its worker.
// Its destructor revokes first and joins the worker, as owners do; a procedure that
// ran after it is gone writes into freed memory (the sanitizer build sees it) and
// counts in Late.
std::atomic<int> Late{0};

// Bundles what a real owner has: a guard, data that the procedures write to, and a worker that may
// be waiting for the main thread.
struct TOwner
{
    TLifetimeGuard Guard;
    std::vector<int> Seen;
    std::unique_ptr<TThread> Worker;
    ~TOwner()
    {
        // Must come before the join. Revoking releases a worker that waits in RunInMainThread; in
        // the other order the main thread would join a worker that is waiting for the main thread,
        // and neither would go on.
        Guard.Revoke();
        Worker.reset();
    }
};

// Runs a given function as the thread's body and passes it the thread, so that it can watch
// Terminated().
class TFnThread : public TThread
{
public:
    explicit TFnThread(std::function<void(TThread*)> Fn) : FFn(std::move(Fn)) {}
    // Joins here and not in the base class, because FFn is destroyed before the base destructor
    // runs and Execute may still be inside it.
    ~TFnThread() override { TerminateAndWait(); }

protected:
    void Execute() override { FFn(this); }

private:
    std::function<void(TThread*)> FFn;
};

} // namespace

TEST(MainThreadCallsOfAnOwner, QueuedCallsOfAnOwnerFreedBeforeTheQueueRunsAreDropped)
{
    // The counter is shared by the tests of this group, so each one that reads it sets it back
    // first.
    Late = 0;
    auto owner = std::make_unique<TOwner>();
    std::vector<int> order;
    // Calls with and without an owner alternate, so the test shows that dropping 1 and 3 neither
    // stops nor reorders 2 and 4.
    std::thread worker([&, o = owner.get()] {
        QueueToMainThread(o->Guard, [o] {
            o->Seen.push_back(1);
            ++Late;
        });
        QueueToMainThread([&] { order.push_back(2); });
        QueueToMainThread(o->Guard, [o] {
            o->Seen.push_back(3);
            ++Late;
        });
        QueueToMainThread([&] { order.push_back(4); });
    });
    // The worker uses the owner's guard through a bare pointer, so it must have finished before
    // the owner is freed.
    worker.join();
    owner.reset(); // before the main thread has looked at its queue
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{2, 4})) << "the calls of no owner still run, in order";
    EXPECT_EQ(Late, 0);
}

TEST(MainThreadCallsOfAnOwner, AWorkerWaitingForTheMainThreadReturnsWhenItsOwnerDies)
{
    Late = 0;
    // Neither outcome is -1: the call stores 1 if the procedure ran and 0 if it was dropped.
    std::atomic<int> answer{-1};
    auto owner = std::make_unique<TOwner>();
    owner->Worker = std::make_unique<TFnThread>([&, o = owner.get()](TThread* self) {
        // Lives on the worker's stack. A procedure that ran after the worker had stopped waiting
        // would write into a frame that no longer exists.
        int onMyStack = 0;
        answer = RunInMainThread(o->Guard, [o, &onMyStack] {
            o->Seen.push_back(++onMyStack);
            ++Late;
        });
        // Keeps the worker alive after its call has returned, so the owner's destructor really has
        // to end and join it.
        while (!self->Terminated())
            SleepMs(1);
    });
    owner->Worker->Start();
    // The main thread serves nothing until the worker waits for it.
    QElapsedTimer clock;
    clock.start();
    // Sleeps and does not pump, since pumping would run the procedure and leave nothing to drop.
    // The 10-second limit turns a worker that does not get there into a failure.
    while (MainThreadCallsWaiting() == 0 && clock.elapsed() < 10000)
        SleepMs(1);
    ASSERT_EQ(MainThreadCallsWaiting(), 1);

    // On the main thread, the owner's destructor joins its worker without serving the
    // event loop (a worker that kept waiting would hang the test here).
    owner.reset();
    // The join inside the owner's destructor makes the worker's answer final before it is read
    // here.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(MainThreadCallsWaiting(), 0);
    // The dropped call is still in the queue: it must not run into the gone worker and owner.
    Pump(50);
    EXPECT_EQ(Late, 0);
}

// Once Revoke has returned, the owner's data may be freed. Called from another thread, it
// therefore has to wait for a procedure that is already running on the main thread.
TEST(MainThreadCallsOfAnOwner, ARevokeOffTheMainThreadWaitsForTheCallRunningThere)
{
    TLifetimeGuard guard;
    std::atomic<bool> started{false}, finished{false}, finishedAtRevoke{false}, done{false};
    std::thread caller([&] {
        RunInMainThread(guard, [&] {
            started = true;
            SleepMs(100);
            finished = true;
        });
    });
    std::thread revoker([&] {
        // Revoking before the procedure has started would drop it, and nothing would be left to
        // wait for.
        while (!started)
            SleepMs(1);
        guard.Revoke();
        // Read directly after Revoke. If Revoke had not waited, the procedure would still be in
        // its 100 ms sleep and this would be false.
        finishedAtRevoke = finished.load();
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    caller.join();
    revoker.join();
    EXPECT_TRUE(finishedAtRevoke);
}

// ---- stopping threads in the background ----

TEST(TerminateInBackground, ANilThreadDoesNothing)
{
    TerminateThreadInBackground(nullptr, 2000);
    // Linux keeps at most 15 characters of a thread name, hence the cut-off word.
    EXPECT_FALSE(TestUtil::ThreadNames().contains("ThreadBackgroun"));
}

TEST(TerminateInBackground, ZeroOrMinusOneReturnsAtOnceAndTheThreadIsStillFreed)
{
    // Any negative wait counts as no wait, not just -1.
    for (const int wait : {0, -1, -5000}) {
        SCOPED_TRACE(wait);
        std::atomic<bool> gate{false}, freed{false};
        // TerminateThreadInBackground takes over the ownership and frees the thread, so the
        // pointer must not be used after the call.
        auto* t = new TGatedThread(&gate, &freed);
        t->Start();
        // The thread cannot end before the gate opens: a call that waited for it would not return.
        std::atomic<bool> returned{false};
        // Runs on a thread of its own so that a call that wrongly waits becomes a failed
        // expectation and not a hanging test.
        std::thread caller([&] {
            TerminateThreadInBackground(t, wait);
            returned = true;
        });
        // At most 2000 steps of 5 ms, about 10 seconds.
        for (int i = 0; i < 2000 && !returned; ++i)
            SleepMs(5);
        EXPECT_TRUE(returned.load());
        EXPECT_FALSE(freed.load());
        // Opened before the join, so that even a call that did wait can now return and the join
        // ends.
        gate = true;
        caller.join();
        // The gate and the flag belong to this round of the loop, and the thread uses them until
        // it has been freed.
        for (int i = 0; i < 2000 && !freed; ++i)
            SleepMs(5);
        EXPECT_TRUE(freed.load()) << "the thread is freed once it ends";
    }
}

TEST(TerminateInBackground, AWaitOfOneSecondReturnsThenTheThreadIsFreedLater)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> freedAt{-1};
    // Takes 3 seconds to end after it is told to, which is far longer than the 1 second the call
    // may wait.
    auto* t = new TSlowThread(3000, &freedAt, &clock);
    t->Start();
    TerminateThreadInBackground(t, 1000);
    const qint64 returnedAt = clock.elapsed();
    // The lower limit leaves 50 ms for timer tolerance. The upper one lies below the 3 seconds the
    // thread needs, so a call that waited for its end would fail.
    EXPECT_GE(returnedAt, 950);
    EXPECT_LT(returnedAt, 2500);
    EXPECT_EQ(freedAt, -1);
    EXPECT_TRUE(TestUtil::ThreadNames().contains("ThreadBackgroun")) << "the terminator still waits";
    for (int i = 0; i < 2000 && freedAt < 0; ++i)
        SleepMs(5);
    EXPECT_GT(freedAt, returnedAt);
    EXPECT_GE(freedAt, 2900);
}

TEST(TerminateInBackground, AThreadThatEndsQuicklyEndsTheWaitEarly)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> freedAt{-1};
    auto* t = new TSlowThread(0, &freedAt, &clock);
    t->Start();
    TerminateThreadInBackground(t, 2000);
    EXPECT_LT(clock.elapsed(), 1800); // before the 2 s
    // Read without any further wait: when the thread ends in time, it has already been freed on
    // return.
    EXPECT_GE(freedAt, 0);
}

TEST(TerminateInBackground, ANeverStartedThreadIsFreed)
{
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> freedAt{-1};
    // Execute has not run, so no loop will see the request to end. The destructor still has to
    // run, and before the call returns.
    TerminateThreadInBackground(new TSlowThread(0, &freedAt, &clock), 2000);
    EXPECT_GE(freedAt, 0);
}

// ---- forced exit ----

TEST(ForcedExitDeathTest, EndsTheProcessWithCodeZeroAfterTheDelay)
{
    // Makes the death test start the test program afresh and not just fork it. A fork copies only
    // the calling thread, and locks held by the others would stay locked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 0 can come only from the forced exit: without it the child sleeps on for 20 seconds and
    // ends with code 3.
    EXPECT_EXIT(
        {
            StartForcedExit(100);
            SleepMs(20000);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- starting programs ----

TEST(StartProgram, BlanksStartNothingAndLeaveTheErrorText)
{
    // Both variables start with recognisable values, because a blank command line is to leave them
    // alone, not to clear them.
    QString error = "earlier error";
    TProcessHandle pid = 77;
    StartProgram("  \t  ", error, &pid);
    EXPECT_EQ(error, "earlier error");
    EXPECT_EQ(pid, 77);
    StartProgram("", error);
    EXPECT_EQ(error, "earlier error");
}

TEST(StartProgram, AMissingProgramGivesSystemErrorCodeTwo)
{
    QString error;
    StartProgram("selvantro-no-such-program-xyz --help", error);
    // Code 2 is ENOENT, no such file or directory.
    EXPECT_TRUE(error.startsWith("System Error.  Code: 2.")) << qPrintable(error);
    EXPECT_TRUE(error.contains("\r\n"));
}

TEST(StartProgram, ASuccessClearsTheErrorAndTheProgramRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("out file.txt");
    QString error = "old";
    // The double quotes keep the script together as one argument, and the single quotes inside it
    // reach the shell, so the blank in the file name survives both steps.
    StartProgram(QStringLiteral("/bin/sh -c \"echo x > '%1'\"").arg(file), error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    // StartProgram does not wait for the program. The shell creates the file before echo writes to
    // it, so the test waits for the two bytes "x\n" and not merely for the file to exist.
    ASSERT_TRUE(PumpUntil([&] { return QFile(file).size() == 2; }));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x\n");
}

TEST(StartProgram, TheCallerMayTakeTheProcessHandle)
{
    QString error;
    TProcessHandle pid = 0;
    // Given without a path, the program is looked up in PATH. The exit code 4 shows that the
    // handle belongs to this very process.
    StartProgram("sh -c \"exit 4\"", error, &pid);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitForProcess(pid, 10000, &code));
    EXPECT_EQ(code, 4);
}

TEST(StartProgram, OnAThreadOfItsOwn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("thrd.txt");
    StartProgramThrd(QStringLiteral("sh -c \"echo yes > '%1'\"").arg(file));
    // Four bytes are "yes" and the line feed.
    EXPECT_TRUE(PumpUntil([&] { return QFile(file).size() == 4; }));
    StartProgramThrd("selvantro-no-such-program-xyz"); // the error goes nowhere
}

TEST(StartProgram, RunElevatedNeedsPkexecAndAProgram)
{
    // An empty program gives false whether or not pkexec is installed, so the result does not
    // depend on the machine.
    EXPECT_FALSE(RunElevated(nullptr, "", ""));
}

// ---- the trash ----

TEST(RecycleBin, AFileGoesToTheTrash)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The file, the home folder and the trash on one file system, all in the test's folder.
    TEnvScope homeEnv("HOME", home.path().toLocal8Bit());
    // The trash lies in the Trash folder below XDG_DATA_HOME, so the user's own trash stays out of
    // it. The two scopes end before the temporary folder is deleted and put the variables back
    // even if an ASSERT leaves the test early.
    TEnvScope dataEnv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    QDir(home.path()).mkpath("data");
    const QString file = home.filePath("old track.mp3");
    {
        // The block closes the file, and so writes its data out, before it is moved.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    EXPECT_EQ(DeleteFileToRecycleBin(file), 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(home.filePath("data/Trash/files/old track.mp3")));
    // 2 is again the code for a file that does not exist; an empty name must fail as well, with
    // whatever code.
    EXPECT_EQ(DeleteFileToRecycleBin(file), 2) << "already gone";
    EXPECT_NE(DeleteFileToRecycleBin(""), 0);
}

TEST(RecycleBin, AHomeWithoutItsDataFolderGetsOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TEnvScope homeEnv("HOME", home.path().toLocal8Bit());
    // Set but empty counts as not set in the XDG rules, so the data folder falls back to
    // .local/share below HOME, which does not exist yet.
    TEnvScope dataEnv("XDG_DATA_HOME", QByteArray());
    const QString work = home.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString before = QDir::currentPath();
    // If the empty variable were used as a path, the trash would become relative and land in the
    // current folder. An empty folder of the test's own makes that visible.
    ASSERT_TRUE(QDir::setCurrent(work));
    const QString file = home.filePath("old track.mp3");
    TestUtil::WriteFile(file, "data");
    EXPECT_EQ(DeleteFileToRecycleBin(file), 0);
    // The old folder is put back before the temporary one is deleted, so the process does not stay
    // in a folder that is gone.
    QDir::setCurrent(before);
    EXPECT_TRUE(QFile::exists(home.filePath(".local/share/Trash/files/old track.mp3")));
    EXPECT_TRUE(QDir(work).isEmpty()) << "nothing of the trash in the working folder";
}

// ---- auto-scroll ----

TEST(AutoScroll, EdgeZones)
{
    // The zone is a quarter of the height, at most 50 pixels, scaled from 96 dpi. 199 gives 49.75,
    // cut to 49; 600 at 144 dpi gives 50 times 1.5, so 75. The scaling comes last and rounds: 25
    // times 1.5 is 37.5 and becomes 38.
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(100, 96), 25);
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(600, 96), 50);
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(202, 96), 50);
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(199, 96), 49);
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(600, 144), 75);
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(100, 144), 38); // 37.5 rounds up
    EXPECT_EQ(TAutoScrollTimer::EdgeZone(0, 96), 0);
}

TEST(AutoScroll, WhereTheCursorScrolls)
{
    // At height 100 the zone is 25, so Y up to 24 scrolls up, 76 and more scrolls down, and 25 to
    // 75 does nothing. Above or below the control it still scrolls, but sideways the cursor must
    // stay within 0 to W, both included: 200 counts and 201 does not.
    const struct
    {
        int W, H, X, Y, Dir;
    } cases[] = {
        {200, 100, 100, 0, -1},  {200, 100, 100, 24, -1}, {200, 100, 100, 25, 0}, {200, 100, 100, 50, 0},
        {200, 100, 100, 75, 0},  {200, 100, 100, 76, 1},  {200, 100, 100, 99, 1}, {200, 100, 100, -30, -1},
        {200, 100, 100, 300, 1}, {200, 100, 200, 10, -1}, {200, 100, 201, 10, 0}, {200, 100, 0, 90, 1},
        {200, 100, -1, 90, 0},   {200, 600, 100, 49, -1}, {200, 600, 100, 50, 0}, {200, 600, 100, 551, 1},
        {200, 600, 100, 550, 0}, {200, 100, 200, 90, 1},  {200, 100, 201, 90, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAutoScrollTimer::ScrollDirection(c.W, c.H, c.X, c.Y, 96), c.Dir)
            << c.W << "x" << c.H << " at " << c.X << "," << c.Y;
}

TEST(AutoScroll, ScrollsAListWhileDraggingAndFreesItselfAfter)
{
    QListWidget list;
    for (int i = 0; i < 300; ++i)
        list.addItem(QStringLiteral("Track %1").arg(i));
    list.resize(200, 200);
    list.show();
    // Shown and laid out first (slow the first time in a process): the waits below are for the timer.
    ASSERT_TRUE(PumpUntil([&] { return list.windowHandle() && list.windowHandle()->isExposed(); }));
    QScrollBar* bar = list.verticalScrollBar();
    // Leaves room to scroll both ways from the middle; at either end of the bar a step could not
    // be seen.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(bar->maximum() / 2);

    // The two hooks refer to this flag and to the point below, so the test steers the drag by
    // changing them between waits.
    bool dragging = true;
    QPoint local(50, 5);
    // The hooks are shared by every timer in the process, so the old ones are kept and put back at
    // the end. Between the change and that point there are only EXPECTs, which do not leave the
    // test early.
    const auto oldDrag = TAutoScrollTimer::DragInProgress;
    const auto oldCursor = TAutoScrollTimer::CursorPos;
    TAutoScrollTimer::DragInProgress = [&] { return dragging; };
    TAutoScrollTimer::CursorPos = [&] { return list.mapToGlobal(local); };

    // The timer deletes itself, and the QPointer turns null when it does, so the test can see it
    // without touching freed memory.
    QPointer<TAutoScrollTimer> timer = StartAutoScroll(&list);
    EXPECT_EQ(timer->interval(), 150);
    EXPECT_TRUE(timer->isActive());
    const int start = bar->value();
    // Two steps are asked for so that one stray change is not enough. At 150 ms a tick they take
    // some 300 ms, and the limit of 3 seconds is for slow machines.
    EXPECT_TRUE(PumpUntil([&] { return bar->value() <= start - 2; }, 3000)) << "scrolls up in the top zone";

    local = QPoint(50, 100); // the middle: nothing
    // A condition that stays false makes this a plain wait with the event loop running. It lets a
    // tick already under way pass before the position is noted.
    PumpUntil([] { return false; }, 200);
    const int middle = bar->value();
    // 400 ms covers at least two ticks of 150 ms, so a timer that still scrolled would show.
    PumpUntil([] { return false; }, 400);
    EXPECT_EQ(bar->value(), middle);

    local = QPoint(50, 195);
    EXPECT_TRUE(PumpUntil([&] { return bar->value() >= middle + 2; }, 3000)) << "scrolls down in the bottom zone";

    local = QPoint(250, 195); // right of the control: nothing
    PumpUntil([] { return false; }, 200);
    const int outside = bar->value();
    PumpUntil([] { return false; }, 400);
    EXPECT_EQ(bar->value(), outside);

    // The timer finds out at its next tick, so the event loop has to run for it to go.
    dragging = false;
    EXPECT_TRUE(PumpUntil([&] { return timer.isNull(); }, 3000)) << "frees itself once the drag has ended";

    TAutoScrollTimer::DragInProgress = oldDrag;
    TAutoScrollTimer::CursorPos = oldCursor;
}

TEST(AutoScroll, ATimerGoesWithItsControl)
{
    auto* list = new QListWidget;
    QPointer<TAutoScrollTimer> timer = StartAutoScroll(list);
    ASSERT_FALSE(timer.isNull());
    // No event loop runs between the start and here, so the timer cannot have ended by itself; it
    // has to go together with the control.
    delete list;
    EXPECT_TRUE(timer.isNull());
}

// A detached worker whose call to the main thread comes after the application object has
// gone (the process is ending) is dropped: what the procedure would reach may be freed.
TEST(MainThreadCallsAtExit, AWorkersLateCallIsDropped)
{
    // What is tested happens while a process ends, so it needs a process of its own. The parent
    // run starts the child and has nothing more to do.
    if (!TestUtil::InTestChild()) {
        TestUtil::RunTestInChild();
        return;
    }
    // Static, because the thread and the exit handler use it after this function has returned.
    static std::atomic<bool> exiting{false};
    static std::thread late([] {
        while (!exiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The exit codes make a failure visible: 3 if the queued procedure ran, 4 if the waiting
        // one did. RunInMainThread must also return without the main thread's help, or the join
        // below would not end.
        QueueToMainThread([] { _exit(3); });
        RunInMainThread([] { _exit(4); });
    });
    // After main() has returned, with the application object gone.
    std::atexit([] {
        exiting = true;
        // The handler is registered after the thread object was built, so it runs before that
        // object's destructor. Without the join, destroying a std::thread that is still joinable
        // would end the process through std::terminate.
        late.join();
    });
}
