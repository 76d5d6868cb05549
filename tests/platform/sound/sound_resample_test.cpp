// Sources at other rates than their mixer's: what is heard and when (syncs, the end), the converter's
// alias and image products at each quality level, and the decoder's log and open errors.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "audio_fixtures.h"
#include "sound_test_util.h"

using namespace SoundTest;

namespace {

constexpr uint32_t kFloatDecode = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;

// A 16-bit stereo WAV: the left channel a 1 kHz tone of amplitude 0.5, the right one silent.
bool WriteToneWav(const QString& path, int rate, int64_t frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = uint32_t(frames * 4);
    f.write("RIFF", 4), u32(36 + data), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(uint32_t(rate)),
        u32(uint32_t(rate) * 4), u16(4), u16(16), f.write("data", 4), u32(data);
    std::vector<int16_t> pcm(size_t(frames) * 2, 0);
    for (int64_t i = 0; i < frames; i++)
        pcm[size_t(i) * 2] = int16_t(std::lround(16384 * std::sin(2 * M_PI * 1000 * double(i) / rate)));
    return f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2)) == qint64(pcm.size() * 2);
}

// What the syncs of the track start: a constant source (left +v, right -v) joined on the spot, so the
// right channel of the mix shows the output frame each sync fired on.
struct TMarks
{
    TSndHandle Mixer = 0, AtPos = 0, AtEnd = 0;
};

