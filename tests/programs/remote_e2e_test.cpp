// The remote-control server in the real selvantro: offscreen on the "No sound" device with
// the test's own folders, driven with curl and a raw socket client; its abuse cases, the
// command log line, and SIGTERM while requests are in flight.
#include "program_e2e_fixture.h"

#include "remote_client.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <sys/socket.h>

#include <future>
#include <thread>

namespace {

constexpr char kPassword[] = "e2e secret";

class RemoteE2E : public CoreE2E
{
protected:
    void SetUp() override
    {
        CoreE2E::SetUp();
        QByteArray m3u = "#EXTM3U\n";
        for (int i = 1; i <= 3; ++i)
            m3u += MakeTitledTone(i).toUtf8() + "\n";
        TestUtil::WriteFile(Prog + "Profile/Default_0.m3u", m3u);
        Port = RemoteFreePort();
        WritePlayerIni(kPassword);
    }
    void WritePlayerIni(const QString& APassword)
    {
        TestUtil::WriteFile(Prog + "player.ini", QStringLiteral("object TPlayerIni\r\n"
                                                                "  RemoteEnable = True\r\n"
                                                                "  RemotePort = %1\r\n"
                                                                "  RemotePassword = '%2'\r\n"
                                                                "  RemoteAllowedFolders = '%3'\r\n"
                                                                "end\r\n")
                                                     .arg(Port)
                                                     .arg(APassword, Tmp.path())
                                                     .toUtf8());
    }
    // curl's reply: status line, header fields and body. AQuery gets the password first.
    QString Curl(const QString& AQuery, const QStringList& AExtra = {}, const QString& APath = "/",
                 bool AWithPassword = true)
    {
        const QString query =
            (AWithPassword ? QStringLiteral("pass=") + QString::fromUtf8(QUrl::toPercentEncoding(Password)) + "&"
                           : QString()) +
            AQuery;
        QProcess c;
        c.start("curl", QStringList{"-s", "-i", "--max-time", "30", "--path-as-is"} + AExtra +
                            QStringList{QStringLiteral("http://127.0.0.1:%1%2?%3").arg(Port).arg(APath, query)});
        EXPECT_TRUE(c.waitForFinished(40000));
        return QString::fromUtf8(c.readAllStandardOutput());
    }
    // A minute's tone titled "Song <n>", long enough to stay current through the test.
    QString MakeTitledTone(int AIndex)
    {
        const QString path = Tmp.path() + QStringLiteral("/song%1.flac").arg(AIndex);
        QString error;
        EXPECT_TRUE(
            TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                              QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=60").arg(300 + 100 * AIndex),
                              "-metadata", QStringLiteral("title=Song %1").arg(AIndex), path},
                             &error))
            << error.toStdString();
        return path;
    }
    static QString Body(const QString& AReply) { return AReply.section("\r\n\r\n", 1); }
    void StartAndWaitPlaying()
    {
        Pid = Start();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs)) << StartupLog().toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Curl("action=playbackinfo").contains("state=\"play\""); },
                                        kStartMs));
    }

    int Port = 0;
    pid_t Pid = 0;
    QString Password = kPassword; // what Curl sends
};

} // namespace

