/*
 * Rides the level of a decoding stream sample by sample, measures a file's peak ahead of play, and
 * moves presets to and from files. Add publishes a fresh running record and then attaches DSPProc;
 * from there Process rewrites the record once per block and StateData copies it out under the
 * sequence count. Parameters take another path: SetPreset changes FPreset alone, and Update copies
 * it into the atomics that Process reads at the start of a block. Prescan leaves its gain in
 * pending_multiplier for Process to collect. Add empties that slot, so a prescan has to follow Add
 * to have an effect.
 */
#include "audio/sv_autoamp.h"

#include "audio/sv_presets.h"

#include "audio/audio_playback.h"
#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils_items.h"
#include "platform/sound/sound.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Plain copy of the record's five fields, so that a block can work on locals and write them back
// in one go.
struct TRunning
{
    float multiplier;
    int32_t delay_b, count, quiet;
    float high;
};

// The writer's side of the sequence count: one writer at a time (see AUTOAMPSTUFF).
void PublishRunning(AUTOAMPSTUFF& AState, const TRunning& AValue)
{
    // A relaxed load is enough, since no other thread changes the count.
    const uint32_t seq = AState.seq.load(std::memory_order_relaxed);
    AState.seq.store(seq + 1, std::memory_order_relaxed);
    // Keeps the odd count ahead of the field stores: a reader that picks up a new field then also
    // finds the count changed.
    std::atomic_thread_fence(std::memory_order_release);
    AState.multiplier.store(AValue.multiplier, std::memory_order_relaxed);
    AState.delay_b.store(AValue.delay_b, std::memory_order_relaxed);
    AState.count.store(AValue.count, std::memory_order_relaxed);
    AState.quiet.store(AValue.quiet, std::memory_order_relaxed);
    AState.high.store(AValue.high, std::memory_order_relaxed);
    // Even again; the release makes all five fields visible to a reader that acquires this count.
    AState.seq.store(seq + 2, std::memory_order_release);
}

// Five separate loads, which can mix two blocks if the writer is active. ReadRunning detects that
// by the count; Process is the writer itself and needs no check.
TRunning LoadRunning(const AUTOAMPSTUFF& AState)
{
    return {AState.multiplier.load(std::memory_order_relaxed), AState.delay_b.load(std::memory_order_relaxed),
            AState.count.load(std::memory_order_relaxed), AState.quiet.load(std::memory_order_relaxed),
            AState.high.load(std::memory_order_relaxed)};
}

// A reader on another thread than the writer: retries while a block's write-back is under way.
TRunning ReadRunning(const AUTOAMPSTUFF& AState)
{
    for (;;) {
        const uint32_t before = AState.seq.load(std::memory_order_acquire);
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        const TRunning r = LoadRunning(AState);
        // Keeps the field loads from sliding past the second look at the count.
        std::atomic_thread_fence(std::memory_order_acquire);
        // If the count was 4 before the copy and is 5 or 6 now, a write overlapped it and the copy
        // is thrown away.
        if (AState.seq.load(std::memory_order_relaxed) == before)
            return r;
    }
}

} // namespace

TAutoAmp::TAutoAmp(TPlaybackEngine* AEngine) : FEngine(AEngine) {}

// The attached procedure holds this object as its user pointer, so it has to come off before the
// members go.
TAutoAmp::~TAutoAmp()
{
    Delete();
}

