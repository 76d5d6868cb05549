// A real HTTPS server on loopback for the tests of web clients (tests/support/https_server.py),
// with a throwaway CA made by openssl. Each test writes the routes it needs.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class TTestHttpsServer
{
public:
    struct TRequest
    {
        QString Method, Host, Path, Agent, ContentType; // Path with its query
        QByteArray Body;
    };

    // The certificate's subject names, e.g. "IP:127.0.0.1", "DNS:a.localhost".
    explicit TTestHttpsServer(QStringList ANames = {"IP:127.0.0.1", "DNS:localhost"});
    ~TTestHttpsServer();

    // Makes the CA and the server's certificate, starts the server and waits for its port.
    bool Start();
    int Port() const { return FPort; }
    QString CaFile() const; // for NetSetCaFile
    QString Url(const QString& APath) const; // https://127.0.0.1:<port><path>

    // Keys "<host> <path>" or "<path>"; values made by Reply or with "delay", "location", "pad", "type".
    void SetRoutes(const QJsonObject& ARoutes);
    static QJsonObject Reply(const QString& ABody, int AStatus = 200);
    QList<TRequest> Requests() const;
    QStringList Paths() const; // each request's path with its query
    void ClearRequests();

private:
    QStringList FNames;
    QTemporaryDir FDir;
    QProcess FServer;
    int FPort = 0;
};
