// The data folder, the ".bak" copies and the load and save pattern of settings files.
#include "com_test_classes.h"

#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/test_report.h"
#include "support/test_util.h"
#include <cmath>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace StreamTest;

using namespace TestUtil;

namespace {

// Collects the texts of the message boxes shown while it lives.
struct TBoxLog
{
    // Each entry reads "caption: text", in the order shown. A box with an empty caption therefore
    // starts with ": ".
    QStringList Boxes;
    TBoxLog()
    {
        // The hook keeps a pointer to this object, so the log has to stay at one address for as
        // long as the hook is installed.
        SetMessageBoxLogHook([this](const QString& text, const QString& caption, int) {
            Boxes << caption + QStringLiteral(": ") + text;
        });
    }
    // An empty hook takes the pointer to this object out again. Without it, a later box would
    // write into a log that is gone.
    ~TBoxLog() { SetMessageBoxLogHook({}); }
};

// A program folder with what the installation ships.
struct TProgramFolder
{
    // Root has to stay the first member: members are initialised in the order they are declared,
    // and the three paths below are built from it. The paths end in a slash because file names are
    // simply appended to them.
    QTemporaryDir Root;
    QString Program = Root.filePath(QStringLiteral("program")) + '/';
    QString User = Root.filePath(QStringLiteral("user")) + '/';
    QString Common = Root.filePath(QStringLiteral("common")) + '/';

    // Only the program folder gets files. The user and common folders are left uncreated, so a
    // test can tell from their existence whether the setup touched them.
    TProgramFolder()
    {
        WriteFile(Program + QStringLiteral("Presets/Equalizer/Rock.eqp"), "rock");
        WriteFile(Program + QStringLiteral("Style/Dark.svstyle"), "dark v2");
        WriteFile(Program + QStringLiteral("Style/Light.svstyle"), "light v2");
        WriteFile(Program + QStringLiteral("Templates/nowplaying.xml"), "<x/>");
        WriteFile(Program + QStringLiteral("line.in"), "line 1");
    }
    // Tests call this before Setup, which is when the ini file matters. Leaving the call out gives
    // a program folder without uid.ini.
    void Uid(const QByteArray& uid, const QByteArray& allUsers)
    {
        WriteFile(Program + QStringLiteral("uid.ini"),
                  "[Settings]\r\nUID=" + uid + "\r\nAllusers=" + allUsers + "\r\n");
    }
    // Runs one program start; calling it again on the same object plays a later start. The error
    // text begins empty at each call and overwrites the caller's, so a message from an earlier
    // start cannot linger in a reused variable.
    QString Setup(QString* error = nullptr)
    {
        QString e;
        QString data = SetupDataFolder(Program, User, Common, e);
        if (error)
            *error = e;
        return data;
    }
};

} // namespace

// The UID decides first and Allusers second: an empty UID keeps the data in the program folder
// even with "A". With a UID, exactly a capital "A" selects the common folder, and the other values
// tried select the user folder.
TEST(DataFolder, WhereTheUidPointsIt)
{
    struct TCase
    {
        const char* Name;
        QByteArray Uid, AllUsers; // Uid "-": no uid.ini at all
        const char* Base;         // "program", "user" or "common"
    };
    const TCase cases[] = {
        {"no uid.ini", "-", "", "program"},   {"empty UID", "", "A", "program"},
        {"own folder", "4711", "", "user"},   {"lower-case a is not all users", "4711", "a", "user"},
        {"all users", "4711", "A", "common"},
    };
    for (const TCase& c : cases) {
        // Each case gets its own folders, so that subfolders made for one case cannot satisfy the
        // checks of the next.
        TProgramFolder p;
        if (c.Uid != "-")
            p.Uid(c.Uid, c.AllUsers);
        const QString data = p.Setup();
        const QString base = QString::fromLatin1(c.Base);
        if (base == QLatin1String("program")) {
            // Working in the program folder itself, the setup creates no Profile subfolder there
            // and leaves the user folder alone.
            EXPECT_EQ(data, p.Program) << c.Name;
            EXPECT_FALSE(QFileInfo::exists(p.Program + QStringLiteral("Profile"))) << c.Name;
            EXPECT_FALSE(QFileInfo::exists(p.User)) << c.Name;
        } else {
            const QString root = base == QLatin1String("user") ? p.User : p.Common;
            // The UID becomes part of the folder name, so installations with different UIDs keep
            // separate data under the same root.
            EXPECT_EQ(data, root + QStringLiteral("mervik/Selvantro_4711/")) << c.Name;
            for (const char* sub : {"Profile", "Playlist", "Database", "Log", "VoiceTracks"})
                EXPECT_TRUE(QFileInfo(data + QLatin1String(sub)).isDir()) << c.Name << " " << sub;
        }
    }
}

