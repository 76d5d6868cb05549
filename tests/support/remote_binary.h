#pragma once

// The head of a binary request to the remote-control server: the password's length in
// bytes as 7-bit groups (low first, high bit set while more follow), the password in
// UTF-16LE, then the request type as a 32-bit little-endian number.
#include <QByteArray>
#include <QString>

#include <cstdint>

inline QByteArray RemoteBinaryHead(const QString& APassword, int32_t AType)
{
    QByteArray h;
    uint32_t n = uint32_t(APassword.size() * 2);
    do {
        h += char((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        n >>= 7;
    } while (n);
    h += QByteArray(reinterpret_cast<const char*>(APassword.utf16()), APassword.size() * 2);
    for (int i = 0; i < 4; ++i)
        h += char((uint32_t(AType) >> (8 * i)) & 0xFF);
    return h;
}
