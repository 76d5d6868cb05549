// The items of an insert, built apart from the playlist, and a playlist file loaded
// on a worker thread and handed to the main thread in slices.
#include "playout/audio_playback_load.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/random.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "foundation/sv_utils_titles.h"
#include "playout/sv_utils_playliststate.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include <time.h>

namespace {

bool IsPathSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// A relative playlist path against the caller's folder. A leading "/" is a Linux
// absolute path and stays; a leading "\" is the Windows form relative to a drive,
// and goes as the Windows program drops it.
QString ResolveAgainstUserDir(const QString& path, const QString& userDir)
{
    if (path.startsWith(u'/') || !IsRelativePlaylistPath(path))
        return path;
    QString rest = path;
    if (rest.size() > 1 && rest.startsWith(u'\\'))
        rest.remove(0, 1);
    QString folder = userDir;
    if (!IsPathSeparator(folder.back()))
        folder += u'/';
    QString joined = folder + rest;
    joined.replace(u'\\', u'/');
    return joined;
}

// What an insert takes of an entry: its items keep the file name (shared with the
// entry) and, for a few kinds, its title; a full track record per entry would be held
// beside the items until the last one is built.
struct TInsertEntry
{
    QString Filename;
    QString Title;
};

// Playlist lines never hold a NUL byte (the reader turns each into U+0014): such
// a file is no playlist, and its lines would be garbage items.
bool HoldsBinary(const std::vector<TInsertEntry>& AEntries)
{
    const QChar nul(0x14);
    return std::any_of(AEntries.begin(), AEntries.end(),
                       [&](const TInsertEntry& e) { return e.Filename.contains(nul) || e.Title.contains(nul); });
}

QString TitleOf(const TPlaylistEntry& AEntry, const TPlaylistTitleTexts& ATitles)
{
    if (IsTimeAnnouncementItem(AEntry.Filename))
        return ATitles.TimeAnnouncement;
    if (IsTeaserItem(AEntry.Filename))
        return ATitles.Teaser;
    // An empty format given to FormatTrackTitle means "the profile's"; a blank one expands
    // to what an empty profile format gives (nothing, or a URL's own text).
    return FormatTrackTitle(AEntry, ATitles.Format.isEmpty() ? QStringLiteral(" ") : ATitles.Format);
}

// The state file's marks on the items of one insert. A state item that names its file
// applies to the entry at its position only when that entry has the same file name: a
// save cut between the playlist and its state leaves the state of another version of
// the playlist. One written without names applies only when the counts agree.
class TStateApplier
{
public:
    TStateApplier(const QString& AStateFile, int32_t AEntryCount, TPlaylistStateLoadFlags AFlags)
        : FFile(AStateFile), FEntryCount(AEntryCount), FFlags(AFlags)
    {
        // Read whole before anything is applied: a damaged file changes no item.
        FActive = QFileInfo(AStateFile).isFile() && LoadPlaylistState(AStateFile, FState);
    }

    void Apply(int32_t AIndex, TPlaylistItem* AItem)
    {
        if (!FActive)
            return;
        const TPlaylistStateItemCol* items = FState.GetC();
        if (AIndex >= std::min<int32_t>(items->Count(), FEntryCount))
            return;
        const TPlaylistStateItem* s = items->GetItem(AIndex);
        const bool fits = s->FileHash == 0 ? items->Count() == FEntryCount
                                           : s->FileHash == PlaylistStateFileHash(AItem->FN);
        if (!fits)
            return;
        ApplyPlaylistStateItem(AItem, s, FFlags);
        ++FKept;
    }

