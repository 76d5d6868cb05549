#pragma once

// An FTP session on libcurl: uploads, a name listing and deletes on one connection
// (libcurl keeps it between the calls), binary transfers, passive or active mode.
// Error texts never hold the password.
//
// Threading: a session belongs to one thread; several sessions may run at once.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

struct TNetFtpOptions
{
    QString Host;
    int Port = 21;
    QString User;
    QString Password;
    bool Passive = true;
    int ConnectTimeoutMs = 8000;
    int TransferTimeoutMs = 10000; // each command or transfer, as a whole
    const std::atomic<bool>* Abort = nullptr; // polled: true ends the transfer
};

class TNetFtpSession
{
public:
    explicit TNetFtpSession(const TNetFtpOptions& AOptions);
    ~TNetFtpSession();
    TNetFtpSession(const TNetFtpSession&) = delete;
    TNetFtpSession& operator=(const TNetFtpSession&) = delete;

    // ADir: the folder to change to first, relative to the login folder ("/..." from the
    // root); empty for the login folder. Each call returns false on failure (ErrorText).
    bool Upload(const QString& ADir, const QString& AName, const QByteArray& AData);
    bool List(const QString& ADir, QStringList& ANames);
    bool Delete(const QString& ADir, const QString& AName);
    QString ErrorText() const { return FError; }

private:
    QByteArray Url(const QString& ADir, const QString& AName) const;
    void* Begin(const QByteArray& AUrl); // the handle reset and set up for one command
    bool Perform(const char* AWhat);

    TNetFtpOptions FO;
    void* FCurl = nullptr;
    QString FError;
};
