#pragma once

// What the scheduler reaches outside itself: the main player and its overlays,
// the scheduler panes, the DTMF detector, the command interpreter, the clock and a
// few single routines of other modules. Each module installs its side when it
// exists; until then the scheduler runs with the defaults noted below, so it
// builds and tests before the windows exist. Main thread only.

#include "foundation/basetype.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class IPlaylistPlayback;
class TSchedule;

// An overlay player opened for an event above the playlist.
struct TOverlayOpenParams
{
    QString FN;      // file, playlist or special entry to play
    QString Caption; // "Schedule: <file name>"
    int32_t Volume = 0;
    int32_t FadeTime = 0;
    TOverlayStreamType StreamType = stSchedule;
    int32_t Idx = -1; // the event's index in the event list
    // Set on the overlay once it is open.
    QString DtmfOut;          // DTMF exit code, empty for none
    TDateTime Expires = 0;    // 0 none; 1.0 expires at once
    int32_t ExpireAction = 0; // 0 delete, 1 play
    bool WaitTimer = false;   // run the overlay's wait timer
};

// The main playback controller, its player control, the overlay manager and the
// main window's microphone button, as event start and the tick use them.
class TSchedulerPlayerLink
{
public:
    virtual ~TSchedulerPlayerLink() = default;
    // Current playlist, last started index and playback queue of the main controller.
    virtual IPlaylistPlayback* MainPlayback() = 0;
    virtual bool Playing() = 0; // state psPlay
    virtual bool Paused() = 0;  // state psPause
    // Playback end position minus the main engine's position, ms (0 without engine).
    virtual int64_t RemainingMs() = 0;
    // Makes item AIndex of the current playlist current and plays it.
    virtual void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) = 0;
    virtual bool MicOn() = 0;
    // The current playlist pane ignores selection changes while paused.
    virtual void PauseSelChange(bool APause) = 0;
    virtual void OpenOverlay(const TOverlayOpenParams& AParams) = 0;
    // A DTMF exit code was heard: end the running event that waits for it.
    virtual void ProcessDTMFExit(const QString& ADtmf) = 0;
    // What the sweepers measure the gap with, in ms: the main controller's mix position
    // and the main engine's playback position (0 without engine), the next track's
    // duration (0 when none) and the main engine's tmMix mark (0 without engine).
    virtual int64_t PlaybackMixPosMs() { return 0; }
    virtual int64_t PlaybackPosMs() { return 0; }
    virtual int64_t NextTrackDurationMs() { return 0; }
    virtual int64_t MixTimeMarkMs() { return 0; }
};

// One scheduler pane as the event list and the switch state drive it.
class TSchedulerPane
{
public:
    virtual ~TSchedulerPane() = default;
    virtual void ClearTree() = 0;   // before events are freed
    virtual void RebuildTree() = 0; // nodes for the events, filter, groups, sort
    virtual void RepaintTree() = 0;
    // The selected nodes in tree order; a group node is null.
    virtual QList<TSchedule*> SelectedNodes() = 0;
    virtual bool FilterBarVisible() = 0;
    virtual bool DayFilterChecked(int ADay) = 0; // 0 Sunday .. 6 Saturday
    virtual bool EnabledFilterChecked() = 0;
    // The switch state pushed into the pane's controls; AState is a TCheckBoxState.
    virtual void ShowSchedulerOn(int AState) = 0;
    virtual void ShowManual(bool AChecked) = 0;
    virtual void ShowManualVisible(bool AVisible) = 0;
    // Checks the Run Now menu's skip item; its click handler stores the profile setting.
    virtual void ShowSkipNextRun(bool AChecked) = 0;
    virtual void EnableSwitches(bool AEnabled) = 0;
};

// Panes register themselves while they exist.
const QList<TSchedulerPane*>& SchedulerPanes();
void RegisterSchedulerPane(TSchedulerPane* APane);
void UnregisterSchedulerPane(TSchedulerPane* APane);

// The DTMF detector.
class TSchedulerDtmfLink
{
public:
    virtual ~TSchedulerDtmfLink() = default;
    virtual bool Active() = 0;
    virtual void StartOnLineInput(int32_t ALineIdx) = 0; // 0 line input 1, 1 line input 2
    virtual void StartOnUrl(const QString& AUrl) = 0;
    virtual void Stop() = 0;
    // The keys heard recently; AClear empties them.
    virtual QString GetDTMFSequence(bool AClear) = 0;
};

// Single routines of other modules; each may stay empty.
struct TSchedulerHooks
{
    std::function<void(TSchedule* AEvent, int32_t AIdx)> PrepareFillers; // the sweeper step
    std::function<bool(const QString& AText)> CanPlayRequestedSong;      // empty: true
    std::function<QString(const QString& AText)> ResolveTrackListEntry;  // empty: unchanged
    std::function<bool()> MainTimerRunning;                              // empty: false
    std::function<QString()> ScheduleMenuCaption;                        // empty: "&Schedule"
};

TSchedulerPlayerLink* SchedulerPlayer(); // null until the main controller exists
void SetSchedulerPlayer(TSchedulerPlayerLink* APlayer);
TSchedulerDtmfLink* SchedulerDtmf(); // null: no detector
void SetSchedulerDtmf(TSchedulerDtmfLink* ADtmf);
TSchedulerHooks& SchedulerHooks();

// The command interpreter events hand their commands to. Without one, a command
// answers its id and an error text instead of running.
void SetSchedulerCmdHandler(TExecCmdHandler AHandler);
// ACmd is parsed where the event's text is read (ParseCommand).
TScheduleCmdRes RunSchedulerCommand(const TCommand& ACmd, int32_t AIdx);

// The scheduler's clock: AdjustedNow unless a test or tool sets another.
TDateTime SchedulerNow();
void SetSchedulerClock(std::function<TDateTime()> AClock); // empty: back to AdjustedNow

bool CanPlayRequestedSongHook(const QString& AText);

// An error line for the program log from the scheduler: through the report
// window when there is one, else straight into the log.
void SchedulerReportError(const QString& AText);
