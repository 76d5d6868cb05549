#pragma once

// What the foundation, audio, playout and library code uses of the main window core.
// The main window installs its implementation when it is created; until then, and in
// tests that install none, MainWindowServices() is null and callers must check.

#include "foundation/basetype.h"
#include "platform/wnd/wnd_types.h"

#include <cstdint>

class QWidget;
class TButtonStyleLoader;

// Private messages of the main window that other modules post or send to it.
constexpr UINT WM_SV_APPLYUSERRIGHTS = WM_APP + 0xCB; // apply the logged-in user's rights
constexpr UINT WM_SV_LOCK = WM_APP + 0xCC;            // run the "Lock" command
constexpr UINT WM_SV_OPENSETTINGS = WM_APP + 0xCD;    // open the settings window on its device page
constexpr UINT WM_SV_STARTUPSTAGE4 = WM_APP + 0xD1;   // last start-up stage, posted by profile loading

// Messages of the hidden helper window (SVWndHandle below), posted by workers and callbacks.
constexpr UINT WM_SV_ENCODERCONNECTED = WM_APP + 0x83; // wParam output index, lParam 0 connected, 1 failed
constexpr UINT WM_SV_SAVEHISTORY = WM_APP + 0xCE;      // save the played-tracks history
constexpr UINT WM_SV_MICDUCKING = WM_APP + 0xD7;       // wParam 1 duck the music, other values release

class TMainWindowServices
{
public:
    virtual ~TMainWindowServices() = default;

    // The main window's message window, target of the WM_SV_ messages above.
    virtual HWND MainWindowHandle() = 0;
    // The command interpreter: classifies ACmd, runs its action on the main thread for event/item AIdx.
    virtual TScheduleCmdRes ExecCmd(const QString& ACmd, int32_t AIdx) = 0;
    // Form-initialisation hook, run for every window or frame created (screen-reader captions, aux font).
    virtual void InitForm(QWidget* AForm) = 0;
    // Opens output AOutputIdx's own device mixer into AMixer (a sound-library handle) for an odRegular
    // output; 0 for other kinds, left as it was when the device cannot be used, -1 after an audio error.
    virtual void OpenRegularOutput(uint32_t& AMixer, HWND AOwner, int32_t AOutputIdx) = 0;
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
    // Whether the current track's title may be sent to the broadcast outputs.
    virtual bool CurrentTrackSendsTitle() = 0;
    // Publishes the current track's now-playing data.
    virtual void PublishCurrentTrack() = 0;
    // Creates, sets up or frees the main player's silence detector from the profile.
    virtual void ApplySilenceDetectorSettings() = 0;
    // A DTMF exit code arrived: closes the overlays waiting for it.
    virtual void ProcessDTMFExit(const QString& ADtmf) = 0;
    // The transport-button style loader that auxiliary players lay out their buttons with.
    virtual TButtonStyleLoader* ButtonStyleLoader() = 0;
};

// The installed main window core, or null.
TMainWindowServices* MainWindowServices();
void SetMainWindowServices(TMainWindowServices* AServices);

// Set by the close sequence right before it waits for library builds; never reset.
bool ProgramClosing();
void SetProgramClosing();

// The hidden helper window (the player data module's FSVWndHandle); 0 while there is none.
// Any thread may read it to post to the window.
HWND SVWndHandle();
void SetSVWndHandle(HWND AWnd);

// Whether engines place voice-overs; on at start, switched by "enablevo" / "disablevo".
bool VoiceOverEnabled();
void SetVoiceOverEnabled(bool AEnabled);
