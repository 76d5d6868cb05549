// The watchdog against a stand-in main window in a child process: its answers, its
// silence (a stopped process never answers), its end; the restart, and the restart modes.
#include "watchdog/sv_guard.h"

#include "platform/sys/sys_process.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString FakePath()
{
    return qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/fake_mainwindow");
}

class GuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        qputenv("FAKE_RECORD_DIR", Dir.path().toLocal8Bit());
        qunsetenv("FAKE_ANSWER");
        qunsetenv("FAKE_CLASS");
    }
    void TearDown() override
    {
        // Every stand-in this test started, first ones and restarted ones.
        for (const QString& f : QDir(Dir.path()).entryList({QStringLiteral("*.args")})) {
            // "4711.args" gives 4711. A name without a number gives 0, which the check below
            // drops; kill with 0 would signal the test's own process group.
            const pid_t pid = f.section(QLatin1Char('.'), 0, 0).toInt();
            if (pid > 1 && ProcessRunsFile(pid, FakePath())) {
                ::kill(pid, SIGCONT);
                ::kill(pid, SIGKILL);
            }
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        qunsetenv("FAKE_RECORD_DIR");
        qunsetenv("FAKE_ANSWER");
        qunsetenv("FAKE_CLASS");
    }
    // Starts a stand-in and waits for its window.
    pid_t StartFake()
    {
        pid_t pid = 0;
        EXPECT_EQ(SpawnInSession({FakePath()}, QString(), false, pid), 0);
        // Poll treats a missing window outside the grace as a lost one and restarts at once, so a
        // guard built before the window exists could restart where a test expects a counted miss.
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return TGuard::FindMainWindow(pid) != 0; }));
        return pid;
    }
    QStringList ArgsOf(pid_t APid)
    {
        const QByteArray text = TestUtil::ReadFile(Dir.path() + QStringLiteral("/%1.args").arg(APid));
        return text.isEmpty() ? QStringList() : QString::fromUtf8(text).split(QLatin1Char('\n'));
    }
    // With PollMs 0 a poll pings without a pause, and with SettleMs 0 a restart leaves no grace,
    // so misses count again straight away.
    static TGuardPeriods Periods(int ATimeoutMs = 1000)
    {
        TGuardPeriods p;
        p.PollMs = 0;
        p.PingTimeoutMs = ATimeoutMs;
        p.WindowWaitMs = 20000; // ends early: when the new window is there
        p.SettleMs = 0;
        return p;
    }

    QTemporaryDir Dir;
};

// The restart ended APid, started the program with "+?wdog_resume <our pid>" and watches it.
void ExpectRestarted(GuardTest& ATest, const TGuard& AGuard, pid_t AOld, const QStringList& AArgs)
{
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !ProcessAlive(AOld); }));
    EXPECT_NE(AGuard.WatchedPid(), AOld);
    EXPECT_NE(AGuard.MainWindow(), 0u);
    EXPECT_EQ(AArgs, (QStringList{QStringLiteral("+?wdog_resume"), QString::number(getpid())}));
    (void)ATest;
}

} // namespace

