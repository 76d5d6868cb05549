/*
 * Exercises the file and path helpers against real files in a temporary folder that each
 * fixture-based test gets for itself. The tests build a small tree with WriteText and P, call one
 * helper, then read the disk back, so they check the result on disk as well as the return value.
 * The path tests work on text alone and touch no files. The last test changes an environment
 * variable and relies on a value the helper remembers, so the order of its calls matters.
 */
#include "foundation/file_utils.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cmath>
#include <unistd.h>

namespace {

// Creates the parent folders first, so a test can name a nested file without preparing its tree.
// The assertion returns from this helper only: after a failed open the calling test carries on.
void WriteText(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

class FileUtilsTest : public ::testing::Test
{
protected:
    // A new fixture object is built for each test, so no test sees the files of another; the
    // folder goes when the object is destroyed.
    QTemporaryDir Tmp;
    QString P(const QString& rel) const { return Tmp.path() + '/' + rel; }
};

TEST_F(FileUtilsTest, CopyTreeCopiesNestedFilesAndMissingSourceIsSuccess)
{
    // Even with the last argument true, which asks for an exception on failure, a missing source
    // counts as success and creates no destination folder.
    EXPECT_TRUE(CopyDirectoryTree(P("missing"), P("out"), true, true));
    EXPECT_FALSE(QFileInfo::exists(P("out")));

    WriteText(P("src/a.txt"), "A");
    WriteText(P("src/sub/deep/b.txt"), "B");
    WriteText(P("src/.hidden"), "H");
    // The destination's parent "dst" does not exist either, so the copy has to create more than
    // one level. The hidden file checks that names with a leading dot are not skipped.
    EXPECT_TRUE(CopyDirectoryTree(P("src"), P("dst/x"), false, true));
    EXPECT_EQ(TestUtil::ReadFile(P("dst/x/a.txt")), "A");
    EXPECT_EQ(TestUtil::ReadFile(P("dst/x/sub/deep/b.txt")), "B");
    EXPECT_EQ(TestUtil::ReadFile(P("dst/x/.hidden")), "H");
}

TEST_F(FileUtilsTest, CopyTreeOverwriteRules)
{
    WriteText(P("src/a.txt"), "new");
    WriteText(P("dst/a.txt"), "old");
    // The third argument decides about existing files: false keeps the old one and still reports
    // success, true replaces it.
    EXPECT_TRUE(CopyDirectoryTree(P("src"), P("dst"), false, true));
    EXPECT_EQ(TestUtil::ReadFile(P("dst/a.txt")), "old");

    // Takes away the write permission, so the overwriting copy must cope with a read-only
    // destination file.
    QFile::setPermissions(P("dst/a.txt"), QFile::ReadOwner);
    EXPECT_TRUE(CopyDirectoryTree(P("src"), P("dst"), true, true));
    EXPECT_EQ(TestUtil::ReadFile(P("dst/a.txt")), "new");
}

TEST_F(FileUtilsTest, CopyTreeReportsTheFirstFailureNotTheLastEntry)
{
    // "a.txt" cannot replace a folder of that name; "b.txt", handled after it, copies fine.
    WriteText(P("src/a.txt"), "A");
    WriteText(P("src/b.txt"), "B");
    QDir().mkpath(P("dst/a.txt"));
    // With the last argument false the copy goes on after a failure, which is why b.txt arrives,
    // yet the result remains false although the last entry succeeded.
    EXPECT_FALSE(CopyDirectoryTree(P("src"), P("dst"), true, false));
    EXPECT_EQ(TestUtil::ReadFile(P("dst/b.txt")), "B");

    try {
        CopyDirectoryTree(P("src"), P("dst"), true, true);
        FAIL() << "no exception";
    } catch (const EDirCopyException& e) {
        EXPECT_TRUE(e.Message().startsWith("Code ")) << e.what();
        EXPECT_TRUE(e.Message().contains("Cannot copy \"" + P("src/a.txt") + "\" to \"" + P("dst/a.txt") + "\""))
            << e.what();
    }

    // A destination below a plain file cannot be created: a failure, not a success.
    WriteText(P("plain"), "x");
    EXPECT_FALSE(CopyDirectoryTree(P("src"), P("plain/dst"), true, false));
    EXPECT_THROW(CopyDirectoryTree(P("src"), P("plain/dst"), true, true), EDirCopyException);
}

TEST_F(FileUtilsTest, DeleteTreeRemovesEverythingButNeverFollowsLinks)
{
    WriteText(P("outside/keep.txt"), "K");
    WriteText(P("tree/a.txt"), "A");
    WriteText(P("tree/sub/.h"), "H");
    // The link inside the tree points to a folder outside it. Deleting must remove the link itself
    // and leave keep.txt, which a recursion through the link would take along.
    ASSERT_EQ(::symlink(P("outside").toLocal8Bit().constData(), P("tree/link").toLocal8Bit().constData()), 0);
    EXPECT_TRUE(DeleteDirectoryTree(P("tree/")));
    EXPECT_FALSE(QFileInfo::exists(P("tree")));
    EXPECT_EQ(TestUtil::ReadFile(P("outside/keep.txt")), "K");
    EXPECT_TRUE(DeleteDirectoryTree(P("tree"))); // already gone
}

TEST_F(FileUtilsTest, StaleSaveTemporariesGoTheirsAloneAndOnlyOldOnes)
{
    // What killed saves of an earlier run left, in the names the atomic writes use.
    WriteText(P("data/Profile/.Default_0.m3u.tmp1z141z3"), "cut short");
    WriteText(P("data/.player.ini.tmpk2"), "cut short");
    WriteText(P("data/Presets/Schedule/.Default.sdl.tmp0"), "cut short");
    WriteText(P("data/a/b/c/.deep.tmp1"), "below the depth");
    // Each name breaks one part of the pattern: no leading dot, upper-case letters after ".tmp",
    // nothing after ".tmp", and again no leading dot.
    for (const char* other : {"Profile/user.tmp1", "Profile/.Upper.tmpAB", "Profile/.x.tmp", "Profile/x.m3u.tmp1"})
        WriteText(P(QStringLiteral("data/") + other), "not a save temporary");
    const QDateTime start = QDateTime::currentDateTime();
    // The names sought start with a dot, so without QDir::Hidden the iterator would pass over them
    // and they would keep their fresh times.
    QDirIterator all(P("data"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        QFile f(all.next());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Sets every file written so far to one minute before start. Age therefore cannot be what
        // spares the names expected to stay, except for the one file written after this loop.
        f.setFileTime(start.addSecs(-60), QFileDevice::FileModificationTime);
    }
    WriteText(P("data/Profile/.Default.prf.tmp9"), "a save of this run, under way");
    ASSERT_TRUE(::symlink(P("data/Profile").toLocal8Bit().constData(), P("data/link").toLocal8Bit().constData()) == 0);

    // Three go: one directly in data, one a level below and one two levels below in
    // Presets/Schedule. The file in a/b/c is three levels down and stays.
    EXPECT_EQ(RemoveStaleSaveTemporaries(P("data"), start), 3);
    for (const char* gone : {"Profile/.Default_0.m3u.tmp1z141z3", ".player.ini.tmpk2", "Presets/Schedule/.Default.sdl.tmp0"})
        EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("data/") + gone))) << gone;
    for (const char* kept : {"a/b/c/.deep.tmp1", "Profile/user.tmp1", "Profile/.Upper.tmpAB", "Profile/.x.tmp",
                             "Profile/x.m3u.tmp1", "Profile/.Default.prf.tmp9"})
        EXPECT_TRUE(QFileInfo::exists(P(QStringLiteral("data/") + kept))) << kept;
}

