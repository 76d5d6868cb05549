#pragma once

// Feeds the test capture device of TAlsaEngineTest ("selvantro_capture_in", which
// records "in.raw" in the test's ALSA folder): a pipe written with a constant stereo
// float level that the test may change while the device records. The device records
// faster than real time, so a change reaches a channel after what is queued there.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineTest {

class TCaptureFeed
{
public:
    TCaptureFeed() = default;
    ~TCaptureFeed() { Stop(); }
    TCaptureFeed(const TCaptureFeed&) = delete;
    TCaptureFeed& operator=(const TCaptureFeed&) = delete;

    // Makes "<dir>/in.raw" a pipe and writes into it until Stop.
    bool Start(const QString& dir, float level)
    {
        Level = level;
        const QByteArray path = (dir + "/in.raw").toLocal8Bit();
        if (mkfifo(path.constData(), 0600) != 0)
            return false;
        signal(SIGPIPE, SIG_IGN);
        FThread = std::thread([this, path] {
            std::vector<float> block(1024); // PIPE_BUF bytes: a write takes all of it or none
            // Each opening of the device (listing devices opens them too) takes the pipe afresh.
            while (!FStop.load()) {
                const int fd = open(path.constData(), O_WRONLY | O_NONBLOCK); // fails while no one reads
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                while (!FStop.load()) {
                    const float v = Level.load();
                    std::fill(block.begin(), block.end(), v);
                    pollfd p{fd, POLLOUT, 0};
                    if (poll(&p, 1, 10) <= 0)
                        continue;
                    if (write(fd, block.data(), block.size() * 4) < 0 && errno != EAGAIN)
                        break; // the device closed its end
                }
                close(fd);
            }
        });
        return true;
    }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

    std::atomic<float> Level{0};

private:
    std::thread FThread;
    std::atomic<bool> FStop{false};
};

} // namespace EngineTest
