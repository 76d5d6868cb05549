#pragma once

// A stereo sine at 44.1 kHz written by a stream procedure of the sound library, for the
// tests that cast or encode it. The user pointer points at an int64_t frame counter,
// which the procedure advances; it runs on the library's thread.
#include "platform/sound/snd_encode.h"
#include "platform/sound/snd_handle.h"
#include "platform/sound/sound.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace TestUtil {

template <int AHz, int AMilliAmplitude>
uint32_t StereoToneProc(TSndHandle, float* buffer, uint32_t bytes, void* user)
{
    auto* frame = static_cast<int64_t*>(user);
    const uint32_t frames = bytes / 8;
    for (uint32_t i = 0; i < frames; i++, (*frame)++)
        buffer[2 * i] = buffer[2 * i + 1] =
            AMilliAmplitude / 1000.0f * float(std::sin(2 * M_PI * AHz * double(*frame) / 44100));
    return frames * 8;
}

// A tone channel with a command-line encoder (started paused), read in real time by a thread
// of the test as an output would be.
class TTestToneEncoder
{
public:
    explicit TTestToneEncoder(const QString& ACmd, TSndStreamProc AProc = StereoToneProc<1000, 500>)
    {
        SndInit(0, 44100, 0);
        Chan = SndStreamCreateProc(44100, 2, SND_STREAM_DECODE, AProc, &Frame);
        Enc = SndEncodeStart(Chan, ACmd, SND_ENCODE_AUTOFREE | SND_ENCODE_PAUSE);
        Reader = std::thread([this] {
            std::vector<float> buf(44100 / 50 * 2);
            auto next = std::chrono::steady_clock::now();
            while (!Quit) {
                SndChannelGetData(Chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~TTestToneEncoder()
    {
        StopReading();
        SndChannelFree(Chan); // a stale handle fails cleanly
    }
    // Ends the reading thread; the channel stays.
    void StopReading()
    {
        Quit = true;
        if (Reader.joinable())
            Reader.join();
    }
    TTestToneEncoder(const TTestToneEncoder&) = delete;
    TTestToneEncoder& operator=(const TTestToneEncoder&) = delete;

    int64_t Frame = 0; // the procedure's; read only after the channel is freed
    TSndHandle Chan = 0, Enc = 0;

private:
    std::atomic<bool> Quit{false};
    std::thread Reader;
};

} // namespace TestUtil
