// The stream archive: command lines and file names, and real recordings of a tone pulled in real
// time on the "No sound" device through Debian's lame and flac, decoded again by ffmpeg.
#include "broadcast/streamarchive.h"

#include "broadcast/frm_streamarchive.h"
#include "controls/paint_screens.h"
#include "foundation/sv_paths.h"

#include "foundation/com_playerini.h"
#include "foundation/tdatetime.h"
#include "platform/sound/sound.h"
#include "support/test_nosoundpull.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using TestUtil::PumpUntil;

namespace {

// Runs each command line through ParseArchiveCommandLine and checks format, bitrate, channel count
// and extension. The rows also fix the fallbacks: an unreadable lame bitrate such as "xyz" gives
// 0, oggenc without -b gives 60, and flac, whose line carries no bitrate, gives 128.
TEST(ArchiveCommandLine, ParseTable)
{
    // Bitrate is in kbit/s whatever unit the command line uses: the enc_aacplus row with "--br
    // 32000" expects 32.
    struct Case
    {
        QString Line;
        int Format, Bitrate, Channels;
        QString Ext;
    };
    const Case cases[] = {
        {"lame.exe -r -s %SR -b 128 -a -m s - ::s", 0, 128, 2, "mp3"},
        {"lame -r -x -s %SR -b 64 -a -m m - ::s", 0, 64, 1, "mp3"},
        {"LAME.EXE -r -s %SR -b xyz -a -m s - ::s", 0, 0, 2, "mp3"},
        {"oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 -b 96 - -o ::s", 1, 96, 2, "ogg"},
        {"oggenc -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 --downmix -b 64 - -o ::s", 1, 64, 1, "ogg"},
        {"oggenc2.exe -Q --raw - -o ::s", 1, 60, 2, "ogg"},
        {"enc_aacplus.exe - ::s --mono --ps --he --silent --br 32000 --rawpcm %SRh 1 16", 2, 32, 1, "aac"},
        {"enc_aacplus.exe - ::s --he --silent --br 64000 --rawpcm %SRh 2 16", 2, 64, 2, "aac"},
        {"flac.exe -s -8 --channels=1 --bps=16 -o ::s -", 3, 128, 1, "flac"},
        {"flac -s -8 --channels=2 -o ::s -", 3, 128, 2, "flac"},
        {"opusenc.exe --downmix-mono --bitrate 48 --raw - ::s", 4, 48, 1, "opus"},
        {"opusenc.exe  --bitrate 160 --raw - ::s", 4, 160, 2, "opus"},
        {"sox - ::s", 0, 0, 1, "keep"}, // unknown: the extension stays
    };
    for (const Case& c : cases) {
        // Set afresh for each row, because the parser writes its result here. A program it does
        // not know must leave "keep" standing, as the sox row expects.
        QString ext = "keep";
        const TCodecParams p = ParseArchiveCommandLine(c.Line, ext);
        EXPECT_EQ(p.FormatIdx, c.Format) << qPrintable(c.Line);
        EXPECT_EQ(p.Bitrate, c.Bitrate) << qPrintable(c.Line);
        EXPECT_EQ(p.Channels, c.Channels) << qPrintable(c.Line);
        EXPECT_EQ(ext, c.Ext) << qPrintable(c.Line);
    }
}

// Checks the exact text built for each format, then feeds built lines back to the parser. The two
// functions must stay in step, since the dialog fills its fields by reading back a stored line.
TEST(ArchiveCommandLine, MakeTableAndRoundTrip)
{
    EXPECT_EQ(MakeArchiveCommandLine(0, 128, 2), "lame.exe -r -s %SR -b 128 -a -m s - ::s");
    EXPECT_EQ(MakeArchiveCommandLine(0, 64, 1), "lame.exe -r -s %SR -b 64 -a -m m - ::s");
    EXPECT_EQ(MakeArchiveCommandLine(1, 96, 1),
              "oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 --downmix -b 96 - -o ::s");
    EXPECT_EQ(MakeArchiveCommandLine(2, 32, 2),
              "enc_aacplus.exe - ::s --ps --he --silent --br 32000 --rawpcm %SRh 2 16");
    // With 20 kbit/s the line gains --mono although two channels are asked for, while --rawpcm
    // still ends in "2 16": the raw input stays stereo.
    EXPECT_EQ(MakeArchiveCommandLine(2, 20, 2),
              "enc_aacplus.exe - ::s --mono --ps --he --silent --br 20000 --rawpcm %SRh 2 16");
    // One channel changes both --mono and the count after --rawpcm, and at 128 kbit/s --ps is
    // gone, unlike in the two calls before.
    EXPECT_EQ(MakeArchiveCommandLine(2, 128, 1),
              "enc_aacplus.exe - ::s --mono --he --silent --br 128000 --rawpcm %SRh 1 16");
    EXPECT_EQ(MakeArchiveCommandLine(3, 0, 2),
              "flac.exe -s -8 --channels=2 --bps=16 --sample-rate=%SRh --force-raw-format "
              "--sign=signed --endian=little -o ::s -");
    EXPECT_EQ(MakeArchiveCommandLine(4, 64, 1), "opusenc.exe --downmix-mono --bitrate 64 --raw --raw-bits=16 "
                                                "--raw-rate=%SRh --raw-chan=2 --ignorelength --raw-endianness 0 - ::s");
    for (int format = 0; format <= 4; ++format)
        for (int channels = 1; channels <= 2; ++channels) {
            // A flac line has no bitrate to read back, so the parser answers 128 whatever was
            // passed in. Any other number here would fail the round trip for format 3.
            const int bitrate = format == 3 ? 128 : 64;
            QString ext;
            const TCodecParams p = ParseArchiveCommandLine(MakeArchiveCommandLine(format, bitrate, channels), ext);
            EXPECT_EQ(p.FormatIdx, format);
            EXPECT_EQ(p.Bitrate, bitrate) << format;
            EXPECT_EQ(p.Channels, channels) << format;
        }
}

TEST(ArchiveCommandLine, PlaceholdersFileNamesAndTheRunForm)
{
    // "%SRh" before "%SR"; kHz with every decimal the rate needs.
    EXPECT_EQ(ReplaceArchivePlaceholders("x -s %SR --rate=%SRh ::s %SR", "/a b/c.mp3", 22050),
              "x -s 22.05 --rate=22050 \"/a b/c.mp3\" 22.05");
    // The rate is divided by 1000 and written without trailing zeros: 44100 becomes 44.1, and
    // 22050 above becomes 22.05.
    EXPECT_EQ(ReplaceArchivePlaceholders("-s %SR", "", 44100), "-s 44.1");
    EXPECT_EQ(ReplaceArchivePlaceholders("-s %sr", "", 44100), "-s %sr") << "exact case";

    // Day 31 and month 1 cannot be mistaken for each other, and the minute 5 and second 9 show the
    // padding to two digits.
    const TDateTime at = DateTimeFromQt(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    EXPECT_EQ(ExpandArchiveFileName("/data/Stream Archive/%y%m%d_%t", "mp3", at),
              "/data/Stream Archive/20240131_14-05-09.mp3");
    // Both letter cases work here, unlike in the command line placeholders: %Y and %y give the
    // four-digit year. Minutes are %NN, because %M is the month.
    EXPECT_EQ(ExpandArchiveFileName("/r/%Y-%M-%D %HH.%NN.%SS %T", "flac", at), "/r/2024-01-31 14.05.09 14-05-09.flac");
    // Backslashes in a stored path become forward slashes, so such a template still leads to a
    // folder and not to one long file name.
    EXPECT_EQ(ExpandArchiveFileName("\\Stream Archive\\%d", "ogg", at), "/Stream Archive/31.ogg");

    // Shared by the three calls below. The first leaves it true, so the second check also proves
    // that the function writes false itself and does not merely leave the flag alone.
    bool dropped = false;
    EXPECT_EQ(ArchiveRunCommandLine("lame -r -x -s %SR -b 64 -a -m m - ::s", "/p/Plugins/", &dropped),
              "\"/p/Plugins/lame\" -r -s %SR -b 64 -a -m m - ::s");
    EXPECT_TRUE(dropped);
    EXPECT_EQ(ArchiveRunCommandLine("oggenc2.exe -x -b 64 - -o ::s", "/p q/Plugins/", &dropped),
              "\"/p q/Plugins/oggenc2.exe\" -x -b 64 - -o ::s");
    EXPECT_FALSE(dropped) << "only lame's -x swaps bytes";
    // A program that already has a quoted full path gets no folder put before it, and -xs is a
    // different argument from a separate -x, so it stays.
    EXPECT_EQ(ArchiveRunCommandLine("\"/usr/bin/lame\" -r -xs - ::s", "/p/", &dropped),
              "\"/usr/bin/lame\" -r -xs - ::s");
    EXPECT_FALSE(dropped);
}

// ---------------------------------------------------------------- recordings

constexpr double kToneHz = 1000;

// Produces an endless stereo sine at half of full scale. The frame counter comes in through the
// user pointer and lives on between calls, so the phase runs on smoothly whatever block sizes the
// mixer asks for.
uint32_t ToneProc(TSndHandle, float* buffer, uint32_t bytes, void* user)
{
    auto* frame = static_cast<int64_t*>(user);
    // A frame is two 4-byte floats, hence 8 bytes. The return value is again a whole number of
    // frames.
    const uint32_t frames = bytes / 8;
    for (uint32_t i = 0; i < frames; i++, (*frame)++)
        buffer[2 * i] = buffer[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * kToneHz * double(*frame) / kRate));
    return frames * 8;
}

// 16-bit samples of the first channel of a file, decoded by ffmpeg at its own rate.
std::vector<int16_t> Decode(const QString& AFile, int* ARate = nullptr, int* AChannels = nullptr)
{
    // The probe runs only when a caller wants the rate or the channel count. ffprobe prints them
    // as "22050,1"; if it prints nothing, both come out as 0, which the callers' checks then
    // reject.
    if (ARate || AChannels) {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels",
                                "-of", "csv=p=0", AFile});
        probe.waitForFinished(30000);
        const QList<QByteArray> f = probe.readAllStandardOutput().trimmed().split(',');
        if (ARate)
            *ARate = f.value(0).toInt();
        if (AChannels)
            *AChannels = f.value(1).toInt();
    }
    QProcess d;
    // The pan filter takes the first channel alone instead of averaging the channels. No output
    // rate is given, so the samples keep the file's own rate and can be counted against it.
    d.start("ffmpeg", {"-v", "quiet", "-i", AFile, "-af", "pan=mono|c0=c0", "-f", "s16le", "-"});
    d.waitForFinished(60000);
    const QByteArray pcm = d.readAllStandardOutput();
    // Two bytes make one sample, and an odd last byte is dropped. If ffmpeg fails, the vector is
    // empty, so callers check the size before they judge the content.
    std::vector<int16_t> s(size_t(pcm.size() / 2));
    memcpy(s.data(), pcm.constData(), s.size() * 2);
    return s;
}

