// Reading a channel's data from outside the mixing: samples, levels and spectra.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/sound/snd_core.h"

namespace snd {

// Lets callers look at a channel's sound as raw samples, spectrum or levels. A playing channel has
// its latest samples in the ring FHist, which AddHistory fills and ReadHistory copies without
// consuming; a decoding channel is pulled instead, so looking at it moves it on. ChannelData makes
// that choice for SndChannelGetData, SndChannelGetLevel and Fft alike. It reads the ring under the
// channel's FLock; FFT plans are shared between threads under gPlanMx, while the FFT buffers
// belong to each thread.
void TSndChannel::AddHistory(const float* buf, int frames)
{
    if (FHist.empty())
        return;
    const size_t cap = FHist.size();
    size_t n = size_t(frames) * FChans;
    // With more samples than the ring holds, only the last cap of them would survive.
    if (n > cap) {
        buf += n - cap;
        n = cap;
    }
    for (size_t k = 0; k < n;) {
        // A run stops at the ring's end: with cap 8, FHistWr 6 and n 4, two samples go to 6 and 7,
        // two to 0 and 1, and FHistWr ends at 2.
        size_t run = std::min(n - k, cap - FHistWr);
        std::memcpy(FHist.data() + FHistWr, buf + k, run * 4);
        FHistWr = (FHistWr + run) % cap;
        k += run;
    }
    FHistCount = std::min(cap, FHistCount + n);
}

// Copies the newest frames, oldest first, and returns their number, which is smaller than asked
// while the ring is still filling.
int TSndChannel::ReadHistory(float* dst, int frames) const
{
    if (FHist.empty())
        return 0;
    const size_t cap = FHist.size();
    size_t n = std::min(size_t(frames) * FChans, FHistCount);
    // Adding cap first keeps the unsigned subtraction from wrapping: FHistWr 2, cap 8 and n 4 give
    // 6.
    size_t rd = (FHistWr + cap - n) % cap;
    for (size_t k = 0; k < n;) {
        size_t run = std::min(n - k, cap - rd);
        std::memcpy(dst + k, FHist.data() + rd, run * 4);
        rd = (rd + run) % cap;
        k += run;
    }
    return int(n / size_t(FChans));
}

namespace {

// Decoding channels give (and consume) their next data; playing ones what they played last.
int ChannelData(TSndChannel* ch, float* dst, int frames)
{
    if (!ch->IsDecode()) {
        std::lock_guard g(ch->FLock);
        if (ch->FHist.empty())
            return Fail(sndErrNoPlay), -1;
        return ch->ReadHistory(dst, frames);
    }
    int got = ch->Pull(dst, frames, false);
    // No data is an error only once the channel has ended; otherwise the caller gets 0.
    if (got == 0 && ch->FEnded)
        return Fail(sndErrEnded), -1;
    return got;
}

std::mutex gPlanMx; // FFTW's planner is not thread-safe
// Plans live as long as the process: kept on the heap so that no exit-time destructor
// frees the table while an analysis on another thread may still use a plan.
std::map<int, fftwf_plan>& gPlans = *new std::map<int, fftwf_plan>;

// One thread's input and output, from FFTW's allocator for the alignment its plans expect. A new
// size loses the contents. A real transform of n values yields n / 2 + 1 complex ones.
struct TFftBuffers
{
    int N = 0;
    float* In = nullptr;
    fftwf_complex* Out = nullptr;
    ~TFftBuffers()
    {
        fftwf_free(In);
        fftwf_free(Out);
    }
    void Size(int n)
    {
        if (N == n)
            return;
        fftwf_free(In);
        fftwf_free(Out);
        In = fftwf_alloc_real(size_t(n));
        Out = fftwf_alloc_complex(size_t(n / 2 + 1));
        N = n;
    }
};

// A plan is made with the buffers of the thread that first asks for its size; FFTW lets other
// threads run it on their own buffers of the same alignment.
fftwf_plan PlanFor(int n, TFftBuffers& b)
{
    std::lock_guard g(gPlanMx);
    auto it = gPlans.find(n);
    if (it != gPlans.end())
        return it->second;
    fftwf_plan p = fftwf_plan_dft_r2c_1d(n, b.In, b.Out, FFTW_ESTIMATE);
    gPlans[n] = p;
    return p;
}

// Mixes the channels to mono, applies the window and writes n / 2 magnitudes, without the bin at
// half the sample rate. Returns bytes: 1024 points give 512 floats, so 2048.
int Fft(TSndChannel* ch, float* out, int n)
{
    thread_local std::vector<float> data;
    thread_local TFftBuffers bufs;
    // Zeros first, so that a short read is followed by silence and not by an earlier call's
    // samples.
    data.assign(size_t(n) * ch->FChans, 0.f);
    int got = ChannelData(ch, data.data(), n);
    if (got < 0)
        return -1;
    bufs.Size(n);
    fftwf_plan plan = PlanFor(n, bufs);
    for (int i = 0; i < n; i++) {
        float sum = 0;
        for (int c = 0; c < ch->FChans; c++)
            sum += data[size_t(i) * ch->FChans + c];
        float w = 0.5f - 0.5f * std::cos(2.f * float(M_PI) * float(i) / float(n - 1));
        bufs.In[i] = sum / float(ch->FChans) * w;
    }
    fftwf_execute_dft_r2c(plan, bufs.In, bufs.Out);
    const float scale = 4.f / float(n); // 2/N for one side, 2 for the Hann window's gain
    // A full-scale sine on a bin sums to about n / 4 after the window, so it comes out near 1.
    for (int k = 0; k < n / 2; k++)
        out[k] = std::hypot(bufs.Out[k][0], bufs.Out[k][1]) * scale;
    return n / 2 * 4;
}

} // namespace

} // namespace snd

