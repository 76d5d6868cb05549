#include "foundation/qv_utils_thread.h"

#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_shell.h"
#include "platform/sys/sys_thread.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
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
        // The trash lives in the user's data folder; where that folder does not exist yet,
        // Qt would lay the trash's folders out in the working folder instead.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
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

// ---- Calls to the main thread ----
//
// One lock guards every guard's state and every blocking call's stage; one condition
// wakes the waiting workers on any change (a call done or dropped, a guard revoked,
// the last running call of a guard returned). Waiters are few, so waking them all is
// cheap. The lock is never held while a procedure runs.

struct TLifetimeState
{
    bool Revoked = false; // GCallLock
    int Running = 0;      // bound calls running now; GCallLock
};

namespace {

// Never destroyed: threads stopped in the background (TerminateThreadInBackground) may still
// revoke their guards while the process exits, after static destruction has begun.
std::mutex& GCallLock = *new std::mutex;
std::condition_variable& GCallChanged = *new std::condition_variable;
int GWaiting = 0; // GCallLock

// A blocking call from a worker. Proc points into the worker's stack: it is read only
// in stage csRunning, and the worker waits while the call is csPending or csRunning.
struct TBlockingCall
{
    enum TStage { csPending, csRunning, csDone, csDropped };
    TStage Stage = csPending; // GCallLock
    const std::function<void()>* Proc = nullptr;
    std::exception_ptr Error;
};

// Lives as long as the functor queued for the call: when Qt discards a call that was
// never delivered (the application object goes), the worker is let go.
struct TDiscardNotice
{
    explicit TDiscardNotice(std::shared_ptr<TBlockingCall> ACall) : Call(std::move(ACall)) {}
    TDiscardNotice(const TDiscardNotice&) = delete;
    TDiscardNotice& operator=(const TDiscardNotice&) = delete;
    std::shared_ptr<TBlockingCall> Call;
    ~TDiscardNotice()
    {
        std::lock_guard lk(GCallLock);
        if (Call->Stage == TBlockingCall::csPending) {
            Call->Stage = TBlockingCall::csDropped;
            GCallChanged.notify_all();
        }
    }
};

// The owner of the unbound forms: a guard nothing revokes, never freed, so a worker
// may still call while the process exits.
const TLifetimeGuard& Unbound()
{
    static const TLifetimeGuard* guard = new TLifetimeGuard;
    return *guard;
}

// Under GCallLock: the guard stands, and the call counts as running until Leave.
bool EnterLocked(TLifetimeState& State)
{
    if (State.Revoked)
        return false;
    ++State.Running;
    return true;
}

void Leave(TLifetimeState& State)
{
    std::lock_guard lk(GCallLock);
    --State.Running;
    GCallChanged.notify_all();
}

// Runs the procedure here when the guard stands; an exception reaches the caller.
// Only a call on the main thread counts as running: a revoke elsewhere waits for those
// alone (a worker without a main loop that revoked its own guard inside its call would
// otherwise wait for itself).
bool RunHere(TLifetimeState& State, const std::function<void()>& Proc)
{
    if (!OnMainThread()) {
        // The application object has gone: the process is ending, and what the procedure
        // would reach may be freed already. A detached worker's late call is dropped.
        if (QCoreApplication::closingDown())
            return false;
        {
            std::lock_guard lk(GCallLock);
            if (State.Revoked)
                return false;
        }
        Proc();
        return true;
    }
    {
        std::lock_guard lk(GCallLock);
        if (!EnterLocked(State))
            return false;
    }
    try {
        Proc();
    } catch (...) {
        Leave(State);
        throw;
    }
    Leave(State);
    return true;
}

} // namespace

// The friend of TLifetimeToken: the calls reach a token's state through it.
struct TMainThreadCalls
{
    static const std::shared_ptr<TLifetimeState>& State(const TLifetimeToken& Token) { return Token.FState; }
};

TLifetimeGuard::TLifetimeGuard() : FState(std::make_shared<TLifetimeState>()) {}

