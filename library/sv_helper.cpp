/*
 * Launches a helper program, learns its window and replaces the process when it stops answering.
 * CheckProcess drives this: it pings the known window and, if that fails and the last launch is
 * more than 5000 ms old, kills the process and starts another. The window handle arrives either
 * from the search by process id and class or from the ready message in WndProc. Only that handle
 * and the clock are atomic, so calls of CheckProcess must not overlap.
 */
#include "library/sv_helper.h"

#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "library/sv_helper_protocol.h"
#include "platform/ipc/ipc.h"

#include <csignal>
#include <thread>

HWND FindProcessWindow(const QString& WindowClass, pid_t ProcessId)
{
    TData data;
    data.ProcessId = ProcessId;
    // Both sides of the comparison are cut to 240 characters, so longer class names match on their
    // first 240.
    data.WindowClass = WindowClass.left(240);
    for (const TIpcWindowInfo& w : EnumIpcWindows())
        if (w.ProcessId == data.ProcessId &&
            w.ClassName.left(240).compare(data.WindowClass, Qt::CaseInsensitive) == 0) {
            data.Result = w.Handle;
            break;
        }
    return data.Result;
}

THelperProcess::THelperProcess(const QString& ACmdLine, bool AWaitForWindow) : FWaitForWindow(AWaitForWindow)
{
    FHelperProcessOurWndHandle =
        std::make_unique<TIpcWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled) {
            return WndProc(Msg, wParam, lParam, Handled);
        });
    // The hidden window must exist by now, because Handle() dereferences it.
    FCmdLine = ACmdLine;
    FCmdLine.replace(HelperWndPlaceholder, QString::number(static_cast<qulonglong>(Handle())), Qt::CaseSensitive);
}

THelperProcess::~THelperProcess()
{
    // Goes before the members are destroyed, since its handler calls into this object.
    FHelperProcessOurWndHandle.reset();
    CloseProcessHandle(FHelperProcess);
}

HWND THelperProcess::Handle() const
{
    return FHelperProcessOurWndHandle->GlobalHandle();
}

bool THelperProcess::CheckProcess()
{
    // A helper that came up after its launch's wait is still starting, not lost: a busy
    // machine would otherwise have it killed and started again for good.
    if (!FHelperWnd && FHelperProcess && FWaitForWindow)
        FHelperWnd = FindProcessWindow(HelperWindowClass, FHelperProcess);
    if (const HWND wnd = FHelperWnd) {
        LRESULT answer = 0;
        if (SendMessageTimeout(wnd, WM_SV_HELPERPING, 0, 0, SMTO_BLOCK | SMTO_ERRORONEXIT, 500, &answer)) {
            if (answer == 1)
                return true;
            DebugLogFmt("Helper ping wrong answer: %s", FCmdLine);
        } else {
            DebugLogFmt("Helper ping failed: %d", IpcGetLastError());
        }
    }
    // With a launch stamped at 20000, a check at 25000 still returns false and one at 25001
    // restarts.
    if (FHelperLaunched != 0 && static_cast<uint64_t>(Now()) - FHelperLaunched <= 5000)
        return false;

    DebugLogFmt("Starting helper: %s", FCmdLine);
    if (FHelperProcess) {
        ::kill(FHelperProcess, SIGKILL);
        // A handle left here would be pinged at the next check and would keep the search above
        // from running, as that needs 0.
        FHelperWnd = 0;
        CloseProcessHandle(FHelperProcess);
        FHelperProcess = 0;
    }
    QString error;
    StartProgram(FCmdLine, error, &FHelperProcess);
    // Stays false when no window is awaited; a later check then pings the window that the ready
    // message named.
    bool result = false;
    if (FWaitForWindow && FHelperProcess) {
        // In place of waiting for the new process to become idle: at most 1000 ms for
        // its first registered window, then the search for the helper's window class.
        const int64_t idleDeadline = TickCount64() + 1000;
        bool idle = false;
        while (!idle && TickCount64() < idleDeadline) {
            for (const TIpcWindowInfo& w : EnumIpcWindows())
                idle = idle || w.ProcessId == FHelperProcess;
            if (!idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (idle)
            for (int i = 0; i < 11; ++i) {
                // Eleven searches, each failed one followed by 100 ms, can block the caller about
                // 1.1 s beyond the wait above.
                if (const HWND wnd = FindProcessWindow(HelperWindowClass, FHelperProcess)) {
                    FHelperWnd = wnd;
                    result = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
    }
    // Stamped even when the start failed, so a program that cannot run is also retried only after
    // the 5000 ms.
    FHelperLaunched = static_cast<uint64_t>(Now());
    return result;
}

int64_t THelperProcess::Now() const
{
    // Loaded once, so a SetClock on another thread cannot make it null between the test and the
    // call.
    const TClock clock = FClock.load();
    return clock ? clock() : TickCount64();
}

LRESULT THelperProcess::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled)
{
    switch (Msg) {
    case WM_COPYDATA:
        if (CopyDataCallback)
            CopyDataCallback(TWMCopyData{static_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam)});
        return 1;
    case WM_SV_HELPERREADY:
        // Stored before the callback, which can then already use HelperWnd().
        FHelperWnd = static_cast<HWND>(wParam);
        if (InitCallback)
            InitCallback(this);
        return 0;
    default:
        Handled = false;
        return 0;
    }
}