using namespace snd;

int SndChannelGetData(TSndHandle h, void* buffer, uint32_t length)
{
    auto ch = Lookup(h);
    if (!ch)
        return -1;
    // Answered before the buffer is checked, since this request needs none.
    if (length == SND_DATA_AVAILABLE) {
        SetError(sndOk);
        if (ch->FKind == skSplit)
            return int(SndSplitGetAvailable(h));
        std::lock_guard g(ch->FLock);
        return int(ch->FHistCount * 4);
    }
    if (!buffer)
        return Fail(sndErrIllParam), -1;
    // The top bit asks for an FFT; a low byte of 0, 1 or 2 gives 512, 1024 or 2048 points.
    if (length & 0x80000000) {
        int kind = int(length & 0xFF);
        if (kind > 2)
            return Fail(sndErrIllParam), -1;
        int r = Fft(ch.get(), static_cast<float*>(buffer), 512 << kind);
        if (r >= 0)
            SetError(sndOk);
        return r;
    }
    uint32_t bytes = length & ~SND_DATA_FLOAT;
    int frames = int(bytes / uint32_t(ch->BytesPerFrame()));
    float* buf = static_cast<float*>(buffer);
    // A dummy channel works on the caller's own samples, in place, at most kMaxBlock frames at a
    // time.
    if (ch->FKind == skDummy) {
        std::lock_guard g(ch->FLock);
        for (int done = 0; done < frames; done += kMaxBlock)
            ch->RunChain(buf + size_t(done) * ch->FChans, std::min(kMaxBlock, frames - done));
        SetError(sndOk);
        return int(bytes);
    }
    int got = ChannelData(ch.get(), buf, frames);
    if (got < 0)
        return -1;
    SetError(sndOk);
    return got * ch->BytesPerFrame();
}

bool SndChannelGetLevel(TSndHandle h, float* levels, float seconds, uint32_t flags)
{
    auto ch = Lookup(h);
    if (!ch)
        return false;
    if (!levels || seconds <= 0 || seconds > 1)
        return Fail(sndErrIllParam);
    // 0.02 s at 44100 Hz are 882 frames; the shortest span still reads one.
    int frames = std::max(1, int(std::lround(seconds * ch->FRate)));
    thread_local std::vector<float> data;
    data.assign(size_t(frames) * ch->FChans, 0.f);
    int got = ChannelData(ch.get(), data.data(), frames);
    if (got < 0)
        return false;
    if (got == 0)
        return Fail(sndErrNotAvail);
    const bool rms = flags & SND_LEVEL_RMS;
    const int chans = ch->FChans;
    // Groups: one for mono, two (even and odd channels) for stereo, else one per channel.
    int groups = (flags & SND_LEVEL_MONO) ? 1 : (flags & SND_LEVEL_STEREO) ? 2 : chans;
    std::vector<double> acc(size_t(groups), 0.0);
    std::vector<int64_t> count(size_t(groups), 0);
    for (int f = 0; f < got; f++)
        for (int c = 0; c < chans; c++) {
            float v = data[size_t(f) * chans + c];
            // With four channels in two groups, 0 and 2 go to the first, 1 and 3 to the second.
            int gi = groups == 1 ? 0 : groups == 2 ? (chans == 1 ? 0 : c % 2) : c;
            if (rms)
                acc[gi] += double(v) * v;
            else
                acc[gi] = std::max(acc[gi], double(std::fabs(v)));
            count[gi]++;
        }
    // A mono channel filled the first group alone, so the second repeats it.
    if (groups == 2 && chans == 1) {
        acc[1] = acc[0];
        count[1] = count[0];
    }
    for (int gi = 0; gi < groups; gi++)
        levels[gi] = float(rms ? std::sqrt(acc[gi] / double(std::max<int64_t>(1, count[gi]))) : acc[gi]);
    SetError(sndOk);
    return true;
}
