/*
 * Builds the program's file paths from the data and program folders, decides which paths an
 * outside request may touch, and keeps the last profile, the run statistics and the clock offset.
 * Stored settings come through the providers in FSource. InitSmallIniPaths has to run before the
 * functions that load or save the small INI files, since it fills in their paths, and
 * InitProgramClock before uptime is read. Path state is plain and unlocked, while the clock values
 * are atomics and the allowed-folder callbacks sit behind a mutex.
 */
#include "foundation/sv_paths.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

TPathSettingsSource FSource;
QString FRunIni, FLastProfileIni, FResumePlaybackIni;
QString FWindowPosFileName;
QString FLangFileName = QStringLiteral("lang.ini");
QString FCurrentProfile;
// The clock is read from worker threads too (log lines, title macros).
std::atomic<double> FTimeOffset{0.0};
// In milliseconds. It is 0 until InitProgramClock runs, and GetUptime would then return the raw
// tick count.
std::atomic<int64_t> FStartTick{0};
std::atomic<int64_t> FEarlierRunningTime{0};
std::atomic<int> FLaunchCount{0};
std::atomic<bool> FWeekStartsMonday{false};

// The fallback applies only while no provider is set; an empty string from a provider is returned
// as it is.
QString Setting(const std::function<QString()>& provider, const char* fallback)
{
    return provider ? provider() : QString::fromUtf8(fallback);
}

QString DataFileInTemp(const char* name)
{
    const QString temp = GetDataFolder() + QStringLiteral("Temp/");
    QDir().mkpath(temp);
    return temp + QLatin1String(name);
}

} // namespace

void SetPathSettingsSource(const TPathSettingsSource& source)
{
    FSource = source;
}

void InitSmallIniPaths()
{
    const QString profile = GetDataFolder() + QStringLiteral("Profile/");
    FRunIni = profile + QStringLiteral("run.ini");
    FLastProfileIni = profile + QStringLiteral("lastprofile.ini");
    FResumePlaybackIni = profile + QStringLiteral("resumeplayback.ini");
}

void InitProgramClock()
{
    FStartTick = TickCount64();
}

QString GetRunIniFileName()
{
    return FRunIni;
}

QString GetLastProfileIniFileName()
{
    return FLastProfileIni;
}

QString GetResumePlaybackIniFileName()
{
    return FResumePlaybackIni;
}

QString GetWindowPosFileName()
{
    return FWindowPosFileName;
}

void SetWindowPosFileName(const QString& fileName)
{
    FWindowPosFileName = fileName;
}

QString GetLangFileNameOnly()
{
    return FLangFileName;
}

void SetLangFileNameOnly(const QString& name)
{
    FLangFileName = name;
}

// ---------------------------------------------------------------------------
// Paths

QString ResolveDataPath(const QString& path)
{
    QString result;
    // With the data folder "/srv/data/", the stored "\Report\" becomes "/srv/data/Report/" and
    // loses its last slash below; "\\host\share" begins with two backslashes and is not moved into
    // the data folder.
    if (path.size() >= 2 && path[0] == '\\' && path[1] != '\\') {
        QString data = GetDataFolder();
        if (data.endsWith('/'))
            data.chop(1);
        result = data + QString(path).replace('\\', '/');
    } else if (path == QLatin1String("\\")) {
        result = path; // one backslash alone: only the trailing one goes, leaving nothing
    } else {
        result = path;
    }
    if (result.endsWith('\\') || result.endsWith('/'))
        result.chop(1);
    return result;
}

QString GetVoiceTracksFolder()
{
    return ResolveDataPath(Setting(FSource.VoiceTracksFolder, "\\VoiceTracks\\"));
}

QString GetReportFolder()
{
    return ResolveDataPath(Setting(FSource.ReportFolder, "\\Report\\"));
}

QString GetXMLExportFileName()
{
    return ResolveDataPath(Setting(FSource.XMLExportFileName, "\\nowplaying.txt"));
}

QString GetArtworkExportFileName()
{
    return ResolveDataPath(Setting(FSource.ArtworkExportFileName, "\\artwork.png"));
}

QString GetCustomFieldsFileName()
{
    return GetDataFolder() + QStringLiteral("customfields.lst");
}

QString GetTagsListFileName()
{
    return GetDataFolder() + QStringLiteral("tagslist.lst");
}

