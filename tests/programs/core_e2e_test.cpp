// The real selvantro and selvantro_guard, started offscreen on the "No sound" device from
// a program folder of their own: start-up, the single instance, the watchdog's restarts
// after a hang, a kill and a crash, and a clean close.
#include "program_e2e_fixture.h"

#include "mainwindow/dm_player_resume.h"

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
    // A save a kill cut short left its temporary; a file of the user's stays.
    for (const char* f : {"Profile/.Default.prf.tmp3k1x9", "Profile/notes.tmp"}) {
        TestUtil::WriteFile(Prog + f, "left by a killed run");
        QFile file(Prog + f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime);
    }
    const pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs));
    EXPECT_FALSE(QFileInfo::exists(Prog + "_tmp_restart"));
    EXPECT_EQ(QFileInfo(Prog + "~tmp").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(Prog + "Profile/.Default.prf.tmp3k1x9"));
    EXPECT_TRUE(QFileInfo::exists(Prog + "Profile/notes.tmp"));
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

TEST_F(CoreE2E, TheResumePointIsSavedAtEveryTrackStart)
{
    // A restart resumes in the track that plays, never in one the listeners heard finish.
    Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs));
    for (int k = 1; k <= 4; ++k) {
        const QString track = QStringLiteral("%1/tone%2.wav").arg(Tmp.path()).arg(k);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartedTracks().contains(track); }, kStartMs));
        QString text;
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] {
                QStringDecoder dec(QStringDecoder::Utf16);
                text = dec(TestUtil::ReadFile(Prog + "Profile/resumeplayback.ini"));
                return text.contains("LastFileName=" + track + "\r\n");
            },
            1500))
            << k << " " << text.toStdString();
        // Written as the track starts: near its beginning (a sanitized program hears of the
        // start later into the track).
        const int pos = QRegularExpression("LastFilePos=(\\d+)").match(text).captured(1).toInt();
        EXPECT_LT(pos, TestUtil::Scaled(1500)) << k;
    }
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
    // What plays after the restart: the resumed track, then the one after it; autoexec.ini's
    // "startplaylist" does not start the playlist over beside the resume.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartedTracks().size() >= startedBefore + 2; }, kStartMs));
    const QStringList after = StartedTracks().mid(startedBefore);
    EXPECT_EQ(after.at(0).toStdString(), resumed.toStdString()); // the same file again
    const int n = resumed.section("tone", -1).section('.', 0, 0).toInt();
    EXPECT_EQ(after.at(1).toStdString(), QStringLiteral("%1/tone%2.wav").arg(Tmp.path()).arg(n + 1).toStdString());
    EXPECT_EQ(ProcessesOf("selvantro_guard"), guards); // no second watchdog
    EXPECT_EQ(Ping(now), 1);
}

TEST_F(CoreE2E, AResumingAutorunStartsTheResumedTrackOnceAfterARestart)
{
    // autoexec.ini resumes, and so does the watchdog's restart: one resume, one start.
    TestUtil::WriteFile(Prog + "autoexec.ini", "resumeplaylist\r\n");
    TestUtil::WriteFile(Prog + "Profile/resumeplayback.ini", ResumePointFileBytes(Tmp.path() + "/tone1.wav", 0, 0));
    const pid_t pid = Start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone() && ResumeFile().endsWith("tone2.wav"); }, kStartMs));
    const QString resumed = ResumeFile();
    const int startedBefore = StartedTracks().size();
    ::kill(pid, SIGKILL);
    ASSERT_NE(WaitForRestart(pid), 0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartedTracks().size() >= startedBefore + 2; }, kStartMs));
    const QStringList after = StartedTracks().mid(startedBefore);
    EXPECT_EQ(after.at(0).toStdString(), resumed.toStdString());
    EXPECT_EQ(after.at(1).toStdString(), (Tmp.path() + "/tone3.wav").toStdString());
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
