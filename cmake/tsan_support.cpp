// Linked into every program of a ThreadSanitizer build (never into a normal one): what
// the run-time of GCC 12 does not follow, replaced by what it does or explained to it.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <dlfcn.h>
#include <linux/sched.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until it calls exec, the
// child runs in the parent's memory and through the sanitizer's interceptors, on the
// parent thread's own sanitizer state. After that the parent's locks and atomics no
// longer order anything in the sanitizer's view, and every test that has started a
// program reports races that are not there. fork() is intercepted and leaves the parent
// alone; it is what Qt itself does where vfork is not available.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid < 0)
            return -1;
        if (flags & CLONE_PIDFD) {
            const int fd = int(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0)
                return -1;
            *reinterpret_cast<int*>(parentTid) = fd;
        }
        return pid;
    }
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

// libstdc++ takes pthread_mutex_clocklock for std::timed_mutex::try_lock_for; the
// sanitizer does not intercept it, so it misses the lock and reports each unlock as one
// of an unlocked mutex. The same wait, through pthread_mutex_timedlock on the real-time
// clock, which it does intercept.
extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline)
{
    timespec now, real;
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &real);
    long long left = (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    if (left <= 0) {
        const int r = pthread_mutex_trylock(mutex);
        return r == EBUSY ? ETIMEDOUT : r;
    }
    left += real.tv_nsec;
    const timespec until{real.tv_sec + time_t(left / 1000000000LL), long(left % 1000000000LL)};
    return pthread_mutex_timedlock(mutex, &until);
}

// Qt hands a functor to another thread's event loop (QMetaObject::invokeMethod) through
// its event queue's mutex and, for a blocking call, a semaphore: both live in Qt, which
// is built without the sanitizer, so the hand-over is invisible and whatever the functor
// reads or writes is reported as a race with its caller. Our calls reach Qt through this
// stand-in, which wraps the functor in a slot object of its own that states the
// hand-over: released by the caller before posting, acquired by the thread that runs it,
// and released again after the call for a caller that waits for it.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {
class TTsanSlot : public QtPrivate::QSlotObjectBase
{
public:
    TTsanSlot(QtPrivate::QSlotObjectBase* inner, void* waiter) : QSlotObjectBase(&Impl), FInner(inner), FWaiter(waiter)
    {
    }

private:
    QtPrivate::QSlotObjectBase* FInner;
    void* FWaiter; // the blocked caller's key, null when nobody waits

    static void Impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret)
    {
        auto* self = static_cast<TTsanSlot*>(base);
        __tsan_acquire(self);
        switch (which) {
        case Destroy:
            self->FInner->destroyIfLastRef();
            delete self;
            break;
        case Call: {
            void* waiter = self->FWaiter; // the slot is not to be touched after the release
            self->FInner->call(receiver, args);
            if (waiter)
                __tsan_release(waiter);
            __tsan_release(self);
            break;
        }
        case Compare:
            *ret = self->FInner->compare(args);
            break;
        }
    }
};
} // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using TInvoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto next = reinterpret_cast<TInvoke>(
        dlsym(RTLD_NEXT, "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv"));
    char waiter = 0;
    auto* wrapped = new TTsanSlot(slot, type == Qt::BlockingQueuedConnection ? &waiter : nullptr);
    __tsan_release(wrapped);
    __tsan_release(object);
    const bool done = next(object, wrapped, type, ret);
    __tsan_acquire(&waiter);
    return done;
}

// The same for events that our code posts (QCoreApplication::postEvent): released on
// the event before it goes into Qt's queue, acquired when Qt hands the event to its
// receiver (Qt calls its event-notify callbacks first with every event it delivers).
namespace {
bool AcquireDeliveredEvent(void** data)
{
    // {receiver, event, result}. Qt posts inside its own library too (a queued call's event),
    // past the stand-ins below: the receiver stands for the queue that both go through.
    __tsan_acquire(data[0]);
    __tsan_acquire(data[1]);
    return false;            // delivered as usual
}
const bool GEventHook = QInternal::registerCallback(QInternal::EventNotifyCallback, &AcquireDeliveredEvent);
} // namespace

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using TPost = void (*)(QObject*, QEvent*, int);
    static const auto next =
        reinterpret_cast<TPost>(dlsym(RTLD_NEXT, "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi"));
    __tsan_release(event);
    __tsan_release(receiver);
    next(receiver, event, priority);
}