TEST_F(RemoteE2E, ServesQueriesAndCommandsAndRefusesAbuse)
{
    StartAndWaitPlaying();

    // Queries.
    const QString status = Curl("action=status");
    EXPECT_TRUE(status.startsWith("HTTP/1.1 200")) << status.toStdString();
    EXPECT_TRUE(status.contains("Content-Type: text/xml; charset=UTF-8"));
    EXPECT_TRUE(status.contains(QRegularExpression("<Player version=\"\\d+\\.\\d+\\.\\d+\\.\\d+\" uptime=\"\\d+\" />")));
    const QString info = Curl("action=playbackinfo");
    EXPECT_TRUE(info.contains("Song 1")) << info.toStdString();
    EXPECT_TRUE(info.contains("playlistpos=\"1\""));
    const QString list = Body(Curl("action=getplaylist"));
    EXPECT_EQ(list.count("<TRACK"), 3) << list.toStdString();
    const QString list2 = Body(Curl("action=getplaylist2&cnt=2"));
    EXPECT_EQ(list2.count("<TRACK"), 2) << list2.toStdString();

    // Commands: insert a fourth tone at the end, move it up, queue it, delete the third.
    const QString fourth = MakeTone(4);
    EXPECT_EQ(Body(Curl("action=inserttrack&pos=999&filename=" + QUrl::toPercentEncoding(fourth))), "OK");
    EXPECT_EQ(Body(Curl("action=getplaylist")).count("<TRACK"), 4);
    EXPECT_EQ(Body(Curl("action=move&pos1=4&pos2=2")), "OK");
    EXPECT_TRUE(Body(Curl("action=trackinfo&pos=2")).contains("tone4.wav"));
    EXPECT_EQ(Body(Curl("action=delete&pos=4")), "OK");
    EXPECT_EQ(Body(Curl("action=getplaylist")).count("<TRACK"), 3);
    EXPECT_EQ(Body(Curl("action=setnexttrack&pos=3")), "OK");
    EXPECT_EQ(Body(Curl("action=setnexttrack&pos=99")), "E004: Invalid position");

    // cmd=next plays the queued third item.
    EXPECT_EQ(Body(Curl("cmd=next")), "OK");
    QString now;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return (now = Curl("action=playbackinfo")).contains("playlistpos=\"3\""); },
                                    20000));
    EXPECT_TRUE(now.contains("Song 2")) << now.toStdString();
    const QString last = Body(Curl("action=getlastplayed"));
    EXPECT_TRUE(last.contains("Song 1")) << last.toStdString();
    // The tones carry no picture: nothing stored, nothing sent.
    const QString art = Curl("action=trackartwork");
    EXPECT_TRUE(art.startsWith("HTTP/1.1 200")) << art.toStdString();
    EXPECT_TRUE(Body(art).isEmpty());

    // Abuse: a wrong password (answered late), a foreign Host, traversal, an oversized head.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Body(Curl("pass=wrong&action=status", {}, "/", false)), "E001: Wrong password");
    EXPECT_GE(t.elapsed(), 200);
    EXPECT_TRUE(Curl("action=status", {"-H", "Host: evil.example"}).startsWith("HTTP/1.1 403"));
    // The status of any path is the root's; its uptime may tick between the requests.
    const auto statusOf = [&](const QString& APath) {
        return Body(Curl("action=status", {}, APath)).replace(QRegularExpression(" uptime=\"\\d+\""), QString());
    };
    const QString root = statusOf("/");
    EXPECT_EQ(statusOf("/../../etc/passwd"), root);
    EXPECT_EQ(statusOf("/%2e%2e/%2e%2e/etc/passwd"), root);
    EXPECT_FALSE(Curl("action=status", {}, "/../../etc/passwd").contains("root:"));
    const QString huge = Curl("action=status&x=" + QString(17 * 1024, 'a'));
    EXPECT_TRUE(huge.startsWith("HTTP/1.1 414")) << huge.left(80).toStdString();
    // A head trickled a byte a second is closed at the head time-out, unanswered.
    const int fd = RemoteConnect(Port);
    ASSERT_GE(fd, 0);
    t.restart();
    const std::string head = "GET /?action=status HTTP/1.1\r\n";
    bool closed = false;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        closed = ::send(fd, &head[i], 1, MSG_NOSIGNAL) != 1;
        char c;
        const timeval one{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &one, sizeof one);
        closed = closed || ::recv(fd, &c, 1, 0) == 0;
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(t.elapsed(), 25000);
    // The server still serves.
    EXPECT_TRUE(Curl("action=status").contains("<Player"));

    // The command's log line, with the peer.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return ProgramLog().join('\n').contains("Command (API): next [127.0.0.1]"); }, 10000))
        << ProgramLog().join('\n').toStdString();
    for (const QString& l : ProgramLog())
        EXPECT_FALSE(l.contains(kPassword)) << l.toStdString();

    // SIGTERM while 25 requests are in flight ends the program with status 0.
    std::vector<std::future<TRemoteExchange>> inFlight;
    for (int i = 0; i < 25; ++i)
        inFlight.push_back(std::async(std::launch::async, [this] {
            return RemoteExchangeHere(Port, RemoteGet(Port, "/?pass=wrong&action=getplaylist"));
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // they wait in the wrong-password delay
    ::kill(Pid, SIGTERM);
    QProcess* p = Proc(Pid);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    for (auto& f : inFlight)
        EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(RemoteE2E, WithoutAPasswordOnlyLoopbackIsAnswered)
{
    WritePlayerIni(QString());
    Password.clear();
    StartAndWaitPlaying(); // 127.0.0.1 needs no password
    EXPECT_TRUE(Curl("action=status", {}, "/", false).contains("<Player"));
    EXPECT_EQ(Body(Curl("action=status", {"--interface", "127.0.0.2"}, "/", false)), "E001: Wrong password");
    // From loopback a wrong password is just that, not a request from another machine.
    EXPECT_EQ(Body(Curl("pass=x&action=status", {}, "/", false)), "E001: Wrong password");
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return ProgramLog().join('\n').contains("Remote (API): wrong password [127.0.0.1]"); }, 10000))
        << ProgramLog().join('\n').toStdString();
    EXPECT_FALSE(ProgramLog().join('\n').contains("no password is set [127.0.0.1]"));
}