// The tone's frequency from its rising zero crossings, between the first and the last.
double MeasureHz(const std::vector<int16_t>& s, int ARate)
{
    // The -1 marks that no crossing has been seen yet; index 0 cannot serve, since the loop starts
    // at 1.
    int64_t first = -1, last = -1, count = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = int64_t(i);
            last = int64_t(i);
            count++;
        }
    // N crossings enclose N - 1 periods. With 1001 crossings spread over 22050 samples at 22050 Hz
    // this gives 1000 * 22050 / 22050 = 1000 Hz. Fewer than two crossings enclose no period, so
    // the answer is 0 and a division by zero is avoided.
    return count > 1 ? double(count - 1) * ARate / double(last - first) : 0;
}

// Feeds the tone through a pulled mixer into the archive. The archive gets a pointer to Ini, so a
// test changes Ini first and then switches on; callbacks collect reports, log lines and state
// changes for the checks.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A decoding stream makes no sound of its own; it yields samples when the mixer it is
        // added to is pulled. Frame is passed by address and must outlive the pulling.
        Tone = SndStreamCreateProc(kRate, 2, SND_STREAM_DECODE, ToneProc, &Frame);
        SndMixerAddChannel(Pull.Mixer, Tone, 0);
        ASSERT_TRUE(Pull.Start());
        QDir().mkpath(Dir.filePath("prog/Plugins"));
        Ini.SASampleRate = 22050;
        Ini.SAEncoderCmdLine = "lame -r -s %SR -b 64 -a -m m - ::s";
        Ini.SAPath = Dir.filePath("Stream Archive/%y%m%d_%t");
        Ini.SASplitOn = true;
        Ini.SASplitInterval = 60;
        Ini.StreamArchiveOn = true;
        TStreamArchiveEnv env;
        // A pointer to the fixture's own settings, so changes a test makes after SetUp are seen by
        // the next start.
        env.Settings = &Ini;
        env.MainMixer = [this] { return Pull.Mixer; };
        env.MicMixer = [this] { return MicMixer; };
        env.MicLocalMute = [this] { return MicLocalMute; };
        env.ReportError = [this](const QString& t) { Reports.append(t); };
        env.LogEvent = [this](const QString& t, bool error) { Logs.append((error ? "error: " : "system: ") + t); };
        // Every file name asks the clock once: a second later each time, so names never collide.
        env.Now = [this] { return DateTimeFromQt(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)).addSecs(Clock++)); };
        // Encoders named without a path are looked for in Plugins under this folder, which is
        // where the failing encoder script is placed. The closing slash belongs to the value.
        env.ProgramFolder = Dir.filePath("prog") + "/";
        // Short, so that the test with two restarts does not take long.
        env.RestartDelayMs = 200;
        InitStreamArchive([this] { StateChanges++; }, env);
    }
    void TearDown() override
    {
        // The archive is shut down while the mixer still exists, and the encoders are waited for
        // before the fixture's members go: the temporary folder they write into is deleted with
        // them.
        FinalizeStreamArchive();
        EXPECT_TRUE(TestUtil::WaitUntil([] { return StreamArchiveEncodersAlive() == 0; }, 30000));
        Pull.Stop();
    }
    // Lets AMs of audio reach the recorder, measured in pulled audio.
    void Record(int AMs)
    {
        // The target is counted in audio pulled, not in wall time, so a slow machine still
        // delivers the full length. The time-out adds 10 s to the nominal length. A failed wait
        // leaves this helper, not the calling test.
        const int64_t until = Pull.PulledMs() + AMs;
        ASSERT_TRUE(PumpUntil([&] { return Pull.PulledMs() >= until; }, AMs + 10000));
    }
    // Switches off and waits until every file is complete.
    void Finish()
    {
        // Switching off does not mean the files are done, because the encoders still have input to
        // finish. Decoding before their count reaches 0 could read a truncated file.
        StreamArchiveSwitch(false);
        ASSERT_TRUE(TestUtil::WaitUntil([] { return StreamArchiveEncodersAlive() == 0; }, 30000));
    }
    QString Folder() const { return Dir.filePath("Stream Archive"); }

    QTemporaryDir Dir;
    TNoSoundPull Pull{kRate, 2};
    int64_t Frame = 0;
    TSndHandle Tone = 0, MicMixer = 0;
    bool MicLocalMute = false;
    TPlayerIni Ini;
    QStringList Reports, Logs;
    // Clock is the number of seconds added to 14:05:09, raised at each reading; StateChanges
    // counts calls of the archive's callback.
    int Clock = 0, StateChanges = 0;
};

