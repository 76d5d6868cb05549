// A settings restore that ends with the restart through the real selvantro_guard: a child
// of this test program stands for the running main program (its IPC main window answers
// the watching guard's pings), restores an archive into a program folder with the real
// programs, and ends; the guard's "--restart" starts the real selvantro, offscreen on the
// "No sound" device, and the old watching guard has been ended before it could restart.
#include "foundation/com_settings.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_services.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd.h"
#include "services/sv_settingsbackup.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestUtil;

namespace {

const char* const KChildVar = "SELVANTRO_TEST_RESTORE_CHILD";

// The main window's services as far as the restore uses them: the watchdog it ends.
struct TGuardEnder : TMainWindowServices
{
    pid_t Guard = 0;
    HWND MainWindowHandle() override { return 0; }
    TScheduleCmdRes ExecCmd(const TCommand&, int32_t) override { return {}; }
    void InitForm(QWidget*) override {}
    void SetPlaylistResumePoint(bool) override {}
    void ResumePlaylistSavedReset() override {}
    void DoUpdateAutoAmp() override {}
    void OpenSettingsWindow(int32_t) override {}
    void SendTrackArtwork() override {}
    void AddTrackToPlayedHistory() override {}
    void PublishCurrentTrack() override {}
    void ApplySilenceDetectorSettings() override {}
    bool TerminateWatchdog() override
    {
        return Guard > 1 && ::kill(Guard, SIGTERM) == 0 && WaitForProcess(Guard, 5000);
    }
};

class RestoreEndToEnd : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (pid_t pid : ProcessesOf("selvantro_guard") + ProcessesOf("selvantro"))
            ::kill(pid, SIGKILL);
    }
    QList<pid_t> ProcessesOf(const QString& AName)
    {
        QList<pid_t> pids;
        for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
            bool ok = false;
            const pid_t pid = d.toInt(&ok);
            if (ok && !Prog.isEmpty() && ProcessRunsFile(pid, Prog + AName) && ProcessAlive(pid))
                pids << pid;
        }
        return pids;
    }
    // The child's part: the running program that restores and ends. Exit codes tell the parent.
    [[noreturn]] void RunChild()
    {
        const QStringList args = qEnvironmentVariable(KChildVar).split('|');
        Prog = args.value(0);
        SetDataFolder(Prog);
        SetProgramFolder(Prog);
        SetMessageBoxNonInteractive(true);
        std::atomic<int> pings{0};
        TMessageWindow main([&](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
            if (Msg != WM_WATCHDOG_PING) {
                handled = false;
                return 0;
            }
            ++pings;
            return 1;
        });
        RegisterIpcWindow(main.Handle(), QString::fromLatin1(MainWindowClassName));
        TGuardEnder services;
        InstallServices<TMainWindowServices>(&services);
        // The watching guard of this "program": it would restart selvantro if the window went quiet.
        if (SpawnInSession({Prog + "selvantro_guard", QString::number(getpid()), Prog + "selvantro"}, Prog, true,
                           services.Guard) != 0)
            _exit(10);
        if (!PumpUntil([&] { return pings >= 3; }, 20000))
            _exit(11);
        SetRestartHooks({{}, {}, Prog + "selvantro"});
        RestoreSettingsBackup(args.value(1));
        _exit(12); // not reached when the restore restarted the program
    }

    // A program folder with the real programs and resources; no watchdog, the "No sound" device.
    void InstallProgramFolder()
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        ASSERT_TRUE(TestUtil::MakeProgramFolder(Prog, {"selvantro", "selvantro_guard", "libselvantro_taglib.so"}));
        // No watchdog of its own after the restart, the "No sound" device.
        systemIni = TestUtil::NoSoundSystemIni("  Priority = 1\r\n");
        WriteFile(Prog + "system.ini", systemIni);
    }

    QTemporaryDir Tmp;
    QString Prog;
    QByteArray systemIni;
};

