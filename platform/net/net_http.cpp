/*
 * Runs HTTP and HTTPS requests through libcurl, one at a time or many at once, and offers helpers
 * for addresses and form data. Each request has a TTransfer that the callbacks work on:
 * SetupTransfer checks the address and ties a handle to it, OnHeader and OnBody fill the result
 * while libcurl runs, and FinishTransfer turns the outcome into an error code and frees the
 * handle. That order is fixed, and a transfer must stay at one address from set-up to finish. The
 * CA file path is shared by all threads and guarded by a mutex.
 */
#include "platform/net/net_http.h"

#include "platform/net/net_curl.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex GCaLock;
QString GCaFile; // guarded by GCaLock

// O and R are borrowed, so the options and the result must outlive the transfer. TooLarge records
// a refusal by OnHeader, which libcurl reports merely as a write error.
struct TTransfer
{
    const TNetHttpOptions* O = nullptr;
    TNetHttpResult* R = nullptr;
    QList<QByteArray> Lines;
    bool TooLarge = false;
    const std::atomic<bool>* Abort = nullptr;
    // Kept alive while the handle uses them.
    QByteArray User, Password;
    curl_mime* Mime = nullptr;        // a multipart body, freed after the handle
    curl_slist* ExtraHeaders = nullptr; // freed after the handle
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

// libcurl calls this for each header line, also for answers that redirect. Clearing at a status
// line leaves Lines with the final answer only, its status line first.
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
        // For "HTTP/1.1 302 Found" the second word is "302", so the length is noted but not
        // judged. With MaxBytes 1000, a 200 answer announcing 1001 ends here.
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
    // A body whose length was not announced is cut, not refused: with a cap of 1000 and 900 held,
    // a piece of 200 adds 100 bytes and sets Truncated. A body of exactly 1000 is not marked.
    if (cap > 0 && t->R->Body.size() + int64_t(len) > cap) {
        t->R->Body.append(p, qsizetype(cap - t->R->Body.size()));
        t->R->Truncated = true;
        return 0; // ends the transfer
    }
    t->R->Body.append(p, qsizetype(len));
    return len;
}

// A handle for the transfer, every option set; null (with the result's error) when the
// address cannot be requested.
CURL* SetupTransfer(TTransfer& t, const QString& AUrl)
{
    const TNetHttpOptions& o = *t.O;
    TNetHttpResult& r = *t.R;
    if (!NetIsWebUrl(AUrl) || (o.HttpsOnly && NetUrlScheme(AUrl) != QLatin1String("https"))) {
        r.Error = netErrScheme;
        r.ErrorText = QStringLiteral("Unsupported protocol");
        return nullptr;
    }
    NetCurlGlobalInit();
    CURL* c = curl_easy_init();
    if (!c) {
        r.Error = netErrConnect;
        r.ErrorText = QStringLiteral("Out of memory");
        return nullptr;
    }
    // Redirects get the same list, so HttpsOnly also stops a redirect to http.
    const char* protocols = o.HttpsOnly ? "https" : "http,https";
    NetCurlSetup(c, AUrl.trimmed().toUtf8(), protocols, protocols, o.UserAgent.toUtf8(), o.ConnectTimeoutMs,
                 o.ReadTimeoutMs);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.FollowRedirects ? 1L : 0L);
    if (!o.User.isEmpty()) {
        // Sent to the address's own host only (not after a redirect elsewhere).
        t.User = o.User.toUtf8();
        t.Password = o.Password.toUtf8();
        curl_easy_setopt(c, CURLOPT_USERNAME, t.User.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, t.Password.constData());
        // With CURLAUTH_ANY libcurl first asks the server which methods it offers, at the cost of
        // an extra round trip; Basic is sent at once.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(o.BasicAuth ? CURLAUTH_BASIC : CURLAUTH_ANY));
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    NetCurlAbortOn(c, t.Abort);
    if (o.TotalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(o.TotalTimeoutMs));
    // The buffer lives in the transfer because FinishTransfer reads it after this function has
    // returned.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.ErrorBuffer);
    return c;
}

// The result of a transfer that ended with rc; frees the handle.
void FinishTransfer(TTransfer& t, CURL* c, CURLcode rc)
{
    TNetHttpResult& r = *t.R;
    long status = 0;
    // The status must be read before the clean-up, which ends the handle.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (t.Mime)
        curl_mime_free(t.Mime), t.Mime = nullptr;
    if (t.ExtraHeaders)
        curl_slist_free_all(t.ExtraHeaders), t.ExtraHeaders = nullptr;
    r.Status = int(status);
    r.Headers = t.Lines;
    // Tested before rc: the stop by OnHeader arrives as CURLE_WRITE_ERROR and would otherwise end
    // as netErrConnect.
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
        // The remaining codes, such as a failed name lookup or a refused connection, count as
        // connection errors.
        default:
            r.Error = netErrConnect;
        }
        r.ErrorText = t.ErrorBuffer[0] ? QString::fromUtf8(t.ErrorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
    }
    // A cut body is tested too, so a truncated 404 reports its status. With FollowRedirects off a
    // 302 also lands here, its headers left for the caller.
    if (r.Error == netOk && (r.Status < 200 || r.Status >= 300)) {
        r.Error = netErrStatus;
        r.ErrorText = !r.Headers.isEmpty() && r.Headers.first().startsWith("HTTP/")
                          ? QString::fromLatin1(r.Headers.first()).trimmed()
                          : QStringLiteral("HTTP status %1").arg(r.Status);
    }
    // An error page stays readable with netErrStatus; after other errors a partial body is
    // dropped, so it cannot pass for a whole one.
    if (r.Error != netOk && r.Error != netErrStatus)
        r.Body.clear();
}

} // namespace