// Follows one recording from an older stored line to the decoded file. The -x must be dropped and
// logged once, and the tone must keep its pitch, which shows that the rate given to lame matches
// the rate of the samples sent.
TEST_F(ArchiveTest, TheDefaultRecordingIsMonoAt22050HzWithTheToneAtItsTruePitch)
{
    Ini.SAEncoderCmdLine = "lame -r -x -s %SR -b 64 -a -m m - ::s"; // the stored line of older settings
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive()) << qPrintable((Reports + Logs).join('\n'));
    const QString file = StreamArchiveFileName();
    EXPECT_EQ(file, Folder() + "/20240131_14-05-09.mp3");
    Record(3000);
    Finish();
    EXPECT_FALSE(StreamArchiveActive());
    EXPECT_EQ(Logs.filter("-x").size(), 1) << qPrintable(Logs.join('\n'));
    int rate = 0, channels = 0;
    const std::vector<int16_t> s = Decode(file, &rate, &channels);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    // Of the 3 s recorded at least 2 s must arrive, which gives the frequency measurement about
    // 2000 periods to work with.
    ASSERT_GT(s.size(), size_t(22050 * 2));
    // "22.1" kHz would put the tone 0.23 % high (1002.3 Hz); byte-swapped samples would be noise.
    EXPECT_NEAR(MeasureHz(s, rate), kToneHz, 0.5);
    // The second start logs the dropped -x no more.
    StreamArchiveSwitch(true);
    Record(300);
    Finish();
    EXPECT_EQ(Logs.filter("-x").size(), 1);
}

