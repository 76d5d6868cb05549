#pragma once

// The playlist tab's frame of the main window skeleton: a plain list of the playlist's
// titles over a real playlist, enough for the player control to play it. The playlist
// view of the panel code replaces it. Main thread only.

#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"

#include <QListWidget>

class TSkeletonPlaylistFr : public QListWidget, public TPlaylistFrameBase
{
public:
    explicit TSkeletonPlaylistFr(QWidget* AParent = nullptr);
    ~TSkeletonPlaylistFr() override;

    TPlaylist* Playlist() const override { return const_cast<TPlaylist*>(&FPlaylist); }
    int32_t FocusedNode() const override { return currentRow(); }
    int32_t SelectedCount() const override;
    void ForEachSelected(const std::function<bool(int32_t ANode)>& AProc) const override;
    void ClearSelection() override { clearSelection(); }
    void SelectNode(int32_t ANode) override;
    void FocusNode(int32_t ANode) override;
    void ScrollIntoView(int32_t ANode, bool ACenter) override;
    void SetCurrentTrack() override;
    void ClickPrelisten() override {}
    void ClickCuebench() override {}
    bool LoadFromPlaylist(const QString& AFN, int AFlags, bool AReport, bool AShuffle, bool ADirectInput) override;

    // Shows the playlist's items again.
    void Refill();

private:
    TPlaylist FPlaylist;
};
