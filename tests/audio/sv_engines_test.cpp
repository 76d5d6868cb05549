// The engines of generated entries: the time announcement on test-made files,
// text-to-speech against the real espeak-ng library, and the line input on the
// test's own capture device.
#include "audio/sv_engines.h"
#include "audio/sv_tts.h"
#include "audio_engine_test_util.h"
#include "audio_fixtures.h"
#include "capture_feed.h"
#include "foundation/sv_utils.h"
#include "playback_test_util.h"
#include "support/test_child.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>

using namespace PlaybackTest;

namespace {

// A 48 kHz mono file holding one constant level, so that a stretch of output tells which file it came from.
QString MakeLevel(const QString& dir, const QString& name, double level, double seconds)
{
    // The path is returned even if ffmpeg failed. The check is an EXPECT because gtest's ASSERT
    // macros work only in functions returning void. Float samples keep the level free of rounding
    // to integer steps.
    const QString path = dir + "/" + name;
    QString err;
    EXPECT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                                          QString("aevalsrc=exprs=%1:s=48000:d=%2").arg(level).arg(seconds), "-c:a",
                                          "pcm_f32le", path},
                                         &err))
        << err.toStdString();
    return path;
}

// A host that answers from plain fields. A test sets the clock or the inputs before InitPlayback,
// and reads in Reports what the engine logged.
class HostWithItems : public TTestHost
{
public:
    TInputManager* InputManager() const override { return Inputs; }
    TDateTime CurrentTime() const override { return Clock; }
    std::vector<TItemInfo> PlaylistItems() const override { return Items; }
    int32_t ComingIndex() const override { return Coming; }
    void DoReportEvent(const QString& AText, int) override { Reports << AText; }
    QStringList Reports;
    // Not owned. Null stands for a program without an input manager, which the last test relies
    // on.
    TInputManager* Inputs = nullptr;
    TDateTime Clock = 0;
    std::vector<TItemInfo> Items;
    int32_t Coming = -1;
};

// ---------------------------------------------------------------------------
// Time announcement

