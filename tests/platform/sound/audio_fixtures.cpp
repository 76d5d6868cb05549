/*
 * Makes test audio by running ffmpeg on a generated source and measures decoded samples without
 * any outside tool. The makers build a filter chain that fixes the frame count and leave encoding
 * to the caller's arguments. The measurements take interleaved samples, first pass their window
 * through one shared clamp and then walk a single channel, so a window outside the data gives 0
 * instead of a read past the end.
 */
#include "audio_fixtures.h"

#include "support/test_util.h"

#include <algorithm>
#include <cmath>

namespace AudioFixtures {

namespace {

// Changes both values in place. With 100 frames, from 90 and count 20 become 90 and 10; from 150
// becomes 100 with count 0. A negative count means up to the end.
void Range(const std::vector<float>& s, int channels, int64_t& from, int64_t& count)
{
    int64_t total = int64_t(s.size()) / channels;
    from = std::clamp<int64_t>(from, 0, total);
    if (count < 0 || from + count > total)
        count = total - from;
}

} // namespace

bool MakeTone(const QString& path, double freqHz, int rate, int channels, int64_t frames, const QStringList& codecArgs,
              const QStringList& extraArgs, QString* error)
{
    // The source runs a little long; atrim cuts it to the exact frame count. The same
    // tone goes to every channel at full level (-ac would lower it by 3 dB).
    double seconds = double(frames) / rate + 1.0;
    QString src = QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(freqHz).arg(rate).arg(seconds);
    QString filter = QString("atrim=end_sample=%1").arg(frames);
    if (channels > 1) {
        // For two channels this gives "pan=stereo|c0=c0|c1=c0", for three
        // "pan=3c|c0=c0|c1=c0|c2=c0".
        filter += QString(",pan=%1").arg(channels == 2 ? QString("stereo") : QString("%1c").arg(channels));
        for (int c = 0; c < channels; ++c)
            filter += QString("|c%1=c0").arg(c);
    }
    QStringList args{"-f", "lavfi", "-i", src, "-af", filter};
    // The output path comes last because ffmpeg applies options to the file that follows them.
    return TestUtil::Ffmpeg(args + codecArgs + extraArgs + QStringList{path}, error);
}

bool MakeSilence(const QString& path, int rate, int channels, int64_t frames, const QStringList& codecArgs,
                 QString* error)
{
    QString src = QString("anullsrc=sample_rate=%1:channel_layout=%2").arg(rate).arg(channels == 1 ? "mono" : "stereo");
    QStringList args{"-f", "lavfi", "-i", src, "-af", QString("atrim=end_sample=%1").arg(frames)};
    return TestUtil::Ffmpeg(args + codecArgs + QStringList{path}, error);
}

double ZeroCrossingFrequency(const std::vector<float>& s, int channels, int channel, int rate, int64_t from,
                             int64_t count)
{
    Range(s, channels, from, count);
    // Hysteresis at a tenth of the peak, so that noise around zero (codec padding, dither) adds no crossings.
    const double h = 0.1 * Peak(s, channels, channel, from, count);
    // Silence and an empty window have no peak and end here.
    if (h <= 0)
        return 0;
    int64_t crossings = 0;
    int64_t first = -1, last = -1;
    bool armed = false;
    for (int64_t i = from; i < from + count; ++i) {
        float v = s[size_t(i * channels + channel)];
        if (v < -h) {
            armed = true;
        } else if (armed && v > h) { // one rising crossing per period
            armed = false;
            // The first crossing only marks the start, so crossings counts whole periods. At 8000
            // Hz, crossings from frame 20 to frame 820 with 10 periods between them give 10 * 8000
            // / 800 = 100 Hz.
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings == 0)
        return 0;
    return double(crossings) * rate / double(last - first);
}

double Rms(const std::vector<float>& s, int channels, int channel, int64_t from, int64_t count)
{
    Range(s, channels, from, count);
    if (count == 0)
        return 0;
    double sum = 0;
    for (int64_t i = from; i < from + count; ++i) {
        double v = s[size_t(i * channels + channel)];
        sum += v * v;
    }
    return std::sqrt(sum / double(count));
}

double Peak(const std::vector<float>& s, int channels, int channel, int64_t from, int64_t count)
{
    Range(s, channels, from, count);
    double peak = 0;
    for (int64_t i = from; i < from + count; ++i)
        peak = std::max(peak, double(std::fabs(s[size_t(i * channels + channel)])));
    return peak;
}

double GoertzelPower(const std::vector<float>& s, int channels, int channel, int rate, double freqHz, int64_t from,
                     int64_t count)
{
    Range(s, channels, from, count);
    if (count == 0)
        return 0;
    double w = 2 * M_PI * freqHz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int64_t i = from; i < from + count; ++i) {
        double s0 = s[size_t(i * channels + channel)] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A over n frames gives a power near (A * n / 2)², so the factor 4 / n²
    // leaves A²: about 1/64 for MakeTone's amplitude of 1/8.
    return 4 * power / (double(count) * double(count)); // amplitude squared
}

} // namespace AudioFixtures
