#pragma once

// Band-limited sample-rate conversion of mixer sources: a polyphase Kaiser-windowed sinc.
//
// Filters are immutable and shared: built (and cached) off the mixing, by whoever adds a source or
// changes its rate. The per-source state (TSndResampler) allocates only in Setup; Reset and
// Produce run inside the mixing and neither allocate nor lock.
#include <cstdint>
#include <memory>
#include <vector>

namespace snd {

class TSndChannel;

struct TSndFilter
{
    int InRate = 0;  // source frames per second (rounded for odd rates)
    int OutRate = 0; // the mixer's rate
    int Quality = 0; // 0 cheapest .. 4 best
    int Taps = 0;    // per phase, a multiple of 4
    int Phases = 0;  // phase count; with Interp, Phases + 1 rows
    bool Interp = false;
    // Positions are counted in 1/Den source frames; each output frame advances StepInt + StepNum / Den.
    int64_t Den = 1;
    int64_t StepInt = 0, StepNum = 0;
    double Cutoff = 0;       // -6 dB point, in cycles per source frame
    double AttenuationDb = 0; // design stop-band attenuation
    std::vector<float> Coef;  // row p, from Rows(): the taps of phase p (fraction p / Phases), zeros to Stride
    int Stride = 0;           // floats from a row to the next: Taps rounded up to eight
    size_t First = 0;         // row 0's index in Coef, on a 32-byte boundary
    const float* Rows() const { return Coef.data() + First; }
};

// The filter that takes `inRate` to `outRate` at `quality` (clamped to 0..4). Allocates and locks: never
// inside the mixing.
std::shared_ptr<const TSndFilter> SndFilterFor(double inRate, int outRate, int quality);

// One source's converter: its history, planar per channel, and its read position in the source's frames.
struct TSndResampler
{
    std::shared_ptr<const TSndFilter> Filter; // null: the source plays at the mixer's rate unconverted
    int Chans = 0;
    int Cap = 0;              // frames per channel row of Hist
    std::vector<float> Hist;  // Chans rows of Cap frames
    bool Primed = false;      // false: Reset before the next output
    int64_t Start = 0;        // source frame of Hist column 0
    int Frames = 0;           // columns filled (data, or silence before the start and after the end)
    int64_t Pos = 0, Num = 0; // the next output frame sits at source frame Pos + Num / Den
    int64_t End = -1;         // the source's end frame, once it ended

    // Sizes the state for `filter` (allocates); the next output starts fresh.
    void Setup(std::shared_ptr<const TSndFilter> filter, int chans, int maxPull);
    // Drops what is held; the next output frame sits at source frame `pos`, after silence.
    void Reset(int64_t pos);
    bool Drained() const { return End >= 0 && Pos >= End; }
    // The source's position now heard: frames wholly before the next output frame.
    int64_t HeardFrame() const { return Pos + (Num > 0 ? 1 : 0); }
    double HeardExact() const { return double(Pos) + double(Num) / double(Filter->Den); }
    // Output frames from now until the one at or after source frame `frame` (0 if that is the next one).
    int64_t FramesUntil(int64_t frame) const;

    // Makes up to `frames` output frames (source channels, interleaved) in `out`, pulling the source
    // through `scratch` (room for maxPull interleaved source frames) as needed. Fewer when the source
    // stalled or the converter drained after the source's end.
    int Produce(TSndChannel* ch, float* out, int frames, float* scratch, int maxPull);
    // Pulls what the next `outputs` output frames need, as far as the history holds it (Produce does this
    // by itself); answers the output frames the history now covers.
    int Fill(TSndChannel* ch, int outputs, float* scratch, int maxPull);
    int Covered() const;
};

} // namespace snd