TEST(TimeAnnouncement, FilesByPattern)
{
    struct
    {
        const char* Name;
        QStringList Files;
        int Hour, Minute;
        // 0 means all needed files were found, 3002 that the hour file is missing, 3003 the minute
        // file. With both missing the minute's code is the one given. On the hour no minute file
        // is wanted, so only 3002 can come.
        int Err;
        QString HourFile, MinuteFile;
    } cases[] = {
        {"on the hour: only the o-file", {"h14.wav", "h14o.wav", "m05.wav"}, 14, 0, 0, "h14o.wav", ""},
        {"hour and minute", {"h14.wav", "h14o.wav", "m05.wav"}, 14, 5, 0, "h14.wav", "m05.wav"},
        // "h14-o" is listed first and holds "h" and "14" too: the exact name wins.
        {"the exact name wins", {"h14-o.wav", "h14.wav", "m05.wav"}, 14, 5, 0, "h14.wav", "m05.wav"},
        {"in any letter case", {"H14-O.wav", "H14.WAV", "M05.wav"}, 14, 5, 0, "H14.WAV", "M05.wav"},
        {"no exact name: the first that holds the parts", {"hour14.wav", "xh14.wav", "min05.wav"}, 14, 5, 0,
         "hour14.wav", "min05.wav"},
        {"no minute file", {"h14.wav", "m06.wav"}, 14, 5, 3003, "h14.wav", ""},
        {"no hour file", {"h13.wav", "m05.wav"}, 14, 5, 3002, "", "m05.wav"},
        {"neither", {"x.wav"}, 14, 5, 3003, "", ""},
        {"no o-file on the hour", {"h14.wav"}, 14, 0, 3002, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        for (const QString& f : c.Files) {
            // Empty files are enough, as the search goes by names and does not open them.
            QFile file(dir.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QString hour, minute;
        EXPECT_EQ(FindTimeAnnouncementFiles(dir.path(), c.Hour, c.Minute, hour, minute), c.Err);
        // With code 3003 the hour file may still have been found, as in "no minute file", so it is
        // compared then too. What the hour holds after 3002 is not checked.
        if (c.Err == 0 || c.Err == 3003) {
            EXPECT_EQ(QFileInfo(hour).fileName(), c.HourFile);
        }
        // Compared for every code: a missing hour file does not stop the search for the minute,
        // which still gives "m05.wav".
        EXPECT_EQ(QFileInfo(minute).fileName(), c.MinuteFile);
    }
    QString hour, minute;
    // A folder that does not exist gives the same codes as one without fitting files.
    EXPECT_EQ(FindTimeAnnouncementFiles("/no/such/folder", 14, 5, hour, minute), 3003);
    EXPECT_EQ(FindTimeAnnouncementFiles("/no/such/folder", 14, 0, hour, minute), 3002);
}

TEST(TimeAnnouncement, PlaysBothFilesAsOne44kStereoStream)
{
    QTemporaryDir dir;
    // A decoy: it also holds "h" and "14", and its level of 0.4 would show in the output if it
    // were taken for 14:05.
    MakeLevel(dir.path(), "h14-o.wav", 0.4, 0.3);
    MakeLevel(dir.path(), "h14.wav", 0.2, 0.5);
    MakeLevel(dir.path(), "m05.wav", 0.3, 0.25);
    HostWithItems host;
    host.Clock = EncodeTime(14, 5, 0, 0);
    // The blanks around the folder are there on purpose: the engine has to trim them to find the
    // files.
    TPlaybackEngineTimeAnn e("saytime= " + dir.path() + " ", 0);
    e.SetPlayback(&host);
    e.InitPlayback();
    ASSERT_NE(e.PlaybackState(), psEnd) << e.ErrorCode();
    EXPECT_EQ(e.ChanInfo().Freq, 44100);
    EXPECT_EQ(e.ChanInfo().Chans, 2);
    EXPECT_NEAR(e.GetPlaybackLen(), 750, 2);
    const std::vector<float> out = ReadAll(e.DecodingStream());
    ASSERT_NEAR(double(out.size()) / 2, 0.75 * 44100, 10);
    // Samples are interleaved, two per frame: 0.25 s is frame 11025, so index 22050 for the left
    // channel. The hour file fills the first 0.5 s, so 0.25 s lies inside it and 0.6 s is 0.1 s
    // into the minute file.
    auto at = [&](double sec, int ch) { return out[size_t(sec * 44100) * 2 + size_t(ch)]; };
    for (int ch : {0, 1}) {
        EXPECT_NEAR(at(0.25, ch), 0.2, 1e-3);
        EXPECT_NEAR(at(0.6, ch), 0.3, 1e-3);
    }

    EXPECT_TRUE(host.Reports.isEmpty());

    // The errors end the item with their code, and the log names what is missing where.
    const QString in = " cannot be found in \"" + dir.path() + "\"";
    // The folder still holds only the 14 o'clock files and minute 05, so each time picks what is
    // missing. Where both files are missing, one report names both and the code is the minute's.
    struct
    {
        TDateTime Time;
        QString Folder;
        int Code;
        QString Report;
    } cases[] = {
        {EncodeTime(13, 5, 0, 0), dir.path(), 3002,
         "Time announcement 13:05: the hour file (a name holding \"h\" and \"13\")" + in},
        {EncodeTime(13, 0, 0, 0), dir.path(), 3002,
         "Time announcement 13:00: the hour file (a name holding \"h\", \"13\" and \"o\")" + in},
        {EncodeTime(14, 6, 0, 0), dir.path(), 3003,
         "Time announcement 14:06: the minute file (a name holding \"m\" and \"06\")" + in},
        {EncodeTime(9, 7, 0, 0), "", 3003,
         "Time announcement 09:07: no folder is given, so the hour file (a name holding \"h\" and \"09\") and "
         "the minute file (a name holding \"m\" and \"07\") cannot be found"},
        {EncodeTime(9, 0, 0, 0), dir.filePath("none"), 3002,
         "Time announcement 09:00: the folder \"" + dir.filePath("none") +
             "\" does not exist, so the hour file (a name holding \"h\", \"09\" and \"o\") cannot be found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report.toStdString());
        host.Clock = c.Time;
        // Emptied for each case, since the whole list is compared below: exactly one report is
        // expected.
        host.Reports.clear();
        TPlaybackEngineTimeAnn bad("saytime=" + c.Folder, 0);
        bad.SetPlayback(&host);
        bad.InitPlayback();
        EXPECT_EQ(bad.PlaybackState(), psEnd);
        EXPECT_EQ(bad.ErrorCode(), uint32_t(c.Code));
        EXPECT_EQ(host.Reports, QStringList{c.Report});
    }
}

// ---------------------------------------------------------------------------
// Text-to-speech

class TtsEngine : public ::testing::Test
{
protected:
    // Plays the entry on a 22050 Hz mono mixer pulled by hand until it ends (or maxSec of output).
    std::vector<float> Speak(const QString& entry, double maxSec = 30)
    {
        // A decoding mixer moves on only when data is pulled from it, so the loop below sets the
        // pace. Nonstop lets the pull go on giving silence when no source has data.
        const TSndHandle mixer =
            SndMixerCreate(TtsSampleRate(), 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        E = std::make_unique<TPlaybackEngineTTS>(entry, mixer);
        E->SetPlayback(&Host);
        E->InitPlayback();
        // -1 marks an event that has not come yet. EndAt also ends the pull loop, and both values
        // stay readable after Speak returns, until the next call.
        MixAt = EndAt = -1;
        E->SetTimeMark(tmFadeIn, -1);
        E->SetTimeMark(tmMix, 500);
        E->OnMixEvent = [this](TPlaybackEngine*) { MixAt = E->GetPlaybackPos(); };
        // Position and error code are copied here because the engine is gone by the time Speak
        // returns.
        E->OnEndEvent = [this](TPlaybackEngine*) {
            EndAt = E->GetPlaybackPos();
            Err = E->ErrorCode();
        };
        // 2205 samples are 0.1 s at 22050 Hz. Events are handled between blocks, so the positions
        // they note can be off by about that much.
        std::vector<float> out, block(2205);
        if (E->PlaybackState() != psEnd) {
            E->Play();
            // Pulled faster than real time, but never ahead of the synthesis: a starved push stream would
            // only add silence that the stream's own position does not count. Until the length is known
            // the pull stays two seconds behind, as a real-time pull behind a faster synthesis does:
            // the mix point, placed with the length, is still ahead then, however slow the synthesis.
            const int64_t behind = int64_t(block.size() + 2 * TtsSampleRate()) * 4;
            while (EndAt < 0 && out.size() < size_t(maxSec * TtsSampleRate())) {
                // Putting zero bytes adds nothing and answers how much is queued. The bound is
                // (2205 + 44100) x 4 = 185220 bytes. Once the length is known the pull no longer
                // waits, so that the rest can run out.
                if (SndStreamPutData(E->DecodingStream(), nullptr, 0) < behind && E->GetPlaybackLen() == 0) {
                    TestUtil::Pump(2);
                    continue;
                }
                SndChannelGetData(mixer, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
                out.insert(out.end(), block.begin(), block.end());
                // The engine's events are delivered on this thread, so the queue has to be worked
                // off between pulls for the loop to notice the end.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        }
        // The engine goes before the mixer it plays on.
        E.reset();
        SndStreamFree(mixer);
        return out;
    }
    // Counts only silence between two sounds. Quiet before the first sound is skipped by the flag,
    // and quiet after the last is never compared, so the padding around speech does not matter.
    // 44100 quiet samples between two words give 2.0 s.
    static double LongestSilenceSec(const std::vector<float>& out)
    {
        size_t best = 0, run = 0;
        bool sound = false;
        for (float v : out) {
            if (std::fabs(v) > 1e-3f) {
                if (sound)
                    best = std::max(best, run);
                sound = true;
                run = 0;
            } else
                ++run;
        }
        return double(best) / TtsSampleRate();
    }

    HostWithItems Host;
    std::unique_ptr<TPlaybackEngineTTS> E;
    int64_t MixAt = -1, EndAt = -1;
    uint32_t Err = 0;
};

TEST_F(TtsEngine, PeaksAtFullScaleAndEndsWithTheSpokenLength)
{
    const std::vector<float> out = Speak("TTS=+0;This is a test of the speech engine.");
    ASSERT_GE(EndAt, 0);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // 0 dB is an amplitude of 1, so the peak has to lie between about 0.989 and 1.012.
    EXPECT_NEAR(20 * std::log10(peak), 0, 0.1);
    // The events follow the length the synthesis gave: mix (heard a lead early) before the end.
    EXPECT_GT(EndAt, 1500);
    // The mark of 500 counts back from the end, and the event comes kMixLeadMs before that point.
    // The tolerance of 110 ms covers one pulled block of 100 ms and a little more.
    EXPECT_NEAR(double(MixAt), double(EndAt - 500 - kMixLeadMs), 110);
}

TEST_F(TtsEngine, MarkupIsObeyedAndAPlainAmpersandIsSpoken)
{
    EXPECT_TRUE(TtsIsWellFormedMarkup("one <break time='2s'/> two"));
    EXPECT_FALSE(TtsIsWellFormedMarkup("Tom & Jerry"));
    EXPECT_FALSE(TtsIsWellFormedMarkup("a < b"));
    const std::vector<float> gap = Speak("TTS=+0;one <break time='2s'/> two");
    // The break is obeyed when it is heard as a pause. Read out as text it would leave no gap of
    // two seconds.
    EXPECT_NEAR(LongestSilenceSec(gap), 2.0, 0.25);
    const std::vector<float> tom = Speak("TTS=+0;Tom & Jerry");
    ASSERT_GE(EndAt, 0);
    // The text is no valid markup, yet it must be spoken in full: long enough for the whole
    // phrase, and without a hole where the ampersand stands.
    EXPECT_GT(EndAt, 700);
    EXPECT_LT(LongestSilenceSec(tom), 0.5);
}

TEST_F(TtsEngine, RateSetsWordsPerMinute)
{
    // The ends of the scale are three times and a third of the normal speed: 175 x 3 = 525 and 175
    // / 3 = 58. A rate beyond 10 is held at 10.
    EXPECT_EQ(TtsWordsPerMinute(0), 175);
    EXPECT_EQ(TtsWordsPerMinute(10), 525);
    EXPECT_EQ(TtsWordsPerMinute(-10), 58);
    EXPECT_EQ(TtsWordsPerMinute(25), 525);
    Speak("TTS=-5;one two three four five six");
    // Saved before the next Speak overwrites EndAt.
    const int64_t slow = EndAt;
    Speak("TTS=+5;one two three four five six");
    EXPECT_GT(slow, EndAt * 3 / 2);
}

TEST_F(TtsEngine, AFailedSynthesisEndsTheItemAtOnceWithItsCode)
{
    // The parent process only starts the child and returns. The lines below run in the child, so
    // the failed start-up cannot spoil the other speech tests.
    if (!TestUtil::InTestChild()) {
        TestUtil::RunTestInChild(); // espeak-ng keeps its failed start-up for the process
        return;
    }
    QTemporaryDir empty;
    SetTtsDataPath(empty.path()); // no voice data there
    const std::vector<float> out = Speak("TTS=+0;Nobody hears this.", 5);
    EXPECT_EQ(EndAt, 0); // at once: nothing of it played
    // Blocks may have been pulled before the end was noticed, so output is allowed as long as it
    // is silent.
    EXPECT_TRUE(out.empty() || *std::max_element(out.begin(), out.end()) == 0);
    EXPECT_EQ(Err, uint32_t(TtsErrSynthesis));
    EXPECT_EQ(GetAudioErrorText(TtsErrSynthesis), "speech synthesis failed or gave no sound");
}

// ---------------------------------------------------------------------------
// Line input

class LineInAlsa : public EngineTest::TAlsaEngineTest
{
protected:
    void TearDown() override
    {
        // The feed stops last, so the base class tears down while the capture device still has its
        // source.
        EngineTest::TAlsaEngineTest::TearDown();
        Feed.Stop();
    }
    EngineTest::TCaptureFeed Feed;
};

TEST_F(LineInAlsa, EachEntryPlaysItsInputAndHasNoMixUntilSkipped)
{
    if (!InChild())
        return;
    // The feed gives a constant 0.25, so a single output sample is enough to tell that the input
    // is being heard.
    ASSERT_TRUE(Feed.Start(FDir, 0.25f));
    UseCapture(In(1), "ALSA|selvantro_capture_in"); // line input 0
    UseCapture(In(2), "ALSA|selvantro_null");       // line input 1 records silence
    MakeAudio();
    Audio->InitInputs();
    HostWithItems host;
    host.Inputs = Audio.get();
    TPulledMixer m(2);

    TPlaybackEngineLineIn line("/data/line.in", m.Handle());
    line.SetPlayback(&host);
    int mixes = 0;
    line.OnMixEvent = [&](TPlaybackEngine*) { ++mixes; };
    line.InitPlayback();
    ASSERT_NE(line.PlaybackState(), psEnd) << line.ErrorCode();
    EXPECT_EQ(line.Kind(), pkLineInput);
    // A live input has no length, so the mix mark set below has no end to count back from, and the
    // event must not come by itself.
    EXPECT_EQ(line.GetPlaybackLen(), 0);
    EXPECT_EQ(Audio->GetLine(0)->Input->ChannelCount(), 1);
    line.SetTimeMark(tmFadeIn, -1);
    line.SetTimeMark(tmMix, 500);
    line.Play();
    // The captured level takes a while to arrive, so blocks are pulled until the newest sample is
    // within 0.01 of it.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        m.Block();
        return std::fabs(m.Out.back() - 0.25f) < 0.01f;
    })) << m.Out.back();
    m.PullMs(3000);
    EXPECT_EQ(mixes, 0);
    EXPECT_EQ(line.PlaybackState(), psPlay);
    line.Stop(); // skipped
    EXPECT_EQ(line.PlaybackState(), psEnd);

    TPlaybackEngineLineIn second("/data/line2.in #2", m.Handle());
    second.SetPlayback(&host);
    second.InitPlayback();
    ASSERT_NE(second.PlaybackState(), psEnd);
    EXPECT_EQ(second.GetPlaybackLen(), 2000);
    EXPECT_EQ(Audio->GetLine(1)->Input->ChannelCount(), 1);
    EXPECT_NE(Audio->GetLine(1)->Input, Audio->GetLine(0)->Input);
}

TEST(LineIn, WithoutAnInputManagerThereIsNoStreamAndCodeMinusOne)
{
    HostWithItems host;
    // With and without a length the item ends during InitPlayback. The code is -1 held in an
    // unsigned value, hence the cast below.
    for (const char* fn : {"line.in", "line2.in #5"}) {
        TPlaybackEngineLineIn e(fn, 0);
        e.SetPlayback(&host);
        e.InitPlayback();
        EXPECT_EQ(e.PlaybackState(), psEnd);
        EXPECT_EQ(e.ErrorCode(), uint32_t(-1));
    }
}

} // namespace
