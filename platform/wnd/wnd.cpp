#include "platform/wnd/wnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// One mutex guards the registry, every window's queues and the senders' requests.
// It is held only for short bookkeeping, never while a handler runs. A sender
// waiting across threads sleeps on one condition variable that every change a
// sender may care about (answer, freed window, closing, a request for the sender's
// own thread) wakes.

namespace {

struct TPosted
{
    UINT Msg;
    WPARAM W;
    LPARAM L;
    int64_t Origin = 0;
};

struct TSendRequest
{
    UINT Msg;
    WPARAM W;
    LPARAM L;
    int64_t Origin = 0;
    LRESULT Result = 0;
    bool Done = false;
};

class TWndReceiver final : public QObject
{
public:
    explicit TWndReceiver(HWND wnd) : FWnd(wnd) {}
    int Depth = 0; // > 0 while this object delivers a message (it must not be deleted then)

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void Drain();
    HWND FWnd;
};

struct TWndRec
{
    HWND Handle = 0;
    std::thread::id Owner;
    TWndReceiver* Receiver = nullptr; // lives on the owner thread; nulled (under the lock) before it goes
    TWndHandler Handler;              // fixed after creation; called only on the owner thread
    bool Alive = true;
    bool WakePending = false; // a wake event is on its way to the receiver
    // Posted messages: a ring that grows rarely, so posting seldom allocates.
    std::vector<TPosted> Ring = std::vector<TPosted>(32);
    size_t Head = 0, Count = 0;
    std::vector<std::shared_ptr<TSendRequest>> Sent;
    std::map<UINT_PTR, int> Timers; // window timer id -> Qt timer id; owner thread only

