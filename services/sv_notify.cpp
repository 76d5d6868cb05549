// Notifications by e-mail and HTTP, sent by a bounded pool of sender threads.
#include "services/sv_notify.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/tdatetime.h"
#include "platform/net/net_http.h"
#include "platform/net/net_smtp.h"
#include "platform/sys/sys_thread.h"
#include "services/sv_export.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <thread>

namespace {

// Sends notifications by mail or HTTP GET to the subscribers in the HTTP request list.
// SendNotification copies the text, the entries and the mail settings into one message on the main
// thread, and Post queues it, so the sender threads need no player settings of their own. Detached
// threads, started on demand, take the messages from the front of the queue, and Deliver works
// through the entries of each. One lock guards the queue and the counters, and one condition
// variable wakes the senders as well as the shutdown and idle waits.
struct TNotifyEntry
{
    bool Enabled = false;
    bool NotifyErrors = false, NotifyServer = false, NotifySilence = false;
    int HttpEncoding = 0;
    QString Url;
};

// Complete in itself: a settings change after queuing does not reach a message that is already
// waiting.
struct TNotifyMessage
{
    TNotificationKind Kind = nkError;
    QString Text;
    QList<TNotifyEntry> Entries;
    QString UserAgent;
    TEmailParams Email;
    TDateTime Time = 0;
};

// Tells only whether the entry wants this kind; callers test Enabled separately.
bool Subscribes(const TNotifyEntry& AEntry, TNotificationKind AKind)
{
    switch (AKind) {
    case nkServer:
        return AEntry.NotifyServer;
    case nkSilence:
        return AEntry.NotifySilence;
    case nkError:
        return AEntry.NotifyErrors;
    }
    return false;
}

QString KindWord(TNotificationKind AKind)
{
    // Indexed by the numeric value of the kind, so the order must follow the enum. A value outside
    // 0 to 2 gives "error".
    static const char* const words[] = {"server", "silence", "error"};
    return QLatin1String(words[int(AKind) >= 0 && int(AKind) < 3 ? int(AKind) : 2]);
}

// Atomic because SendEmail reads it on any thread while a test may set it.
std::atomic<int> GImplicitTlsPort{465};

void SendHttp(const TNotifyMessage& AMsg, const TNotifyEntry& AEntry, const std::atomic<bool>& AAbort)
{
    QString url = AEntry.Url;
    // The kind goes in before the text, so a "%msgtype" that occurs inside the message text is not
    // replaced.
    url.replace(QLatin1String("%msgtype"), KindWord(AMsg.Kind), Qt::CaseSensitive);
    // Encoding 0 sends UTF-8; every other value sends the bytes of the ANSI code page. The choice
    // is made before the URL encoding, which works on bytes.
    const QByteArray bytes = AEntry.HttpEncoding == 0 ? AMsg.Text.toUtf8() : AnsiEncode(AMsg.Text);
    url.replace(QLatin1String("%msgtext"), UrlEncodeAnsi(bytes), Qt::CaseSensitive);
    TNetHttpOptions o;
    url = OutgoingHttpRequest(url, AMsg.UserAgent, AAbort, o);
    const TNetHttpResult r = NetHttpGet(url, o);
    // A status from 1 to 399 counts as delivered even when the client reports it as an error, so a
    // redirect answer such as 302 is not logged as a failure.
    if (r.Ok() || (r.Error == netErrStatus && r.Status > 0 && r.Status < 400))
        return;
    throw ENotifyError(r.ErrorText);
}

// The pool: one queue, up to NotifyMaxInFlight threads taking messages from it.
struct TNotifier
{
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TNotifyMessage> Waiting; // guarded by Lock
    int Threads = 0;                    // guarded by Lock
    int Idle = 0;                       // guarded by Lock
    int Busy = 0;                       // guarded by Lock
    int DroppedInEpisode = 0;           // guarded by Lock
    bool Stopping = false;              // guarded by Lock
    std::atomic<bool> Abort{false};