// Uses flac because it is lossless: the decoded samples are those the recorder wrote, so four
// files can be joined and checked one sample at a time.
TEST_F(ArchiveTest, SplitsAreGaplessToTheSample)
{
    // Recording at the mixer's own rate keeps resampling out of the comparison.
    Ini.SASampleRate = kRate;
    Ini.SAEncoderCmdLine = MakeArchiveCommandLine(3, 128, 2);
    // The counter is not tied to a single recording, so the test works with the difference from
    // here.
    const int64_t framesBefore = StreamArchiveFramesRead();
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive()) << qPrintable((Reports + Logs).join('\n'));
    QStringList files{StreamArchiveFileName()};
    for (int split = 0; split < 3; ++split) {
        Record(700);
        StreamArchiveSplit();
        files.append(StreamArchiveFileName());
    }
    Record(700);
    Finish();
    ASSERT_EQ(files.size(), 4);
    // The clock is read once per file: the first gets 14:05:09, and three splits later the name
    // holds 14:05:12.
    EXPECT_EQ(QFileInfo(files[3]).fileName(), "20240131_14-05-12.flac");
    std::vector<int16_t> joined;
    std::vector<size_t> joins;
    for (const QString& f : files) {
        const std::vector<int16_t> s = Decode(f);
        ASSERT_GT(s.size(), size_t(kRate / 4)) << qPrintable(f);
        // Remembers where each file begins in the joined samples. The first entry is 0, so entries
        // 1 to 3 are the real joins that the failure message prints.
        joins.push_back(joined.size());
        joined.insert(joined.end(), s.begin(), s.end());
    }
    EXPECT_EQ(int64_t(joined.size()), StreamArchiveFramesRead() - framesBefore) << "every frame read is in a file";
    // A sine obeys x[n+1] = 2 cos(w) x[n] - x[n-1]: a lost or doubled sample breaks it.
    const double c = 2 * std::cos(2 * M_PI * kToneHz / kRate);
    double worst = 0;
    size_t at = 0;
    // From a little after the start: the mixer ramps a new source in.
    for (size_t n = 2000; n + 1 < joined.size(); ++n) {
        const double e = std::fabs(joined[n + 1] - c * joined[n] + joined[n - 1]);
        if (e > worst)
            worst = e, at = n;
    }
    // Rounding to 16 bits shifts a sample by at most 0.5, so an unbroken sine stays below 0.5 +
    // 0.5 * c + 0.5, which is under 2. The limit of 4 leaves room, while a skipped sample of a
    // tone with a peak near 16384 goes far beyond it.
    EXPECT_LT(worst, 4.0) << "at sample " << at << " of " << joined.size() << "; joins at " << joins[1] << " "
                          << joins[2] << " " << joins[3];
}

