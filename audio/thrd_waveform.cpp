/*
 * Reduces a decoded track to signed 8-bit points and copies them into the now-playing bar as they
 * are made. Execute reads a block, Process turns it into points on the thread, and HandBlock
 * writes them on the main thread; Finish then delivers the overall peak. GCurrent names the one
 * thread whose results count: a replaced thread leaves its loop, and its late hand-overs are
 * dropped.
 */
#include "audio/thrd_waveform.h"

#include "audio/sv_visdisplay.h"
#include "foundation/sv_utils_items.h"
#include "platform/sound/snd_decoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

std::atomic<TTrackWaveFormThrd*> GCurrent{nullptr}; // written on the main thread, read by the threads

} // namespace

TTrackWaveFormThrd::TTrackWaveFormThrd(const QString& AFN, TNowPlayingPicture* ABar)
    : TThread(QStringLiteral("TrackWaveForm")), FFN(AFN), FNPBar(ABar)
{
    if (FNPBar) {
        FNPBar->WF().clear();
        FTrackLen = FNPBar->Len();
    }
}

TTrackWaveFormThrd::~TTrackWaveFormThrd()
{
    // Releases a hand-over still waiting for the main thread; the join below could otherwise block
    // on it.
    FOwner.Revoke();
    TerminateAndWait();
}

bool TTrackWaveFormThrd::Skipped(const QString& AFN, int64_t ATrackLenMs)
{
    return IsLineInput(AFN) || AFN.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive) ||
           ATrackLenMs > kWaveformMaxTrackMs;
}

int64_t TTrackWaveFormThrd::StepFor(int64_t ASamples)
{
    // Step 4 holds up to 4194303 samples, which give exactly 1048576 points. Beyond that the
    // division rounds up, with one point reserved for the + 1 in the point count: 26460000 samples
    // (ten minutes at 44100 Hz) get step 26 and 1017693 points.
    if (ASamples / 4 + 1 <= kWaveformMaxPoints)
        return 4;
    return (ASamples + kWaveformMaxPoints - 2) / (kWaveformMaxPoints - 1);
}

int8_t TTrackWaveFormThrd::Point(float ASample)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(ASample))
        return 0;
    // 0.5 becomes 63, and -1.2 is held at -127.
    return int8_t(std::clamp(std::trunc(double(ASample) * 127.0), -127.0, 127.0));
}

bool TTrackWaveFormThrd::Current() const
{
    return GCurrent.load() == this;
}

void TTrackWaveFormThrd::Process(const float* AData, int ACount, TBlock& ABlock)
{
    // Relies on Execute having added ACount to FPos already.
    const int64_t base = FPos - ACount; // sample index of AData[0]
    const int64_t end = std::min(FPos, FSamples);
    // Indexes must not fall within a block, since the first one fixes ABlock.First. Writing the
    // same index again replaces its value.
    auto put = [&ABlock](int64_t AIndex, int8_t AValue) {
        if (ABlock.Points.empty())
            ABlock.First = AIndex;
        const size_t at = size_t(AIndex - ABlock.First);
        if (at >= ABlock.Points.size())
            ABlock.Points.resize(at + 1);
        ABlock.Points[at] = AValue;
    };
    if (FStep == 4) {
        for (int64_t i = FLastPos; i < end; ++i) {
            const float s = AData[i - base];
            // The peak takes in every sample, also the three of four that give no point.
            FMaxD = std::max(FMaxD, std::fabs(s));
            if (i % 4 == 0)
                put(i / 4, Point(s));
        }
    } else {
        // A longer step keeps its loudest sample, sign and all, so no peak is lost.
        for (int64_t i = FLastPos; i < end;) {
            const int64_t step = i / FStep;
            const int64_t stepEnd = std::min(end, (step + 1) * FStep);
            // A step can straddle two blocks, so its index and peak outlive the call. With step
            // 26, step 20164 starts at sample 524264: a full first block of 524288 holds 24 of its
            // samples, and the second block adds the other 2 and writes the point again.
            if (step != FStepIndex) {
                FStepIndex = step;
                FStepPeak = AData[i - base];
            }
            float peak = FStepPeak, peakAbs = std::fabs(peak), maxD = FMaxD;
            for (; i < stepEnd; ++i) {
                const float s = AData[i - base];
                const float a = std::fabs(s);
                maxD = std::max(maxD, a);
                if (a > peakAbs) {
                    peak = s;
                    peakAbs = a;
                }
            }
            FStepPeak = peak;
            FMaxD = maxD;
            put(step, Point(peak));
        }
    }
    FLastPos = FPos;
    ABlock.Samples = FPos;
}

