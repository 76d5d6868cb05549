// The track scanner on generated files: silence at the start and the end, given
// cue positions, the automatic mix point and the gain limits.
#include <gtest/gtest.h>

#include "audio/audio_trackscanner.h"
#include "platform/sound/sound.h"
#include "playback_test_util.h"

#include <QTemporaryDir>

using namespace PlaybackTest;

namespace {
constexpr double kFrame = 1.0 / 44100;
}

TEST(TrackScanner, SilenceAndMixPointTable)
{
    QTemporaryDir dir;
    struct
    {
        const char* Name;
        const char* Expr;
        double Seconds;
        double StartSec, EndSec; // given cue positions, -1 = scan
        TTrackScanType Type;
        double Gain;                          // replay gain + level, dB
        double WantStart, WantEnd;            // seconds
        int64_t WantStartBytes, WantEndBytes; // -2 = not checked
        int64_t WantMix;                      // ms, -1 = not run
    } cases[] = {
        // Silent throughout: the start runs to the end (less the pad), the end stops there.
        {"silent", "0", 3, -1, -1, stSilence, 0, 3 - 0.025, 0, (132300 - 1102) * 4, 0, -1},
        // Sound in the very first sample: no pad at all.
        {"sound at once", "0.5", 2, -1, -1, stSilence, 0, 0, 0, 0, 0, -1},
        // Sound 10 ms in: the pad is half of what precedes it.
        {"sound after 10 ms", "if(gte(t,0.01),0.5,0)", 2, -1, -1, stSilence, 0, 220 * kFrame, 0, 220 * 4, 0, -1},
        {"trailing second", "if(lt(t,2),0.5,0)", 3, -1, -1, stSilence, 0, 0, 1, 0, 44100 * 4, -1},
        {"given start", "if(gte(t,1),0.5,0)", 3, 2.5, -1, stSilence, 0, 2.5, 0, -1, 0, -1},
        {"given end", "0.5", 10, -1, 8, stSilence, 0, 0, 2, 0, -1, -1},
        {"length only", "if(between(t,1,2),0.5,0)", 3, -1, -1, TTrackScanType(), 0, 0, 0, 0, 0, -1},
        // +70 dB is held at +50: a 0.0001 signal stays below 0.1.
        {"gain limited", "0.0001", 1, -1, -1, stSilence, 70, 1 - 0.025, 0, (44100 - 1102) * 4, 0, -1},
        {"gain applied", "0.001", 1, -1, -1, stSilence, 50, 0, 0, 0, 0, -1},
        // Loud for 5 s, quiet for 3 s, silent for 1 s: the mix comes 4 s before the end.
        {"mix point", "if(lt(t,5),0.5,if(lt(t,8),0.05,0))", 9, -1, -1, stSilence | stMix, 0, 0, 1, -2, -2, 4000},
        // No loud sample in the last minute: the mix point stays at its limit.
        {"mix limit", "if(lt(t,5),0.5,0.05)", 70, -1, -1, TTrackScanType(stMix), 0, 0, 0, -2, -2, 60000},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Name);
        const QString fn = MakeExpr(dir.path(), QString(c.Name).replace(' ', '_') + ".wav", c.Expr, c.Seconds);
        TTrackScanner s(0.1, 0.01, c.Gain, 0.1, true, 0);
        s.SetStartSec(c.StartSec);
        s.SetEndSec(c.EndSec);
        TTrackScanData d = s.Scan(fn, c.Type);
        EXPECT_EQ(d.length_bytes, int64_t(c.Seconds * 44100 + 0.5) * 4);
        EXPECT_NEAR(d.length_sec, c.Seconds, 1e-6);
        EXPECT_EQ(d.PrescannedLength, d.length_bytes);
        EXPECT_NEAR(d.start_sec, c.WantStart, 2 * kFrame);
        EXPECT_NEAR(d.end_sec, c.WantEnd, 2 * kFrame);
        if (c.WantStartBytes != -2) {
            EXPECT_NEAR(d.start_bytes, c.WantStartBytes, 8);
        }
        if (c.WantEndBytes != -2) {
            EXPECT_NEAR(d.end_bytes, c.WantEndBytes, 8);
        }
        if (c.WantMix < 0) {
            EXPECT_EQ(d.DetectedMixPoint, -1);
        } else {
            EXPECT_NEAR(d.DetectedMixPoint, c.WantMix, 1);
        }
    }
}

TEST(TrackScanner, MissingFileAndHandedInChannel)
{
    TTrackScanner s(0.1, 0.1, 0, 0.1, false, 0);
    s.SetEndSec(5);
    s.SetStartSec(1.5);
    TTrackScanData d = s.Scan("/nonexistent/x.wav", stSilence | stMix);
    EXPECT_EQ(d.length_bytes, 0);
    EXPECT_EQ(d.start_sec, 1.5);
    EXPECT_EQ(d.end_sec, -5); // a length of 0 less the given cue-out
    EXPECT_EQ(d.PrescannedLength, -1);
    EXPECT_EQ(d.DetectedMixPoint, -1);

    QTemporaryDir dir;
    const QString fn = MakeExpr(dir.path(), "c.wav", "if(gte(t,1),0.5,0)", 2);
    TSndHandle chan = SndStreamCreateFile(fn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    ASSERT_NE(chan, 0u);
    {
        TTrackScanner t(0.1, 0.1, 0, 0.1, false, 0);
        t.SetChannel(chan);
        d = t.Scan(fn, stSilence);
    }
    EXPECT_NEAR(d.start_sec, 1 - 0.025, 2 * kFrame);
    TSndChannelInfo info;
    EXPECT_TRUE(SndChannelGetInfo(chan, &info)); // not freed by the scanner
    SndStreamFree(chan);
}