// "HTTPS:x" gives "https"; a text starting with a digit or '/' gives an empty string.
// "localhost:80" gives "localhost", so callers must compare the result with the schemes they
// accept.
QString NetUrlScheme(const QString& AUrl)
{
    const QString u = AUrl.trimmed();
    const int colon = u.indexOf(u':');
    if (colon <= 0)
        return {};
    for (int i = 0; i < colon; ++i) {
        const QChar c = u[i];
        // isLetter also accepts letters outside ASCII, hence the limit of 128.
        const bool ok = (c.isLetter() && c.unicode() < 128) ||
                        (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return {};
    }
    return u.left(colon).toLower();
}

// Takes the user part out of the address and returns the rest. If "joe:p%40ss@host/x" follows the
// "://", the user is "joe", the password "p@ss", and "host/x" remains after the "://".
QString NetSplitUserInfo(const QString& AUrl, QString& AUser, QString& APassword)
{
    AUser.clear();
    APassword.clear();
    const qsizetype start = AUrl.indexOf(QLatin1String("://"));
    if (start < 0)
        return AUrl;
    qsizetype end = AUrl.size();
    // The host part ends at the first of these characters; an '@' further on belongs to the path,
    // query or fragment.
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype i = AUrl.indexOf(c, start + 3); i >= 0 && i < end)
            end = i;
    // The last '@' counts, so an unescaped one inside the password stays part of it.
    const qsizetype at = AUrl.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start + 3)
        return AUrl;
    const QString info = AUrl.mid(start + 3, at - start - 3);
    // Split at the first colon; later ones belong to the password.
    const qsizetype colon = info.indexOf(QLatin1Char(':'));
    AUser = QUrl::fromPercentEncoding(info.left(colon < 0 ? info.size() : colon).toUtf8());
    APassword = colon < 0 ? QString() : QUrl::fromPercentEncoding(info.mid(colon + 1).toUtf8());
    return AUrl.left(start + 3) + AUrl.mid(at + 1);
}

bool NetIsWebUrl(const QString& AUrl)
{
    const QString s = NetUrlScheme(AUrl);
    return s == u"http" || s == u"https";
}

// Affects transfers set up afterwards, as NetCurlSetup reads the path once for each handle.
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
    TTransfer t;
    t.O = &AOptions;
    t.R = &r;
    t.Abort = AOptions.Abort;
    CURL* c = SetupTransfer(t, AUrl);
    if (!c)
        return r;
    // curl_easy_perform runs to its end as an argument before FinishTransfer starts, so the handle
    // is idle when it is freed.
    FinishTransfer(t, c, curl_easy_perform(c));
    return r;
}

// Each of the three factories sets Kind and the data that goes with it; NetHttpPost reads only
// what Kind selects.
TNetHttpBody TNetHttpBody::FromRaw(const QByteArray& AData, const QByteArray& AContentType)
{
    TNetHttpBody b;
    b.Kind = bkRaw;
    b.Raw = AData;
    b.ContentType = AContentType;
    return b;
}

TNetHttpBody TNetHttpBody::FromForm(const QList<QPair<QString, QString>>& AFields)
{
    TNetHttpBody b;
    b.Kind = bkForm;
    b.Fields = AFields;
    return b;
}

TNetHttpBody TNetHttpBody::FromParts(const QList<TNetHttpPart>& AParts)
{
    TNetHttpBody b;
    b.Kind = bkMultipart;
    b.Parts = AParts;
    return b;
}

// The field "a b" with the value "é&" gives "a+b=%C3%A9%26": a space becomes '+', and other
// characters are escaped byte by byte from their UTF-8 form.
QByteArray NetFormEncode(const QList<QPair<QString, QString>>& AFields)
{
    static const char hex[] = "0123456789ABCDEF";
    auto encode = [](const QString& AText, QByteArray& AOut) {
        for (const char ch : AText.toUtf8()) {
            // Where char is signed, bytes above 127 would be negative and c >> 4 would index
            // outside hex.
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '*')
                AOut += char(c);
            else if (c == ' ')
                AOut += '+';
            else
                AOut += '%', AOut += hex[c >> 4], AOut += hex[c & 15];
        }
    };
    QByteArray out;
    for (const auto& [name, value] : AFields) {
        // Works even after a field with an empty name and value, since that still adds "=".
        if (!out.isEmpty())
            out += '&';
        encode(name, out);
        out += '=';
        encode(value, out);
    }
    return out;
}