void TTrackWaveFormThrd::HandBlock(const TBlock& ABlock)
{
    // Checked again on the main thread, where GCurrent is written: the track may have changed
    // since the thread's own check.
    if (!FNPBar || !Current())
        return;
    std::vector<int8_t>& wf = FNPBar->WF();
    // Sized in full at the first block, so the part not yet decoded stays at zero.
    if (int64_t(wf.size()) != FPoints)
        wf.assign(size_t(FPoints), 0);
    const int64_t n = std::min<int64_t>(int64_t(ABlock.Points.size()), FPoints - ABlock.First);
    if (n > 0)
        std::copy_n(ABlock.Points.begin(), n, wf.begin() + ABlock.First);
    FBlocksHanded.fetch_add(1);
    // With full blocks of 524288 samples this repaints at every third one, at 1572864 samples.
    if (ABlock.Samples - FRepPos > kWaveformRepaintSamples) {
        FRepPos = ABlock.Samples;
        FNPBar->NeedRedraw();
        FNPBar->Repaint();
    }
}

void TTrackWaveFormThrd::Finish()
{
    if (!FNPBar || !Current())
        return;
    FNPBar->NeedRedraw();
    FNPBar->SetMaxD(FMaxD);
}

void TTrackWaveFormThrd::Execute()
{
    if (!FNPBar || Skipped(FFN, FTrackLen))
        return;
    // Decoded mono at the file's rate straight on this thread: no mixer is needed for
    // one mono source, and no read-ahead thread to hand the samples over.
    TSndOpenFlags flags;
    flags.Mono = true;
    int error = 0;
    const std::unique_ptr<TSndDecoder> decoder = TSndDecoder::OpenFile(FFN, flags, &error);
    if (!decoder || decoder->Info().SampleRate <= 0)
        return;
    // Milliseconds to bytes of mono float: 180000 ms at 44100 Hz gives 7938000 samples, 31752000
    // bytes. A length of zero ends the thread without a waveform.
    FByteLen = std::llround(double(FTrackLen) / 1000.0 * decoder->Info().SampleRate) * int64_t(sizeof(float));
    if (FByteLen <= 0 || FByteLen > kWaveformMaxBytes)
        return;
    FSamples = FByteLen / 4;
    FStep = StepFor(FSamples);
    FPoints = FSamples / FStep + 1;

    std::vector<float> buffer(kWaveformBlockSamples);
    const TLifetimeToken owner(FOwner);
    while (!Terminated() && Current()) {
        const int got = decoder->Read(buffer.data(), int(buffer.size()));
        if (got <= 0)
            break;
        FPos += got;
        auto block = std::make_shared<TBlock>();
        Process(buffer.data(), got, *block);
        if (!Terminated() && Current())
            RunInMainThread(owner, [this, block] { HandBlock(*block); });
        if (FPos >= FSamples)
            break; // the bar's length is reached: the rest is never drawn
    }
    if (!Terminated() && Current())
        RunInMainThread(owner, [this] { Finish(); });
}

void StartTrackWaveform(const QString& AFN, TNowPlayingPicture* ABar)
{
    StopTrackWaveform();
    auto* t = new TTrackWaveFormThrd(AFN, ABar);
    // Stored before the start, because Execute leaves its loop as soon as it finds itself not
    // current.
    GCurrent.store(t);
    t->Start();
}

void StopTrackWaveform()
{
    // Once this is cleared, no block of the old thread is written to the bar, even if the thread
    // runs on for a while.
    TTrackWaveFormThrd* t = GCurrent.exchange(nullptr);
    if (!t)
        return;
    t->Terminate();
    t->RevokeHandOvers();
    TerminateThreadInBackground(t, -1);
}

TTrackWaveFormThrd* TrackWaveformThread()
{
    return GCurrent.load();
}
