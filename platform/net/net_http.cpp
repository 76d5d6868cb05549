#include "platform/net/net_http.h"

#include <QFile>
#include <curl/curl.h>
#include <mutex>

namespace {

std::mutex GCaLock;
QString GCaFile; // guarded by GCaLock

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer
{
    const TNetHttpOptions* O;
    TNetHttpResult* R;
    QList<QByteArray> Lines;
    bool TooLarge = false;
};

size_t OnHeader(char* p, size_t size, size_t n, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    QByteArray line(p, qsizetype(size * n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        t->Lines.clear(); // a new answer (after a redirect)
        t->R->ContentLength = -1;
    }
    if (line.isEmpty())
        return size * n;
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
        t->R->ContentLength = line.mid(colon + 1).trimmed().toLongLong();
        // Refused before a byte of the body arrives, unless it is a redirect's body.
        const bool redirect = !t->Lines.isEmpty() && t->Lines.first().split(' ').value(1).startsWith('3');
        if (!redirect && t->O->MaxBytes > 0 && t->R->ContentLength > t->O->MaxBytes) {
            t->TooLarge = true;
            return 0;
        }
    }
    t->Lines << line;
    return size * n;
}

size_t OnBody(char* p, size_t size, size_t n, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    const size_t len = size * n;
    const int64_t cap = t->O->MaxBytes;
    if (cap > 0 && t->R->Body.size() + int64_t(len) > cap) {
        t->R->Body.append(p, qsizetype(cap - t->R->Body.size()));
        t->R->Truncated = true;
        return 0; // ends the transfer
    }
    t->R->Body.append(p, qsizetype(len));
    return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<TTransfer*>(user);
    return t->O->Abort && t->O->Abort->load() ? 1 : 0;
}

} // namespace

QString NetUrlScheme(const QString& AUrl)
{
    const QString u = AUrl.trimmed();
    const int colon = u.indexOf(u':');
    if (colon <= 0)
        return {};
    for (int i = 0; i < colon; ++i) {
        const QChar c = u[i];
        const bool ok = (c.isLetter() && c.unicode() < 128) ||
                        (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return {};
    }
    return u.left(colon).toLower();
}

bool NetIsWebUrl(const QString& AUrl)
{
    const QString s = NetUrlScheme(AUrl);
    return s == u"http" || s == u"https";
}

void NetSetCaFile(const QString& APath)
{
    std::lock_guard g(GCaLock);
    GCaFile = APath;
}

QString NetCaFile()
{
    std::lock_guard g(GCaLock);
    return GCaFile;
}

TNetHttpResult NetHttpGet(const QString& AUrl, const TNetHttpOptions& AOptions)
{
    TNetHttpResult r;
    if (!NetIsWebUrl(AUrl) || (AOptions.HttpsOnly && NetUrlScheme(AUrl) != QLatin1String("https"))) {
        r.Error = netErrScheme;
        return r;
    }
    GlobalInit();
    CURL* c = curl_easy_init();
    if (!c) {
        r.Error = netErrConnect;
        return r;
    }
    TTransfer t{&AOptions, &r, {}};
    const QByteArray url = AUrl.trimmed().toUtf8();
    const QByteArray agent = AOptions.UserAgent.toUtf8();
    const QByteArray ca = QFile::encodeName(NetCaFile());
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    const char* protocols = AOptions.HttpsOnly ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, AOptions.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    // An empty proxy means none, whatever the environment says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    if (!agent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, AOptions.ConnectTimeoutMs)));
    // The read time-out: less than a byte a second for that long ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (AOptions.ReadTimeoutMs + 999) / 1000)));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    r.Status = int(status);
    r.Headers = t.Lines;
    if (t.TooLarge) {
        r.Error = netErrTooLarge;
        r.Body.clear();
    } else if (rc == CURLE_WRITE_ERROR && r.Truncated) {
        r.Error = netOk; // cut at the cap on purpose
    } else if (rc != CURLE_OK) {
        switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            r.Error = netErrScheme;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            r.Error = netErrTimeout;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            r.Error = netErrAborted;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            r.Error = netErrTls;
            break;
        default:
            r.Error = netErrConnect;
        }
    }
    if (r.Error == netOk && (r.Status < 200 || r.Status >= 300))
        r.Error = netErrStatus;
    if (r.Error != netOk && r.Error != netErrStatus)
        r.Body.clear();
    return r;
}
