#pragma once

// The subsystems that lower layers call upward: the main window core, broadcasting
// and the remote-control services. Each owner installs its implementation at start-up
// with InstallServices<T>; until then, and in tests that install none, the getter
// answers null and callers must check.
//
// Every seam by which a lower layer reaches a higher one:
// - Services<T>, a seam of several calls (interface: installed by):
//     TMainWindowServices, IRemoteTarget (this file: mainwindow)
//     TBroadcastServices (this file: broadcast)
//     TRemoteServices (this file: services)
//     TUpdateServices (this file: services)
//     TSettingsDialogsServices (this file: settings_dialogs)
//     TSchedulerServices (playout/sv_schedulerservices.h: scheduler)
//     TLibraryPaneServices (library/sv_panelinks.h: mainwindow)
// - Links, one object handed down by its owner:
//     SetSchedulerPlayer (scheduler/sv_scheduler_links.h: mainwindow)
//     SetSchedulerDtmf (scheduler/sv_scheduler_links.h: scheduler's detector)
//     the panes' SetPlayerLink (library/fr_*.h: TPlaybackControlLink of playout)
// - Named callbacks, one call each:
//     SetSchedulerCmdHandler, SchedulerHooks() (scheduler/sv_scheduler_links.h: mainwindow, services)
//     SetRelayTitleCallback, SetRelayStateCallback (playout/sv_relay.h: mainwindow)
//     SetErrorReportCallback (audio/qvinput.h: mainwindow)
//     SetSaveStatusChanged (foundation/sv_savestatus.h: mainwindow)
//     CrossfadeEditTypesCallback (audio/frm_crossfade.h: settings_dialogs)

#include "foundation/basetype.h"
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>

class QWidget;

// The slot of one service interface: one pointer per process, not owned.
template <class TService> inline std::atomic<TService*> GServicesSlot{nullptr};

// The installed implementation of TService, or null. Any thread.
template <class TService> TService* Services()
{
    return GServicesSlot<TService>.load(std::memory_order_acquire);
}

// Installs AServices (null removes it). Main thread, at start-up and close. The
// interface is named explicitly, so an implementation never lands in a slot of its own class.
template <class TService> void InstallServices(std::type_identity_t<TService>* AServices)
{
    GServicesSlot<TService>.store(AServices, std::memory_order_release);
}

// --- Main window core ---------------------------------------------------------------
// Called by the user accounts (foundation), the automatic-gain window (audio), the
// player control and the voice-track test (playout), and the command interpreter.

// Private messages of the main window that other modules post or send to it.
constexpr UINT WM_SV_APPLYUSERRIGHTS = WM_APP + 0xCB; // apply the logged-in user's rights
constexpr UINT WM_SV_LOCK = WM_APP + 0xCC;            // run the "Lock" command
constexpr UINT WM_SV_OPENSETTINGS = WM_APP + 0xCD;    // open the settings window on its device page
constexpr UINT WM_SV_STARTUPSTAGE4 = WM_APP + 0xD1;   // last start-up stage, posted by profile loading

class TMainWindowServices
{
public:
    virtual ~TMainWindowServices() = default;

    // The main window's message window, target of the WM_SV_ messages above.
    virtual HWND MainWindowHandle() = 0;
    // The command interpreter: runs the action of ACmd (parsed where it entered) on the
    // main thread for event/item AIdx.
    virtual TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx) = 0;
    // Form-initialisation hook, run for every window or frame created (screen-reader captions, aux font).
    virtual void InitForm(QWidget* AForm) = 0;
    // Stores the main playlist's resume point; AEmpty stores "nothing to resume".
    virtual void SetPlaylistResumePoint(bool AEmpty) = 0;
    // Forgets that the resume point was saved (the main playlist changed).
    virtual void ResumePlaylistSavedReset() = 0;
    // Applies the global automatic-gain parameters to the main and every auxiliary player.
    virtual void DoUpdateAutoAmp() = 0;
    // With the settings permission, shows the settings window on category ACatIdx and applies it after OK.
    virtual void OpenSettingsWindow(int32_t ACatIdx) = 0;
    // Sends the current track's artwork to the broadcast outputs and keeps it for the artwork export.
    virtual void SendTrackArtwork() = 0;
    // Adds the main controller's current track to the played-tracks history (not while a relay runs).
    virtual void AddTrackToPlayedHistory() = 0;
    // Publishes the current track's now-playing data.
    virtual void PublishCurrentTrack() = 0;
    // Creates, sets up or frees the main player's silence detector from the profile.
    virtual void ApplySilenceDetectorSettings() = 0;
    // Ends the watchdog that watches this program (before a restart through a new one).
    virtual bool TerminateWatchdog() { return false; }
    // Applies the main volume slider's position again (after outputs were re-initialised).
    virtual void ReapplyMainVolume() {}
};

