// The Cuebench launcher thread and the list of tracks it edited.
#include "mainwindow/thrd_CuebenchLauncher.h"

#include "foundation/com_settings.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "mainwindow/plmain.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd.h"

#include <mutex>
#include <set>

namespace {

// The pids the launchers wait for, guarded by its lock. Never freed: the close does not wait
// for launchers, which may still touch it while the program's statics are destroyed.
struct TRunning
{
    std::mutex Lock;
    std::set<int64_t> Pids;
};
TRunning& Running()
{
    static auto* running = new TRunning;
    return *running;
}

QStringList& EditedFiles()
{
    static QStringList list; // main thread only
    return list;
}

} // namespace

void AddCuebenchEditedFile(const QString& AFileName)
{
    EditedFiles().append(AFileName);
}

QStringList TakeCuebenchEditedFiles()
{
    QStringList result;
    result.swap(EditedFiles());
    return result;
}

bool IsLaunchedCuebench(int64_t APid)
{
    std::lock_guard lock(Running().Lock);
    return Running().Pids.count(APid) != 0;
}

TCuebenchLauncherThrd::TCuebenchLauncherThrd(const QString& AProgram, const QString& AFileName,
                                             const QString& AProfileFN, HWND AWnd, HWND AGlobalWnd)
    : FProgram(AProgram), FWorkDir(GetProgramFolder()), FFileName(AFileName), FProfileFN(AProfileFN), FWnd(AWnd),
      FGlobalWnd(AGlobalWnd)
{
    setObjectName(QStringLiteral("TCuebenchLauncherThrd"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

QStringList TCuebenchLauncherThrd::Arguments() const
{
    return {FProgram, FFileName, QStringLiteral("--profile=") + FProfileFN,
            QStringLiteral("--handle=%1").arg(static_cast<qulonglong>(FGlobalWnd))};
}

void TCuebenchLauncherThrd::run()
{
    TProcessHandle pid = 0;
    int err = 0;
    {
        // Held across the start, so the tool's first message cannot be checked before its
        // pid is listed.
        std::lock_guard lock(Running().Lock);
        err = SpawnInSession(Arguments(), FWorkDir, false, pid);
        if (err == 0)
            Running().Pids.insert(pid);
    }
    if (err != 0) {
        QueueToMainThread([err] {
            ShowMessageBox(QStringLiteral("Unable to start Cuebench. Error code: %1").arg(err), QStringLiteral("Error"),
                           MB_OK | MB_ICONERROR);
        });
        return;
    }
    // The pid stays ours (unreaped) until the wait returns, so it names no other process meanwhile.
    int code = -1;
    const bool ended = WaitForProcess(pid, -1, &code);
    {
        std::lock_guard lock(Running().Lock);
        Running().Pids.erase(pid);
    }
    if (!ended || code != 1 || FWnd == 0)
        return;
    const QString file = FFileName;
    RunInMainThread([file] { AddCuebenchEditedFile(file); });
    PostMessage(FWnd, WM_SV_CUEBENCHDONE); // dropped when the window is gone
}

void LaunchCuebench(const QString& AFileName)
{
    TForm1* form = MainForm();
    auto* thrd = new TCuebenchLauncherThrd(GetProgramFolder() + QStringLiteral("Cuebench"), AFileName,
                                           GetCurrentProfileFileName(), form ? form->MessageWindow() : 0,
                                           form ? form->GlobalMessageWindow() : 0);
    thrd->start();
}