QStringList LoadCustomFieldNames()
{
    QStringList names;
    QFile f(GetCustomFieldsFileName());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    QTextStream in(&f); // UTF-8, or the encoding its byte-order mark names
    // Blank lines do not count towards the five, and a kept line is stored untrimmed.
    while (!in.atEnd() && names.size() < 5) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty())
            names << line;
    }
    return names;
}

QString GetRestartMarkerFileName()
{
    return GetDataFolder() + QStringLiteral("_tmp_restart");
}

namespace {

// A count rather than a flag, so that when requests nest, the end of the inner one leaves the
// outer one active. Being thread_local, it needs each TOutsideRequest destroyed on the thread that
// made it.
thread_local int GOutsideRequests = 0;
std::mutex GAllowedSourceLock;
std::function<QStringList()> GAllowedSource; // GAllowedSourceLock
std::function<bool(const QString&)> GAllowedLookup; // GAllowedSourceLock

} // namespace

// canonicalFilePath is empty for a path that does not exist, such as a file about to be created.
// The parent folder is then resolved and the name appended: if "/data/out" links to "/mnt/x", a
// new "/data/out/a.txt" gives "/mnt/x/a.txt". If the parent is missing too, the cleaned absolute
// path is returned.
QString ResolveFilePath(const QString& APath)
{
    const QFileInfo info(APath);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    const QString base = QFileInfo(QFileInfo(clean).absolutePath()).canonicalFilePath();
    return base.isEmpty() ? clean : base + QLatin1Char('/') + QFileInfo(clean).fileName();
}

namespace {

// AResolved lies below the folder (itself resolved) at a "/" boundary.
bool Below(const QString& AResolved, const QString& AFolder)
{
    if (AFolder.trimmed().isEmpty())
        return false;
    // ResolveDataPath comes first so that an entry like "\Music" is taken from the data folder;
    // following links then gives the folder the same form as AResolved.
    return IsPathInFolder(AResolved, ResolveFilePath(ResolveDataPath(AFolder)));
}

} // namespace

