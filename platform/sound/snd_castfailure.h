#pragma once

// Why the calling thread's last cast connection (SndEncodeCastInit) failed, in terms an
// operator can act on. Kept per thread, as the library's error code is.
#include <QString>

enum TSndCastFailure : int {
    sndCastFailNone,         // the last connection succeeded (or none was tried)
    sndCastFailRefused,      // nothing listens at the address: the server is down or the port wrong
    sndCastFailNoAnswer,     // no answer within the network time-out
    sndCastFailPassword,     // the server refused the login
    sndCastFailMountInUse,   // another source casts to the mount
    sndCastFailNameNotFound, // the server's name does not resolve
    sndCastFailOther,        // anything else: Detail has the server's or the system's words
};

struct TSndCastFailureInfo
{
    TSndCastFailure Kind = sndCastFailNone;
    QString Server; // "host:port" and, for Icecast, the mount
    QString Detail; // the status line or system message behind sndCastFailOther
};

TSndCastFailureInfo SndEncodeCastFailure();
