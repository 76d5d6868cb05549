#pragma once

// Saves that run without the operator asking (the automatic profile save with its schedule
// and playlists, the timers' settings saves): a failure is logged once as an error and stays
// in the main window's status bar until that file saves again, instead of a box each time.

#include <QString>

#include <functional>

// While one exists on the main thread, settings and schedule saves report a failure through
// NoteSaveFailed instead of a message box. Nests.
class TBackgroundSaves
{
public:
    TBackgroundSaves();
    ~TBackgroundSaves();
    TBackgroundSaves(const TBackgroundSaves&) = delete;
    TBackgroundSaves& operator=(const TBackgroundSaves&) = delete;
};
// Whether a save now runs in the background (inside a TBackgroundSaves, or during the close).
bool BackgroundSaves();

// A failed save of AFile: logged as an error the first time the file fails (or fails anew
// with another text), and kept as the standing failure. Any thread.
void NoteSaveFailed(const QString& AFile, const QString& AText);
// A good save of AFile: its standing failure goes. Any thread.
void NoteSaved(const QString& AFile);
// The newest standing failure ("Not saved: <text>"), empty when every file saved since.
QString SaveFailureText();
// Called on the main thread after the standing failures changed.
void SetSaveStatusChanged(std::function<void()> AProc);
// Forgets every failure (a new start of the program in the same process: the tests).
void ResetSaveStatus();
