#pragma once

// The player data module: the tray icon and its menu, the device-stall checker, the
// encoder title timers, and what runs when a track starts (played history, artwork,
// broadcast title, now-playing export); with the maximum-wait check of scheduled
// items and the small helpers the main window, players and settings share. Main
// thread only, but for StatsDatabaseErrorHandler (any thread).

#include "foundation/sv_services.h"
#include "mainwindow/dm_player_resume.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;
class QTimer;
class TPlayback;
class TPlaylist;
class TPlaylistItem;
class TPlaylistFrameBase;
class TSilenceDetector;

// What the module reaches of the main window and the audio engine. The main window
// fills it in; tests set what they need. Unset entries mean "not there".
struct TPlayerModuleHost
{
    std::function<TPlayback*()> MainPlayback;
    // The player control's start of item AIndex of the current playlist.
    std::function<void(int32_t AIndex, int32_t AFadeMs)> DoStartPlayback;
    // Main-zone tabs, for the playlist queue modes and the resume point.
    std::function<int()> PlaylistTabCount;
    std::function<TPlaylistFrameBase*(int AIndex)> PlaylistTabFrame; // null: no playlist there
    std::function<bool(int AIndex)> TabQueueMode;
    std::function<void()> RestoreMainWindow;
    std::function<void(int ACloseReason)> CloseMainWindow; // sets CloseReason and closes
    std::function<void()> ApplyAutoAmpToAuxPlayers;
    // The audio engine's output 0: last feed time, re-initialisation (answers its
    // error code, 0 on success) and its stored volume given back.
    std::function<int64_t()> LastOutputFeedTime;
    std::function<int()> ReinitMainOutput;
    std::function<void()> RestoreMainOutputVolume;
    // The monotonic clock in ms (TickCount64 unless set).
    std::function<int64_t()> Tick;
    // The audio engine's main mixer (the silence detector listens there) and the
    // player control's silence handler.
    std::function<uint32_t()> MainMixer;
    std::function<void(TSilenceDetector*)> OnSilence;
};

class TdmPlayer : public IResumeTarget
{
public:
    explicit TdmPlayer(TPlayerModuleHost AHost);
    ~TdmPlayer() override;
    TdmPlayer(const TdmPlayer&) = delete;
    TdmPlayer& operator=(const TdmPlayer&) = delete;

    TPlayerModuleHost& Host() { return FHost; }

    // --- Track events (the player control, at every start) --------------------------------
    void AddTrackToPlayedHistory();
    void SendTrackArtwork();
    void PublishCurrentTrack();
    // AFlags: 1 a relay is active, 2 force. The export waits until the next item's
    // information has been read by the track-info loader (a failed read counts as read):
    // the main thread never reads tags here.
    void PublishNowPlaying(TPlaylistItem* AItem, int AFlags);
    // The main player's next item got its information: a waiting export is written now.
    void NextTrackInfoArrived();
    bool ExportPending() const { return FExportPending != nullptr; }
    QString BuildBroadcastTitle(TPlaylistItem* AItem, bool ARelay);
    bool CurrentTrackSendsTitle();
    QString LastBroadcastTitle() const { return FLastTitle; }

    // --- Timers ------------------------------------------------------------------------
    void SetEncoderTitleUpdateTimer();
    void EncoderTitleUpdateTimer();
    void EnableEncoderSetTitleTimer();
    void EncoderSetTitleTimer();
    void DeviceCheckerTimer();
    int DeviceCheckerInterval() const;
    QTimer* DeviceChecker() const { return FDeviceChecker; }

    // --- Player set-up -------------------------------------------------------------------
    // The profile's silence detector on the main mixer for the main player: made, set
    // up or freed as QOn says.
    void ApplySilenceDetectorSettings();
    TSilenceDetector* SilenceDetector() const { return FSilence.get(); }
    void DoUpdateAutoAmp();
    void SyncPlaylistQueueMode();
    // The maximum-wait check, one 7500-item chunk per call.
    void SchedulerCheckQueue();
    int32_t ScheduleCheckPos() const { return FScheduleCheckPos; }

