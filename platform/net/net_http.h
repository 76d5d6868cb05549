#pragma once

// A small blocking HTTP(S) GET on libcurl, for feeds, pictures and other short
// downloads. Only http and https are ever requested or followed; TLS is 1.2 or
// newer with the peer's certificate and name verified.
//
// Threading: NetHttpGet and NetHttpGetMany block their caller and may run on any
// thread (never the main one for anything that can take long); several may run at once.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>

struct TNetHttpOptions
{
    int ConnectTimeoutMs = 15000;
    int ReadTimeoutMs = 15000; // no byte for this long ends the transfer
    int64_t MaxBytes = 0;      // 0 = no cap; more than this is cut off (and the result says so)
    QString UserAgent;
    bool FollowRedirects = true;
    bool HttpsOnly = false; // the address and every redirect must be https (netErrScheme otherwise)
    // Polled while the transfer runs: true ends it soon (the result is then an error).
    const std::atomic<bool>* Abort = nullptr;
    // Credentials, given to the client's authentication (never put into the address):
    // sent when User is not empty.
    QString User;
    QString Password;
    bool BasicAuth = false; // the credentials go at once as Basic, without waiting for a challenge
    int TotalTimeoutMs = 0; // 0 = none; the whole transfer, redirects included, ends after this
};

enum TNetHttpError : int {
    netOk = 0,
    netErrScheme,   // not http/https (the address or a redirect)
    netErrConnect,  // name, connection or transfer failure
    netErrTimeout,  // connect or read time-out
    netErrTls,      // handshake or certificate
    netErrStatus,   // the final answer was not 2xx
    netErrTooLarge, // the announced length exceeds MaxBytes
    netErrAborted,
};

struct TNetHttpResult
{
    int Error = netOk;
    int Status = 0;         // HTTP status of the final answer, 0 when none came
    QByteArray Body;        // what arrived, up to MaxBytes
    bool Truncated = false; // cut at MaxBytes
    int64_t ContentLength = -1;
    QList<QByteArray> Headers; // header lines of the final answer, status line first
    // Why it failed, for a log or a status column ("HTTP/1.1 401 Unauthorized", the
    // client's own text); empty on success. Never holds the address.
    QString ErrorText;

    bool Ok() const { return Error == netOk; }
};

TNetHttpResult NetHttpGet(const QString& AUrl, const TNetHttpOptions& AOptions = {});

struct TNetHttpRequest
{
    QString Url;
    TNetHttpOptions Options; // its Abort is not used: the call's AAbort serves all
};

// Runs the requests at the same time on the calling thread and returns their results in
// the same order once the last has ended, so the call takes as long as the slowest
// request (each bounded by its own time-outs). When AAbort turns true, the transfers
// still running are dropped within about 50 ms and end with netErrAborted.
// One part of a multipart/form-data body: a field, or a file when FileName is set.
struct TNetHttpPart
{
    QString Name;
    QByteArray Data;
    QString FileName;       // a file part when not empty
    QByteArray ContentType; // of a file part; "application/octet-stream" when empty
};

// The body of a POST: raw bytes with their content type, form fields (sent as
// "application/x-www-form-urlencoded", names and values in UTF-8), or multipart parts.
struct TNetHttpBody
{
    enum TKind { bkRaw, bkForm, bkMultipart };
    TKind Kind = bkRaw;
    QByteArray Raw;
    QByteArray ContentType; // of a raw body
    QList<QPair<QString, QString>> Fields;
    QList<TNetHttpPart> Parts;

    static TNetHttpBody FromRaw(const QByteArray& AData, const QByteArray& AContentType);
    static TNetHttpBody FromForm(const QList<QPair<QString, QString>>& AFields);
    static TNetHttpBody FromParts(const QList<TNetHttpPart>& AParts);
};

// A blocking POST with the GET's rules (schemes, TLS, time-outs, cap, credentials). A
// redirect is followed as a GET (301, 302, 303), as browsers do.
TNetHttpResult NetHttpPost(const QString& AUrl, const TNetHttpBody& ABody, const TNetHttpOptions& AOptions = {});

// Fields in the "application/x-www-form-urlencoded" form: UTF-8, letters, digits and
// "-._*" kept, a blank as "+", every other byte as "%" and two upper-case hex digits.
QByteArray NetFormEncode(const QList<QPair<QString, QString>>& AFields);

QList<TNetHttpResult> NetHttpGetMany(const QList<TNetHttpRequest>& ARequests,
                                     const std::atomic<bool>* AAbort = nullptr);

// AUrl without its user information, which goes (percent-decoded) to AUser and
// APassword; both empty when it has none.
QString NetSplitUserInfo(const QString& AUrl, QString& AUser, QString& APassword);

// Lower-case scheme of an absolute address; empty for a relative reference.
QString NetUrlScheme(const QString& AUrl);
bool NetIsWebUrl(const QString& AUrl); // http or https

// A file of PEM certificates trusted instead of the system's store (process-wide;
// empty = the system's). Any thread.
void NetSetCaFile(const QString& APath);
QString NetCaFile();
