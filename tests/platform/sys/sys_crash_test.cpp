// The crash handler: each fatal signal leaves a bug report with the style line as its
// third line, and the process still ends by that signal.
#include "platform/sys/sys_crash.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Checks the text of the style line by itself, then forks one child per signal and inspects what
// that child left on disk. Handler and style name are set in the parent and reach the child
// through fork. The parent collects the child with waitpid before it looks into the directory, so
// the report is no longer being written when it is read.
TEST(CrashHandler, StyleLineIsLeftJustifiedInNineteen)
{
    // The label's ten characters are followed by nine spaces, which makes nineteen before the
    // colon.
    EXPECT_EQ(CrashStyleLine("Flat"), QStringLiteral("style name         : Flat"));
    EXPECT_EQ(CrashStyleLine(""), QStringLiteral("style name         : "));
}

TEST(CrashHandler, EachFatalSignalLeavesAReport)
{
    const struct
    {
        int Sig;
        const char* Name;
    } cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"}};
    for (const auto& c : cases) {
        // A new directory for each signal, so the count of one below cannot include an earlier
        // case's report.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Prepared here, before the child exists: the child only raises the signal.
        InstallCrashHandler(dir.path() + "/");
        SetCrashStyleName(QStringLiteral("Dark Blue"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            raise(c.Sig);
            // Reached only if raise returns; the normal exit then makes WIFSIGNALED false and the
            // case fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.Name;
        EXPECT_EQ(WTERMSIG(status), c.Sig) << c.Name;

        const QStringList reports = QDir(dir.path()).entryList({"bugreport_*.txt"});
        ASSERT_EQ(reports.size(), 1) << c.Name;
        const QRegularExpressionMatch m =
            QRegularExpression("^bugreport_(\\d{8}-\\d{6})\\.txt$").match(reports.first());
        ASSERT_TRUE(m.hasMatch()) << reports.first().toStdString();
        const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyyMMdd-HHmmss");
        // The stamp holds whole seconds, so a report made at 12:00:05.9 reads back as 12:00:05;
        // the margins absorb that.
        EXPECT_GE(stamp, before.addSecs(-1));
        EXPECT_LE(stamp, QDateTime::currentDateTime().addSecs(1));
        QFile f(dir.path() + "/" + reports.first());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(f.readAll()).split('\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_TRUE(lines[1].contains(c.Name)) << lines[1].toStdString();
        EXPECT_EQ(lines[2], QStringLiteral("style name         : Dark Blue"));
        EXPECT_TRUE(lines.join('\n').contains("backtrace:"));
    }
}