    // The complaint about a state file that does not fit, or nothing.
    QString Report() const
    {
        const int32_t count = FActive ? FState.GetC()->Count() : 0;
        if (!FActive || (FKept == FEntryCount && count == FEntryCount))
            return QString();
        return QStringLiteral("The state file %1 does not match its playlist (%2 items, the state %3): the "
                              "state of %4 items kept")
            .arg(FFile)
            .arg(FEntryCount)
            .arg(count)
            .arg(FKept);
    }

private:
    QString FFile;
    int32_t FEntryCount;
    TPlaylistStateLoadFlags FFlags;
    TPlaylistState FState;
    bool FActive = false;
    int32_t FKept = 0;
};

using TItemSlice = std::vector<std::unique_ptr<TPlaylistItem>>;

// Builds the insert's items; with AOnSlice, hands them out every ASliceItems items
// (the last ones stay in the batch).
TPlaylistInsertBatch Build(const QString& APath, TPlaylistAddParams AParams, const TPlaylistTitleTexts& ATitles,
                           const std::atomic<bool>* ACancel, int32_t ASliceItems,
                           const std::function<void(TItemSlice&)>& AOnSlice,
                           const TPlaylistItemVisitor& AEach = nullptr)
{
    TPlaylistInsertBatch batch;
    const auto cancelled = [ACancel] { return ACancel && ACancel->load(std::memory_order_relaxed); };
    QString path = APath;
    if (!AParams.PlaylistDirectInput && !AParams.UserDir.isEmpty())
        path = ResolveAgainstUserDir(path, AParams.UserDir);

    std::vector<TInsertEntry> entries;
    const auto reserve = [&](qsizetype ACount) { entries.reserve(size_t(ACount)); };
    const auto keep = [&](TPlaylistEntry& AEntry) {
        entries.push_back({std::move(AEntry.Filename), std::move(AEntry.Title)});
    };
    // An audio (or video) file rather than a playlist goes in as one item.
    const bool single = !AParams.IsFolder && !AParams.PlaylistDirectInput && !IsM3UPlaylist(path) &&
                        IsPlayableSearchRec(path) && QFileInfo(path).isFile();
    if (AParams.IsFolder) {
        TPlaylistEntryArr folder;
        LoadFolderEntries(path, folder);
        entries.reserve(size_t(folder.size()));
        for (TPlaylistEntry& e : folder)
            entries.push_back({std::move(e.Filename), std::move(e.Title)});
        // A folder written with a trailing "/" is always inserted shuffled.
        if (path.size() > 1 && path.endsWith(u'/'))
            AParams.Shuffle = true;
    } else if (single) {
        entries.push_back({path, QString()});
    } else if (ReadM3UEntries(path, AParams.PlaylistDirectInput, reserve, keep) < 0) {
        return batch; // nothing is inserted
    } else if (HoldsBinary(entries)) {
        batch.NotPlaylistError = QStringLiteral("Not a playlist: ") + path;
        return batch;
    }
    if (cancelled())
        return batch;

    if (AParams.Shuffle)
        for (size_t n = entries.size(); n >= 2; --n)
            std::swap(entries[n - 1], entries[size_t(Random(int(n)))]);

    const int32_t entryCount = int32_t(entries.size());
    // Playlist text has no file beside it; a single file has no state file.
    std::unique_ptr<TStateApplier> state;
    if (!AParams.IsFolder && !AParams.PlaylistDirectInput && !single)
        state = std::make_unique<TStateApplier>(path + QStringLiteral(".state"), entryCount, AParams.LoadFlags);

    batch.Items.reserve(size_t(AOnSlice ? std::min(entryCount, ASliceItems) : entryCount));
    for (int32_t k = 0; k < entryCount; ++k) {
        TInsertEntry& entry = entries[size_t(k)];
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = entry.Filename;
        item->T.Filename = entry.Filename;
        item->TrackTitle = TitleOf(item->T, ATitles);
        item->Scheduled = AParams.Scheduled;
        item->BroadcastTitle = AParams.BroadcastTitle;
        if (AParams.BroadcastTitle.isEmpty() && !AParams.IsFolder &&
            (IsPauseItem(entry.Filename) || IsURL(entry.Filename) || IsLineInput(entry.Filename)))
            item->BroadcastTitle = entry.Title;
        item->EventId = AParams.EventId;
        item->DTMFExit = AParams.DTMFExit;
        item->Expires = AParams.Expires;
        item->ExpireAction = AParams.ExpireAction;
        if (IsCommentItem(entry.Filename))
            item->Kind = ikComment;
        if (AEach)
            AEach(*item);
        if (state)
            state->Apply(k, item.get());
        entry = TInsertEntry(); // its texts go now, not with the whole list
        batch.Items.push_back(std::move(item));
        if (AOnSlice && int32_t(batch.Items.size()) >= ASliceItems && k + 1 < entryCount) {
            if (cancelled())
                return TPlaylistInsertBatch();
            AOnSlice(batch.Items);
            batch.Items.clear();
            batch.Items.reserve(size_t(ASliceItems));
        }
    }
    if (state)
        batch.StateReport = state->Report();
    batch.Count = entryCount;
    return batch;
}

} // namespace

// A load's worker thread and what it shares with the main thread.
struct TPlaylistLoadWorker
{
    std::thread Thread;
    std::atomic<bool> Cancelled{false}; // set on the main thread only
    std::atomic<bool> Done{false};      // the worker has posted its last step
};

