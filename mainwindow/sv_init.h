#pragma once

// The program's entry: module start-up, the single-instance lock, the start-up delay,
// the sound-device check, the instance marker, and the order in which the main window
// and its companions are created and freed. Main thread only.

#include "platform/wnd/wnd_types.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TOutputDevice;
class TInputDevice;

// Exit codes of the program besides 0.
constexpr int ExitLockFileFailed = 3; // "~tmp" could not be created: nothing was started
constexpr int ExitForced = 4;         // the close sequence did not end in time

// --- Single instance ------------------------------------------------------------------
enum TInstanceCheck : int {
    icFirst,        // this process holds the lock
    icOtherRunning, // another instance holds it (its window was told to come forward)
    icLockFailed,   // the lock file cannot be created
};
// Opens (creating or emptying) "~tmp" in ADataFolder and locks it; AOwnProgramFile
// finds the other instance's window. A second instance posts WM_SV_ACTIVATE to it, or
// shows the warning box unless "_tmp_restart" exists. The first deletes "_tmp_restart".
TInstanceCheck CheckPreviousInstance(const QString& ADataFolder, const QString& AOwnProgramFile);
// The main window of another process of class "TForm1" running AOwnProgramFile; 0 when none.
HWND FindPreviousInstanceWindow(const QString& AOwnProgramFile);
// Closes the lock file (it stays on disk).
void ReleaseInstanceLock();
bool InstanceLockHeld();
// This program's file, canonical.
QString OwnProgramFile();

// --- Start-up delay ------------------------------------------------------------------
// Seconds of the first argument beginning with "--delay="; 0 when none, not a number,
// or not positive.
int64_t StartupDelaySeconds(const QStringList& AArgs);
// Logs "Startup Delay %d sec" and waits, when there is a delay.
void ApplyStartupDelay(const QStringList& AArgs);

// --- Sound devices -------------------------------------------------------------------
void CheckSoundDevices();
void PickDefaultWasapiOutput(TOutputDevice& AEntry);
void PickDefaultWasapiInput(TInputDevice& AEntry);
void InitDefaultInputDevice();

// --- Instance marker -------------------------------------------------------------------
// 2049 bytes of shared memory under a fixed name while the program runs; failures ignored.
void CreateInstanceMarker();
void FreeInstanceMarker();
QString InstanceMarkerName();

// --- Start-up --------------------------------------------------------------------------
// The settings module and the user module, before the entry's steps.
void InitModules();
// The crash handler, the instance check, the tag loader, the delay, the language file and
// the old watchdog copy. Returns the instance check's outcome.
TInstanceCheck StartupInit(const QStringList& AArgs);
// Opens the track database from the settings.
void OpenTrackInfoStore();

// The whole program; the exit code.
int ProgramMain(int argc, char** argv);