inline TMainWindowServices* MainWindowServices()
{
    return Services<TMainWindowServices>();
}

// --- Broadcasting -------------------------------------------------------------------
// Called by the title macros and the report (foundation) and the command interpreter.
// Its threads and windows also take the broadcast lock of the broadcast settings
// around the outputs' run-time fields; that lock lives with the settings, not here.

class TBroadcastServices
{
public:
    virtual ~TBroadcastServices() = default;

    // Listener total over all outputs from the last statistics round; 0 before the first. Any thread.
    virtual int32_t GetTotalListeners() = 0;
    // (Re)starts output AIndex of the broadcast settings and builds its encoder.
    virtual void StartBroadcastOutput(int32_t AIndex) = 0;

    // Titles, artwork and the listener peak, for the player data module. Until the
    // broadcasting side binds them they do nothing. Main thread.
    // Hands ATitle to every output (ATrack, when given, for the outputs' own title formats).
    virtual void UpdateBroadcastTitle(const QString& ATitle, const TPlaylistEntry* ATrack) { (void)ATitle, (void)ATrack; }
    // The picture (null: none) for the outputs that send artwork.
    virtual void SetBroadcastArtwork(const QByteArray* APicture) { (void)APicture; }
    // The last title handed to the outputs, and its track record (false when it had none).
    virtual QString GetBroadcastTitle() { return QString(); }
    virtual bool GetBroadcastTitleTrack(TPlaylistEntry& ATrack) { return (void)ATrack, false; }
    // The highest listener total since start. Any thread.
    virtual int32_t GetPeakListeners() { return 0; }
};

inline TBroadcastServices* BroadcastServices()
{
    return Services<TBroadcastServices>();
}

// --- Remote control and notifications -----------------------------------------------
// Called by the report (foundation) and the player control (playout).

// Which notification subscribers a message is for.
enum TNotificationKind : int { nkServer = 0, nkSilence = 1, nkError = 2 };

class TRemoteServices
{
public:
    virtual ~TRemoteServices() = default;

    // Sends AText to the enabled HTTP requests subscribed to AKind, on worker threads. Main thread only.
    virtual void SendNotification(const QString& AText, TNotificationKind AKind) = 0;
    // The one-line "<TRACK ... />" element of a track record; AWithStartTime adds STARTED.
    virtual QString FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStartTime) = 0;

    // The now-playing export, for the player data module; nothing until bound. Main thread.
    // Writes the export of the current, next and previous tracks (null: none).
    virtual void ExportNowPlaying(const TPlaylistEntry* ACurrent, const TPlaylistEntry* ANext,
                                  const TPlaylistEntry* APrevious)
    {
        (void)ACurrent, (void)ANext, (void)APrevious;
    }
    // The playing track's artwork, kept as its own and (SetExportArtwork) as the export's picture.
    virtual void SavePlayingArtwork(const QByteArray* APicture) { (void)APicture; }
    virtual void SetExportArtwork(const QByteArray* APicture) { (void)APicture; }

    // The now-playing export when playback stops (the StrNowPlayingEmpty form). Main thread.
    virtual void ExportNowPlayingStopped() {}
    // The cast title last built for the outputs (the export's CurrentCastTitle). Main thread.
    virtual void SetCurrentCastTitle(const QString& ATitle) { (void)ATitle; }
    // Stops the notification and export workers at close, within ATimeoutMs. Main thread.
    virtual void CloseNotifyAndExport(int ATimeoutMs) { (void)ATimeoutMs; }
    // Switches the remote-control server on (with the current settings) or off. Main thread.
    virtual void EnableRemoteControl(bool AEnable) { (void)AEnable; }
    // The oldest song request at least AAgeMs old, taken from the list; empty when none. Main thread.
    virtual QString TakeRequestedSong(int64_t AAgeMs) { return (void)AAgeMs, QString(); }
    // A mail of ABody with the configured subject to each comma-separated recipient: the
    // e-mail settings are read now (main thread); the job returned sends, on any thread, and
    // answers the error text (empty when sent). Null when there is no mail client.
    virtual std::function<QString()> PrepareEmail(const QString& ARecipients, const QString& ABody)
    {
        return (void)ARecipients, (void)ABody, std::function<QString()>();
    }
};

inline TRemoteServices* RemoteServices()
{
    return Services<TRemoteServices>();
}

// What the remote-control handlers need of the main window. The main window installs it;
// tests install a fake. Every member: main thread.
class TPlayback;
class TPlaybackControl;
class TPlaylist;
class TPlaylistItem;

