// The main area's playlist tabs as the notifications use them: the current playlist's
// mark on the strip and the column layout shared by every playlist view.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "mainwindow/plmain_tabstrip.h"
#include "playout/audio_playback_controller.h"

void TForm1::MarkActivePlaylistTab()
{
    const TPlaylist* current = FCore->CurrentPlaylist();
    if (!current)
        return;
    for (int i = 0; i < FProfileWindow->PlaylistTabCount(); ++i)
        if (TPlaylistFrameBase* f = FProfileWindow->PlaylistTabFrame(i); f && f->Playlist() == current) {
            tsPlaylist->SetHighlightedIndex(i);
            return;
        }
}

void TForm1::CopyColumnsToAllPlaylists(TPlaylistFrameBase* AView)
{
    if (!AView)
        return;
    TMyColumns cols;
    AView->SaveColumns(&cols);
    for (int i = 0; i < FProfileWindow->PlaylistTabCount(); ++i)
        if (TPlaylistFrameBase* f = FProfileWindow->PlaylistTabFrame(i); f && f != AView)
            f->RestoreColumns(&cols);
}