TEST_F(RestoreEndToEnd, RestoreEndsTheProgramAndTheGuardStartsItWithTheRestoredFiles)
{
    if (qEnvironmentVariableIsSet(KChildVar))
        RunChild();
    InstallProgramFolder();
    WriteFile(Prog + "Profile/notes.txt", "before the restore");
    WriteFile(Prog + "player.ini", "object TPlayerIni\r\nend\r\n");

    // The archive: other settings and a profile file, made by bsdtar from a folder of its own.
    const QString src = Tmp.path() + "/archived/";
    WriteFile(src + "Profile/notes.txt", "from the archive");
    WriteFile(src + "player.ini", "object TPlayerIni\r\n  AutoStartPlaylist = False\r\nend\r\n");
    WriteFile(src + "system.ini", systemIni);
    const QString zip = Tmp.path() + "/backup.zip";
    QProcess tar;
    tar.setWorkingDirectory(src);
    tar.start("bsdtar", {"--format", "zip", "-cf", zip, "Profile", "player.ini", "system.ini"});
    ASSERT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(KChildVar, Prog + "|" + zip);
    env.insert("SELVANTRO_TEST_GUARD_PERIODS", TestUtil::GuardPeriods());
    env.insert("HOME", Tmp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RestoreEndToEnd.RestoreEndsTheProgramAndTheGuardStartsItWithTheRestoredFiles"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << "10: no guard, 11: no pings, 12: no restart";

    // The files on disk are the archive's, as the restarted program finds them.
    EXPECT_EQ(ReadFile(Prog + "Profile/notes.txt"), "from the archive");
    EXPECT_EQ(ReadFile(Prog + "player.ini"), ReadFile(src + "player.ini"));
    EXPECT_TRUE(WaitUntil(
        [&] { return !QFile::exists(Prog + "Temp/~restore") && !QFile::exists(Prog + "Temp/~restore-old"); }));

    // The guard's "--restart" started the real program, once; the watching guard is gone.
    pid_t started = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QList<pid_t> p = ProcessesOf("selvantro");
            started = p.size() == 1 ? p.first() : 0;
            return started != 0 && ReadFile(Prog + "startuplog.txt").contains("All done");
        },
        60000))
        << ReadFile(Prog + "startuplog.txt").toStdString();
    EXPECT_EQ(ProcessesOf("selvantro").size(), 1);
    EXPECT_TRUE(ProcessesOf("selvantro_guard").isEmpty());
    // Its main window answers: it runs on the restored settings.
    HWND main = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const TIpcWindowInfo& w : EnumIpcWindows())
                if (w.ProcessId == started && w.ClassName == MainWindowClassName)
                    main = w.Handle;
            return main != 0;
        },
        30000));
    LRESULT answer = 0;
    EXPECT_NE(SendMessageTimeout(main, WM_WATCHDOG_PING, 0, 0, SMTO_BLOCK, 5000, &answer), 0);
    EXPECT_EQ(answer, 1);
}

} // namespace

namespace {

// The interpreter's "createbackup" in the real program (a command item of the playlist):
// a silent backup on a worker, its archive among the data folder's own files, without
// the lock the program holds.
TEST_F(RestoreEndToEnd, CreateBackupCommandWritesTheArchiveInTheRunningProgram)
{
    InstallProgramFolder();
    // The playlist's first item is the command, played at start.
    WriteFile(Prog + "autoexec.ini", "startplaylist\r\n");
    WriteFile(Prog + "Profile/Default_0.m3u", ("#EXTM3U\ncreatebackup " + Prog + "Backups/auto.zip.command\n").toUtf8());
    WriteFile(Prog + "Playlist/show.m3u8", "#EXTM3U\n");
    QDir().mkpath(Prog + "Backups");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Tmp.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(Prog + "selvantro");
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Prog + "Backups/auto.zip"); }, 60000));
    QProcess list;
    list.start("bsdtar", {"-tf", Prog + "Backups/auto.zip"});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(names.contains("system.ini"));
    EXPECT_TRUE(names.contains("Playlist/show.m3u8"));
    EXPECT_FALSE(names.contains("~tmp")); // the running program's lock
    EXPECT_FALSE(names.contains("Backups/auto.zip"));
    EXPECT_TRUE(QFile::exists(Prog + "~tmp"));
    program.kill();
    program.waitForFinished(10000);
}

} // namespace
