// Derived paths, the small INI files and the program clock.
#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/test_util.h"
#include <cmath>
#include <future>

using namespace TestUtil;

namespace {

// Points the process at a data folder of its own for one test.
struct TDataFolder
{
    // Root is declared before Data because members are initialised in that order and Data is built
    // from Root. At the end the destructor body resets the folder and the source first, and only
    // then does Root delete the directory.
    QTemporaryDir Root;
    QString Data = Root.filePath(QStringLiteral("mervik/Selvantro_1")) + '/';
    TDataFolder()
    {
        QDir().mkpath(Data + QStringLiteral("Profile"));
        SetDataFolder(Data);
        InitSmallIniPaths();
    }
    ~TDataFolder()
    {
        SetDataFolder(QString());
        SetPathSettingsSource({});
    }
};

// Installs a source in which just the one given function is filled; the others stay empty, so
// their paths fall back to the defaults.
void SetSource(std::function<QString()> TPathSettingsSource::*member, std::function<QString()> value)
{
    TPathSettingsSource source;
    source.*member = std::move(value);
    SetPathSettingsSource(source);
}

} // namespace

TEST(SvPaths, TimeZoneOffsets)
{
    struct TCase
    {
        const char* Text;
        double Hours;
    };
    // The sign applies to the minutes too, so "-4:30" is -4.5. A part that is no number counts as
    // 0 while the other still counts: "+x:30" gives 0.5 and "+1:0x" gives 1. Without a colon the
    // result is 0, even for "+10".
    const TCase cases[] = {
        {"+5:30", 5.5}, {"-4:30", -4.5}, {"+5:45", 5.75}, {"0", 0},   {"", 0},
        {"+1:00", 1},   {"-12:00", -12}, {"+x:30", 0.5},  {"+10", 0}, {"+1:0x", 1},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(TimeZoneOffsetFromText(QString::fromLatin1(c.Text)), c.Hours / 24) << c.Text;

    TDataFolder folder;
    SetSource(&TPathSettingsSource::TimeZoneS, [] { return QStringLiteral("+2:00"); });
    UpdateTimeZoneOffset();
    EXPECT_DOUBLE_EQ(GetTimeZoneOffset(), 2.0 / 24);
    // The clock is read twice, so the difference is not exact; offsets are fractions of a day, and
    // 1.0 / 86400 is one second.
    const double diff = AdjustedNow() - Now();
    EXPECT_NEAR(diff, 2.0 / 24, 1.0 / 86400); // within a second
    // The offset is a global that the folder object does not reset itself, so it is set back here
    // for later tests.
    SetTimeZoneOffset(0);
}

TEST(SvPaths, ResolveDataPath)
{
    TDataFolder folder;
    // Data ends in a slash; it is cut off because the expected paths bring their own.
    const QString data = folder.Data.chopped(1);
    struct TCase
    {
        QString Stored, Resolved;
    };
    // One leading backslash means "inside the data folder", two mean a network share, which is
    // left in place. A trailing separator is dropped, so a lone backslash resolves to nothing.
    // Other texts, even a relative one, are not joined to the data folder.
    const TCase cases[] = {
        {QStringLiteral("\\VoiceTracks\\"), data + QStringLiteral("/VoiceTracks")},
        {QStringLiteral("\\Report\\daily\\"), data + QStringLiteral("/Report/daily")},
        {QStringLiteral("\\nowplaying.txt"), data + QStringLiteral("/nowplaying.txt")},
        {QStringLiteral("\\\\server\\share\\"), QStringLiteral("\\\\server\\share")},
        {QStringLiteral("\\"), QString()},
        {QStringLiteral("/srv/music/"), QStringLiteral("/srv/music")},
        {QStringLiteral("C:\\Music\\"), QStringLiteral("C:\\Music")},
        {QStringLiteral("relative"), QStringLiteral("relative")},
        {QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ResolveDataPath(c.Stored), c.Resolved) << c.Stored.toStdString();

    // No source is installed yet, so these two are the default locations.
    EXPECT_EQ(GetVoiceTracksFolder(), data + QStringLiteral("/VoiceTracks"));
    EXPECT_EQ(GetArtworkExportFileName(), data + QStringLiteral("/artwork.png"));
    SetSource(&TPathSettingsSource::ReportFolder, [] { return QStringLiteral("/var/reports/"); });
    EXPECT_EQ(GetReportFolder(), QStringLiteral("/var/reports"));
    // Only ReportFolder is filled in the source, so the export file still has its default name.
    EXPECT_EQ(GetXMLExportFileName(), data + QStringLiteral("/nowplaying.txt"));
}

TEST(SvPaths, FilesOfTheDataAndProgramFolders)
{
    TDataFolder folder;
    // The database lies one level above the data folder. That is why the test folder is nested two
    // levels deep: the file's path stays inside Root.
    EXPECT_EQ(GetTracksDbFileName(), folder.Root.filePath(QStringLiteral("mervik/tracks.db")));
    EXPECT_EQ(GetRestartMarkerFileName(), folder.Data + QStringLiteral("_tmp_restart"));
    EXPECT_EQ(GetRunIniFileName(), folder.Data + QStringLiteral("Profile/run.ini"));
    EXPECT_EQ(GetPermMarkerFileName(), folder.Data + QStringLiteral("Temp/ptemp.dat"));
    // The fixture itself creates only Profile, so Temp has to come from the code under test.
    EXPECT_TRUE(QFileInfo(folder.Data + QStringLiteral("Temp")).isDir());
    EXPECT_EQ(GetPGTempFileName(), folder.Data + QStringLiteral("Temp/PGTemp.m3u8"));
    SetSource(&TPathSettingsSource::LangDir, [] { return QStringLiteral("De"); });
    EXPECT_EQ(GetLangFileName(), GetProgramFolder() + QStringLiteral("Lang/De/lang.ini"));
    EXPECT_EQ(GetHelpFileName(), GetProgramFolder() + QStringLiteral("Lang/De/help.chm"));
    EXPECT_TRUE(IsPathAllowed(QStringLiteral("/etc/passwd"), true));

    EXPECT_TRUE(LoadCustomFieldNames().isEmpty());
    // Empty lines and lines of blanks are skipped without using up a place, and reading ends after
    // five names, so Sixth and Seventh are left out.
    WriteFile(GetCustomFieldsFileName(), "Mood\r\n\r\nTempo\r\n   \r\nKey\r\nEra\r\nLabel\r\nSixth\r\nSeventh\r\n");
    EXPECT_EQ(LoadCustomFieldNames(), (QStringList{"Mood", "Tempo", "Key", "Era", "Label"}));
}

TEST(SvPaths, LastProfileName)
{
    TDataFolder folder;
    // No file has been saved yet, so the name falls back to Default.prf in the Profile folder.
    LoadLastProfileName();
    EXPECT_EQ(GetCurrentProfileFileName(), folder.Data + QStringLiteral("Profile/Default.prf"));

    // The folder differs from the data folder on purpose: only the name is stored, not the path.
    SetCurrentProfileFileName(QStringLiteral("/elsewhere/Evening.prf"));
    SaveLastProfileName();
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName()), "[LastProfile]\r\nLastProfileName=Evening.prf\r\n\r\n");
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName() + ".bak"), ReadFile(GetLastProfileIniFileName()));
    // Saved again with the same name, a file emptied meanwhile is written again.
    WriteFile(GetLastProfileIniFileName(), "");
    SaveLastProfileName();
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName()), "[LastProfile]\r\nLastProfileName=Evening.prf\r\n\r\n");

    // In the background: written with its backup on the saver's thread, and a save at once
    // after a queued one leaves the newer name.
    {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        // This job holds up the saver's thread until the promise is set, so a save queued after it
        // cannot have run yet. The file still reading "Evening" then shows that the call only
        // queued its work. A shared_future is used because it can be copied into the lambda.
        PlaylistFileSaver().Post(QStringLiteral("gate"), [opened] { opened.wait(); });
        SetCurrentProfileFileName(QStringLiteral("/elsewhere/Night.prf"));
        SaveLastProfileName(true);
        EXPECT_EQ(ReadFile(GetLastProfileIniFileName()), "[LastProfile]\r\nLastProfileName=Evening.prf\r\n\r\n");
        // The gate has to open before Flush, which waits for the queued jobs and would otherwise
        // never return.
        open.set_value();
        PlaylistFileSaver().Flush();
    }
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName()), "[LastProfile]\r\nLastProfileName=Night.prf\r\n\r\n");
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName() + ".bak"), ReadFile(GetLastProfileIniFileName()));
    {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        PlaylistFileSaver().Post(QStringLiteral("gate"), [opened] { opened.wait(); });
        SetCurrentProfileFileName(QStringLiteral("/elsewhere/Dawn.prf"));
        // Dawn is queued behind the closed gate, then Noon is saved directly. When the gate opens,
        // the older job has its turn last and must not put Dawn back over Noon.
        SaveLastProfileName(true);
        SetCurrentProfileFileName(QStringLiteral("/elsewhere/Noon.prf"));
        SaveLastProfileName();
        open.set_value();
        PlaylistFileSaver().Flush();
    }
    EXPECT_EQ(ReadFile(GetLastProfileIniFileName()), "[LastProfile]\r\nLastProfileName=Noon.prf\r\n\r\n");

    // Only the file-name part counts; an emptied file comes back from its backup.
    WriteFile(GetLastProfileIniFileName() + ".bak", "[LastProfile]\r\nLastProfileName=C:\\Old\\Morning.prf\r\n");
    WriteFile(GetLastProfileIniFileName(), "");
    LoadLastProfileName();
    // The backslashes of the stored path count as separators too, so "C:\\Old\\Morning.prf" leaves
    // "Morning.prf", looked up in the present Profile folder.
    EXPECT_EQ(GetCurrentProfileFileName(), folder.Data + QStringLiteral("Profile/Morning.prf"));
}

