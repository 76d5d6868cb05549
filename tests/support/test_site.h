#pragma once

// A static web site on loopback for the web tests: the pages given, served from a
// temporary folder by Python's http.server on a free port, with its request log kept
// for Requested(). Stopped when the object goes.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

namespace TestUtil {

class TStaticSite
{
public:
    // APages: file name and content of each page.
    explicit TStaticSite(const QList<std::pair<QString, QByteArray>>& APages);
    ~TStaticSite();
    TStaticSite(const TStaticSite&) = delete;
    TStaticSite& operator=(const TStaticSite&) = delete;

    int Port() const { return FPort; }
    QString Url(const QString& APage) const;
    // Whether the site has been asked for APage (waits up to 100 ms for more of its log).
    bool Requested(const QString& APage);

private:
    QTemporaryDir FDir;
    QProcess FServer;
    int FPort = 0;
    QString FRequests;
};

} // namespace TestUtil
