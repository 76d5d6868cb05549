#pragma once

// Window messages between processes: the stand-in for FindWindow, PostMessage,
// SendMessageTimeout and WM_COPYDATA across process boundaries.
//
// A process makes one of its message windows (platform/wnd) reachable by
// registering it, optionally under a window class name that others can search
// for. Registered windows are served by one local socket per process in the
// user's private socket folder (mode 0700); every connection is checked to come
// from the same user id (SO_PEERCRED), and a request of the wrong size is dropped.
// The receiving process delivers each message to the window's own thread through
// platform/wnd, so handlers run exactly as for messages from inside the process.
//
// Handles: a window handle that crosses a process boundary carries its process id
// in the upper 32 bits ((pid << 32) | local handle). Handles of this process, with
// or without the process part, go straight to platform/wnd.
#include "platform/wnd/wnd.h"

#include <QList>
#include <QString>
#include <sys/types.h>

// SendMessageTimeout flags (Windows values). Every wait here blocks the caller, as
// SMTO_BLOCK does; the other flags are accepted and need no handling.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
constexpr UINT SMTO_ERRORONEXIT = 0x0020;

// Error codes of the calls below (Windows values, as diagnostic traces print them).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159; // WM_COPYDATA cannot be posted
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_IPC_UNAVAILABLE = 1722; // the socket folder or server could not be set up

// The error of the calling thread's last call into this layer.
DWORD IpcGetLastError();

// Largest WM_COPYDATA payload carried between processes.
constexpr DWORD IPC_MAX_COPYDATA = 64u << 20;

// Makes the window (of this process, any thread) reachable from other processes and
// returns its cross-process handle; 0 on failure. ClassName (at most 100 UTF-8 bytes)
// lets FindWindow find it; empty for a window reached only by handle.
HWND RegisterIpcWindow(HWND Wnd, const QString& ClassName = QString());
// Withdraws the window; call it before the window is freed.
void UnregisterIpcWindow(HWND Wnd);

// The cross-process handle of a window of this process.
HWND IpcGlobalHandle(HWND Wnd);
// The process a handle belongs to (this process for a plain local handle).
pid_t IpcWindowProcessId(HWND Wnd);

// Inside a window's handler: the process that sent the message being handled, as
// the kernel reports the peer of its connection (SO_PEERCRED); this process for a
// message from inside it. Call it on the window's thread while the handler runs.
pid_t IpcSenderProcessId();

struct TIpcWindowInfo
{
    HWND Handle = 0; // cross-process handle
    pid_t ProcessId = 0;
    QString ClassName;
};
// Registered windows of live processes with a class name, sorted by process and handle.
QList<TIpcWindowInfo> EnumIpcWindows();
// The first registered window whose class name equals ClassName ignoring case; 0 when none.
HWND FindWindow(const QString& ClassName);

// True while the window exists (asked of its process for a remote handle).
bool IpcIsWindow(HWND Wnd, int TimeoutMs = 500);
// Queues the message for the window and returns once its process has taken it.
// WM_COPYDATA cannot be posted (ERROR_MESSAGE_SYNC_ONLY).
bool IpcPostMessage(HWND Wnd, UINT Msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Sends the message and waits at most Timeout ms for the handler's answer. For
// WM_COPYDATA, lParam points to a COPYDATASTRUCT whose data are copied across; the
// receiver gets its own COPYDATASTRUCT, valid while its handler runs. Returns
// nonzero with *Result set when answered, else 0 with IpcGetLastError():
// ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE (no such window, or its process is
// gone), ERROR_ACCESS_DENIED (a peer of another user). A window of this process
// is called through platform/wnd at once, without a time-out.
LRESULT SendMessageTimeout(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT Flags, UINT Timeout, LRESULT* Result);

// A message window reachable from other processes: allocated and registered on the
// calling thread, withdrawn and freed by the destructor.
class TIpcWindow
{
public:
    explicit TIpcWindow(TWndHandler Handler, const QString& ClassName = QString());
    ~TIpcWindow();
    TIpcWindow(const TIpcWindow&) = delete;
    TIpcWindow& operator=(const TIpcWindow&) = delete;
    HWND Handle() const { return FLocal; }        // for this process
    HWND GlobalHandle() const { return FGlobal; } // for other processes; 0 when registering failed

private:
    HWND FLocal;
    HWND FGlobal;
};

// Named pipes are local sockets in the same private folder: the socket path of a
// pipe name ("selvantro_pipe_123"), empty for a name with other characters than
// letters, digits, '_', '-' and '.'.
QString IpcPipePath(const QString& PipeName);
// Connects to the pipe, writes Data and closes, within TimeoutMs. The listener
// must run under our user id, and in process ServerPid when that is not 0.
bool IpcPipeWrite(const QString& PipeName, const QByteArray& Data, int TimeoutMs, pid_t ServerPid = 0);

// The program file a process runs (to tell two copies of a program apart); empty
// when it cannot be read.
QString IpcProcessFileName(pid_t Pid);
