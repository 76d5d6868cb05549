// TPlayback: the expansion of playlist, folder and command entries into what plays.

#include "playout/audio_playback_controller.h"

#include "foundation/com_profile.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_utils.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

#include <QFileInfo>

// Replaces the playlist's current entry by its contents for as long as it is a folder or a
// playlist that is not a URL, then runs the resulting item if it is a command. AText carries the
// file name back to the caller, and the result tells it to play, to go to the next item or to
// stop. A command may yield another playlist, which the second pass expands in the command's own
// place.
TExpandResult TPlayback::ExpandEntry(QString& AText)
{
    TExpandResult r = erPlay;
    const bool wasQueued = FExpandWasQueued;
    // Cleared at once, so an early return cannot leave the flag set for the next entry.
    FExpandWasQueued = false;
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return erStop;
    for (int pass = 0; pass < 2; ++pass) {
        TPlaylistItem* cur = pl->CurrentTrack();
        if (!cur)
            return erStop;
        QString s = cur->FN;
        if (pass == 1 && !AText.isEmpty())
            s = AText;
        int expansions = 0;
        while ((IsM3UPlaylist(s) && !IsURL(s)) || QFileInfo(s).isDir()) {
            if (FExternalProcs.GetFileAllowDelete)
                FExternalProcs.GetFileAllowDelete(s);
            const int32_t i = pl->CurrentTrackIndex();
            const bool first = pass == 0 && expansions == 0;
            // Asked before DelTrack, while the entry is still in the playlist; the saved flag
            // counts for the first expansion of the first pass only.
            const bool queued = FPlaybackQueue->Queued(pl, pl->CurrentTrack()) || (first && wasQueued);
            const bool isFolder = QFileInfo(s).isDir();
            TPlaylistAddParams params;
            params.BroadcastTitle = pl->CurrentTrack()->BroadcastTitle;
            params.Scheduled = pl->CurrentTrack()->Scheduled;
            params.IsFolder = isFolder;
            params.Position = i;
            pl->DelTrack(i);
            DoReportEvent(
                (isFolder ? QStringLiteral("Inserting from folder: ") : QStringLiteral("Inserting playlist: ")) + s, 2);
            const int32_t n = pl->InsertTracks(s, params);
            DoReportEvent(QStringLiteral("Inserted %1 tracks.").arg(n), 2);
            if (!QFileInfo::exists(s))
                DoReportEvent(QStringLiteral("Playlist/folder does not exist: %1").arg(s), 0);
            if (queued && n != 0 && (FPlaybackQueue->Count() > 0 || (first && wasQueued))) {
                // The item at i becomes the current one, so only those after it are queued: with i
                // = 4 and n = 3, items 5 and 6.
                for (int32_t j = i + 1; j <= i + n - 1; ++j) {
                    if (j < 0 || j >= pl->Count())
                        return r;
                    FPlaybackQueue->Add(pl, pl->GetPlaylistItem(j));
                }
            }
            if (n == 0) {
                if (i == pl->Count() || (i - 1 >= 0 && i - 1 < pl->Count())) {
                    // The next choice takes the item standing after the last started index; one
                    // before the entry's place would play the item before the entry again.
                    FLastStarted.Index = i;
                    return erNext;
                }
                return erStop;
            }
            // InsertTracks gives -1 for an unreadable playlist, so removing the last entry can
            // leave i equal to Count.
            if (i < 0 || i >= pl->Count()) {
                pl->SetCurrentTrack(nullptr);
                return erStop;
            }
            TPlaylistItem* item = pl->GetPlaylistItem(i);
            pl->SetCurrentTrack(item);
            AText = s = item->FN;
            // Counted afresh in each pass; the tenth expansion gives up even when its first item
            // is playable, which ends playlists that name each other.
            if (++expansions >= 10) {
                DoReportEvent(QStringLiteral("Possible circular playlist reference detected."), 0);
                return erNext;
            }
        }

        // Read again because the loop may have deleted the item cur pointed to.
        cur = pl->CurrentTrack();
        if (!cur || !IsCommandFile(cur->FN) || !FExternalProcs.ExecCmd)
            break;
        const QString c = cur->FN.left(cur->FN.size() - 8);
        const TCommand cmd = ParseCommand(c);
        const int id = cmd.Id;
        if (id == cmdNone)
            continue;
        DoReportEvent(QStringLiteral("Command: ") + c, 3);
        // c and cmd were taken from the item above, so nothing below needs cur.
        if (id == cmdStop && Prof().AutoRemoveStop)
            pl->DelTrack(pl->IndexOf(cur));
        const TScheduleCmdRes res = FExternalProcs.ExecCmd(cmd, -1);
        if (!res.ErrMsg.isEmpty())
            DoReportEvent(res.ErrMsg, 0);
        if (id == cmdStop || id == cmdFadeOut)
            return erStop;
        if (id == cmdGetRandomPlaylist || id == cmdPlayRequestedSong || id == cmdGetFile) {
            AText = res.StrRes;
            if (IsM3UPlaylist(AText)) {
                if (pl->CurrentTrack()) {
                    r = erPlay;
                    continue; // the second pass puts the playlist in the command's place
                }
                return erStop;
            }
            return erPlay;
        }
        return erNext;
    }
    return r;
}