// Does the same as the flac test for a lossy format. Samples cannot be compared exactly here, so
// the loudness of short windows shows whether silence slipped in between files.
TEST_F(ArchiveTest, Mp3SplitsLeaveNoSilenceAtTheJoins)
{
    const int64_t framesBefore = StreamArchiveFramesRead();
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive()) << qPrintable((Reports + Logs).join('\n'));
    QStringList files{StreamArchiveFileName()};
    for (int split = 0; split < 3; ++split) {
        Record(600);
        StreamArchiveSplit();
        files.append(StreamArchiveFileName());
    }
    Record(600);
    Finish();
    // lame writes its delay and padding into each file's header; ffmpeg trims them, so the
    // files play one after the other without a gap.
    std::vector<int16_t> joined;
    for (const QString& f : files) {
        const std::vector<int16_t> s = Decode(f);
        ASSERT_GT(s.size(), size_t(22050 / 4)) << qPrintable(f);
        joined.insert(joined.end(), s.begin(), s.end());
    }
    // Within one MP3 frame (1152 samples) per file of what the recorder read.
    EXPECT_NEAR(double(joined.size()), double(StreamArchiveFramesRead() - framesBefore), 4 * 1152);
    // At 22050 Hz this holds almost exactly five periods of the tone, so its effective level is
    // nearly the same wherever the window starts.
    const size_t window = 110; // 5 ms
    double quietest = 1e9;
    // Windows overlap by half, and both ends of the recording are left out. The subtraction is
    // unsigned; the size check on each file above keeps the total well over 2000, so it cannot
    // wrap.
    for (size_t at = 4000; at + window < joined.size() - 2000; at += window / 2) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i)
            sum += double(joined[i]) * joined[i];
        quietest = std::min(quietest, std::sqrt(sum / window));
    }
    // The limit is half the tone's effective level: 0.5 * 32767 / 1.414 is about 11585, half of it
    // about 5793. A window falls below that once more than three quarters of it, some 83 of 110
    // samples, are silent.
    EXPECT_GT(quietest, 0.5 * 0.5 * 32767 / std::sqrt(2.0)) << "a quiet stretch: a gap between files";
}