// "--restartX" has the nine characters but matches no full name, so it falls through to
// gmRestartWait. "--restar" is only eight long, is compared whole and differs, so it means
// watching.
TEST(GuardArgs, ModeFromTheFirstNineCharacters)
{
    const struct
    {
        QStringList Args;
        TGuardMode Mode;
    } cases[] = {
        {{"4711", "/x/selvantro"}, gmWatch},
        {{}, gmWatch},
        {{"--restart", "1", "p"}, gmRestart},
        {{"--restart_reinstall", "1", "p", "d"}, gmRestartReinstall},
        {{"--restartX"}, gmRestartWait},
        {{"--Restart"}, gmWatch}, // case matters
        {{"--restar"}, gmWatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuardModeOf(c.Args), c.Mode) << c.Args.join(' ').toStdString();
}

// The characters are checked before the conversion, which is why " 12" and "-5" are refused, and
// the eleven digits of 99999999999 fail on length alone.
TEST(GuardArgs, OnlyDecimalPidsAboveOne)
{
    const struct
    {
        const char* Text;
        pid_t Pid;
    } cases[] = {{"4711", 4711}, {"2", 2},   {"1", 0}, {"0", 0},   {"-5", 0},
                 {"abc", 0},     {"12a", 0}, {"", 0},  {" 12", 0}, {"99999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseGuardPid(QString::fromLatin1(c.Text)), c.Pid) << c.Text;
}

// RunGuard has to return before it reaches WatchLoop, which never ends; accepting one of these
// would hang the test. The last case has a usable pid but no path.
TEST(GuardArgs, WatchModeWithARefusedPidEndsAtOnce)
{
    // Not init (1), not a number, no path: nothing is watched, nothing killed.
    for (const QStringList& args : {QStringList{"abc", FakePath()}, QStringList{"1", FakePath()},
                                    QStringList{"0", FakePath()}, QStringList{QString::number(getpid())}})
        EXPECT_EQ(RunGuard(args), 0);
}

TEST(GuardArgs, PeriodsFromTheTestSetting)
{
    qputenv("SELVANTRO_TEST_GUARD_PERIODS", "10,200,3000,40");
    const TGuardPeriods p = GuardPeriodsFromEnvironment();
    EXPECT_EQ(p.PollMs, 10);
    EXPECT_EQ(p.PingTimeoutMs, 200);
    EXPECT_EQ(p.WindowWaitMs, 3000);
    EXPECT_EQ(p.SettleMs, 40);
    // Two values instead of four: the whole setting is dropped, so even the valid 10 is not taken
    // over.
    qputenv("SELVANTRO_TEST_GUARD_PERIODS", "10,200");
    EXPECT_EQ(GuardPeriodsFromEnvironment().PollMs, 1500);
    qunsetenv("SELVANTRO_TEST_GUARD_PERIODS");
    const TGuardPeriods d = GuardPeriodsFromEnvironment();
    EXPECT_EQ(d.PollMs, 1500);
    EXPECT_EQ(d.PingTimeoutMs, 1000);
    EXPECT_EQ(d.WindowWaitMs, 20000);
    EXPECT_EQ(d.SettleMs, 20000);
}

TEST_F(GuardTest, AHealthyAnswerClearsTheCount)
{
    const pid_t fake = StartFake();
    TGuard guard(fake, FakePath(), Periods());
    ASSERT_NE(guard.MainWindow(), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(guard.Poll());
    EXPECT_EQ(guard.MissCount(), 0);
    EXPECT_EQ(guard.WatchedPid(), fake);
    EXPECT_TRUE(ProcessAlive(fake));
}

TEST_F(GuardTest, TheClassNameIgnoresCase)
{
    qputenv("FAKE_CLASS", "tform1");
    const pid_t fake = StartFake();
    EXPECT_NE(TGuard::FindMainWindow(fake), 0u);
}

TEST_F(GuardTest, AnUnhealthyAnswerRestartsInTheSamePass)
{
    // An answer of 0 arrives in time but is not 1, so Poll lifts the count to 20 and its increment
    // makes 21, with no earlier miss.
    qputenv("FAKE_ANSWER", "0");
    const pid_t fake = StartFake();
    TGuard guard(fake, FakePath(), Periods());
    EXPECT_TRUE(guard.Poll());
    ExpectRestarted(*this, guard, fake, ArgsOf(guard.WatchedPid()));
}

TEST_F(GuardTest, TwentyMissesThenAnAnswerCauseNoRestart)
{
    const pid_t fake = StartFake();
    // A stopped process never answers: every ping times out.
    TGuard guard(fake, FakePath(), Periods(50));
    ::kill(fake, SIGSTOP);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_FALSE(guard.Poll()) << "poll " << i;
        EXPECT_EQ(guard.MissCount(), i);
    }
    ::kill(fake, SIGCONT);
    // Awake again, it answers within the product's time-out.
    guard.SetPeriods(Periods());
    EXPECT_FALSE(guard.Poll());
    EXPECT_EQ(guard.MissCount(), 0);
    EXPECT_TRUE(ProcessAlive(fake));
}

TEST_F(GuardTest, TheTwentyFirstMissRestarts)
{
    const pid_t fake = StartFake();
    TGuard guard(fake, FakePath(), Periods(50));
    ::kill(fake, SIGSTOP);
    for (int i = 1; i <= 20; ++i)
        ASSERT_FALSE(guard.Poll()) << "poll " << i;
    // Miss 21 is the first above the limit. SIGKILL also ends a stopped process, so the restart
    // needs no SIGCONT.
    EXPECT_TRUE(guard.Poll());
    ExpectRestarted(*this, guard, fake, ArgsOf(guard.WatchedPid()));
    EXPECT_EQ(guard.MissCount(), 0);
}

TEST_F(GuardTest, TwentyMissesTakeTwentyPollPeriodsTheTimeOutsInside)
{
    // A ping's wait for its answer is inside its poll period: 21 misses cost 21 periods
    // (31.5 s with the product's periods), not 21 periods and 21 time-outs.
    const pid_t fake = StartFake();
    // The time-out is shorter than the period, so the period alone sets the pace: 20 polls take
    // about 6000 ms, while adding the time-outs would make 20 * 550 = 11000 ms.
    TGuardPeriods p = Periods(250);
    p.PollMs = 300;
    TGuard guard(fake, FakePath(), p);
    ::kill(fake, SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 20; ++i)
        ASSERT_FALSE(guard.Poll()) << "poll " << i;
    const qint64 ms = clock.elapsed();
    // The first ping is due 300 ms after the guard was built, slightly before the clock started,
    // hence the 100 ms of slack. The twentieth starts near 6000 ms and times out near 6250, well
    // under the limit of 8000.
    EXPECT_GE(ms, 20 * 300 - 100);
    EXPECT_LT(ms, 20 * 300 + 2000) << "the old loop took " << 20 * (300 + 250);
    EXPECT_EQ(guard.MissCount(), 20);
}

TEST_F(GuardTest, AfterARestartOnlyASlowStartIsForgiven)
{
    TGuardPeriods p = Periods(200);
    p.PollMs = 100;
    // Longer than the whole test should take, so a restart inside the grace has to come from the
    // lost process and not from the grace running out.
    p.SettleMs = 60000;
    const pid_t fake = StartFake();
    TGuard guard(fake, FakePath(), p);
    ::kill(fake, SIGKILL);
    waitpid(fake, nullptr, 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(guard.Poll());
    const pid_t second = guard.WatchedPid();
    EXPECT_TRUE(guard.InGrace());
    // Silent in its grace: not counted.
    ::kill(second, SIGSTOP);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(guard.Poll());
    EXPECT_EQ(guard.MissCount(), 0);
    EXPECT_EQ(guard.WatchedPid(), second);
    // Gone in its grace: restarted at the next poll, not after the grace.
    ::kill(second, SIGKILL);
    // Poll forgives silence while the process still counts as alive, so polling before its end is
    // visible would return false.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !ProcessAlive(second); }));
    EXPECT_TRUE(guard.Poll());
    EXPECT_NE(guard.WatchedPid(), second);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST_F(GuardTest, AVanishedWindowRestartsAtTheNextPoll)
{
    const pid_t fake = StartFake();
    TGuard guard(fake, FakePath(), Periods());
    ::kill(fake, SIGKILL);
    waitpid(fake, nullptr, 0);
    // The guard still holds the old handle. The send to it fails with an error other than the
    // time-out, which sets the count to 20 and restarts in this poll.
    EXPECT_TRUE(guard.Poll());
    ExpectRestarted(*this, guard, fake, ArgsOf(guard.WatchedPid()));
}

TEST_F(GuardTest, APidOfAnotherProgramIsNeverKilled)
{
    // The watched pid now belongs to another program: the restart starts ours and leaves it.
    pid_t other = 0;
    ASSERT_EQ(SpawnInSession({QStringLiteral("/bin/sleep"), QStringLiteral("60")}, QString(), false, other), 0);
    TGuard guard(other, FakePath(), Periods());
    EXPECT_TRUE(guard.Poll()); // no window of that process
    EXPECT_TRUE(ProcessAlive(other));
    EXPECT_TRUE(ProcessRunsFile(guard.WatchedPid(), FakePath()));
    ::kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

TEST_F(GuardTest, AFailedRestartIsReportedAndTheLoopGoesOn)
{
    const pid_t fake = StartFake();
    const QString missing = Dir.path() + QStringLiteral("/no_such_program");
    TGuard guard(fake, missing, Periods());
    ::kill(fake, SIGKILL);
    waitpid(fake, nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(guard.Poll());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to restart Selvantro. Error: "), std::string::npos) << err;
    EXPECT_EQ(guard.MissCount(), 0);
    // The cleared handle makes the next poll search again and, with no window found, try another
    // start.
    EXPECT_EQ(guard.MainWindow(), 0u);
}

TEST_F(GuardTest, RestartModesWithAProcessThatHasEnded)
{
    for (TGuardMode mode : {gmRestart, gmRestartWait, gmRestartReinstall}) {
        pid_t gone = 0;
        ASSERT_EQ(SpawnInSession({QStringLiteral("/bin/true")}, QString(), false, gone), 0);
        waitpid(gone, nullptr, 0);
        // The files of earlier rounds stay in the directory, so the new process is found as the
        // one name not in this list.
        const QStringList before = QDir(Dir.path()).entryList({QStringLiteral("*.args")});
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunRestartMode(mode, gone, FakePath()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        // The program is started without arguments; only the reinstall says that no installer ran.
        QStringList started;
        ASSERT_TRUE(TestUtil::WaitUntil([&] {
            started = QDir(Dir.path()).entryList({QStringLiteral("*.args")});
            return started.size() == before.size() + 1;
        }));
        for (const QString& f : started)
            if (!before.contains(f)) {
                EXPECT_TRUE(ArgsOf(f.section(QLatin1Char('.'), 0, 0).toInt()).isEmpty());
            }
        // Compares two booleans: the message must be there for gmRestartReinstall and must be
        // absent for the other two modes.
        EXPECT_EQ(err.find("No installer ran") != std::string::npos, mode == gmRestartReinstall) << err;
    }
}

TEST_F(GuardTest, ARestartModeThatCannotStartTheProgramSaysSo)
{
    testing::internal::CaptureStderr();
    // Pid 0 skips the wait for an old process, so only the failed start decides the exit code.
    EXPECT_NE(RunRestartMode(gmRestart, 0, Dir.path() + QStringLiteral("/missing")), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to restart " + (Dir.path() + "/missing").toStdString() + " ("), std::string::npos)
        << err;
}
