// Loopback servers that record what the program sends (python3 fixtures).
#include "support/test_receivers.h"

#include "support/test_tlsca.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QString Script(const QString& AName)
{
    return qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/support/" + AName;
}

QList<QJsonObject> ReadJsonLines(const QString& APath)
{
    QList<QJsonObject> out;
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

void WriteAtomically(const QString& APath, const QByteArray& AData)
{
    QFile f(APath + ".tmp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AData);
    f.close();
    QFile::remove(APath);
    ASSERT_TRUE(QFile::rename(APath + ".tmp", APath));
}

} // namespace

TTestPyServer::~TTestPyServer()
{
    if (FProcess) {
        FProcess->closeWriteChannel();
        if (!FProcess->waitForFinished(3000)) {
            FProcess->kill();
            FProcess->waitForFinished(3000);
        }
    }
}

QString TTestPyServer::CaDir()
{
    static QTemporaryDir dir;
    static const bool made = dir.isValid() && TestTlsCa::Make(dir.path());
    return made ? dir.path() : QString();
}

bool TTestPyServer::StartScript(const QString& AScript, const QStringList& AArgs)
{
    if (!FDir.isValid() || CaDir().isEmpty())
        return false;
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start("/usr/bin/python3", QStringList{Script(AScript)} + AArgs);
    if (!FProcess->waitForStarted(10000))
        return false;
    const QString ports = FDir.path() + "/ports";
    if (!TestUtil::WaitUntil([&] { return QFile::exists(ports) || FProcess->state() != QProcess::Running; },
                             30000) ||
        !QFile::exists(ports)) {
        ADD_FAILURE() << AScript.toStdString() << " did not start";
        return false;
    }
    for (const QByteArray& p : TestUtil::ReadFile(ports).split(' '))
        FPorts << p.trimmed().toInt();
    return true;
}

bool THttpReceiver::Start()
{
    return StartScript("http_receiver.py", {FDir.path(), CaDir() + "/srv.pem", CaDir() + "/srv.key"});
}

QString THttpReceiver::Url(const QString& APath) const
{
    return QString("http://127.0.0.1:%1%2").arg(FPorts.value(0)).arg(APath);
}

QString THttpReceiver::HttpsUrl(const QString& APath) const
{
    return QString("https://127.0.0.1:%1%2").arg(FPorts.value(1)).arg(APath);
}

QList<THttpReceiver::TRequest> THttpReceiver::Requests() const
{
    QList<TRequest> out;
    for (const QJsonObject& o : ReadJsonLines(FDir.path() + "/requests.jsonl")) {
        TRequest r;
        r.Method = o["method"].toString().toUtf8();
        r.Path = o["path"].toString().toUtf8();
        r.Tls = o["tls"].toBool();
        const QJsonObject h = o["headers"].toObject();
        for (auto it = h.begin(); it != h.end(); ++it)
            r.Headers[it.key().toUtf8()] = it.value().toString().toUtf8();
        r.Body = QByteArray::fromBase64(o["body"].toString().toLatin1());
        out << r;
    }
    return out;
}

bool THttpReceiver::WaitForRequests(int ACount, int ATimeoutMs) const
{
    return TestUtil::WaitUntil([&] { return Requests().size() >= ACount; }, ATimeoutMs);
}

void THttpReceiver::ClearRequests()
{
    QFile::remove(FDir.path() + "/requests.jsonl");
}

void THttpReceiver::Answer(const QString& APrefix, int AStatus, const QByteArray& ABody, int ADelayMs)
{
    QJsonArray rules = QJsonDocument::fromJson(FRules).array();
    rules.append(QJsonObject{{"prefix", APrefix},
                             {"status", AStatus},
                             {"body", QString::fromUtf8(ABody)},
                             {"delay_ms", ADelayMs}});
    FRules = QJsonDocument(rules).toJson(QJsonDocument::Compact);
    WriteAtomically(FDir.path() + "/rules.json", FRules);
}

void THttpReceiver::ClearAnswers()
{
    FRules = "[]";
    WriteAtomically(FDir.path() + "/rules.json", FRules);
}

void THttpReceiver::SetRoutes(const QJsonObject& ARoutes)
{
    WriteAtomically(FDir.path() + "/routes.json", QJsonDocument(ARoutes).toJson(QJsonDocument::Compact));
}

QJsonObject THttpReceiver::Route(const QString& ABody, int AStatus)
{
    return QJsonObject{{"status", AStatus}, {"body", ABody}};
}

void THttpReceiver::SetStalled(bool AValue)
{
    if (AValue)
        TestUtil::WriteFile(FDir.path() + "/stall", "1");
    else
        QFile::remove(FDir.path() + "/stall");
}

int THttpReceiver::OpenNow() const
{
    return TestUtil::ReadFile(FDir.path() + "/stats").split(' ').value(0).toInt();
}

int THttpReceiver::OpenMost() const
{
    return TestUtil::ReadFile(FDir.path() + "/stats").split(' ').value(1).toInt();
}

bool TSmtpSink::Start(const QByteArray& AUser, const QByteArray& APassword)
{
    return StartScript("smtp_sink.py", {FDir.path(), CaDir() + "/srv.pem", CaDir() + "/srv.key",
                                        QString::fromUtf8(AUser), QString::fromUtf8(APassword)});
}

QList<TSmtpSink::TMail> TSmtpSink::Mails() const
{
    QList<TMail> out;
    for (const QJsonObject& o : ReadJsonLines(FDir.path() + "/mails.jsonl")) {
        TMail m;
        m.From = o["from"].toString().toUtf8();
        for (const QJsonValue& v : o["to"].toArray())
            m.To << v.toString().toUtf8();
        m.Raw = QByteArray::fromBase64(o["raw"].toString().toLatin1());
        m.Subject = o["subject"].toString();
        m.Body = o["body"].toString();
        const QJsonObject h = o["headers"].toObject();
        for (auto it = h.begin(); it != h.end(); ++it)
            m.Headers[it.key().toUtf8()] = it.value().toString();
        m.Tls = o["tls"].toBool();
        m.Login = o["login"].toString().toUtf8();
        out << m;
    }
    return out;
}

bool TSmtpSink::WaitForMails(int ACount, int ATimeoutMs) const
{
    return TestUtil::WaitUntil([&] { return Mails().size() >= ACount; }, ATimeoutMs);
}

QStringList TSmtpSink::AuthCommands() const
{
    QFile f(FDir.path() + "/commands.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool TFtpTestServer::Start(const QByteArray& AUser, const QByteArray& APassword)
{
    QDir().mkpath(Home());
    return StartScript("ftp_server.py",
                       {FDir.path(), Home(), QString::fromUtf8(AUser), QString::fromUtf8(APassword)});
}
