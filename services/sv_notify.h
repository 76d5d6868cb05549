#pragma once

// Notifications of trouble by e-mail and HTTP: server, silence and error messages go to
// the subscribers of the HTTP request list. At most 20 messages are sent at a time (a
// pool of sender threads); the rest wait in a bounded queue, and what it cannot take is
// counted and logged once per episode. Every failure is logged as an error that sends
// no notification. Also SendEmail, the mail client the settings' test mail uses.
#include "foundation/sv_services.h"

#include <QString>

#include <stdexcept>

struct TEmailParams
{
    QString EmailSubject;
    QString EmailFrom;
    QString EmailHost;
    int EmailPort = 25;
    QString EmailUser;
    QString EmailPassword;
    bool EmailUseTLS = false;
};

class ENotifyError : public std::runtime_error
{
public:
    explicit ENotifyError(const QString& AText) : std::runtime_error(AText.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

// Main thread. Queues AText for the subscribers of AKind (nothing with bHTTPOn off or no
// enabled subscriber); never waits for a server.
void SendNotification(const QString& AText, TNotificationKind AKind);
// Any thread. One mail to each comma-separated recipient over one connection; raises
// ENotifyError ("E-mail authentication error." for a refused login).
void SendEmail(const QString& ARecipients, const QString& ABody, const TEmailParams& AParams);
// Main thread. The seven e-mail settings of the player settings.
void LoadEmailParams(TEmailParams& AParams);

// Close: waiting messages are dropped and sends abort; waits up to ATimeoutMs. Returns
// how many messages were not sent.
int ShutdownNotifications(int ATimeoutMs);

// For tests. Any thread.
void SetEmailImplicitTlsPort(int APort); // 465 unless set
bool WaitNotificationsIdle(int ATimeoutMs);
constexpr int NotifyMaxInFlight = 20;
constexpr int NotifyMaxWaiting = 100;
