#pragma once

// An auxiliary player: a small independent player in a work-zone tab, with its own
// playlist view, its own playback controller and transport, playing to the Aux1 or
// Aux2 device or into the music mixer. Its settings live in the tab's TPlaylistTab.
// Main thread only; the controller's own threads are its own.

#include "platform/sound/snd_handle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;
class QFrame;
class TPlayback;
class TPlaylistFrameBase;
class TPlaylistTab;

// The now-playing bar (a plain progress bar with the title as its text until the
// in-house bar is installed): left click shows the current track, a right-button
// release seeks.
class TAuxNowPlayingBar;

// The file and folder choosers the player asks; tests replace them.
struct TAuxPlayerDialogs
{
    // Save dialog: false when cancelled.
    std::function<bool(QWidget* AParent, QString& AFileName)> SavePlaylist;
    // Open dialog for one playlist: false when cancelled.
    std::function<bool(QWidget* AParent, QString& AFileName)> OpenPlaylist;
    // Multi-select open dialog for tracks: the files, empty when cancelled.
    std::function<QStringList(QWidget* AParent)> AddTracks;
    // Folder picker: false when cancelled.
    std::function<bool(QWidget* AParent, QString& AFolder)> AddFolder;
    // The output dialog on AIndex: false when cancelled.
    std::function<bool(QWidget* AParent, int& AIndex)> EditOutput;
};
TAuxPlayerDialogs& AuxPlayerDialogs();

class TAuxPlayerFr : public QWidget
{
public:
    explicit TAuxPlayerFr(QWidget* AOwner = nullptr);
    ~TAuxPlayerFr() override;

    void Init();
    void LoadSettings();
    void SaveSettings();
    void UpdateAutoAmp();
    void UpdateColors();
    void LoadButtonStyles(bool AAlignOnly);

    TPlaylistTab* Tab = nullptr;
    TPlaylistFrameBase* Frame() const { return FFrame; }
    TPlayback* Playback() const { return FPlayback.get(); }
    TSndHandle PlaybackMixer() const { return FPlaybackMixer; }
    const QString& CurPlaylist() const { return FCurPlaylist; }

    // --- User commands -------------------------------------------------------------
    void btPlayClick();
    void btNextClick();
    void btPauseClick();
    void btStopClick();
    void btRepeatClick();
    void btBreakClick();
    void tbVolChange(int APosition);
    void NowPlayingBarClick();
    void NowPlayingBarRightUp(int AX);
    void NewPlaylistClick();
    void OpenPlaylistClick();
    void OpenRecentPlaylist(const QString& AFileName);
    void LoadPlaylistFile(const QString& AFileName);
    void SavePlaylistClick();
    void AddTrackClick();
    void AddFolderClick();
    void SettingsClick();
    // The "OK" of the output dialog with AIndex: stores it and rebuilds the player on it.
    void ApplyOutput(int AIndex);
    // The 100 ms timer's step.
    void PlaybackTimer();

    // The stream volume for a slider position: (position + 1) div 10.
    static int SliderVolume(int APosition) { return (APosition + 1) / 10; }

    // --- Controls --------------------------------------------------------------------
    TAuxNowPlayingBar* NowPlayingBar1;
    QToolBar* ToolBar1;
    QToolButton* btOpen;
    QMenu* RecentMenu;
    QFrame* Panel3;
    QToolButton *btPlay, *btNext, *btStop, *btPause, *btRepeat, *btBreak, *btPrevTrack;
    QFrame* pnTime;
    QLabel *edToEnd2, *EdToEnd;
    QWidget* pnPlaylist;
    QSlider* tbVol;
    QTimer* tmrPlayback;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void BuildPlayer(); // steps 1 to 5 of Init
    void WireController();
    void ApplyTab();
    void ApplyOptions();
    void RebuildRecentMenu();
    void AfterPlay(TPlayback* ASender);
    void StopShown();
    void FitTimePanel();

    QString FCurPlaylist;
    TPlaylistFrameBase* FFrame = nullptr;
    std::unique_ptr<TPlayback> FPlayback;
    TSndHandle FPlaybackMixer = 0;
};

// Every auxiliary player frame alive, in order of creation.
const QList<TAuxPlayerFr*>& GetAuxPlayers();