void TAutoAmp::Add()
{
    if (FIsAutoAmp || !FEngine || FEngine->HasReplayGain())
        return;
    const TSndHandle stream = FEngine->DecodingStream();
    if (!stream)
        return;
    // Not attached yet, so this thread is the record's only writer.
    FStateData.pending_multiplier = -1;
    // From the preset just given: the controller updates the state only after Add, and a
    // fresh engine's state holds no delay yet, which would adjust the gain at every sample.
    FStateData.delay = FPreset.delay;
    // Bounded before the conversion: a preset set by a caller is not checked as a read one is.
    const double delayBytes = double(SndChannelSeconds2Bytes(stream, 1.0)) * double(FPreset.delay);
    // Example: 352800 bytes per second (44.1 kHz stereo floats) and a delay of 0.5 give 176400. A
    // NaN would pass through clamp and make the cast undefined, hence the isfinite test; a
    // negative delay becomes 0.
    const int32_t delayB = std::isfinite(delayBytes) ? int32_t(std::clamp(delayBytes, 0.0, double(INT32_MAX))) : 0;
    PublishRunning(FStateData, {1.0f, delayB, 0, 0, 0.0f});
    FhAutoAmp = SndChannelSetDSP(stream, DSPProc, this, 100);
    // Remembered here so that Delete addresses the stream the procedure was put on, whatever the
    // engine decodes by then.
    FStream = FhAutoAmp ? stream : 0;
    FIsAutoAmp = FhAutoAmp != 0;
}

// Can be called repeatedly, as the handles are zeroed. The running record is kept, so StateData
// still returns the last values.
void TAutoAmp::Delete()
{
    FIsAutoAmp = false;
    if (FhAutoAmp && FStream)
        SndChannelRemoveDSP(FStream, FhAutoAmp); // a stream already freed took it along
    FhAutoAmp = 0;
    FStream = 0;
}

// Process measures its period by delay_b, which Add computes, so a changed delay takes hold with
// the next Add.
void TAutoAmp::Update()
{
    FStateData.target_lev = FPreset.target_lev;
    FStateData.quiet_lev = FPreset.quiet_lev;
    FStateData.rate = FPreset.rate;
    FStateData.delay = FPreset.delay;
}

void TAutoAmp::Prescan(const QString& AFN)
{
    FStateData.pending_multiplier = float(AutoAmpPrescanGain(AFN));
}

TAutoAmpState TAutoAmp::StateData() const
{
    const TRunning r = ReadRunning(FStateData);
    TAutoAmpState s;
    const float pending = FStateData.pending_multiplier;
    // A gain still waiting for its block is reported in place of the one it will replace.
    s.multiplier = pending >= 0 ? pending : r.multiplier;
    s.delay_b = r.delay_b;
    s.count = r.count;
    s.quiet = r.quiet;
    s.high = r.high;
    s.target_lev = FStateData.target_lev;
    s.quiet_lev = FStateData.quiet_lev;
    s.rate = FStateData.rate;
    s.delay = FStateData.delay;
    return s;
}

void TAutoAmp::DSPProc(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    auto* self = static_cast<TAutoAmp*>(user);
    Process(self->FStateData, buffer, bytes / 4);
}

void TAutoAmp::Process(AUTOAMPSTUFF& AState, float* ABuffer, int ACount)
{
    // The only writer reads its own record without the sequence count.
    const TRunning run = LoadRunning(AState);
    float multiplier = run.multiplier, high = run.high;
    int32_t count = run.count, quiet = run.quiet;
    const int32_t delayB = run.delay_b;
    // Takes the gain and empties the slot in one step; a gain set after this point waits for the
    // next block.
    const float pending = AState.pending_multiplier.exchange(-1);
    if (pending >= 0)
        multiplier = pending;
    const float target = AState.target_lev, quietLev = AState.quiet_lev, rate = AState.rate;
    for (int i = 0; i < ACount; ++i) {
        // The cut below can overshoot zero, and a negative gain would invert the signal.
        if (multiplier < 0)
            multiplier = 0;
        const float x = ABuffer[i];
        float y = x * multiplier;
        if (std::fabs(x) < quietLev)
            ++quiet;
        else
            quiet = 0;
        if (std::fabs(y) < target) {
            high = std::max(high, std::fabs(y));
            count += 4;
            if (count >= delayB) {
                // After a long quiet run the gain glides towards 1: from 3 at rate 0.01 it goes to
                // 2.8. A silent period resets it to 1 and avoids dividing by zero. Otherwise it
                // rises by rate * target / high: 0.01 * 0.8 / 0.4 adds 0.02.
                if (quiet > delayB)
                    multiplier = multiplier + (1 - multiplier) * 10 * rate;
                else if (high == 0)
                    multiplier = 1.0f;
                else
                    multiplier = multiplier + rate * target / high;
                high = 0;
                count = 0;
            }
        } else {
            // Taken before clipping, so the cut follows the real overshoot: 1.6 against target 0.8
            // at rate 0.01 lowers the gain by 0.04, from the next sample on.
            const float before = std::fabs(y);
            y = std::clamp(y, -1.0f, 1.0f);
            multiplier = multiplier - 2 * rate * before / target;
            high = 0;
            count = 0;
        }
        ABuffer[i] = y;
    }
    PublishRunning(AState, {multiplier, delayB, count, quiet, high});
}