TEST(SvPaths, RunStatistics)
{
    TDataFolder folder;
    WriteFile(GetRunIniFileName(), "[Stats]\r\nTotalLaunches=4\r\nRunningTime=59\r\n");
    InitProgramClock();
    InitRunStatistics();
    // The stored 4 becomes 5 when the statistics are initialised, and the new count is in the file
    // at once, before any running time is saved.
    EXPECT_EQ(GetLaunchCount(), 5);
    EXPECT_NE(ReadFile(GetRunIniFileName()).indexOf("TotalLaunches=5"), -1);
    SaveRunningTime();
    const QByteArray text = ReadFile(GetRunIniFileName());
    // The stored total moves from 59 to 60 although the clock was started only a moment ago.
    EXPECT_NE(text.indexOf("RunningTime=60\r\n"), -1) << text.toStdString();
    EXPECT_EQ(ReadFile(GetRunIniFileName() + ".bak"), text);
    EXPECT_GE(GetTotalRunningTime(), 60000);
    EXPECT_LT(GetUptime(), 60000);

    // No run.ini yet: the first launch.
    QFile::remove(GetRunIniFileName());
    // The save above left a copy with the old count in the backup, so both files go; otherwise the
    // count could be taken from there.
    QFile::remove(GetRunIniFileName() + ".bak");
    InitRunStatistics();
    EXPECT_EQ(GetLaunchCount(), 1);
}

TEST(SvPaths, FirstDayOfWeek)
{
    // No fixed day is expected, only the range and the rule that 0 stands for Monday.
    const int day = InitFirstDayOfWeek();
    EXPECT_GE(day, 0);
    EXPECT_LE(day, 6);
    EXPECT_EQ(WeekStartsMonday(), day == 0);
}