    void Push(const TPosted& m)
    {
        if (Count == Ring.size()) {
            std::vector<TPosted> bigger(Ring.size() * 2);
            for (size_t i = 0; i < Count; ++i)
                bigger[i] = Ring[(Head + i) % Ring.size()];
            Ring.swap(bigger);
            Head = 0;
        }
        Ring[(Head + Count) % Ring.size()] = m;
        ++Count;
    }
    TPosted Pop()
    {
        const TPosted m = Ring[Head];
        Head = (Head + 1) % Ring.size();
        --Count;
        return m;
    }
};

// Never destroyed: threads that are never joined (the sound library's) post messages
// until the process ends, after the static destructors have run.
std::mutex& GLock = *new std::mutex;
std::condition_variable& GSendChanged = *new std::condition_variable;
std::unordered_map<HWND, std::shared_ptr<TWndRec>>& GWindows = *new std::unordered_map<HWND, std::shared_ptr<TWndRec>>;
std::atomic<HWND> GNextHandle{0x1000};
std::atomic<bool> GClosing{false};

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

std::shared_ptr<TWndRec> FindLocked(HWND wnd)
{
    const auto it = GWindows.find(wnd);
    return it == GWindows.end() ? nullptr : it->second;
}

// Under GLock.
void WakeLocked(TWndRec& rec)
{
    if (rec.WakePending || !rec.Receiver)
        return;
    rec.WakePending = true;
    QCoreApplication::postEvent(rec.Receiver, new QEvent(WakeEventType));
}

// The origin of the message the calling thread's handler is answering (0: none).
thread_local int64_t GCurrentOrigin = 0;

LRESULT CallHandler(TWndRec& rec, UINT msg, WPARAM w, LPARAM l, int64_t origin = 0)
{
    struct TOriginScope
    {
        int64_t Saved;
        explicit TOriginScope(int64_t o) : Saved(GCurrentOrigin) { GCurrentOrigin = o; }
        ~TOriginScope() { GCurrentOrigin = Saved; }
    } scope(origin);
    bool handled = true;
    try {
        const LRESULT r = rec.Handler(msg, w, l, handled);
        return handled ? r : 0;
    } catch (const std::exception& e) {
        qWarning("Message window %#llx: message %#x raised: %s", static_cast<unsigned long long>(rec.Handle), msg,
                 e.what());
    } catch (...) {
        qWarning("Message window %#llx: message %#x raised an exception", static_cast<unsigned long long>(rec.Handle),
                 msg);
    }
    return 0;
}

// Answers one request sent to `rec` from another thread: on the owner thread, with
// the lock held on entry and exit; the handler itself runs unlocked.
void AnswerSent(std::unique_lock<std::mutex>& lk, const std::shared_ptr<TWndRec>& rec,
                const std::shared_ptr<TSendRequest>& req)
{
    lk.unlock();
    const LRESULT r = CallHandler(*rec, req->Msg, req->W, req->L, req->Origin);
    lk.lock();
    req->Result = r;
    req->Done = true;
    GSendChanged.notify_all();
}

// Under GLock: a window of this thread with a request from another thread waiting.
std::shared_ptr<TWndRec> FindSentForThreadLocked(std::thread::id me)
{
    for (const auto& [h, rec] : GWindows)
        if (rec->Owner == me && !rec->Sent.empty())
            return rec;
    return nullptr;
}

bool TWndReceiver::event(QEvent* e)
{
    if (e->type() != WakeEventType)
        return QObject::event(e);
    ++Depth;
    Drain();
    --Depth;
    return true;
}

void TWndReceiver::timerEvent(QTimerEvent* e)
{
    std::shared_ptr<TWndRec> rec;
    {
        std::lock_guard lk(GLock);
        rec = FindLocked(FWnd);
    }
    if (!rec)
        return;
    for (const auto& [id, qtId] : rec->Timers)
        if (qtId == e->timerId()) {
            const UINT_PTR timerId = id;
            ++Depth;
            CallHandler(*rec, WM_TIMER, timerId, 0);
            --Depth;
            return;
        }
}

// Sent requests first, then the posted messages that were queued when the drain
// began; later ones wait for the next wake, so a flood cannot starve the loop.
void TWndReceiver::Drain()
{
    std::unique_lock lk(GLock);
    std::shared_ptr<TWndRec> rec = FindLocked(FWnd);
    if (!rec)
        return;
    rec->WakePending = false;
    size_t budget = rec->Count;
    for (;;) {
        if (!rec->Alive)
            return;
        if (!rec->Sent.empty()) {
            auto req = rec->Sent.front();
            rec->Sent.erase(rec->Sent.begin());
            AnswerSent(lk, rec, req);
            continue;
        }
        if (budget == 0 || rec->Count == 0)
            break;
        --budget;
        const TPosted m = rec->Pop();
        lk.unlock();
        CallHandler(*rec, m.Msg, m.W, m.L, m.Origin);
        lk.lock();
    }
    if (rec->Count > 0)
        WakeLocked(*rec);
}

void DeleteReceiver(TWndReceiver* r, std::thread::id owner)
{
    if (!r)
        return;
    if (owner == std::this_thread::get_id() && r->Depth == 0)
        delete r;
    else
        r->deleteLater();
}

// The timer routines run on the owner thread, where the receiver is deleted: once
// read under the lock it stays valid for the call.
void StartTimerHere(HWND wnd, UINT_PTR id, UINT elapse)
{
    std::shared_ptr<TWndRec> rec;
    TWndReceiver* receiver;
    {
        std::lock_guard lk(GLock);
        rec = FindLocked(wnd);
        if (!rec || !rec->Receiver)
            return;
        receiver = rec->Receiver;
    }
    const auto it = rec->Timers.find(id);
    if (it != rec->Timers.end())
        receiver->killTimer(it->second);
    const int qtId = receiver->startTimer(std::max<UINT>(elapse, 1), Qt::PreciseTimer);
    if (qtId)
        rec->Timers[id] = qtId;
    else
        rec->Timers.erase(id);
}

bool StopTimerHere(HWND wnd, UINT_PTR id)
{
    std::shared_ptr<TWndRec> rec;
    TWndReceiver* receiver;
    {
        std::lock_guard lk(GLock);
        rec = FindLocked(wnd);
        if (!rec || !rec->Receiver)
            return false;
        receiver = rec->Receiver;
    }
    const auto it = rec->Timers.find(id);
    if (it == rec->Timers.end())
        return false;
    receiver->killTimer(it->second);
    rec->Timers.erase(it);
    return true;
}

} // namespace

HWND AllocateHWnd(TWndHandler Handler)
{
    // Once the main loop has ended nothing answers the main thread's windows: from
    // then on the program is closing, whether or not its shutdown said so earlier.
    static std::once_flag quitHooked;
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
        std::call_once(quitHooked, [app] {
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { SetApplicationClosing(); });
        });
    auto rec = std::make_shared<TWndRec>();
    rec->Handle = GNextHandle.fetch_add(1);
    rec->Owner = std::this_thread::get_id();
    rec->Handler = std::move(Handler);
    rec->Receiver = new TWndReceiver(rec->Handle);
    std::lock_guard lk(GLock);
    GWindows.emplace(rec->Handle, rec);
    return rec->Handle;
}

