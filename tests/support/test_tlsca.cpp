// A throwaway certificate authority for TLS tests.
#include "support/test_tlsca.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace TestTlsCa {

namespace {

bool Run(const QStringList& AArgs, const QString& ADir)
{
    QProcess p;
    p.setWorkingDirectory(ADir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", AArgs);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << AArgs.join(' ').toStdString() << ": " << p.readAll().toStdString();
        return false;
    }
    return true;
}

} // namespace

bool Make(const QString& ADir)
{
    if (QFile::exists(ADir + "/srv.pem") && QFile::exists(ADir + "/other.pem"))
        return true;
    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    QFile ext(ADir + "/ext.cnf");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    return Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=Selvantro Test CA"},
               ADir) &&
           Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "other.key", "-out",
                "other.pem", "-days", "2", "-subj", "/CN=Other Test CA"},
               ADir) &&
           Run({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj",
                "/CN=127.0.0.1"},
               ADir) &&
           Run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "srv.pem", "-days", "2", "-extfile", "ext.cnf"},
               ADir);
}

} // namespace TestTlsCa
