// Downloads over http, https and ftp on libcurl.
#include "platform/net/net_download.h"

#include "platform/net/net_curl.h"
#include "platform/net/net_http.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

// What OnData needs during one transfer, and the reasons it leaves for NetDownload: libcurl
// reports a refused piece merely as a write error, so the flags tell the cap from a failing sink.
struct TSinkState
{
    const std::function<bool(const char*, int64_t)>* Sink;
    const TNetDownloadOptions* O;
    CURL* Handle = nullptr;
    int64_t Bytes = 0;
    bool SinkFailed = false;
    bool TooLarge = false;
    bool LengthTold = false;
};

// Any return other than len makes libcurl stop with CURLE_WRITE_ERROR.
size_t OnData(char* p, size_t size, size_t n, void* user)
{
    auto* s = static_cast<TSinkState*>(user);
    const size_t len = size * n;
    // Asked at the first piece, when redirects are over and the final answer's headers are known.
    if (!s->LengthTold) {
        s->LengthTold = true;
        if (s->O->OnLength) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(s->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
                length = -1;
            s->O->OnLength(int64_t(length));
        }
    }
    // Checked before the sink sees the piece: with MaxBytes 1000 and 900 delivered, a piece of 200
    // is refused whole and Bytes stays 900.
    if (s->O->MaxBytes > 0 && s->Bytes + int64_t(len) > s->O->MaxBytes) {
        s->TooLarge = true;
        return 0;
    }
    if (!(*s->Sink)(p, int64_t(len))) {
        s->SinkFailed = true;
        return 0;
    }
    s->Bytes += int64_t(len);
    return len;
}

} // namespace

QString NetMaskUrlPassword(const QString& AUrl)
{
    QUrl url(AUrl);
    // Without a password the text is returned exactly as given, not re-encoded.
    if (!url.isValid() || url.password().isEmpty())
        return AUrl;
    url.setPassword(QStringLiteral("***"));
    return url.toString(QUrl::FullyEncoded);
}

TNetDownloadResult NetDownload(const QString& AUrl, const std::function<bool(const char*, int64_t)>& ASink,
                               const TNetDownloadOptions& AOptions)
{
    TNetDownloadResult r;
    const QString scheme = NetUrlScheme(AUrl);
    if ((scheme != u"http" && scheme != u"https" && scheme != u"ftp") || (AOptions.HttpsOnly && scheme != u"https")) {
        r.ErrorText = QStringLiteral("Unsupported protocol: %1").arg(scheme);
        return r;
    }
    NetCurlGlobalInit();
    CURL* c = curl_easy_init();
    if (!c) {
        r.ErrorText = QStringLiteral("Out of memory");
        return r;
    }
    TSinkState s{&ASink, &AOptions};
    s.Handle = c;
    char errbuf[CURL_ERROR_SIZE] = {};
    NetCurlSetup(c, AUrl.trimmed().toUtf8(), AOptions.HttpsOnly ? "https" : "http,https,ftp",
                 AOptions.HttpsOnly ? "https" : "http,https", AOptions.UserAgent.toUtf8(), AOptions.ConnectTimeoutMs,
                 AOptions.ReadTimeoutMs);
    // This stops a transfer whose announced length is over the cap; OnData covers a length that is
    // unknown or wrong.
    if (AOptions.MaxBytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(AOptions.MaxBytes));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // HTTP statuses of 400 and above fail the transfer; otherwise an error page would be delivered
    // as the document.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &s);
    NetCurlAbortOn(c, AOptions.Abort);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // Set on failure too, so the caller knows how much the sink has already taken.
    r.Bytes = s.Bytes;
    if (rc == CURLE_OK) {
        r.Ok = true;
        return r;
    }
    if (s.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        r.ErrorText = QStringLiteral("The document is larger than %1 bytes").arg(AOptions.MaxBytes);
    else if (s.SinkFailed)
        r.ErrorText = QStringLiteral("Unable to write the downloaded data");
    else
        r.ErrorText = QString::fromUtf8(*errbuf ? errbuf : curl_easy_strerror(rc));
    // libcurl's texts may quote the address.
    const QUrl u(AUrl);
    if (!u.password().isEmpty())
        r.ErrorText.replace(u.password(), QStringLiteral("***"));
    return r;
}