    void Post(TNotifyMessage AMsg)
    {
        std::unique_lock g(Lock);
        if (Stopping)
            return;
        // Waiting messages alone count here, not those being sent: with 20 in progress and 100
        // waiting, the next one is dropped.
        if (int(Waiting.size()) >= NotifyMaxWaiting) {
            ++DroppedInEpisode; // logged when the queue has drained
            return;
        }
        Waiting.push_back(std::move(AMsg));
        // A thread is added only when the idle ones cannot cover the queue. The first message
        // finds 1 waiting and 0 idle and starts one; with 2 idle threads and 1 waiting none is
        // started.
        if (int(Waiting.size()) > Idle && Threads < NotifyMaxInFlight) {
            ++Threads;
            std::thread([this] { Run(); }).detach(); // the pool is never freed (Notifier())
        }
        // Unlocked before the notify so that the woken thread does not run straight into a held
        // lock.
        g.unlock();
        Changed.notify_one();
    }

    void Run()
    {
        TThread::NameThreadForDebugging(QStringLiteral("Notification"));
        std::unique_lock g(Lock);
        for (;;) {
            // Counted up before the wait and down after it, both under Lock, so Post sees how many
            // threads can still take a message.
            ++Idle;
            Changed.wait(g, [&] { return Stopping || !Waiting.empty(); });
            --Idle;
            // Tested before the queue is touched: a stop also ends the wait with an empty queue,
            // where front() would be undefined.
            if (Stopping)
                break;
            TNotifyMessage msg = std::move(Waiting.front());
            Waiting.pop_front();
            ++Busy;
            // The lock is released while sending, since a slow server would otherwise block Post
            // on the main thread and the other senders.
            g.unlock();
            Deliver(msg);
            g.lock();
            --Busy;
            // An episode of drops ends when a sender finishes and finds nothing waiting; the count
            // is then logged once and starts again at 0.
            if (Waiting.empty() && DroppedInEpisode > 0) {
                ReportErrorNoNotify(QStringLiteral("Notifications dropped: %1").arg(DroppedInEpisode));
                DroppedInEpisode = 0;
            }
            // Wakes WaitNotificationsIdle, whose condition depends on Busy.
            Changed.notify_all();
        }
        // Still under Lock: ShutdownNotifications waits for this count to reach 0.
        --Threads;
        Changed.notify_all();
    }

    void Deliver(const TNotifyMessage& AMsg)
    {
        // The entries are served one after the other on this thread. Each failure is caught inside
        // the loop, so one dead server does not keep the later entries from their message.
        for (int n = 0; n < AMsg.Entries.size() && !Abort; ++n) {
            const TNotifyEntry& e = AMsg.Entries[n];
            if (!e.Enabled || !Subscribes(e, AMsg.Kind))
                continue;
            try {
                if (!e.Url.contains(QLatin1Char(':')) && e.Url.contains(QLatin1Char('@'))) {
                    const QString body = QStringLiteral("[%1 %2] ")
                                             .arg(DateTimeToQt(AMsg.Time).toString(LocaleShortDateFormat()),
                                                  DateTimeToQt(AMsg.Time).toString(LocaleLongTimeFormat())) +
                                         AMsg.Text;
                    SendEmail(e.Url, body, AMsg.Email);
                } else {
                    SendHttp(AMsg, e, Abort);
                }
            } catch (const std::exception& ex) {
                // Once Abort is set, a failure is the expected result of closing and is not
                // logged.
                if (!Abort)
                    ReportErrorNoNotify(QStringLiteral("Notification (#%1) error: %2")
                                            .arg(n + 1)
                                            .arg(QString::fromStdString(ex.what())));
            }
        }
    }
};

TNotifier& Notifier()
{
    // Never freed: detached sender threads may still be ending at exit.
    static TNotifier* notifier = new TNotifier;
    return *notifier;
}

} // namespace

void SendNotification(const QString& AText, TNotificationKind AKind)
{
    const TPlayerIni* ps = PlayerIni();
    // Without settings, or with the HTTP requests switched off, mail subscribers get nothing
    // either, as they stand in the same list.
    if (!ps || !ps->bHTTPOn)
        return;
    const THTTPRequests* list = ps->GetHTTPReq();
    if (!list)
        return;
    TNotifyMessage msg;
    bool any = false;
    for (int i = 0; i < list->Count(); ++i) {
        const THTTPRequest* r = list->GetItem(i);
        TNotifyEntry e{r->Enabled, r->NotifyErrors, r->NotifyServer, r->NotifySilence, r->HttpEncoding, r->URL};
        any = any || (e.Enabled && Subscribes(e, AKind));
        // Entries that will be skipped are copied too, so that the number in Deliver's error line
        // is the position in the user's list.
        msg.Entries << e;
    }
    if (!any)
        return;
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    msg.Kind = AKind;
    // All three values go into one arg() call, which replaces in a single pass: a "%2" inside
    // AText stays as it is.
    msg.Text = QStringLiteral("%1 (Profile: %2, instance: %3)")
                   .arg(AText, QFileInfo(GetCurrentProfileFileName()).completeBaseName(), program);
    msg.UserAgent = ps->HTTPRequestUserAgent;
    LoadEmailParams(msg.Email);
    msg.Time = AdjustedNow();
    Notifier().Post(std::move(msg));
}