double AutoAmpPrescanGain(const QString& AFN)
{
    if (IsVideoFile(AFN))
        return 1.0;
    QElapsedTimer t;
    t.start();
    const int oldDevice = SndGetDevice();
    SndSetDevice(0);
    const TSndHandle s = SndStreamCreateFile(AFN, 0, 2097152, SND_UNICODE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    // Restored before the handle is tested, so a failed open leaves the device as it was.
    SndSetDevice(oldDevice);
    if (!s)
        return 1.0;
    double gain = 1.0;
    const int64_t bytes = SndChannelSeconds2Bytes(s, 10.0);
    if (SndChannelSetPosition(s, SndChannelSeconds2Bytes(s, 20.0)) && SndErrorGetCode() == sndOk && bytes > 0) {
        std::vector<float> buf(size_t(bytes / 4));
        int64_t got = 0;
        while (got < bytes) {
            const int n =
                SndChannelGetData(s, reinterpret_cast<char*>(buf.data()) + got, uint32_t(bytes - got) | SND_DATA_FLOAT);
            // An early end or an error stops the loop; the part already decoded still counts.
            if (n <= 0)
                break;
            got += n;
        }
        float peak = 0;
        for (int64_t i = 0; i < got / 4; ++i)
            peak = std::max(peak, std::fabs(buf[size_t(i)]));
        // A peak of 0.5 gives 2.0; one of 0.05 would give 20 and is held at 14. Silence keeps 1.0.
        if (peak != 0)
            gain = std::clamp(1.0 / peak, 0.1, 14.0);
    }
    SndStreamFree(s);
    qDebug("AutoAmp prescan took %d ms", int(t.elapsed()));
    return gain;
}

TFXParams& CurrentFXParams()
{
    static TFXParams params = [] {
        TFXParams p;
        p.Reset();
        return p;
    }();
    return params;
}

QString GetAutoAmpPresetFolder()
{
    return GetDataFolder() + QStringLiteral("Presets/AutoAmp/");
}

bool LoadAutoAmpPreset(const QString& AFileName, FX_AUTOAMPPRESET& APreset)
{
    if (!QFileInfo::exists(AFileName))
        return false;
    const QByteArray data = ReadPresetBlock(AFileName, QStringLiteral("AutoAmp"));
    float values[4] = {APreset.target_lev, APreset.quiet_lev, APreset.rate, APreset.delay};
    // Overlays the caller's values from the front: an 8-byte block replaces target_lev and
    // quiet_lev and keeps rate and delay. The minimum stops a longer block from overrunning the
    // array.
    std::memcpy(values, data.constData(), size_t(std::min<qsizetype>(data.size(), sizeof(values))));
    const FX_AUTOAMPPRESET preset{values[0], values[1], values[2], values[3]};
    if (!AutoAmpPresetValid(preset))
        return false; // out of range: a read error, the preset stays as it was
    APreset = preset;
    return true;
}

void SaveAutoAmpPreset(const QString& AFileName, const FX_AUTOAMPPRESET& APreset)
{
    // The order must match the one LoadAutoAmpPreset reads back.
    const float values[4] = {APreset.target_lev, APreset.quiet_lev, APreset.rate, APreset.delay};
    const QByteArray data(reinterpret_cast<const char*>(values), sizeof(values));
    WritePresetBlock(AFileName, QStringLiteral("AutoAmp"), data, false);
}
