// The DTMF detector: tones made by the playlist's DTMF generator, fed through push
// streams standing for a line input or served as an MP3 stream over loopback.
#include "audio/audio_netstream.h"
#include "audio/audio_netstreamreader.h"
#include "audio_fixtures.h"
#include "foundation/com_playerini.h"
#include "platform/sound/sound.h"
#include "scheduler/sv_dtmf.h"
#include "support/test_report.h"
#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using TestUtil::PumpUntil;

namespace {

// The generator's samples of "DTMF=<digits>": 44.1 kHz mono.
std::vector<float> RenderDtmf(const QString& ADigits)
{
    SndSetDevice(0);
    const TSndHandle h = CreateDtmfStream(QStringLiteral("DTMF=") + ADigits, SND_STREAM_DECODE);
    std::vector<float> out;
    float buf[4096];
    for (;;) {
        const int got = SndChannelGetData(h, buf, sizeof(buf) | SND_DATA_FLOAT);
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got / 4);
    }
    SndStreamFree(h);
    return out;
}

std::vector<float> Silence(double ASeconds)
{
    return std::vector<float>(size_t(ASeconds * kRate), 0.f);
}

std::vector<float> Tone(std::initializer_list<std::pair<double, double>> AFreqAmp, double ASeconds)
{
    std::vector<float> out(size_t(ASeconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        for (auto [f, a] : AFreqAmp)
            out[i] += float(a * std::sin(2 * M_PI * f * double(i) / kRate));
    return out;
}

std::vector<float> Concat(std::initializer_list<std::vector<float>> AParts)
{
    std::vector<float> out;
    for (const auto& p : AParts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Interleaved stereo from two mono signals (the shorter padded with silence).
std::vector<float> Stereo(const std::vector<float>& AL, const std::vector<float>& AR)
{
    const size_t n = std::max(AL.size(), AR.size());
    std::vector<float> out(n * 2, 0.f);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = i < AL.size() ? AL[i] : 0.f;
        out[2 * i + 1] = i < AR.size() ? AR[i] : 0.f;
    }
    return out;
}

QString TakeKeys()
{
    QString keys;
    GetDTMFSequence(true, keys);
    return keys;
}

class DtmfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayerIni(new TPlayerIni());
        SetDTMFTickSource([this] { return Tick; });
        TakeKeys();
    }
    void TearDown() override
    {
        StopDTMFChecker();
        SetDTMFDelay(0);
        SetDTMFTickSource({});
        SetPlayerIni(nullptr);
    }

    // Runs the detector's analysis on this thread over the whole signal (a tail of silence
    // lets the last block through); the keys found.
    QString Analyse(const std::vector<float>& ASamples, int AChans, int AMode)
    {
        PlayerIni()->DTMFChannelMode = AMode;
        SndSetDevice(0);
        const TSndHandle push = SndStreamCreatePush(kRate, AChans, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
        {
            TDTMFChecker checker(push, QString());
            EXPECT_TRUE(checker.CreateAnalysisMixer());
            checker.ConnectSource();
            const std::vector<float> tail(size_t(8192 * AChans), 0.f);
            SndStreamPutData(push, ASamples.data(), uint32_t(ASamples.size() * 4));
            SndStreamPutData(push, tail.data(), uint32_t(tail.size() * 4));
            // Unconnected (mode 4) nothing is pulled: one pass shows that nothing is heard.
            while (checker.AnalyseQueued() > 0) {
            }
        }
        SndStreamFree(push);
        return TakeKeys();
    }

    uint32_t Tick = 1000;
};

TEST_F(DtmfTest, AllSixteenKeysThroughTheDetectorThread)
{
    // Neighbouring digits all differ: the sequence decodes exactly.
    const QString keys = QStringLiteral("147*2580369#ABCD");
    const std::vector<float> tones = Concat({RenderDtmf(keys), Silence(0.3)});
    SndSetDevice(0);
    const TSndHandle push = SndStreamCreatePush(kRate, 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    bool released = false;
    StartDTMFChecker(push, QString(), [&](TSndHandle AChan) {
        released = AChan == push;
        SndStreamFree(AChan);
    });
    EXPECT_TRUE(DTMFCheckerActive());
    SndStreamPutData(push, tones.data(), uint32_t(tones.size() * 4));
    QString heard;
    ASSERT_TRUE(PumpUntil([&] {
        GetDTMFSequence(false, heard);
        return heard.size() >= keys.size();
    }));
    EXPECT_EQ(heard, keys);
    EXPECT_EQ(GetDTMFSourceStatus(), "undefined"); // a line input has no stream status
    StopDTMFChecker();
    EXPECT_FALSE(DTMFCheckerActive());
    // The line-input channel is freed on stop, so the input no longer records into it.
    EXPECT_TRUE(released);
    TSndChannelInfo info;
    EXPECT_FALSE(SndChannelGetInfo(push, &info));
}

TEST_F(DtmfTest, AHeldKeyCountsOnceAndAPauseOfOneBlockSeparatesPresses)
{
    const auto one = Tone({{697, 0.3}, {1209, 0.3}}, 1.0);
    EXPECT_EQ(Analyse(Concat({Silence(0.1), one, Silence(0.1)}), 1, 0), "1");
    // 64 ms of silence holds at least one whole 32 ms block, wherever the blocks fall.
    const auto press = Tone({{697, 0.3}, {1209, 0.3}}, 0.2);
    EXPECT_EQ(Analyse(Concat({press, Silence(0.064), press, Silence(0.1)}), 1, 0), "11");
}

TEST_F(DtmfTest, ChannelModes)
{
    // Tones on the right channel only; "music" common to both channels holds two row
    // tones of equal strength, which leave no dominant row unless the channels cancel.
    const auto tones = Concat({Silence(0.1), RenderDtmf("159D"), Silence(0.1)});
    const auto music = Tone({{697, 0.25}, {770, 0.25}, {440, 0.3}}, double(tones.size()) / kRate);
    std::vector<float> right(tones.size());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = tones[i] + music[i];
    struct TCase
    {
        const char* Name;
        std::vector<float> Data;
        int Mode;
        const char* Keys;
    };
    const std::vector<TCase> cases = {
        {"left of plain stereo", Stereo({}, tones), 0, ""},
        {"right through the matrix", Stereo({}, tones), 1, "159D"},
        {"both mixed", Stereo({}, tones), 2, "159D"},
        {"music on both, mixed", Stereo(music, right), 2, ""},
        {"music on both, difference", Stereo(music, right), 3, "159D"},
        {"unknown mode", Stereo(tones, tones), 4, ""},
    };
    TReportLog log;
    for (const TCase& c : cases)
        EXPECT_EQ(Analyse(c.Data, 2, c.Mode), QString::fromLatin1(c.Keys)) << c.Name;
    TestUtil::Pump(20);
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join('\n').toStdString(); // mode 4 logs nothing

    // A mono source with a stereo mode: one warning per connection, the one channel heard.
    EXPECT_EQ(Analyse(tones, 1, 2), "159D");
    TestUtil::Pump(20);
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_EQ(log.Lines[0], "Warning: DTMF source is not stereo. Stereo processing settings are ignored. Using left "
                            "channel only. ");
}

// Spectra made by hand: the floor, the threshold, dominance and twist.
TEST_F(DtmfTest, SpectrumRules)
{
    auto spectrum = [](float ARow, float ACol, float ABackground = 0.f, float ASecondRow = 0.f) {
        std::vector<float> m(256, ABackground);
        m[22] = ARow;       // 697 Hz
        m[25] = ASecondRow; // 770 Hz
        m[39] = ACol;       // 1209 Hz
        return m;
    };
    struct TCase
    {
        const char* Name;
        std::vector<float> M;
        double Threshold;
        const char* Keys;
    };
    const std::vector<TCase> cases = {
        {"plain key", spectrum(0.125f, 0.125f), 0.05, "1"},
        {"weaker than the threshold", spectrum(0.04f, 0.04f), 0.05, ""},
        // 238 bins of 0.2 over 255: a floor of 0.187, above tones of 0.15.
        {"loud background raises the floor", spectrum(0.15f, 0.15f, 0.2f), 0.01, ""},
        {"quiet background keeps the threshold", spectrum(0.15f, 0.15f, 0.001f), 0.05, "1"},
        {"twist at exactly 2.2 (column)", spectrum(0.125f, 0.275f), 0.05, ""},
        {"twist at exactly 2.2 (row)", spectrum(0.275f, 0.125f), 0.05, ""},
        {"twist just under 2.2", spectrum(0.125f, 0.27f), 0.05, "1"},
        {"two row tones of similar strength", spectrum(0.2f, 0.2f, 0.f, 0.1f), 0.05, ""},
        {"second row tone a third", spectrum(0.2f, 0.2f, 0.f, 0.066f), 0.05, "1"},
    };
    for (const TCase& c : cases) {
        PlayerIni()->DTMFThreshold = c.Threshold;
        TDTMFChecker checker(0, QString());
        checker.ProcessSpectrum(c.M.data());
        EXPECT_EQ(TakeKeys(), QString::fromLatin1(c.Keys)) << c.Name;
    }
    // Held over blocks: once; again after a block without a key or with another key.
    TDTMFChecker checker(0, QString());
    const auto one = spectrum(0.125f, 0.125f), none = spectrum(0, 0);
    auto four = spectrum(0, 0.125f);
    four[25] = 0.125f;
    for (const std::vector<float>* m :
         std::initializer_list<const std::vector<float>*>{&one, &one, &none, &one, &four, &one})
        checker.ProcessSpectrum(m->data());
    EXPECT_EQ(TakeKeys(), "1141");
}

TEST_F(DtmfTest, KeysExpireAfter1500MsAcrossTheTickWrap)
{
    TDTMFChecker checker(0, QString());
    std::vector<float> m(256, 0.f);
    m[30] = m[52] = 0.2f; // 941 + 1633: D
    std::vector<float> quiet(256, 0.f);
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {
        Tick = start;
        checker.ProcessSpectrum(m.data());
        checker.ProcessSpectrum(quiet.data());
        QString keys;
        Tick = start + 1500;
        GetDTMFSequence(false, keys);
        EXPECT_EQ(keys, "D") << start;
        Tick = start + 1501;
        GetDTMFSequence(false, keys);
        EXPECT_EQ(keys, "") << start;
    }
}

TEST_F(DtmfTest, DelayRingOfHalfASecondAndThenNone)
{
    SndSetDevice(0);
    const TSndHandle push = SndStreamCreatePush(kRate, 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    StartDTMFChecker(push, QString());
    // The loop applies the setting's delay (0) once its mixer exists.
    ASSERT_TRUE(PumpUntil([&] {
        SetDTMFDelay(500);
        return DTMFDelayLength() == 8000;
    }));
    const auto tones = Concat({RenderDtmf("7"), Silence(0.7)});
    SndStreamPutData(push, tones.data(), uint32_t(tones.size() * 4));
    QString heard;
    ASSERT_TRUE(PumpUntil([&] {
        GetDTMFSequence(false, heard);
        return !heard.isEmpty();
    }));
    EXPECT_EQ(heard, "7");
    SetDTMFDelay(0);
    EXPECT_EQ(DTMFDelayLength(), 0);
}

// Not asserted: how often two presses of one key separate when the generator's 40 ms gap
// meets the 32 ms blocks at every offset. The table goes to the test's output.
TEST_F(DtmfTest, GapAgainstBlockOffsetsTable)
{
    std::printf("offset table (ms: separate of 11 / 55 / ##)\n");
    int total[3] = {};
    const char* pairs[3] = {"11", "55", "##"};
    std::vector<std::vector<float>> rendered;
    for (const char* p : pairs)
        rendered.push_back(RenderDtmf(QString::fromLatin1(p)));
    for (int ms = 0; ms < 32; ++ms) {
        std::printf("%2d:", ms);
        for (int k = 0; k < 3; ++k) {
            const QString keys = Analyse(Concat({Silence(ms / 1000.0), rendered[size_t(k)], Silence(0.1)}), 1, 0);
            const bool separate = keys == QLatin1String(pairs[k]);
            total[k] += separate;
            std::printf(" %s", separate ? "2" : qPrintable(QString::number(keys.size())));
        }
        std::printf("\n");
    }
    std::printf("separate of 32: 11 %d, 55 %d, ## %d\n", total[0], total[1], total[2]);
}

TEST_F(DtmfTest, StreamSourceDecodesAndReturnsAfterADrop)
{
    PlayerIni()->NetBuffer = 500;
    PlayerIni()->NetReadTimeout = 3000;
    PlayerIni()->DisableTitleSync = true;
    QTemporaryDir dir;
    const std::vector<float> tones = Concat({RenderDtmf("2580"), Silence(0.2)});
    const QString raw = dir.filePath("t.raw"), mp3 = dir.filePath("t.mp3");
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(tones.data()), qint64(tones.size() * 4));
    f.close();
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "f32le", "-ar", "44100", "-ac", "1", "-i", raw, "-c:a", "libmp3lame",
                                          "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3}));
    QFile m(mp3);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    TTestStreamServer server;
    server.On("/dtmf", TTestStreamServer::IcyStream(m.readAll(), 16000, 0, nullptr));
    ASSERT_TRUE(server.Start());
    SetDTMFTickSource({}); // the real tick: keys expire as they would on air
    StartDTMFChecker(0, server.Url("/dtmf"));
    auto heardAll = [] {
        QString keys;
        GetDTMFSequence(false, keys);
        return keys.contains(QLatin1String("2580"));
    };
    ASSERT_TRUE(PumpUntil(heardAll, 30000));
    EXPECT_TRUE(GetDTMFSourceStatus().startsWith("[OK]")) << GetDTMFSourceStatus().toStdString();
    server.Stop();
    ASSERT_TRUE(server.Start());
    // Keys heard from here on came through the new connection.
    ASSERT_TRUE(PumpUntil([&] { return server.Connections("/dtmf") >= 2; }, 30000));
    TakeKeys();
    ASSERT_TRUE(PumpUntil(heardAll, 30000));
}

} // namespace
