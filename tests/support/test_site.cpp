/*
 * Writes the pages to disk before the child process starts, then polls the port until a connection
 * succeeds, so that a test can fetch as soon as the constructor returns. The request log arrives
 * on the child's standard error and is gathered only while Requested() runs.
 */
#include "support/test_site.h"

#include "support/test_util.h"

#include <unistd.h>

namespace TestUtil {

TStaticSite::TStaticSite(const QList<std::pair<QString, QByteArray>>& APages)
{
    for (const auto& [name, content] : APages)
        WriteFile(FDir.path() + u'/' + name, content);
    FPort = FreePort();
    FServer.setWorkingDirectory(FDir.path());
    FServer.start("/usr/bin/python3", {"-u", "-m", "http.server", QString::number(FPort), "--bind", "127.0.0.1"});
    FServer.waitForStarted();
    WaitUntil(
        [this] {
            const int fd = ConnectLoopback(FPort);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        },
        10000);
}

TStaticSite::~TStaticSite()
{
    FServer.kill();
    FServer.waitForFinished();
}

QString TStaticSite::Url(const QString& APage) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(FPort).arg(APage);
}

bool TStaticSite::Requested(const QString& APage)
{
    FServer.waitForReadyRead(100);
    FRequests += QString::fromUtf8(FServer.readAllStandardError());
    // The space after the name keeps a.htm from matching a request for a.html.
    return FRequests.contains(QStringLiteral("GET /%1 ").arg(APage));
}

} // namespace TestUtil