// Plays two starts over one data folder. Four rules show up: styles the program ships are
// refreshed, files that exist only in the data folder stay, other files are copied only where they
// are missing, and presets are copied once.
TEST(DataFolder, FirstAndLaterStartsCopyWhatTheyShould)
{
    TProgramFolder p;
    p.Uid("7", "");
    QString error;
    const QString data = p.Setup(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(ReadFile(data + QStringLiteral("Presets/Equalizer/Rock.eqp")), "rock");
    EXPECT_EQ(ReadFile(data + QStringLiteral("Style/Dark.svstyle")), "dark v2");
    EXPECT_EQ(ReadFile(data + QStringLiteral("Templates/nowplaying.xml")), "<x/>");
    EXPECT_EQ(ReadFile(data + QStringLiteral("line.in")), "line 1");
    // The program folder ships no line2.in. Its absence is neither filled in nor reported as an
    // error.
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("line2.in")));

    // The user changes things; the program is updated.
    WriteFile(data + QStringLiteral("Style/Mine.svstyle"), "mine");
    // From here on each file has different content in the two folders, so the checks below can
    // tell which side won.
    WriteFile(data + QStringLiteral("Style/Dark.svstyle"), "dark edited");
    WriteFile(data + QStringLiteral("Presets/Equalizer/Rock.eqp"), "rock edited");
    WriteFile(data + QStringLiteral("Templates/nowplaying.xml"), "<mine/>");
    WriteFile(data + QStringLiteral("line.in"), "my line");
    // The update has three parts: a newer version of a known style, a preset that did not exist
    // before, and a new file beside the program.
    WriteFile(p.Program + QStringLiteral("Style/Dark.svstyle"), "dark v3");
    WriteFile(p.Program + QStringLiteral("Presets/Equalizer/Pop.eqp"), "pop");
    WriteFile(p.Program + QStringLiteral("textconversion-example.txt"), "conv");

    EXPECT_EQ(p.Setup(&error), data);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(ReadFile(data + QStringLiteral("Style/Mine.svstyle")), "mine");
    EXPECT_EQ(ReadFile(data + QStringLiteral("Style/Dark.svstyle")), "dark v3"); // built-in: overwritten
    EXPECT_EQ(ReadFile(data + QStringLiteral("Templates/nowplaying.xml")), "<mine/>");
    EXPECT_EQ(ReadFile(data + QStringLiteral("line.in")), "my line");
    // This file was missing in the data folder, so the second start brings it in, while line.in
    // above existed and kept the user's text.
    EXPECT_EQ(ReadFile(data + QStringLiteral("textconversion-example.txt")), "conv");
    // Presets are copied on the first start only.
    EXPECT_EQ(ReadFile(data + QStringLiteral("Presets/Equalizer/Rock.eqp")), "rock edited");
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("Presets/Equalizer/Pop.eqp")));
}

// A failed copy comes back as text through the error argument, and the setup still returns a
// usable path. The wording tells the first start from later ones.
TEST(DataFolder, CopyFailuresAreReportedNotRaised)
{
    TProgramFolder p;
    // A UID is needed here: without one the data folder is the program folder and there is nothing
    // to copy.
    p.Uid("8", "");
    // A dangling link cannot be copied.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(p.Program + "Presets/broken").constData()), 0);
    QString error;
    const QString data = p.Setup(&error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Profile init error: Code 2. Cannot copy"))) << error.toStdString();
    // The profile folder is there although a copy failed during the same start.
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("Profile")).isDir());

    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(p.Program + "Templates/broken").constData()), 0);
    // The broken preset link is still in place, but presets are not copied again, so this start
    // trips over the template link only and its message lacks the word "Profile".
    p.Setup(&error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Init error: Code 2. Cannot copy"))) << error.toStdString();
}