namespace {

// --- Workers given up -------------------------------------------------------------------------
// A cancelled worker may still be inside the file reader: it is not waited for on the
// main thread. It is joined once it has ended (at the next load or cancel), and every
// one still running is joined at shutdown and at exit.

class TAbandonedWorkers
{
public:
    ~TAbandonedWorkers() { JoinAll(); }
    void Add(std::shared_ptr<TPlaylistLoadWorker> AWorker)
    {
        std::lock_guard lock(FLock);
        FWorkers.push_back(std::move(AWorker));
    }
    void JoinEnded()
    {
        std::lock_guard lock(FLock);
        std::erase_if(FWorkers, [](const std::shared_ptr<TPlaylistLoadWorker>& w) {
            if (!w->Done.load())
                return false;
            w->Thread.join();
            return true;
        });
    }
    void JoinAll()
    {
        std::vector<std::shared_ptr<TPlaylistLoadWorker>> all;
        {
            std::lock_guard lock(FLock);
            all.swap(FWorkers);
        }
        for (auto& w : all)
            if (w->Thread.joinable())
                w->Thread.join();
    }
    size_t Count()
    {
        std::lock_guard lock(FLock);
        return FWorkers.size();
    }

private:
    std::mutex FLock; // guards FWorkers
    std::vector<std::shared_ptr<TPlaylistLoadWorker>> FWorkers;
};

// The calling thread's CPU time: a step's own cost, without the time a busy machine
// keeps the thread waiting.
int64_t ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TAbandonedWorkers& Abandoned()
{
    static TAbandonedWorkers workers;
    return workers;
}

// AOut from ABuild, on a worker: an exception becomes a batch that inserts nothing and
// names the error (nothing may leave the worker's thread as an exception).
template <class F> void BuildOnWorker(TPlaylistInsertBatch& AOut, F&& ABuild)
{
    try {
        AOut = ABuild();
    } catch (const std::exception& e) {
        AOut = TPlaylistInsertBatch();
        AOut.NotPlaylistError = QStringLiteral("Playlist load: ") + QString::fromUtf8(e.what());
    } catch (...) {
        AOut = TPlaylistInsertBatch();
        AOut.NotPlaylistError = QStringLiteral("Playlist load: unknown error");
    }
}

} // namespace

TPlaylistTitleTexts TPlaylistTitleTexts::Current()
{
    TPlaylistTitleTexts t;
    t.Format = MainProfile() ? MainProfile()->TitleFormat : QStringLiteral("%artist - %title");
    t.TimeAnnouncement = PlayerIni() ? PlayerIni()->StrTimeAnnouncement : QStringLiteral("(Time Announcement)");
    t.Teaser = PlayerIni() ? PlayerIni()->StrTeaser : QStringLiteral("(Teaser)");
    return t;
}

TPlaylistInsertBatch BuildInsertBatch(const QString& APath, TPlaylistAddParams AParams,
                                      const TPlaylistTitleTexts& ATitles, const std::atomic<bool>* ACancel)
{
    return Build(APath, std::move(AParams), ATitles, ACancel, 0, nullptr);
}

void JoinEndedPlaylistLoads(bool AWaitForAll)
{
    if (AWaitForAll)
        Abandoned().JoinAll();
    else
        Abandoned().JoinEnded();
}

size_t PlaylistLoadsGivenUp()
{
    return Abandoned().Count();
}

// --- TPlaylistFileLoad ---------------------------------------------------------------------------

TPlaylistFileLoad::TPlaylistFileLoad(TPlaylist* APlaylist, const QString& APath, const TPlaylistAddParams& AParams,
                                     bool AReplace, TDone ADone, TPlaylistItemVisitor AEach)
    : FPlaylist(APlaylist), FPosition(AParams.Position), FReplace(AReplace), FDone(std::move(ADone)),
      FShared(std::make_shared<TPlaylistLoadWorker>())
{
    Abandoned().JoinEnded();
    const TPlaylistTitleTexts titles = TPlaylistTitleTexts::Current();
    std::weak_ptr<TPlaylistLoadWorker> weak = FShared;
    TPlaylistLoadWorker* shared = FShared.get();
    // Every hand-over runs on the main thread and checks the cancel flag there first:
    // Cancel sets it on the main thread, so no step reaches a load that has gone.
    const auto post = [weak, this](std::function<void(TPlaylistFileLoad*)> AStep) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak, this, AStep] {
                const auto s = weak.lock();
                if (s && !s->Cancelled.load())
                    AStep(this);
            },
            Qt::QueuedConnection);
    };
    FShared->Thread = std::thread([shared, APath, AParams, titles, post, AEach] {
        auto rest = std::make_shared<TPlaylistInsertBatch>();
        BuildOnWorker(*rest, [&] {
            return Build(
                APath, AParams, titles, &shared->Cancelled, KSliceItems,
                [&](TItemSlice& ASlice) {
                    auto slice = std::make_shared<TItemSlice>(std::move(ASlice));
                    post([slice](TPlaylistFileLoad* ALoad) { ALoad->TakeSlice(*slice); });
                },
                AEach);
        });
        if (!shared->Cancelled.load())
            post([rest](TPlaylistFileLoad* ALoad) { ALoad->Finish(*rest); });
        shared->Done.store(true);
    });
}