    // --- Tray ---------------------------------------------------------------------------
    // Shows the icon where the desktop has a tray; silently none where it has not.
    void SetTrayIcon();
    bool HasTrayIcon() const { return FTray != nullptr; }
    void UpdateTrayHint(const QString& ATrackTitle);
    QString TrayHint() const { return FTrayHint; }
    void TrayExitClick();
    // The tray icon's menu (its last item is the exit); null before the tray exists.
    QMenu* TrayMenu() const { return FTrayMenu.get(); }

    // --- Helpers ---------------------------------------------------------------------------
    void CloseMainFormWithoutAsking();
    // The resume point: writer and the main player as its target.
    void SetPlaylistResumePoint(bool AEmpty) { FResume.SetPlaylistResumePoint(AEmpty); }
    void ResumePlaylistSavedReset() { FResume.ResumePlaylistSavedReset(); }
    void FlushResumePoint() { FResume.Flush(); } // close sequence: the last point on disk

    // IResumeTarget over the main player.
    TPlaylist* CurrentPlaylist() override;
    void DoPlay() override;
    void Play() override;
    void SetPlaybackPos(int64_t AMs) override;
    int64_t PlaybackPos() override;
    int CurrentPlaylistTabIndex() override;
    TPlaylistFrameBase* CurrentPlaylistFrame() override;

private:
    int64_t Tick() const;
    TPlaylistItem* CurrentItem() const;
    bool ItemSendsTitle(const TPlaylistItem* AItem, bool AOwnRule) const;
    void WriteExport(TPlaylistItem* AItem);

    class TSilencePlayback;

    TPlayerModuleHost FHost;
    std::unique_ptr<TSilencePlayback> FSilencePlayback;
    std::unique_ptr<TSilenceDetector> FSilence;
    TResumePointWriter FResume{this};
    QTimer* FDeviceChecker;
    QTimer* FEncoderTitleUpdate;
    QTimer* FEncoderSetTitle;
    std::unique_ptr<QSystemTrayIcon> FTray;
    std::unique_ptr<QMenu> FTrayMenu;
    QString FTrayHint;
    bool FInCheckQueueTimer = false;
    int32_t FScheduleCheckPos = 0;
    int FTitleRotation = 0;
    QString FLastTitle;
    TPlaylistItem* FExportPending = nullptr; // the started item whose export waits for the next item
    int32_t FExportPendingId = -1;
};

// The player data module's part of the main window's services; the main window
// derives from it and adds the rest (its handle, the interpreter, forms, settings).
class TPlayerModuleServices : public TMainWindowServices
{
public:
    explicit TPlayerModuleServices(TdmPlayer* AModule) : FModule(AModule) {}
    void SetPlaylistResumePoint(bool AEmpty) override { FModule->SetPlaylistResumePoint(AEmpty); }
    void ResumePlaylistSavedReset() override { FModule->ResumePlaylistSavedReset(); }
    void DoUpdateAutoAmp() override { FModule->DoUpdateAutoAmp(); }
    void SendTrackArtwork() override { FModule->SendTrackArtwork(); }
    void AddTrackToPlayedHistory() override { FModule->AddTrackToPlayedHistory(); }
    void PublishCurrentTrack() override { FModule->PublishCurrentTrack(); }
    void ApplySilenceDetectorSettings() override { FModule->ApplySilenceDetectorSettings(); }
    bool TerminateWatchdog() override; // the watchdog whose pid the program knows

private:
    TdmPlayer* FModule;
};

// The display title of a playlist item in APlaylist played by APlayback (may be null).
QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist, TPlayback* APlayback);

// The statistics database's error hook: "Stats database error: " + AText as an error,
// at most once per 60000 ms of ANow (TickCount64 by default). Any thread.
void StatsDatabaseErrorHandler(const QString& AText);
void StatsDatabaseErrorHandlerAt(const QString& AText, int64_t ANow);

// Ends the watchdog process APid, but only a pid above 1 whose program file is this
// program folder's selvantro_guard (or selvantro_guard_c): anything else is logged and
// left alone. True when it was ended.
bool TerminateWatchdog(int64_t APid);
