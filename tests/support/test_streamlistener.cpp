/*
 * Connects in the constructor, after which a reader thread appends what arrives to one buffer and
 * notes the time and running size at each read. The accessors and waits look at that data under
 * FLock, and FChanged wakes the waits on each read and at the end. The timing figures are worked
 * out on request from the recorded reads. The TestUtil functions are independent of the
 * connection: they take ICY bodies apart and run ffmpeg to make and check MP3 data.
 */
#include "support/test_streamlistener.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// A failure up to the connect leaves FFd at -1. In that case, and with Read false, no thread runs,
// so nothing is received, FEnded stays false and WaitEnded() runs to its time-out.
TTestStreamListener::TTestStreamListener(int port, const TOptions& options)
{
    sockaddr_storage addr{};
    socklen_t len = 0;
    // A colon occurs in an IPv6 address but not in a dotted IPv4 one.
    if (options.Host.contains(':')) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(port));
        inet_pton(AF_INET6, options.Host.constData(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, options.Host.constData(), &a->sin_addr);
        len = sizeof *a;
    }
    int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (!options.Read) {
        const int small = 4096; // fills soon: the server must notice the stall
        // Set before the connect, because TCP settles its window scaling in the handshake.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(fd);
        return;
    }
    QByteArray request = options.Request;
    if (request.isEmpty()) {
        request = "GET /stream HTTP/1.0\r\nHost: localhost\r\nUser-Agent: selvantro-test\r\n";
        if (options.Meta)
            request += "Icy-MetaData: 1\r\n";
        request += "\r\n";
    }
    for (qsizetype done = 0; options.Send && done < request.size();) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test program. The call may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, request.constData() + done, size_t(request.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    // Must be set before the thread starts, since Run() reads it without a lock.
    FFd = fd;
    if (options.Read)
        FThread = std::thread([this] { Run(); });
}

TTestStreamListener::~TTestStreamListener()
{
    Leave();
}

void TTestStreamListener::Run()
{
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        const int64_t at = ElapsedMs(); // before the lock: a reader holding it does not delay the reading
        std::lock_guard g(FLock);
        // A close by the server, a socket error and the shutdown in Leave() all end up here.
        if (n <= 0) {
            FEnded = true;
            FEndedAt = at;
            FChanged.notify_all();
            return;
        }
        FReceived.append(buf, n);
        FReads.push_back(at);
        // A running total, not the size of this read: reads of 1000 and 500 bytes store 1000 and
        // 1500.
        FReadBytes.push_back(FReceived.size());
        FChanged.notify_all();
    }
}

QByteArray TTestStreamListener::Received() const
{
    std::lock_guard g(FLock);
    return FReceived;
}

QByteArray TTestStreamListener::Head() const
{
    const QByteArray all = Received();
    const qsizetype end = all.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : all.left(end + 4);
}

QByteArray TTestStreamListener::Body() const
{
    const QByteArray all = Received();
    const qsizetype end = all.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : all.mid(end + 4);
}

bool TTestStreamListener::Ended() const
{
    std::lock_guard g(FLock);
    return FEnded;
}

bool TTestStreamListener::WaitFor(const std::function<bool(const QByteArray&, bool)>& done, int timeoutMs)
{
    std::unique_lock g(FLock);
    // The condition runs with FLock held, so it must use its arguments and not call Received(),
    // Ended() or another locking method, which would deadlock.
    return FChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return done(FReceived, FEnded); });
}

bool TTestStreamListener::WaitEnded(int timeoutMs)
{
    return WaitFor([](const QByteArray&, bool ended) { return ended; }, timeoutMs);
}

int64_t TTestStreamListener::ElapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
}

// With reads at 100, 150 and 900 and the range 0 to 1000, the gaps are 100, 50, 750 and a tail of
// 100, so the result is 750 and AEndsAtMs gets 900.
int64_t TTestStreamListener::LongestGapMs(int64_t AFromMs, int64_t AToMs, int64_t* AEndsAtMs) const
{
    std::lock_guard g(FLock);
    const int64_t end = std::min(AToMs, FEnded ? FEndedAt : ElapsedMs());
    int64_t longest = 0, endsAt = AFromMs, last = AFromMs;
    for (int64_t t : FReads) {
        if (t < AFromMs)
            continue;
        if (t >= end)
            break;
        if (t - last > longest) {
            longest = t - last;
            endsAt = t;
        }
        last = t;
    }
    if (end - last > longest) {
        longest = end - last;
        endsAt = end;
    }
    if (AEndsAtMs)
        *AEndsAtMs = endsAt;
    return longest;
}

