// DTMF tone streams, checked with a Goertzel filter on each digit's steady part.
#include <gtest/gtest.h>

#include "audio/audio_netstream.h"
#include "audio_fixtures.h"
#include "platform/sound/sound.h"
#include "playback_test_util.h"

#include <cmath>
#include <cstring>

using namespace PlaybackTest;

namespace {

constexpr int kSlot = 7060; // samples per digit: 883 rising, 3529 held, 883 falling, 1765 quiet
const int kRows[] = {697, 770, 852, 941};
const int kCols[] = {1209, 1336, 1477, 1633};

std::vector<float> Render(const QString& entry)
{
    TSndHandle h = CreateDtmfStream(entry, SND_STREAM_DECODE);
    EXPECT_NE(h, 0u);
    auto s = ReadAll(h, 44100 * 60);
    SndStreamFree(h);
    return s;
}

// The key whose row and column tones dominate the held part of slot i; '-' for a quiet slot.
char Decode(const std::vector<float>& s, int slot)
{
    const int64_t from = int64_t(slot) * kSlot + 1000, count = 3000;
    if (AudioFixtures::Peak(s, 1, 0, from, count) == 0) // a silent slot is exactly silent, no DC step
        return '-';
    auto best = [&](const int* f) {
        int bi = 0;
        double bp = -1, total = 0;
        for (int i = 0; i < 4; ++i) {
            double p = AudioFixtures::GoertzelPower(s, 1, 0, 44100, f[i], from, count);
            total += p;
            if (p > bp)
                bp = p, bi = i;
        }
        return bp > 0.8 * total ? bi : -1; // one clear tone per group
    };
    int r = best(kRows), c = best(kCols);
    if (r < 0 || c < 0)
        return '?';
    return "123A456B789C*0#D"[r * 4 + c];
}

} // namespace

TEST(DtmfStream, EveryKeyDecodesBack)
{
    const QString keys = "123A456B789C*0#D";
    auto s = Render("DTMF=" + keys);
    EXPECT_NEAR(double(s.size()), double(kSlot) * (keys.size() + 1), 2);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(Decode(s, i), keys[i].toLatin1()) << i;
    EXPECT_EQ(Decode(s, int(keys.size())), '-'); // the closing slot
}

TEST(DtmfStream, SlotsEnvelopeAndEnd)
{
    struct
    {
        const char* Entry;
        const char* Want; // per slot, the closing slot included
    } cases[] = {
        {"dtmf=1", "1-"},
        {"dtmf=a", "A-"}, // lower case plays as upper
        {"DTMF=1X2", "1-2-"},
        {"DTMF=", "-"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Entry);
        auto s = Render(c.Entry);
        const int nslots = int(strlen(c.Want));
        EXPECT_NEAR(double(s.size()), double(kSlot) * nslots, 2);
        for (int i = 0; i < nslots; ++i)
            EXPECT_EQ(Decode(s, i), c.Want[i]) << i;
    }

    // One digit: 20 ms rising, 80 ms held at about 24000/32768, 20 ms falling, then silence; ends after ~320 ms.
    auto s = Render("DTMF=1");
    EXPECT_NEAR(s.size() / 44.1, 320, 1);
    EXPECT_LT(AudioFixtures::Peak(s, 1, 0, 0, 100), 0.1);
    EXPECT_NEAR(AudioFixtures::Peak(s, 1, 0, 883, 3529), 24000.0 / 32768, 0.03);
    EXPECT_EQ(AudioFixtures::Peak(s, 1, 0, 883 + 3529 + 890, kSlot * 2), 0.0);
    // The release is the mirror of the attack: half level half way.
    EXPECT_NEAR(AudioFixtures::Peak(s, 1, 0, 883 + 3529 + 400, 80), 0.5 * 24000 / 32768, 0.06);
}

TEST(DtmfStream, LongDigitStringsAreCut)
{
    EXPECT_EQ(DtmfDigitCount("DTMF=" + QString(200, '5')), DtmfMaxDigits);
    EXPECT_EQ(DtmfDigitCount("DTMF=12"), 2);
    int32_t r, c;
    EXPECT_FALSE(DtmfToneFreqs('X', r, c));
    EXPECT_EQ(r + c, 0);
}
