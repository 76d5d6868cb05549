/*
 * Gives the rest of the program one object through which to command the station. Playback commands
 * go to the playback control or straight to the main playback, both owned here; the playback is
 * made later, by CreateMainPlayback, and FreePlayers drops both. Display commands go to the main
 * window, while broadcast, scheduler and job commands are passed to their subsystems. Where a
 * window, player or service may be absent, the call is guarded and does nothing or returns an
 * empty result.
 */
#include "station/st_core.h"
#include "scheduler/sv_scheduler_getfile.h"
#include "station/thrd_jobs.h"

#include "audio/audio_main.h"
#include "audio/thrd_baseupdate.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_system.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_overlay.h"
#include "playout/sv_relay.h"
#include "playout/tracklist.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_cmds.h"
#include "scheduler/sv_scheduler_handlers.h"

// The control exists from the start, but has no playback to drive until CreateMainPlayback hands
// it one.
TStationCore::TStationCore() : FControl(std::make_unique<TPlaybackControl>()) {}

TStationCore::~TStationCore()
{
    // Harmless after an earlier explicit FreePlayers, since that leaves both pointers empty.
    FreePlayers();
}

// --- The main player ---------------------------------------------------------------------------

TPlayback& TStationCore::CreateMainPlayback()
{
    // Audio() is dereferenced for its mixer, so the audio system must be up before this call. The
    // clock is passed as a function, so the playback can ask for the adjusted time whenever it
    // needs it.
    FMainPlayback = std::make_unique<TPlayback>(Audio()->MusicMixer(), TrackListEngine(), [] { return AdjustedNow(); });
    FMainPlayback->SetPlayerSettings(PlayerIni());
    FMainPlayback->SetInputManager(Audio());
    // Connects the playback to this object's command interpreter, and has files reported through
    // the callback marked as used for the getfile command.
    FMainPlayback->ExternalProcs().Init(FInterp.Handler(), [](const QString& AFile) { MarkGetfileFileUsed(AFile); });
    if (FControl)
        FControl->SetMainPlayback(FMainPlayback.get());
    // Published last, when the playback is fully set up, so that users of the global controller do
    // not meet a half-prepared one.
    SetMainPlaybackController(FMainPlayback.get());
    return *FMainPlayback;
}

void TStationCore::FreePlayers()
{
    // The order matters: the control and the global pointer let go of the playback before it is
    // destroyed, so neither is left pointing at freed memory.
    if (FControl)
        FControl->SetMainPlayback(nullptr);
    // Clears the global pointer only if it still refers to our playback; a controller installed by
    // someone else stays.
    if (MainPlaybackController() == FMainPlayback.get())
        SetMainPlaybackController(nullptr);
    FControl.reset();
    FMainPlayback.reset();
}

bool TStationCore::HasCurrentPlaylist() const
{
    // The common guard of the commands that act on a playlist: control, playback and current
    // playlist must all be there.
    return FControl && FMainPlayback && FMainPlayback->CurrentPlaylist();
}

void TStationCore::PlayButton(int32_t APage)
{
    if (!FControl || !FMainPlayback)
        return;
    const TProfileStd* prof = MainProfile();
    // While paused, and with PlayButtonFunction 0, the button goes to DoPause and APage is not
    // used. Without a profile, or with another value, it goes on to play the page.
    if (FMainPlayback->PlaybackState() == psPause && prof && prof->PlayButtonFunction == 0) {
        FControl->DoPause(-1);
        return;
    }
    FControl->SetCurPlaylistIdx(APage);
    // Reads the index back and plays only if the switch took effect; otherwise the button of one
    // page could start another page.
    if (FControl->CurPlaylistIdx() == APage)
        FControl->DoPlay();
}

void TStationCore::PlaySelection()
{
    if (HasCurrentPlaylist())
        FControl->DoPlay();
}

void TStationCore::PrevTrack()
{
    if (HasCurrentPlaylist())
        FControl->DoPrevTrack();
}

void TStationCore::DoStop(TSelectionMove AMove, int32_t AFadeMs)
{
    if (HasCurrentPlaylist())
        FControl->DoStop(AMove, AFadeMs);
}

void TStationCore::Next(int32_t AFadeMs)
{
    // Needs only the playback; unlike the commands around it, it does not ask for a current
    // playlist first.
    if (FMainPlayback)
        FMainPlayback->Next(AFadeMs);
}

