/*
 * Pulls a decoding split of the main mixer through a silent output, so the mix advances at
 * real-time pace. Start makes the split before the output, because Render reads the split on the
 * output's own thread, and Stop undoes them in the opposite order. The free functions keep one
 * drain in GDrain and replace or drop it as a whole.
 */
#include "audio/thrd_streamread.h"

#include "audio/audio_main.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_device.h"
#include "platform/sound/sound.h"

#include <pthread.h>

namespace {

constexpr int kBlockMs = 100; // a tenth of a second per read

// Filled only after a successful Start.
std::unique_ptr<TStreamReadTimer> GDrain;

} // namespace

TStreamReadTimer::TStreamReadTimer(TSndHandle AMainMixer) : FMixer(AMainMixer) {}

TStreamReadTimer::~TStreamReadTimer()
{
    Stop();
}

bool TStreamReadTimer::Start()
{
    TSndChannelInfo info;
    if (!SndChannelGetInfo(FMixer, &info) || info.Freq <= 0 || info.Chans <= 0)
        return false;
    FChans = info.Chans;
    // Four bytes per float sample: 48000 Hz in stereo gives 384000 bytes a second.
    FBytesPerSec = info.Freq * info.Chans * 4;
    FSplit = SndSplitCreate(FMixer, SND_STREAM_DECODE);
    if (!FSplit)
        return false;
    FOutput = TSndOutput::OpenNoSound(info.Freq, info.Chans, kBlockMs, &TStreamReadTimer::Render, this);
    if (!FOutput || !FOutput->Start()) {
        // The split exists by now, so a failed output must give it back.
        Stop();
        return false;
    }
    return true;
}

void TStreamReadTimer::Stop()
{
    // The output goes first: Render may be reading FSplit until its thread is joined.
    FOutput.reset(); // joins the pulling thread
    if (FSplit) {
        SndStreamFree(FSplit);
        FSplit = 0;
    }
}

void TStreamReadTimer::Render(void* user, float* out, int frames)
{
    auto* self = static_cast<TStreamReadTimer*>(user);
    if (!self->FNamed.exchange(true))
        pthread_setname_np(pthread_self(), "StreamReaderNS");
    // The main mix never stalls (silence while nothing plays); a read that gives nothing is skipped.
    const int got =
        SndChannelGetData(self->FSplit, out, static_cast<uint32_t>(frames * self->FChans * 4) | SND_DATA_FLOAT);
    // The count is in bytes; a negative result is an error and must not lower the total.
    if (got > 0)
        self->FBytesRead.fetch_add(got);
}

void StartStreamReadTimer()
{
    StopStreamReadTimer();
    TAudio* audio = Audio();
    const TSndHandle mixer = audio ? audio->MainMixer() : 0;
    if (!mixer) {
        MyMessageBox(QStringLiteral("Fatal error: mixer is not available. Sound processing is impossible."),
                     QStringLiteral("Selvantro"), MB_ICONERROR);
        return;
    }
    auto drain = std::make_unique<TStreamReadTimer>(mixer);
    if (drain->Start())
        GDrain = std::move(drain);
}

void StopStreamReadTimer()
{
    GDrain.reset();
}

TStreamReadTimer* StreamReadTimer()
{
    return GDrain.get();
}
