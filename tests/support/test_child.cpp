#include "support/test_child.h"

#include "support/test_jack.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>

namespace TestUtil {

namespace {
const char* const ChildVariable = "SELVANTRO_TEST_CHILD";

// Where each thread of a hung process stands, from gdb when there is one.
std::string ThreadStacks(qint64 pid)
{
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
                                      QString::number(pid), QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
    if (!gdb.waitForFinished(60000)) {
        gdb.kill();
        gdb.waitForFinished();
        return "(gdb did not answer)";
    }
    return "Its threads:\n" + gdb.readAll().toStdString();
}
} // namespace

bool InTestChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

namespace {
// alsoShow: further processes whose threads a hang report shows (a server the child waits on).
void RunInChild(const QProcessEnvironment& extra, const QList<qint64>& alsoShow)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr) << "only a running test can run itself again";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    env.insert(extra);
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(120000);
    if (!finished) {
        std::string stacks = ThreadStacks(child.processId());
        for (qint64 pid : alsoShow)
            stacks += "\nProcess " + std::to_string(pid) + ":\n" + ThreadStacks(pid);
        ADD_FAILURE() << "the child did not end: " << child.errorString().toStdString() << "\n" << stacks;
        child.kill();
        child.waitForFinished();
    }
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
} // namespace

void RunTestInChild(const QProcessEnvironment& extra)
{
    RunInChild(extra, {});
}

void RunTestInChildWithJack(const QString& namePrefix, QProcessEnvironment extra, const QStringList& serverArgs)
{
    TTestJackServer jack(namePrefix, serverArgs);
    if (!jack.Started()) {
        ADD_FAILURE() << "the JACK server did not start (jackd is in the Debian package jackd2); jackd said:\n"
                      << jack.Output().toStdString();
        return;
    }
    jack.AddToEnvironment(extra);
    RunInChild(extra, {jack.Pid()});
    if (::testing::Test::HasFailure())
        ADD_FAILURE() << "jackd said:\n" << jack.Output().toStdString();
}

} // namespace TestUtil
