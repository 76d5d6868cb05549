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
QList<TNetHttpResult> NetHttpGetMany(const QList<TNetHttpRequest>& ARequests,
                                     const std::atomic<bool>* AAbort = nullptr);

// Lower-case scheme of an absolute address; empty for a relative reference.
QString NetUrlScheme(const QString& AUrl);
bool NetIsWebUrl(const QString& AUrl); // http or https

// A file of PEM certificates trusted instead of the system's store (process-wide;
// empty = the system's). Any thread.
void NetSetCaFile(const QString& APath);
QString NetCaFile();
