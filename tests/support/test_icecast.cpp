#include "support/test_icecast.h"

#include "platform/net/net_http.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>

TTestIcecast::TTestIcecast(const QString& ADir, int APort)
    : FDir(ADir), FPort(APort ? APort : TestUtil::FreePortPair()), FPortChosen(APort == 0),
      FToken(QString::number(QRandomGenerator::global()->generate64(), 16))
{
    QDir().mkpath(FDir + "/log");
    // Run as root, the server gives up root for nobody, who must reach and write its logs.
    for (QString d = FDir; d.startsWith(QDir::tempPath() + "/"); d = QFileInfo(d).path())
        QFile::setPermissions(d, QFileDevice::Permissions(0x7755));
    QFile::setPermissions(FDir + "/log", QFileDevice::Permissions(0x7777));
    WriteConfig();
    // A session of its own: in ours the kernel would continue a frozen server (SIGHUP,
    // then SIGCONT) once our process group is orphaned, e.g. when the command that ran
    // the tests in the background ends.
    FServer.setChildProcessModifier([] { ::setsid(); });
}

void TTestIcecast::WriteConfig()
{
    const QString security = geteuid() == 0
                                 ? "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group>"
                                   "</changeowner></security>"
                                 : "<security><chroot>0</chroot></security>";
    // The location carries a token of this server, so that another server on the port is never taken for it.
    TestUtil::WriteFile(FDir + "/icecast.xml", QString(R"(<icecast>
  <location>%5</location>
  <limits><sources>8</sources><burst-size>65536</burst-size><source-timeout>3</source-timeout></limits>
  <authentication><source-password>srcpw</source-password><admin-user>admin</admin-user>
    <admin-password>adminpw</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address><shoutcast-mount>%3</shoutcast-mount></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>%2/log</logdir><webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>4</loglevel></logging>
  %4
</icecast>
)")
                                                   .arg(FPort)
                                                   .arg(FDir, ShoutcastMount(), security, FToken)
                                                   .toUtf8());
}

TTestIcecast::~TTestIcecast()
{
    Stop();
}

bool TTestIcecast::WaitForServer(qint64 ALogFrom)
{
    bool ended = false;
    // No request before the server's first pass over its relays is logged: until then a
    // request can reach state that its start-up has not filled in yet.
    TestUtil::WaitUntil(
        [&] {
            ended = FServer.waitForFinished(0);
            return ended || ErrorLog().mid(ALogFrom).contains("checking master stream list");
        },
        15000);
    const bool done = !ended && TestUtil::WaitUntil(
        [&] {
            ended = FServer.waitForFinished(0); // it could not start (the port was taken meanwhile)
            if (ended)
                return true;
            TNetHttpOptions o;
            o.ConnectTimeoutMs = 1000;
            o.ReadTimeoutMs = 1000;
            const TNetHttpResult r = NetHttpGet(QString("http://127.0.0.1:%1/status-json.xsl").arg(FPort), o);
            return r.Ok() && r.Body.contains(FToken.toUtf8());
        },
        15000);
    return done && !ended;
}

bool TTestIcecast::StartServer()
{
    // A port chosen free may be taken by another program before the server binds it: the first
    // start then moves to another free port (a restart keeps its port, which listeners know).
    // icecast2 2.4.4 also dies now and then of a null pointer when a request reaches it in its
    // first milliseconds: our requests wait for its start-up (WaitForServer), a source client
    // retrying on its own may not, so a start that ends early is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 logFrom = QFileInfo(FDir + "/log/error.log").size();
        FServer.start("icecast2", {"-c", FDir + "/icecast.xml"});
        if (!FServer.waitForStarted())
            return false;
        if (WaitForServer(logFrom)) {
            FPortChosen = false;
            return true;
        }
        const bool ended = FServer.state() != QProcess::Running;
        FServer.kill();
        FServer.waitForFinished(5000);
        if (FPortChosen) {
            FPort = TestUtil::FreePortPair();
            WriteConfig();
        } else if (!ended) {
            return false; // running, yet not answering
        }
    }
    return false;
}

