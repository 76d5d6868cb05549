#pragma once

// A playlist view frame on a plain QTreeView: one row per playlist item with its
// title, duration and file. It owns its playlist. The auxiliary player embeds it
// until the full playlist view is installed through SetPlaylistFrameFactory, and
// tests drive players through it. Main thread only.

#include "playout/sv_mainplayer_frames.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTreeView;
class TPlaylistTreeModel;

class TPlaylistTreeFr : public QWidget, public TPlaylistFrameBase
{
public:
    explicit TPlaylistTreeFr(QWidget* AParent = nullptr);
    ~TPlaylistTreeFr() override;

    TPlaylist* Playlist() const override { return FPlaylist.get(); }
    QTreeView* Tree() const { return FTree; }

    int32_t FocusedNode() const override;
    int32_t SelectedCount() const override;
    void ForEachSelected(const std::function<bool(int32_t ANode)>& AProc) const override;
    void ClearSelection() override;
    void SelectNode(int32_t ANode) override;
    void FocusNode(int32_t ANode) override;
    void ScrollIntoView(int32_t ANode, bool ACenter) override;

    void SetCurrentTrack() override;
    void ClickPrelisten() override {}
    void ClickCuebench() override {}
    bool LoadFromPlaylist(const QString& AFN, int AFlags, bool AReport, bool AShuffle, bool ADirectInput) override;

    void SaveColumns(TMyColumns* ACols) const override;
    void RestoreColumns(TMyColumns* ACols) override;
    int32_t ColumnCount() const override;
    void SetColumnVisible(int32_t AColumn, bool AVisible) override;

    // Rows shown again after the playlist changed (the playlist calls it itself).
    void Refresh();

private:
    std::unique_ptr<TPlaylist> FPlaylist;
    TPlaylistTreeModel* FModel = nullptr;
    QTreeView* FTree = nullptr;
};

// Makes the playlist view frame of an auxiliary player inside AParent. Unset: a TPlaylistTreeFr.
using TPlaylistFrameFactory = std::function<TPlaylistFrameBase*(QWidget* AParent)>;
void SetPlaylistFrameFactory(TPlaylistFrameFactory AFactory);
TPlaylistFrameBase* CreatePlaylistFrame(QWidget* AParent);
// The widget of a frame the factory made (every frame is a QWidget).
QWidget* PlaylistFrameWidget(TPlaylistFrameBase* AFrame);
