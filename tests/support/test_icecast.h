#pragma once

// A real icecast2 on loopback for the tests: a configuration of the test's own (source password
// "srcpw", admin "admin"/"adminpw", a SHOUTcast v1 source port on Port() + 1 for the mount
// ShoutcastMount()), started and killed by the test. Optionally an ffmpeg source feeding an
// MP3 file to a mount in real time.
#include <QProcess>
#include <QString>

class TTestIcecast
{
public:
    // ADir: a folder of the test's own; the port is chosen free unless given.
    explicit TTestIcecast(const QString& ADir, int APort = 0);
    ~TTestIcecast();

    // Starts the server and waits until it answers (at most 15 s per start; a start that
    // dies before its first answer is made again).
    bool StartServer();
    // Starts an ffmpeg source looping AMp3 into AMount and waits until a listener gets data.
    bool StartFeed(const QString& AMp3, const QString& AMount = "/live.mp3");
    void Stop();                        // kills the feed and the server
    void Kill();                        // the server only, at once (SIGKILL)
    void Freeze(bool AOn);              // SIGSTOP / SIGCONT of the server
    qint64 ServerPid() const { return FServer.processId(); }

    int Port() const { return FPort; }
    static QString ShoutcastMount() { return "/sc.mp3"; }
    QString Url(const QString& AMount = "/live.mp3") const;
    // The server's statistics XML (/admin/stats), empty when it does not answer.
    QByteArray Stats() const;
    bool SetTitle(const QString& AMount, const QString& ATitle) const;
    // The error log, for a failing test's message.
    QByteArray ErrorLog() const;

    // Whether a listener of the URL decodes the 0.5-peak 1 kHz tone of the tests from what it
    // receives in a few seconds. ADir: a folder of the test's own for the received bytes.
    static bool ListenerHearsTone(const QString& AUrl, const QString& ADir);

private:
    bool WaitForServer(qint64 ALogFrom); // ALogFrom: the error log's size before the start
    void WriteConfig();
    QString FDir;
    int FPort;
    bool FPortChosen; // the port was chosen here and the server has not run yet: it may move
    QString FToken;   // in the server's location: tells this server from another on the port
    QProcess FServer, FFeed;
};
