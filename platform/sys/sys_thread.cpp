#include "platform/sys/sys_thread.h"

#include <QtDebug>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

TThread::TThread(const QString& Name) : FName(Name) {}

TThread::~TThread()
{
    if (FStarted && !Finished() && !FreeOnTerminate)
        TerminateAndWait();
}

void TThread::Start()
{
    if (FStarted.exchange(true))
        return;
    // Detached: the end of the thread is known through FFinishedEvent, which also
    // lets a free-on-terminate thread delete itself.
    std::thread(&TThread::Run, this).detach();
}

void TThread::Run(TThread* self)
{
    if (!self->FName.isEmpty())
        NameThreadForDebugging(self->FName);
    try {
        self->Execute();
    } catch (const std::exception& e) {
        self->FFatalException = QString::fromLocal8Bit(e.what());
    } catch (...) {
        self->FFatalException = QStringLiteral("unknown exception");
    }
    if (!self->FFatalException.isEmpty())
        qWarning("Thread \"%s\" ended by an exception: %s", qPrintable(self->FName), qPrintable(self->FFatalException));
    const bool freeIt = self->FreeOnTerminate;
    // Once the event is set, a waiter may free the object: nothing below touches it
    // unless it frees itself.
    const std::shared_ptr<TEvent> finished = self->FFinishedEvent;
    finished->SetEvent();
    if (freeIt)
        delete self;
}

TWaitResult TThread::WaitFor(int Timeout)
{
    if (!FStarted)
        return wrSignaled;
    return FFinishedEvent->WaitFor(Timeout);
}

void TThread::TerminateAndWait()
{
    Terminate();
    WaitFor();
}

QString TThread::FatalException() const
{
    return Finished() ? FFatalException : QString();
}

void TThread::NameThreadForDebugging(const QString& Name)
{
    QByteArray n = Name.toUtf8();
    n.truncate(15);
    pthread_setname_np(pthread_self(), n.constData());
}

bool TThread::IsMainThread()
{
    return gettid() == getpid();
}

bool TThread::RaiseToRealTime(int APriority)
{
    sched_param param{};
    param.sched_priority = APriority;
    // pthread_setschedparam would not take SCHED_RESET_ON_FORK; 0 is the calling thread.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}