bool HasControlChar(const QString& AText)
{
    for (const QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

TOutsideRequest::TOutsideRequest()
{
    ++GOutsideRequests;
}

TOutsideRequest::~TOutsideRequest()
{
    --GOutsideRequests;
}

bool TOutsideRequest::Active()
{
    return GOutsideRequests > 0;
}

bool IsPathAllowed(const QString& path, bool flag)
{
    Q_UNUSED(flag);
    return !TOutsideRequest::Active() || IsPathInAllowedFolders(path);
}

void SetAllowedFoldersSource(std::function<QStringList()> ASource)
{
    std::lock_guard g(GAllowedSourceLock);
    GAllowedSource = std::move(ASource);
}

void SetAllowedFoldersLookup(std::function<bool(const QString& AResolved)> ALookup)
{
    std::lock_guard g(GAllowedSourceLock);
    GAllowedLookup = std::move(ALookup);
}

bool IsPathResolvedInFolder(const QString& path, const QString& AFolder)
{
    return !path.isEmpty() && !HasControlChar(path) && Below(ResolveFilePath(path), AFolder);
}

bool IsPathInAllowedFolders(const QString& path)
{
    if (path.isEmpty() || HasControlChar(path))
        return false;
    const QString resolved = ResolveFilePath(path);
    QStringList folders;
    QString program;
    // Fills locals of this function by reference, so RunInMainThread must not return before it has
    // finished, and the main thread must not be waiting for the caller meanwhile.
    const auto gather = [&] {
        folders << GetDataFolder();
        if (FSource.RemoteAllowedFolders)
            folders << FSource.RemoteAllowedFolders();
        std::function<QStringList()> source;
        {
            // The callback is copied under the lock and called outside it: std::mutex is not
            // recursive, so a callback that set a new source would otherwise deadlock.
            std::lock_guard g(GAllowedSourceLock);
            source = GAllowedSource;
        }
        if (source)
            folders << source();
        program = GetProgramFolder();
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() != QThread::currentThread())
        RunInMainThread(gather);
    else
        gather();
    for (const QString& folder : std::as_const(folders))
        if (Below(resolved, folder))
            return true;
    std::function<bool(const QString&)> lookup;
    {
        std::lock_guard g(GAllowedSourceLock);
        lookup = GAllowedLookup;
    }
    if (lookup && lookup(resolved))
        return true;
    // In the program folder only playable types pass, judged by the suffix of the resolved path: a
    // link "a.mp3" to "b.ini" is tested as ".ini".
    return Below(resolved, program) && IsPlayableFile(QLatin1Char('.') + QFileInfo(resolved).suffix());
}

namespace {

// The language's folder under Lang/: LangDir itself, else the folder that differs from it
// only in letter case (file names are case-sensitive here, the stored setting may not be).
QString LanguageFolder()
{
    const QString lang = Setting(FSource.LangDir, "En");
    const QString base = GetProgramFolder() + QStringLiteral("Lang/");
    // With the setting "de" and a folder "De", the exact name fails and the scan returns "De";
    // sorting by name keeps the choice stable if several folders match. Without a match the
    // configured name is returned, whether it exists or not.
    if (!QFileInfo(base + lang).isDir())
        for (const QString& name : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (name.compare(lang, Qt::CaseInsensitive) == 0)
                return base + name;
    return base + lang;
}

} // namespace

QString GetHelpFileName()
{
    return LanguageFolder() + QStringLiteral("/help.chm");
}

QString GetLangFileName()
{
    return LanguageFolder() + '/' + FLangFileName;
}

QString GetTracksDbFileName()
{
    QString data = GetDataFolder();
    // The trailing slash has to go first, or lastIndexOf would find it and the database would land
    // inside the data folder: "/home/u/data/" becomes "/home/u/data", which gives
    // "/home/u/tracks.db".
    if (data.endsWith('/'))
        data.chop(1);
    const qsizetype slash = data.lastIndexOf('/');
    return data.left(slash + 1) + QStringLiteral("tracks.db");
}

QString GetPermMarkerFileName()
{
    return DataFileInTemp("ptemp.dat");
}

QString GetMLTempFileName()
{
    return DataFileInTemp("MLTemp.m3u8");
}

QString GetPGTempFileName()
{
    return DataFileInTemp("PGTemp.m3u8");
}

// ---------------------------------------------------------------------------
// Current profile and small INI files

QString GetCurrentProfileFileName()
{
    return FCurrentProfile;
}

QString GetGuardProgramFileName()
{
    return GetProgramFolder() + QStringLiteral("selvantro_guard");
}

QStringList GuardRestartArguments()
{
    return {GetGuardProgramFileName(), QStringLiteral("--restart"), QString::number(QCoreApplication::applicationPid()),
            QCoreApplication::applicationFilePath()};
}

QString GetCurrentProfileNotesPosFileName()
{
    if (FCurrentProfile.isEmpty())
        return {};
    // completeBaseName cuts only at the last dot, so "My.Show.prf" gives "My.Show.notespos" in the
    // same folder.
    const QFileInfo info(FCurrentProfile);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".notespos");
}

void SetCurrentProfileFileName(const QString& fileName)
{
    FCurrentProfile = fileName;
}

void LoadLastProfileName()
{
    RestoreFileFromBackup(FLastProfileIni, true);
    QString name = QStringLiteral("Default.prf");
    try {
        TMemIniFile ini(FLastProfileIni);
        ini.Reload();
        name = ini.ReadString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"), name);
    } catch (const EStreamError&) {
        // an unreadable file leaves the default
    }
    FCurrentProfile = GetDataFolder() + QStringLiteral("Profile/") + FileNamePart(name);
}

void SaveLastProfileName(bool ABackground)
{
    // A timer's save names the same profile every time: a file and backup already
    // written with it are not written again.
    static QString written;
    const QString name = FileNamePart(FCurrentProfile);
    const QString key = FLastProfileIni + QLatin1Char('\n') + name;
    // The size of a missing file is 0, so a deleted or emptied file or backup leads to a new write
    // even when the key matches.
    const auto present = [](const QString& AFile) { return QFileInfo(AFile).size() > 0; };
    if (key == written && present(FLastProfileIni) && present(FLastProfileIni + QStringLiteral(".bak")))
        return;
    // Cleared before the attempt, so that one that throws leaves no match and the next call tries
    // again.
    written.clear();
    const QString file = FLastProfileIni;
    try {
        TMemIniFile ini(file);
        ini.WriteString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"), name);
        if (ABackground) {
            // The job owns copies of the path and the finished bytes, because ini and file are
            // gone once this function returns. It catches its own errors, as TJob demands, and
            // makes the backup only after a successful write.
            PlaylistFileSaver().Post(file, [file, bytes = ini.Bytes()] {
                try {
                    WriteFileAtomic(file, bytes);
                } catch (const std::exception&) {
                    return; // as below
                }
                BackupFileNoted(file);
            });
            written = key;
            return;
        }
        // The newest write of the file: a queued background one is dropped, one under way waited for.
        PlaylistFileSaver().WriteNow(file, [&] { ini.UpdateFile(); });
    } catch (const EStreamError&) {
        return; // the value is lost, the program goes on
    }
    BackupFile(file);
    written = key;
}

void InitRunStatistics()
{
    RestoreFileFromBackup(FRunIni, true);
    try {
        TMemIniFile ini(FRunIni);
        const int launches = ini.ReadInteger(QStringLiteral("Stats"), QStringLiteral("TotalLaunches"), 0) + 1;
        // Set before the file is written, so GetLaunchCount includes this run even when the write
        // fails.
        FLaunchCount = launches;
        const int64_t seconds = ini.ReadInt64(QStringLiteral("Stats"), QStringLiteral("RunningTime"), 0);
        // The file holds whole seconds, memory holds milliseconds. A stored 59 becomes 60000; the
        // added second outweighs the fraction that the division in SaveRunningTime drops.
        FEarlierRunningTime = (seconds + 1) * 1000;
        ini.WriteInteger(QStringLiteral("Stats"), QStringLiteral("TotalLaunches"), launches);
        ini.UpdateFile();
    } catch (const EStreamError&) {
        return;
    }
    BackupFile(FRunIni);
}

void SaveRunningTime()
{
    try {
        TMemIniFile ini(FRunIni);
        // The total already contains the earlier running time, so it replaces the stored value
        // instead of being added to it. InitRunStatistics must have read that time first, or only
        // this run's uptime is written.
        ini.WriteInt64(QStringLiteral("Stats"), QStringLiteral("RunningTime"), GetTotalRunningTime() / 1000);
        ini.UpdateFile();
    } catch (const EStreamError&) {
        return;
    }
    BackupFile(FRunIni);
}

// ---------------------------------------------------------------------------
// Clock

TDateTime AdjustedNow()
{
    return Now() + FTimeOffset.load();
}

double TimeZoneOffsetFromText(const QString& timeZoneS)
{
    if (timeZoneS == QLatin1String("0") || timeZoneS.size() < 5)
        return 0;
    const qsizetype colon = timeZoneS.indexOf(':');
    // Parts that are not numbers count as 0.
    const int hours = colon > 1 ? timeZoneS.mid(1, colon - 1).toInt() : 0;
    const int minutes = timeZoneS.right(2).toInt();
    // The first character is the sign and was skipped when reading the hours. "+5:30" gives (5 +
    // 0.5) / 24, about 0.229 days; "-12:00" gives 0.5, which the next line negates.
    double offset = (hours + minutes / 60.0) / 24.0;
    return timeZoneS[0] == '-' ? -offset : offset;
}

void UpdateTimeZoneOffset()
{
    FTimeOffset = 0.0;
    FTimeOffset = TimeZoneOffsetFromText(Setting(FSource.TimeZoneS, "0"));
}

double GetTimeZoneOffset()
{
    return FTimeOffset;
}

void SetTimeZoneOffset(double days)
{
    FTimeOffset = days;
}

int64_t GetUptime()
{
    return TickCount64() - FStartTick.load();
}

int64_t GetTotalRunningTime()
{
    return GetUptime() + FEarlierRunningTime.load();
}

int GetLaunchCount()
{
    return FLaunchCount;
}

void SetEarlierRunningTime(int64_t ms)
{
    FEarlierRunningTime = ms;
}

int InitFirstDayOfWeek()
{
    const int day = int(QLocale::system().firstDayOfWeek()) - 1; // Qt: Monday 1 .. Sunday 7
    // After the shift above, 0 is Monday. Until this has run, WeekStartsMonday answers false.
    FWeekStartsMonday = day == 0;
    return day;
}

bool WeekStartsMonday()
{
    return FWeekStartsMonday;
}
