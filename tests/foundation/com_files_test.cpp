// Whole-file writes and the in-memory INI files of the settings store.
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The ASSERT inside this helper returns from the helper alone, so the calling test runs on after a
// failed open, with the failure recorded.
void WriteRaw(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The marker text keeps a file that cannot be opened apart from one that is merely empty.
QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(WriteFileAtomic, ReplacesWholeAndCleansUpOnFailure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    WriteFileAtomic(file, "one");
    WriteFileAtomic(file, "two");
    EXPECT_EQ(ReadRaw(file), "two");
    // The parent folder "no" does not exist and the write does not create it, so it fails at the
    // creation step.
    EXPECT_THROW(WriteFileAtomic(dir.filePath(QStringLiteral("no/f.txt")), "x"), EFCreateError);
    QDir().mkpath(dir.filePath(QStringLiteral("adir")));
    // The file inside makes adir a non-empty folder, which a rename cannot replace.
    WriteRaw(dir.filePath(QStringLiteral("adir/inside")), "x");
    EXPECT_THROW(WriteFileAtomic(dir.filePath(QStringLiteral("adir")), "x"), EWriteError); // rename refused
    // Hidden files are listed too, so a leftover temporary file with a dot name would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f.txt")});
}

TEST(MemIniFile, ReadsWritesAndKeepsOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.ini"));
    WriteRaw(file, "; comment\r\nstray=1\r\n[Stats]\r\n TotalLaunches = 12 \r\nRunningTime=$10\r\n"
                   "Bad=abc\r\ntotallaunches=99\r\n\r\n[Other]\nName=K\xC3\xA4se\n");
    TMemIniFile ini(file);
    // Section and key names ignore case, blanks around key and value are trimmed, and of two equal
    // keys the first wins: 12, not 99.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("stats"), QStringLiteral("TOTALLAUNCHES"), 0), 12);
    // A leading $ marks a hexadecimal number, so $10 reads as 16.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Stats"), QStringLiteral("RunningTime"), 0), 16);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Stats"), QStringLiteral("Bad"), -3), -3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Name"), QString()), QStringLiteral("Käse"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("None"), QStringLiteral("Name"), QStringLiteral("d")), QStringLiteral("d"));
    // A key ahead of the first section header is dropped, not filed under an empty section name.
    EXPECT_FALSE(ini.ValueExists(QString(), QStringLiteral("stray")));

    ini.WriteInteger(QStringLiteral("Stats"), QStringLiteral("TotalLaunches"), 13);
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("On"), true);
    ini.UpdateFile();
    // The whole file is rebuilt from memory: the comment, the stray key and the duplicate are
    // gone, line ends are CR LF, and the new section comes last. Untouched values keep their text,
    // so $10 is not turned into 16.
    EXPECT_EQ(ReadRaw(file), "[Stats]\r\nTotalLaunches=13\r\nRunningTime=$10\r\nBad=abc\r\n\r\n"
                             "[Other]\r\nName=K\xC3\xA4se\r\n\r\n[New]\r\nOn=1\r\n\r\n");

    // An old file in the ANSI code page reads as such.
    WriteRaw(file, "[A]\r\nName=K\xE4se\r\n");
    // The byte E4 followed by "s" is not valid UTF-8, which is what tells this file from the one
    // above.
    TMemIniFile ansi(file);
    EXPECT_EQ(ansi.ReadString(QStringLiteral("A"), QStringLiteral("Name"), QString()), QStringLiteral("Käse"));
}
