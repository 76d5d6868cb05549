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
#include <memory>

class QWidget;
class TThread;

// On the main thread: shows the box and returns the id of the button pressed
// (IDOK, IDYES ...). Off it: queues the box to the main thread and returns -1 at
// once; the answer is dropped. Non-interactive mode: see sys_msgbox.h.
int MyMessageBox(const QString& Text, const QString& Caption, uint32_t Flags);
void ErrorMessageBox(const QString& Text); // caption "Error", MB_ICONERROR

// ---- Calls to the main thread ----
//
// A call that reaches an object (its `this`, or anything that can die before the
// main thread gets to the call) is bound to that object's lifetime: the object owns
// a TLifetimeGuard and revokes it first thing in its destructor, and its calls go
// through the forms below that take a TLifetimeToken. A bound call whose guard is
// revoked before it starts never runs: a queued one is dropped, and a worker waiting
// in a blocking one returns at once. So an owner's destructor never needs to serve
// the event loop to let its workers go, and must not.
//
// The forms without a token are for procedures that capture nothing that can die:
// values, process-wide objects looked up on the main thread when the procedure runs,
// window handles (a message to a freed window is dropped), and, in the blocking
// form, the waiting caller's own stack.

struct TLifetimeState;

// The owner's side. Not copyable; belongs to the owner, created with it.
class TLifetimeGuard
{
public:
    TLifetimeGuard();
    ~TLifetimeGuard(); // revokes
    TLifetimeGuard(const TLifetimeGuard&) = delete;
    TLifetimeGuard& operator=(const TLifetimeGuard&) = delete;

    // Any thread; again does nothing. From its return on, no call bound to the guard
    // starts, and every worker waiting for one has been told to return. On the main
    // thread it returns at once (a bound call running there can only be one that this
    // very revoke runs inside); on another thread it also waits until a bound call
    // running on the main thread has returned.
    void Revoke();
    bool Revoked() const; // any thread

private:
    friend class TLifetimeToken;
    std::shared_ptr<TLifetimeState> FState;
};

// What a call keeps of its owner: copyable, safe to hold and use after the guard
// and its owner are gone. Any thread.
class TLifetimeToken
{
public:
    TLifetimeToken(const TLifetimeGuard& Guard) : FState(Guard.FState) {} // implicit on purpose
    bool Revoked() const;

private:
    friend struct TMainThreadCalls;
    std::shared_ptr<TLifetimeState> FState;
};

// Any thread. On the main thread the procedure runs at once (when the owner's guard
// stands). Off it, the caller waits until the main thread has run it, and an
// exception it raised is raised again in the caller; or until the guard is revoked
// before it started: then it never runs and the answer is false. True when it ran.
// Never call it from a thread the main thread is waiting for, unless the owner
// revokes its guard before that wait. Without an application object there is no main
// loop, and the caller runs it; once the application object has been destroyed (the
// process is ending) a worker's call is dropped and the answer is false.
bool RunInMainThread(const TLifetimeToken& Owner, const std::function<void()>& Proc);
// Any thread. On the main thread the procedure runs at once (when the guard stands;
// an exception it raises reaches the caller). Off it, returns at once; the procedure
// runs later on the main thread, in the order of queueing, unless the guard has been
// revoked by then, or the application object is gone. An exception that leaves a queued
// procedure is logged.
void QueueToMainThread(const TLifetimeToken& Owner, std::function<void()> Proc);
template <class T> bool RunMethodInMainThread(const TLifetimeToken& Owner, T* Obj, void (T::*Method)())
{
    return RunInMainThread(Owner, [Obj, Method] { (Obj->*Method)(); });
}

// The same for procedures that capture nothing that can die (see above). Any thread.
// A worker waiting in RunInMainThread is let go without the procedure having run
// only when the application object goes before the main thread got to it.
void RunInMainThread(const std::function<void()>& Proc);
void QueueToMainThread(std::function<void()> Proc);

// Workers waiting in RunInMainThread right now (for tests and diagnostics). Any thread.
int MainThreadCallsWaiting();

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