// A backup replaces the file only if the file is empty or missing. A file with content wins over
// its backup.
TEST(BackupFiles, BackupAndRestore)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("player.ini"));
    const QString bak = file + QStringLiteral(".bak");
    TBoxLog log;

    WriteFile(file, "new");
    BackupFile(file);
    EXPECT_EQ(ReadFile(bak), "new");

    struct TCase
    {
        const char* Name;
        QByteArray File; // "-" missing
        QByteArray Bak;  // "-" missing
        QByteArray After;
    };
    // "<missing>" is what ReadFile gives for a file that does not exist, so the last case demands
    // that no file is created, whereas the one before it keeps its empty file.
    const TCase cases[] = {
        {"empty file, backup", "", "good", "good"},         {"missing file, backup", "-", "good", "good"},
        {"good file stays", "mine", "good", "mine"},        {"empty file, no backup", "", "-", ""},
        {"missing file, no backup", "-", "-", "<missing>"},
    };
    for (const TCase& c : cases) {
        // Both files go first, because a "-" in the table means that nothing is written, and a
        // leftover of the previous case would otherwise be used.
        QFile::remove(file);
        QFile::remove(bak);
        if (c.File != "-")
            WriteFile(file, c.File);
        if (c.Bak != "-")
            WriteFile(bak, c.Bak);
        RestoreFileFromBackup(file, true);
        EXPECT_EQ(ReadFile(file), c.After) << c.Name;
    }
    // Having no backup to restore from is no failure: none of the cases shows a box or throws.
    EXPECT_TRUE(log.Boxes.isEmpty());

    // A restore that cannot write: raised, or shown.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QDir().mkpath(blocked); // a folder where the file should be
    // The backup is good, so a restore is tried and fails only at writing the target.
    WriteFile(blocked + QStringLiteral(".bak"), "good");
    EXPECT_THROW(RestoreFileFromBackup(blocked, true), EStreamError);
    RestoreFileFromBackup(blocked, false);
    // One box after two failed restores: the call that throws must not show a box as well.
    ASSERT_EQ(log.Boxes.size(), 1);
    // Only the beginning and the end of the message are compared, since the reason in the brackets
    // comes from the system.
    EXPECT_TRUE(log.Boxes[0].startsWith(QStringLiteral("Error: Unable to load file ") + blocked + " ("))
        << log.Boxes[0].toStdString();
    EXPECT_TRUE(
        log.Boxes[0].endsWith(QStringLiteral(". Failed to restore file from backup. Loading default settings.")));

    // An empty name is no file: nothing is opened, backed up or restored, not even
    // the working folder's ".bak".
    {
        log.Boxes.clear();
        const QString cwd = QDir::currentPath();
        // An empty name plus ".bak" is a relative path that resolves in the working folder. Moving
        // there and planting a stray ".bak" brings such a mix-up to light.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        WriteFile(dir.filePath(QStringLiteral(".bak")), "stray");
        // The list is static because a Qt message handler is a plain function pointer, so the
        // lambda cannot capture a local variable.
        static QStringList messages;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& AText) { messages << AText; });
        EXPECT_NO_THROW(RestoreFileFromBackup(QString(), true));
        RestoreFileFromBackup(QString(), false);
        BackupFile(QString());
        // The handler and the working folder belong to the whole process, so both are put back
        // before the results are checked.
        qInstallMessageHandler(previous);
        QDir::setCurrent(cwd);
        EXPECT_TRUE(log.Boxes.isEmpty()) << log.Boxes.join(u'\n').toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }

    // A backup that cannot be written is shown with an empty caption; nothing is raised.
    log.Boxes.clear();
    // A folder that already has the backup's name makes the copy fail.
    QDir().mkpath(dir.filePath(QStringLiteral("x.ini.bak")));
    WriteFile(dir.filePath(QStringLiteral("x.ini")), "x");
    BackupFile(dir.filePath(QStringLiteral("x.ini")));
    ASSERT_EQ(log.Boxes.size(), 1);
    EXPECT_TRUE(
        log.Boxes[0].startsWith(QStringLiteral(": Copy failed: ") + dir.filePath(QStringLiteral("x.ini.bak")) + " ("));
}

