#pragma once

// A SHOUTcast v2 (Ultravox 2.1) distribution point written from the published protocol, for
// casting tests: it answers every broadcaster message with an ACK (the cipher request with the
// key "foobar", the login only with the password "sc2pass") and keeps every message it gets.
// It serves one source at a time and takes the next one when that one leaves.
//
// Threading: every call may be made from any thread.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

class TTestUltravoxServer
{
public:
    struct Msg
    {
        int Type;
        QByteArray Payload;
    };
    TTestUltravoxServer();
    ~TTestUltravoxServer();
    TTestUltravoxServer(const TTestUltravoxServer&) = delete;
    TTestUltravoxServer& operator=(const TTestUltravoxServer&) = delete;

    QList<Msg> Messages() const;
    // The payloads of every message of one type, in order.
    QList<QByteArray> Payloads(int type) const;
    int Logins() const; // sources that logged in
    int Port = 0;

private:
    void Run();
    int Fd = -1;
    std::atomic<int> Client{-1};
    mutable std::mutex Mx;
    QList<Msg> Got; // Mx
    int FLogins = 0; // Mx
    std::thread Thread;
};

namespace TestUtil {
// XTEA decipher of the Ultravox 2.1 login: hex of 8-byte blocks, key padded to 16 bytes.
QByteArray XteaDecipher(const QByteArray& hexText, const QByteArray& cipher);
} // namespace TestUtil