void TStationCore::DoPause(int32_t AFadeMs)
{
    if (HasCurrentPlaylist())
        FControl->DoPause(AFadeMs);
}

void TStationCore::DoStartPlayback(int32_t AIndex, int32_t AFadeMs)
{
    // Checks the control alone, so this call can reach it even when no playlist is current.
    if (FControl)
        FControl->DoStartPlayback(AIndex, AFadeMs);
}

void TStationCore::Play(int32_t AFadeMs)
{
    // Goes directly to the playback and bypasses FControl, unlike PlaySelection, which uses
    // DoPlay.
    if (FMainPlayback && FMainPlayback->CurrentPlaylist())
        FMainPlayback->Play(AFadeMs, false);
}

void TStationCore::DoNextTrack()
{
    if (HasCurrentPlaylist())
        FControl->DoNextTrack();
}

TPlaylist* TStationCore::CurrentPlaylist()
{
    // The playlist is not handed over to the caller. Null means either no playback or no current
    // playlist.
    return FMainPlayback ? FMainPlayback->CurrentPlaylist() : nullptr;
}

// --- Through the window ------------------------------------------------------------------------

void TStationCore::InvalidateCurrentPlaylistView()
{
    // Without a window the request is dropped, not queued; the other calls through FWindow behave
    // alike.
    if (FWindow)
        FWindow->InvalidateCurrentPlaylistView();
}

HWND TStationCore::MainWindowHandle()
{
    // Asks the global main window services instead of FWindow, so the handle depends on those
    // being installed; 0 when they are not.
    TMainWindowServices* services = MainWindowServices();
    return services ? services->MainWindowHandle() : 0;
}

void TStationCore::SetMainVolume(int32_t APosition)
{
    if (FWindow)
        FWindow->SetMainVolume(APosition);
}

void TStationCore::SlideMainVolume(int32_t APosition, int32_t ATimeMs)
{
    if (FWindow)
        FWindow->SlideMainVolume(APosition, ATimeMs);
}

void TStationCore::SetModeButton(TModeButton AButton, bool ADown)
{
    if (FWindow)
        FWindow->SetModeButton(AButton, ADown);
}

void TStationCore::ClickModeButton(TModeButton AButton)
{
    if (FWindow)
        FWindow->ClickModeButton(AButton);
}

void TStationCore::LoadProfile(const QString& AFileName)
{
    if (FWindow)
        FWindow->LoadProfile(AFileName);
}

void TStationCore::AddRecentPlaylist(const QString& AFileName)
{
    if (FWindow)
        FWindow->AddRecentPlaylist(AFileName);
}

bool TStationCore::LoadPlaylist(const QString& AFileName)
{
    // False covers both a missing window and a load that the window reports as failed; the caller
    // cannot tell them apart.
    return FWindow && FWindow->LoadPlaylist(AFileName);
}

void TStationCore::ActivatePlaylistTabByName(const QString& ACaption)
{
    if (FWindow)
        FWindow->ActivatePlaylistTabByName(ACaption);
}

void TStationCore::ShowBroadcastButton(bool ADown)
{
    if (FWindow)
        FWindow->ShowBroadcastButton(ADown);
}

void TStationCore::UpdateStreamArchiveButton()
{
    if (FWindow)
        FWindow->UpdateStreamArchiveButton();
}

void TStationCore::ApplySilenceDetectorSettings()
{
    // Also goes through the global services, so it works whether or not FWindow is set.
    if (TMainWindowServices* services = MainWindowServices())
        services->ApplySilenceDetectorSettings();
}

void TStationCore::UpdateStatusBar()
{
    if (FWindow)
        FWindow->UpdateStatusBar();
}

// --- Broadcasting, relay, overlays ---------------------------------------------------------------

void TStationCore::StartBroadcastOutput(int32_t AIndex)
{
    // Starting needs the installed broadcast services and does nothing without them, whereas
    // stopping calls a free function directly.
    if (TBroadcastServices* services = BroadcastServices())
        services->StartBroadcastOutput(AIndex);
}

// The leading "::" in the body is essential: it picks the free function of the same name. Without
// it the method would call itself without end. The same holds for the other forwarders written
// this way.
void TStationCore::StopBroadcastOutput(int32_t AIndex)
{
    ::StopBroadcastOutput(AIndex);
}

