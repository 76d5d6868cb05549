// The binding and edit operations that every playlist view frame shares.

#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/tracklistbase.h"

#include <QFileInfo>

// Binds a view's playlist to its playback controller, inserts files into it and saves it as M3U.
// Inserting after the selection only works out a position; the positional insert adds the files
// and returns the end position, from which the first new row is selected. Without a playlist,
// inserts and saves do nothing and return -1, an empty string or false where they have a result.
void TPlaylistFrameBase::Init(TPlayback* AController)
{
    FController = AController;
    if (TPlaylist* pl = Playlist())
        pl->SetPlayback(AController);
}

void TPlaylistFrameBase::InsertAfterSelected(const QStringList& AFiles)
{
    int32_t first = -1;
    ForEachSelected([&](int32_t ANode) {
        first = ANode;
        return false;
    });
    const int32_t pos = first < 0 ? -1 : first + 1;
    // Taken before the insert, which changes Count(): with 10 entries and nothing selected, pos is
    // -1 and start is 10.
    const int32_t start = pos < 0 && Playlist() ? Playlist()->Count() : pos;
    const int32_t end = InsertAtPos(AFiles, pos);
    // If nothing was added, end equals start, so the old selection stays.
    if (end > start) {
        ClearSelection();
        SelectNode(start);
        FocusNode(start);
    }
}

int32_t TPlaylistFrameBase::InsertAtPos(const QStringList& AFiles, int32_t APos)
{
    TPlaylist* pl = Playlist();
    if (!pl)
        return -1;
    int32_t pos = APos < 0 || APos > pl->Count() ? pl->Count() : APos;
    pl->BeginUpdate();
    for (const QString& f : AFiles) {
        TPlaylistAddParams params;
        params.Position = pos;
        const QFileInfo fi(f);
        params.IsFolder = !IsURL(f) && fi.isDir();
        if (params.IsFolder || IsM3UPlaylist(f)) {
            const int32_t before = pl->Count();
            pl->InsertTracks(f, params);
            // A folder or M3U file can add several entries or none, so pos moves by the list's
            // growth: from 4, three new tracks give 7.
            pos += pl->Count() - before;
        } else if (pl->AddTrack(f, params)) {
            ++pos;
        }
    }
    pl->EndUpdate();
    return pos;
}

QString TPlaylistFrameBase::SavePlaylist(const QString& AFN, int AFlags) const
{
    const TPlaylist* pl = Playlist();
    return pl ? SavePlaylistM3U(*pl, AFN, TSavePlaylistFlags(AFlags)) : QString();
}

// Unlike SavePlaylist, which lets exceptions through, this reports a std::exception and returns
// false.
bool TPlaylistFrameBase::SavePlaylistFile(const QString& AFN, int AFlags)
{
    const TPlaylist* pl = Playlist();
    if (!pl)
        return false;
    try {
        SavePlaylistM3U(*pl, AFN, TSavePlaylistFlags(AFlags));
        NoteSaved(AFN);
        return true;
    } catch (const std::exception& e) {
        NotePlaylistSaveFailed(AFN, e);
        return false;
    }
}

void TPlaylistFrameBase::SavePlaylistFileInBackground(const QString& AFN, int AFlags)
{
    if (const TPlaylist* pl = Playlist())
        SavePlaylistM3UInBackground(*pl, AFN, TSavePlaylistFlags(AFlags));
}
