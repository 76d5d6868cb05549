#pragma once

// The real selvantro and selvantro_guard started offscreen on the "No sound" device from a
// program folder of the test's own: the fixture that starts, pings and reads them.
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/uac.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_process.h"
#include "program_run_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 60000;

class CoreE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        ASSERT_TRUE(TestUtil::MakeProgramFolder(
            Prog, {"selvantro", "selvantro_guard", "libselvantro_taglib.so"}));
        // The watchdog on, the "No sound" device, nothing else playing.
        TestUtil::WriteFile(Prog + "system.ini", TestUtil::NoSoundSystemIni("  IsWatchdog = True\r\n  Priority = 1\r\n"));
        TestUtil::WriteFile(Prog + "autoexec.ini", "startplaylist\r\n");
        QByteArray m3u = "#EXTM3U\n";
        for (int i = 1; i <= 6; ++i)
            m3u += MakeTone(i).toUtf8() + "\n";
        TestUtil::WriteFile(Prog + "Profile/Default_0.m3u", m3u);
    }
    void TearDown() override
    {
        // Every program this test's folder ran, the watchdog's restarts among them.
        for (pid_t pid : ProcessesOf("selvantro_guard") + ProcessesOf("selvantro")) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGKILL);
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    QString MakeTone(int AIndex) { return ProgramRun::MakeTone(Tmp.path(), AIndex, "wav", 3); }

    // Starts the main program; the environment carries the test's runtime folder and the
    // watchdog's periods (poll, time-out, window wait, grace in ms; empty: the product's).
    pid_t Start(const QStringList& AArgs = {}, const QString& AGuardPeriods = TestUtil::GuardPeriods())
    {
        auto* p = new QProcess;
        Owned.emplace_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SELVANTRO_TEST_GUARD_PERIODS", AGuardPeriods);
        env.insert("HOME", Tmp.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A session of its own: in ours the kernel would continue a program a test has
        // stopped (SIGHUP, then SIGCONT) once our process group is orphaned.
        p->setChildProcessModifier([] { ::setsid(); });
        p->start(Prog + "selvantro", AArgs);
        EXPECT_TRUE(p->waitForStarted(10000));
        return pid_t(p->processId());
    }
    QProcess* Proc(pid_t APid)
    {
        for (auto& p : Owned)
            if (p->processId() == APid)
                return p.get();
        return nullptr;
    }
    QString StartupLog() { return QString::fromUtf8(TestUtil::ReadFile(Prog + "startuplog.txt")); }
    bool AllDone() { return StartupLog().contains("All done"); }
    // Pids of live (not zombie) processes that run the program folder's AName.
    QList<pid_t> ProcessesOf(const QString& AName)
    {
        QList<pid_t> pids;
        for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
            bool ok = false;
            const pid_t pid = d.toInt(&ok);
            if (ok && ProcessRunsFile(pid, Prog + AName) && ProcessAlive(pid))
                pids << pid;
        }
        return pids;
    }
    QStringList CmdLine(pid_t APid)
    {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(APid));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromLocal8Bit(a);
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }
    HWND MainWindowOf(pid_t APid)
    {
        for (const TIpcWindowInfo& w : EnumIpcWindows())
            if (w.ProcessId == APid && w.ClassName == MainWindowClassName)
                return w.Handle;
        return 0;
    }
    LRESULT Ping(pid_t APid)
    {
        LRESULT answer = -1;
        if (!SendMessageTimeout(MainWindowOf(APid), WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK, TestUtil::Scaled(5000), &answer))
            return -1;
        return answer;
    }
    QStringList ProgramLog() { return ProgramRun::ProgramLog(Prog); }
    // The tones the program logs list as played, in order.
    QStringList StartedTracks() { return ProgramRun::PlayedTracks(Prog).filter("/tone"); }
    QString ResumeFile()
    {
        QStringDecoder dec(QStringDecoder::Utf16);
        const QString text = dec(TestUtil::ReadFile(Prog + "Profile/resumeplayback.ini"));
        const QRegularExpressionMatch m = QRegularExpression("LastFileName=([^\r\n]*)").match(text);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    pid_t WaitForRestart(pid_t AOld)
    {
        pid_t now = 0;
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] {
                const QList<pid_t> p = ProcessesOf("selvantro");
                now = p.size() == 1 && p.first() != AOld ? p.first() : 0;
                return now != 0 && MainWindowOf(now) != 0;
            },
            kStartMs));
        return now;
    }

    QTemporaryDir Tmp;
    QString Prog;
    std::vector<std::unique_ptr<QProcess>> Owned;
};

} // namespace