void TStationCore::SelectBroadcastSource()
{
    ::SelectBroadcastSource();
}

void TStationCore::ConnectOutputToSource(int32_t AIndex)
{
    ::ConnectOutputToSource(AIndex);
}

// Callers choose only on or off; the other two arguments are fixed for every switch made through
// this object.
void TStationCore::StreamArchiveSwitch(bool AOn)
{
    ::StreamArchiveSwitch(AOn, true, false);
}

void TStationCore::SetNextArchiveRecording(const QString& AFileName, int64_t ALengthMs)
{
    ::SetNextArchiveRecording(AFileName, ALengthMs);
}

void TStationCore::StartRelay(int32_t ALineInput, const QString& AUrl)
{
    // The free function has a different name here, so no "::" is needed.
    StartRelayCommand(ALineInput, AUrl);
}

void TStationCore::StopRelay()
{
    ::StopRelay(true);
}

void TStationCore::StopOverlays()
{
    // The overlay manager may not exist; there is then nothing to close.
    if (TOverlayManager* m = OverlayManager())
        m->CloseAll();
}

void TStationCore::CloseOverlayByDtmf(const QString& ACode)
{
    if (TOverlayManager* m = OverlayManager())
        m->CloseByDtmf(ACode);
}

// --- The scheduler's command handlers ----------------------------------------------------------

void TStationCore::ProcessComPortCommand(const QString& ACmd, bool AOn)
{
    ::ProcessComPortCommand(ACmd, AOn);
}

QString TStationCore::ProcessNotepadCommand(const QString& ACmd)
{
    // The handler's text is returned unchanged, as in ProcessGetfileCommand; the other command
    // forwarders return nothing.
    return ::ProcessNotepadCommand(ACmd);
}

QString TStationCore::ProcessGetfileCommand(const QString& ACmd)
{
    return ::ProcessGetfileCommand(ACmd);
}

void TStationCore::ProcessWeatherCommand(const QString& ACmd)
{
    ::ProcessWeatherCommand(ACmd);
}

void TStationCore::ProcessSeriesCommand(const QString& ACmd)
{
    // Series commands are handled by the track list, not by a scheduler handler of the same name.
    TrackListSeriesCommand(ACmd);
}

void TStationCore::ProcessRunCommand(const QString& ACmd)
{
    ::ProcessRunCommand(ACmd);
}

void TStationCore::ProcessSendCommand(const QString& ACmd)
{
    ::ProcessSendCommand(ACmd);
}

void TStationCore::SetEventGroupsEnabled(const QString& ANames, bool AEnabled)
{
    ::SetEventGroupsEnabled(ANames, AEnabled);
}

void TStationCore::ProcessAutoIntroCommand(const QString& ACmd)
{
    ::ProcessAutoIntroCommand(ACmd);
}

void TStationCore::ProcessEqPresetCommand(const QString& ACmd)
{
    ::ProcessEqPresetCommand(ACmd);
}

// --- Jobs and other subsystems -------------------------------------------------------------------

void TStationCore::StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent)
{
    // AEvent is passed on as a bare pointer; this object neither keeps nor frees it.
    ProgramJobs().StartCreatePlaylistJob(ACmdLine, APreset, AEvent);
}

void TStationCore::StartDownloadJob(const QString& ACmd)
{
    ProgramJobs().StartDownloadJob(ACmd);
}

void TStationCore::StartMakeLibrary(const QString& AArgs)
{
    ::StartMakeLibrary(AArgs);
}

QString TStationCore::TakeRequestedSong(int64_t AAgeMs)
{
    // Without remote services the answer is an empty string, so callers must be ready for one.
    return RemoteServices() ? RemoteServices()->TakeRequestedSong(AAgeMs) : QString();
}

void TStationCore::CreateSettingsBackup(const QString& AZipFile)
{
    // Without update services no backup is made and the caller is not told.
    if (TUpdateServices* services = UpdateServices())
        services->CreateSettingsBackup(AZipFile, true);
}

void TStationCore::ShutdownComputer()
{
    ::ShutdownComputer();
}

void TStationCore::RebootComputer()
{
    ::RebootComputer();
}
