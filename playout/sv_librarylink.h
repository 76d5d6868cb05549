#pragma once

// The player's side of the library panes' boundaries (library/sv_panelinks.h): the
// player control as a TLibraryPlayerLink, and the process-wide pane services over the
// pre-listen window and the duration probe. Main thread, but for TrackDuration.
#include "library/sv_panelinks.h"

#include <functional>

class TPlaybackControl;

class TPlaybackControlLink : public TLibraryPlayerLink
{
public:
    explicit TPlaybackControlLink(TPlaybackControl* AControl) : FControl(AControl) {}
    // The control goes before the panes that hold this link: they then see no playlist.
    void SetControl(TPlaybackControl* AControl) { FControl = AControl; }

    int32_t PlaylistIdx() const override;
    bool HasPlaylistFrame() const override;
    bool GetItem(int32_t AIdx, TLibraryPaneItem& AItem) const override;
    void InsertAfterSelected(const QStringList& AFiles) override;
    void InsertAtPos(const QStringList& AFiles, int32_t APos) override;
    void ReloadTrackInfo(const QString& AFile) override;
    TTrackListBase* TrackList() const override;

private:
    TPlaybackControl* FControl; // not owned
};

class TPlayerLibraryPaneServices : public TLibraryPaneServices
{
public:
    void StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum) override;
    void LaunchCuebench(const QString& AFileName) override;
    int32_t TrackDuration(const QString& AFileName) override;
    // The network-stream engine does not tell its artwork yet: no stream.
    bool PlayingStream(const QString& AFileName, TPlayingStreamInfo& AInfo) override;

    void LoadTrackTagList() override
    {
        if (OnLoadTrackTagList)
            OnLoadTrackTagList();
    }

    // The main window's track-tool launcher; nothing happens while it is unset.
    std::function<void(const QString&)> OnLaunchCuebench;
    // The main window's LoadTrackTagList; nothing happens while it is unset.
    std::function<void()> OnLoadTrackTagList;
};