TNetHttpResult NetHttpPost(const QString& AUrl, const TNetHttpBody& ABody, const TNetHttpOptions& AOptions)
{
    TNetHttpResult r;
    TTransfer t;
    t.O = &AOptions;
    t.R = &r;
    t.Abort = AOptions.Abort;
    CURL* c = SetupTransfer(t, AUrl);
    if (!c)
        return r;
    // No "Expect: 100-continue" round trip: some servers never answer it.
    t.ExtraHeaders = curl_slist_append(t.ExtraHeaders, "Expect:");
    if (ABody.Kind == TNetHttpBody::bkMultipart) {
        t.Mime = curl_mime_init(c);
        for (const TNetHttpPart& p : ABody.Parts) {
            curl_mimepart* part = curl_mime_addpart(t.Mime);
            // libcurl copies the strings and data of a part, so the temporaries may end at once.
            curl_mime_name(part, p.Name.toUtf8().constData());
            curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
            // A file name marks the part as a file; without one it is a plain field and its
            // ContentType is not used.
            if (!p.FileName.isEmpty()) {
                curl_mime_filename(part, p.FileName.toUtf8().constData());
                curl_mime_type(part, p.ContentType.isEmpty() ? "application/octet-stream" : p.ContentType.constData());
            }
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, t.Mime);
    } else {
        const bool form = ABody.Kind == TNetHttpBody::bkForm;
        const QByteArray data = form ? NetFormEncode(ABody.Fields) : ABody.Raw;
        const QByteArray type = form ? QByteArray("application/x-www-form-urlencoded")
                                     : (ABody.ContentType.isEmpty() ? QByteArray("application/octet-stream")
                                                                    : ABody.ContentType);
        t.ExtraHeaders = curl_slist_append(t.ExtraHeaders, ("Content-Type: " + type).constData());
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; without it the
        // copy would end at the first zero byte. A copy is needed because data ends with this
        // block, before the transfer runs.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, data.constData());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.ExtraHeaders);
    FinishTransfer(t, c, curl_easy_perform(c));
    return r;
}

// Runs the requests together on the calling thread; result i belongs to request i. One flag,
// AAbort, serves the whole batch.
QList<TNetHttpResult> NetHttpGetMany(const QList<TNetHttpRequest>& ARequests, const std::atomic<bool>* AAbort)
{
    const qsizetype n = ARequests.size();
    // Sized once and not resized later, because the transfers point at its elements. The transfers
    // are allocated one by one so that their addresses stay fixed for libcurl.
    QList<TNetHttpResult> results(n);
    std::vector<std::unique_ptr<TTransfer>> transfers(n);
    std::vector<CURL*> handles(n, nullptr);
    CURLM* m = n ? (NetCurlGlobalInit(), curl_multi_init()) : nullptr;
    if (n && !m) {
        for (TNetHttpResult& r : results)
            r.Error = netErrConnect, r.ErrorText = QStringLiteral("Out of memory");
        return results;
    }
    // Counts the transfers still to be finished. A request refused by SetupTransfer already has
    // its error and is not counted, or the loop below would wait for it forever.
    int running = 0;
    for (qsizetype i = 0; i < n; ++i) {
        transfers[i] = std::make_unique<TTransfer>();
        transfers[i]->O = &ARequests[i].Options;
        transfers[i]->R = &results[i];
        transfers[i]->Abort = AAbort;
        handles[i] = SetupTransfer(*transfers[i], ARequests[i].Url);
        if (handles[i]) {
            curl_easy_setopt(handles[i], CURLOPT_PRIVATE, static_cast<void*>(transfers[i].get()));
            curl_multi_add_handle(m, handles[i]);
            ++running;
        }
    }
    while (running > 0) {
        int still = 0;
        curl_multi_perform(m, &still);
        while (CURLMsg* msg = curl_multi_info_read(m, &still)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            const auto it = std::find(handles.begin(), handles.end(), msg->easy_handle);
            if (it == handles.end())
                continue;
            // Copied out first, as msg is no longer valid once its handle has been removed.
            const CURLcode rc = msg->data.result;
            CURL* c = *it;
            *it = nullptr;
            // libcurl wants a handle removed from the multi handle before FinishTransfer cleans it
            // up.
            curl_multi_remove_handle(m, c);
            FinishTransfer(*transfers[it - handles.begin()], c, rc);
            --running;
        }
        if (running == 0)
            break;
        if (AAbort && AAbort->load())
            break;
        // Short waits, so an abort is seen soon even while every server is silent.
        curl_multi_poll(m, nullptr, 0, 50, nullptr);
    }
    // Finished handles were set to null, so after an abort only the unfinished ones remain; they
    // end as netErrAborted.
    for (size_t i = 0; i < handles.size(); ++i)
        if (CURL* c = handles[i]) {
            curl_multi_remove_handle(m, c);
            FinishTransfer(*transfers[i], c, CURLE_ABORTED_BY_CALLBACK);
        }
    // m is null for an empty request list.
    if (m)
        curl_multi_cleanup(m);
    return results;
}
