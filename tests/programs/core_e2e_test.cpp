// The real selvantro and selvantro_guard, started offscreen on the "No sound" device from
// a program folder of their own: start-up, the single instance, the watchdog's restarts
// after a hang, a kill and a crash, and a clean close.
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/uac.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_process.h"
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

// Everything the program folder needs, hard-linked where the file system allows.
void Install(const QString& AFrom, const QString& ATo)
{
    QDirIterator it(AFrom, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = ATo + "/" + QDir(AFrom).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        if (::link(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0)
            QFile::copy(src, dst);
    }
}

class CoreE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/";
        QDir().mkpath(Prog + "Profile");
        QDir().mkpath(Prog + "Presets/Schedule");
        for (const QString& f :
             {QStringLiteral("selvantro"), QStringLiteral("selvantro_guard"), QStringLiteral("libselvantro_taglib.so")})
            if (::link(QFile::encodeName(bin + f).constData(), QFile::encodeName(Prog + f).constData()) != 0) {
                ASSERT_TRUE(QFile::copy(bin + f, Prog + f)) << f.toStdString();
            }
        Install(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources", Prog);
        // The watchdog on, the "No sound" device, nothing else playing.
        TestUtil::WriteFile(Prog + "system.ini", "object TSystemIni\r\n"
                                                 "  IsWatchdog = True\r\n"
                                                 "  Priority = 1\r\n"
                                                 "  OutputDevice = <\r\n"
                                                 "    item\r\n"
                                                 "      Method = 0\r\n"
                                                 "      DeviceID = ':decode'\r\n"
                                                 "    end\r\n"
                                                 "    item\r\n"
                                                 "      Method = -1\r\n"
                                                 "    end>\r\n"
                                                 "end\r\n");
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

    QString MakeTone(int AIndex)
    {
        const QString path = Tmp.path() + QStringLiteral("/tone%1.wav").arg(AIndex);
        QProcess p;
        p.start("ffmpeg",
                {"-y", "-v", "error", "-f", "lavfi", "-i",
                 QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=3").arg(300 + 100 * AIndex), path});
        EXPECT_TRUE(p.waitForFinished(30000));
        return path;
    }

    // Starts the main program; the environment carries the test's runtime folder.
    pid_t Start(const QStringList& AArgs = {})
    {
        auto* p = new QProcess;
        Owned.emplace_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SELVANTRO_TEST_GUARD_PERIODS", "100,400,30000,300");
        env.insert("HOME", Tmp.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
        if (!SendMessageTimeout(MainWindowOf(APid), WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK, 5000, &answer))
            return -1;
        return answer;
    }
    // The program log of today (UTF-16 CSV), its lines.
    QStringList ProgramLog()
    {
        QStringList lines;
        for (const QString& f : QDir(Prog + "Report").entryList({"*.csv"}, QDir::Files, QDir::Name)) {
            QStringDecoder dec(QStringDecoder::Utf16);
            const QString text = dec(TestUtil::ReadFile(Prog + "Report/" + f));
            lines += text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
        }
        return lines;
    }
    QStringList StartedTracks()
    {
        QStringList tracks;
        for (const QString& l : ProgramLog())
            if (l.contains("/tone") && l.contains("<TRACK"))
                tracks << l.section(';', 3, 3);
        return tracks;
    }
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

TEST_F(CoreE2E, StartsPlaysAnswersAndClosesCleanly)
{
    // The one user of the list is the default user.
    SetDataFolder(Prog);
    auto* sys = new TSystemIni;
    SetSystemIni(sys);
    sys->Read();
    UAC::ReadUsers();
    UAC::Users()->GetItem(0)->DefaultUser = true;
    UAC::WriteUsers();
    sys->Save();
    SetSystemIni(nullptr);
    ASSERT_FALSE(QFileInfo::exists(Prog + "Temp/ptemp.dat"));

    const pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs)) << StartupLog().toStdString();

    // (a) The stages in their order.
    const QString log = StartupLog();
    int at = -1;
    for (const char* line : {"Starting up",
                             "Init 1",
                             "Init 1 style",
                             "Init 1 start",
                             "Init 1 UAC",
                             "Init 1 finish",
                             "Init 2 tags",
                             "Init 2 helper wnd",
                             "Init 2 TI",
                             "Init 2 Playlist",
                             "Init 2 Scheduler",
                             "Init 2 start",
                             "Init 2 audio",
                             "Init 2 audio mixer",
                             "Init 2 stream reader",
                             "Init 2 playback",
                             "Init 2 plugins",
                             "Loading profile",
                             "Done loading profile",
                             "Audio Init done",
                             "Translate",
                             "Broadcast reader",
                             "Loading plugins",
                             "Done loading plugins",
                             "TrackList state",
                             "Init 2 finish",
                             "Loading AUX playlists",
                             "Init stats database",
                             "Update UI done",
                             "Check sound devices",
                             "Init fullscreen",
                             "Shell objects init",
                             "Done shell objects init",
                             "Watchdog",
                             "Autorun",
                             "Encoders",
                             "All done"}) {
        const int next = log.indexOf(QStringLiteral("] %1\r\n").arg(QLatin1String(line)), at + 1);
        ASSERT_GT(next, at) << line << "\n" << log.toStdString();
        at = next;
    }
    EXPECT_EQ(Ping(pid), 1);
    // Stage 4 logged the default user in: its permission markers are written.
    EXPECT_TRUE(QFileInfo::exists(Prog + "Temp/ptemp.dat"));

    // Exactly one watchdog, with [program folder + "selvantro_guard", our pid, our path].
    QList<pid_t> guards;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !(guards = ProcessesOf("selvantro_guard")).isEmpty(); }));
    ASSERT_EQ(guards.size(), 1);
    EXPECT_EQ(CmdLine(guards.first()), (QStringList{Prog + "selvantro_guard", QString::number(pid),
                                                    QFileInfo(Prog + "selvantro").canonicalFilePath()}));

    // It plays: the resume point follows the tracks.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ResumeFile().endsWith("tone2.wav"); }, kStartMs));

    // (e) SIGTERM ends the session: everything saved, the watchdog gone, exit code 0.
    const QDateTime before = QFileInfo(Prog + "player.ini").lastModified();
    ::kill(pid, SIGTERM);
    QProcess* p = Proc(pid);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(ProgramLog().last().contains(";system;Exit;")) << ProgramLog().join('\n').toStdString();
    for (const char* f :
         {"system.ini", "player.ini", "Profile/Default.prf", "Profile/Default_0.m3u", "Temp/PlayedTracks3.dat"})
        EXPECT_TRUE(QFileInfo::exists(Prog + f)) << f;
    EXPECT_GE(QFileInfo(Prog + "player.ini").lastModified(), before);
    EXPECT_TRUE(QString::fromUtf8(TestUtil::ReadFile(Prog + "system.ini")).contains("IsWatchdog = True"));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return ProcessesOf("selvantro_guard").isEmpty(); }));
    EXPECT_TRUE(ProcessesOf("selvantro").isEmpty());

    // A new start takes the lock that the old one left on disk.
    EXPECT_TRUE(QFileInfo::exists(Prog + "~tmp"));
    const pid_t again = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone() && MainWindowOf(again) != 0; }, kStartMs));
    EXPECT_EQ(Ping(again), 1);
}

