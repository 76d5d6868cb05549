#pragma once

// Process-wide switches and the hidden helper window, read from any thread (library
// builds, engines, workers) and set on the main thread.

#include "platform/wnd/wnd_types.h"

// Set by the close sequence right before it waits for library builds; the program never
// resets it (false only where one process runs several windows in turn: the tests).
bool ProgramClosing();
void SetProgramClosing(bool AValue = true);

// Whether the resume point is kept in this run: set by resuming at start-up and by the
// settings dialog's resume choice; false at start. Main thread.
bool ResumePointInUse();
void SetResumePointInUse(bool AValue);

// Whether engines place voice-overs; on at start, switched by "enablevo" / "disablevo".
bool VoiceOverEnabled();
void SetVoiceOverEnabled(bool AEnabled);

// The hidden helper window (the player data module's FSVWndHandle); 0 while there is none.
// Any thread may read it to post to the window.
HWND SVWndHandle();
void SetSVWndHandle(HWND AWnd);

// Messages of the helper window, posted by workers and callbacks.
constexpr UINT WM_SV_ENCODERCONNECTED = WM_APP + 0x83; // wParam output index; a connect only (broadcast handles its failures)
constexpr UINT WM_SV_SAVEHISTORY = WM_APP + 0xCE;      // save the played-tracks history
constexpr UINT WM_SV_MICDUCKING = WM_APP + 0xD7;       // wParam 1 duck the music, other values release
