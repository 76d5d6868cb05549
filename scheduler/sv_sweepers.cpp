#include "scheduler/sv_sweepers.h"

#include "audio/audio_trackscanner.h"
#include "audio/funcs_bass.h"
#include "foundation/basetype_schedule.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_logger.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/tdatetime.h"
#include "library/tagedit.h"
#include "platform/sys/sys_thread.h"
#include "playout/audio_playback_playlist.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_handlers.h"
#include "scheduler/sv_scheduler_links.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kDayMs = 86400000.0;

// --- The preload register -------------------------------------------------------------------

class TPreloadSweeperThrd;

std::mutex GRegLock;
std::vector<TPreloadSweeperThrd*> GRegister; // guarded by GRegLock
// Raised by every stop: a hand-over made for an older value is dropped.
std::atomic<uint64_t> GGeneration{1};

class TPreloadSweeperThrd final : public TThread
{
public:
    TPreloadSweeperThrd(const TSchedule& AQ)
        : TThread(QStringLiteral("SweeperPreload")), FId(AQ.Id), FFolder(AQ.FillersSource),
          FRecurse(AQ.FillersRecurse), FGeneration(GGeneration.load())
    {
        FreeOnTerminate = true;
        std::lock_guard g(GRegLock);
        GRegister.push_back(this);
    }
    ~TPreloadSweeperThrd() override = default;

protected:
    void Execute() override
    {
        try {
            Run();
        } catch (...) {
        }
        // The last touch of shared state: after this the thread reaches nothing outside itself.
        std::lock_guard g(GRegLock);
        std::erase(GRegister, this);
    }

private:
    void Run()
    {
        QStringList files;
        if (!ListFiles(files)) {
            const QString text = QStringLiteral("Error loading sweepers (Path=%1): %2")
                                     .arg(FFolder, QStringLiteral("the folder cannot be listed"));
            QueueToMainThread([text] { SchedulerReportError(text); });
        }
        TPlaylistEntryArr entries;
        int n = 0;
        for (const QString& f : files) {
            if (Terminated())
                return; // within one file of the stop
            TPlaylistEntry e;
            e.Filename = f;
            e.Duration = GetTrackDuration(f);
            MeasureSweeperLength(f, e);
            if (e.Duration > 0)
                entries.append(e);
            if (++n % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (qsizetype k = entries.size() - 1; k >= 1 && !Terminated(); --k)
            std::swap(entries[k], entries[Random(int(k + 1))]);
        if (Terminated())
            return;
        const QString id = FId;
        const uint64_t generation = FGeneration;
        QueueToMainThread([id, generation, entries = std::move(entries)] {
            if (generation != GGeneration.load())
                return; // the preloads were stopped meanwhile
            // By its Id: an event freed meanwhile, or a new one at its address, takes nothing.
            const TScheduleList& list = SchedulerEvents();
            for (int32_t i = 0; i < list.Count(); ++i)
                if (list[i]->Id == id) {
                    list[i]->FillerData.D = entries;
                    list[i]->FillerData.TS = SchedulerNow();
                    return;
                }
        });
    }

    // Every playable file of the folder (and its subfolders), each real folder once.
    bool ListFiles(QStringList& AFiles)
    {
        const QFileInfo root(FFolder);
        if (FFolder.trimmed().isEmpty() || !root.isDir() || !root.isReadable())
            return false;
        QSet<QString> seen;
        QStringList pending{root.absoluteFilePath()};
        while (!pending.isEmpty() && !Terminated()) {
            const QString folder = pending.takeFirst();
            const QString real = QFileInfo(folder).canonicalFilePath();
            if (real.isEmpty() || seen.contains(real))
                continue; // a link back into a folder already walked
            seen.insert(real);
            QStringList subs;
            for (const QFileInfo& fi : ListFolderEntries(folder, [this] { return Terminated(); })) {
                if (fi.isDir()) {
                    if (FRecurse)
                        subs << fi.absoluteFilePath();
                } else if (IsPlayableFile(QLatin1Char('.') + fi.suffix())) {
                    AFiles << fi.absoluteFilePath();
                }
            }
            pending = subs + pending;
        }
        return true;
    }

    QString FId;
    QString FFolder;
    bool FRecurse;
    uint64_t FGeneration;
};

// The entry's mix tail: its mix point, else its file type's mix time.
int64_t MixTail(const TPlaylistEntry& AE)
{
    if (AE.MixPoint >= 0)
        return AE.MixPoint;
    const TProfileStd* profile = MainProfile();
    const TFileTypesArray* types = profile ? profile->FileTypes : nullptr;
    const int count = types ? types->Count() : 0;
    int idx = GetFileTypeIndex(AE.Filename, AE.Artist + QStringLiteral(" - ") + AE.Title, AE.Identifier, -1);
    if (idx < 0 || idx >= count)
        idx = 1;
    if (!types || idx >= count)
        return 0;
    const TPlFileType* t = types->GetItem(idx);
    return t->IsMix ? int64_t(t->Mix * 1000) : 0;
}

bool PassesRepeatProtection(const TPlaylistEntry& AE)
{
    return SweeperTrackNotRepeated(AE) && SweeperArtistNotRepeated(AE);
}

} // namespace

// --- Usable length -------------------------------------------------------------------------------

int64_t SweeperUsableLength(const TPlaylistEntry& AInfo, int64_t ADuration, const TTrackScanData* AScan)
{
    const bool cuesKnown = AInfo.CueIn >= 0 && AInfo.CueOut >= 0;
    double startCut = 0, endCut = 0;
    bool endIsPosition = false;
    if (AScan && !cuesKnown) {
        startCut = AScan->start_sec;
        endCut = AScan->end_sec;
        endIsPosition = AScan->end_bytes == -1;
    }
    const bool cues = AInfo.CueIn >= 0 || AInfo.CueOut >= 0;
    if (cues) {
        if (AInfo.CueIn >= 0)
            startCut = AInfo.CueIn / 1000.0;
        if (AInfo.CueOut >= 0) {
            endCut = AInfo.CueOut / 1000.0;
            endIsPosition = true;
        }
    }
    if (cues && endIsPosition) {
        if (endCut < 0)
            endCut = ADuration / 1000.0;
        endCut = ADuration / 1000.0 - endCut;
        if (endCut < 0)
            endCut = 0;
    }
    return ADuration - int64_t((startCut + endCut) * 1000);
}

void MeasureSweeperLength(const QString& AFile, TPlaylistEntry& AEntry)
{
    TPlaylistEntry info;
    info.CueIn = info.CueOut = -1;
    // Kept fields: a file without extra information keeps its cues unknown (-1).
    try {
        ReadTrackInfo(AFile, info, tfAddInfoOnly | tfKeepFields);
    } catch (const std::exception&) {
        // No extra information store: the file counts as having none.
    }
    int y, m, d;
    DecodeDate(AdjustedNow(), y, m, d);
    if (info.DisableSong || !IsDateInYearlyRange(info.StartDate, info.EndDate, m, d)) {
        AEntry.Duration = -1;
        return;
    }
    const bool cuesKnown = info.CueIn >= 0 && info.CueOut >= 0;
    const TProfileStd* profile = MainProfile();
    if (profile && profile->CutSilence && !cuesKnown) {
        const TPlayerIni* ps = PlayerIni();
        TTrackScanner scanner(ps ? ps->Threshold : 0, ps ? ps->ThresholdEnd : 0, 0, 0, ps && ps->PrescanMP3,
                              info.Level);
        const TTrackScanData scan = scanner.Scan(AFile, stSilence);
        AEntry.Duration = SweeperUsableLength(info, AEntry.Duration, &scan);
        return;
    }
    AEntry.Duration = SweeperUsableLength(info, AEntry.Duration, nullptr);
}

// --- The sweeper step ----------------------------------------------------------------------------

void InstallSweepers()
{
    SchedulerHooks().PrepareFillers = PrepareFillers;
}

void StartSweeperPreload(TSchedule* AEvent)
{
    (new TPreloadSweeperThrd(*AEvent))->Start();
}

void PrepareFillers(TSchedule* AEvent, int32_t)
{
    TSchedulerPlayerLink* player = SchedulerPlayer();
    TSchedule& e = *AEvent;
    if (!e.UseFillers || !player || !player->Playing() || e.FillerData.FillerInserted || e.Above)
        return;
    const double t = e.IntTimeToStart; // days
    const TDateTime now = SchedulerNow();
    if (t * 86400 <= 2.0 * e.FillerMaxAmount && now - e.FillerData.TS > 20.0 / 1440) {
        e.FillerData.TS = now;
        StartSweeperPreload(AEvent);
    }
    if (t * 86400 > e.FillerMaxAmount || now - e.FillerData.TS <= 2.0 / 86400 || e.FillerData.D.isEmpty())
        return;
    e.FillerData.TS = now;
    int64_t f = int64_t(t * kDayMs - double(player->PlaybackMixPosMs() - player->PlaybackPosMs()));
    if (f < 0)
        return;
    if (!e.FillerAllowMax) {
        const int64_t next = player->NextTrackDurationMs();
        if (next > 0 && next < f)
            return; // the next track fits into the gap
    }
    f += player->MixTimeMarkMs();
    if (e.Imm)
        f += 1000;
    InsertSweeper(AEvent, f);
}

bool InsertSweeper(TSchedule* AEvent, int64_t AFillMs)
{
    const QString logDir = GetDataFolder() + QStringLiteral("Log/");
    QFile::remove(logDir + QStringLiteral("sweeper.log"));
    QDir().mkpath(logDir);
    TLog log(logDir + QStringLiteral("sweeperlog.txt"), TLogEncoding::UTF8, 3);
    log.Log(QStringLiteral("S----------------------------"), true);
    log.Log(QStringLiteral("F = %1").arg(AFillMs / 1000.0, 0, 'f', 2), true);

    const TPlaylistEntryArr& d = AEvent->FillerData.D;
    const int64_t delta = PlayerIni() ? PlayerIni()->SweeperDelta : 0;
    int best = -1, skipped = 0;
    int64_t shortest = 2147483647;
    QList<int> close;
    const int64_t start = TickCount64();
    for (int i = 0; i < d.size(); ++i) {
        if (!PassesRepeatProtection(d[i])) {
            ++skipped;
            continue;
        }
        const int64_t diff = d[i].Duration - AFillMs - MixTail(d[i]);
        if (diff > 0) {
            if (diff < shortest) {
                best = i;
                shortest = diff;
            }
            if (diff < delta)
                close << i;
        }
        if (close.size() > 20)
            break;
        if (TickCount64() - start > 1500) {
            log.Log(QStringLiteral("Timeout"), true);
            break;
        }
    }
    log.Log(QStringLiteral("M = %1, MFc = %2, MT = %3, RptSkip = %4")
                .arg(best)
                .arg(close.size())
                .arg(shortest)
                .arg(skipped),
            true);
    const int pick = close.isEmpty() ? best : close[Random(int(close.size()))];
    bool inserted = false;
    if (pick >= 0) {
        TSchedulerPlayerLink* player = SchedulerPlayer();
        TPlaylist* pl = player && player->MainPlayback() ? player->MainPlayback()->CurrentPlaylist() : nullptr;
        if (pl && pl->CurrentTrack()) {
            TPlaylistAddParams params;
            params.Position = pl->CurrentTrackIndex() + 1;
            params.Scheduled = !AEvent->DoNotMarkAsScheduled;
            pl->AddTrack(d[pick].Filename, params);
            inserted = true;
            AEvent->FillerData.FillerInserted = true;
        } else {
            // Nothing added: the step tries again in 2 seconds.
            log.Log(QStringLiteral("No current track: nothing inserted"), true);
        }
    }
    log.Log(QStringLiteral("E----------------------------"), true);
    return inserted;
}

void StopSweeperPreloads()
{
    ++GGeneration; // every hand-over still on its way does nothing
    {
        std::lock_guard g(GRegLock);
        for (auto it = GRegister.rbegin(); it != GRegister.rend(); ++it)
            (*it)->Terminate();
    }
    const int64_t start = TickCount64();
    while (SweeperPreloadsRunning() > 0 && TickCount64() - start <= 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int SweeperPreloadsRunning()
{
    std::lock_guard g(GRegLock);
    return int(GRegister.size());
}