// Follows one file through its life: missing, saved, emptied, damaged, and finally a save into a
// folder that does not exist.
TEST(SettingsFiles, LoadAndSavePattern)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("system.ini"));
    const QString bak = file + QStringLiteral(".bak");
    TBoxLog log;

    // First start: no file, no backup; defaults, and the save creates both.
    TTestSettings first;
    EXPECT_EQ(LoadSettingsFile(&first, file), slMissing);
    first.FCount = 42;
    EXPECT_TRUE(SaveSettingsFile(&first, file, QStringLiteral("Error saving file (system.ini): %s.")));
    // One save writes the file and its backup with the same content, so the backup is not one
    // version behind.
    EXPECT_EQ(ReadFile(file), ReadFile(bak));

    // An emptied file loads its backup's values.
    WriteFile(file, "");
    TTestSettings second;
    // The result is slLoaded, just as for an intact file; the caller does not learn that the
    // values came from the backup.
    EXPECT_EQ(LoadSettingsFile(&second, file), slLoaded);
    EXPECT_EQ(second.FCount, 42);

    // Empty without a backup, or damaged: a syntax error, nothing loaded.
    QFile::remove(bak);
    // With the backup gone, the empty file is not replaced and reaches the parser, which does not
    // accept an empty text.
    WriteFile(file, "");
    TTestSettings third;
    QString error;
    EXPECT_EQ(LoadSettingsFile(&third, file, false, &error), slFailed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(third.FCount, 0);
    // The quote after "broken" is never closed. Count = 7 stands before the damage, so a Count of
    // 0 afterwards shows that values are assigned only once the whole text has been parsed.
    WriteFile(file, "object TTestSettings\r\n  Count = 7\r\n  Title = 'broken\r\nend\r\n");
    EXPECT_EQ(LoadSettingsFile(&third, file), slFailed);
    EXPECT_EQ(third.FCount, 0);

    // A save that fails shows the class's message and stands back.
    EXPECT_FALSE(SaveSettingsFile(&first, dir.filePath(QStringLiteral("none/system.ini")),
                                  QStringLiteral("Error saving file (system.ini): %s.")));
    // This is the only box of the whole test, so the two failed loads above showed none.
    ASSERT_EQ(log.Boxes.size(), 1);
    EXPECT_TRUE(log.Boxes[0].startsWith(QStringLiteral("Error: Error saving file (system.ini): Cannot create file")));
}

// A save nobody asked for raises no box: its failure is logged once and stands until the
// file saves again.
TEST(SettingsFiles, ABackgroundSaveFailureIsNotedNotBoxed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("none/system.ini"));
    TBoxLog log;
    // The save status is shared by the whole process, so it is reset here and again at the end to
    // keep tests independent of each other.
    ResetSaveStatus();
    int changes = 0;
    SetSaveStatusChanged([&] { ++changes; });
    TTestSettings settings;
    {
        // The object works by its lifetime: saves inside this block count as background saves, and
        // those after the closing brace do not.
        const TBackgroundSaves background;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(SaveSettingsFile(&settings, file, QStringLiteral("Error saving file (system.ini): %s.")));
    }
    EXPECT_TRUE(log.Boxes.isEmpty()) << log.Boxes.join('\n').toStdString();
    EXPECT_TRUE(
        SaveFailureText().startsWith(QStringLiteral("Not saved: Error saving file (system.ini): Cannot create")))
        << SaveFailureText().toStdString();
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return changes == 1; })) << "noted once, not at every try";

    // With the folder in place, the same file name can be saved, and this success is what clears
    // the failure.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("none"))));
    {
        const TBackgroundSaves background;
        EXPECT_TRUE(SaveSettingsFile(&settings, file, QStringLiteral("Error saving file (system.ini): %s.")));
    }
    EXPECT_TRUE(SaveFailureText().isEmpty());
    // Clearing a failure counts as a change too, so the count goes from 1 to 2.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return changes == 2; }));
    // The callback refers to the local counter, so it has to be removed before the function ends.
    SetSaveStatusChanged({});

    // Asked for by the operator, the same failure is a box.
    EXPECT_FALSE(SaveSettingsFile(&settings, dir.filePath(QStringLiteral("gone/system.ini")),
                                  QStringLiteral("Error saving file (system.ini): %s.")));
    // The total is 1 because the three background failures added no box.
    EXPECT_EQ(log.Boxes.size(), 1);
    ResetSaveStatus();
}

