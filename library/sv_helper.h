#pragma once

// The helper program as the main program sees it: started on demand, found by its
// window, pinged, restarted when it stops answering (at most once every 5000 ms),
// and heard through a hidden window of our own that other processes can reach.
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd_types.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <sys/types.h>

class TIpcWindow;
class THelperProcess;

// A WM_COPYDATA message as the hidden window received it; valid during the call.
struct TWMCopyData
{
    HWND From = 0; // wParam: the sender's window
    const COPYDATASTRUCT* CopyDataStruct = nullptr;
};
using TCopyDataMethod = std::function<void(const TWMCopyData& Message)>;
using TNotifyEvent = std::function<void(THelperProcess* Sender)>;

// The search context of FindProcessWindow.
struct TData
{
    pid_t ProcessId = 0;
    HWND Result = 0;
    QString WindowClass;
};

// The first registered window of the process whose class equals WindowClass
// ignoring case; 0 when there is none.
HWND FindProcessWindow(const QString& WindowClass, pid_t ProcessId);

class THelperProcess
{
public:
    // Creates the hidden window on the calling thread (whose event loop then
    // delivers the helper's messages). Every "WNDHANDLE" in ACmdLine becomes that
    // window's handle in decimal. Starts nothing.
    THelperProcess(const QString& ACmdLine, bool AWaitForWindow);
    // Frees the hidden window and gives up the process handle; the helper notices
    // that its owner is gone and ends by itself.
    ~THelperProcess();
    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;

    // True when the helper answers its ping; otherwise starts it again, unless the
    // last start lies 5000 ms or less back.
    bool CheckProcess();

    HWND HelperWnd() const { return FHelperWnd; }
    // The hidden window, as other processes address it (0 when it could not be registered).
    HWND Handle() const;
    const QString& CmdLine() const { return FCmdLine; }
    TProcessHandle ProcessHandle() const { return FHelperProcess; }
    // TickCount64 when the last launch had finished waiting for the helper's window
    // (0 before the first): the 5000 ms without a restart count from here. Read it
    // where CheckProcess runs.
    uint64_t HelperLaunched() const { return FHelperLaunched; }
    // The clock of the 5000 ms rule (TickCount64 unless a test sets another).
    using TClock = int64_t (*)();
    void SetClock(TClock AClock) { FClock = AClock; }

    TNotifyEvent InitCallback;
    TCopyDataMethod CopyDataCallback;

private:
    int64_t Now() const;
    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled);

    std::atomic<HWND> FHelperWnd{0};
    uint64_t FHelperLaunched = 0;
    std::atomic<TClock> FClock{nullptr}; // null: TickCount64
    TProcessHandle FHelperProcess = 0;
    std::unique_ptr<TIpcWindow> FHelperProcessOurWndHandle;
    QString FCmdLine;
    bool FWaitForWindow;
};
