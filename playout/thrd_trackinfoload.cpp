/*
 * Fills playlist items with tags and durations by alternating between two threads. Each step
 * blocks on a main-thread call that puts finished results on their items and then picks the next
 * files; back on its own thread, the loader reads those files into the same job list. The job list
 * and its counters have no lock: they rely on the loader waiting while that call runs. The loop
 * ends when a pick finds nothing to read, when the playlist has changed under a batch, or when the
 * loader is stopped.
 */
#include "playout/thrd_trackinfoload.h"

#include "audio/funcs_bass.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "library/tagedit.h"

#include <QElapsedTimer>

#include <chrono>
#include <exception>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Worker threads log what they cannot handle; the program log may not exist yet.
void ReportLoaderError(const QString& AText)
{
    // A failure to log must not escape into the loader's thread, so the text falls back to Qt's
    // warning output.
    try {
        ReportError(AText);
    } catch (...) {
        qWarning("%s", qUtf8Printable(AText));
    }
}

// True for the current item when it is also the next track: it then needs two records, T for now
// and NextTrackT for later.
bool IsCurrentAndNext(TPlaylist* APlaylist, const TPlaylistItem* AItem)
{
    return APlaylist->CurrentTrack() == AItem && APlaylist->Playback() && APlaylist->Playback()->NextTrack() == AItem;
}

} // namespace

TTrackInfoLoader::TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList)
    : TThread(QStringLiteral("TrackInfoLoad")), FPlaylist(APlaylist), FCount(APlaylist->Count()), FTrackList(ATrackList)
{
}

TTrackInfoLoader::~TTrackInfoLoader()
{
    // Revoked before the wait: the loader may be blocked in a main-thread call, and a main thread
    // waiting for it would leave both stuck.
    FPlaylistHold.Revoke();
    TerminateAndWait();
}

void TTrackInfoLoader::Start()
{
    TThread::Start();
}

void TTrackInfoLoader::StopAndRelease()
{
    FPlaylistHold.Revoke();
    // Must stay the last statement, as the object may be freed once the terminator has it.
    TerminateThreadInBackground(this, 0);
}

