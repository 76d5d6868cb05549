// The program entry's and the main window core's decisions without the window: the
// instance lock, the start-up delay, the command-line action, the window position, the
// watchdog's pid and command line, and the WM_COPYDATA records.
#include "mainwindow/plmain_core.h"
#include "mainwindow/sv_init.h"

#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives the path of a built program in the folder named by SELVANTRO_BIN_DIR, which must be set
// for the tests that start or compare programs.
QString Bin(const char* AName)
{
    return qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/" + AName;
}

// Collects the boxes that non-interactive mode logs.
struct TBoxes
{
    // The hook keeps a pointer to this object, so it must not outlive it. As there is one hook,
    // only one TBoxes should exist at a time.
    TBoxes()
    {
        SetMessageBoxLogHook([this](const QString& AText, const QString&, int) { Texts << AText; });
    }
    // Clearing the hook here keeps a later box from writing into a destroyed list.
    ~TBoxes() { SetMessageBoxLogHook({}); }
    QStringList Texts;
};

} // namespace

TEST(StartupDelay, FirstDelayArgumentCounts)
{
    // The switch is matched with its letter case and may stand anywhere in the list. Once found,
    // it decides even when its value is useless: "abc" gives 0 and the following --delay=5 is not
    // tried. Negative values give 0 too.
    const struct
    {
        QStringList Args;
        int64_t Seconds;
    } cases[] = {
        {{"--delay=5", "--delay=10"}, 5},
        {{"file", "x", "--delay=7"}, 7},
        {{"--delay=0"}, 0},
        {{"--delay=abc", "--delay=5"}, 0}, // the first one decides
        {{"--delay=-3"}, 0},
        {{"--DELAY=5"}, 0},
        {{"--delay=3000000000"}, 3000000000LL}, // 64 bits
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartupDelaySeconds(c.Args), c.Seconds) << c.Args.join(' ').toStdString();
}

TEST(CommandLineAction, WordsAndProfiles)
{
    // A profile name becomes data + "Profile/" + name, with ".prf" added unless it already ends so
    // in any letter case: "Morning" becomes /data/Profile/Morning.prf, while "Morning.PRF" is
    // kept. The action words themselves must match in case.
    const QString data = "/data/";
    const struct
    {
        QString Word, Arg;
        TCommandLineActionKind Kind;
        QString Path;
    } cases[] = {
        {"file", "/music/a.mp3", caFile, "/music/a.mp3"},
        {"list", "/lists/x.m3u8", caList, "/lists/x.m3u8"},
        {"profile", "Morning", caProfile, "/data/Profile/Morning.prf"},
        {"profile", "Morning.PRF", caProfile, "/data/Profile/Morning.PRF"},
        {"profile", "Evening.prf", caProfile, "/data/Profile/Evening.prf"},
        {"FILE", "/music/a.mp3", caNone, ""},
        {"+?wdog_resume", "4711", caNone, ""},
        {"", "", caNone, ""},
    };
    for (const auto& c : cases) {
        const TCommandLineAction a = CommandLineActionOf(c.Word, c.Arg, data);
        EXPECT_EQ(a.Kind, c.Kind) << c.Word.toStdString();
        // For caNone the path has no agreed content, so it is not compared.
        if (c.Kind != caNone) {
            EXPECT_EQ(a.Path, c.Path) << c.Word.toStdString();
        }
    }
}

