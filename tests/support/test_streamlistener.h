#pragma once

// A listener of an HTTP audio stream for server tests: connects over loopback, sends a GET (or
// any request given) and reads on a thread of its own until the server closes or it leaves.
// One that does not read (Read false) only connects and sends, with a small receive buffer,
// and so stands for a listener whose network stalled.
//
// Threading: every call may be made from any thread.
#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TTestStreamListener
{
public:
    struct TOptions
    {
        QByteArray Host = "127.0.0.1"; // an IPv4 or IPv6 address
        bool Meta = false;             // asks for ICY metadata
        bool Read = true;
        bool Send = true;   // false: connects and sends nothing
        QByteArray Request; // sent instead of the GET when set
    };

    TTestStreamListener(int port, const TOptions& options);
    explicit TTestStreamListener(int port) : TTestStreamListener(port, TOptions{}) {}
    ~TTestStreamListener();
    TTestStreamListener(const TTestStreamListener&) = delete;
    TTestStreamListener& operator=(const TTestStreamListener&) = delete;

    bool Connected() const { return FFd >= 0; } // false when the connect was refused
    QByteArray Received() const;                // everything read so far, head included
    QByteArray Head() const;                    // up to and with the blank line; empty before
    QByteArray Body() const;                    // what follows the head
    bool Ended() const;                         // the server closed the connection
    // Waits until the condition holds on what was received (or it ended); false on time-out.
    bool WaitFor(const std::function<bool(const QByteArray& received, bool ended)>& done, int timeoutMs = 10000);
    bool WaitEnded(int timeoutMs = 10000);
    void Leave(); // closes the connection

    // Byte timing, on the listener's clock (milliseconds since the connect).
    int64_t ElapsedMs() const;
    // The longest time without a byte inside [AFromMs, AToMs): between two reads, from AFromMs to
    // the first read, and from the last read to AToMs (or to now, or to the server's close).
    // AEndsAtMs, if given, receives the listener time at which that gap ended.
    int64_t LongestGapMs(int64_t AFromMs, int64_t AToMs = INT64_MAX, int64_t* AEndsAtMs = nullptr) const;
    // The real time a stream of ABytesPerSecond lost inside [AFromMs, now): how far it fell behind
    // the wall clock at worst, its lag being time - bytes / rate at a read. The lag is taken at its
    // lowest within AWindowMs of each read, so neither a server that forwards in blocks nor a
    // late delivery that catches up counts, only time the stream never made up (a pause that
    // ends in a burst shows in LongestGapMs). Reads of the last AWindowMs before now (or the
    // server's close) are not judged yet: wait that long after what is to be judged.
    int64_t LostTimeMs(int64_t AFromMs, double ABytesPerSecond, int64_t AWindowMs) const;

private:
    void Run();

    int FFd = -1;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    QByteArray FReceived; // FLock
    bool FEnded = false;  // FLock
    std::vector<int64_t> FReads; // FLock: ElapsedMs of every read
    std::vector<int64_t> FReadBytes; // FLock: the bytes received up to and with every read
    int64_t FEndedAt = -1;       // FLock
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::thread FThread;
};

namespace TestUtil {

// Splits an ICY body with metadata every metaint bytes into the audio and the text of every
// block that is not empty. A trailing partial interval or block is kept out (complete false).
struct TIcySplit
{
    QByteArray Audio;
    QList<QByteArray> Blocks; // the block texts, padding removed
    QList<int> BlockUnits;    // the length byte of every block, empty ones included
    bool Complete = true;
};
TIcySplit SplitIcy(const QByteArray& body, int metaint);
// The StreamTitle='...'; value of a block text.
QByteArray IcyTitle(const QByteArray& block);

// A sine tone as MP3 made by ffmpeg's LAME encoder, frames only (no ID3 tag, no Xing frame),
// 44100 Hz stereo. Empty on failure.
QByteArray MakeMp3Tone(double seconds, int kbps, double freqHz = 440);
// Decodes MP3 bytes with ffmpeg: the seconds of audio decoded, -1 when ffmpeg failed; errors
// gets what ffmpeg reported at its error level (empty for a clean stream).
double DecodeMp3(const QByteArray& data, QString* errors);

} // namespace TestUtil
