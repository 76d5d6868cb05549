#pragma once

// An SMTP session on libcurl: plain-text messages, one per recipient, over one
// connection (libcurl keeps it between the sends). With TLS on, the implicit-TLS port
// (465) speaks TLS from the start and every other port must offer STARTTLS: there is no
// fall-back to plain text. TLS 1.2 or newer, certificates verified (NetCaFile).
// Header values holding CR or LF are refused; the subject is sent as encoded words
// when it is not ASCII; the body goes in base64 with CR LF line ends.
//
// Threading: a session belongs to one thread; several sessions may run at once.
#include <QString>

#include <atomic>

struct TNetSmtpOptions
{
    QString Host;
    int Port = 25;
    QString User; // no login when empty
    QString Password;
    bool UseTls = false;
    // Without UseTls: STARTTLS when the server offers it, plain text otherwise.
    bool TryTls = false;
    int ImplicitTlsPort = 465;
    int ConnectTimeoutMs = 15000;
    int TimeoutMs = 60000; // each message, as a whole
    const std::atomic<bool>* Abort = nullptr;
};

struct TNetSmtpMessage
{
    QString FromName;
    QString FromAddress;
    QString Subject;
    QString Body; // plain text; any line ends
};

// smtpErrNoTls: TLS was required and the server offers no STARTTLS; nothing more was sent.
enum TNetSmtpError : int { smtpOk = 0, smtpErrAuth, smtpErrHeader, smtpErrFailed, smtpErrNoTls };

class TNetSmtpSession
{
public:
    explicit TNetSmtpSession(const TNetSmtpOptions& AOptions);
    ~TNetSmtpSession();
    TNetSmtpSession(const TNetSmtpSession&) = delete;
    TNetSmtpSession& operator=(const TNetSmtpSession&) = delete;

    // Sends AMessage to ARecipient alone; false on failure (Error, ErrorText).
    bool Send(const TNetSmtpMessage& AMessage, const QString& ARecipient);
    int Error() const { return FError; }
    // The client's text and the server's last reply; never the password.
    QString ErrorText() const { return FErrorText; }

private:
    TNetSmtpOptions FO;
    void* FCurl = nullptr;
    int FError = smtpOk;
    QString FErrorText;
};

// The message's text as sent: headers, a blank line, the base64 body, CR LF ends.
QByteArray NetSmtpFormatMessage(const TNetSmtpMessage& AMessage, const QString& ARecipient);