TEST_F(ArchiveTest, PendingNameDurationAndSwitchingOnAgain)
{
    // A pending name is used as it is (no template, no extension) and the duration stops it.
    const QString name = Dir.filePath("cmd/exact name");
    // The duration is in milliseconds: the recording must end by itself within the 15 s waited
    // below. The folder "cmd" does not exist yet, so the start also has to create it.
    SetNextArchiveRecording(name, 600);
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive());
    EXPECT_EQ(StreamArchiveFileName(), name);
    // On while on: nothing changes, and a pending name given now is dropped.
    SetNextArchiveRecording(Dir.filePath("dropped.mp3"), -1);
    StreamArchiveSwitch(true);
    EXPECT_EQ(StreamArchiveFileName(), name);
    ASSERT_TRUE(PumpUntil([] { return !StreamArchiveActive(); }, 15000));
    // The two switches by hand did not raise the callback; the stop that the archive made on its
    // own did.
    EXPECT_EQ(StateChanges, 1);
    EXPECT_TRUE(Logs.contains("system: StreamArchive: stop (record duration limit reached)"))
        << qPrintable(Logs.join('\n'));
    ASSERT_TRUE(TestUtil::WaitUntil([] { return StreamArchiveEncodersAlive() == 0; }, 30000));
    // The file has no extension, so ffmpeg recognises the MP3 by its content. More than a quarter
    // of a second must be there.
    EXPECT_GT(Decode(name).size(), size_t(22050 / 4));
    // The dropped name was not kept for the next start: that one takes the template.
    StreamArchiveSwitch(true);
    EXPECT_TRUE(StreamArchiveFileName().startsWith(Folder() + "/20240131_"));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("dropped.mp3")));
    Finish();
}

