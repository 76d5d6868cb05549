#pragma once

// A small HTTP/ICY server on 127.0.0.1 for network-stream tests: canned answers by
// path, streams paced in real time with ICY metadata or chained Ogg, files with or
// without a length, slow answers, stalls with the connection kept open, dropped
// connections, and a stop and restart on the same port. Counts connections per path.
//
// Threading: one thread accepts, one thread serves each connection; every public
// call may be made from any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class TTestStreamServer
{
public:
    class TConn
    {
    public:
        const QByteArray& Request() const { return FRequest; }
        // False once the peer or the server closed the connection.
        bool Send(const QByteArray& AData);
        // The server is running and this connection was not dropped.
        bool Alive() const;
        // While the server is stalled: waits, connection open; false when the connection ends meanwhile.
        bool WaitWhileStalled();
        bool Stalled() const;
        // Sleeps up to AMs, less when the connection ends; false then.
        bool Sleep(int AMs);

    private:
        friend class TTestStreamServer;
        int FFd = -1;
        QByteArray FRequest;
        TTestStreamServer* FServer = nullptr;
        std::atomic<bool> FDropped{false};
    };
    using THandler = std::function<void(TConn&)>;

    explicit TTestStreamServer(int APort = 0);
    ~TTestStreamServer();

    bool Start(); // listens again on the same port
    void Stop();  // closes the listener and every connection, and waits for the handlers
    void DropConnections(); // closes the open connections, keeps listening
    void SetStalled(bool AValue) { FStalled = AValue; }
    bool Stalled() const { return FStalled; }

    void On(const QByteArray& APath, THandler AHandler);
    int Port() const { return FPort; }
    QString Url(const QString& APath) const;
    int Connections(const QByteArray& APath) const; // requests seen for the path
    int OpenConnections() const;                    // connections being served now
    QByteArray LastRequest() const;

    // An MP3 (or any byte) stream looped forever at ABytesPerSec after a first burst, with an ICY
    // metadata block every AMetaInt bytes (0 = none) carrying ATitleAt(ms since connecting) when it
    // changes. AHeaders: extra header lines, each ending in "\r\n".
    static THandler IcyStream(QByteArray AAudio, int ABytesPerSec, int AMetaInt,
                              std::function<QByteArray(int64_t AMs)> ATitleAt, QByteArray AHeaders = {},
                              int ABurstBytes = 0);
    // Ogg files sent one after another (a chained stream), looped, at ABytesPerSec after a first burst.
    static THandler OggChain(QList<QByteArray> AFiles, int ABytesPerSec, int ABurstBytes = 0);
    // One answer: after ADelayMs, the body at ABytesPerSec (0 = at once), with a Content-Length or not.
    static THandler File(QByteArray ABody, QByteArray AContentType, bool AWithLength, int ABytesPerSec = 0,
                         int ADelayMs = 0);

private:
    void Loop(int AListen);
    void Serve(TConn* AConn);

    int FPort = 0;
    std::atomic<int> FListen{-1};
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FStalled{false};
    std::thread FThread;
    mutable std::mutex FLock;
    std::map<QByteArray, THandler> FHandlers; // guarded by FLock
    std::map<QByteArray, int> FCounts;        // guarded by FLock
    std::set<TConn*> FOpen;                   // guarded by FLock
    std::vector<std::thread> FWorkers;        // guarded by FLock
    QByteArray FLastRequest;                  // guarded by FLock
};
