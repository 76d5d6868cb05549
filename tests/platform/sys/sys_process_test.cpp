// Starting programs from argument lists.
#include "platform/sys/sys_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The process state letter from /proc, or 0 when the process is gone entirely.
char ProcState(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const int close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() ? s[close + 2] : 0;
}
} // namespace

TEST(Process, AMissingProgramGivesENOENT)
{
    TProcessHandle pid = 123;
    EXPECT_EQ(SpawnProcess({"selvantro-no-such-program-xyz"}, pid), ENOENT);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(SpawnProcess({"/nonexistent/dir/prog"}, pid), ENOENT);
    EXPECT_EQ(SpawnProcess({}, pid), ENOENT);
}

TEST(Process, RunsWithArgumentsAndReportsTheExitCode)
{
    TProcessHandle pid = 0;
    // Found on PATH; the arguments arrive unsplit and unexpanded (no shell in between).
    ASSERT_EQ(SpawnProcess({"sh", "-c", "test \"$1\" = 'a b $HOME' && exit 3", "sh", "a b $HOME"}, pid), 0);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitForProcess(pid, 10000, &code));
    EXPECT_EQ(code, 3);
}

TEST(Process, WaitingHasATimeOut)
{
    TProcessHandle pid = 0;
    ASSERT_EQ(SpawnProcess({"sleep", "5"}, pid), 0);
    EXPECT_FALSE(WaitForProcess(pid, 100));
    kill(pid, SIGKILL);
    int code = 0;
    EXPECT_TRUE(WaitForProcess(pid, -1, &code));
    EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(Process, TheChildInheritsNoDescriptors)
{
    const int fd = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    TProcessHandle pid = 0;
    ASSERT_EQ(SpawnProcess({"sh", "-c", QStringLiteral("test -e /proc/self/fd/%1 && exit 1; exit 0").arg(fd)}, pid), 0);
    int code = -1;
    ASSERT_TRUE(WaitForProcess(pid, 10000, &code));
    EXPECT_EQ(code, 0);
    close(fd);
}

TEST(Process, AClosedHandleLeavesNoZombie)
{
    TProcessHandle pid = 0;
    ASSERT_EQ(SpawnProcess({"true"}, pid), 0);
    CloseProcessHandle(pid);
    char state = 'R';
    for (int i = 0; i < 500; ++i) {
        state = ProcState(pid);
        if (state == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, 0) << "process " << pid << " still there in state " << state;
}

TEST(Process, SystemErrorTextHasTheRunTimesForm)
{
    EXPECT_TRUE(SystemErrorText(2).startsWith("System Error.  Code: 2.\r\n"));
    EXPECT_GT(SystemErrorText(2).size(), QString("System Error.  Code: 2.\r\n").size());
}

// A JACK metadata database goes only while no server of the names given runs, and only ours.
TEST(Process, AStaleJackDatabaseGoesWhileNoJackServerRuns)
{
    QTemporaryDir shm;
    ASSERT_TRUE(shm.isValid());
    QDir(shm.path()).mkpath("jack_db-0/sub");
    QDir(shm.path()).mkpath("other");
    QFile db(shm.filePath("jack_db-0/sub/__db.001"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.close();
    // A copy of sleep named as a server stands for a running one.
    const QString server = shm.filePath("fakejackd");
    ASSERT_TRUE(QFile::copy("/bin/sleep", server));
    TProcessHandle pid = 0;
    ASSERT_EQ(SpawnProcess({server, "30"}, pid), 0);
    ASSERT_TRUE(AnyProcessNamed({"fakejackd"}));
    EXPECT_FALSE(ClearStaleJackDatabase(shm.path(), {"fakejackd"}));
    EXPECT_TRUE(QFile::exists(shm.filePath("jack_db-0/sub/__db.001")));
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitForProcess(pid, 5000));

    EXPECT_TRUE(ClearStaleJackDatabase(shm.path(), {"fakejackd"}));
    EXPECT_FALSE(QFile::exists(shm.filePath("jack_db-0")));
    EXPECT_TRUE(QFile::exists(shm.filePath("other")));
    EXPECT_FALSE(ClearStaleJackDatabase(shm.path(), {"fakejackd"})); // nothing left
}

// The nice value reaches the session's scheduling group only from a process that leads its
// own session; a group file the kernel does not have is never made.
TEST(Process, TheNiceValueReachesTheSessionGroupOnlyFromItsLeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString group = dir.filePath(QStringLiteral("autogroup"));
    const int nice = getpriority(PRIO_PROCESS, 0); // the same value needs no privilege
    const auto groupText = [&] {
        QFile f(group);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };

    ASSERT_TRUE(SetProcessNice(nice, group)); // the test program shares its session
    EXPECT_EQ(groupText(), "(none)");
    {
        QFile f(group);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(SetProcessNice(nice, group));
    EXPECT_EQ(groupText(), "");

    const QByteArray path = QFile::encodeName(group);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        _exit(SetProcessNice(nice, QFile::decodeName(path)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(groupText(), QByteArray::number(nice));
}

// Where allowed, a process this one started runs first-in, first-out; where not, it is left as
// it was and the caller learns why.
TEST(Process, AStartedProcessRanksAsRealTimeWhereAllowed)
{
    TProcessHandle pid = 0;
    ASSERT_EQ(SpawnProcess({QStringLiteral("sleep"), QStringLiteral("30")}, pid), 0);
    const bool raised = SetProcessRealTime(pid, 10);
    const int err = errno;
    const int policy = sched_getscheduler(pid);
    sched_param param{};
    sched_getparam(pid, &param);
    kill(pid, SIGKILL);
    WaitForProcess(pid, 5000);
    if (!raised) {
        EXPECT_EQ(err, EPERM);
        EXPECT_EQ(policy, SCHED_OTHER);
        GTEST_SKIP() << "real-time scheduling is not allowed here";
    }
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, 10);
}
