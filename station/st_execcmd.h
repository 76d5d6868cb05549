#pragma once

// The station's text command interpreter: every text command of the
// station (scheduler events, playlist command items, cart buttons, the remote
// interface) ends in TExecCmdInterpreter::ExecCmd on the main thread. The
// interpreter keeps no state between calls; it changes the process-wide settings,
// the scheduler's switch state and event list itself, and reaches the player, the
// main window's controls and the subsystems that are not always present through
// IExecCmdTarget, so it runs and tests without the main window.

#include "foundation/basetype.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_services.h"
#include "platform/wnd/wnd_types.h"
#include "playout/sv_mainplayer_frames.h"

#include <QString>

#include <cstdint>
#include <functional>

class TPlaylist;
class TSchedule;

// The mode buttons of the main player's transport bar.
enum TModeButton : int { mbShuffle, mbRepeatList, mbRepeatTrack, mbBreak };

// What the interpreter acts on outside its own reach. The station core implements it
// (station/st_core.h) over the main player, the subsystems and the window; a command
// whose subsystem is absent does nothing there.
class IExecCmdTarget
{
public:
    virtual ~IExecCmdTarget() = default;

    // --- Main player -------------------------------------------------------------
    // AFadeMs -1: the profile's StopFadeDuration (stop) or pause fade (pause).
    virtual void DoStop(TSelectionMove AMove, int32_t AFadeMs) = 0;
    virtual void Next(int32_t AFadeMs) = 0;
    virtual void DoPause(int32_t AFadeMs) = 0; // pauses, or resumes when paused
    // Makes item AIndex of the current playlist current and plays it.
    virtual void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) = 0;
    // Plays the current item of the current playlist (not a manual start).
    virtual void Play(int32_t AFadeMs) = 0;
    virtual void DoNextTrack() = 0; // next track with the profile's NextTrackFadeOut
    // The main player's current playlist; null when there is none.
    virtual TPlaylist* CurrentPlaylist() = 0;
    virtual void InvalidateCurrentPlaylistView() = 0;

    // --- Main window --------------------------------------------------------------
    virtual HWND MainWindowHandle() = 0;
    virtual void SetMainVolume(int32_t APosition) = 0;                    // volume slider, 0..999
    virtual void SlideMainVolume(int32_t APosition, int32_t ATimeMs) = 0; // the same within ATimeMs
    virtual void SetModeButton(TModeButton AButton, bool ADown) = 0;      // raises its down-change event
    virtual void ClickModeButton(TModeButton AButton) = 0;                // runs its click action
    virtual void SetAutoAmp(bool AOn) = 0; // the profile's automatic gain, applied to every player
    virtual void LoadProfile(const QString& AFileName) = 0;
    virtual void AddRecentPlaylist(const QString& AFileName) = 0;
    // Loads the file into the current playlist's view; false when it could not be loaded.
    virtual bool LoadPlaylist(const QString& AFileName) = 0;
    virtual void ActivatePlaylistTabByName(const QString& ACaption) = 0;
    virtual void ShowBroadcastButton(bool ADown) = 0;
    virtual void UpdateStreamArchiveButton() = 0;
    virtual void ApplySilenceDetectorSettings() = 0;
    virtual void UpdateStatusBar() = 0;

    // --- Broadcasting (called with the broadcast lock held) ----------------------------
    virtual void StartBroadcastOutput(int32_t AIndex) = 0;
    virtual void StopBroadcastOutput(int32_t AIndex) = 0;
    virtual void SelectBroadcastSource() = 0;
    virtual void ConnectOutputToSource(int32_t AIndex) = 0;
    // The player setting StreamArchiveOn is already set; restart counter reset, no stop timer.
    virtual void StreamArchiveSwitch(bool AOn) = 0;
    virtual void SetNextArchiveRecording(const QString& AFileName, int64_t ALengthMs) = 0; // -1: no limit

    // --- Playout -------------------------------------------------------------------
    virtual void StartRelay(int32_t ALineInput, const QString& AUrl) = 0; // ALineInput -1: the URL
    virtual void StopRelay() = 0;                                         // with notification
    virtual void StopOverlays() = 0;
    virtual void CloseOverlayByDtmf(const QString& ACode) = 0;

    // --- Scheduler command handlers ------------------------------------------------------
    virtual void ProcessComPortCommand(const QString& ACmd, bool AOn) = 0;
    virtual QString ProcessNotepadCommand(const QString& ACmd) = 0; // the error text, empty on success
    virtual QString ProcessGetfileCommand(const QString& ACmd) = 0; // the file, empty when none
    virtual void ProcessWeatherCommand(const QString& ACmd) = 0;
    virtual void ProcessSeriesCommand(const QString& ACmd) = 0;
    virtual void ProcessRunCommand(const QString& ACmd) = 0;
    virtual void ProcessSendCommand(const QString& ACmd) = 0;
    virtual void SetEventGroupsEnabled(const QString& ANames, bool AEnabled) = 0;
    virtual void ProcessAutoIntroCommand(const QString& ACmd) = 0;
    virtual void ProcessEqPresetCommand(const QString& ACmd) = 0;

    // --- Jobs and other subsystems ---------------------------------------------------------
    // The playlist generator's job for AEvent (null: none); returns at once.
    virtual void StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent) = 0;
    virtual void StartDownloadJob(const QString& ACmd) = 0;
    virtual void StartMakeLibrary(const QString& AArgs) = 0;
    // The file of the oldest song request at least AAgeMs old, taken off the requests; empty when none.
    virtual QString TakeRequestedSong(int64_t AAgeMs) = 0;
    virtual void CreateSettingsBackup(const QString& AZipFile) = 0; // silent: errors to the log only
    virtual void DatabaseBackup(const QString& ADbFile) = 0;        // outcome ignored
    virtual void ShutdownComputer() = 0;
    virtual void RebootComputer() = 0;
};

