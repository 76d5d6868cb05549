#pragma once

// The track tool Cuebench: a launcher thread per edit that starts the program,
// waits for it and reports an edit (exit code 1) to the main window; and the list
// of edited files the main window takes after WM_SV_CUEBENCHDONE.

#include "foundation/sv_mainmessages.h"
#include "platform/wnd/wnd_types.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>

// Starts a launcher for AFileName with the current profile and the main window's
// cross-process handle. Main thread.
void LaunchCuebench(const QString& AFileName);
// Appends to the edited-files list. Main thread.
void AddCuebenchEditedFile(const QString& AFileName);
// Every name of the edited-files list; the list is then empty. Main thread.
QStringList TakeCuebenchEditedFiles();
// True while APid is a Cuebench process a launcher started and waits for: the messages
// Cuebench sends (WM_SV_CUEBENCHSTEP) are taken from such a sender only. Any thread.
bool IsLaunchedCuebench(int64_t APid);

// Waits for one Cuebench process; frees itself when it ends. The close sequence does
// not wait for it: a post to a main window that is gone is dropped.
class TCuebenchLauncherThrd : public QThread
{
public:
    // AProgram: the program to start (the program folder's Cuebench).
    TCuebenchLauncherThrd(const QString& AProgram, const QString& AFileName, const QString& AProfileFN, HWND AWnd,
                          HWND AGlobalWnd);
    QStringList Arguments() const;

protected:
    void run() override;

private:
    QString FProgram;
    QString FWorkDir; // the program folder, taken on the main thread
    QString FFileName;
    QString FProfileFN;
    HWND FWnd;       // the main window, for the post
    HWND FGlobalWnd; // the same, as other processes reach it
};