TEST_F(FileUtilsTest, ListingsAreSortedByNameIgnoringCase)
{
    for (const char* name : {"b.mp3", "A.mp3", "c.txt", "a2.mp3", "B/z.mp3", "B/Y.mp3"})
        WriteText(P(QString("list/") + name), "x");
    const QString base = P("list/");

    QStringList names;
    for (const QFileInfo& e : ListFolderEntries(base))
        names << e.fileName();
    // Ignoring case, "A.mp3" precedes "a2.mp3" because "." sorts before "2", and the folder "B"
    // precedes "b.mp3" because it is the shorter of two names with the same start.
    EXPECT_EQ(names, QStringList({"A.mp3", "a2.mp3", "B", "b.mp3", "c.txt"}));

    // Without recursion the folder B is left out, not listed as an entry. The paths carry a single
    // slash after the folder whether it was passed with one, as here, or without, as below.
    EXPECT_EQ(ListFiles(base, false), QStringList({base + "A.mp3", base + "a2.mp3", base + "b.mp3", base + "c.txt"}));
    const TFileFilter mp3 = [](const QFileInfo& f) { return f.suffix() == "mp3"; };
    // The contents of B appear where B itself sorts, before b.mp3, so the order is that of a walk
    // through the tree and not a final sort by file name.
    EXPECT_EQ(ListFiles(P("list"), true, mp3),
              QStringList({base + "A.mp3", base + "a2.mp3", base + "B/Y.mp3", base + "B/z.mp3", base + "b.mp3"}));
    EXPECT_TRUE(ListFiles(P("nothing"), true).isEmpty());
    EXPECT_TRUE(ListFiles(QString(), true).isEmpty());
}