class TExecCmdInterpreter
{
public:
    explicit TExecCmdInterpreter(IExecCmdTarget* ATarget) : FTarget(ATarget) {}

    // Runs one command, parsed where it entered, for scheduler event AIdx (-1: not from
    // an event). Main thread only. A bad number takes its default; errors of the
    // operations called pass to the caller.
    TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx);
    // Starts event AIx at once (forced); with the switch SkipNextRun on, its next
    // planned run is skipped.
    void RunNowEvent(int32_t AIx);
    // An event's DTMF exit code was heard: its overlay closes, its items of the
    // current playlist are marked played and removed, and playback moves on.
    void ProcessDTMFExit(const QString& ACode);

    // Every file path a command names passes through this check (IsPathAllowed with
    // the flag true by default); a refused path is not acted on.
    std::function<bool(const QString& APath, bool AFlag)> PathAllowed;

    // The handler form that the scheduler and the playback controllers hold.
    TExecCmdHandler Handler();

    // Whether the command table has a handler for command AId (a TCommandId).
    static bool Handles(int AId);

private:
    struct TCall;    // one command as its handler sees it
    struct TCommandRow; // one row of the command table: id and handler
    static const TCommandRow* FindCommand(int AId);

    bool Allowed(const QString& APath, TScheduleCmdRes& ARes) const;
    void DoSetClr(const TCall& ACall);
    void DoLoad(const TCall& ACall);
    void DoConnect(const TCommand& ACmd);
    void DoDisconnect(const TCommand& ACmd);
    void DoStreamArchive(const QString& AArg, TScheduleCmdRes& ARes);
    void DoCreateBackup(const QString& AArg, TScheduleCmdRes& ARes);
    void DoGenerate(const QString& APreset, int32_t AIdx);
    void DoSilenceDetector(const QString& AArg);
    void StartAdsScheduler(bool ARemote);

    IExecCmdTarget* FTarget;
};

// The remote interface's command call: the track-inserting commands (ids 13, 29 and
// 30) are refused and answered as no command; every other command runs through
// RunInMainThread in AExec. Any thread. AExec runs on the main thread while the
// caller waits: it must reach nothing that can be freed meanwhile (look objects up
// when it runs).
TScheduleCmdRes IntExecCmd(const QString& ACmd, const TExecCmdHandler& AExec);
// The same through the installed main window; without one nothing runs (code 0).
TScheduleCmdRes IntExecCmd(const QString& ACmd);

// The engines' stream-freed hook: removes the files a deleting "getfile" chose once
// they no longer play.
void CleanUpGetfileFiles();

// A text quoted as one argument of a Windows-style command line (always quoted;
// inner quotes and the backslashes before them escaped).
QString QuoteCmdLineArg(const QString& AArg);