// At 1000 bytes per second and a window of 1000 ms, a read at 1000 ms with 1000 bytes in total has
// lag 0, and the next at 2500 ms with 2000 bytes has lag 500. Once 3500 ms have passed both are
// judged, and the result is 500.
int64_t TTestStreamListener::LostTimeMs(int64_t AFromMs, double ABytesPerSecond, int64_t AWindowMs) const
{
    std::lock_guard g(FLock);
    // Only a read whose whole window has passed is judged: one that came late just before now
    // may yet catch up.
    const int64_t seen = (FEnded ? FEndedAt : ElapsedMs()) - AWindowMs;
    std::vector<double> lag; // ms behind the wall clock at each read from AFromMs
    std::vector<int64_t> at;
    for (size_t i = 0; i < FReads.size(); ++i)
        if (FReads[i] >= AFromMs) {
            at.push_back(FReads[i]);
            // The total includes the response head. Such a constant offset does no harm, as only
            // the rise above the least lag counts.
            lag.push_back(double(FReads[i]) - double(FReadBytes[i]) * 1000.0 / ABytesPerSecond);
        }
    double least = 0, worst = 0;
    for (size_t i = 0, end = 0; i < lag.size() && at[i] <= seen; ++i) {
        // The lowest lag of the reads inside [at[i], at[i] + AWindowMs).
        end = std::max(end, i);
        while (end + 1 < lag.size() && at[end + 1] < at[i] + AWindowMs)
            ++end;
        const double low = *std::min_element(lag.begin() + qsizetype(i), lag.begin() + qsizetype(end) + 1);
        least = i == 0 ? low : std::min(least, low);
        worst = std::max(worst, low - least);
    }
    return int64_t(worst);
}

void TTestStreamListener::Leave()
{
    // Makes a second call, such as the destructor's after an explicit Leave(), do nothing.
    if (FFd < 0)
        return;
    ::shutdown(FFd, SHUT_RDWR);
    // The shutdown has woken the blocked recv, so the join returns. Closing comes last, so that
    // the reader cannot use a descriptor number already given to something else.
    if (FThread.joinable())
        FThread.join();
    ::close(FFd);
    FFd = -1;
}

namespace TestUtil {

// With metaint 4, a body of 4 audio bytes, a length byte of 1 and 16 text bytes is one whole round
// of 21 bytes. A body that ends right after a block stays Complete. metaint has to be above 0, or
// audio would be read as lengths.
TIcySplit SplitIcy(const QByteArray& body, int metaint)
{
    TIcySplit r;
    qsizetype at = 0;
    while (at < body.size()) {
        if (body.size() - at < metaint) {
            // The short last interval still goes into Audio; Complete tells that it was cut.
            r.Audio += body.mid(at);
            r.Complete = false;
            break;
        }
        r.Audio += body.mid(at, metaint);
        at += metaint;
        if (at >= body.size()) {
            r.Complete = false; // the block has not come yet
            break;
        }
        // The length counts units of 16 bytes, up to 255. Without the cast a value above 127 could
        // come out negative.
        const int units = uchar(body[at]);
        if (body.size() - at - 1 < units * 16) {
            r.Complete = false;
            break;
        }
        r.BlockUnits << units;
        if (units > 0) {
            QByteArray text = body.mid(at + 1, units * 16);
            while (text.endsWith('\0'))
                text.chop(1);
            r.Blocks << text;
        }
        at += 1 + units * 16;
    }
    return r;
}

QByteArray IcyTitle(const QByteArray& block)
{
    const QByteArray pre = "StreamTitle='";
    const qsizetype start = block.indexOf(pre);
    if (start < 0)
        return {};
    // Looks for the quote and semicolon together, so an apostrophe inside the title survives:
    // StreamTitle='Don't Stop'; gives Don't Stop.
    const qsizetype end = block.indexOf("';", start + pre.size());
    return end < 0 ? QByteArray() : block.mid(start + pre.size(), end - start - pre.size());
}

QByteArray MakeMp3Tone(double seconds, int kbps, double freqHz)
{
    QProcess p;
    p.start("ffmpeg", {"-hide_banner",
                       "-v",
                       "error",
                       "-nostdin",
                       "-f",
                       "lavfi",
                       "-i",
                       QString("sine=frequency=%1:sample_rate=44100:duration=%2").arg(freqHz).arg(seconds),
                       "-ac",
                       "2",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       QString("%1k").arg(kbps),
                       "-write_xing",
                       "0",
                       "-id3v2_version",
                       "0",
                       "-f",
                       "mp3",
                       "pipe:1"});
    // Also false when ffmpeg could not be started or takes longer than two minutes.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

double DecodeMp3(const QByteArray& data, QString* errors)
{
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-v", "error", "-f", "mp3", "-i", "pipe:0", "-f", "s16le", "-ac", "2", "-ar",
                       "44100", "pipe:1"});
    if (!p.waitForStarted())
        return -1;
    p.write(data);
    // Gives ffmpeg the end of its input; without it ffmpeg would wait for more and never finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (errors)
            *errors = QString::fromLocal8Bit(p.readAllStandardError());
        return -1;
    }
    if (errors)
        *errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // Two channels of 16 bits make 4 bytes per sample frame, so 176400 bytes are 1 second.
    return double(p.readAllStandardOutput().size()) / 4.0 / 44100.0;
}

} // namespace TestUtil
