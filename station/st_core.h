#pragma once

// The station's control core: it owns the main player's control and controller and the
// command interpreter, and is the interpreter's target. Every command of the station (the
// remote interface, scheduler events, DTMF, hot keys, the command line, playlist command
// items and the window's transport buttons) ends in a call here, which drives the players,
// broadcasting, the relay and overlays, the scheduler's command handlers and the jobs
// directly; the remote interface's actions reach the station here too (IRemoteTarget). It
// has no widget: what must show in a window goes through IStationWindow. Main thread only.

#include "station/st_execcmd.h"

#include <memory>

class TPlayback;
class TPlaybackControl;

// What the core asks of the window that shows the station: its controls and playlist
// views. The main window implements it; without a window these calls do nothing.
class IStationWindow
{
public:
    virtual ~IStationWindow() = default;
    virtual void SetMainVolume(int32_t APosition) = 0;                    // volume slider, 0..999
    virtual void SlideMainVolume(int32_t APosition, int32_t ATimeMs) = 0; // the same within ATimeMs
    virtual void SetModeButton(TModeButton AButton, bool ADown) = 0;      // raises its down-change event
    virtual void ClickModeButton(TModeButton AButton) = 0;                // runs its click action
    // Loads the profile and shows it; a playlist tab becomes current when none is.
    virtual void LoadProfile(const QString& AFileName) = 0;
    virtual void AddRecentPlaylist(const QString& AFileName) = 0;
    // Loads the file into the current playlist's view; false when it could not be loaded.
    virtual bool LoadPlaylist(const QString& AFileName) = 0;
    virtual void ActivatePlaylistTabByName(const QString& ACaption) = 0;
    virtual void InvalidateCurrentPlaylistView() = 0;
    virtual void ShowBroadcastButton(bool ADown) = 0;
    virtual void UpdateStreamArchiveButton() = 0;
    virtual void UpdateStatusBar() = 0;

    // The remote interface's calls that the window answers (see IRemoteTarget).
    virtual QString LastPlayedTitle() = 0;
    virtual QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist) = 0;
    virtual void ToggleShuffle() = 0;
    virtual void SetMicOn(bool AOn) = 0;
    virtual bool MicOn() = 0;
    virtual bool GetCompressor(TRemoteCompressor& ACompressor) = 0;
    virtual bool SetCompressor(const TRemoteCompressor& ACompressor) = 0;
    virtual void SaveProfileKeepingScheduleFile() = 0;
};

class TStationCore : public IExecCmdTarget, public IRemoteTarget
{
public:
    TStationCore();
    ~TStationCore() override;
    TStationCore(const TStationCore&) = delete;
    TStationCore& operator=(const TStationCore&) = delete;

    // The window that shows the station (not owned); null: none.
    void SetWindow(IStationWindow* AWindow) { FWindow = AWindow; }