// NaN and the infinities have no written form that any reader takes back: they
// are saved as their defaults, refused when a file holds them, and one such value
// never costs the rest of the file.
TEST(SettingsFiles, NonFiniteNumbersNeverCostTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("player.ini"));
    TReportLog log;

    TTestSettings written;
    written.FThreshold = std::nan("");
    written.FWhen = HUGE_VAL;
    written.FMix = -HUGE_VALF;
    written.FCount = 42;
    written.FTitle = QStringLiteral("kept");
    ASSERT_TRUE(SaveSettingsFile(&written, file, QStringLiteral("%s")));
    // Each of the three values gives one line, which names both the property and the file.
    EXPECT_EQ(log.Lines.size(), 3);
    for (const char* name : {"TTestSettings.Threshold", "TTestSettings.When", "TTestSettings.Mix"})
        EXPECT_EQ(log.Lines.filter(QLatin1String(name)).filter(file).size(), 1) << name;
    log.Lines.clear();

    TTestSettings read;
    read.FWhen = 5; // not in the file: a zero is not written
    ASSERT_EQ(LoadSettingsFile(&read, file), slLoaded);
    EXPECT_EQ(read.FThreshold, 0.0177827941); // the defaults
    EXPECT_EQ(read.FMix, 2.5f);
    // The infinity was saved as this property's default, zero, and zeros are left out of the text.
    // Reading therefore never touches the field and the 5 stays.
    EXPECT_EQ(read.FWhen, 5);
    EXPECT_EQ(read.FCount, 42);
    EXPECT_EQ(read.FTitle, QStringLiteral("kept"));
    EXPECT_TRUE(log.Lines.isEmpty());

    // Files with the forms an earlier version wrote, and numbers beyond the range:
    // that property is refused and logged, the rest of the file loads.
    const struct
    {
        const char* Line;
        const char* Property;
    } cases[] = {
        {"Threshold = NAN", "Threshold"},
        {"Threshold = INF", "Threshold"},
        {"Threshold = -INF", "Threshold"},
        {"Threshold = +inf", "Threshold"},
        {"Threshold = 1E999", "Threshold"},
        {"When = -1.5E400d", "When"},
        {"Mix = -INF", "Mix"},
        {"Mix = 1E39s", "Mix"},
        {"Mix = 1E300", "Mix"},
    };
    // The range depends on the property's type. 1E999 is beyond a double, which ends near 1.8E308;
    // 1E39 is beyond a single, which ends near 3.4E38. 1E300 would fit a double but is refused for
    // the single Mix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        // The refused line comes first, so Count and Title prove that reading went on after it.
        WriteFile(file,
                  QByteArray("object TTestSettings\r\n  ") + c.Line + "\r\n  Count = 7\r\n  Title = 'x'\r\nend\r\n");
        TTestSettings s;
        // These values are not the defaults, so the checks can tell a property that was left alone
        // from one that was reset.
        s.FThreshold = 1;
        s.FWhen = 2;
        s.FMix = 3;
        ASSERT_EQ(LoadSettingsFile(&s, file), slLoaded);
        EXPECT_EQ(s.FCount, 7);
        EXPECT_EQ(s.FTitle, QStringLiteral("x"));
        EXPECT_EQ(s.FThreshold, 1);
        EXPECT_EQ(s.FWhen, 2);
        EXPECT_EQ(s.FMix, 3);
        // The log has to be empty again after this call: the next round expects a single line and
        // the end of the test expects none.
        log.ExpectOneLineNaming(QStringLiteral("TTestSettings.") + c.Property, file);
    }
    // Below the range is a zero, not an error.
    WriteFile(file, "object TTestSettings\r\n  Threshold = 1E-999\r\n  Count = 7\r\nend\r\n");
    TTestSettings tiny;
    tiny.FThreshold = 1;
    ASSERT_EQ(LoadSettingsFile(&tiny, file), slLoaded);
    EXPECT_EQ(tiny.FThreshold, 0);
    EXPECT_EQ(tiny.FCount, 7);
    EXPECT_TRUE(log.Lines.isEmpty());
}

