#include "audio/thrd_baseupdate.h"

#include "audio/audio_trackscanner.h"
#include "audio/funcs_bass.h"
#include "foundation/com_baseini.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "library/db_sqlite.h"
#include "library/sv_bpm.h"
#include "library/sv_measure.h"
#include "library/sv_normalize.h"
#include "library/tagedit.h"
#include "platform/sound/sound.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int32_t> GLibraryUpdatesRunning{0};

// Writes of builders under way; the close waits for them (GWriteLock).
std::mutex GWriteLock;
std::condition_variable GWriteDone;
int GWritesRunning = 0; // guarded by GWriteLock

std::mutex GPathCheckLock;
std::function<bool(const QString&)> GPathCheck; // guarded by GPathCheckLock; empty: IsPathAllowed

void LogError(const QString& AText)
{
    try {
        ReportError(AText);
    } catch (const std::exception&) {
        qWarning("%s", qPrintable(AText)); // no program log in this process
    }
}

bool PathAllowed(const QString& APath)
{
    std::lock_guard lock(GPathCheckLock);
    return GPathCheck ? GPathCheck(APath) : IsPathAllowed(APath, true);
}

// "." always, and the user's decimal separator as well, so a command reads the same on every machine.
bool ParseNumber(const QString& AText, double& AValue)
{
    const QString s = AText.trimmed();
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = c.toDouble(s, &ok);
    if (!ok) {
        QLocale user;
        user.setNumberOptions(QLocale::RejectGroupSeparator);
        v = user.toDouble(s, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

bool IsSkip(const QStringList& AParts, int AIndex)
{
    return AParts.size() > AIndex && AParts[AIndex].trimmed().compare(QLatin1String("skip"), Qt::CaseInsensitive) == 0;
}

// The part after AWord when AOption begins with it (ignoring case).
bool TakeOption(const QString& AOption, const QString& AWord, QString& ARest)
{
    if (!AOption.startsWith(AWord, Qt::CaseInsensitive))
        return false;
    ARest = AOption.mid(AWord.size());
    return true;
}

QString PlaylistErrorText(int32_t AResult)
{
    switch (AResult) {
    case -3:
        return QStringLiteral("read error");
    case -2:
        return QStringLiteral("file not found");
    case -1:
        return QStringLiteral("playlist too large");
    default:
        return QString::number(AResult);
    }
}

QString Ext(const QString& AFN)
{
    const QString suffix = QFileInfo(AFN).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

bool StopTestProc(void* AValue)
{
    return (*static_cast<const std::function<bool()>*>(AValue))();
}

// Reads a decoding channel from where it stands to its end (or a read error, or until AStop
// answers true), showing each block to AAlso.
void ReadWholeStream(TSndHandle AChan, const std::function<void(const float*, int64_t, int)>& AAlso,
                     const std::function<bool()>& AStop)
{
    std::vector<float> block(kMeasureBlockBytes / sizeof(float));
    int64_t at = SndChannelGetPosition(AChan);
    for (;;) {
        const int n = SndChannelGetData(AChan, block.data(), kMeasureBlockBytes | SND_DATA_FLOAT);
        if (n <= 0)
            break;
        AAlso(block.data(), at, n);
        at += n;
        if (AStop())
            break;
    }
}

// Holds a builder write open; the close waits for it.
class TWriteGuard
{
public:
    TWriteGuard() : FOn(BeginLibraryWrite()) {}
    ~TWriteGuard()
    {
        if (FOn)
            EndLibraryWrite();
    }
    explicit operator bool() const { return FOn; }

private:
    bool FOn;
};

// Ends the build after an error that is not a stream error (already logged).
struct EBuildEnded
{
};

// Ends the build, which then says that it failed and why.
struct EBuildFailed
{
    QString Why;
};

const QString DatabaseUnavailable = QStringLiteral("the track database is unavailable");

// How long a build waits for the track database to come back before it gives up.
constexpr int DatabaseWaitMs = 60000;

} // namespace

// ---------------------------------------------------------------------------
// Command text

void ParseMakeLibraryOptions(QString& AText, TMakeLibraryParams& AParams)
{
    AParams = TMakeLibraryParams();
    AText = AText.trimmed();
    if (AText.size() <= 1 || !AText.startsWith(QLatin1Char('<')))
        return;
    AText.remove(0, 1);
    const qsizetype close = AText.indexOf(QLatin1Char('>'));
    if (close < 0)
        return;
    const QString block = AText.left(close);
    AText = AText.mid(close + 1).trimmed();
    AParams.Valid = true;
    for (const QString& item : block.split(QLatin1Char('|'))) {
        const QString option = item.trimmed();
        QString rest;
        if (TakeOption(option, QStringLiteral("normalize:"), rest)) {
            if (rest.trimmed().isEmpty())
                continue;
            const QStringList parts = rest.split(QLatin1Char(';'));
            AParams.Normalize = true;
            if (!ParseNumber(parts[0], AParams.NormalizeTarget))
                AParams.NormalizeTarget = -9;
            AParams.NormalizeSkip = IsSkip(parts, 1);
        } else if (TakeOption(option, QStringLiteral("silence"), rest)) {
            if (rest.startsWith(QLatin1Char(':')))
                rest.remove(0, 1);
            AParams.Silence = true;
            AParams.SilenceSkip = IsSkip(rest.split(QLatin1Char(';')), 0);
        } else if (TakeOption(option, QStringLiteral("mixpoint:"), rest)) {
            if (rest.trimmed().isEmpty())
                continue;
            const QStringList parts = rest.split(QLatin1Char(';'));
            AParams.Mixpoint = true;
            if (!ParseNumber(parts[0], AParams.MixpointThreshold))
                AParams.MixpointThreshold = -14;
            AParams.MixpointSkip = IsSkip(parts, 1);
        } else if (TakeOption(option, QStringLiteral("bpm"), rest)) {
            if (rest.startsWith(QLatin1Char(':')))
                rest.remove(0, 1);
            AParams.Bpm = true;
            AParams.BpmSkip = IsSkip(rest.split(QLatin1Char(';')), 1);
        }
    }
}

void ParseMakeLibrarySources(const QString& AText, QString& AName, QStringList& ASources)
{
    AName.clear();
    ASources.clear();
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return;
    for (const QString& part : text.split(QLatin1Char('|'))) {
        QString item = part.trimmed();
        StripQuotes(item);
        ASources.append(item.trimmed());
    }
    AName = ASources.takeFirst();
}

QString GetMakeLibraryName(const QString& AText)
{
    QString text = AText.mid(12);
    TMakeLibraryParams params;
    ParseMakeLibraryOptions(text, params);
    QString name;
    QStringList sources;
    ParseMakeLibrarySources(text, name, sources);
    return name;
}

// ---------------------------------------------------------------------------
// Starting, counting and the close

void StartMakeLibrary(const QString& AText)
{
    QString text = AText;
    TMakeLibraryParams params;
    ParseMakeLibraryOptions(text, params);
    QString name;
    QStringList sources;
    ParseMakeLibrarySources(text, name, sources);
    auto* thread = new TBaseUpdateThrd(name, sources, params);
    thread->FreeOnTerminate = true;
    // Counted from here rather than from the thread's first line, so that a close right
    // after the command still waits for the build.
    ++GLibraryUpdatesRunning;
    thread->Start();
}

int32_t LibraryUpdatesRunning()
{
    return GLibraryUpdatesRunning.load();
}

void WaitForLibraryUpdates()
{
    for (int i = 0; i < 21 && GLibraryUpdatesRunning.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // ProgramClosing is set, so no write starts from here on; one under way is let finish
    // rather than leave a half-written file behind.
    std::unique_lock lock(GWriteLock);
    if (GWritesRunning > 0) {
        LogEvent(QStringLiteral("makelibrary: waiting for a tag write to finish before closing"), rtSystem);
        GWriteDone.wait(lock, [] { return GWritesRunning == 0; });
    }
}

void SetMakeLibraryPathCheck(std::function<bool(const QString&)> ACheck)
{
    std::lock_guard lock(GPathCheckLock);
    GPathCheck = std::move(ACheck);
}

bool BeginLibraryWrite()
{
    std::lock_guard lock(GWriteLock);
    if (ProgramClosing())
        return false;
    ++GWritesRunning;
    return true;
}

void EndLibraryWrite()
{
    {
        std::lock_guard lock(GWriteLock);
        --GWritesRunning;
    }
    GWriteDone.notify_all();
}

// ---------------------------------------------------------------------------
// The thread

struct TBaseUpdateThrd::TVisited
{
    std::set<std::pair<dev_t, ino_t>> Folders;
};

TBaseUpdateThrd::TBaseUpdateThrd(const QString& ALibraryName, const QStringList& ADirs,
                                 const TMakeLibraryParams& AParams)
    : TThread(QStringLiteral("TBaseUpdateThrd")), FLibraryName(ALibraryName), BaseIni(std::make_unique<TBaseIni>()),
      FSources(ADirs), FParams(AParams), FExt(PlayableExtensions()), FVisited(std::make_unique<TVisited>())
{
    if (TdmSQLite* db = dmSQLite()) {
        FLibraryId = db->LibraryGetIdByName(FLibraryName);
        if (FLibraryId == -1)
            db->LibraryCreate(FLibraryName, FLibraryId);
    }
    QString error;
    try {
        if (LoadSettingsFile(BaseIni.get(), TBaseIni::FileName(), true, &error) == slFailed)
            throw EStreamError(error);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("makelibrary: unable to open base.ini settings file: ") + QString::fromUtf8(e.what()));
        BaseIni = std::make_unique<TBaseIni>();
    }
}

TBaseUpdateThrd::~TBaseUpdateThrd()
{
    EndHelpers();
}

bool TBaseUpdateThrd::StopRequested() const
{
    return Terminated() || ProgramClosing();
}

void TBaseUpdateThrd::Execute()
{
    TThread::NameThreadForDebugging(QStringLiteral("TBaseUpdateThrd"));
    QString failure;
    std::unique_ptr<TDbServerLock> buildLock;
    try {
        TdmSQLite* db = dmSQLite();
        if (!db || FLibraryId < 0)
            throw EBuildFailed{db && !db->PingResult() ? DatabaseUnavailable
                                                       : QStringLiteral("the library could not be created")};
        // Builds of this library in other programs on the server run before or after this one.
        QString why;
        buildLock = db->LockLibraryBuild(FLibraryId, [this] { return StopRequested(); }, why);
        if (!buildLock && !StopRequested())
            throw EBuildFailed{why};
        if (buildLock && !Store([&] { return db->LibraryClear(FLibraryId); }))
            throw EBuildFailed{QStringLiteral("the library could not be cleared")};
        for (const QString& source : std::as_const(FSources)) {
            if (StopRequested())
                break;
            const QString path = ResolveDataPath(source);
            const QFileInfo info(path);
            const QString resolved = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
            if (!PathAllowed(resolved)) {
                LogError(QStringLiteral("makelibrary: path not allowed: ") + source);
                continue;
            }
            if (IsM3UPlaylist(path))
                ScanPlaylist(path);
            else
                ScanFolder(path);
        }
        StoreAll();
    } catch (const EBuildEnded&) {
    } catch (const EBuildFailed& e) {
        failure = e.Why;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
    }
    EndHelpers();
    buildLock.reset();
    const QString name = FLibraryName;
    QueueToMainThread([name, failure] {
        if (failure.isEmpty())
            LogEvent(QStringLiteral("makelibrary \"%1\" complete.").arg(name), rtSystem);
        else
            LogEvent(QStringLiteral("makelibrary \"%1\" failed: %2.").arg(name, failure), rtError);
    });
    --GLibraryUpdatesRunning;
}

void TBaseUpdateThrd::ScanFolder(const QString& ADir)
{
    if (StopRequested())
        return;
    // A link back up the tree would be walked for ever: each folder is entered once.
    struct stat st;
    if (::stat(QFile::encodeName(ADir).constData(), &st) != 0 ||
        !FVisited->Folders.insert({st.st_dev, st.st_ino}).second)
        return;
    for (const QFileInfo& entry : ListFolderEntries(ADir)) {
        if (StopRequested())
            return;
        const QString path = ADir + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            ScanFolder(path);
        else if (IsExtensionInList(Ext(path), FExt))
            AddTrack(path);
    }
}

void TBaseUpdateThrd::ScanPlaylist(const QString& AFN)
{
    TPlaylistEntryArr entries;
    const int32_t result = LoadM3UFile(AFN, entries);
    if (result < 0) {
        LogError(QStringLiteral("makelibrary: unable to read playlist (%1) playlist: \"%2\"")
                     .arg(PlaylistErrorText(result), AFN));
        return;
    }
    for (const TPlaylistEntry& e : entries) {
        if (StopRequested())
            return;
        if (IsExtensionInList(Ext(e.Filename), FExt))
            AddTrack(e.Filename);
    }
}

// ---------------------------------------------------------------------------
// Tracks: tags read in walk order, analyses side by side, rows stored in walk order

struct TBaseUpdateThrd::TQueued
{
    QString FN;
    TPlaylistEntry T;
    bool Read = false;        // the tags were read: the track is stored
    bool Changed = false;     // the analysis put a value into T
    std::exception_ptr Error; // of the read or the analysis, met at the track's turn to be stored
    bool Done = false;        // analysed (or dropped); guarded by TPipe::Lock once queued to the helpers
};

struct TBaseUpdateThrd::TPipe
{
    std::mutex Lock;
    std::condition_variable JobQueued; // or Ending set
    std::condition_variable JobDone;
    std::deque<std::shared_ptr<TQueued>> Jobs; // guarded by Lock: not yet taken by a helper
    std::atomic<bool> Ending{false};           // set under Lock: pending jobs are dropped
    std::vector<std::thread> Helpers;
    int Counted = 0; // helpers counted in GAnalysisHelpers
    // Build thread only: tracks read and not yet stored, in walk order.
    std::deque<std::shared_ptr<TQueued>> Window;
};

namespace {

// Analysis helpers of all builds together; the builds share the cores between them.
std::atomic<int> GAnalysisHelpers{0};

// The cores this thread may run on (as taskset or a container leaves them).
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace

void TBaseUpdateThrd::StartHelpers()
{
    FPipe = std::make_unique<TPipe>();
    if (!FParams.Valid)
        return; // nothing to measure: each track is stored as it is read
    TPipe& pipe = *FPipe;
    // One file per core, what other builds leave; at least one helper each.
    const int n = std::clamp(UsableCores() - GAnalysisHelpers.load(), 1, 16);
    GAnalysisHelpers += n;
    pipe.Counted = n;
    const auto helper = [this, &pipe] {
        TThread::NameThreadForDebugging(QStringLiteral("TBaseUpdateAnly"));
        // Behind everything else the machine runs, the station's sound first.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        for (;;) {
            std::shared_ptr<TQueued> q;
            {
                std::unique_lock lock(pipe.Lock);
                pipe.JobQueued.wait(lock, [&] { return pipe.Ending || !pipe.Jobs.empty(); });
                if (pipe.Jobs.empty())
                    return;
                q = std::move(pipe.Jobs.front());
                pipe.Jobs.pop_front();
            }
            Analyse(*q);
            {
                std::lock_guard lock(pipe.Lock);
                q->Done = true;
            }
            pipe.JobDone.notify_all();
        }
    };
    try {
        for (int i = 0; i < n; ++i)
            pipe.Helpers.emplace_back(helper);
    } catch (const std::system_error&) {
        // fewer helpers (with none the build thread analyses): the files still get done
    }
}

void TBaseUpdateThrd::EndHelpers()
{
    if (!FPipe)
        return;
    {
        std::lock_guard lock(FPipe->Lock);
        FPipe->Ending = true;
        FPipe->Jobs.clear();
    }
    FPipe->JobQueued.notify_all();
    for (std::thread& h : FPipe->Helpers)
        h.join();
    FPipe->Helpers.clear();
    GAnalysisHelpers -= std::exchange(FPipe->Counted, 0);
}

void TBaseUpdateThrd::Analyse(TQueued& AQ) const
{
    // A track taken after a stop is dropped; a measurement a stop cuts short stores nothing.
    const auto stop = [this] { return StopRequested() || FPipe->Ending; };
    if (!AQ.Read || !FParams.Valid || stop())
        return;
    try {
        AQ.Changed = AnalyseTrack(AQ.T, FParams, stop);
    } catch (...) {
        AQ.Error = std::current_exception();
    }
}

void TBaseUpdateThrd::AddTrack(const QString& AFN)
{
    const QString ext = Ext(AFN);
    if (!IsPlayableFile(ext))
        return;
    const bool video = IsVideoFile(AFN);
    if ((!video && !BaseIni->IncludeAudio) || (video && !BaseIni->IncludeVideo) || StopRequested())
        return;
    if (!FPipe)
        StartHelpers();
    TPipe& pipe = *FPipe;
    // A file named twice is read again after its first rows are stored, as a walk one by one would.
    while (std::any_of(pipe.Window.begin(), pipe.Window.end(), [&](const auto& q) { return q->FN == AFN; }))
        StoreNext();
    auto q = std::make_shared<TQueued>();
    q->FN = AFN;
    try {
        ReadTrackInfo(AFN, q->T, tfWithAddInfo);
        q->T.Filename = AFN;
        q->T.Duration = GetTrackDuration(AFN);
        q->Read = true;
    } catch (...) {
        q->Error = std::current_exception();
    }
    pipe.Window.push_back(q);
    if (pipe.Helpers.empty() || !q->Read) {
        Analyse(*q);
        q->Done = true; // no helper sees it
    } else {
        {
            std::lock_guard lock(pipe.Lock);
            pipe.Jobs.push_back(q);
        }
        pipe.JobQueued.notify_one();
    }
    // Two files a helper: the next is read while one is analysed.
    while (pipe.Window.size() > 2 * pipe.Helpers.size())
        StoreNext();
}

void TBaseUpdateThrd::StoreAll()
{
    while (FPipe && !FPipe->Window.empty())
        StoreNext();
}

void TBaseUpdateThrd::StoreNext()
{
    TPipe& pipe = *FPipe;
    const std::shared_ptr<TQueued> q = std::move(pipe.Window.front());
    pipe.Window.pop_front();
    {
        std::unique_lock lock(pipe.Lock);
        pipe.JobDone.wait(lock, [&] { return q->Done; });
    }
    // Nothing is stored once the close or a stop is asked for, whenever its analysis ended.
    if (StopRequested())
        throw EBuildEnded();
    try {
        if (q->Error)
            std::rethrow_exception(q->Error);
    } catch (const EStreamError& e) {
        LogError(QStringLiteral("makelibrary error: ") + e.Message());
        return;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
        throw EBuildEnded();
    }
    // A track whose rows the database could not take while it was away is stored again
    // once it is back (the tag and length rows with it).
    Store([&] { return StoreTrack(*q); });
}

bool TBaseUpdateThrd::Store(const std::function<bool()>& AStore) const
{
    if (AStore())
        return true;
    TdmSQLite* db = dmSQLite();
    if (!db || db->PingResult())
        return false; // refused by the database, which answers: reported there
    for (int waited = 0; !db->PingResult(); waited += 50) {
        if (waited >= DatabaseWaitMs || StopRequested())
            throw EBuildFailed{DatabaseUnavailable};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (AStore())
        return true;
    if (!db->PingResult())
        throw EBuildFailed{DatabaseUnavailable};
    return false;
}

bool TBaseUpdateThrd::StoreTrack(const TQueued& AQ)
{
    bool stored = true;
    try {
        TPlaylistEntry T = AQ.T;
        bool changed = AQ.Changed;
        if (T.DateAdded.trimmed().isEmpty()) {
            T.DateAdded = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            changed = true;
        }
        if (changed) {
            if (TWriteGuard write{})
                stored = bool(WriteTrackInfo(AQ.FN, T, tfAddInfoOnly) & trAdd);
        }
        if (!StopRequested()) {
            TWriteGuard write;
            TdmSQLite* db = dmSQLite();
            if (write && db)
                stored = db->LibraryAddTrack(FLibraryId, T.TrackId, AQ.FN) && stored;
        }
    } catch (const EStreamError& e) {
        LogError(QStringLiteral("makelibrary error: ") + e.Message());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
        throw EBuildEnded();
    }
    return stored;
}

bool TBaseUpdateThrd::AnalyseTrack(TPlaylistEntry& T, const TMakeLibraryParams& AParams,
                                   const std::function<bool()>& AStop)
{
    // A measurement the stop test cut short is not a measurement of the file.
    void* stopValue = const_cast<std::function<bool()>*>(&AStop);
    bool changed = false;
    const QString& fn = T.Filename;
    const bool level = AParams.Normalize && !(AParams.NormalizeSkip && T.Level != 0);
    const bool silence = AParams.Silence && !(AParams.SilenceSkip && (T.CueIn > 0 || T.CueOut > 0));
    const bool mix = AParams.Mixpoint && !(AParams.MixpointSkip && T.MixPoint >= 0);
    const bool bpm = AParams.Bpm && !(AParams.BpmSkip && T.BPM.trimmed().isEmpty());
    if (!(level || silence || mix || bpm))
        return false;
    const TSndHandle chan = SndStreamCreateFile(fn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_UNICODE);
    if (!chan)
        return false;
    const std::unique_ptr<const TSndHandle, void (*)(const TSndHandle*)> owner(&chan, [](const TSndHandle* h) {
        SndStreamFree(*h);
    });
    if (!(level || silence || mix)) {
        // The tempo alone: the detector's part of the file, read on its own.
        int32_t tempo = 0;
        if (GetTrackBpm(chan, tempo, &StopTestProc, stopValue) && !AStop()) {
            T.BPM = QString::number(tempo);
            changed = true;
        }
        return changed;
    }
    // One straight read of the whole file feeds every measurement: the loudness meter, the tempo
    // detector's part and the scanners' samples. Its end is the exact length, so no prescan is needed.
    std::unique_ptr<TTrackBpmFeed> tempoFeed;
    if (bpm)
        tempoFeed = std::make_unique<TTrackBpmFeed>(chan);
    std::unique_ptr<TTrackScanFeed> scanFeed;
    if (silence || mix)
        scanFeed = std::make_unique<TTrackScanFeed>();
    int64_t readTo = 0;
    const auto also = [&](const float* ABlock, int64_t AAt, int ABytes) {
        if (tempoFeed && tempoFeed->Wanted())
            tempoFeed->Feed(ABlock, AAt, ABytes);
        if (scanFeed)
            scanFeed->Feed(ABlock, ABytes / int(sizeof(float)));
        readTo = AAt + ABytes;
    };
    double gain = 0;
    bool measured = false;
    if (level)
        measured = GetLoudnessGain(chan, gain, &StopTestProc, stopValue, AParams.NormalizeTarget, also);
    else
        ReadWholeStream(chan, also, AStop);
    if (AStop())
        return false; // cut short: nothing measured stands
    if (measured) {
        T.Level = gain;
        changed = true;
    }
    if (scanFeed)
        scanFeed->End();
    const int64_t length = scanFeed ? scanFeed->LengthBytes() : -1;
    if (silence) {
        // The scanners amplify by the level just measured (or the one stored).
        const TPlayerIni* player = PlayerIni();
        const double start = player ? player->Threshold : 0, end = player ? player->ThresholdEnd : 0;
        TTrackScanData d;
        // The samples an answer needs may not have been kept: the file is then scanned on its own.
        if (!scanFeed->Silence(chan, start, end, T.Level, d))
            d = TTrackScanner(start, end, 0, 0, true, T.Level).Scan(fn, stSilence);
        if (d.length_bytes > 0 && !AStop()) {
            T.CueIn = int32_t(d.start_sec * 1000);
            T.CueOut = int32_t((d.length_sec - d.end_sec) * 1000);
            changed = true;
        }
    }
    if (mix) {
        const double threshold = std::pow(10.0, AParams.MixpointThreshold / 20);
        int64_t point = -1;
        if (!scanFeed->MixPoint(chan, threshold, T.Level, point))
            point = TTrackScanner(0, 0, 0, threshold, true, T.Level).Scan(fn, stMix).DetectedMixPoint;
        if (point >= 0 && !AStop()) {
            T.MixPoint = int32_t(point);
            changed = true;
        }
    }
    if (bpm) {
        // The detector's part follows from the length, which the channel only estimates: the scans
        // measure the exact one, and a part it moves is read again.
        if (length >= 0 && !tempoFeed->SamePart(chan, length)) {
            tempoFeed = std::make_unique<TTrackBpmFeed>(chan, length);
            readTo = 0;
            if (tempoFeed->Wanted() && SndChannelSetPosition(chan, 0))
                ReadWholeStream(
                    chan,
                    [&](const float* ABlock, int64_t AAt, int ABytes) {
                        tempoFeed->Feed(ABlock, AAt, ABytes);
                        readTo = AAt + ABytes;
                    },
                    [&] { return readTo >= tempoFeed->Until() || AStop(); });
        }
        int32_t tempo = 0;
        // Fed all it takes (the read ran to the end or past its part), or read on its own.
        const int64_t end = length >= 0 ? length : SndChannelGetLength(chan);
        const bool fed = tempoFeed->Wanted() && readTo >= std::min(tempoFeed->Until(), end);
        if ((fed ? tempoFeed->Result(tempo) : GetTrackBpm(chan, tempo, &StopTestProc, stopValue)) && !AStop()) {
            T.BPM = QString::number(tempo);
            changed = true;
        }
    }
    return changed;
}
