#include "support/test_icecast.h"

#include "platform/net/net_http.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <csignal>
#include <unistd.h>

TTestIcecast::TTestIcecast(const QString& ADir, int APort)
    : FDir(ADir), FPort(APort ? APort : TestUtil::FreePort()), FPortChosen(APort == 0),
      FToken(QString::number(QRandomGenerator::global()->generate64(), 16))
{
    QDir().mkpath(FDir + "/log");
    // Run as root, the server gives up root for nobody, who must reach and write its logs.
    for (QString d = FDir; d.startsWith(QDir::tempPath() + "/"); d = QFileInfo(d).path())
        QFile::setPermissions(d, QFileDevice::Permissions(0x7755));
    QFile::setPermissions(FDir + "/log", QFileDevice::Permissions(0x7777));
    WriteConfig();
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
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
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

bool TTestIcecast::WaitForServer()
{
    TestUtil::WaitUntil(
        [this] {
            if (FServer.state() != QProcess::Running)
                return true; // it could not start (the port was taken meanwhile)
            TNetHttpOptions o;
            o.ConnectTimeoutMs = 1000;
            o.ReadTimeoutMs = 1000;
            const TNetHttpResult r = NetHttpGet(QString("http://127.0.0.1:%1/status-json.xsl").arg(FPort), o);
            return r.Ok() && r.Body.contains(FToken.toUtf8());
        },
        15000);
    return FServer.state() == QProcess::Running;
}

bool TTestIcecast::StartServer()
{
    // A port chosen free may be taken by another program before the server binds it: the first
    // start then moves to another free port (a restart keeps its port, which listeners know).
    for (int attempt = 0; attempt < 5; ++attempt) {
        FServer.start("icecast2", {"-c", FDir + "/icecast.xml"});
        if (!FServer.waitForStarted())
            return false;
        if (WaitForServer()) {
            FPortChosen = false;
            return true;
        }
        FServer.kill();
        FServer.waitForFinished(5000);
        if (!FPortChosen)
            return false;
        FPort = TestUtil::FreePort();
        WriteConfig();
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