bool TTestIcecast::StartFeed(const QString& AMp3, const QString& AMount)
{
    FFeed.start("ffmpeg", {"-v", "error", "-re", "-stream_loop", "-1", "-i", AMp3, "-c", "copy", "-content_type",
                           "audio/mpeg", "-f", "mp3", QString("icecast://source:srcpw@127.0.0.1:%1%2").arg(FPort).arg(AMount)});
    if (!FFeed.waitForStarted())
        return false;
    // Up once a listener gets data from the mount.
    return TestUtil::WaitUntil(
        [&] {
            if (FFeed.state() == QProcess::NotRunning)
                FFeed.start(); // the server was not listening yet
            TNetHttpOptions o;
            o.MaxBytes = 4096;
            o.ReadTimeoutMs = 1000;
            return NetHttpGet(Url(AMount), o).Ok();
        },
        15000);
}

void TTestIcecast::Stop()
{
    Freeze(false);
    for (QProcess* p : {&FFeed, &FServer}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

void TTestIcecast::Kill()
{
    Freeze(false);
    FServer.kill();
    FServer.waitForFinished(5000);
}

void TTestIcecast::Freeze(bool AOn)
{
    if (FServer.state() == QProcess::Running)
        ::kill(pid_t(FServer.processId()), AOn ? SIGSTOP : SIGCONT);
}

QString TTestIcecast::Url(const QString& AMount) const
{
    return QString("http://127.0.0.1:%1%2").arg(FPort).arg(AMount);
}

QByteArray TTestIcecast::Stats() const
{
    TNetHttpOptions o;
    o.ConnectTimeoutMs = 3000;
    o.ReadTimeoutMs = 3000;
    const auto r = NetHttpGet(QString("http://admin:adminpw@127.0.0.1:%1/admin/stats").arg(FPort), o);
    return r.Ok() ? r.Body : QByteArray();
}

bool TTestIcecast::SetTitle(const QString& AMount, const QString& ATitle) const
{
    const QString url = QString("http://admin:adminpw@127.0.0.1:%1/admin/metadata?mount=%2&mode=updinfo&song=%3")
                            .arg(FPort)
                            .arg(AMount, QString::fromUtf8(QUrl::toPercentEncoding(ATitle)));
    return NetHttpGet(url).Ok();
}

QByteArray TTestIcecast::ErrorLog() const
{
    return TestUtil::ReadFile(FDir + "/log/error.log");
}

bool TTestIcecast::ListenerHearsTone(const QString& AUrl, const QString& ADir)
{
    TNetHttpOptions o;
    o.MaxBytes = 48000;
    o.ReadTimeoutMs = 5000;
    const TNetHttpResult r = NetHttpGet(AUrl, o);
    if (r.Body.size() < 8000)
        return false;
    const QString file = ADir + "/heard.bin";
    TestUtil::WriteFile(file, r.Body);
    // A listener joins mid-frame: the format comes from the answer, not from probing the bytes.
    QStringList args{"-v", "quiet"};
    for (const QByteArray& h : r.Headers) {
        const QByteArray l = h.toLower();
        if (l.startsWith("content-type:") && l.contains("ogg"))
            args << "-f" << "ogg";
        else if (l.startsWith("content-type:") && l.contains("audio/mpeg"))
            args << "-f" << "mp3";
    }
    QProcess d;
    // Both channels as they are: a downmix would scale the tone by its own matrix.
    d.start("ffmpeg", args << "-i" << file << "-f" << "f32le" << "-");
    d.waitForFinished(30000);
    const QByteArray pcm = d.readAllStandardOutput();
    const auto* f = reinterpret_cast<const float*>(pcm.constData());
    double peak = 0;
    // The second half only: the encoder's start may ramp.
    for (qsizetype i = pcm.size() / 8; i < pcm.size() / 4; i++)
        peak = std::max(peak, double(std::fabs(f[i])));
    return peak > 0.3 && peak < 0.75; // the tone is 0.5
}