    // --- Commands ----------------------------------------------------------------------
    TExecCmdInterpreter& Interpreter() { return FInterp; }
    TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx) { return FInterp.ExecCmd(ACmd, AIdx); }
    // The handler form that the scheduler and the playback controllers hold.
    TExecCmdHandler Handler() { return FInterp.Handler(); }

    // --- The main player ------------------------------------------------------------------
    TPlaybackControl* PlayerControl() override { return FControl.get(); }
    TPlayback* MainPlayback() const { return FMainPlayback.get(); }
    // The main controller on the music mixer, bound to the settings, the inputs, the
    // interpreter and the player control, and installed as the program's (stage 3).
    TPlayback& CreateMainPlayback();
    // The close: the control lets go of the controller, and both are freed.
    void FreePlayers();
    // The Play button on playlist page APage: resumes a pause where the profile's Play
    // button does so, else makes that page current and plays its selection.
    void PlayButton(int32_t APage);
    void PrevTrack();
    // The current playlist plays from its selection (the transport's Play hot key).
    void PlaySelection();

    // --- IExecCmdTarget: the main player --------------------------------------------------
    void DoStop(TSelectionMove AMove, int32_t AFadeMs) override;
    void Next(int32_t AFadeMs) override;
    void DoPause(int32_t AFadeMs) override;
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override;
    void Play(int32_t AFadeMs) override;
    void DoNextTrack() override;
    TPlaylist* CurrentPlaylist() override;

    // --- IExecCmdTarget: through the window ---------------------------------------------------
    void InvalidateCurrentPlaylistView() override;
    HWND MainWindowHandle() override;
    void SetMainVolume(int32_t APosition) override;
    void SlideMainVolume(int32_t APosition, int32_t ATimeMs) override;
    void SetModeButton(TModeButton AButton, bool ADown) override;
    void ClickModeButton(TModeButton AButton) override;
    void SetAutoAmp(bool) override {} // the automatic-gain record lives with the main window
    void LoadProfile(const QString& AFileName) override;
    void AddRecentPlaylist(const QString& AFileName) override;
    bool LoadPlaylist(const QString& AFileName) override;
    void ActivatePlaylistTabByName(const QString& ACaption) override;
    void ShowBroadcastButton(bool ADown) override;
    void UpdateStreamArchiveButton() override;
    void ApplySilenceDetectorSettings() override;
    void UpdateStatusBar() override;

    // --- IExecCmdTarget: broadcasting, relay, overlays ----------------------------------------
    void StartBroadcastOutput(int32_t AIndex) override;
    void StopBroadcastOutput(int32_t AIndex) override;
    void SelectBroadcastSource() override;
    void ConnectOutputToSource(int32_t AIndex) override;
    void StreamArchiveSwitch(bool AOn) override;
    void SetNextArchiveRecording(const QString& AFileName, int64_t ALengthMs) override;
    void StartRelay(int32_t ALineInput, const QString& AUrl) override;
    void StopRelay() override;
    void StopOverlays() override;                           // the overlay manager's CloseAll
    void CloseOverlayByDtmf(const QString& ACode) override; // the overlay manager's CloseByDtmf

    // --- IExecCmdTarget: the scheduler's command handlers -------------------------------------
    void ProcessComPortCommand(const QString& ACmd, bool AOn) override;
    QString ProcessNotepadCommand(const QString& ACmd) override;
    QString ProcessGetfileCommand(const QString& ACmd) override;
    void ProcessWeatherCommand(const QString& ACmd) override;
    void ProcessSeriesCommand(const QString& ACmd) override;
    void ProcessRunCommand(const QString& ACmd) override;
    void ProcessSendCommand(const QString& ACmd) override;
    void SetEventGroupsEnabled(const QString& ANames, bool AEnabled) override;
    void ProcessAutoIntroCommand(const QString& ACmd) override;
    void ProcessEqPresetCommand(const QString& ACmd) override;

    // --- IExecCmdTarget: jobs and other subsystems --------------------------------------------
    // The program's generator and download jobs (ProgramJobs).
    void StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent) override;
    void StartDownloadJob(const QString& ACmd) override;
    void StartMakeLibrary(const QString& AArgs) override; // a library build on its own thread
    QString TakeRequestedSong(int64_t AAgeMs) override;
    void CreateSettingsBackup(const QString& AZipFile) override; // the installed backup, silent
    void DatabaseBackup(const QString&) override {}
    void ShutdownComputer() override;
    void RebootComputer() override;

    // --- IRemoteTarget (st_remote.cpp) -------------------------------------------------------
    TPlayback* MainController() override { return FMainPlayback.get(); }
    QString LastPlayedTitle() override;
    QList<TRemoteOverlayInfo> Overlays() override;
    QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist) override;
    void ToggleShuffle() override;
    void SetMicOn(bool AOn) override;
    bool MicOn() override;
    bool GetCompressor(TRemoteCompressor& ACompressor) override;
    bool SetCompressor(const TRemoteCompressor& ACompressor) override;
    void RunNowEvent(int32_t AIdx) override { FInterp.RunNowEvent(AIdx); }
    void SaveProfileKeepingScheduleFile() override;
    bool IsFolderInUse(const QString& AFolder) override;
    // The folders of the playlist files that the playlist tabs of the three zones hold open.
    static QStringList OpenPlaylistFolders();
    // The remote-control server follows RemoteEnable (start-up, after the settings dialog).
    static void ApplyRemoteControlSetting();

private:
    // Whether the main controller has a current playlist to act on.
    bool HasCurrentPlaylist() const;

    IStationWindow* FWindow = nullptr;
    std::unique_ptr<TPlaybackControl> FControl;
    std::unique_ptr<TPlayback> FMainPlayback;
    TExecCmdInterpreter FInterp{this};
};
