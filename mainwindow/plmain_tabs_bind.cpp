// The main window's command-interpreter calls that the playlist tabs answer.

#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_tabs.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"

// Passes the window's playlist calls on to its tab commands or to a playlist view, finding the
// current playlist's view by the player control's index.
void TForm1::InvalidateCurrentPlaylistView()
{
    TPlayback* c = MainPlaybackController();
    if (c && c->CurrentPlaylist())
        if (TPlaylistFrameBase* f = PlaylistTabCommands(this)->ViewOfTab(FCore->PlayerControl() ? FCore->PlayerControl()->CurPlaylistIdx() : -1))
            f->RepaintView();
}

void TForm1::AddRecentPlaylist(const QString& AFileName)
{
    PlaylistTabCommands(this)->AddRecentPlaylist(AFileName);
}

bool TForm1::LoadPlaylist(const QString& AFileName)
{
    // Into the current playlist, or the shown one when none is current.
    TPlaylistTabCommands* cmd = PlaylistTabCommands(this);
    TPlaylistFr* view = FCore->PlayerControl() ? cmd->ViewOfTab(FCore->PlayerControl()->CurPlaylistIdx()) : nullptr;
    // Reached both without a player control and when the current index gives no view.
    if (!view)
        view = cmd->ShownView();
    // False also when no view was found, so false does not prove that a load was tried.
    return view && view->LoadFromPlaylist(AFileName, 0, true, false, false);
}

void TForm1::ActivatePlaylistTabByName(const QString& ACaption)
{
    PlaylistTabCommands(this)->ActivatePlaylistTabByName(ACaption);
}

void TForm1::LoadTrackTagList()
{
    TPlaylistFr::LoadTrackTagList();
}
