/*
 * Measures the integrated loudness of a stream with libebur128 and turns it into a gain towards a
 * target. The overload for a file name opens a decoding stream, which a guard frees on return, and
 * leaves the work to the overload for a channel. That one feeds the measuring state block by block
 * until the data ends or the stop test says so, and shares each measured block with AAlso.
 */
#include "library/sv_normalize.h"

#include "foundation/sv_report.h"
#include "platform/sound/sound.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
struct TNormalizeStreamCloser
{
    void operator()(TSndHandle* h) const
    {
        // Two things are owned here: the stream and the heap copy of its handle that the
        // unique_ptr needs to point at.
        SndStreamFree(*h);
        delete h;
    }
};
struct TStateCloser
{
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

void LogFailure(const QString& AText)
{
    try {
        ReportError(AText);
    } catch (...) {
        // no program log in this process (a tool, a test): the answer false still says it
    }
}
} // namespace

bool GetLoudnessGain(const QString& AFileName, double& Gain, TMeasureStopTest AStopTest, void* AStopValue,
                     double ATarget)
{
    const TSndHandle chan = SndStreamCreateFile(AFileName, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_UNICODE);
    if (!chan)
        return false;
    std::unique_ptr<TSndHandle, TNormalizeStreamCloser> stream(new TSndHandle(chan));
    return GetLoudnessGain(chan, Gain, AStopTest, AStopValue, ATarget);
}

bool GetLoudnessGain(TSndHandle chan, double& Gain, TMeasureStopTest AStopTest, void* AStopValue, double ATarget,
                     const std::function<void(const float*, int64_t, int)>& AAlso)
{
    TSndChannelInfo info;
    if (!SndChannelGetInfo(chan, &info) || info.Chans <= 0 || info.Freq <= 0)
        return false;
    std::unique_ptr<ebur128_state, TStateCloser> state(
        ebur128_init(static_cast<unsigned>(info.Chans), static_cast<unsigned long>(info.Freq), EBUR128_MODE_I));
    if (!state)
        return false;

    std::vector<float> block(kMeasureBlockBytes / sizeof(float));
    for (int64_t at = SndChannelGetPosition(chan);;) {
        const int n = SndChannelGetData(chan, block.data(), kMeasureBlockBytes | SND_DATA_FLOAT);
        if (n <= 0)
            break; // the end, or a read error: what was read so far is measured
        // The library counts frames, not samples: a full block of 131072 bytes is 32768 floats, or
        // 16384 stereo frames.
        const size_t frames = size_t(n) / sizeof(float) / size_t(info.Chans);
        if (ebur128_add_frames_float(state.get(), block.data(), frames) != EBUR128_SUCCESS)
            return false;
        // Called before the position advances and before the stop test, so the listener gets the
        // block's own start and also the last block measured.
        if (AAlso)
            AAlso(block.data(), at, n);
        at += n;
        if (AStopTest && AStopTest(AStopValue))
            break;
    }
    double loudness = 0;
    if (ebur128_loudness_global(state.get(), &loudness) != EBUR128_SUCCESS)
        return false;
    // For silence the library succeeds with minus infinity, which would make the gain infinite.
    if (!std::isfinite(loudness)) {
        // Silent throughout (or nothing above the gate): no gain brings that to a target.
        LogFailure(QStringLiteral("Loudness of \"%1\" cannot be measured (no sound above the gate)").arg(info.FileName));
        return false;
    }
    // A loudness of -23 with a target of -18 gives +5 dB; -10 gives -8 dB. Gain is written nowhere
    // else, so each failure leaves it alone.
    Gain = ATarget - loudness;
    return true;
}
