// An FTP session on libcurl.
#include "platform/net/net_ftp.h"

#include "platform/net/net_curl.h"

#include <QUrl>
#include <curl/curl.h>
#include <cstring>

namespace {

// The source of an upload and how far libcurl has read it. Data is borrowed from Upload's caller,
// not copied.
struct TReadBuffer
{
    const QByteArray* Data = nullptr;
    qsizetype Pos = 0;
};

size_t OnRead(char* p, size_t size, size_t n, void* user)
{
    auto* b = static_cast<TReadBuffer*>(user);
    // 10 bytes through a 4-byte buffer go as 4, 4 and 2; a further call returns 0, libcurl's mark
    // for the end of the data.
    const size_t len = std::min<size_t>(size * n, size_t(b->Data->size() - b->Pos));
    memcpy(p, b->Data->constData() + b->Pos, len);
    b->Pos += qsizetype(len);
    return len;
}

size_t OnWrite(char* p, size_t size, size_t n, void* user)
{
    auto* out = static_cast<QByteArray*>(user);
    // Tested before appending, so the listing may pass 4 MiB by one piece before the next is
    // refused.
    if (out->size() > 4 * 1024 * 1024)
        return 0; // a listing this long is not one we asked for
    out->append(p, qsizetype(size * n));
    return size * n;
}

// '/' stays as the separator between folders; other reserved characters, '%' included, are
// escaped.
QByteArray Encoded(const QString& APart)
{
    return QUrl::toPercentEncoding(APart, "/");
}

} // namespace

TNetFtpSession::TNetFtpSession(const TNetFtpOptions& AOptions) : FO(AOptions)
{
    NetCurlGlobalInit();
    // May be null; each public call tests it before Begin.
    FCurl = curl_easy_init();
}

TNetFtpSession::~TNetFtpSession()
{
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

// Folder "\pub\in" and name "a b.txt" give the path "%2Fpub/in/a%20b.txt". An empty name leaves
// the closing '/', which makes libcurl treat the address as a folder.
QByteArray TNetFtpSession::Url(const QString& ADir, const QString& AName) const
{
    QByteArray u = "ftp://" + QUrl::toPercentEncoding(FO.Host, ":[]") + ":" + QByteArray::number(FO.Port) + "/";
    QString dir = ADir;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (dir.startsWith(QLatin1Char('/')))
        u += "%2F" + Encoded(dir.mid(1)); // from the root, not the login folder
    else
        u += Encoded(dir);
    if (!dir.isEmpty() && !u.endsWith('/'))
        u += '/';
    return u + QUrl::toPercentEncoding(AName);
}

// Runs what Begin and the caller have set up. FError changes only on failure, so a success leaves
// the previous text in place.
bool TNetFtpSession::Perform(const char* AWhat)
{
    auto* c = static_cast<CURL*>(FCurl);
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    const CURLcode rc = curl_easy_perform(c);
    // The handle lives on after this call, so it must not keep the address of a local buffer.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return true;
    QString text = errors[0] ? QString::fromUtf8(errors) : QString::fromUtf8(curl_easy_strerror(rc));
    if (!FO.Password.isEmpty())
        text.replace(FO.Password, QStringLiteral("***"));
    FError = QStringLiteral("%1: %2").arg(QLatin1String(AWhat), text.trimmed());
    return false;
}

void* TNetFtpSession::Begin(const QByteArray& AUrl)
{
    auto* c = static_cast<CURL*>(FCurl);
    // Clears the options of the previous command, such as UPLOAD or NOBODY, and the pointers to
    // its locals, but keeps the open connection for reuse.
    curl_easy_reset(c);
    NetCurlSetup(c, AUrl, "ftp", "ftp", {}, FO.ConnectTimeoutMs, FO.TransferTimeoutMs);
    const QByteArray user = FO.User.toUtf8(), password = FO.Password.toUtf8();
    // libcurl copies the strings it is given.
    curl_easy_setopt(c, CURLOPT_USERNAME, user.isEmpty() ? "anonymous" : user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    // Null keeps passive mode; "-" selects active mode on the machine's default address.
    curl_easy_setopt(c, CURLOPT_FTPPORT, FO.Passive ? nullptr : "-");
    // One CWD with the full folder path instead of one for each level.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(FO.TransferTimeoutMs));
    NetCurlAbortOn(c, FO.Abort);
    return c;
}

bool TNetFtpSession::Upload(const QString& ADir, const QString& AName, const QByteArray& AData)
{
    if (!FCurl)
        return FError = QStringLiteral("Out of memory"), false;
    auto* c = static_cast<CURL*>(Begin(Url(ADir, AName)));
    TReadBuffer buffer{&AData, 0};
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &buffer);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(AData.size()));
    return Perform("upload");
}

bool TNetFtpSession::List(const QString& ADir, QStringList& ANames)
{
    ANames.clear();
    if (!FCurl)
        return FError = QStringLiteral("Out of memory"), false;
    auto* c = static_cast<CURL*>(Begin(Url(ADir, {})));
    QByteArray listing;
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &listing);
    if (!Perform("list"))
        return false;
    for (QByteArray line : listing.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        // Servers may send paths: "pub/in/a.txt" becomes "a.txt". Without a '/' lastIndexOf gives
        // -1, and the whole line stays.
        if (!line.isEmpty())
            ANames << QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
    }
    return true;
}

bool TNetFtpSession::Delete(const QString& ADir, const QString& AName)
{
    if (!FCurl)
        return FError = QStringLiteral("Out of memory"), false;
    // The name goes unescaped into a command line, where a line break would start a second
    // command.
    if (AName.contains(QLatin1Char('\r')) || AName.contains(QLatin1Char('\n')))
        return FError = QStringLiteral("delete: invalid file name"), false;
    // The folder is changed to by the address; DELE then names the file alone.
    auto* c = static_cast<CURL*>(Begin(Url(ADir, {})));
    const QByteArray command = "DELE " + AName.toUtf8();
    curl_slist* quote = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, quote);
    // No listing is fetched; the transfer serves only to change the folder and send DELE.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const bool ok = Perform("delete");
    // The handle outlives the list, so it must let go of it before the list is freed.
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(quote);
    return ok;
}
