#pragma once

// The scheduler's one switch state, shared by every pane, the main window, the
// command interpreter, the profiles and the scheduler timer; and the once-a-second
// "Run in" / "Next run" texts of the events. Main thread only.

#include <functional>

class TSchedulerPane;

enum TCheckBoxState : int { cbUnchecked, cbChecked, cbGrayed };

class TSchedulerState
{
public:
    using TCbUpdateStatus = std::function<void()>;

    TSchedulerState() = default;

    // Off, on, or suspended (the timer runs, only "scheduler ..." events start).
    TCheckBoxState SchedulerOn() const { return FSchedulerOn; }
    void SetSchedulerOn(TCheckBoxState AValue);
    bool Manual() const { return FManual; }
    void SetManual(bool AValue);
    bool ManualVisible() const { return FManualVisible; }
    void SetManualVisible(bool AValue);
    bool SkipNextRun() const { return FSkipNextRun; }
    void SetSkipNextRun(bool AValue);
    bool UACAllowed() const { return FUACAllowed; }
    void SetUACAllowed(bool AValue);
    TSchedulerPane* ActiveFrame() const { return FActiveFrame; }
    void SetActiveFrame(TSchedulerPane* AFrame) { FActiveFrame = AFrame; }
    // True while the state pushes its values into the panes' controls.
    bool Updating() const { return FUpdating; }

    // Applies every property again (a new pane shows the current state).
    void StatusUpdate();
    void InvalidateAll();
    // The events' time-to-start texts and flashing; nothing while the scheduler is off.
    void UpdateRunIn();

    TCbUpdateStatus CbUpdateStatus;

private:
    TCheckBoxState FSchedulerOn = cbUnchecked;
    bool FManual = false;
    bool FManualVisible = false;
    bool FSkipNextRun = false;
    bool FUACAllowed = true;
    TSchedulerPane* FActiveFrame = nullptr;
    bool FUpdating = false;
};

TSchedulerState& SchedulerState();
// Back to the state of a new object (tests, and the module's tear-down).
void ResetSchedulerState();