void JoinOnSync(TSndHandle, TSndHandle, uint32_t, void* user)
{
    auto* m = static_cast<TMarks*>(user);
    SndMixerAddChannel(m->Mixer, std::exchange(m->AtPos, 0), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
}

void JoinOnEnd(TSndHandle, TSndHandle, uint32_t, void* user)
{
    auto* m = static_cast<TMarks*>(user);
    SndMixerAddChannel(m->Mixer, std::exchange(m->AtEnd, 0), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
}

int64_t FirstBelow(const std::vector<float>& mix, float level)
{
    for (size_t j = 0; j < mix.size() / 2; j++)
        if (mix[j * 2 + 1] < level)
            return int64_t(j);
    return -1;
}

double ToneRms(const std::vector<float>& mix, int64_t from, int64_t to)
{
    double sum = 0;
    for (int64_t j = from; j < to; j++) {
        const double tone = mix[size_t(j) * 2] + mix[size_t(j) * 2 + 1]; // the constants cancel
        sum += tone * tone;
    }
    return std::sqrt(sum / double(to - from));
}

// Power of everything but the tone at `freq`, relative to the tone's, in dB: the tone is fitted (amplitude
// and phase) by least squares and taken away; what is left are the converter's alias and image products
// (and its rounding noise).
double ResidueDb(const std::vector<float>& y, int rate, double freq)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < y.size(); i++) {
        const double w = 2 * M_PI * freq * double(i) / rate, s = std::sin(w), c = std::cos(w);
        ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double rest = 0;
    for (size_t i = 0; i < y.size(); i++) {
        const double w = 2 * M_PI * freq * double(i) / rate;
        const double e = y[i] - a * std::sin(w) - b * std::cos(w);
        rest += e * e;
    }
    const double tone = (a * a + b * b) / 2 * double(y.size());
    return 10 * std::log10(rest / tone);
}

// A tone at `rate` in every channel through a 44.1 kHz mixer at `quality`: the worst channel's alias and
// image products once the converter has settled.
double ConvertedResidueDb(int rate, double freq, int quality, int chans)
{
    SndSetConfig(sndConfigSrcQuality, quality);
    TSndHandle m = SndMixerCreate(44100, chans, kFloatDecode);
    SndMixerAddChannel(m, Sine(rate, chans, freq, 0.5f), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    SndSetConfig(sndConfigSrcQuality, 2);
    Read(m, 4410, chans);
    const auto out = Read(m, 44100, chans);
    SndChannelFree(m);
    double worst = -1000;
    for (int c = 0; c < chans; c++) {
        std::vector<float> one;
        for (size_t i = size_t(c); i < out.size(); i += size_t(chans))
            one.push_back(out[i]);
        worst = std::max(worst, ResidueDb(one, 44100, freq));
    }
    return worst;
}

} // namespace

TEST(SoundResample, TracksAtOtherRatesAreHeardToTheEndAndTheirSyncsFireWhenHeard)
{
    QTemporaryDir dir;
    for (int rate : {22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const int64_t frames = rate / 2 + 123, planned = rate / 4 + 37;
        const QString path = dir.filePath(QString("tone%1.wav").arg(rate));
        ASSERT_TRUE(WriteToneWav(path, rate, frames));
        TMarks marks;
        marks.Mixer = SndMixerCreate(44100, 2, kFloatDecode);
        marks.AtPos = Const(44100, 2, 1);
        marks.AtEnd = Const(44100, 2, 0.5f);
        TSndHandle track = SndStreamCreateFile(path, 0, 0, kFloatDecode);
        ASSERT_NE(track, 0u);
        ASSERT_NE(SndChannelSetSync(track, SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, planned * 8, JoinOnSync,
                                    &marks),
                  0u);
        ASSERT_NE(SndChannelSetSync(track, SND_SYNC_END | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, 0, JoinOnEnd, &marks),
                  0u);
        ASSERT_TRUE(SndMixerAddChannel(marks.Mixer, track, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE));
        // Output frame n plays source frame n * rate / 44100: frame f is heard on the first output at or after it.
        const int64_t heardAt = (planned * 44100 + rate - 1) / rate, endsAt = (frames * 44100 + rate - 1) / rate;
        std::vector<float> mix;
        while (int64_t(mix.size()) / 2 < endsAt + 2000) { // in blocks of a device's size
            auto part = Read(marks.Mixer, 1000, 2);
            ASSERT_EQ(part.size(), 2000u);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        EXPECT_NEAR(double(FirstBelow(mix, -0.5f)), double(heardAt), 1.0);
        EXPECT_NEAR(double(FirstBelow(mix, -1.25f)), double(endsAt), 1.0);
        // All of it was played: the tone at full level up to its end, nothing after.
        EXPECT_NEAR(ToneRms(mix, endsAt - 441 - 64, endsAt - 64), 0.5 / M_SQRT2, 0.02);
        EXPECT_LT(ToneRms(mix, endsAt + 64, endsAt + 1000), 1e-3);
        SndChannelFree(marks.Mixer);
    }
}

TEST(SoundResample, AliasAndImageProductsFallWithTheQualityLevel)
{
    struct
    {
        int Rate;
        double Freq;
    } tones[] = {{48000, 1000}, {48000, 15000}, {22050, 1000}, {22050, 9000}, {96000, 15000}, {47999, 15000}};
    // Mono and stereo take different paths through the converter; 47999 Hz has interpolated phases.
    for (int chans : {1, 2})
        for (auto t : tones) {
            double prev = 0;
            for (int q = 0; q <= 4; q++) {
                const double db = ConvertedResidueDb(t.Rate, t.Freq, q, chans);
                std::printf("%d ch, %6d Hz, %5.0f Hz tone, quality %d: alias and image products %7.1f dB\n", chans,
                            t.Rate, t.Freq, q, db);
                // No level worse than the one below.
                EXPECT_LT(db, prev + 1) << chans << " " << t.Rate << " " << t.Freq << " quality " << q;
                prev = db;
                if (q == 4) {
                    EXPECT_LT(db, -90) << chans << " " << t.Rate << " " << t.Freq;
                }
            }
        }
}

TEST(SoundResample, AConvertedSourceStaysInTimeWithItsJoins)
{
    // A join on a converted anchor lands on the output frame that plays the anchor's frame.
    TSndHandle m = SndMixerCreate(44100, 2, kFloatDecode | SND_MIXER_NONSTOP);
    TSndHandle anchor = Const(48000, 2, 0.f);
    SndMixerAddChannel(m, anchor, SND_MIXER_CHAN_NORAMPIN);
    Read(m, 1234, 2);
    const int64_t at = 40000; // anchor frame: output 36750
    ASSERT_TRUE(
        SndMixerAddChannelAt(m, Const(44100, 2, 1), SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE, anchor, at * 8));
    std::vector<float> mix;
    while (mix.size() / 2 < 40000) {
        auto part = Read(m, 1000, 2);
        mix.insert(mix.end(), part.begin(), part.end());
    }
    EXPECT_NEAR(double(FirstBelow(mix, -0.5f) + 1234), 36750.0, 1.0);
    SndChannelFree(m);
    SndChannelFree(anchor);
}

namespace {
std::mutex gLogMx;
QStringList gLog;
void CollectLog(const QString& line, void*)
{
    std::lock_guard g(gLogMx);
    gLog << line;
}
} // namespace

TEST(SoundResample, ADamagedFileIsLoggedOnceAndNotOnStandardError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.mp3");
    ASSERT_TRUE(AudioFixtures::MakeTone(path, 1000, 44100, 2, 441000, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    { // garbage over most of its middle: every frame header there is gone
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 4);
        f.write(QByteArray(int(f.size() / 2), '\x55'));
    }
    SndSetLogProc(CollectLog, nullptr);
    // Standard error into a file for the while.
    fflush(stderr);
    const QString errPath = dir.filePath("stderr.txt");
    const int saved = dup(2), fd = ::open(errPath.toLocal8Bit().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(fd, 2);
    for (int round = 0; round < 2; round++) {
        TSndHandle h = SndStreamCreateFile(path, 0, 0, kFloatDecode);
        ASSERT_NE(h, 0u);
        while (!Read(h, 44100, 2).empty()) {
        }
        SndChannelFree(h);
    }
    fflush(stderr);
    dup2(saved, 2);
    ::close(fd);
    ::close(saved);
    SndSetLogProc(nullptr, nullptr);
    QFile err(errPath);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_EQ(err.readAll(), QByteArray());
    std::lock_guard g(gLogMx);
    ASSERT_EQ(gLog.size(), 2) << gLog.join('\n').toStdString(); // once per file opened
    EXPECT_TRUE(gLog[0].contains(path)) << gLog[0].toStdString();
}

TEST(SoundResample, AWavWithoutSamplesDoesNotOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.wav");
    ASSERT_TRUE(WriteToneWav(path, 44100, 0));
    EXPECT_EQ(SndStreamCreateFile(path, 0, 0, kFloatDecode), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrFileForm);
    EXPECT_EQ(SndStreamCreateFile(path, 0, 0, kFloatDecode | SND_STREAM_PRESCAN), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrFileForm);
}