void DeallocateHWnd(HWND Wnd)
{
    std::shared_ptr<TWndRec> rec;
    TWndReceiver* receiver;
    {
        std::lock_guard lk(GLock);
        const auto it = GWindows.find(Wnd);
        if (it == GWindows.end())
            return;
        rec = it->second;
        GWindows.erase(it);
        rec->Alive = false;
        rec->Sent.clear();
        rec->Count = 0;
        receiver = rec->Receiver;
        rec->Receiver = nullptr;
        GSendChanged.notify_all();
    }
    // The receiver's timers and pending wake events go with it.
    DeleteReceiver(receiver, rec->Owner);
}

bool IsWindow(HWND Wnd)
{
    std::lock_guard lk(GLock);
    return GWindows.count(Wnd) != 0;
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return PostMessageFrom(Wnd, Msg, wParam, lParam, 0);
}

bool PostMessageFrom(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, int64_t Origin)
{
    std::lock_guard lk(GLock);
    const auto it = GWindows.find(Wnd);
    if (it == GWindows.end())
        return false;
    TWndRec& rec = *it->second;
    rec.Push({Msg, wParam, lParam, Origin});
    WakeLocked(rec);
    return true;
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return SendMessageFrom(Wnd, Msg, wParam, lParam, 0);
}

int64_t MessageOrigin()
{
    return GCurrentOrigin;
}

LRESULT SendMessageFrom(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam, int64_t Origin)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lk(GLock);
    std::shared_ptr<TWndRec> rec = FindLocked(Wnd);
    if (!rec)
        return 0;
    if (rec->Owner == me) {
        lk.unlock();
        return CallHandler(*rec, Msg, wParam, lParam, Origin);
    }
    if (GClosing)
        return 0;
    auto req = std::make_shared<TSendRequest>(TSendRequest{Msg, wParam, lParam, Origin});
    rec->Sent.push_back(req);
    WakeLocked(*rec);
    GSendChanged.notify_all(); // the owner may itself be waiting in SendMessage
    while (!req->Done) {
        if (!rec->Alive || GClosing) {
            auto& sent = rec->Sent;
            sent.erase(std::remove(sent.begin(), sent.end(), req), sent.end());
            return 0;
        }
        if (auto mine = FindSentForThreadLocked(me)) {
            auto in = mine->Sent.front();
            mine->Sent.erase(mine->Sent.begin());
            AnswerSent(lk, mine, in);
            continue;
        }
        GSendChanged.wait(lk);
    }
    return req->Result;
}

UINT_PTR SetTimer(HWND Wnd, UINT_PTR IDEvent, UINT Elapse)
{
    if (IDEvent == 0)
        return 0;
    std::unique_lock lk(GLock);
    const auto rec = FindLocked(Wnd);
    if (!rec || !rec->Receiver)
        return 0;
    if (rec->Owner == std::this_thread::get_id()) {
        lk.unlock();
        StartTimerHere(Wnd, IDEvent, Elapse);
    } else {
        QMetaObject::invokeMethod(
            rec->Receiver, [Wnd, IDEvent, Elapse] { StartTimerHere(Wnd, IDEvent, Elapse); }, Qt::QueuedConnection);
    }
    return IDEvent;
}

bool KillTimer(HWND Wnd, UINT_PTR IDEvent)
{
    std::unique_lock lk(GLock);
    const auto rec = FindLocked(Wnd);
    if (!rec || !rec->Receiver)
        return false;
    if (rec->Owner == std::this_thread::get_id()) {
        lk.unlock();
        return StopTimerHere(Wnd, IDEvent);
    }
    QMetaObject::invokeMethod(
        rec->Receiver, [Wnd, IDEvent] { StopTimerHere(Wnd, IDEvent); }, Qt::QueuedConnection);
    return true;
}

void SetApplicationClosing(bool Closing)
{
    std::lock_guard lk(GLock);
    GClosing = Closing;
    GSendChanged.notify_all();
}

bool ApplicationClosing()
{
    return GClosing;
}
