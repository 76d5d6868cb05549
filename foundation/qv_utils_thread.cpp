#include "foundation/qv_utils_thread.h"

#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_shell.h"
#include "platform/sys/sys_thread.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScrollBar>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>
#include <unistd.h>

namespace {

// Stops one thread and frees it, then frees itself.
class TThreadTerminator final : public TThread
{
public:
    explicit TThreadTerminator(TThread* Thread) : TThread(QStringLiteral("ThreadBackgroundTerminate")), FThread(Thread)
    {
        FreeOnTerminate = true;
    }

protected:
    void Execute() override
    {
        FThread->Terminate();
        FThread->WaitFor();
        delete FThread;
    }

private:
    TThread* FThread;
};

class TDeleteFileToRecycleBinThrd final : public TThread
{
public:
    explicit TDeleteFileToRecycleBinThrd(const QString& FileName)
        : TThread(QStringLiteral("DeleteWorkerThread")), FN(FileName)
    {
    }
    int FResult = 0;

protected:
    void Execute() override
    {
        const QFileInfo info(FN);
        if (FN.isEmpty() || (!info.exists() && !info.isSymLink())) {
            FResult = ENOENT;
            return;
        }
        errno = 0;
        if (QFile::moveToTrash(FN))
            FResult = 0;
        else
            FResult = errno != 0 ? errno : EIO;
    }

private:
    const QString FN;
};

bool OnMainThread()
{
    return TThread::IsMainThread();
}

} // namespace

int MyMessageBox(const QString& Text, const QString& Caption, uint32_t Flags)
{
    if (OnMainThread())
        return ShowMessageBox(Text, Caption, Flags);
    QueueToMainThread([Text, Caption, Flags] { ShowMessageBox(Text, Caption, Flags); });
    return -1;
}

void ErrorMessageBox(const QString& Text)
{
    MyMessageBox(Text, QStringLiteral("Error"), MB_ICONERROR);
}

void RunInMainThread(const std::function<void()>& Proc)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (OnMainThread() || !app) {
        Proc();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&Proc, &error] {
            try {
                Proc();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void QueueToMainThread(std::function<void()> Proc)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (OnMainThread() || !app) {
        Proc();
        return;
    }
    // Nothing may leave a queued procedure: no one is there to catch it.
    QMetaObject::invokeMethod(
        app,
        [Proc = std::move(Proc)] {
            try {
                Proc();
            } catch (const std::exception& e) {
                qWarning("A procedure queued to the main thread raised: %s", e.what());
            } catch (...) {
                qWarning("A procedure queued to the main thread raised an exception");
            }
        },
        Qt::QueuedConnection);
}

void TerminateThreadInBackground(TThread* Thread, int Wait)
{
    if (!Thread)
        return;
    Q_ASSERT(!Thread->FreeOnTerminate);
    Thread->Terminate();
    auto* terminator = new TThreadTerminator(Thread);
    // The terminator may be gone before the wait begins; its event is not.
    const std::shared_ptr<TEvent> done = terminator->FinishedEvent();
    terminator->Start();
    if (Wait > 0)
        done->WaitFor(Wait);
}

void StartForcedExit(int DelayMs)
{
    std::thread([DelayMs] {
        TThread::NameThreadForDebugging(QStringLiteral("ForcedExit"));
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
        _exit(0);
    }).detach();
}

void StartProgram(const QString& CmdLine, QString& Error, TProcessHandle* ProcessHandle)
{
    const QString line = CmdLine.trimmed();
    if (line.isEmpty())
        return;
    Error.clear();
    TProcessHandle pid = 0;
    const int err = SpawnProcess(SplitCommandLine(line), pid);
    if (err != 0) {
        Error = SystemErrorText(err);
        return;
    }
    if (ProcessHandle)
        *ProcessHandle = pid;
    else
        CloseProcessHandle(pid);
}

void StartProgramThrd(const QString& CmdLine)
{
    std::thread([CmdLine] {
        QString error;
        StartProgram(CmdLine, error);
    }).detach();
}

bool RunElevated(QWidget* Owner, const QString& FileName, const QString& Parameters)
{
    return StartElevated(FileName, Parameters);
}

void ShowInExplorer(QWidget* Owner, const QString& Path)
{
    ShowItemInFileManager(Path);
}

int DeleteFileToRecycleBin(const QString& Path)
{
    TDeleteFileToRecycleBinThrd thread(Path);
    thread.Start();
    thread.WaitFor();
    return thread.FResult;
}

// ---- TAutoScrollTimer ----

std::function<bool()> TAutoScrollTimer::DragInProgress = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
std::function<QPoint()> TAutoScrollTimer::CursorPos = [] { return QCursor::pos(); };

TAutoScrollTimer::TAutoScrollTimer(QWidget* Control) : QTimer(Control), FControl(Control)
{
    setInterval(150);
    connect(this, &QTimer::timeout, this, &TAutoScrollTimer::TimerTick);
    start();
}

void TAutoScrollTimer::TimerTick()
{
    if (DragInProgress()) {
        ScrollStep();
        return;
    }
    stop();
    deleteLater();
}

int TAutoScrollTimer::EdgeZone(int Height, int Dpi)
{
    const int zone = std::min(Height / 4, 50);
    return (zone * Dpi + 48) / 96; // rounded, as a multiply-divide does
}

int TAutoScrollTimer::ScrollDirection(int Width, int Height, int X, int Y, int Dpi)
{
    if (X < 0 || X > Width)
        return 0;
    const int zone = EdgeZone(Height, Dpi);
    if (Y < zone)
        return -1;
    if (Y > Height - zone)
        return 1;
    return 0;
}

void TAutoScrollTimer::ScrollStep()
{
    const QPoint p = FControl->mapFromGlobal(CursorPos());
    const int direction = ScrollDirection(FControl->width(), FControl->height(), p.x(), p.y(), FControl->logicalDpiY());
    if (direction == 0)
        return;
    // The scroll area is the control itself or the one it lies in (a viewport).
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = FControl; w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea*>(w);
    if (area)
        area->verticalScrollBar()->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub
                                                               : QAbstractSlider::SliderSingleStepAdd);
}

TAutoScrollTimer* StartAutoScroll(QWidget* Control)
{
    return new TAutoScrollTimer(Control);
}
