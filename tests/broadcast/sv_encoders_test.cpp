// Encoder command lines and formats: the texts of every format, the kHz helper, the AAC+
// rules, custom placeholders, the mixer channel rule; and every built-in format really
// encoding a tone through its Debian program.
#include "broadcast/sv_encoders.h"

#include "foundation/com_broadcast.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/snd_encsink.h"
#include "platform/sound/sound.h"
#include "support/test_util.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <mutex>

namespace {

// The entry is made by and stays in the list of s, so the pointer is good only while s lives, and
// no test deletes it. Each call appends another entry, so a loop over cases leaves a growing list.
// Only the four fields that the command line depends on here are set.
TBroadcastOutput* Output(TBroadcastSettings& s, int format, int bitrate, int rate, int chans)
{
    auto* o = s.BOutputs->Add();
    o->iFormat = format;
    o->iBitrate = bitrate;
    o->iSampleRate = rate;
    o->iChannels = chans;
    return o;
}

// Whole command lines are compared, so blanks count too. The double blank after "opusenc.exe" in
// the stereo row is the place where the mono row has --downmix-mono, and the one after "48k" comes
// from AacPlusCodecOptions, whose text begins with a blank.
TEST(EncoderCommands, BuiltInFormatsAndTheirMonoForms)
{
    TBroadcastSettings s;
    const QString f = "/opt/sv/Plugins/";
    // The mono rows come in two kinds. Formats 0, 1 and 5 are still fed two channels and tell the
    // program to mix down (--raw-chan=2 with --downmix); formats 2 and 4 are fed one (-ac 1,
    // --channels=1). This has to agree with EncoderMixerChannels, or the program would read the
    // raw samples with the wrong channel count. The bitrate 999 of the FLAC row appears nowhere in
    // its line.
    struct Case
    {
        int Format, Bitrate, Rate, Chans;
        const char *Line, *Type;
    } cases[] = {
        {0, 128, 44100, 2, "/opt/sv/Plugins/lame.exe -r -s 44.1 --cbr --flush -h -b 128 --resample 44.1 - -",
         "audio/mpeg"},
        {0, 64, 22050, 1, "/opt/sv/Plugins/lame.exe -m m -a -r -s 22.05 --cbr --flush -h -b 64 --resample 22.05 - -",
         "audio/mpeg"},
        {1, 96, 48000, 2,
         "/opt/sv/Plugins/oggenc2.exe -Q --ignorelength -r --raw-rate=48000 --raw-chan=2 --raw-bits=16 -b 96 -",
         "audio/ogg"},
        {1, 96, 48000, 1,
         "/opt/sv/Plugins/oggenc2.exe -Q --downmix --ignorelength -r --raw-rate=48000 --raw-chan=2 --raw-bits=16 -b 96 "
         "-",
         "audio/ogg"},
        {2, 128, 44100, 1,
         "/opt/sv/Plugins/ffmpeg.exe -loglevel -8 -f s16le -ac 1 -ar 44100 -i - -f adts -b:a 128k  -c:a aac -",
         "audio/aac"},
        {3, 48, 44100, 2,
         "/opt/sv/Plugins/ffmpeg.exe -loglevel -8 -f s16le -ac 2 -ar 44100 -i - -f adts -b:a 48k  -c:a libfdk_aac "
         "-profile:a aac_he_v2 -",
         "audio/aacp"},
        {4, 999, 44100, 1,
         "/opt/sv/Plugins/flac.exe -s -c -8 --channels=1 --bps=16 --sample-rate=44100 --force-raw-format --sign=signed "
         "--endian=little --ogg -",
         "audio/ogg"},
        {5, 64, 48000, 2,
         "/opt/sv/Plugins/opusenc.exe  --bitrate 64 --raw --raw-bits=16 --raw-rate=48000 --raw-chan=2 --ignorelength "
         "--raw-endianness 0 - -",
         "audio/ogg"},
        {5, 64, 48000, 1,
         "/opt/sv/Plugins/opusenc.exe --downmix-mono --bitrate 64 --raw --raw-bits=16 --raw-rate=48000 --raw-chan=2 "
         "--ignorelength --raw-endianness 0 - -",
         "audio/ogg"},
        {6, 64, 44100, 2, "/opt/sv/Plugins/", "audio/unknown"},
        {7, 64, 44100, 2, "/opt/sv/Plugins/", "audio/unknown"}, // no custom encoder 0
    };
    for (const Case& c : cases) {
        const TEncoderCommand r = BuildEncoderCommand(*Output(s, c.Format, c.Bitrate, c.Rate, c.Chans), s, f);
        EXPECT_EQ(r.CommandLine, QString::fromLatin1(c.Line)) << c.Format << " " << c.Chans;
        EXPECT_EQ(r.ContentType, QString::fromLatin1(c.Type)) << c.Format;
    }
    // A folder with a blank is one argument.
    EXPECT_TRUE(BuildEncoderCommand(*Output(s, 0, 128, 44100, 2), s, "/opt/my sv/Plugins/")
                    .CommandLine.startsWith("\"/opt/my sv/Plugins/lame.exe\" -r"));
}

TEST(EncoderCommands, KHzTextKeepsEveryDigitWithAPointInEveryLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text that setlocale returns may be overwritten by the next setlocale call, so it is
    // copied before the locale changes.
    const std::string saved = old ? old : "C";
    // Where the locale is not installed the call fails and changes nothing; the German QLocale
    // below still puts a decimal comma in the way of Qt's own formatting.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a decimal comma, where the locale exists
    QLocale::setDefault(QLocale(QLocale::German));
    // The text is the rate divided by 1000 with at least one decimal and no further trailing
    // zeros: 48000 gives 48.0, 22050 gives 22.05 and 11025 needs all three digits, 11.025.
    const std::pair<int, const char*> cases[] = {{44100, "44.1"},  {48000, "48.0"},   {32000, "32.0"},
                                                 {22050, "22.05"}, {11025, "11.025"}, {8000, "8.0"},
                                                 {88200, "88.2"},  {192000, "192.0"}};
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(KHzText(rate), QString::fromLatin1(text)) << rate;
    // Both locales belong to the whole process and would reach the tests that run later. The loop
    // above uses EXPECT, not ASSERT, so a wrong text does not skip these two lines.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(EncoderCommands, AacPlusCutOffsAndProfiles)
{
    // The rows sit on both sides of the switches: stereo has aac_he_v2 at 56 and plain aac_he at
    // 64, mono has aac_he even at 48, and the cut-off goes from 18000 at 127 to 20000 at 128.
    const struct
    {
        int Bitrate, Chans;
        const char* Options;
    } cases[] = {
        {48, 2, " -c:a libfdk_aac -profile:a aac_he_v2"},
        {48, 1, " -c:a libfdk_aac -profile:a aac_he"},
        {56, 2, " -c:a libfdk_aac -profile:a aac_he_v2"},
        {64, 2, " -c:a libfdk_aac -profile:a aac_he"},
        {96, 2, " -c:a libfdk_aac -cutoff 18000 -profile:a aac_he"},
        {127, 2, " -c:a libfdk_aac -cutoff 18000 -profile:a aac_he"},
        {128, 2, " -c:a libfdk_aac -cutoff 20000 -profile:a aac_he"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AacPlusCodecOptions(c.Bitrate, c.Chans), QString::fromLatin1(c.Options)) << c.Bitrate;
}

TEST(EncoderCommands, CustomEncodersReplacePlaceholdersInAnyCase)
{
    TBroadcastSettings s;
    auto* e = s.CustomEncoders->Add();
    // The bitrate stands here twice in different case, so every occurrence must be replaced, not
    // just the first. {samplerate} gives Hz (44100) and {ksamplerate} the kHz text (44.1). The
    // folder "/p/" must not be put in front of a custom command.
    e->CommandLine = "enc.exe -b {BITRATE}k -r {ksamplerate} -c {Channels} -s {samplerate} {Bitrate}";
    e->ContentType = "audio/x-mine";
    const TEncoderCommand r = BuildEncoderCommand(*Output(s, 7, 128, 44100, 2), s, "/p/");
    EXPECT_EQ(r.CommandLine, "enc.exe -b 128k -r 44.1 -c 2 -s 44100 128");
    EXPECT_EQ(r.ContentType, "audio/x-mine");
}

TEST(EncoderCommands, MixerChannelRule)
{
    // All outputs here are mono. Two channels mean that the mix stays stereo and the mixing down
    // is left to the encoder's side; one means that the mixer already delivers mono.
    TBroadcastSettings s;
    for (int format : {0, 1, 5, 7})
        EXPECT_EQ(EncoderMixerChannels(*Output(s, format, 64, 44100, 1)), 2) << format;
    for (int format : {2, 3, 4, 6})
        EXPECT_EQ(EncoderMixerChannels(*Output(s, format, 64, 44100, 1)), 1) << format;
}

// ---------------------------------------------------------------- real encoding

class TCollectSink : public ISndEncodedSink
{
public:
    // Mx guards Bytes because the encoded data may arrive on another thread than the one on which
    // the test reads it.
    void EncodedData(const uint8_t* data, size_t bytes) override
    {
        std::lock_guard g(Mx);
        Bytes.append(reinterpret_cast<const char*>(data), qsizetype(bytes));
    }
    // Set without Mx, hence the atomic.
    void EncoderClosed() override { Closed = true; }
    // Returns a copy and leaves Bytes as it is. The result is complete only once SndEncodeStopWait
    // has returned.
    QByteArray Take()
    {
        std::lock_guard g(Mx);
        return Bytes;
    }
    std::mutex Mx;
    QByteArray Bytes;
    std::atomic<bool> Closed{false};
};

// Passed by address to the stream as its user data, so it has to outlive the channel, and Rate and
// Chans must be those the stream was created with.
struct TTone
{
    int Rate, Chans;
    // Runs on from one call to the next, so the sine has no jump at the block borders.
    int64_t Frame = 0;
};

uint32_t ChannelToneProc(TSndHandle, float* buffer, uint32_t bytes, void* user)
{
    auto* t = static_cast<TTone*>(user);
    // A float sample takes 4 bytes: 16384 bytes of stereo are 2048 frames. A remainder smaller
    // than a frame is left unfilled and not counted in the result.
    const uint32_t frames = bytes / 4 / uint32_t(t->Chans);
    // Every channel gets the same sample, so mixing down to mono keeps the level of 0.5. The tone
    // never ends; the reader has to decide when to stop.
    for (uint32_t i = 0; i < frames; i++, t->Frame++)
        for (int c = 0; c < t->Chans; c++)
            buffer[i * uint32_t(t->Chans) + uint32_t(c)] =
                0.5f * float(std::sin(2 * M_PI * 1000 * double(t->Frame) / t->Rate));
    return frames * 4 * uint32_t(t->Chans);
}

// What ffmpeg finds in a file: "rate channels", and the decoded samples' peak.
QString Probe(const QString& file, double* peak)
{
    // Exit codes are not looked at: a file that cannot be read shows up as an empty text and a
    // peak of 0, which fail the callers' checks.
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", file});
    p.waitForFinished(30000);
    const QString info = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    QProcess d;
    d.start("ffmpeg", {"-v", "error", "-i", file, "-f", "f32le", "-ac", "1", "-"});
    d.waitForFinished(30000);
    const QByteArray pcm = d.readAllStandardOutput();
    *peak = 0;
    const auto* f = reinterpret_cast<const float*>(pcm.constData());
    for (qsizetype i = pcm.size() / 4 / 2; i < pcm.size() / 4; i++) // the second half: past any priming
        *peak = std::max(*peak, double(std::fabs(f[i])));
    return info;
}

TEST(EncoderCommands, EveryBuiltInFormatEncodesAToneThroughItsProgram)
{
    QTemporaryDir dir;
    TBroadcastSettings s;
    SndInit(0, 44100, 0);
    struct Case
    {
        // Expect is the rate and channel count found in the finished file, not what was fed in:
        // the mono rows of formats 0 and 5 get two channels and must still come out as one.
        int Format, Bitrate, Rate, Chans;
        const char *Ext, *Expect;
    } cases[] = {
        {0, 128, 44100, 2, "mp3", "44100,2"}, {0, 64, 22050, 1, "mp3", "22050,1"}, {1, 96, 48000, 2, "ogg", "48000,2"},
        {2, 96, 44100, 1, "aac", "44100,1"},  {4, 0, 32000, 2, "ogg", "32000,2"},  {5, 64, 48000, 1, "opus", "48000,1"},
    };
    for (const Case& c : cases) {
        TBroadcastOutput* o = Output(s, c.Format, c.Bitrate, c.Rate, c.Chans);
        const TEncoderCommand cmd = BuildEncoderCommand(*o, s, dir.path() + "/Plugins/"); // not there: the PATH's
        const int mixChans = EncoderMixerChannels(*o);
        TTone tone{c.Rate, mixChans};
        const TSndHandle chan = SndStreamCreateProc(c.Rate, mixChans, SND_STREAM_DECODE, ChannelToneProc, &tone);
        ASSERT_NE(chan, 0u);
        // Started paused, so that the sink is attached before any of the tone goes in.
        const TSndHandle enc = SndEncodeStart(chan, cmd.CommandLine, SND_ENCODE_AUTOFREE | SND_ENCODE_PAUSE);
        ASSERT_NE(enc, 0u) << cmd.CommandLine.toStdString();
        auto sink = std::make_shared<TCollectSink>();
        ASSERT_TRUE(SndEncodeAttachSink(enc, sink));
        std::vector<float> buf(4096);
        SndChannelGetData(chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT); // paused: not encoded
        EXPECT_EQ(SndEncodeGetCount(enc, sndEncodeCountIn), 0);
        EXPECT_EQ(SndEncodeIsActive(enc), sndEncodePaused);
        ASSERT_TRUE(SndEncodeSetPaused(enc, false));
        // Two seconds of float samples in bytes: 44100 * 2 * 2 channels * 4 = 705600. The loop
        // reads blocks of 16384 bytes and so ends slightly above, after 44 full ones.
        const int64_t want = int64_t(c.Rate) * 2 * mixChans * 4;
        for (int64_t got = 0; got < want;)
            got += SndChannelGetData(chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        // The encoder is fed 16-bit samples, so it counts half the bytes that were pulled as
        // float: at least 352800 for the first row.
        EXPECT_GE(SndEncodeGetCount(enc, sndEncodeCountIn), int64_t(c.Rate) * 2 * mixChans * 2); // 16-bit
        // Waits for the program to finish, so its last output is in the sink before Closed is
        // checked and the bytes are taken.
        ASSERT_TRUE(SndEncodeStopWait(enc, 20000));
        EXPECT_TRUE(sink->Closed);
        EXPECT_EQ(SndEncodeIsActive(enc), sndEncodeStopped);
        ASSERT_TRUE(SndChannelFree(chan));
        // c is a reference into the array, so the difference is the row's index; it keeps the two
        // mp3 files apart as out0.mp3 and out1.mp3.
        const QString file = dir.filePath(QString("out%1.%2").arg(&c - cases).arg(c.Ext));
        TestUtil::WriteFile(file, sink->Take());
        double peak = 0;
        EXPECT_EQ(Probe(file, &peak), QString::fromLatin1(c.Expect)) << cmd.CommandLine.toStdString();
        EXPECT_GT(peak, 0.3) << cmd.CommandLine.toStdString();
    }
}

// FLAC in Ogg writes its header as soon as the program starts, long before a cast has
// connected or the built-in server attached: the first taker still gets it.
TEST(EncoderCommands, OutputWrittenBeforeAnyoneTakesItReachesTheFirstTaker)
{
    QTemporaryDir dir;
    TBroadcastSettings s;
    SndInit(0, 44100, 0);
    TBroadcastOutput* o = Output(s, 4, 0, 32000, 2);
    const TEncoderCommand cmd = BuildEncoderCommand(*o, s, dir.path() + "/Plugins/");
    TTone tone{32000, EncoderMixerChannels(*o)};
    const TSndHandle chan = SndStreamCreateProc(32000, tone.Chans, SND_STREAM_DECODE, ChannelToneProc, &tone);
    const TSndHandle enc = SndEncodeStart(chan, cmd.CommandLine, SND_ENCODE_AUTOFREE | SND_ENCODE_PAUSE);
    ASSERT_NE(enc, 0u) << cmd.CommandLine.toStdString();
    // The wait must come before the sink is attached: it makes sure that there is output which
    // nobody has taken yet. The encoder is still paused, so these bytes come without any of the
    // tone.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return SndEncodeGetCount(enc, sndEncodeCountOut) > 0; }));
    auto sink = std::make_shared<TCollectSink>();
    ASSERT_TRUE(SndEncodeAttachSink(enc, sink));
    ASSERT_TRUE(SndEncodeSetPaused(enc, false));
    std::vector<float> buf(4096);
    for (int64_t got = 0; got < int64_t(32000) * 2 * tone.Chans * 4;)
        got += SndChannelGetData(chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
    ASSERT_TRUE(SndEncodeStopWait(enc, 20000));
    ASSERT_TRUE(SndChannelFree(chan));
    const QString file = dir.filePath("late.ogg");
    TestUtil::WriteFile(file, sink->Take());
    double peak = 0;
    // Without the early header the file could not be identified, and the text would not match.
    EXPECT_EQ(Probe(file, &peak), QString("32000,%1").arg(tone.Chans));
    EXPECT_GT(peak, 0.3);
}

TEST(EncoderCommands, AnEncoderThatCannotStartFails)
{
    SndInit(0, 44100, 0);
    TTone tone{44100, 2};
    const TSndHandle chan = SndStreamCreateProc(44100, 2, SND_STREAM_DECODE, ChannelToneProc, &tone);
    TBroadcastSettings s;
    // Format 9 points past the custom encoders, of which these fresh settings have none, so there
    // is no program to run.
    const TEncoderCommand cmd = BuildEncoderCommand(*Output(s, 9, 128, 44100, 2), s, "/nonexistent/Plugins/");
    EXPECT_EQ(SndEncodeStart(chan, cmd.CommandLine, 0), 0u);
    // Read straight after the failed start, before another sound call can set a code of its own.
    EXPECT_EQ(SndErrorGetCode(), sndErrFileOpen);
    SndChannelFree(chan);
}

} // namespace