TEST_F(ArchiveTest, WhatStandsAtTheFileName)
{
    // A regular file is replaced; a directory, a symbolic link or a pipe refuses the start.
    QDir().mkpath(Dir.filePath("t"));
    // The old content is longer than a file header and is no audio, so a decodable result shows
    // that it was replaced.
    TestUtil::WriteFile(Dir.filePath("t/old.mp3"), QByteArray(5000, 'x'));
    SetNextArchiveRecording(Dir.filePath("t/old.mp3"), -1);
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive());
    Record(500);
    Finish();
    EXPECT_GT(Decode(Dir.filePath("t/old.mp3")).size(), size_t(1000)) << "a recording, not the old bytes";

    TestUtil::WriteFile(Dir.filePath("t/target"), "keep me");
    QFile::link(Dir.filePath("t/target"), Dir.filePath("t/link.mp3"));
    QDir().mkpath(Dir.filePath("t/dir.mp3"));
    // Opening a pipe for writing blocks until someone reads from it, so a start that did not
    // refuse it could hang the program.
    ASSERT_EQ(mkfifo(QFile::encodeName(Dir.filePath("t/pipe.mp3")).constData(), 0600), 0);
    for (const QString n : {"link.mp3", "dir.mp3", "pipe.mp3"}) {
        // Emptied for each name, so that the count of one below belongs to this start alone. It
        // also shows that a refused name is not tried again.
        Reports.clear();
        SetNextArchiveRecording(Dir.filePath("t/" + n), -1);
        StreamArchiveSwitch(true);
        EXPECT_FALSE(StreamArchiveActive()) << qPrintable(n);
        ASSERT_EQ(Reports.size(), 1) << qPrintable(n);
        EXPECT_TRUE(Reports[0].startsWith("StreamArchive error: ")) << qPrintable(Reports[0]);
    }
    // The link's target must be unchanged: writing through the link would have destroyed a file
    // outside the name that was asked for.
    EXPECT_EQ(TestUtil::ReadFile(Dir.filePath("t/target")), "keep me");
    EXPECT_TRUE(QFileInfo(Dir.filePath("t/link.mp3")).isSymLink());
    EXPECT_TRUE(QFileInfo(Dir.filePath("t/dir.mp3")).isDir());
}

// Covers two kinds of failure, a program that cannot be started and one that starts and then dies,
// and checks that neither blocks a later recording.
TEST_F(ArchiveTest, EncoderFailuresRestartTwiceAndAFailedStartCanBeFollowedByAGoodOne)
{
    // An encoder that cannot start: logged, off; AAC+ has no encoder program on Debian.
    Ini.SAEncoderCmdLine = MakeArchiveCommandLine(2, 64, 2);
    StreamArchiveSwitch(true);
    EXPECT_FALSE(StreamArchiveActive());
    EXPECT_TRUE(Logs.contains("error: StreamArchive error: 2. Please check recording format."))
        << qPrintable(Logs.join('\n'));
    EXPECT_FALSE(Logs.filter("enc_aacplus").isEmpty()) << "the missing program is named";

    // An encoder that ends at once: reported, restarted twice, then off.
    const QString fail = Dir.filePath("prog/Plugins/failenc");
    // The script reads 20000 bytes before it exits with 1, so the start itself succeeds and the
    // failure comes in the middle of a recording.
    TestUtil::WriteFile(fail, "#!/bin/sh\nhead -c 20000 > /dev/null\nexit 1\n");
    // Without the execute permission the script could not be started at all, and the test would
    // exercise the first kind of failure again.
    QFile::setPermissions(fail, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Ini.SAEncoderCmdLine = "failenc - ::s";
    StreamArchiveSwitch(true);
    ASSERT_TRUE(StreamArchiveActive());
    // Three failures are expected: the first run and two restarts. The first two reports announce
    // another attempt, the third does not, and by then the archive must be off.
    ASSERT_TRUE(PumpUntil([&] { return Reports.size() == 3 && !StreamArchiveActive(); }, 30000))
        << qPrintable(Reports.join('\n'));
    const QString text = "Stream Recording: encoder exited with an error. Please check stream archive settings.";
    EXPECT_EQ(Reports, (QStringList{text + " Attempting to restart.", text + " Attempting to restart.", text}));
    // The restarts in between do not raise the callback, nor did the failed start above; the final
    // switching off does.
    EXPECT_EQ(StateChanges, 1);
    // Longer than the 200 ms restart delay, so a further attempt would have come due.
    Record(300);
    EXPECT_EQ(Reports.size(), 3) << "no fourth start";

    // A later switch on starts again.
    Ini.SAEncoderCmdLine = MakeArchiveCommandLine(0, 64, 1);
    StreamArchiveSwitch(true);
    EXPECT_TRUE(StreamArchiveActive());
    Record(300);
    Finish();
}

} // namespace