TEST(WindowPosition, CentredOrClampedToTheDesktop)
{
    // The work area starts at (100, 50), so adding or leaving out its offset gives different
    // results. Centring 800x600 gives (1920 - 800) / 2 = 560 and (1000 - 600) / 2 = 200.
    const QRect work(100, 50, 1920, 1000);
    // Both coordinates must be negative for the window to be centred. The right limit is 1920 - 20
    // = 1900: a left of 1900 is kept, while 1901 falls back to the work area's left edge, 100. {7,
    // 8} in the loop is the current position, returned unchanged for a maximised window.
    const struct
    {
        bool Maximized;
        int Left, Top;
        QSize Size;
        QPoint Expected;
    } cases[] = {
        {false, -1, -1, {800, 600}, {560, 200}}, // centred, the work area's offset not added
        {false, -1, -1, {3000, 1200}, {0, 0}},   // larger than the work area: not negative
        {false, 10, 20, {800, 600}, {10, 20}},
        {false, 1901, 20, {800, 600}, {100, 20}}, // beyond the desktop width - 20
        {false, 1900, 20, {800, 600}, {1900, 20}},
        {false, -1, 30, {800, 600}, {-1, 30}}, // only one negative: kept
        {true, -1, -1, {800, 600}, {7, 8}},    // maximised: left where it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPositionFor(c.Maximized, {7, 8}, c.Size, c.Left, c.Top, work, 1920), c.Expected)
            << c.Left << "," << c.Top;
}

TEST(WatchdogLink, CommandAndResumePid)
{
    // The watchdog is expected in the program's own folder, and gets the pid to watch and the
    // program file.
    EXPECT_EQ(WatchdogCommand("/opt/sv/", 4242, "/opt/sv/selvantro"),
              (QStringList{"/opt/sv/selvantro_guard", "4242", "/opt/sv/selvantro"}));
    // The resume word counts only as the first argument.
    EXPECT_TRUE(IsWatchdogResume({"+?wdog_resume", "1"}));
    EXPECT_FALSE(IsWatchdogResume({"file", "+?wdog_resume"}));

    // A real watchdog to name; its first poll lies beyond the test.
    qputenv("SELVANTRO_TEST_GUARD_PERIODS", "600000,1000,1000,0");
    pid_t guard = 0;
    ASSERT_EQ(
        SpawnInSession({Bin("selvantro_guard"), QString::number(getpid()), Bin("selvantro")}, QString(), false, guard),
        0);
    // The started process has its own copy of the environment, so the variable can go now and does
    // not reach later tests.
    qunsetenv("SELVANTRO_TEST_GUARD_PERIODS");
    // A pid exists before the new program is loaded into it, so the test waits until the process
    // really runs the watchdog's file.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ProcessRunsFile(guard, Bin("selvantro_guard")); }));
    // A pid is accepted only if the whole text is a number and that process runs the watchdog's
    // file. The trailing "x" case fails although its digits name the real watchdog.
    const struct
    {
        QString Pid;
        int32_t Expected;
    } cases[] = {
        {QString::number(guard), int32_t(guard)},
        {QString::number(getpid()), 0}, // a process, but not the watchdog
        {"abc", 0},
        {"1", 0},
        {"0", 0},
        {"-7", 0},
        {"", 0},
        {QString::number(guard) + "x", 0},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(WatchdogResumePid({"+?wdog_resume", c.Pid}, Bin("selvantro_guard"), &why), c.Expected)
            << c.Pid.toStdString();
        // The reason must be filled exactly when the pid is refused.
        EXPECT_EQ(why.isEmpty(), c.Expected != 0) << c.Pid.toStdString();
    }
    ::kill(guard, SIGTERM);
    waitpid(guard, nullptr, 0);
}

TEST(CopyData, LibraryUpdateRecords)
{
    // Builds the raw record: the days in bytes 0 to 6, a zero in byte 7, the time as a double from
    // byte 8, and the text from byte 16 as two-byte units with the low byte first.
    const auto record = [](const char* ADays, double ATime, const QString& AText) {
        QByteArray b(CD_SV_LIBRARYUPDATE_SIZE, '\0');
        std::memcpy(b.data(), ADays, std::min<size_t>(7, std::strlen(ADays)));
        std::memcpy(b.data() + 8, &ATime, sizeof ATime);
        // The bound keeps a long text inside the buffer; a shorter one is ended by the zeros
        // already there.
        for (int i = 0; i < AText.size() && i < 2049; ++i) {
            b[16 + 2 * i] = char(AText[i].unicode() & 0xFF);
            b[17 + 2 * i] = char(AText[i].unicode() >> 8);
        }
        return b;
    };
    // A record is taken when the days are seven characters of 0 or 1, the time is finite and the
    // command is makelibrary. The whole days of the time are dropped, so 45000.75 becomes 0.75,
    // and blanks around the command are trimmed.
    const struct
    {
        const char* Days;
        double Time;
        QString Text;
        bool Taken;
        double TimeOfDay;
    } cases[] = {
        {"0111110", 0.25, "makelibrary \"Rock\" /music", true, 0.25},
        {"1111111", 45000.75, "  makelibrary x  ", true, 0.75}, // only the time of day
        {"0111112", 0.25, "makelibrary x", false, 0},
        {"01111 0", 0.25, "makelibrary x", false, 0},
        {"0111110", std::nan(""), "makelibrary x", false, 0},
        {"0111110", HUGE_VAL, "makelibrary x", false, 0},
        {"0111110", 0.25, "run /bin/rm -rf /", false, 0},
        {"0111110", 0.25, "", false, 0},
    };
    for (const auto& c : cases) {
        // The COPYDATASTRUCT points into this array, so it must live until the parsing is done.
        QByteArray b = record(c.Days, c.Time, c.Text);
        COPYDATASTRUCT cd{CD_SV_LIBRARYUPDATE, DWORD(b.size()), b.data()};
        TLibraryUpdateRecord rec;
        QString why;
        EXPECT_EQ(ParseLibraryUpdate(cd, rec, why), c.Taken) << c.Text.toStdString();
        if (c.Taken) {
            EXPECT_EQ(rec.Days, QString::fromLatin1(c.Days));
            EXPECT_DOUBLE_EQ(rec.Time, c.TimeOfDay);
            EXPECT_EQ(rec.Command, c.Text.trimmed());
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
    // The text ends at the first NUL or at its full length.
    QByteArray full(2 * 5, 'a');
    for (int i = 1; i < full.size(); i += 2)
        full[i] = 0;
    EXPECT_EQ(CopyDataText(full.constData(), 5), QString("aaaaa"));
    EXPECT_EQ(CopyDataText(full.constData(), 3), QString("aaa"));
    // Byte 4 is the low byte of the third unit, which becomes NUL and leaves two letters.
    full[4] = 0;
    EXPECT_EQ(CopyDataText(full.constData(), 5), QString("aa"));
}

// Each test gets a data folder of its own, where the lock file "~tmp" and the marker
// "_tmp_restart" lie. The tests play the first or the second instance against it, with the
// competing lock held in this same process.
class InstanceCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/";
    }
    void TearDown() override
    {
        // The lock belongs to the process, not to the test object, so it is released here whatever
        // the test did; otherwise it would reach into the next test.
        ReleaseInstanceLock();
        if (Holder >= 0)
            ::close(Holder);
        // The check is needed because kill with pid 0 would signal the whole process group, the
        // test included.
        if (Fake > 0) {
            ::kill(Fake, SIGKILL);
            waitpid(Fake, nullptr, 0);
        }
        qunsetenv("FAKE_RECORD_DIR");
    }
    // Another instance: the lock held through an open file of its own.
    void HoldLock()
    {
        Holder = ::open(QFile::encodeName(Data + "~tmp").constData(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(Holder, 0);
        // flock ties a lock to the open file, not to the process. A second open of the same file
        // therefore conflicts with this one just as another process would.
        ASSERT_EQ(::flock(Holder, LOCK_EX | LOCK_NB), 0);
    }
    QString Data;
    QTemporaryDir Tmp;
    // -1 means no file is open, since 0 is a valid descriptor.
    int Holder = -1;
    pid_t Fake = 0;
};

TEST_F(InstanceCheck, TheFirstTakesTheLockAndTheMarker)
{
    // The old content shows that a file left behind does not count as a running instance: only the
    // lock does, and taking it empties the file.
    TestUtil::WriteFile(Data + "~tmp", "stale");
    TestUtil::WriteFile(Data + "_tmp_restart", "");
    TBoxes boxes;
    EXPECT_EQ(CheckPreviousInstance(Data, Bin("selvantro")), icFirst);
    EXPECT_TRUE(InstanceLockHeld());
    EXPECT_EQ(QFileInfo(Data + "~tmp").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(Data + "_tmp_restart"));
    EXPECT_TRUE(boxes.Texts.isEmpty());
    ReleaseInstanceLock();
    EXPECT_TRUE(QFileInfo::exists(Data + "~tmp")); // never deleted
}

TEST_F(InstanceCheck, ASecondInstanceActivatesTheFirstWindow)
{
    qputenv("FAKE_RECORD_DIR", Tmp.path().toLocal8Bit());
    ASSERT_EQ(SpawnInSession({Bin("fake_mainwindow")}, QString(), false, Fake), 0);
    // The window appears some time after the process starts, and the check below needs it to be
    // found.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return FindPreviousInstanceWindow(Bin("fake_mainwindow")) != 0; }));
    HoldLock();
    TBoxes boxes;
    // The window of a process running this program file is found; one of another file is not.
    EXPECT_EQ(FindPreviousInstanceWindow(Bin("selvantro")), 0u);
    EXPECT_EQ(CheckPreviousInstance(Data, Bin("fake_mainwindow")), icOtherRunning);
    EXPECT_FALSE(InstanceLockHeld());
    EXPECT_TRUE(boxes.Texts.isEmpty());
    const QString msgs = Tmp.path() + QStringLiteral("/%1.msgs").arg(Fake);
    EXPECT_TRUE(TestUtil::WaitUntil([&] {
        return TestUtil::ReadFile(msgs).trimmed() == QByteArray::number(WM_SV_ACTIVATE);
    })) << TestUtil::ReadFile(msgs).toStdString();
}

TEST_F(InstanceCheck, WithoutAWindowTheWarningShowsUnlessARestartRuns)
{
    HoldLock();
    // The pass without the marker comes first, because the marker stays in the folder once it is
    // written.
    for (bool marker : {false, true}) {
        if (marker)
            TestUtil::WriteFile(Data + "_tmp_restart", "");
        TBoxes boxes;
        EXPECT_EQ(CheckPreviousInstance(Data, Bin("selvantro")), icOtherRunning);
        EXPECT_EQ(boxes.Texts.size(), marker ? 0 : 1);
        if (!marker) {
            EXPECT_TRUE(boxes.Texts.value(0).startsWith("Unable to activate the previous instance."));
        }
    }
    // A second instance leaves the marker alone; it is the first one, holding the lock, that
    // removes it.
    EXPECT_TRUE(QFileInfo::exists(Data + "_tmp_restart"));
}

TEST_F(InstanceCheck, ALockFileThatCannotBeMadeFails)
{
    // A folder with the lock file's name cannot be opened for writing, so taking the lock fails at
    // that step, whatever rights the user has.
    QDir().mkpath(Data + "~tmp");
    TBoxes boxes;
    EXPECT_EQ(CheckPreviousInstance(Data, Bin("selvantro")), icLockFailed);
    EXPECT_FALSE(InstanceLockHeld());
    EXPECT_EQ(boxes.Texts, QStringList{"Unable to create the temp file."});
}

TEST(InstanceMarker, SharedMemoryWhileTheProgramRuns)
{
    // The pid in the name keeps this test apart from a running program and from other test runs.
    // It must be set before InstanceMarkerName is asked.
    qputenv("SELVANTRO_TEST_INSTANCE_MARKER", QByteArray("selvantro_test_marker_") + QByteArray::number(getpid()));
    const QByteArray name = InstanceMarkerName().toLatin1();
    CreateInstanceMarker();
    // Opened without O_CREAT, so success proves that CreateInstanceMarker made the object.
    const int fd = shm_open(name.constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st
    {
    };
    fstat(fd, &st);
    EXPECT_EQ(st.st_size, 2049);
    ::close(fd);
    FreeInstanceMarker();
    // Once the marker is freed its name is gone, and the open fails.
    EXPECT_LT(shm_open(name.constData(), O_RDONLY, 0), 0);
    qunsetenv("SELVANTRO_TEST_INSTANCE_MARKER");
}

TEST(InstanceMarker, OneLeftByAKilledRunIsTakenOverOneOfALiveOwnerIsLeft)
{
    qputenv("SELVANTRO_TEST_INSTANCE_MARKER", QByteArray("selvantro_test_marker_") + QByteArray::number(getpid()));
    const QByteArray name = InstanceMarkerName().toLatin1();
    // Only looks: without O_CREAT the check cannot bring the marker into being.
    const auto exists = [&] {
        const int fd = shm_open(name.constData(), O_RDONLY, 0);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    // A live owner holds its marker's lock (an open file of its own): ours leaves it.
    const int owner = shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(owner, 0);
    ASSERT_EQ(flock(owner, LOCK_EX | LOCK_NB), 0);
    CreateInstanceMarker();
    FreeInstanceMarker();
    // The marker was locked by another open file, so ours never owned it and freeing must not
    // remove it.
    EXPECT_TRUE(exists());
    // The owner was killed: the marker stays with nobody's lock, and the next start owns it.
    ::close(owner);
    CreateInstanceMarker();
    FreeInstanceMarker();
    // With the lock free, the create call took over the existing object, and the free call then
    // removed it.
    EXPECT_FALSE(exists());
    // Removes the object if an expectation above failed and left it behind; if it is already gone,
    // the call just returns an error.
    shm_unlink(name.constData());
    qunsetenv("SELVANTRO_TEST_INSTANCE_MARKER");
}
