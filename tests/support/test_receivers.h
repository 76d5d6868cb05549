#pragma once

// Loopback servers that record what the program sends, each a python3 process over a
// folder of its own: an HTTP and HTTPS receiver (http_receiver.py), an SMTP sink on
// aiosmtpd (smtp_sink.py) and an FTP server on pyftpdlib (ftp_server.py). Certificates
// come from TestTlsCa in the same folder. Each server ends with its object.
//
// Threading: the objects belong to the test's thread; the servers run in their own processes.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// The common part: a temporary folder, the CA in it, the script started over it.
class TTestPyServer
{
public:
    virtual ~TTestPyServer();
    QString Dir() const { return FDir.path(); }
    // One CA for every server of the process, so a test can trust them all at once.
    static QString CaDir();
    static QString CaFile() { return CaDir() + "/ca.pem"; }
    static QString OtherCaFile() { return CaDir() + "/other.pem"; }

protected:
    // Starts the script with the arguments, and waits for <dir>/ports; its numbers go to FPorts.
    bool StartScript(const QString& AScript, const QStringList& AArgs);
    QList<int> FPorts;
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FProcess;
};

class THttpReceiver : public TTestPyServer
{
public:
    struct TRequest
    {
        QByteArray Method;
        QByteArray Path; // with its query
        bool Tls = false;
        QMap<QByteArray, QByteArray> Headers; // names in lower case
        QByteArray Body;
    };

    bool Start();
    QString Url(const QString& APath) const;      // http://127.0.0.1:<port><path>
    QString HttpsUrl(const QString& APath) const; // https://127.0.0.1:<port><path>
    int Port() const { return FPorts.value(0); }
    int TlsPort() const { return FPorts.value(1); }

    // Requests received so far, in order of arrival.
    QList<TRequest> Requests() const;
    // Waits until at least ACount requests arrived.
    bool WaitForRequests(int ACount, int ATimeoutMs = 10000) const;
    void ClearRequests();
    // Paths starting with APrefix get this answer (after ADelayMs); added after earlier rules.
    void Answer(const QString& APrefix, int AStatus, const QByteArray& ABody = "ok", int ADelayMs = 0);
    void ClearAnswers();
    // Exact routes over the answers above: keys "<host> <path>" or "<path>" (host without
    // port, path without query); values {"status", "body", "pad", "delay" (s), "location", "type"};
    // with routes set, any other path answers 404.
    void SetRoutes(const QJsonObject& ARoutes);
    static QJsonObject Route(const QString& ABody, int AStatus = 200);
    // While stalled, requests are recorded but not answered.
    void SetStalled(bool AValue);
    int OpenNow() const;
    int OpenMost() const;

private:
    QByteArray FRules = "[]";
};

class TSmtpSink : public TTestPyServer
{
public:
    struct TMail
    {
        QByteArray From;          // envelope sender
        QList<QByteArray> To;     // envelope recipients
        QByteArray Raw;           // the message as received
        QString Subject;          // decoded
        QString Body;             // decoded text
        QMap<QByteArray, QString> Headers; // decoded, names in lower case
        bool Tls = false;         // the session ran encrypted
        QByteArray Login;         // the user that logged in, empty without AUTH
    };
    // AStartTls: the plain port offers STARTTLS (and AUTH only after it). Ports: plain,
    // TLS from the start, and one plain port that never offers STARTTLS.
    bool Start(const QByteArray& AUser = "mailer", const QByteArray& APassword = "secret");
    int PlainPort() const { return FPorts.value(0); }
    int TlsPort() const { return FPorts.value(1); }
    int NoTlsPort() const { return FPorts.value(2); }
    QList<TMail> Mails() const;
    bool WaitForMails(int ACount, int ATimeoutMs = 10000) const;
    // The AUTH commands received so far, as "AUTH <port>" lines.
    QStringList AuthCommands() const;
};

class TFtpTestServer : public TTestPyServer
{
public:
    bool Start(const QByteArray& AUser = "ftpuser", const QByteArray& APassword = "ftp-secret");
    int Port() const { return FPorts.value(0); }
    QString Home() const { return FDir.path() + "/home"; }
};
