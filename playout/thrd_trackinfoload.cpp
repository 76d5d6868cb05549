#include "playout/thrd_trackinfoload.h"

#include "audio/funcs_bass.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "library/tagedit.h"

#include <chrono>
#include <exception>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Worker threads log what they cannot handle; the program log may not exist yet.
void ReportLoaderError(const QString& AText)
{
    try {
        ReportError(AText);
    } catch (...) {
        qWarning("%s", qUtf8Printable(AText));
    }
}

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
    TerminateThreadInBackground(this, 0);
}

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
    if (FIndex < FCount) {
        FItemId = -1;
        RunInMainThread(FPlaylistHold, [this] {
            if (!Terminated())
                FindNextItem();
        });
        if (FItemId != -1) {
            if (!Terminated()) {
                try {
                    ReadTrackInfo(FT.Filename, FT, tfWithAddInfo);
                } catch (const std::exception& e) {
                    ReportLoaderError(QStringLiteral("Track information of %1: %2").arg(FT.Filename, e.what()));
                }
            }
            if (!Terminated()) {
                if (IsM3UPlaylist(FT.Filename))
                    FT.Duration = GetM3UTotalSeconds(FT.Filename) * 1000;
                else
                    FT.Duration = GetTrackDuration(FT.Filename);
            }
            RunInMainThread(FPlaylistHold, [this] {
                if (!Terminated())
                    DeliverResult();
            });
            ++FIndex;
            return;
        }
    }
    RunInMainThread(FPlaylistHold, [this] {
        if (!Terminated())
            FPlaylist->InfoLoadTrackUpdated(-1);
    });
    Terminate();
}

void TTrackInfoLoader::FindNextItem()
{
    const int32_t last = std::min(FCount, FPlaylist->Count());
    for (int32_t i = FIndex; i < last; ++i) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        if (item->InfoLoaded || IsURL(item->FN) || !item->Playable())
            continue;
        if (IsCurrentAndNext(FPlaylist, item))
            item->FreeNextTrackT();
        FT = TPlaylistEntry();
        FT.Filename = item->FN;
        if (FTrackList && IsTrackListItem(item->FN) && FTrackList->TrackSelected(item->FN))
            FT.Filename = FTrackList->GetNextTrack(item->FN, false, true);
        FItemId = item->ItemId;
        FIndex = i;
        return;
    }
}

void TTrackInfoLoader::DeliverResult()
{
    if (FIndex >= FPlaylist->Count() || FPlaylist->GetPlaylistItem(FIndex)->ItemId != FItemId) {
        Terminate(); // the list changed under us; a new loader follows the change
        return;
    }
    TPlaylistItem* item = FPlaylist->GetPlaylistItem(FIndex);
    item->InfoLoaded = true;
    if (IsCurrentAndNext(FPlaylist, item)) {
        if (item->NextTrackT)
            *item->NextTrackT = FT;
        else
            item->NextTrackT = std::make_unique<TPlaylistEntry>(FT);
    } else {
        item->T = FT;
        TDateTime lastPlayed = 0;
        if (TryParseIsoDateTime(item->T.DateLastPlayed, lastPlayed))
            item->LastPlayed = lastPlayed;
    }
    if (!Terminated())
        FPlaylist->InfoLoadTrackUpdated(FIndex);
}

void RegisterTrackInfoLoader()
{
    SetPlaylistInfoLoaderFactory([](TPlaylist* APlaylist, TTrackListBase* ATrackList) -> TPlaylistInfoLoader* {
        return new TTrackInfoLoader(APlaylist, ATrackList);
    });
}
