// The track scanner on generated files: silence at the start and the end, given
// cue positions, the automatic mix point and the gain limits.
#include <gtest/gtest.h>

#include "audio/audio_trackscanner.h"
#include "platform/sound/sound.h"
#include "playback_test_util.h"
#include "support/test_util.h"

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

// An Ogg Vorbis file scans as a WAV copy of its decoded samples does: the walk back from the end
// seeks into the file's silent last pages, whose packets are all alike.
TEST(TrackScanner, OggScansAsItsWavCopy)
{
    QTemporaryDir dir;
    const QString x = "if(lt(t,40),0.5,if(lt(t,68.5),0.05,0))*sin(2*PI*440*t)";
    const QString src = MakeExpr(dir.path(), "src.wav", x + "|" + x, 71);
    const QString ogg = dir.filePath("t.ogg"), wav = dir.filePath("copy.wav");
    QString err;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-i", src, "-c:a", "libvorbis", "-q:a", "4", ogg}, &err)) << err.toStdString();
    ASSERT_TRUE(TestUtil::Ffmpeg({"-i", ogg, "-c:a", "pcm_f32le", wav}, &err)) << err.toStdString();
    TTrackScanData got[2];
    for (int i = 0; i < 2; ++i) {
        TTrackScanner s(0.1, 0.01, 0, 0.1, true, 0);
        got[i] = s.Scan(i == 0 ? ogg : wav, stSilence | stMix);
    }
    EXPECT_EQ(got[0].length_bytes, got[1].length_bytes);
    EXPECT_NEAR(got[1].end_sec, 71 - 68.5, 0.05); // the copy scans as the source does
    EXPECT_NEAR(got[1].DetectedMixPoint, 71000 - 40000, 50);
    EXPECT_EQ(got[0].start_bytes, got[1].start_bytes);
    EXPECT_EQ(got[0].end_bytes, got[1].end_bytes);
    EXPECT_EQ(got[0].DetectedMixPoint, got[1].DetectedMixPoint);
}

namespace {
// The whole of a file read straight through a channel of its own into a feed.
void FeedFile(const QString& AFn, TTrackScanFeed& AFeed)
{
    TSndHandle chan = SndStreamCreateFile(AFn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    ASSERT_NE(chan, 0u);
    std::vector<float> buf(32768);
    for (int n; (n = SndChannelGetData(chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT)) > 0;)
        AFeed.Feed(buf.data(), n / 4);
    AFeed.End();
    SndStreamFree(chan);
}
} // namespace

// The feed answers as the scanner does on its own reads and seeks, whatever the gain: at
// gains that put the first and last loud samples in different blocks and chunks.
TEST(TrackScanFeed, AnswersAsTheScannerAtEveryGain)
{
    QTemporaryDir dir;
    // 1.3 s silence, a 4 s rise, 6 s tone with a dip, a 5 s fade, 1.7 s silence (stereo, the channels unlike).
    const QString env = "if(lt(t,1.3),0,if(lt(t,5.3),(t-1.3)/4,if(lt(t,11.3),1-0.5*between(t,8,8.5),"
                        "if(lt(t,16.3),(16.3-t)/5,0))))";
    const QString fn =
        MakeExpr(dir.path(), "shape.wav", QString("0.8*%1*sin(2*PI*440*t)|0.6*%1*sin(2*PI*660*t)").arg(env), 18);
    TTrackScanFeed feed;
    FeedFile(fn, feed);
    TSndHandle chan = SndStreamCreateFile(fn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    ASSERT_NE(chan, 0u);
    for (const double level : {-30.0, -12.0, 0.0, 0.5, 9.0, 60.0}) {
        for (const double thr : {0.0, 0.01, 0.2, 0.7}) {
            SCOPED_TRACE(QString("level %1, threshold %2").arg(level).arg(thr).toStdString());
            TTrackScanner scanner(thr, thr / 2, 0, 0, true, level);
            const TTrackScanData want = scanner.Scan(fn, stSilence);
            TTrackScanData got;
            ASSERT_TRUE(feed.Silence(chan, thr, thr / 2, level, got));
            EXPECT_EQ(got.length_bytes, want.length_bytes);
            EXPECT_EQ(got.start_bytes, want.start_bytes);
            EXPECT_EQ(got.end_bytes, want.end_bytes);
            EXPECT_EQ(got.start_sec, want.start_sec);
            EXPECT_EQ(got.end_sec, want.end_sec);
            EXPECT_EQ(got.length_sec, want.length_sec);
            TTrackScanner mix(0, 0, 0, thr, true, level);
            int64_t point = -2;
            ASSERT_TRUE(feed.MixPoint(chan, thr, level, point));
            EXPECT_EQ(point, mix.Scan(fn, stMix).DetectedMixPoint);
        }
    }
    SndStreamFree(chan);
}

// A slow rise and a long fade have more loud blocks and chunks than the feed keeps: an answer
// among those it let go is refused, one among those it kept is given.
TEST(TrackScanFeed, RefusesAnAnswerItDidNotKeep)
{
    QTemporaryDir dir;
    // Stereo: rising to 0.5 over 30 s, held 10 s, falling to nothing over 60 s.
    const QString x = "if(lt(t,30),t/60,if(lt(t,40),0.5,0.5*(100-t)/60))*sin(2*PI*440*t)";
    const QString fn = MakeExpr(dir.path(), "fades.wav", x + "|" + x, 100);
    TTrackScanFeed feed;
    FeedFile(fn, feed);
    TSndHandle chan = SndStreamCreateFile(fn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    ASSERT_NE(chan, 0u);
    TTrackScanData d;
    EXPECT_FALSE(feed.Silence(chan, 0.4, 0.01, 0, d)); // reached 24 s in
    ASSERT_TRUE(feed.Silence(chan, 0.05, 0.01, 0, d)); // 6 s in
    const TTrackScanData want = TTrackScanner(0.05, 0.01, 0, 0, true, 0).Scan(fn, stSilence);
    EXPECT_EQ(d.start_bytes, want.start_bytes);
    EXPECT_EQ(d.end_bytes, want.end_bytes);
    int64_t point = -1;
    EXPECT_FALSE(feed.MixPoint(chan, 0.45, 0, point)); // 54 s before the end
    ASSERT_TRUE(feed.MixPoint(chan, 0.1, 0, point));   // 12 s before the end
    EXPECT_EQ(point, TTrackScanner(0, 0, 0, 0.1, true, 0).Scan(fn, stMix).DetectedMixPoint);
    SndStreamFree(chan);
}
