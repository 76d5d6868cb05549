#pragma once

// Helpers of the audio-engine tests: settings with seven output roles, a sine
// source stream that counts what is pulled from it, and the run-in-a-child
// harness for tests on ALSA devices of the test's own.

#include "support/test_alsa.h"
#include "support/test_child.h"
#include "support/test_jack.h"
#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "platform/sound/sound.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace EngineTest {

// A stereo sine of the given amplitude; with Limit > 0 frames it ends after them.
struct TSine
{
    int Rate = 48000;
    double Freq = 1000;
    float Amp = 0.5f;
    int64_t Limit = 0;
    std::atomic<int64_t> Frames{0};

    static uint32_t Proc(TSndHandle, float* buffer, uint32_t bytes, void* user)
    {
        auto* self = static_cast<TSine*>(user);
        int64_t n = self->Frames.load();
        int frames = static_cast<int>(bytes / 8);
        bool end = false;
        if (self->Limit > 0 && n + frames >= self->Limit) {
            frames = static_cast<int>(self->Limit - n);
            end = true;
        }
        for (int i = 0; i < frames; ++i, ++n)
            buffer[2 * i] = buffer[2 * i + 1] =
                self->Amp * static_cast<float>(std::sin(2 * M_PI * self->Freq * static_cast<double>(n) / self->Rate));
        self->Frames.store(n);
        return static_cast<uint32_t>(frames * 8) | (end ? SND_STREAMPROC_END : 0);
    }

    // A decoding stream of this sine.
    TSndHandle Stream() { return SndStreamCreateProc(Rate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, &Proc, this); }
};

// Peak over a pulled buffer of interleaved floats.
inline float PeakOf(const std::vector<float>& data, int count = -1)
{
    float peak = 0;
    const size_t n = count < 0 ? data.size() : static_cast<size_t>(count);
    for (size_t i = 0; i < n && i < data.size(); ++i)
        peak = std::max(peak, std::fabs(data[i]));
    return peak;
}

// Pulls up to `frames` stereo frames of a decoding channel; the float count read, or -1.
inline int Pull(TSndHandle channel, std::vector<float>& out, int frames)
{
    out.assign(static_cast<size_t>(frames) * 2, 0.0f);
    const int got = SndChannelGetData(channel, out.data(), static_cast<uint32_t>(frames * 8) | SND_DATA_FLOAT);
    return got < 0 ? -1 : got / 4;
}

// No devices at all: keeps the tests that run on "No sound" off the machine's own sound system.
inline QList<TDeviceListEntry> NoDevices(int, bool)
{
    return {};
}

// Global system and player settings with seven output roles: Main on "No sound", Monitor unused,
// Prelisten opened by its own player, the rest played into the main mixer; three unused inputs.
class TEngineSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDeviceLister(&NoDevices);
        Ini = new TSystemIni();
        SetSystemIni(Ini);
        Player = new TPlayerIni();
        SetPlayerIni(Player);
        TOutputDevicesList* outs = Ini->GetOutputDevice();
        while (outs->Count() < 7)
            outs->Add();
        for (int i = 0; i < 7; ++i) {
            TOutputDevice* d = Out(i);
            d->Method = 0;
            d->DeviceID.clear();
            d->SampleFreq = 48000;
            d->BufSize = 100;
            d->DevType = i == 2 ? odRegular : odNotUsed;
        }
        Out(0)->DeviceID = ":decode";
        Out(0)->DevType = odMixer;
        Out(1)->Method = -1;
        Out(1)->DevType = odMixer;
        for (int i = 0; i < Ini->GetInputs()->Count(); ++i)
            Ini->GetInputs()->GetItem(i)->Method = -1;
        Ini->MixerFreq = 48000;
    }
    void TearDown() override
    {
        Audio.reset();
        SetErrorReportCallback(nullptr);
        SetPlayerIni(nullptr);
        SetSystemIni(nullptr);
        SetDeviceLister(nullptr);
    }
    TOutputDevice* Out(int i) const { return Ini->GetOutputDevice()->GetItem(i); }
    TInputDevice* In(int i) const { return Ini->GetInputs()->GetItem(i); }
    void MakeAudio(TAudioErrorReportCallback cb = {})
    {
        Audio = std::make_unique<TAudio>(Ini, std::move(cb));
        Audio->InitMixer();
    }

    TSystemIni* Ini = nullptr;
    TPlayerIni* Player = nullptr;
    std::unique_ptr<TAudio> Audio;
};

// ALSA keeps its configuration process-wide, so a test on ALSA devices runs itself again in a child
// process pointed at the device tests' configuration (a file-backed default device, a null device that
// records silence, a device that fails); the parent only checks the child's verdict.
class TAlsaEngineTest : public TEngineSettings
{
protected:
    // Beside them, a capture device that records what the test writes to "in.raw" (stereo float, 48 kHz).
    static constexpr const char* kCaptureDevices = R"cfg(
pcm.selvantro_capture_in {
    type plug
    slave { pcm "selvantro_capture_file"; format FLOAT_LE; rate 48000; channels 2 }
}
pcm.selvantro_capture_file { type file; slave.pcm "selvantro_null"; file "/dev/null"; infile "@DIR@/in.raw"; format "raw" }
)cfg";

    // The input records the ALSA device named "ALSA|<name>", in stereo.
    static void UseCapture(TInputDevice* d, const QString& id)
    {
        d->Method = 0;
        d->DeviceID = id;
        d->DeviceName2 = id.section('|', 1);
        d->Stereo = true;
    }
    // True in the child, which then runs the body; false in the parent once the child has run.
    bool InChild()
    {
        FDir = TestUtil::TestAlsaDir();
        if (!TestUtil::InChildWithAlsa(kCaptureDevices))
            return false;
        SetDeviceLister(nullptr);
        return true;
    }
    // In the parent: runs the child beside a JACK server of its own on the dummy backend (paced by its
    // clock, 48 kHz), on which the channel method ("ASIO") runs. False in the parent, true in the child.
    bool InChildWithJack()
    {
        if (TestUtil::InTestChild())
            return InChild();
        TestUtil::TTestAlsaConfig alsa(kCaptureDevices);
        TestUtil::RunTestInChildWithJack("selvantro-engine", alsa.Environment());
        return false;
    }
    // In the child: the server may still be starting.
    static bool WaitForJack()
    {
        return TestUtil::PumpUntil([] { return !SndListDevices(sndMethodChannel, false).isEmpty(); }, 10000);
    }

    QString FDir;
};

} // namespace EngineTest
