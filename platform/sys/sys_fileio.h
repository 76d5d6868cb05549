#pragma once

// Whole-range reads and writes at a file offset: retried on EINTR and on short
// transfers, false on an error or an early end. Header-only, so the tag library
// (a shared library of its own) uses the same code.
#include <cerrno>
#include <cstdint>
#include <unistd.h>

inline bool PReadAll(int Fd, int64_t Offset, char* Buffer, int64_t Length)
{
    constexpr int64_t Chunk = int64_t(1) << 30;
    while (Length > 0) {
        const ssize_t n = ::pread(Fd, Buffer, size_t(Length < Chunk ? Length : Chunk), off_t(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        Buffer += n;
        Offset += n;
        Length -= n;
    }
    return true;
}

inline bool PWriteAll(int Fd, int64_t Offset, const char* Buffer, int64_t Length)
{
    constexpr int64_t Chunk = int64_t(1) << 30;
    while (Length > 0) {
        const ssize_t n = ::pwrite(Fd, Buffer, size_t(Length < Chunk ? Length : Chunk), off_t(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        Buffer += n;
        Offset += n;
        Length -= n;
    }
    return true;
}