struct TRemoteOverlayInfo
{
    QString TabName;
    QString StartedFile; // the file or playlist the overlay was started with
    bool HasEngine = false;
    QString EngineFile; // the main engine's file, its end and position in ms
    int64_t EngineEnd = 0;
    int64_t EnginePos = 0;
};

struct TRemoteCompressor
{
    bool On = false;
    QStringList Values; // gain, threshold, ratio, attack, release, as stored
};

class IRemoteTarget
{
public:
    virtual ~IRemoteTarget() = default;

    virtual TPlayback* MainController() = 0; // the main playlist page's controller
    virtual TPlaybackControl* PlayerControl() = 0;
    virtual QString LastPlayedTitle() = 0; // the last-track bar's title
    // Overlays that have a player frame, in list order.
    virtual QList<TRemoteOverlayInfo> Overlays() = 0;
    virtual QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist) = 0;
    // Flips the shuffle button, sets the repeat-list button to the old shuffle state,
    // applies both and logs as the button's mouse-up does.
    virtual void ToggleShuffle() = 0;
    // Sets the microphone button to the opposite of AOn and runs its click handler.
    virtual void SetMicOn(bool AOn) = 0;
    virtual bool MicOn() = 0; // the microphone button is pressed
    // The DSP chain's second item when it is the integrated compressor; false otherwise.
    virtual bool GetCompressor(TRemoteCompressor& ACompressor) = 0;
    // Stores and applies it (starting or stopping the item when On changed); false when absent.
    virtual bool SetCompressor(const TRemoteCompressor& ACompressor) = 0;
    // Starts event AIdx of the scheduler's list now, as the scheduler pane's "Run now" does.
    virtual void RunNowEvent(int32_t AIdx) { (void)AIdx; }
    // Saves the current profile without changing the scheduler's current file and without a menu update.
    virtual void SaveProfileKeepingScheduleFile() {}
    // Whether a file below AFolder is played by an engine, or named by an unplayed item of an
    // open playlist, the queue or an overlay.
    virtual bool IsFolderInUse(const QString& AFolder) { return (void)AFolder, false; }
};

inline IRemoteTarget* RemoteTarget()
{
    return Services<IRemoteTarget>();
}

// --- Update check and settings backup -----------------------------------------------
// Called by the main window's menus and update-check timer and by the command
// interpreter; installed by the services at start-up. Main thread only.

struct TUpdateCheckResult
{
    QString InstalledVer; // "%d.%d.%d.%d" of this build, set when a check starts
    QString LatestVer;    // the service's first line, or "n/a"
    QString LatestDate;   // its second line, or empty
    QString InstallerSha256; // its third line: the installer's SHA-256 in hex (may be empty)
};

class TUpdateServices
{
public:
    virtual ~TUpdateServices() = default;

    // A silent check in the background; ADone runs on the main thread when it has ended,
    // unless the program is closing by then.
    virtual void StartUpdateCheck(std::function<void()> ADone) = 0;
    virtual TUpdateCheckResult GetUpdateCheckResult() = 0;
    // The modal "Check for Updates" window.
    virtual void ShowCheckForUpdatesDialog() = 0;
    // Writes the settings backup archive (ASilent: errors to the log only); false when none was written.
    virtual bool CreateSettingsBackup(const QString& AZipFile, bool ASilent) = 0;
    // Restores from an archive; on success the process restarts and this never returns.
    virtual void RestoreSettingsBackup(const QString& AFile) = 0;
};

inline TUpdateServices* UpdateServices()
{
    return Services<TUpdateServices>();
}

// --- Settings dialogs -------------------------------------------------------------------
// The settings dialog as the main window opens it; installed by the settings dialogs.
// Main thread.
struct TSettingsDialogResult
{
    bool Ok = false; // closed with OK
    bool InputChanged = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
    bool RestartRequested = false; // the user asked for a restart and the guard program can run
};

class TSettingsDialogsServices
{
public:
    virtual ~TSettingsDialogsServices() = default;
    // Shows the settings dialog modally on tree entry ACatIdx; it edits the settings objects
    // in place and saves nothing itself.
    virtual TSettingsDialogResult ShowSettingsDialog(int32_t ACatIdx, QWidget* AParent) = 0;
    // The microphone DSP window's chain frame (enabled and disabled by the users module).
    virtual QWidget* MicDSPFrame() { return nullptr; }
    // Shows the "Hot keys" window without waiting (one at a time), as a child of AParent.
    virtual void ShowHotKeysDialog(QWidget* AParent) { (void)AParent; }
};

inline TSettingsDialogsServices* SettingsDialogsServices()
{
    return Services<TSettingsDialogsServices>();
}