TEST_F(CoreE2E, ASecondStartLeavesTheFirstAlone)
{
    const pid_t first = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone() && MainWindowOf(first) != 0; }, kStartMs));
    const QByteArray startupLog = TestUtil::ReadFile(Prog + "startuplog.txt");

    // (b) The second start asks the first to come forward and ends with 0; without a window
    // of the first the warning shows, except while a restart marker exists.
    for (bool marker : {false, true}) {
        if (marker)
            TestUtil::WriteFile(Prog + "_tmp_restart", "");
        QProcess second;
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(Prog + "selvantro", {});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0);
        const QString out = QString::fromUtf8(second.readAllStandardError() + second.readAllStandardOutput());
        EXPECT_FALSE(out.contains("Unable to activate the previous instance")) << out.toStdString();
        EXPECT_EQ(TestUtil::ReadFile(Prog + "startuplog.txt"), startupLog); // touched nothing
    }
    EXPECT_TRUE(QFileInfo::exists(Prog + "_tmp_restart")); // only the instance with the lock deletes it
    EXPECT_EQ(ProcessesOf("selvantro"), QList<pid_t>{first});
    EXPECT_EQ(Ping(first), 1);
}

TEST_F(CoreE2E, AStaleLockAndARestartMarkerDoNotStopTheStart)
{
    TestUtil::WriteFile(Prog + "~tmp", "left by a killed run");
    TestUtil::WriteFile(Prog + "_tmp_restart", "");
    const pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs));
    EXPECT_FALSE(QFileInfo::exists(Prog + "_tmp_restart"));
    EXPECT_EQ(QFileInfo(Prog + "~tmp").size(), 0);
    EXPECT_EQ(Ping(pid), 1);
}