void SendEmail(const QString& ARecipients, const QString& ABody, const TEmailParams& AParams)
{
    TNetSmtpOptions o;
    o.Host = AParams.EmailHost;
    o.Port = AParams.EmailPort;
    o.User = AParams.EmailUser;
    o.Password = AParams.EmailPassword;
    // A login never goes in clear: with a user name TLS is required whatever the box
    // says (from the start on the implicit-TLS port, else STARTTLS). Without one,
    // STARTTLS is used when the server offers it.
    const bool login = !AParams.EmailUser.isEmpty();
    o.UseTls = AParams.EmailUseTLS || login;
    o.TryTls = !o.UseTls;
    o.ImplicitTlsPort = GImplicitTlsPort;
    TNetSmtpSession session(o);
    TNetSmtpMessage m;
    m.FromName = QStringLiteral("Selvantro");
    m.FromAddress = AParams.EmailFrom;
    m.Subject = AParams.EmailSubject;
    m.Body = ABody;
    for (const QString& part : ARecipients.split(QLatin1Char(','))) {
        const QString to = part.trimmed();
        if (to.isEmpty())
            continue;
        // The first failure ends the loop by an exception: earlier recipients have been served,
        // later ones are not tried.
        if (!session.Send(m, to)) {
            if (session.Error() == smtpErrAuth)
                throw ENotifyError(QStringLiteral("E-mail authentication error."));
            if (session.Error() == smtpErrNoTls)
                throw ENotifyError(login ? QStringLiteral("The server offers no encryption (STARTTLS); the password "
                                                          "was not sent and no mail went out.")
                                         : QStringLiteral("The server offers no encryption (STARTTLS); no mail went out."));
            throw ENotifyError(session.ErrorText());
        }
    }
}

void LoadEmailParams(TEmailParams& AParams)
{
    const TPlayerIni* ps = PlayerIni();
    // Without settings AParams keeps what it had, for a fresh struct its defaults such as port 25.
    if (!ps)
        return;
    AParams.EmailSubject = ps->EmailSubject;
    AParams.EmailFrom = ps->EmailFrom;
    AParams.EmailHost = ps->EmailHost;
    AParams.EmailPort = ps->EmailPort;
    AParams.EmailUser = ps->EmailUser;
    AParams.EmailPassword = ps->EmailPassword;
    AParams.EmailUseTLS = ps->EmailUseTLS;
}

int ShutdownNotifications(int ATimeoutMs)
{
    TNotifier& n = Notifier();
    std::unique_lock g(n.Lock);
    // The waiting messages and those being sent (their transfers abort) are not sent.
    int notSent = int(n.Waiting.size()) + n.Busy;
    // Counted above before the queue is emptied: 3 waiting and 2 being sent return 5.
    n.Waiting.clear();
    n.Stopping = true;
    n.Abort = true;
    n.Changed.notify_all();
    // The wait releases Lock, which the senders need to leave Run; it ends early when the last of
    // them has counted itself out.
    n.Changed.wait_for(g, std::chrono::milliseconds(std::max(0, ATimeoutMs)), [&] { return n.Threads == 0; });
    // Later messages are taken again (tests run several sequences in one process).
    n.Stopping = false;
    n.Abort = false;
    return notSent;
}

void SetEmailImplicitTlsPort(int APort)
{
    GImplicitTlsPort = APort;
}

bool WaitNotificationsIdle(int ATimeoutMs)
{
    TNotifier& n = Notifier();
    std::unique_lock g(n.Lock);
    return n.Changed.wait_for(g, std::chrono::milliseconds(ATimeoutMs),
                              [&] { return n.Waiting.empty() && n.Busy == 0; });
}