TEST(SettingsFiles, ModesOfSavedFiles)
{
    QTemporaryDir dir;
    TTestSettings s;
    const QString secret = dir.filePath(QStringLiteral("secret.ini"));
    ASSERT_TRUE(SaveSettingsFile(&s, secret, QStringLiteral("%s"), true));
    struct stat st;
    // The backup holds the same content, so it needs the same narrow mode.
    for (const QString& f : {secret, secret + ".bak"}) {
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permission bits together with setuid,
        // setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f.toStdString();
    }

    // A file's own mode survives later saves.
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    ASSERT_TRUE(SaveSettingsFile(&s, plain, QStringLiteral("%s")));
    // 0640 is set by hand, so finding it again after the next save means that the save took the
    // mode over from the existing file.
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0640), 0);
    ASSERT_TRUE(SaveSettingsFile(&s, plain, QStringLiteral("%s")));
    ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SettingsFiles, FailedWriteLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("player.ini"));
    TTestSettings small;
    SaveComponentToTextFile(&small, file);
    const QByteArray before = ReadFile(file);

    TTestSettings big;
    // The text has to be larger than the limit set below, or the write would succeed.
    big.FTitle = QString(100000, QChar('x'));
    // A disk that fills up: the file size limit stops the write half way.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. When it is ignored, the write that crosses the
    // limit returns an error instead, which the save can turn into an exception.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(SaveComponentToTextFile(&big, file), EStreamError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal setting apply to the whole process, so both are restored before
    // anything else is done.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(file), before);
    // Hidden files are listed too, so a leftover temporary file would show up. This plain save
    // also makes no ".bak".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("player.ini")});
}

TEST(SettingsFiles, KilledWhileSavingNeverLeavesADamagedFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("profile.prf"));
    // The two texts differ in length and content, so a cut or mixed file can match neither of
    // them.
    TTestSettings a, b;
    a.FTitle = QString(20000, QChar('a'));
    b.FTitle = QString(30000, QChar('b'));
    b.Items()->Add()->FCaption = QStringLiteral("b");
    // The first save runs undisturbed, so a whole file and a whole backup exist before the first
    // kill.
    SaveSettingsFile(&a, file, QStringLiteral("%s"));
    const QByteArray textA = ReadFile(file), textB = ComponentToText(&b);

    // The fixed seed repeats the same series of delays, from 0 to 3000 microseconds, though where
    // a kill lands still depends on the system's timing.
    std::mt19937 rng(12345);
    for (int kill = 0; kill < 200; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves b and a in turn without end and never returns into the test framework.
        // Only the kill stops it.
        if (child == 0) {
            for (int i = 0;; ++i)
                SaveSettingsFile(i % 2 ? &a : &b, file, QStringLiteral("%s"));
        }
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        ::kill(child, SIGKILL);
        // Waiting for the child ensures that it is dead and no longer writing when the files are
        // read, and it leaves no zombie behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        const QByteArray now = ReadFile(file);
        ASSERT_TRUE(now == textA || now == textB) << "kill " << kill << ": " << now.size() << " bytes";
        // The backup may hold the other text than the file does, but it has to be one of the two
        // in full.
        const QByteArray backup = ReadFile(file + ".bak");
        ASSERT_TRUE(backup == textA || backup == textB) << "kill " << kill;
    }
    // Temporary files of killed saves may stay behind; they never replace the file.
    TTestSettings check;
    EXPECT_EQ(LoadSettingsFile(&check, file), slLoaded);
}
