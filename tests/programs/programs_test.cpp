// The programs start and end cleanly when asked to stop.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "support/test_util.h"

namespace {
// True once the process has its own handler for SIGTERM: before that (still loading, on a
// busy machine) the signal would end it the default way, before any of its code ran.
bool CatchesTerm(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

void StartAndStop(const QString& name, const QStringList& args = {}, const QProcessEnvironment& extra = {})
{
    const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/" + name;
    QTemporaryDir home;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    // A portable installation keeps its data beside the program: here, in a folder of the test's own.
    env.insert("SELVANTRO_PROGRAM_DIR", home.path());
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    p.setProcessEnvironment(env);
    p.start(bin, args);
    ASSERT_TRUE(p.waitForStarted(10000)) << qPrintable(bin);
    ASSERT_FALSE(p.waitForFinished(1500)) << "ended by itself: " << p.readAllStandardError().toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return CatchesTerm(p.processId()); }));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(TestUtil::Scaled(10000)));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
} // namespace

TEST(Programs, MainProgramStartsAndEndsCleanly) { StartAndStop("selvantro"); }
// The watchdog watches a process (this test, which has no main window) and ends on
// SIGTERM as the main program's close ends it; its first poll lies beyond the test.
TEST(Programs, GuardStartsAndEndsCleanly)
{
    QProcessEnvironment extra;
    extra.insert("SELVANTRO_TEST_GUARD_PERIODS", "600000,1000,1000,0");
    StartAndStop("selvantro_guard", {QString::number(QCoreApplication::applicationPid()),
                                     QCoreApplication::applicationFilePath()},
                 extra);
}
