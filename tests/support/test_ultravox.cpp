// A SHOUTcast v2 distribution point for casting tests.
#include "support/test_ultravox.h"

#include "support/test_util.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestUtil {

QByteArray XteaDecipher(const QByteArray& hexText, const QByteArray& cipher)
{
    uint8_t kb[16] = {};
    memcpy(kb, cipher.constData(), std::min<size_t>(16, size_t(cipher.size())));
    uint32_t k[4];
    for (int i = 0; i < 4; i++)
        k[i] = uint32_t(kb[4 * i]) << 24 | uint32_t(kb[4 * i + 1]) << 16 | uint32_t(kb[4 * i + 2]) << 8 | kb[4 * i + 3];
    const QByteArray raw = QByteArray::fromHex(hexText);
    QByteArray out;
    for (qsizetype off = 0; off + 8 <= raw.size(); off += 8) {
        auto word = [&](int at) {
            const auto* b = reinterpret_cast<const uint8_t*>(raw.constData() + off + at);
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        };
        uint32_t v0 = word(0), v1 = word(4), delta = 0x9E3779B9, sum = delta * 32;
        for (int r = 0; r < 32; r++) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
            sum -= delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        }
        for (uint32_t v : {v0, v1})
            for (int sh = 24; sh >= 0; sh -= 8)
                out += char((v >> sh) & 0xFF);
    }
    while (out.endsWith('\0'))
        out.chop(1);
    return out;
}

} // namespace TestUtil

namespace {

bool ReadAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

void Reply(int fd, int type, const QByteArray& payload)
{
    QByteArray m;
    m += char(0x5A);
    m += char(0);
    m += char(type >> 8);
    m += char(type & 0xFF);
    m += char(payload.size() >> 8);
    m += char(payload.size() & 0xFF);
    m += payload;
    m += char(0);
    (void)!write(fd, m.constData(), size_t(m.size()));
}

} // namespace

TTestUltravoxServer::TTestUltravoxServer()
{
    Fd = TestUtil::ListenLoopback(&Port, 4);
    Thread = std::thread([this] { Run(); });
}

TTestUltravoxServer::~TTestUltravoxServer()
{
    shutdown(Fd, SHUT_RDWR);
    const int c = Client.exchange(-2);
    if (c >= 0)
        shutdown(c, SHUT_RDWR);
    Thread.join();
    close(Fd);
}

QList<TTestUltravoxServer::Msg> TTestUltravoxServer::Messages() const
{
    // A deep copy: nothing of it is shared with the list the server thread goes on growing.
    std::lock_guard g(Mx);
    QList<Msg> copy;
    copy.reserve(Got.size());
    for (const Msg& m : Got)
        copy.append({m.Type, QByteArray(m.Payload.constData(), m.Payload.size())});
    return copy;
}

QList<QByteArray> TTestUltravoxServer::Payloads(int type) const
{
    QList<QByteArray> r;
    for (const Msg& m : Messages())
        if (m.Type == type)
            r.append(m.Payload);
    return r;
}

int TTestUltravoxServer::Logins() const
{
    std::lock_guard g(Mx);
    return FLogins;
}

void TTestUltravoxServer::Run()
{
    for (;;) {
        const int fd = accept(Fd, nullptr, nullptr);
        if (fd < 0)
            return;
        int expected = -1;
        if (!Client.compare_exchange_strong(expected, fd)) { // closing
            close(fd);
            return;
        }
        for (;;) {
            char head[6];
            if (!ReadAll(fd, head, 6) || uint8_t(head[0]) != 0x5A)
                break;
            const int type = uint8_t(head[2]) << 8 | uint8_t(head[3]);
            const size_t n = size_t(uint8_t(head[4])) << 8 | uint8_t(head[5]);
            QByteArray payload(qsizetype(n + 1), '\0');
            if (!ReadAll(fd, payload.data(), n + 1))
                break;
            payload.chop(1);
            {
                std::lock_guard g(Mx);
                Got.append({type, payload});
            }
            if (type == 0x1009)
                Reply(fd, type, "ACK:foobar");
            else if (type == 0x1001) {
                const QList<QByteArray> f = payload.split(':');
                const bool ok = f.size() == 4 && TestUtil::XteaDecipher(f[3], "foobar") == "sc2pass";
                if (ok) {
                    std::lock_guard g(Mx);
                    FLogins++;
                }
                Reply(fd, type, ok ? "ACK:2.1:Allow" : "NAK:2.1:Deny");
            } else if (type == 0x1008)
                Reply(fd, type, "ACK:8000");
            else if (type >> 12 == 1)
                Reply(fd, type, "ACK");
        }
        expected = fd;
        const bool mine = Client.compare_exchange_strong(expected, -1);
        close(fd);
        if (!mine)
            return;
    }
}
