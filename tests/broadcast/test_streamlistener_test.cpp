// The casting tests' measure of lost time, against a loopback source whose loss is known: a late
// stretch is judged only once its window has passed, and a loss that is never made up is found.
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr double kBytesPerSecond = 16000;
constexpr int kWindowMs = 2000;

// Sends kBytesPerSecond to the first client from its connect: on schedule until AShiftAtMs, then a
// pause of AShiftMs, after which it keeps the schedule that far behind, never catching up.
class TPacedSource
{
public:
    TPacedSource(int AShiftAtMs, int AShiftMs)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        Port = ntohs(a.sin_port);
        FThread = std::thread([this, AShiftAtMs, AShiftMs] {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            const auto start = std::chrono::steady_clock::now();
            const QByteArray chunk(int(kBytesPerSecond), 'x');
            int64_t sent = 0;
            while (!FStop) {
                const int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                const int64_t on = t < AShiftAtMs ? t : std::max<int64_t>(AShiftAtMs, t - AShiftMs);
                const int64_t due = int64_t(kBytesPerSecond * double(on) / 1000);
                if (due > sent && ::send(fd, chunk.constData(), size_t(std::min<int64_t>(due - sent, chunk.size())),
                                         MSG_NOSIGNAL) <= 0)
                    break;
                sent = std::max(sent, due);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        });
    }
    ~TPacedSource()
    {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        ::close(FListen);
    }
    int Port = 0;

private:
    int FListen = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

// The stream falls 300 ms behind at 2 s and never makes it up: just after, the late reads are not
// judged yet (they might catch up); once their window has passed, the loss is found.
TEST(StreamListener, ALateStretchIsJudgedOnlyOnceItsWindowHasPassed)
{
    TPacedSource source(2000, 300);
    ASSERT_GT(source.Port, 0);
    TTestStreamListener listener(source.Port);
    ASSERT_TRUE(listener.Connected());
    // Bytes sent after the pause, a few hundred milliseconds of them.
    ASSERT_TRUE(listener.WaitFor([](const QByteArray& r, bool) { return r.size() > 2300 * kBytesPerSecond / 1000; }));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return listener.ElapsedMs() >= 2700; }, 10000));
    EXPECT_LT(listener.LostTimeMs(0, kBytesPerSecond, kWindowMs), 100);

    ASSERT_TRUE(TestUtil::PumpUntil([&] { return listener.ElapsedMs() >= 2400 + kWindowMs + 500; }, 20000));
    EXPECT_GT(listener.LostTimeMs(0, kBytesPerSecond, kWindowMs), 200);
    EXPECT_FALSE(listener.Ended());
}
