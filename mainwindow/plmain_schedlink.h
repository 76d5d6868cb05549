#pragma once

// The scheduler's link to the main window's player: the main controller and its state,
// event starts, the microphone, the current pane's selection pause, the overlays and
// their DTMF exits, and the figures the sweepers measure. Main thread only.

class TForm1;

// Installs the link for AForm (the scheduler's timer does nothing without one).
void InstallMainSchedulerLink(TForm1* AForm);
// Removes the link when it is AForm's.
void RemoveMainSchedulerLink(TForm1* AForm);
