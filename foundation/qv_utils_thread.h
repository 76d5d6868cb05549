#pragma once

// Reaching the main thread and leaving it: message boxes callable from any thread,
// procedures run on the main thread (waiting or queued), stopping a worker thread
// without blocking the caller, the forced-exit guard of the shutdown, starting
// outside programs, the recycle-bin delete and the auto-scroll of a list while
// something is dragged over its edge.
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"

#include <QTimer>
#include <cstdint>
#include <functional>

class QWidget;
class TThread;

// On the main thread: shows the box and returns the id of the button pressed
// (IDOK, IDYES ...). Off it: queues the box to the main thread and returns -1 at
// once; the answer is dropped. Non-interactive mode: see sys_msgbox.h.
int MyMessageBox(const QString& Text, const QString& Caption, uint32_t Flags);
void ErrorMessageBox(const QString& Text); // caption "Error", MB_ICONERROR

// On the main thread all three call the procedure at once. Off it, RunInMainThread
// and RunMethodInMainThread wait until the main thread has run it (an exception
// it raises is raised again in the caller); QueueToMainThread returns at once and
// the procedures run later on the main thread, in the order they were queued.
// Never call RunInMainThread from a thread the main thread is waiting for.
// Without an application object there is no main loop, and the caller runs them.
void RunInMainThread(const std::function<void()>& Proc);
void QueueToMainThread(std::function<void()> Proc);
template <class T> void RunMethodInMainThread(T* Obj, void (T::*Method)())
{
    RunInMainThread([Obj, Method] { (Obj->*Method)(); });
}

// Stops and frees a thread in the background: sets its terminate flag, and a
// terminator thread ("ThreadBackgroundTerminate") waits for it without limit and
// frees it. The caller waits at most Wait ms, and only when Wait > 0. The caller
// gives the thread up (it must not have FreeOnTerminate on). A nil thread: nothing.
void TerminateThreadInBackground(TThread* Thread, int Wait);

// Ends the process with exit code 0 after DelayMs, whatever the main thread is
// doing; started first thing when the main window closes.
void StartForcedExit(int DelayMs = 25000);

// Starts a program from a Windows-style command line (split with the Windows
// quoting rules, looked up on PATH, no shell). A line of blanks does nothing and
// leaves Error as it was; otherwise Error is cleared, and on failure becomes
// "System Error.  Code: <errno>.\r\n<description>". With ProcessHandle the caller
// gets the pid (and closes it with CloseProcessHandle or waits for it); without,
// the process is reaped when it ends.
void StartProgram(const QString& CmdLine, QString& Error, TProcessHandle* ProcessHandle = nullptr);
// StartProgram on a thread of its own, error ignored; returns at once.
void StartProgramThrd(const QString& CmdLine);
// Starts File with administrator rights (pkexec); false when that cannot be done.
bool RunElevated(QWidget* Owner, const QString& FileName, const QString& Parameters);
// Opens the file manager on the file's folder, the file selected where it can be.
void ShowInExplorer(QWidget* Owner, const QString& Path);
// Moves the file or folder to the desktop's trash on the thread "DeleteWorkerThread"
// and waits for it: 0 when done, else an error code (2 for a missing path).
int DeleteFileToRecycleBin(const QString& Path);

// Scrolls its control a line every 150 ms while a drag goes on and the cursor is
// in the control's top or bottom edge zone; frees itself at the first tick after
// the drag has ended, or with the control. The control is a scroll area (a list,
// a tree) or a widget inside one, such as its viewport.
class TAutoScrollTimer : public QTimer
{
public:
    explicit TAutoScrollTimer(QWidget* Control);

    void TimerTick();
    void ScrollStep();

    // min(Height div 4, 50), scaled from 96 dpi to Dpi.
    static int EdgeZone(int Height, int Dpi);
    // -1 a line up, 1 a line down, 0 nothing, for a cursor at (X, Y) in the control.
    static int ScrollDirection(int Width, int Height, int X, int Y, int Dpi);

    // Where the timer learns whether a drag goes on (default: a mouse button is
    // held) and where the cursor is (default: QCursor::pos()); tests replace them.
    static std::function<bool()> DragInProgress;
    static std::function<QPoint()> CursorPos;

private:
    QWidget* FControl;
};

TAutoScrollTimer* StartAutoScroll(QWidget* Control);