TEST_F(CoreE2E, ALockFileThatCannotBeMadeEndsTheStart)
{
    // (f) "~tmp" cannot be created: a non-zero exit, and nothing written.
    QDir().mkpath(Prog + "~tmp");
    QStringList before;
    QDirIterator all(Prog, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext())
        before << all.next();
    QProcess p;
    p.start(Prog + "selvantro", {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())
                    .contains("Unable to create the temp file."));
    QStringList after;
    QDirIterator again(Prog, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (again.hasNext())
        after << again.next();
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
}

TEST_F(CoreE2E, AHungProgramIsRestartedAndResumes)
{
    const pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ResumeFile().endsWith("tone2.wav"); }, kStartMs));
    QList<pid_t> guards;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return (guards = ProcessesOf("selvantro_guard")).size() == 1; }));

    // (c) A stopped main thread never answers: after the misses the watchdog restarts it.
    ::kill(pid, SIGSTOP);
    const QString resumed = ResumeFile();
    const int startedBefore = StartedTracks().size();
    const pid_t now = WaitForRestart(pid);
    ASSERT_NE(now, 0);
    EXPECT_EQ(CmdLine(now), (QStringList{QFileInfo(Prog + "selvantro").canonicalFilePath(), "+?wdog_resume",
                                         QString::number(guards.first())}));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartedTracks().size() > startedBefore; }, kStartMs));
    EXPECT_EQ(StartedTracks().at(startedBefore), resumed); // the same file again
    EXPECT_EQ(ProcessesOf("selvantro_guard"), guards);     // no second watchdog
    EXPECT_EQ(Ping(now), 1);
}

TEST_F(CoreE2E, AKilledOrCrashedProgramIsRestarted)
{
    pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone() && ProcessesOf("selvantro_guard").size() == 1; }, kStartMs));
    // (d) A vanished window: a restart at the next poll. Then a crash: the same, with a report.
    for (int sig : {SIGKILL, SIGSEGV}) {
        ::kill(pid, sig);
        const pid_t now = WaitForRestart(pid);
        ASSERT_NE(now, 0) << sig;
        pid = now;
    }
    const QStringList reports = QDir(Prog).entryList({"bugreport_*.txt"});
    ASSERT_EQ(reports.size(), 1);
    const QStringList lines = QString::fromLocal8Bit(TestUtil::ReadFile(Prog + reports.first())).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith("style name         : ")) << lines[2].toStdString();
    EXPECT_TRUE(lines.join('\n').contains("SIGSEGV"));
    EXPECT_EQ(Ping(pid), 1);
}
