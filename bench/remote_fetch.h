#pragma once

// The remote benchmarks' client: one HTTP GET on a new loopback connection, read to
// the server's close. The benchmarks that include it build tests/support/test_util.cpp
// too (their <name>.cmake).

#include "support/test_util.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

// The size in bytes of the whole reply to "GET ATarget"; 0 when the connection fails.
inline size_t FetchReply(int APort, const std::string& ATarget)
{
    const int fd = TestUtil::ConnectLoopback(APort);
    if (fd < 0)
        return 0;
    const std::string req = "GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    size_t total = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        total += size_t(n);
    ::close(fd);
    return total;
}
