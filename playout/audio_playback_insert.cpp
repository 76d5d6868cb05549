// TPlaylist.InsertTracks: playlist files, folders, playlist text and single audio
// files inserted as items, with the ".state" file beside a playlist applied to them;
// at once, or read on a worker (LoadTracksAsync).
#include "playout/audio_playback_playlist.h"

#include "foundation/sv_report.h"
#include "playout/audio_playback_load.h"
#include "playout/sv_utils_playliststate.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Adds tracks to a playlist as one batch of ready-built items. InsertTracks builds the batch and
// takes it in on the calling thread; LoadTracksAsync leaves the building to a TPlaylistFileLoad,
// which ends in the same TakeInsertBatch on the main thread. FFileLoad holds one such load at
// most, and a new one cancels the one before.
void LogInsertError(const QString& AText)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        LogEvent(AText, rtError);
}

} // namespace

int32_t TPlaylist::InsertTracks(const QString& APath, TPlaylistAddParams AParams)
{
    StopInfoLoad();
    TPlaylistInsertBatch batch = BuildInsertBatch(APath, AParams, TPlaylistTitleTexts::Current());
    return TakeInsertBatch(batch, AParams.Position);
}

int32_t TPlaylist::TakeInsertBatch(TPlaylistInsertBatch& ABatch, int32_t APosition)
{
    // A negative Count leaves the playlist untouched; without an error text in the batch, only the
    // -1 tells the caller.
    if (ABatch.Count < 0) {
        if (!ABatch.NotPlaylistError.isEmpty())
            LogInsertError(ABatch.NotPlaylistError);
        return -1;
    }
    StopInfoLoad();
    BeginUpdate();
    // With 10 items, positions -1 and 12 both append at 10.
    const int32_t insertPos = APosition < 0 || APosition > Count() ? Count() : APosition;
    const int32_t inserted = int32_t(ABatch.Items.size());
    FItems.insert(FItems.begin() + insertPos, std::make_move_iterator(ABatch.Items.begin()),
                  std::make_move_iterator(ABatch.Items.end()));
    ABatch.Items.clear();
    RowsInserted(insertPos, inserted);
    Changed(size_t(insertPos));
    if (!ABatch.StateReport.isEmpty())
        ReportErrorSafe(ABatch.StateReport);
    EndUpdate();
    return ABatch.Count;
}

void TPlaylist::LoadTracksAsync(const QString& APath, const TPlaylistAddParams& AParams, bool AReplace,
                                std::function<void(int32_t)> ADone, TPlaylistItemVisitor AEach)
{
    // make_unique would start the new worker before the assignment destroyed the old load, so that
    // one is cancelled first.
    CancelFileLoad();
    FFileLoad =
        std::make_unique<TPlaylistFileLoad>(this, APath, AParams, AReplace, std::move(ADone), std::move(AEach));
}

void TPlaylist::CancelFileLoad()
{
    FFileLoad.reset();
}

bool TPlaylist::FileLoadRunning() const
{
    // A finished load stays in FFileLoad until the next load or cancel, so the pointer alone is
    // not enough.
    return FFileLoad && !FFileLoad->Finished();
}

void ApplyPlaylistStateItem(TPlaylistItem* AItem, const TPlaylistStateItem* AState, TPlaylistStateLoadFlags AFlags)
{
    // Without its flag, Played or Scheduled keeps the value the item already has; the fields after
    // these two are copied regardless.
    if (AFlags.testFlag(lfLoadPlayed))
        AItem->Played = AState->Played;
    if (AFlags.testFlag(lfLoadScheduled))
        AItem->Scheduled = AState->Scheduled;
    AItem->FadeIn = AState->FadeIn;
    AItem->FadeOut = AState->FadeOut;
    AItem->CueIn = AState->CueIn;
    AItem->CueOut = AState->CueOut;
    AItem->Mix = AState->Mix;
    AItem->Level = AState->Level;
}

