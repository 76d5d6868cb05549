// Settings backup and restore: the archive's contents as other tools read them, a
// live database, failures, hostile archives and the restore with its restart.
#include "broadcast/sv_stats.h"
#include "foundation/com_settings.h"
#include "platform/sys/sys_msgbox.h"
#include "services/sv_backuparchive.h"
#include "services/sv_settingsbackup.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace TestUtil;

namespace {

// Tests settings backup and restore on real files in a temporary directory. The fixture redirects
// the data and program folders there and installs hooks that record message boxes, guard starts
// and exit codes, so a restore runs through to its restart without ending the test. Finished
// backups are read back with Python and bsdtar, and the archives to restore come from Python, 7z,
// bsdtar or the backup itself. Some tests go through SettingsBackupCreate and
// RestoreSettingsBackup, others call the archive, extraction and swap steps directly. The last
// test drives the progress window by its messages.
int RunTool(const QString& AProgram, const QStringList& AArgs, QByteArray* AOut = nullptr, const QString& ADir = {})
{
    QProcess p;
    if (!ADir.isEmpty())
        p.setWorkingDirectory(ADir);
    p.start(AProgram, AArgs);
    // A tool that does not start, takes over two minutes or crashes gives -1, which no caller
    // expects, so the calling check fails.
    if (!p.waitForFinished(120000))
        return -1;
    if (AOut)
        *AOut = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The entries of a ZIP as Python's zipfile reads them: name, compression, UTF-8 flag.
QJsonArray ZipEntries(const QString& AZip)
{
    QByteArray out;
    // testzip reads each entry and checks its CRC. If it finds a bad one, the assert ends Python
    // with a non-zero code, the check below fails and the returned array is empty.
    const QString script =
        QStringLiteral("import json,sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "print(json.dumps([{'name':i.filename,'method':i.compress_type,'utf8':bool(i.flag_bits&0x800)}"
                       " for i in z.infolist()]))\n");
    EXPECT_EQ(RunTool("/usr/bin/python3", {"-c", script, AZip}, &out), 0);
    return QJsonDocument::fromJson(out).array();
}

QStringList Names(const QJsonArray& AEntries)
{
    QStringList names;
    for (const QJsonValue& v : AEntries)
        names << v.toObject().value("name").toString();
    // Sorted, so comparisons do not depend on the order in the archive. The sort is
    // case-sensitive: "Templates/..." comes before "player.ini".
    names.sort();
    return names;
}

mode_t ModeOf(const QString& APath)
{
    // Starts zeroed, so a missing file yields mode 0, which equals no expected mode.
    struct stat st
    {
    };
    ::stat(QFile::encodeName(APath).constData(), &st);
    return st.st_mode & 0777;
}

void ExecSql(const QString& ADb, const char* ASql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(ADb).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ASql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Returns the first column of the first row, read-only. A failed open, statement or empty result
// gives "<error>", whose toInt() is 0, so number checks fail as well.
QString QueryOne(const QString& ADb, const char* ASql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(ADb).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString v = "<error>";
    if (sqlite3_prepare_v2(db, ASql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

class SettingsBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/data/";
        Program = Tmp.path() + "/program/";
        QDir().mkpath(Data);
        QDir().mkpath(Program);
        // Both folders are settings of the whole process, so the former values are kept for
        // TearDown.
        OldData = GetDataFolder();
        OldProgram = GetProgramFolder();
        SetDataFolder(Data);
        SetProgramFolder(Program);
        // Boxes are stored as caption, colon and text, the form in which the tests compare them.
        SetMessageBoxLogHook(
            [this](const QString& AText, const QString& ACaption, int) { Boxes << ACaption + ": " + AText; });
        // The first hook stands for starting the guard and returns an error number, 0 for success.
        // The second only notes the exit code, so RestoreSettingsBackup returns to the test where
        // the real program would end.
        SetRestartHooks({[this](const QStringList& AArgs) {
                             Spawned << AArgs;
                             return SpawnError;
                         },
                         [this](int ACode) { Exits << ACode; }, QString()});
    }
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override
    {
        SetRestartHooks({});
        SetRestoreLimitsForTests(nullptr);
        SetMessageBoxLogHook({});
        SetDataFolder(OldData);
        SetProgramFolder(OldProgram);
    }
    // A data folder with something of each kind the filter decides on.
    void MakeDataFolder()
    {
        // The names cover both sides of the filter's rules, such as x.bak below Profile against
        // player.ini.bak at the top. Each file holds its own relative name, by which later checks
        // recognize its content.
        for (const char* f : {"player.ini", "system.ini", "~tmp", "~tmp_ad", "player.ini.bak", "bugreport_1.txt",
                              "Profile/default.xml", "Profile/x.bak", "Profile/bugreport_2.txt", "Playlist/a.m3u8",
                              "Database/notes.txt", "Templates/PrintPlaylist.htm", "Logos/logo.png", "Temp/scratch.wav",
                              "Log/2026.log", "temp/lower.txt", "Profile/Temp/kept.txt"})
            WriteFile(Data + f, QByteArray("content of ") + f);
        WriteFile(Data + QString::fromUtf8("Playlist/Caf\u00e9.m3u8"), "#EXTM3U\n");
        WriteFile(Tmp.path() + "/outside/secret.txt", "outside");
        // Both links lead out of the data folder; neither they nor what they point to may turn up
        // in the archive.
        ASSERT_TRUE(QFile::link(Tmp.path() + "/outside", Data + "LinkedFolder"));
        ASSERT_TRUE(QFile::link(Tmp.path() + "/outside/secret.txt", Data + "linked.txt"));
    }
    void InstallGuard()
    {
        // A stub is enough: the hook catches the start, but a restore looks for this program
        // before it replaces files.
        WriteFile(Program + "selvantro_guard", "#!/bin/sh\n");
        QFile::setPermissions(Program + "selvantro_guard", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A ZIP made by Python from (name, bytes) pairs, or with a script of its own.
    QString PyZip(const QString& AName, const QString& ABody, const QStringList& AArgs = {})
    {
        const QString zip = Tmp.path() + "/" + AName;
        // ABody works on the open archive z. The archive's path is sys.argv[1], so the first
        // string of AArgs is sys.argv[2].
        const QString script = "import sys,zipfile,stat\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n" +
                               ABody + "\nz.close()\n";
        EXPECT_EQ(RunTool("/usr/bin/python3", QStringList{"-c", script, zip} + AArgs), 0) << ABody.toStdString();
        return zip;
    }
    // Lists files as relative path, equals sign and the first 40 bytes, so comparing two lists
    // shows added, lost and rewritten files. Empty folders do not appear.
    QStringList DataTree() const
    {
        QStringList files;
        QDirIterator it(Data, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files << path.mid(Data.size()) + "=" + QString::fromUtf8(ReadFile(path).left(40));
        }
        files.sort();
        return files;
    }

    QTemporaryDir Tmp;
    QString Data, Program, OldData, OldProgram;
    QStringList Boxes;
    // One argument list for each attempt to start the guard, program path first.
    QList<QStringList> Spawned;
    // Empty as long as no exit was asked for; 0 follows a started guard, 1 a failed start.
    QList<int> Exits;
    int SpawnError = 0;
};

// --- Backup --------------------------------------------------------------------------------

TEST_F(SettingsBackupTest, ArchiveHoldsWhatTheFilterTakesAsOtherToolsReadIt)
{
    MakeDataFolder();
    const QString zip = Data + "Backups/settings.zip"; // inside the data folder: never takes itself in
    QDir().mkpath(Data + "Backups");
    WriteFile(zip, "old archive");
    // A backup that is not silent is finished when the call returns, so the box and the archive
    // can be checked at once.
    ASSERT_TRUE(SettingsBackupCreate(zip, false));
    EXPECT_EQ(Boxes, QStringList{"Settings backup/restore: Backup successfully created!"});
    EXPECT_FALSE(SettingsBackupRunning());

    const QJsonArray entries = ZipEntries(zip);
    // Ten of the eighteen regular files made above remain. The rest are the two lock files, the
    // top-level .bak, two bug reports and the files in Temp, Log and temp.
    EXPECT_EQ(Names(entries),
              (QStringList{"Database/notes.txt", "Logos/logo.png", QString::fromUtf8("Playlist/Caf\u00e9.m3u8"),
                           "Playlist/a.m3u8", "Profile/Temp/kept.txt", "Profile/default.xml", "Profile/x.bak",
                           "Templates/PrintPlaylist.htm", "player.ini", "system.ini"}));
    for (const QJsonValue& v : entries) {
        const QJsonObject e = v.toObject();
        EXPECT_EQ(e.value("method").toInt(), 8) << e.value("name").toString().toStdString(); // deflate
        if (e.value("name").toString().contains(QChar(0xE9))) {
            EXPECT_TRUE(e.value("utf8").toBool());
        }
    }
    EXPECT_EQ(ModeOf(zip), 0600u); // it holds the ini files' passwords
    QDir backups(Data + "Backups");
    // Hidden files are listed too, so a temporary archive with a dot name would be noticed.
    EXPECT_EQ(backups.entryList(QDir::Files | QDir::Hidden), QStringList{"settings.zip"}); // no temporary left

    // bsdtar reads the same names and the same bytes.
    QByteArray listing;
    ASSERT_EQ(RunTool("bsdtar", {"-tf", zip}, &listing), 0);
    EXPECT_EQ(listing.count('\n'), 10);
    const QString out = Tmp.path() + "/bsd";
    QDir().mkpath(out);
    ASSERT_EQ(RunTool("bsdtar", {"-xf", zip, "-C", out}), 0);
    EXPECT_EQ(ReadFile(out + "/Profile/x.bak"), "content of Profile/x.bak");
    // The basic time field of a ZIP counts in steps of two seconds, so an odd second comes back
    // only if the archive carries a finer time as well.
    EXPECT_EQ(QFileInfo(out + "/Profile/default.xml").lastModified().toSecsSinceEpoch(),
              QFileInfo(Data + "Profile/default.xml").lastModified().toSecsSinceEpoch()); // times kept

    // Named through a link to the data folder, the archive still leaves itself out.
    ASSERT_TRUE(QFile::link(Data, Tmp.path() + "/alias"));
    Boxes.clear();
    ASSERT_TRUE(SettingsBackupCreate(Tmp.path() + "/alias/Backups/settings.zip", false));
    EXPECT_EQ(Names(ZipEntries(zip)), Names(entries));
}

// The table fixes the edges of the rules. Temp and Log match in any letter case, but only as the
// first folder and as a whole name, so Temporary and Profile/Temp stay in. The .bak rule holds at
// the top level and bugreport_ at any depth, both case-sensitive.
TEST(BackupFilterTest, LeavesOutOnlyTheNamedFilesAndFolders)
{
    struct Case
    {
        const char* Folder;
        const char* Name;
        bool Taken;
    };
    const Case cases[] = {{"", "~tmp", false},
                          {"", "~tmp_ad", false},
                          {"", "a.bak", false},
                          {"", "a.BAK", true},
                          {"Profile", "a.bak", true},
                          {"", "bugreport_x", false},
                          {"Sub/Deep", "bugreport_", false},
                          {"", "Bugreport_x", true},
                          {"Temp", "x", false},
                          {"TEMP/sub", "x", false},
                          {"Log", "x", false},
                          {"log/a/b", "x", false},
                          {"Templates", "x", true},
                          {"Logos", "x", true},
                          {"Temporary", "x", true},
                          {"Profile/Temp", "x", true},
                          {"", "~tmpx", true}};
    for (const Case& c : cases)
        EXPECT_EQ(BackupFileFilter(c.Folder, c.Name), c.Taken) << c.Folder << "/" << c.Name;
}

TEST_F(SettingsBackupTest, LiveDatabaseIsArchivedAsOneCommittedState)
{
    const QString db = Data + "EncoderStats.db";
    // WAL mode is stored in the database file, so the writer's own connection below uses it
    // without setting it again.
    ExecSql(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(n INTEGER PRIMARY KEY, pad BLOB);");
    WriteFile(Data + "Other/fake-wal-owner.txt", "x");
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        sqlite3* c = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &c);
        sqlite3_busy_timeout(c, 5000);
        while (!stop) {
            // Each transaction adds two rows, so a torn copy shows an odd count.
            sqlite3_exec(c,
                         "BEGIN; INSERT INTO t(pad) VALUES(randomblob(3000)); "
                         "INSERT INTO t(pad) VALUES(randomblob(3000)); COMMIT;",
                         nullptr, nullptr, nullptr);
            ++committed;
        }
        sqlite3_close(c);
    });
    // Waiting for more than fifty rounds puts the backup into the middle of steady writing, with
    // recent rows in the -wal file.
    ASSERT_TRUE(WaitUntil([&] { return committed > 50; }));
    ASSERT_TRUE(QFile::exists(db + "-wal"));
    const TBackupWriteResult r = WriteBackupArchive(Data, Tmp.path() + "/live.zip");
    // The writer is joined before the ASSERT on the result, because leaving the test with a
    // joinable thread would terminate the program.
    stop = true;
    writer.join();
    ASSERT_TRUE(r.Written) << r.FatalError.toStdString();
    EXPECT_TRUE(r.Records.isEmpty()) << r.Records.toStdString();

    const QStringList names = Names(ZipEntries(Tmp.path() + "/live.zip"));
    EXPECT_TRUE(names.contains("EncoderStats.db"));
    // The snapshot is a complete database, so neither side file belongs in the archive.
    EXPECT_FALSE(names.contains("EncoderStats.db-wal"));
    EXPECT_FALSE(names.contains("EncoderStats.db-shm"));
    const QString out = Tmp.path() + "/out";
    QDir().mkpath(out);
    ASSERT_EQ(RunTool("bsdtar", {"-xf", Tmp.path() + "/live.zip", "-C", out}), 0);
    EXPECT_EQ(QueryOne(out + "/EncoderStats.db", "PRAGMA integrity_check"), "ok");
    const int rows = QueryOne(out + "/EncoderStats.db", "SELECT count(*) FROM t").toInt();
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows % 2, 0);
    // Keys run from 1 without gaps, as nothing is deleted: 120 rows must end at key 120. A higher
    // maximum would mean that earlier rows are missing.
    EXPECT_EQ(QueryOne(out + "/EncoderStats.db", "SELECT max(n) FROM t").toInt(), rows); // a prefix
}

TEST_F(SettingsBackupTest, SilentFailureIsOneLogLineAndNoBox)
{
    MakeDataFolder();
    TReportLog log;
    // A plain file stands where the archive's folder should be, so the archive cannot be created.
    WriteFile(Tmp.path() + "/plainfile", "a file where a folder should be");
    SettingsBackupCreate(Tmp.path() + "/plainfile/settings.zip", true);
    // A silent backup runs in the background and needs events pumped until it is over; the short
    // extra pump gives a late box or log line time to show up.
    ASSERT_TRUE(PumpUntil([&] { return !SettingsBackupRunning(); }));
    Pump(50);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    ASSERT_EQ(log.Lines.size(), 1) << log.Lines.join('\n').toStdString();
    EXPECT_TRUE(log.Lines[0].startsWith("Backup error: Unable to save backup. Error: ")) << log.Lines[0].toStdString();
    EXPECT_FALSE(log.Lines[0].contains('\n') || log.Lines[0].contains('\r'));
}

TEST_F(SettingsBackupTest, FailuresPerFileAreCollectedAndTheRestIsWritten)
{
    MakeDataFolder();
    // Looks like a database by its header, but is none: its snapshot fails.
    WriteFile(Data + "Database/broken.db", QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\x7f'));
    TReportLog log;
    SettingsBackupCreate(Tmp.path() + "/s.zip", false);
    // One box carries the collected records, although the archive was written.
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Backup: Backup error: ")) << Boxes[0].toStdString();
    // Each record ends in two line breaks in the box. In the log line further down they have
    // become two spaces, so the line stays whole.
    EXPECT_TRUE(Boxes[0].endsWith("broken.db\": file is not a database (EDatabaseError)\r\n\r\n"))
        << Boxes[0].toStdString();
    EXPECT_TRUE(Names(ZipEntries(Tmp.path() + "/s.zip")).contains("Profile/default.xml"));

    // Silent, the same records are one log line.
    Boxes.clear();
    SettingsBackupCreate(Tmp.path() + "/s2.zip", true);
    ASSERT_TRUE(PumpUntil([&] { return !SettingsBackupRunning(); }));
    Pump(20);
    EXPECT_TRUE(Boxes.isEmpty());
    ASSERT_FALSE(log.Lines.isEmpty());
    EXPECT_TRUE(log.Lines[0].startsWith("Backup error: ") && log.Lines[0].endsWith("(EDatabaseError)  "))
        << log.Lines[0].toStdString();
}

TEST_F(SettingsBackupTest, FailingWriteKeepsTheOldArchive)
{
    QByteArray noise(400000, Qt::Uninitialized);
    // The fixed seed gives the same noise in every run; 400000 bytes are filled as 100000
    // four-byte numbers.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    WriteFile(Data + "noise.bin", noise); // does not compress below the limit
    const QString zip = Tmp.path() + "/keep.zip";
    const QByteArray old = QByteArray("PK old archive") + QByteArray(5000, 'o');
    WriteFile(zip, old);
    // A child with a file-size limit far below what the archive needs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring the signal turns a write past the limit into an ordinary error; by default the
        // signal would end the child.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim
        {
            // 64 KiB against at least 400000 bytes of incompressible data, so the write fails
            // partway.
            64 * 1024, 64 * 1024
        };
        setrlimit(RLIMIT_FSIZE, &lim);
        const TBackupWriteResult r = WriteBackupArchive(Data, zip);
        // _exit leaves at once, without running destructors, so the child does not delete the
        // temporary directory the parent still uses. The exit code carries the result.
        _exit(!r.Written && r.FatalError.startsWith("Unable to save backup. Error: ") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(zip), old);
    // Hidden files count here too: the broken attempt left nothing beside the old archive.
    EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.zip"});
}

TEST_F(SettingsBackupTest, SecondRequestWhileOneRunsIsRefused)
{
    MakeDataFolder();
    TReportLog log;
    // Silent, so the call returns while the worker may still be busy, and the second request
    // follows without events being pumped in between.
    ASSERT_TRUE(SettingsBackupCreate(Tmp.path() + "/a.zip", true));
    EXPECT_FALSE(SettingsBackupCreate(Tmp.path() + "/b.zip", true));
    ASSERT_TRUE(PumpUntil([&] { return !SettingsBackupRunning(); }));
    EXPECT_TRUE(log.Lines.contains("Backup error: a backup or restore is already running"))
        << log.Lines.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(Tmp.path() + "/a.zip"));
    EXPECT_FALSE(QFile::exists(Tmp.path() + "/b.zip"));
}

// --- Restore --------------------------------------------------------------------------------

TEST_F(SettingsBackupTest, RoundTripReplacesArchivedFilesKeepsOthersAndRestarts)
{
    MakeDataFolder();
    InstallGuard();
    const QString zip = Tmp.path() + "/round.zip";
    ASSERT_TRUE(SettingsBackupCreate(zip, false));
    Boxes.clear();
    // From here on the data folder drifts from the archive in five ways: an edited file, a new
    // one, a deleted one, a wider file mode and a changed lock. Each is checked after the restore.
    WriteFile(Data + "Profile/default.xml", "changed since");
    WriteFile(Data + "Profile/new.xml", "not in the archive");
    QFile::remove(Data + "Playlist/a.m3u8");
    ::chmod(QFile::encodeName(Data + "player.ini").constData(), 0644);
    WriteFile(Data + "~tmp", "lock of this instance");

    RestoreSettingsBackup(zip);
    EXPECT_EQ(Boxes, QStringList{"Settings backup/restore: Settings backup restored successfully! Click OK to "
                                 "restart Selvantro."});
    EXPECT_EQ(ReadFile(Data + "Profile/default.xml"), "content of Profile/default.xml");
    EXPECT_EQ(ReadFile(Data + "Playlist/a.m3u8"), "content of Playlist/a.m3u8");
    EXPECT_EQ(ReadFile(Data + "Profile/new.xml"), "not in the archive");
    // The filter kept the lock file out of the archive, so the restore has nothing to put over it.
    EXPECT_EQ(ReadFile(Data + "~tmp"), "lock of this instance");
    // The mode was widened to 0644 above, so 0600 shows that the restored file does not take it
    // over from the file it replaces.
    EXPECT_EQ(ModeOf(Data + "player.ini"), 0600u);
    // The staging folder and the replaced files go in the background.
    EXPECT_TRUE(WaitUntil(
        [] { return !QFile::exists(RestoreStagingFolder()) && !QFile::exists(RestoreStagingFolder() + "-old"); }));
    ASSERT_EQ(Spawned.size(), 1);
    // The guard is started from the program folder and gets this process's id as the argument
    // after "--restart".
    EXPECT_EQ(Spawned[0].mid(0, 2), (QStringList{Program + "selvantro_guard", "--restart"}));
    EXPECT_EQ(Spawned[0][2], QString::number(getpid()));
    EXPECT_EQ(Exits, QList<int>{0});
}

TEST_F(SettingsBackupTest, UnchangedFilesAreLeftOnlyWhileTheyStayUnchanged)
{
    // Staged as a restore stages them; then the program writes one of the equal files
    // (an auto-save) before the swap: that one is replaced all the same.
    const QString stage = Tmp.path() + "/stage/";
    for (const char* f : {"Profile/same.xml", "Profile/saved.xml", "Profile/other.xml"})
        WriteFile(stage + f, QByteArray("archived ") + f);
    WriteFile(Data + "Profile/same.xml", "archived Profile/same.xml");
    WriteFile(Data + "Profile/saved.xml", "archived Profile/saved.xml");
    WriteFile(Data + "Profile/other.xml", "differs");
    TRestoreExtractResult r;
    r.Files = QStringList{"Profile/same.xml", "Profile/saved.xml", "Profile/other.xml"};
    // Compares staged with live files, notes the equal ones in Unchanged and puts the live file
    // that differs into the trash folder. SwapStagedFiles relies on these notes and must come
    // after it.
    PrepareStagedSwap(stage, r, Data, Tmp.path() + "/trash");
    // same.xml and saved.xml are equal at this moment; other.xml differs.
    EXPECT_EQ(QStringList(r.Unchanged.keys()).size(), 2);
    TFileStamp sameBefore;
    ASSERT_TRUE(FileStampOf(Data + "Profile/same.xml", sameBefore));
    // The change falls between the comparison and the swap, so the note about this file is out of
    // date and must not be trusted.
    WriteFile(Data + "Profile/saved.xml", "written by the running program");
    EXPECT_TRUE(SwapStagedFiles(stage, r, Data).isEmpty());
    EXPECT_EQ(ReadFile(Data + "Profile/saved.xml"), "archived Profile/saved.xml");
    EXPECT_EQ(ReadFile(Data + "Profile/other.xml"), "archived Profile/other.xml");
    TFileStamp sameAfter;
    ASSERT_TRUE(FileStampOf(Data + "Profile/same.xml", sameAfter));
    // An equal stamp shows that the file was not even rewritten with the same bytes.
    EXPECT_EQ(sameAfter, sameBefore);                                        // left as it was
    EXPECT_EQ(ReadFile(Tmp.path() + "/trash/Profile/other.xml"), "differs"); // the replaced file, linked aside
}

TEST_F(SettingsBackupTest, SevenZipWithCapitalExtensionAndBackslashNames)
{
    InstallGuard();
    WriteFile(Tmp.path() + "/src/Profile/p.xml", "from 7z");
    WriteFile(Tmp.path() + "/src/~tmp", "lock");
    const QString sevenZ = Tmp.path() + "/backup.7Z";
    // 7z runs inside the source folder, so the entry names are relative to it.
    ASSERT_EQ(RunTool("7z", {"a", "-bd", "-y", sevenZ, "Profile", "~tmp"}, nullptr, Tmp.path() + "/src"), 0);
    RestoreSettingsBackup(sevenZ);
    EXPECT_EQ(ReadFile(Data + "Profile/p.xml"), "from 7z");
    // The lock file is in this archive, as 7z applies no filter, so the restore itself has to
    // leave it out.
    EXPECT_FALSE(QFile::exists(Data + "~tmp"));
    EXPECT_EQ(Exits, QList<int>{0});

    Exits.clear();
    // Four backslashes here are two in the Python source and one in the entry name, so
    // "Playlist\Win.m3u8" has to arrive as a file inside the Playlist folder.
    RestoreSettingsBackup(PyZip("win.zip", "z.writestr('Playlist\\\\Win.m3u8', b'backslash')"));
    EXPECT_EQ(ReadFile(Data + "Playlist/Win.m3u8"), "backslash");
    EXPECT_EQ(Exits, QList<int>{0});
}

TEST_F(SettingsBackupTest, HostileArchivesWriteNothingOutsideAndRefusedOnesChangeNothing)
{
    InstallGuard();
    WriteFile(Data + "Profile/p.xml", "kept");
    // Lies one level above the data folder, exactly where the entry "../tracks.db" would lead.
    WriteFile(Tmp.path() + "/tracks.db", "the track database");
    QDir().mkpath(Tmp.path() + "/outside");
    TRestoreLimits limits;
    limits.MaxEntries = 1000;          // the real limits are higher; the test stays quick
    limits.MaxTotalBytes = 1024 * 1024;
    SetRestoreLimitsForTests(&limits);
    // The upper 16 bits of external_attr hold the Unix mode, and create_system 3 marks the entry
    // as made on Unix, so readers see a symbolic link. The first placeholder is its name, the
    // second its target.
    const QString link = "i=zipfile.ZipInfo('%1'); i.external_attr=(stat.S_IFLNK|0o777)<<16; "
                         "i.create_system=3; z.writestr(i, '%2')";
    struct Case
    {
        const char* Name;
        QString Body;
        const char* Why;
    };
    const Case cases[] = {
        {"dotdot", "z.writestr('../x', b'x')", "it leaves the target folder"},
        {"absolute", "z.writestr('/etc/x', b'x')", "an absolute path"},
        {"drive", "z.writestr('C:\\\\x', b'x')", "a drive letter"},
        {"drive after a dot", "z.writestr('./C:/x', b'x')", "a drive letter"},
        {"tracks", "z.writestr('../tracks.db', b'x')", "it leaves the target folder"},
        {"link", link.arg("ln", Tmp.path() + "/outside"), "a symbolic link"},
        {"through", link.arg("ln", Tmp.path() + "/outside") + "\nz.writestr('ln/x', b'through')", "a symbolic link"},
        {"device",
         "i=zipfile.ZipInfo('dev'); i.external_attr=(stat.S_IFCHR|0o666)<<16; i.create_system=3; "
         "z.writestr(i, '')",
         "not a regular file"},
        {"many", "[z.writestr('f%d' % n, b'') for n in range(1500)]", "more than 1000 entries"},
        {"large", "import os\nz.writestr('Profile/p.xml', b'x')\nz.writestr('big.bin', os.urandom(2 << 20))",
         "the archive's files need more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Taken anew for each case, because the comparison below is against the state just before
        // this restore.
        const QStringList before = DataTree();
        Boxes.clear();
        Exits.clear();
        RestoreSettingsBackup(PyZip(QString(c.Name) + ".zip", c.Body));
        ASSERT_FALSE(Boxes.isEmpty());
        EXPECT_TRUE(Boxes[0].contains(c.Why)) << Boxes[0].toStdString();
        EXPECT_TRUE(QDir(Tmp.path() + "/outside").isEmpty());
        // A file of this name may belong to the machine, so only one changed within the last
        // minute counts against the restore.
        EXPECT_FALSE(QFile::exists("/etc/x") &&
                     QFileInfo("/etc/x").lastModified().secsTo(QDateTime::currentDateTime()) < 60);
        EXPECT_EQ(ReadFile(Tmp.path() + "/tracks.db"), "the track database");
        if (QString(c.Name) == "through") { // the link refused, the file beside it restored into a real folder
            EXPECT_EQ(ReadFile(Data + "ln/x"), "through");
            EXPECT_FALSE(QFileInfo(Data + "ln").isSymLink());
            // Takes the restored file away again so that the next case starts from the same
            // folder. The checks after this branch expect an unchanged folder and no exit, which
            // does not fit a restore that partly succeeded.
            QDir(Data + "ln").removeRecursively();
            continue;
        }
        // In the "large" case the small Profile/p.xml comes before the 2 MiB entry that breaks the
        // 1 MiB limit, yet the live file must still read "kept".
        EXPECT_EQ(DataTree().join('\n').toStdString(), before.join('\n').toStdString());
        EXPECT_TRUE(Exits.isEmpty()); // nothing restored: no restart
        EXPECT_TRUE(Boxes[0].startsWith("Settings backup/restore: Unable to restore from backup. Error: "))
            << Boxes[0].toStdString();
    }
}

TEST_F(SettingsBackupTest, ExpandingEntryIsRefusedWhileWritten)
{
    // The real limits stand: a deflated stream of zeros expands about 1000 times. 512 MiB of them
    // (0.5 MB packed) pass the 64 MiB floor and the 500-fold ratio even if the reader took in all
    // of the archive at once.
    const QString zip = PyZip("zeros.zip", "w=z.open('Zeros.bin','w',force_zip64=True)\n"
                                           "b=bytes(1<<20)\n"
                                           "[w.write(b) for n in range(512)]\nw.close()");
    QDir().mkpath(Tmp.path() + "/stage");
    const TRestoreExtractResult r = ExtractBackupArchive(zip, Tmp.path() + "/stage", false);
    EXPECT_TRUE(r.Files.isEmpty());
    // The refusal is a record about this one entry, found while its data is unpacked; the empty
    // folder checked next shows that the partly written file was removed.
    EXPECT_TRUE(r.Records.contains("expands more than")) << r.Records.toStdString();
    EXPECT_TRUE(QDir(Tmp.path() + "/stage").isEmpty());
}

TEST_F(SettingsBackupTest, CorruptEntryIsReportedAndTheOthersRestored)
{
    InstallGuard();
    const QString zip = PyZip("corrupt.zip", "z.writestr('a.txt', b'first file'*100)\n"
                                             "z.writestr('b.txt', b'second file'*100)\n"
                                             "z.writestr('c.txt', b'third file'*100)");
    // Flip bytes inside the second entry's compressed data.
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The first match is the name in the entry's local header, since those come before the central
    // directory. Skipping its five letters and four more bytes lands inside the compressed data.
    const qsizetype at = bytes.indexOf("b.txt") + 5 + 4;
    // XOR with a non-zero value changes each of the eight bytes for certain and keeps the file's
    // length, so the other entries stay where they are.
    for (qsizetype i = at; i < at + 8; ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    f.seek(0);
    f.write(bytes);
    f.close();
    RestoreSettingsBackup(zip);
    // The list of failed files and the request to restart share one box, so no success message
    // follows.
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Backup: Some files can not be restored: ")) << Boxes[0].toStdString();
    EXPECT_TRUE(Boxes[0].endsWith("\r\n\r\nClick OK to restart Selvantro."));
    // Ten letters times one hundred; the files before and after the damaged entry are complete.
    EXPECT_EQ(ReadFile(Data + "a.txt").size(), 1000);
    EXPECT_EQ(ReadFile(Data + "c.txt").size(), 1000);
    EXPECT_FALSE(QFile::exists(Data + "b.txt"));
    EXPECT_EQ(Exits, QList<int>{0});
}

TEST_F(SettingsBackupTest, NotAnArchiveRestoresNothingAndDoesNotRestart)
{
    InstallGuard();
    // The name ends in .zip, so the refusal has to come from the content.
    WriteFile(Tmp.path() + "/notes.zip", "just some text, not an archive");
    RestoreSettingsBackup(Tmp.path() + "/notes.zip");
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Settings backup/restore: Unable to restore from backup. Error: "));
    EXPECT_TRUE(Spawned.isEmpty());
    EXPECT_TRUE(Exits.isEmpty());
    // A failed restore must release the running state too, or later requests would be refused.
    EXPECT_FALSE(SettingsBackupRunning());
}

TEST_F(SettingsBackupTest, MissingGuardIsFoundBeforeAnythingIsReplaced)
{
    WriteFile(Data + "Profile/p.xml", "kept");
    // No InstallGuard here: the archive is good, and the absent guard is the one reason to stop.
    RestoreSettingsBackup(PyZip("p.zip", "z.writestr('Profile/p.xml', b'restored')"));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].contains("the watchdog program")) << Boxes[0].toStdString();
    EXPECT_EQ(ReadFile(Data + "Profile/p.xml"), "kept");
    EXPECT_TRUE(Exits.isEmpty());
}

TEST_F(SettingsBackupTest, GuardThatFailsToStartEndsTheProcessWithoutSaving)
{
    InstallGuard();
    // The hook returns this error in place of a started guard. By then the files have been
    // replaced, so going back is no longer an option.
    SpawnError = ENOEXEC;
    RestoreSettingsBackup(PyZip("p.zip", "z.writestr('Profile/p.xml', b'restored')"));
    EXPECT_EQ(ReadFile(Data + "Profile/p.xml"), "restored");
    // The first box belongs to the restore, the second reports that the guard did not start.
    ASSERT_EQ(Boxes.size(), 2);
    EXPECT_TRUE(Boxes[1].contains("start Selvantro again by hand")) << Boxes[1].toStdString();
    EXPECT_EQ(Exits, QList<int>{1});
}

TEST_F(SettingsBackupTest, StaleJournalOfARestoredDatabaseIsRemoved)
{
    InstallGuard();
    const QString src = Tmp.path() + "/src/EncoderStats.db";
    QDir().mkpath(Tmp.path() + "/src");
    ExecSql(src, "CREATE TABLE s(v TEXT); INSERT INTO s VALUES('archived');");
    const QString zip = Tmp.path() + "/db.zip";
    ASSERT_EQ(RunTool("bsdtar", {"--format", "zip", "-cf", zip, "EncoderStats.db"}, nullptr, Tmp.path() + "/src"), 0);

    // The live database has a WAL with rows that must not come back over the restored file.
    const QString db = Data + "EncoderStats.db";
    sqlite3* live = nullptr;
    sqlite3_open(QFile::encodeName(db).constData(), &live);
    sqlite3_exec(live,
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE s(v TEXT); "
                 "INSERT INTO s VALUES('stale');",
                 nullptr, nullptr, nullptr);
    // Read before the close, because closing the last connection moves the rows into the database
    // and deletes the -wal file.
    const QByteArray wal = ReadFile(db + "-wal");
    sqlite3_close(live);
    WriteFile(db + "-wal", wal); // as a crashed writer leaves it
    ASSERT_GT(wal.size(), 0);

    RestoreSettingsBackup(zip);
    EXPECT_FALSE(QFile::exists(db + "-wal"));
    // With the old -wal file still in place, SQLite could read its rows as part of the restored
    // database.
    EXPECT_EQ(QueryOne(db, "SELECT group_concat(v) FROM s"), "archived");
}

// A database whose last rows are only in its WAL, as a running writer has it.
void MakeDatabaseWithPendingWal(const QString& ADb)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(ADb).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE s(v TEXT); INSERT INTO s VALUES('checkpointed');",
                 nullptr, nullptr, nullptr);
    // Moves the first row into the main file and empties the WAL, so that the two rows end up in
    // different files.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // With automatic checkpoints off, the second row stays in the WAL.
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO s VALUES('pending');", nullptr, nullptr, nullptr);
    const QByteArray main = ReadFile(ADb), wal = ReadFile(ADb + "-wal");
    sqlite3_close(db); // checkpoints: the copies taken before stand for the writer's files
    WriteFile(ADb, main);
    WriteFile(ADb + "-wal", wal);
    // Proves the setup: the main file alone would give just "checkpointed". The missing -shm file
    // does no harm, as SQLite rebuilds it.
    ASSERT_EQ(QueryOne(ADb, "SELECT group_concat(v) FROM s"), "checkpointed,pending");
}

TEST_F(SettingsBackupTest, DamagedLaterCopyOfAFileKeepsTheEarlierOne)
{
    InstallGuard();
    const QString src = Tmp.path() + "/src.db";
    ExecSql(src, "CREATE TABLE s(v TEXT); INSERT INTO s VALUES('archived');");
    const QString db = Data + "EncoderStats.db";
    MakeDatabaseWithPendingWal(db);
    // Each name twice: the first copy whole, the second damaged inside its data.
    const QString zip = PyZip("twice.zip", "d=open(sys.argv[2],'rb').read()\n"
                                           "z.writestr('EncoderStats.db', d)\n"
                                           "z.writestr('Profile/p.xml', b'first copy'*100)\n"
                                           "z.writestr('EncoderStats.db', b'second copy'*100)\n"
                                           "z.writestr('Profile/p.xml', b'second copy'*100)",
                               {src});
    QByteArray bytes = ReadFile(zip);
    for (const char* name : {"EncoderStats.db", "Profile/p.xml"}) {
        // Searching on from one byte past the first match finds the second copy's local header.
        // The central directory repeats the names as well, but only after all local headers.
        const qsizetype at = bytes.indexOf(name, bytes.indexOf(name) + 1) + qsizetype(strlen(name)) + 4;
        for (qsizetype i = at; i < at + 8; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
    }
    WriteFile(zip, bytes);

    const QString stage = Tmp.path() + "/stage";
    QDir().mkpath(stage);
    const TRestoreExtractResult r = ExtractBackupArchive(zip, stage, false);
    // Both second copies fail, yet each name is listed once, for the copy that was staged before.
    EXPECT_EQ(r.Failed, 2) << r.Records.toStdString();
    EXPECT_EQ(r.Files, (QStringList{"EncoderStats.db", "Profile/p.xml"}));
    // The first copy is a real database and the damaged one holds plain text, so the entry must
    // keep the type of the copy that stands.
    EXPECT_EQ(r.SQLiteFiles, QStringList{"EncoderStats.db"});
    EXPECT_EQ(ReadFile(stage + "/Profile/p.xml"), QByteArray("first copy").repeated(100));
    QDir(stage).removeRecursively();

    RestoreSettingsBackup(zip);
    EXPECT_EQ(QueryOne(db, "SELECT group_concat(v) FROM s"), "archived");
    EXPECT_EQ(ReadFile(Data + "Profile/p.xml"), QByteArray("first copy").repeated(100));
    // The live database had a row waiting in its WAL; that file must go together with the database
    // it belonged to.
    EXPECT_FALSE(QFile::exists(db + "-wal"));
    EXPECT_EQ(Exits, QList<int>{0});
}

TEST_F(SettingsBackupTest, FailedSwapLeavesTheLiveDatabaseAndItsJournalsAsTheyWere)
{
    const QString db = Data + "EncoderStats.db";
    MakeDatabaseWithPendingWal(db);
    const QByteArray wal = ReadFile(db + "-wal");
    WriteFile(db + "-journal", "a journal");
    TRestoreExtractResult r; // staged, but the staged file is gone: its rename fails
    // Listed as a database too, so the swap has a reason to touch the journals; they may go only
    // if the replacement succeeds.
    r.Files = r.SQLiteFiles = QStringList{"EncoderStats.db"};
    QDir().mkpath(Tmp.path() + "/stage");
    const QStringList failures = SwapStagedFiles(Tmp.path() + "/stage", r, Data);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("Cannot replace")) << failures[0].toStdString();
    EXPECT_EQ(ReadFile(db + "-wal"), wal);
    EXPECT_EQ(ReadFile(db + "-journal"), "a journal");
    // No helper file with "restore" in its name stays behind in the data folder.
    EXPECT_EQ(QDir(Data).entryList(QDir::Files).filter("restore").join(' ').toStdString(), "");
    QFile::remove(db + "-journal"); // not a real one: SQLite would refuse to read past it
    EXPECT_EQ(QueryOne(db, "SELECT group_concat(v) FROM s"), "checkpointed,pending");
}

TEST_F(SettingsBackupTest, AnnouncedSizesThatWouldWrapAreRefusedBeforeAnythingIsWritten)
{
    // ZIP64 headers announcing 1 KB and then nearly 2^63 bytes: the sum must not wrap
    // below the limit.
    const QString zip = Tmp.path() + "/wrap.zip";
    // Each entry really holds ten bytes. The 32-bit size fields are all ones, which sends the
    // reader to the 64-bit sizes in the extra field. The second is 2^63 - 256, so adding 1024
    // passes the largest signed 64-bit number, and a wrapped sum would be negative and look
    // smaller than 1 MiB.
    const QString script = R"(import struct,sys,zlib
entries=[(b'a.bin',1024),(b'b.bin',0x7FFFFFFFFFFFFF00)]
out=b'';cd=b''
for name,size in entries:
    data=b'x'*10
    x=struct.pack('<HHQQ',1,16,size,len(data))
    off=len(out)
    out+=struct.pack('<IHHHHHIIIHH',0x04034b50,45,0,0,0,0x21,zlib.crc32(data),0xFFFFFFFF,0xFFFFFFFF,len(name),len(x))+name+x+data
    cd+=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,45,45,0,0,0,0x21,zlib.crc32(data),0xFFFFFFFF,0xFFFFFFFF,len(name),len(x),0,0,0,0,off)+name+x
open(sys.argv[1],'wb').write(out+cd+struct.pack('<IHHHHIIH',0x06054b50,0,0,2,2,len(cd),len(out),0))
)";
    ASSERT_EQ(RunTool("/usr/bin/python3", {"-c", script, zip}), 0);
    TRestoreLimits limits;
    limits.MaxTotalBytes = 1 << 20;
    const QString stage = Tmp.path() + "/stage";
    QDir().mkpath(stage);
    const TRestoreExtractResult r = ExtractBackupArchive(zip, stage, false, limits);
    EXPECT_TRUE(r.FatalError.contains("the archive's files need more than")) << r.FatalError.toStdString();
    // The announced sizes are enough for a refusal, so not even the small first entry was staged.
    EXPECT_TRUE(QDir(stage).isEmpty());
}

// --- Progress window ------------------------------------------------------------------------

TEST(BackupProgressTest, RefusesToCloseUntilToldAndRenders)
{
    const HWND h = ShowBackupProgress(true);
    TBackupProgressFrm* frm = nullptr;
    // ShowBackupProgress returns just a handle, so the widget behind it is looked up among the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<TBackupProgressFrm*>(w); f && f->Handle() == h)
            frm = f;
    ASSERT_TRUE(frm);
    // Becomes null when the window is deleted, which is how the end of the test notices it without
    // touching a dangling pointer.
    QPointer<TBackupProgressFrm> guard(frm);
    // The first parameter selects the action: 2 sets the bar to the second parameter, 1 fills it
    // to 100 and 0 lets the window go.
    SendMessage(h, WM_SV_BACKUPPROGRESS, 2, 42);
    EXPECT_EQ(frm->ProgressBar->value(), 42);
    // A close request from outside is refused; only the message with 0 ends the window.
    EXPECT_FALSE(frm->close());
    EXPECT_TRUE(frm->isVisible());
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(frm->grab().save(dir + "backup_progress.png"));
    SendMessage(h, WM_SV_BACKUPPROGRESS, 1, 0);
    EXPECT_EQ(frm->ProgressBar->value(), 100);
    SendMessage(h, WM_SV_BACKUPPROGRESS, 0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        // Deferred deletes are sent explicitly, since pumping events outside a running main loop
        // need not carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
    EXPECT_FALSE(IsWindow(h));
}

} // namespace