namespace {

// Takes the dialog from stored settings through format changes to storing. Expected values build
// on one another, so the order of the steps matters: the rate forced by OPUS is the one saved
// later with MP3.
TEST(StreamArchiveDialog, FillsFromTheSettingsFollowsTheFormatAndStoresOnOK)
{
    QTemporaryDir dir;
    TPlayerIni ini;
    ini.StreamArchiveOn = false;
    ini.StreamArchiveMicOnly = true;
    ini.SAEncoderCmdLine = "oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 --downmix -b 96 - -o ::s";
    ini.SASampleRate = 12345; // not in the list: the list keeps 22050
    ini.SAPath = dir.filePath("Stream Archive/%y%m%d_%t");
    ini.SASplitOn = true;
    ini.SASplitInterval = 30;
    ini.SASource = 2;
    {
        // The second argument overrides the settings for display: archiving is ticked and
        // microphone only is cleared, the opposite of ini. The next dialog still shows the ini
        // values, so opening alone stores nothing.
        TStreamArchiveFrm form(&ini, true, nullptr); // opened by the archive button
        EXPECT_TRUE(form.chStreamArchive->isChecked());
        EXPECT_FALSE(form.chSAMicOnly->isChecked());
    }
    TStreamArchiveFrm form(&ini, false, nullptr);
    // The window has to be shown before the checks below, since Qt reports a child as visible only
    // when its window is.
    ASSERT_TRUE(ShowExposed(&form));
    EXPECT_FALSE(form.chStreamArchive->isChecked());
    EXPECT_TRUE(form.chSAMicOnly->isChecked());
    EXPECT_EQ(form.cbFormat->currentText(), "OGG");
    EXPECT_EQ(form.cbBitrate->currentText(), "96");
    // The line has --raw-chan=2 as well as --downmix; the downmix decides, because the list shows
    // the channels of the recording and not of the input.
    EXPECT_EQ(form.cbChannels->currentText(), "mono");
    EXPECT_EQ(form.cbSampleFreq->currentText(), "22050");
    EXPECT_EQ(form.cbEncSrc->currentText(), "Input 2");
    EXPECT_EQ(form.udSplit->value(), 30);
    EXPECT_TRUE(form.lbExample->toolTip().startsWith(dir.filePath("Stream Archive/")));
    EXPECT_TRUE(form.lbExample->toolTip().endsWith(".ogg"));
    SavePaintScreen(&form, "streamarchive");

    form.cbFormat->setCurrentIndex(3); // FLAC: no bitrate
    EXPECT_FALSE(form.cbBitrate->isVisible());
    EXPECT_FALSE(form.lbKbps->isVisible());
    EXPECT_TRUE(form.lbExample->toolTip().endsWith(".flac"));
    form.cbFormat->setCurrentIndex(4); // OPUS: 48000 Hz only
    EXPECT_TRUE(form.cbBitrate->isVisible());
    EXPECT_EQ(form.cbSampleFreq->currentText(), "48000");
    EXPECT_FALSE(form.cbSampleFreq->isEnabled());

    form.cbFormat->setCurrentIndex(0);
    // Text that is no number; the stored line falls back to 64 kbit/s.
    form.cbBitrate->setCurrentText("abc");
    form.cbChannels->setCurrentIndex(1);
    form.chStreamArchive->setChecked(true);
    form.edFolder->setText(dir.filePath("rec/%y-%m-%d"));
    ASSERT_TRUE(form.StoreSettings());
    EXPECT_TRUE(ini.StreamArchiveOn);
    EXPECT_EQ(ini.SAEncoderCmdLine, "lame.exe -r -s %SR -b 64 -a -m s - ::s");
    // Going back from OPUS to the first format does not restore 22050, so the 48000 is what gets
    // stored.
    EXPECT_EQ(ini.SASampleRate, 48000);
    EXPECT_EQ(ini.SAPath, dir.filePath("rec/%y-%m-%d"));
    EXPECT_EQ(ini.SASource, 2);

    // A file of the template's name already there: the question (answered No here) keeps the dialog
    // open, with the settings stored.
    const QString existing = ExpandArchiveFileName(ini.SAPath, "mp3", AdjustedNow());
    QDir().mkpath(QFileInfo(existing).path());
    TestUtil::WriteFile(existing, "x");
    form.cbSampleFreq->setCurrentIndex(0);
    EXPECT_FALSE(form.StoreSettings());
    // The new rate is in the settings although StoreSettings returned false: they are written
    // before the question is asked.
    EXPECT_EQ(ini.SASampleRate, 8000);
}

} // namespace