TLifetimeGuard::~TLifetimeGuard()
{
    Revoke();
}

void TLifetimeGuard::Revoke()
{
    std::unique_lock lk(GCallLock);
    FState->Revoked = true;
    GCallChanged.notify_all();
    if (!OnMainThread())
        GCallChanged.wait(lk, [this] { return FState->Running == 0; });
}

bool TLifetimeGuard::Revoked() const
{
    std::lock_guard lk(GCallLock);
    return FState->Revoked;
}

bool TLifetimeToken::Revoked() const
{
    std::lock_guard lk(GCallLock);
    return FState->Revoked;
}

bool RunInMainThread(const TLifetimeToken& Owner, const std::function<void()>& Proc)
{
    const std::shared_ptr<TLifetimeState>& state = TMainThreadCalls::State(Owner);
    QCoreApplication* app = QCoreApplication::instance();
    if (OnMainThread() || !app)
        return RunHere(*state, Proc);

    auto call = std::make_shared<TBlockingCall>();
    call->Proc = &Proc;
    std::unique_lock lk(GCallLock);
    if (state->Revoked)
        return false;
    ++GWaiting;
    lk.unlock();
    auto notice = std::make_shared<TDiscardNotice>(call);
    QMetaObject::invokeMethod(
        app,
        [state, call, notice] {
            {
                std::lock_guard g(GCallLock);
                if (call->Stage != TBlockingCall::csPending)
                    return; // the worker gave up: it is gone, and so may be its stack
                if (!EnterLocked(*state)) {
                    call->Stage = TBlockingCall::csDropped;
                    GCallChanged.notify_all();
                    return;
                }
                call->Stage = TBlockingCall::csRunning;
            }
            try {
                (*call->Proc)();
            } catch (...) {
                call->Error = std::current_exception();
            }
            std::lock_guard g(GCallLock);
            --state->Running;
            call->Stage = TBlockingCall::csDone;
            GCallChanged.notify_all();
        },
        Qt::QueuedConnection);
    notice.reset(); // the queued functor holds the last reference

    lk.lock();
    GCallChanged.wait(lk, [&] {
        return call->Stage == TBlockingCall::csDone || call->Stage == TBlockingCall::csDropped ||
               (call->Stage == TBlockingCall::csPending && state->Revoked);
    });
    // Revoked while still queued: the main thread will find it dropped.
    if (call->Stage == TBlockingCall::csPending)
        call->Stage = TBlockingCall::csDropped;
    --GWaiting;
    const bool ran = call->Stage == TBlockingCall::csDone;
    // Taken out under the lock: the exception is then this thread's alone, whenever the
    // main thread lets go of the call.
    const std::exception_ptr error = std::exchange(call->Error, nullptr);
    lk.unlock();
    if (error)
        std::rethrow_exception(error);
    return ran;
}

void QueueToMainThread(const TLifetimeToken& Owner, std::function<void()> Proc)
{
    const std::shared_ptr<TLifetimeState>& state = TMainThreadCalls::State(Owner);
    QCoreApplication* app = QCoreApplication::instance();
    if (OnMainThread() || !app) {
        RunHere(*state, Proc);
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [state, Proc = std::move(Proc)] {
            {
                std::lock_guard g(GCallLock);
                if (!EnterLocked(*state))
                    return;
            }
            // Nothing may leave a queued procedure: no one is there to catch it.
            try {
                Proc();
            } catch (const std::exception& e) {
                qWarning("A procedure queued to the main thread raised: %s", e.what());
            } catch (...) {
                qWarning("A procedure queued to the main thread raised an exception");
            }
            Leave(*state);
        },
        Qt::QueuedConnection);
}

void RunInMainThread(const std::function<void()>& Proc)
{
    RunInMainThread(Unbound(), Proc);
}

void QueueToMainThread(std::function<void()> Proc)
{
    QueueToMainThread(Unbound(), std::move(Proc));
}

int MainThreadCallsWaiting()
{
    std::lock_guard lk(GCallLock);
    return GWaiting;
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
    // Not joined: it holds only the command line.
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