TPlaylistFileLoad::~TPlaylistFileLoad()
{
    Cancel();
}

void TPlaylistFileLoad::Cancel()
{
    if (!FShared)
        return;
    FShared->Cancelled.store(true);
    ReleaseWorker();
    FGathered.clear();
}

void TPlaylistFileLoad::ReleaseWorker()
{
    // Even a worker that has posted its last step may not have run to its end yet (on a
    // busy machine for tens of ms): it is joined later, not waited for here.
    Abandoned().Add(std::move(FShared));
}

void TPlaylistFileLoad::TakeSlice(std::vector<std::unique_ptr<TPlaylistItem>>& ASlice)
{
    const int64_t start = ThreadCpuNs();
    if (FGathered.empty())
        FGathered = std::move(ASlice);
    else
        std::move(ASlice.begin(), ASlice.end(), std::back_inserter(FGathered));
    ++FSlicesTaken;
    FLongestStepNs = std::max<int64_t>(FLongestStepNs, ThreadCpuNs() - start);
}

void TPlaylistFileLoad::Finish(TPlaylistInsertBatch& ARest)
{
    const int64_t start = ThreadCpuNs();
    if (FShared)
        ReleaseWorker();
    FFinished = true;
    ++FSlicesTaken;
    int32_t count = ARest.Count;
    if (count >= 0) {
        std::move(ARest.Items.begin(), ARest.Items.end(), std::back_inserter(FGathered));
        ARest.Items = std::move(FGathered);
        FGathered.clear();
        FPlaylist->BeginUpdate();
        if (FReplace)
            FPlaylist->ClearPlaylist();
        FPlaylist->TakeInsertBatch(ARest, FPosition);
        FPlaylist->EndUpdate();
    } else {
        FPlaylist->TakeInsertBatch(ARest, FPosition); // logs why nothing went in
    }
    FLongestStepNs = std::max<int64_t>(FLongestStepNs, ThreadCpuNs() - start);
    // The callback may start another load of this playlist, which frees this one.
    TDone done = std::move(FDone);
    if (done)
        done(count);
}

// --- TPlaylistBatchRead --------------------------------------------------------------------------

TPlaylistBatchRead::TPlaylistBatchRead(const QString& APath, const TPlaylistAddParams& AParams, TDone ADone)
    : FDone(std::move(ADone)), FShared(std::make_shared<TPlaylistLoadWorker>())
{
    Abandoned().JoinEnded();
    const TPlaylistTitleTexts titles = TPlaylistTitleTexts::Current();
    std::weak_ptr<TPlaylistLoadWorker> weak = FShared;
    TPlaylistLoadWorker* shared = FShared.get();
    FShared->Thread = std::thread([this, shared, weak, APath, AParams, titles] {
        auto batch = std::make_shared<TPlaylistInsertBatch>();
        BuildOnWorker(*batch, [&] { return BuildInsertBatch(APath, AParams, titles, &shared->Cancelled); });
        QCoreApplication* app = QCoreApplication::instance();
        if (app && !shared->Cancelled.load()) {
            // Cancel sets the flag on the main thread, where this runs: a read that has
            // gone is never reached.
            QMetaObject::invokeMethod(
                app,
                [weak, this, batch] {
                    const auto s = weak.lock();
                    if (!s || s->Cancelled.load())
                        return;
                    ReleaseWorker();
                    FFinished = true;
                    TDone done = std::move(FDone); // the callback may free this read
                    done(*batch);
                },
                Qt::QueuedConnection);
        }
        shared->Done.store(true);
    });
}

TPlaylistBatchRead::~TPlaylistBatchRead()
{
    Cancel();
}

void TPlaylistBatchRead::Cancel()
{
    if (!FShared)
        return;
    FShared->Cancelled.store(true);
    ReleaseWorker();
}

void TPlaylistBatchRead::ReleaseWorker()
{
    Abandoned().Add(std::move(FShared));
}
