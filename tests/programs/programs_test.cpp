// The programs start and end cleanly when asked to stop.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

namespace {
void StartAndStop(const QString& name)
{
    const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/" + name;
    QTemporaryDir home;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    p.setProcessEnvironment(env);
    p.start(bin, {});
    ASSERT_TRUE(p.waitForStarted(10000)) << qPrintable(bin);
    ASSERT_FALSE(p.waitForFinished(1500)) << "ended by itself: " << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
} // namespace

TEST(Programs, MainProgramStartsAndEndsCleanly) { StartAndStop("selvantro"); }
TEST(Programs, GuardStartsAndEndsCleanly) { StartAndStop("selvantro_guard"); }