TEST_F(FileUtilsTest, ListFilesSurvivesALinkLoop)
{
    WriteText(P("loop/a.mp3"), "x");
    // The link leads back to its own folder. The listing must end and must name a.mp3 once, not
    // again as self/a.mp3.
    ASSERT_EQ(::symlink(P("loop").toLocal8Bit().constData(), P("loop/self").toLocal8Bit().constData()), 0);
    EXPECT_EQ(ListFiles(P("loop"), true), QStringList({P("loop/a.mp3")}));
}

TEST(FilePathTest, IsPathInFolderAtSlashBoundary)
{
    // A folder counts as inside itself, and "/music2" shows that a common prefix is not enough.
    // Dots, doubled slashes and backslashes are resolved before comparing, so
    // "/music/../other/a.mp3" is outside. Case matters, and an empty path or folder gives false.
    struct Case
    {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/music/a.mp3", "/music", true},
        {"/music/a.mp3", "/music/", true},
        {"/music/sub/a.mp3", "/music", true},
        {"/music", "/music", true},
        {"/music2/a.mp3", "/music", false},
        {"/Music/a.mp3", "/music", false},
        {"/music/../other/a.mp3", "/music", false},
        {"/music/./a.mp3", "/music//", true},
        {"\\music\\a.mp3", "/music", true},
        {"/a.mp3", "/", true},
        {"", "/music", false},
        {"/music/a.mp3", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(FilePathTest, IsAbsolutePath)
{
    // A drive letter needs the backslash after it: "C:" alone is not absolute, "C:\x" is. Both
    // Windows and Unix forms are recognised.
    struct Case
    {
        const char* text;
        bool absolute;
    } cases[] = {
        {"\\\\server\\share", true}, {"C:", false}, {"C:\\x", true}, {"Music\\x", false}, {"/music", true},
        {"music/x", false},          {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAbsolutePath(c.text), c.absolute) << c.text;
}

TEST_F(FileUtilsTest, TruncateTextFileKeepsTheTailAndTheEncoding)
{
    // Distinct characters, so the kept part can be checked to be the tail.
    auto pattern = [](int n) {
        QString s;
        s.reserve(n);
        for (int i = 0; i < n; ++i)
            s += QChar(u'a' + i % 26);
        return s;
    };
    QStringEncoder utf16(QStringConverter::Utf16LE);

    const QString small = pattern(1000000);
    // The encoder writes no byte-order mark by default, so the two bytes are put in front by hand.
    const QByteArray smallBytes = QByteArray("\xFF\xFE") + QByteArray(utf16.encode(small));
    WriteText(P("small.log"), smallBytes);
    // 1,000,000 characters take 2,000,002 bytes with the mark, below 2 MB (2,097,152 bytes), so
    // the file must stay byte for byte the same.
    TruncateTextFile(P("small.log"), 2);
    EXPECT_EQ(TestUtil::ReadFile(P("small.log")), smallBytes);

    const QString big = pattern(1300000);
    WriteText(P("big.log"), QByteArray("\xFF\xFE") + QByteArray(utf16.encode(big)));
    TruncateTextFile(P("big.log"), 2);
    const QByteArray cut = TestUtil::ReadFile(P("big.log"));
    ASSERT_TRUE(cut.startsWith("\xFF\xFE"));
    QStringDecoder fromUtf16(QStringConverter::Utf16LE);
    const QString kept = fromUtf16.decode(cut.mid(2));
    // 2 MB at two bytes a character is 1,048,576 characters; the mark comes on top of that.
    EXPECT_EQ(kept.size(), 1048576);
    EXPECT_EQ(kept, big.right(1048576));

    // A UTF-8 log without a byte-order mark stays so: its writer keeps appending UTF-8.
    const QByteArray utf8 = pattern(1300000).toUtf8();
    WriteText(P("teaser.log"), utf8);
    // These 1,300,000 bytes are less than 2 MB and are still cut to 1,048,576: the limit works as
    // a number of characters, whatever the encoding.
    TruncateTextFile(P("teaser.log"), 2);
    EXPECT_EQ(TestUtil::ReadFile(P("teaser.log")), utf8.right(1048576));

    TruncateTextFile(P("missing.log"), 2);
    EXPECT_FALSE(QFileInfo::exists(P("missing.log")));
}

TEST_F(FileUtilsTest, FileSizeAndWriteTime)
{
    WriteText(P("f.bin"), QByteArray(1234, 'x'));
    EXPECT_EQ(GetFileSize64(P("f.bin")), 1234);
    EXPECT_EQ(GetFileSize64(P("none")), 0);
    EXPECT_EQ(GetFileSize64(Tmp.path()), 0);

    // Times are in days, so 60.0 / 86400 allows a difference of one minute.
    EXPECT_LT(std::abs(GetFileWriteTime(P("f.bin")) - Now()), 60.0 / 86400);
    // A folder has a write time although its size reads as 0.
    EXPECT_GT(GetFileWriteTime(Tmp.path()), 0);
    EXPECT_EQ(GetFileWriteTime(P("none")), 0);
    EXPECT_EQ(GetFileWriteTime(QString()), 0);
}

TEST_F(FileUtilsTest, DialogStartsInTheFileFolderWithItsName)
{
    QDir().mkpath(P("music"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The last argument says whether the name keeps its extension: true gives "song.mp3", false
    // "song". The file itself need not exist, only its folder.
    SetDialogFileName(&dialog, P("music/song.mp3"), true);
    EXPECT_EQ(dialog.directory().absolutePath(), P("music"));
    EXPECT_EQ(dialog.selectedFiles().value(0), P("music/song.mp3"));
    SetDialogFileName(&dialog, P("music/song.mp3"), false);
    EXPECT_EQ(dialog.selectedFiles().value(0), P("music/song"));
}

TEST(FileSystemTest, SpecialFoldersAndProgramVersion)
{
    // The variable belongs to the whole process, so its value is saved here and put back for the
    // tests that follow.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), "/tmp/xdg-data/");
    qunsetenv("XDG_DATA_HOME");
    // The folder is worked out anew on each call: with the variable gone, the default below the
    // home folder applies at once.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), QDir::homePath() + "/.local/share/");
    if (!old.isEmpty())
        qputenv("XDG_DATA_HOME", old);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_COMMON_APPDATA), "/var/lib/");
    EXPECT_EQ(GetSpecialFolderPath(0x7777), QString());

    const QString other = QDir::tempPath();
    // Must come before the call for the program file. A folder has no version, and that empty
    // result is not remembered; once a version has been found, the same call returns it, as the
    // last line checks.
    EXPECT_EQ(GetFileVersionStr(other), QString());
    const QString version = GetFileVersionStr(QCoreApplication::applicationFilePath());
    EXPECT_EQ(version.split('.').size(), 4) << version.toStdString();
    EXPECT_EQ(GetFileVersionStr(other), version); // the first result is kept
}

} // namespace
