#pragma once

// A blocking download of one document over http, https or ftp on libcurl, handed
// to the caller piece by piece (to a file, or nowhere). TLS is 1.2 or newer with the
// peer's certificate and name verified (NetCaFile as for NetHttpGet); redirects are
// followed only to http and https. FTP takes user name and password from the
// address (anonymous by default) and transfers in binary.
//
// Threading: blocks its caller, any thread; several may run at once.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct TNetDownloadOptions
{
    int ConnectTimeoutMs = 15000;
    int ReadTimeoutMs = 15000;
    QString UserAgent;
    const std::atomic<bool>* Abort = nullptr; // polled: true ends the transfer
    bool HttpsOnly = false; // the address and every redirect must be https
    int64_t MaxBytes = 0;   // 0 = no cap; a longer document (announced or sent) fails
    // Called once, before the first piece, with the announced length (-1: none).
    std::function<void(int64_t)> OnLength;
};

struct TNetDownloadResult
{
    bool Ok = false;
    int64_t Bytes = 0;    // handed to the sink
    QString ErrorText;    // why it failed, without the address's password
};

// ASink takes each piece; false ends the transfer as a failure.
TNetDownloadResult NetDownload(const QString& AUrl, const std::function<bool(const char*, int64_t)>& ASink,
                               const TNetDownloadOptions& AOptions = {});

// The address with the password of its user part replaced by "***", for logs.
QString NetMaskUrlPassword(const QString& AUrl);