// On Linux a thread id given to PRIO_PROCESS changes that thread's nice value alone, here from 0
// to 4, for example.
void TTrackInfoLoader::Execute()
{
    // Below normal, so a long playlist does not slow the user interface.
    setpriority(PRIO_PROCESS, id_t(gettid()), getpriority(PRIO_PROCESS, id_t(gettid())) + 4);
    while (!Terminated()) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TTrackInfoLoader::Step()
{
    // One call to the main thread hands over what was read and takes the next batch.
    RunInMainThread(FPlaylistHold, [this] {
        // Asked again here because a stop may have come while the call was queued.
        if (!Terminated())
            DeliverAndPick();
    });
    if (Terminated() || (FRead && FDelivered < FJobs.size()))
        return; // the rest of the results go in the next call
    if (FFinished) {
        RunInMainThread(FPlaylistHold, [this] {
            if (!Terminated())
                FPlaylist->InfoLoadTrackUpdated(-1);
        });
        Terminate();
        return;
    }
    for (TJob& job : FJobs) {
        if (Terminated())
            return;
        ReadJob(job);
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the pace of one item
    }
    // Set only after the whole batch is read; a stop midway leaves it false, so half-read jobs are
    // not delivered.
    FRead = true;
}

void TTrackInfoLoader::ReadJob(TJob& AJob)
{
    try {
        ReadTrackInfo(AJob.T.Filename, AJob.T, tfWithAddInfo);
    } catch (const std::exception& e) {
        ReportLoaderError(QStringLiteral("Track information of %1: %2").arg(AJob.T.Filename, e.what()));
    }
    if (Terminated())
        return;
    // A nested playlist gets its total length, turned from seconds into milliseconds: 90 becomes
    // 90000.
    if (IsM3UPlaylist(AJob.T.Filename))
        AJob.T.Duration = GetM3UTotalSeconds(AJob.T.Filename) * 1000;
    else
        AJob.T.Duration = GetTrackDuration(AJob.T.Filename);
}

void TTrackInfoLoader::DeliverAndPick()
{
    if (FRead && FDelivered < FJobs.size()) {
        if (!Deliver()) {
            Terminate(); // a new loader follows the change
            return;
        }
        if (FDelivered < FJobs.size())
            return;
    }
    PickBatch();
}

bool TTrackInfoLoader::Deliver()
{
    // Read before the playlist was asked to read again: an item of it may have been
    // edited since, and would keep what it had before.
    if (FPlaylist->InfoLoadRequests() != FPickedAt)
        return false;
    QElapsedTimer spent;
    spent.start();
    int32_t first = -1, last = -1;
    bool same = true;
    while (FDelivered < FJobs.size() && !Terminated()) {
        TJob& job = FJobs[FDelivered];
        // Rows may have moved since the pick. If item 7 was read at index 3 and index 3 now holds
        // item 9, delivery stops there.
        if (job.Index >= FPlaylist->Count() || FPlaylist->GetPlaylistItem(job.Index)->ItemId != job.ItemId) {
            same = false;
            break;
        }
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(job.Index);
        // Set even when reading the tags failed, so later picks skip the item.
        item->InfoLoaded = true;
        if (IsCurrentAndNext(FPlaylist, item)) {
            if (item->NextTrackT)
                *item->NextTrackT = std::move(job.T);
            else
                item->NextTrackT = std::make_unique<TPlaylistEntry>(std::move(job.T));
        } else {
            item->T = std::move(job.T);
            TDateTime lastPlayed = 0;
            if (TryParseIsoDateTime(item->T.DateLastPlayed, lastPlayed))
                item->LastPlayed = lastPlayed;
        }
        ++FDelivered;
        FPlaylist->InfoLoadTrackUpdated(job.Index, false);
        first = first < 0 ? job.Index : first;
        last = job.Index;
        // Checked after an item is done, so a call delivers at least one. At 1 ms an item, a batch
        // of 64 goes out about six at a time.
        if (spent.nsecsElapsed() >= DeliverBudgetNs)
            break;
    }
    // One span covers the call's rows, including skipped ones between: jobs 3, 5 and 9 give 3 to
    // 9.
    if (first >= 0 && !Terminated())
        FPlaylist->InfoLoadRowsUpdated(first, last);
    return same;
}

void TTrackInfoLoader::PickBatch()
{
    FJobs.clear();
    FDelivered = 0;
    FRead = false;
    FPickedAt = FPlaylist->InfoLoadRequests();
    // Items added beyond the count at construction are left out, and a shrunken list is not
    // overrun.
    const int32_t last = std::min(FCount, FPlaylist->Count());
    int32_t i = FIndex;
    for (; i < last && FJobs.size() < BatchItems; ++i) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        if (item->InfoLoaded || IsURL(item->FN) || !item->Playable())
            continue;
        const bool currentAndNext = IsCurrentAndNext(FPlaylist, item);
        if (currentAndNext) {
            // Its record for the next track is let go when it is taken: read on its own at once.
            if (!FJobs.empty())
                break;
            item->FreeNextTrackT();
        }
        TJob& job = FJobs.emplace_back();
        job.Index = i;
        job.ItemId = item->ItemId;
        job.T.Filename = item->FN;
        // Asked with Del false, the track list keeps its choice instead of consuming it.
        if (FTrackList && IsTrackListItem(item->FN) && FTrackList->TrackSelected(item->FN))
            job.T.Filename = FTrackList->GetNextTrack(item->FN, false, true);
        if (currentAndNext) {
            // The break skips the loop's own increment; without this the next pick would take the
            // same item again.
            ++i;
            break;
        }
    }
    FIndex = i;
    // An empty batch means the scan reached its end, since the early breaks happen only with a job
    // in hand.
    FFinished = FJobs.empty();
}

void RegisterTrackInfoLoader()
{
    SetPlaylistInfoLoaderFactory([](TPlaylist* APlaylist, TTrackListBase* ATrackList) -> TPlaylistInfoLoader* {
        return new TTrackInfoLoader(APlaylist, ATrackList);
    });
}
