// A real HTTPS server on loopback for the tests of web clients.
#include "test_https.h"

#include "test_util.h"

#include <QFile>
#include <QJsonDocument>

namespace {

bool RunTool(const QStringList& AArgs, const QString& ADir)
{
    QProcess p;
    p.setWorkingDirectory(ADir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", AArgs);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TTestHttpsServer::TTestHttpsServer(QStringList ANames) : FNames(std::move(ANames)) {}

TTestHttpsServer::~TTestHttpsServer()
{
    if (FServer.state() != QProcess::NotRunning) {
        FServer.kill();
        FServer.waitForFinished();
    }
}

bool TTestHttpsServer::Start()
{
    const QString d = FDir.path();
    const QString ec = "ec_paramgen_curve:prime256v1";
    TestUtil::WriteFile(d + "/ext.cnf", "subjectAltName=" + FNames.join(',').toUtf8() + "\n");
    if (!RunTool({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                  "-days", "2", "-subj", "/CN=Selvantro Test CA"},
                 d) ||
        !RunTool({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj",
                  "/CN=localhost"},
                 d) ||
        !RunTool({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "srv.pem", "-days", "2", "-extfile", "ext.cnf"},
                 d))
        return false;
    FServer.start("python3", {qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/support/https_server.py", d,
                              d + "/srv.pem", d + "/srv.key"});
    if (!FServer.waitForStarted() ||
        !TestUtil::WaitUntil([&] { return QFile::exists(d + "/port") || FServer.state() == QProcess::NotRunning; },
                             20000) ||
        !QFile::exists(d + "/port"))
        return false;
    FPort = TestUtil::ReadFile(d + "/port").toInt();
    return FPort > 0;
}

QString TTestHttpsServer::CaFile() const
{
    return FDir.path() + "/ca.pem";
}

QString TTestHttpsServer::Url(const QString& APath) const
{
    return QString("https://127.0.0.1:%1%2").arg(FPort).arg(APath);
}

void TTestHttpsServer::SetRoutes(const QJsonObject& ARoutes)
{
    TestUtil::WriteFile(FDir.path() + "/routes.json", QJsonDocument(ARoutes).toJson());
}

QJsonObject TTestHttpsServer::Reply(const QString& ABody, int AStatus)
{
    return QJsonObject{{"status", AStatus}, {"body", ABody}};
}

QList<TTestHttpsServer::TRequest> TTestHttpsServer::Requests() const
{
    QList<TRequest> out;
    for (const QByteArray& line : TestUtil::ReadFile(FDir.path() + "/requests.log").split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        out.append({o["method"].toString(), o["host"].toString(), o["path"].toString(), o["agent"].toString(),
                    o["type"].toString(), QByteArray::fromBase64(o["body"].toString().toLatin1())});
    }
    return out;
}

QStringList TTestHttpsServer::Paths() const
{
    QStringList out;
    for (const TRequest& r : Requests())
        out << r.Path;
    return out;
}

void TTestHttpsServer::ClearRequests()
{
    QFile::remove(FDir.path() + "/requests.log");
}
