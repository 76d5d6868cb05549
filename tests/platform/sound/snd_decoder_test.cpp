// Decoder tests on real files made by ffmpeg, real byte streams and a real
// HTTP server on loopback.

#include "audio_fixtures.h"
#include "platform/sound/snd_decoder.h"
#include "platform/sound/snd_errors.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

using namespace AudioFixtures;

namespace {

// The level checks below come from this value: a full sine of 0.125 has an RMS of 0.125 / sqrt(2),
// about 0.088, and a tone averaged with a silent channel peaks at 0.0625.
constexpr double kToneLevel = 0.125; // the sine source's amplitude

// Base of the decoder tests, with file fixtures that outlive a single test. gtest makes a new
// object for each test, so whatever is to be shared sits in function-local statics and not in
// members.
class DecoderTest : public ::testing::Test
{
protected:
    // One folder for the whole program, so that fixtures are made once.
    static QTemporaryDir& Dir()
    {
        // Made at the first call and removed with its contents when the program's statics are
        // destroyed, so paths from Tone and PathOf stay good through the whole run.
        static QTemporaryDir dir;
        return dir;
    }
    static QString PathOf(const QString& name) { return Dir().filePath(name); }

    // Made once per test program: encoding is the slow part.
    static QString Tone(const QString& name, int rate, int channels, int64_t frames, const QStringList& codec,
                        double freq = 1000, const QStringList& extra = {})
    {
        // The key is the name alone. Tests that ask for the same name, as several do for
        // "tone.wav" and "tone.flac", must pass the same rate, channels, length and codec; with
        // other values the later caller silently gets the file the first one made.
        static std::map<QString, QString> made;
        QString path = PathOf(name);
        if (!made.count(name)) {
            QString error;
            EXPECT_TRUE(MakeTone(path, freq, rate, channels, frames, codec, extra, &error)) << error.toStdString();
            // Recorded even when the encode failed, so the failure is reported once and later
            // callers get the path without another attempt.
            made[name] = path;
        }
        return path;
    }
};

// Reads from the current position to the end and returns interleaved samples. Read counts in
// frames, so both the buffer and the copied part are multiplied by the channel count. The decoder
// is left at its end; a caller that wants a second pass must seek back first.
std::vector<float> ReadAll(TSndDecoder& d, int chunk = 4096)
{
    std::vector<float> out;
    std::vector<float> buf(size_t(chunk) * d.Info().Channels);
    for (;;) {
        int n = d.Read(buf.data(), chunk);
        // A negative result is an error: it marks the test as failed, and the check below then
        // leaves the loop, so a decoder that keeps failing cannot spin here.
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n * d.Info().Channels);
    }
    return out;
}

// Opens a file with the two flags the tests vary most. The result is null on failure, and callers
// that expect success must check it before use.
std::unique_ptr<TSndDecoder> Open(const QString& path, bool prescan, bool mono = false, int* error = nullptr)
{
    TSndOpenFlags f;
    f.Prescan = prescan;
    f.Mono = mono;
    // Starts at a value that is no success, so an open that fails without setting its error does
    // not look like sndOk or like one of the errors expected here.
    int e = -1;
    auto d = TSndDecoder::OpenFile(path, f, &e);
    if (error)
        *error = e;
    return d;
}

// Turns a count of interleaved samples into frames: 176646 stereo samples are 88323 frames.
int64_t Frames(const std::vector<float>& s, int channels)
{
    return int64_t(s.size()) / channels;
}

// ------------------------------------------------------------------ formats

struct TFormatCase
{
    // Does three jobs: it is the fixture's file name and so the key of Tone's cache, its extension
    // goes with the container wanted, and with the dot replaced it becomes the test's name, which
    // must be unique.
    const char* Name;
    QStringList Codec;
    int Rate;
    // The length encoded. The odd remainders keep the end off a codec frame's edge: 88323 frames
    // are 76 MPEG frames of 1152 plus 771, so a decoder that drops or pads the last frame gives a
    // wrong length.
    int64_t Frames;
    // Chooses how strictly the length is checked without prescan: exact when true, within a tenth
    // of a second when false.
    bool Lossless;
    int CType;
    double SeekTolerance; // largest sample difference between a seek and a straight decode
    // Upper slack on the prescanned length; there is none downwards. For the Layer 2 case 96077
    // frames need 84 frames of 1152, which is 96768, so 691 extra frames pass under the limit of
    // 1152.
    int64_t EndPadding;   // frames a lossy file may carry past the real end when its container cannot say
    // When false, the seek test leaves out its pass without prescan, since a position found from
    // estimates could not be compared sample by sample.
    bool ExactTimestamps; // seeks land exactly without prescan too
};

const TFormatCase kFormats[] = {
    {"tone.wav", {"-c:a", "pcm_s16le"}, 44100, 88200 + 123, true, sndCTypeWav, 0, 0, true},
    {"tone.flac", {"-c:a", "flac"}, 44100, 88200 + 123, true, sndCTypeFlac, 0, 0, true},
    // The LAME tag gives the exact length.
    {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 44100, 88200 + 123, false, sndCTypeMp3, 0, 0, false},
    // Layer 2 carries no length: the last frame is whole.
    {"tone.mp2", {"-c:a", "mp2", "-b:a", "192k"}, 48000, 96000 + 77, false, sndCTypeMp2, 0, 1152, false},
    {"tone.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, 44100, 88200 + 123, false, sndCTypeOgg, 0, 0, true},
    // Opus needs a pre-roll and does not converge bit for bit.
    {"tone.opus", {"-c:a", "libopus", "-b:a", "96k"}, 48000, 96000 + 77, false, sndCTypeOpus, 0.02, 0, true},
    // MP4 trims the encoder delay by its edit list; the end keeps up to one AAC frame.
    {"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 88200 + 123, false, sndCTypeAac, 1e-4, 1024, true},
};

void PrintTo(const TFormatCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Joins the shared fixtures with the table above: each test written for this class runs once per
// row of kFormats.
class DecoderFormatTest : public DecoderTest, public ::testing::WithParamInterface<TFormatCase>
{
};

// Length, tone and level, with and without prescan.
TEST_P(DecoderFormatTest, DecodesToneAtLengthAndLevel)
{
    const TFormatCase& c = GetParam();
    QString path = Tone(c.Name, c.Rate, 2, c.Frames, c.Codec);
    int error = -1;
    auto d = Open(path, true, false, &error);
    ASSERT_TRUE(d) << "error " << error;
    EXPECT_EQ(d->Info().SampleRate, c.Rate);
    EXPECT_EQ(d->Info().Channels, 2);
    EXPECT_EQ(d->Info().CType, c.CType) << d->Info().CodecName.toStdString();
    EXPECT_TRUE(d->Info().Seekable);
    std::vector<float> all = ReadAll(*d);
    // Two separate paths to the length have to agree: what prescan measured before the first Read,
    // and what reading to the end really delivers.
    EXPECT_EQ(Frames(all, 2), d->Info().LengthFrames) << "Read and the prescanned length disagree";
    EXPECT_GE(d->Info().LengthFrames, c.Frames) << c.Name << " prescanned length";
    EXPECT_LE(d->Info().LengthFrames, c.Frames + c.EndPadding) << c.Name << " prescanned length";
    EXPECT_EQ(d->PositionFrames(), Frames(all, 2));
    // Reuses the big sample vector as the target; 16 stereo frames need 32 floats, far fewer than
    // it holds.
    EXPECT_EQ(d->Read(all.data(), 16), 0) << "ended stays ended";

    // Both channels are measured on their own, so a swapped stride or a silent channel fails even
    // if the other one is right. The expected RMS is 0.125 / sqrt(2), about 0.088.
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(ZeroCrossingFrequency(all, 2, ch, c.Rate, c.Rate / 10, c.Rate), 1000.0, 1.0);
        EXPECT_NEAR(Rms(all, 2, ch, c.Rate / 10, c.Rate), kToneLevel / std::sqrt(2.0), 0.01);
    }

    // Without prescan the length is the container's estimate: near, and exact for lossless files.
    auto quick = Open(path, false);
    ASSERT_TRUE(quick);
    if (c.Lossless)
        EXPECT_EQ(quick->Info().LengthFrames, c.Frames);
    else
        EXPECT_NEAR(double(quick->Info().LengthFrames), double(c.Frames), c.Rate * 0.1);
    // Compared with the prescanned decoder and not with c.Frames, because a lossy file may carry
    // end padding; both ways of opening must then carry the same amount.
    EXPECT_EQ(Frames(ReadAll(*quick, 1000), 2), d->Info().LengthFrames) << "a straight decode has the same length";
}

// Seeking after prescan lands on the sample a straight decode has there; so does a seek
// without prescan where the container's timestamps are exact.
TEST_P(DecoderFormatTest, SeekMatchesStraightDecode)
{
    const TFormatCase& c = GetParam();
    QString path = Tone(c.Name, c.Rate, 2, c.Frames, c.Codec);
    auto ref = Open(path, true);
    ASSERT_TRUE(ref);
    // The reference is decoded in one go without any seek. Its length n also sets the targets and
    // the expected short reads below.
    std::vector<float> all = ReadAll(*ref);
    const int64_t n = Frames(all, 2);

    for (bool prescan : {true, false}) {
        if (!prescan && !c.ExactTimestamps)
            continue;
        SCOPED_TRACE(prescan ? "prescanned" : "not prescanned");
        auto d = Open(path, prescan);
        ASSERT_TRUE(d);
        // Forward and backward jumps; frame-size edges; near the end.
        const int64_t targets[] = {c.Rate + 17, 1151, 1152, 0, n / 2, 5, n - 100, 3 * c.Rate / 2 + 1};
        std::vector<float> buf(2000 * 2);
        // One decoder takes the targets in turn, so each seek starts from whatever state the read
        // before it left, including the short read near the end.
        for (int64_t t : targets) {
            ASSERT_TRUE(d->SeekFrame(t)) << "seek to " << t;
            // The position must already be the target before anything is read, not the start of
            // the codec frame that holds it.
            EXPECT_EQ(d->PositionFrames(), t);
            int got = d->Read(buf.data(), 2000);
            // A read is full unless the file ends first: at n - 100 it must give exactly 100
            // frames, elsewhere 2000.
            ASSERT_EQ(got, int(std::min<int64_t>(2000, n - t))) << "at " << t;
            double worst = 0;
            // Frame t begins at sample t * 2 of the reference. The largest single difference is
            // kept, not an average, so one wrong sample is enough to fail a case whose tolerance
            // is 0.
            for (int i = 0; i < got * 2; ++i)
                worst = std::max(worst, double(std::fabs(buf[size_t(i)] - all[size_t(t * 2 + i)])));
            EXPECT_LE(worst, c.SeekTolerance) << c.Name << " seek to " << t;
        }
        // The end is tested after prescan alone, because without it LengthFrames may be an
        // estimate and the limit between n and n + 1 would not be exact.
        if (prescan) {
            EXPECT_TRUE(d->SeekFrame(n)) << "the end itself is a position";
            EXPECT_EQ(d->Read(buf.data(), 10), 0);
            EXPECT_FALSE(d->SeekFrame(n + 1));
        }
    }
}

// Reads of any size give the same samples: a read that holds whole decoded frames takes them in place,
// a smaller one through the decoder's own buffer, and a mono downmix always through it.
TEST_P(DecoderFormatTest, ReadSizesGiveTheSameSamples)
{
    const TFormatCase& c = GetParam();
    QString path = Tone(c.Name, c.Rate, 2, c.Frames, c.Codec);
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        auto ref = Open(path, false, mono);
        ASSERT_TRUE(ref);
        const std::vector<float> one = ReadAll(*ref, 1); // never whole frames
        ASSERT_GT(one.size(), 0u);
        // 1151 is one frame short of an MPEG audio frame, so such a frame never fits a read whole;
        // 4096 holds several; 100000 asks for more than any file in kFormats has.
        for (int chunk : {1151, 4096, 100000}) {
            auto d = Open(path, false, mono);
            ASSERT_TRUE(d);
            // Vector equality, not a tolerance: the way a sample reaches the caller must not
            // change its value at all.
            EXPECT_EQ(ReadAll(*d, chunk), one) << "reads of " << chunk;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return QString(info.param.Name).replace('.', '_').toStdString(); });

// FFmpeg's decoding of the file converted by libswresample to interleaved float at its own rate, with the
// decoder ours uses (the float one for MPEG audio): what ours must give bit for bit. Empty on failure.
std::vector<float> LibavFloat(const QString& path, int* channels)
{
    std::vector<float> all;
    AVFormatContext* fmt = nullptr;
    // avformat_open_input frees the context itself when it fails, so there is nothing to release
    // on this early return.
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return all;
    const AVCodec* codec = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int si = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 &&
        (si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)) >= 0) {
        // Picked by name so that the result does not depend on which of several MPEG decoders the
        // library lists first; a fixed-point one would give other bits.
        if (codec->id == AV_CODEC_ID_MP3 || codec->id == AV_CODEC_ID_MP2)
            codec = avcodec_find_decoder_by_name(codec->id == AV_CODEC_ID_MP3 ? "mp3float" : "mp2float");
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar);
        // Tells the decoder the unit of the packet timestamps, which libavcodec needs to correct a
        // frame's time when it skips samples at the start.
        dec->pkt_timebase = fmt->streams[si]->time_base;
        if (avcodec_open2(dec, codec, nullptr) >= 0 &&
            swr_alloc_set_opts2(&swr, &dec->ch_layout, AV_SAMPLE_FMT_FLT, dec->sample_rate, &dec->ch_layout,
                                dec->sample_fmt, dec->sample_rate, 0, nullptr) >= 0 &&
            swr_init(swr) >= 0) {
            *channels = dec->ch_layout.nb_channels;
            // Takes out whatever frames the decoder has ready; one packet may give none or
            // several. It stops at the first result other than 0, which covers both "needs more
            // input" and "finished".
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) == 0) {
                    std::vector<float> out(size_t(frame->nb_samples) * size_t(*channels));
                    auto* o = reinterpret_cast<uint8_t*>(out.data());
                    // Input and output rates are equal, so the converter changes only format and
                    // layout, gives back as many frames as it gets and holds none over; that is
                    // why no flush of it follows the loop. extended_data has one pointer per
                    // channel for planar audio.
                    const int n = swr_convert(swr, &o, frame->nb_samples,
                                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                    // A failed conversion returns a negative count, which becomes zero frames
                    // here; the gap then shows as a size mismatch in the caller.
                    all.insert(all.end(), out.begin(), out.begin() + std::max(n, 0) * *channels);
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                // Packets of other streams and packets the decoder refuses are passed over, but
                // they are still unreferenced below, as each successful av_read_frame hands over a
                // reference.
                if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) >= 0)
                    drain();
                av_packet_unref(pkt);
            }
            // A null packet puts the decoder into draining mode. Frames it still holds because of
            // its delay come out in the next drain; without this the reference would be short at
            // the end.
            avcodec_send_packet(dec, nullptr);
            drain();
        }
    }
    // One clean-up serves each way out of the blocks above: these functions accept a pointer to
    // null, so a decoder or converter that was never made does no harm.
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return all;
}

// Each decoder's own sample format (planar and interleaved float, 16 and 32 bits, stereo and more) comes out
// as FFmpeg's converter makes it, to the bit, in reads that land anywhere in the caller's buffer.
TEST_F(DecoderTest, SamplesAreFfmpegsConversionBitForBit)
{
    struct
    {
        const char* Name;
        int Channels;
        QStringList Codec;
    } cases[] = {
        {"bits.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "128k"}},    // float planar
        {"bits.ogg", 2, {"-c:a", "libvorbis"}},                     // float planar
        {"bits.wav", 2, {"-c:a", "pcm_s16le"}},                     // 16 bits interleaved
        {"bits16.flac", 2, {"-c:a", "flac"}},                       // 16 bits, the FLAC decoder's way
        {"bits24.flac", 2, {"-c:a", "flac", "-sample_fmt", "s32"}}, // 32 bits
        {"bits.aiff", 2, {"-c:a", "pcm_s24be"}},
        {"bitsf.wav", 2, {"-c:a", "pcm_f32le"}}, // float interleaved
        {"bits6.flac", 6, {"-c:a", "flac"}},
        {"bits6.ogg", 6, {"-c:a", "libvorbis"}},
        {"bits1.mp3", 1, {"-c:a", "libmp3lame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each channel at its own level, so that a channel in the wrong place shows.
        QString levels = QString("atrim=end_sample=%1").arg(44100 + 77);
        // For six channels this appends ",pan=6c|c0=1*c0|c1=0.5*c0|c2=0.333333*c0" and so on: each
        // output is the mono source divided by its channel number plus one. A mono case keeps the
        // bare trim.
        if (c.Channels > 1) {
            levels += c.Channels == 2 ? ",pan=stereo" : QString(",pan=%1c").arg(c.Channels);
            for (int ch = 0; ch < c.Channels; ch++)
                levels += QString("|c%1=%2*c0").arg(ch).arg(1.0 / (ch + 1));
        }
        // 997 and 44100 have no common factor, so the tone fits a whole number of samples only
        // after 44100 frames, whereas 1000 Hz would repeat after 441. A decode shifted by some
        // frames therefore does not match by chance.
        const QString path = Tone(c.Name, 44100, c.Channels, 44100 + 77, c.Codec, 997, {"-af", levels});
        int channels = 0;
        const std::vector<float> want = LibavFloat(path, &channels);
        ASSERT_FALSE(want.empty());
        auto d = Open(path, false);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Info().Channels, channels);
        for (int chunk : {1151, 4096}) {
            const std::vector<float> got = ReadAll(*d, chunk);
            // Fatal, because the comparison below reads as many bytes as got holds from both
            // vectors.
            ASSERT_EQ(got.size(), want.size()) << "reads of " << chunk;
            // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "reads of " << chunk;
            // The same decoder serves both read sizes, and the first pass left it at the end. This
            // also requires that a rewind to 0 gives identical samples without prescan, for MP3 as
            // well.
            ASSERT_TRUE(d->SeekFrame(0));
        }
    }
}

// Other playable kinds open and decode as sound at their native format.
TEST_F(DecoderTest, OtherContainersAndCodecs)
{
    struct
    {
        const char* Name;
        QStringList Codec;
        // The type is not simply the container's: Vorbis inside Matroska must report sndCTypeOgg,
        // and ALAC inside an .m4a file sndCTypeAlac, while PCM is told apart as WAV or AIFF.
        int CType;
    } cases[] = {
        {"tone.aiff", {"-c:a", "pcm_s24be"}, sndCTypeAiff}, {"tone.ac3", {"-c:a", "ac3"}, sndCTypeAc3},
        {"tone.wv", {"-c:a", "wavpack"}, sndCTypeWavPack},  {"tone.wma", {"-c:a", "wmav2"}, sndCTypeWma},
        {"tone.mka", {"-c:a", "libvorbis"}, sndCTypeOgg},   {"float.wav", {"-c:a", "pcm_f32le"}, sndCTypeWav},
        {"alac.m4a", {"-c:a", "alac"}, sndCTypeAlac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = Tone(c.Name, 48000, 2, 48000, c.Codec);
        auto d = Open(path, false);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Info().SampleRate, 48000);
        EXPECT_EQ(d->Info().CType, c.CType) << d->Info().CodecName.toStdString();
        std::vector<float> all = ReadAll(*d);
        EXPECT_NEAR(ZeroCrossingFrequency(all, 2, 0, 48000, 4800, 24000), 1000.0, 1.0);
    }
}

// A video file plays its sound track; the picture is skipped.
TEST_F(DecoderTest, VideoFileGivesItsSoundTrack)
{
    QString path = PathOf("clip.mkv");
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                           "sine=frequency=500:sample_rate=22050:duration=1", "-c:v", "mpeg4", "-c:a", "flac",
                           "-shortest", path},
                          &error))
        << error.toStdString();
    auto d = Open(path, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Info().SampleRate, 22050);
    EXPECT_EQ(d->Info().Channels, 1);
    std::vector<float> all = ReadAll(*d);
    // The limit of 1100 frames is about 0.05 s at 22050 Hz; the muxer cuts at the shorter of two
    // streams, so the sound need not be exactly one second.
    EXPECT_NEAR(double(all.size()), 22050.0, 1100.0);
    EXPECT_NEAR(ZeroCrossingFrequency(all, 1, 0, 22050), 500.0, 2.0);

    QString silentVideo = PathOf("picture-only.mkv");
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", silentVideo}));
    // Starts at 0 so the expected code must really be written by the open. The container is
    // recognised here and merely has no sound, which is a different error from the sndErrFileForm
    // of unreadable contents.
    int e = 0;
    EXPECT_FALSE(Open(silentVideo, false, false, &e));
    EXPECT_EQ(e, sndErrNotAudio);
}

TEST_F(DecoderTest, MonoDownmixKeepsLevelAndLength)
{
    // Both channels carry the same tone, so their average has the full level: (0.125 + 0.125) / 2
    // is 0.125 again. A plain sum would double it and fail the RMS check.
    QString path = Tone("tone.flac", 44100, 2, 88200 + 123, {"-c:a", "flac"});
    auto d = Open(path, true, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Info().Channels, 1);
    EXPECT_EQ(d->Info().LengthFrames, 88200 + 123);
    // Info().Channels is 1 after the downmix, and ReadAll sizes its buffer by it; Read must
    // therefore count mono frames, not the file's stereo ones.
    std::vector<float> all = ReadAll(*d, 777);
    EXPECT_EQ(int64_t(all.size()), 88200 + 123);
    EXPECT_NEAR(Rms(all, 1, 0, 4410), kToneLevel / std::sqrt(2.0), 0.005);

    // Different channels average: a left-only tone comes out at half its level.
    QString left = PathOf("left-only.wav");
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=1", "-af",
                           "pan=stereo|c0=c0|c1=0*c0", left}));
    auto l = Open(left, false, true);
    ASSERT_TRUE(l);
    std::vector<float> mono = ReadAll(*l);
    // The average of 0.125 and 0 is 0.0625.
    EXPECT_NEAR(Peak(mono, 1, 0), kToneLevel / 2, 0.002);
}

// A window of a bigger file (an embedded sound) decodes as if it were the file.
TEST_F(DecoderTest, OffsetAndLengthWindow)
{
    QString wav = Tone("tone.wav", 44100, 2, 88200 + 123, {"-c:a", "pcm_s16le"});
    QFile in(wav);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray sound = in.readAll();
    // Put before and after the sound: the front part shows that positions are taken relative to
    // Offset, the back part that reading stops at Length instead of running on into the file.
    QByteArray junk(1000, 'x');
    QString packed = PathOf("packed.bin");
    QFile out(packed);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(junk + sound + junk);
    // Closing writes out what is still buffered, which has to happen before the decoder opens the
    // same file by name.
    out.close();

    TSndOpenFlags f;
    f.Prescan = true;
    f.Offset = junk.size();
    f.Length = sound.size();
    int e = -1;
    auto d = TSndDecoder::OpenFile(packed, f, &e);
    ASSERT_TRUE(d) << e;
    EXPECT_EQ(d->Info().LengthFrames, 88200 + 123);
    // The size reported is the window's, without the 2000 bytes around it.
    EXPECT_EQ(d->TotalBytes(), sound.size());

    f.Offset = packed.size() + 1000000;
    EXPECT_FALSE(TSndDecoder::OpenFile(packed, f, &e));
    EXPECT_EQ(e, sndErrFileOpen);
}

// ------------------------------------------------------------------ names are files

TEST_F(DecoderTest, NamesThatLookLikeProtocolsAreFiles)
{
    QString wav = Tone("tone.wav", 44100, 2, 88200 + 123, {"-c:a", "pcm_s16le"});
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    QString oldCwd = QDir::currentPath();
    // Relative names are needed for this test: with a folder in front, "http:tone.wav" would no
    // longer begin like a protocol.
    ASSERT_TRUE(QDir::setCurrent(Dir().path()));
    // QFile::copy refuses to overwrite, so a copy left by an earlier run of the test in this
    // program counts as success too.
    ASSERT_TRUE(QFile::copy(wav, "http:tone.wav") || QFile::exists("http:tone.wav"));
    ASSERT_TRUE(QFile::copy(wav, "file:tone.wav") || QFile::exists("file:tone.wav"));

    int e = -1;
    auto d = Open("http:tone.wav", false, false, &e);
    EXPECT_TRUE(d) << "a file whose name starts like a protocol: error " << e;
    d = Open("file:tone.wav", false, false, &e);
    EXPECT_TRUE(d) << "\"file:\" is part of the name: error " << e;

    // Names that would be protocols to FFmpeg: missing files, never opened as protocols.
    const char* names[] = {"concat:tone.wav|tone.wav", "http://127.0.0.1:9/x.mp3",          "pipe:0",
                           "tcp://127.0.0.1:9",        "subfile,,start,0,end,0,,:tone.wav", "file:tone"};
    // The concat and subfile names refer to tone.wav, which exists in the current folder. Taken as
    // protocols they could play, so a failure with sndErrFileOpen shows that the whole string was
    // looked up as a file name.
    for (const char* n : names) {
        e = -1;
        EXPECT_FALSE(Open(n, false, false, &e)) << n;
        EXPECT_EQ(e, sndErrFileOpen) << n;
    }
    QDir::setCurrent(oldCwd);
}

// A file's contents never make the decoder open another file.
TEST_F(DecoderTest, PlaylistFilesDoNotOpenWhatTheyName)
{
    // The lists name this file by its full path. It exists and is playable, so a decoder that
    // followed them would produce sound and not fail for some other reason.
    QString wav = Tone("tone.wav", 44100, 2, 88200 + 123, {"-c:a", "pcm_s16le"});
    struct
    {
        const char* Name;
        QByteArray Text;
    } cases[] = {
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:2.0,\n" + wav.toUtf8() + "\n#EXT-X-ENDLIST\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile '" + wav.toUtf8() + "'\n"},
    };
    for (const auto& c : cases) {
        QString path = PathOf(c.Name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Text);
        f.close();
        int e = 0;
        auto d = Open(path, false, false, &e);
        // Two outcomes pass: the open is refused, or it succeeds and yields no frames. Which one
        // it is may differ between the two list formats.
        EXPECT_FALSE(d && Frames(ReadAll(*d), 2) > 0) << c.Name << " played what it names";
    }
}

TEST_F(DecoderTest, BadInputGivesClearErrors)
{
    QString text = PathOf("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some words, nothing to hear\n");
    f.close();
    QString empty = PathOf("empty.mp3");
    // Creates a file of zero bytes; the temporary QFile closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    QString cut = PathOf("cut.flac");
    {
        // The inner block closes both files before the decoder opens the cut one, so the half that
        // was written is fully on disk.
        QFile src(Tone("tone.flac", 44100, 2, 88200 + 123, {"-c:a", "flac"}));
        ASSERT_TRUE(src.open(QIODevice::ReadOnly));
        QFile dst(cut);
        ASSERT_TRUE(dst.open(QIODevice::WriteOnly));
        dst.write(src.read(src.size() / 2)); // a download that stopped half way
    }

    struct
    {
        QString Path;
        int Error;
    } cases[] = {
        {PathOf("missing.wav"), sndErrFileOpen},
        {Dir().path(), sndErrFileOpen}, // a folder
        {"", sndErrFileOpen},
        {text, sndErrFileForm},
        {empty, sndErrFileForm},
    };
    // The table splits into two kinds: names that cannot be opened as a file give sndErrFileOpen,
    // while files that open but hold no known format give sndErrFileForm.
    for (const auto& c : cases) {
        int e = 0;
        EXPECT_FALSE(Open(c.Path, true, false, &e)) << c.Path.toStdString();
        EXPECT_EQ(e, c.Error) << c.Path.toStdString();
    }
    // A truncated file plays what it has; prescan measures just that.
    auto d = Open(cut, true);
    ASSERT_TRUE(d);
    EXPECT_GT(d->Info().LengthFrames, 4608);
    // The FLAC header was copied with the first half and still states the full 88323 frames, so a
    // length below that proves prescan counted the audio instead of trusting the header.
    EXPECT_LT(d->Info().LengthFrames, 88200 + 123);
    EXPECT_EQ(Frames(ReadAll(*d), 2), d->Info().LengthFrames);
}

TEST_F(DecoderTest, FileTags)
{
    QString path = Tone("tagged.ogg", 44100, 2, 44100, {"-c:a", "libvorbis"}, 1000,
                        {"-metadata", "title=Süße Nacht", "-metadata", "artist=Band"});
    auto d = Open(path, false);
    ASSERT_TRUE(d);
    // Tags come back as KEY=value lines for one kind at a time. Asking for a kind the source does
    // not have, such as sndTagHttp for a local file, gives an empty list and no error.
    QStringList ogg = d->Tags(sndTagOgg);
    EXPECT_TRUE(ogg.contains("TITLE=Süße Nacht", Qt::CaseInsensitive)) << ogg.join('|').toStdString();
    EXPECT_TRUE(ogg.contains("ARTIST=Band", Qt::CaseInsensitive));
    EXPECT_TRUE(d->Tags(sndTagHttp).isEmpty());

    QString mp3 = Tone("tagged.mp3", 44100, 1, 44100, {"-c:a", "libmp3lame"}, 1000, {"-metadata", "title=Song"});
    d = Open(mp3, false);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Tags(sndTagId3).contains("title=Song")) << d->Tags(sndTagId3).join('|').toStdString();
    EXPECT_TRUE(d->Tags(sndTagOgg).isEmpty());
}

// ------------------------------------------------------------------ user byte streams

class TMemorySource : public TSndByteSource
{
public:
    TMemorySource(QByteArray data, bool seekable, int chunk)
        : FData(std::move(data)), FSeekable(seekable), FChunk(chunk)
    {
    }
    int Read(void* buf, int len) override
    {
        // The smallest of the room asked for, the piece size and the bytes left. With 333-byte
        // pieces and 100 bytes left a request for 4096 gives 100, and the next gives 0, which
        // means the end.
        int n = int(std::min<qsizetype>({qsizetype(len), qsizetype(FChunk), FData.size() - FPos}));
        memcpy(buf, FData.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    // -1 stands for an unknown size.
    int64_t Size() override { return FSeekable ? FData.size() : -1; }
    bool Seek(int64_t pos) override
    {
        // The position just past the last byte is allowed, and a Read there returns 0. A refused
        // seek leaves FPos alone, so FData.size() - FPos never becomes negative.
        if (!FSeekable || pos < 0 || pos > FData.size())
            return false;
        FPos = pos;
        return true;
    }

private:
    QByteArray FData;
    bool FSeekable;
    int FChunk;
    qsizetype FPos = 0;
};

// Gives an empty array if the file cannot be opened; the tests notice it when the decoder refuses
// the empty data.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(DecoderTest, UserByteStreams)
{
    for (const char* name : {"tone.mp3", "tone.ogg"}) {
        SCOPED_TRACE(name);
        // Takes the parameters from kFormats so that Tone gets the same ones for this name as in
        // the format tests. Both names are in the table, so the result is never its end.
        const TFormatCase* c = std::find_if(std::begin(kFormats), std::end(kFormats),
                                            [&](const TFormatCase& f) { return strcmp(f.Name, name) == 0; });
        QString path = Tone(name, c->Rate, 2, c->Frames, c->Codec);
        auto file = Open(path, false);
        ASSERT_TRUE(file);
        std::vector<float> expected = ReadAll(*file);

        // A pull stream that trickles in small pieces and cannot seek.
        int e = -1;
        auto d = TSndDecoder::OpenUser(std::make_unique<TMemorySource>(FileBytes(path), false, 333), {}, &e);
        ASSERT_TRUE(d) << e;
        EXPECT_FALSE(d->Info().Seekable);
        // The refused seek must also leave the stream where it was: the samples read next are
        // compared with the file's from the very first one.
        EXPECT_FALSE(d->SeekFrame(1000));
        std::vector<float> got = ReadAll(*d);
        // An MP3 that cannot be sought keeps the encoder's end padding (the LAME tag is only read when seekable).
        ASSERT_GE(got.size(), expected.size());
        // The extra end may be at most 1681 frames. The comparison after it covers just the
        // expected length, so the surplus is limited but its samples are not checked.
        EXPECT_LE(Frames(got, 2) - Frames(expected, 2), 1152 + 529);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));

        // A seekable one can be prescanned and sought like a file.
        TSndOpenFlags f;
        f.Prescan = true;
        d = TSndDecoder::OpenUser(std::make_unique<TMemorySource>(FileBytes(path), true, 1 << 20), f, &e);
        ASSERT_TRUE(d) << e;
        EXPECT_TRUE(d->Info().Seekable);
        EXPECT_EQ(d->Info().LengthFrames, c->Frames);
        ASSERT_TRUE(d->SeekFrame(c->Frames / 3));
        std::vector<float> buf(200);
        ASSERT_EQ(d->Read(buf.data(), 100), 100);
        // For 88323 frames the target is frame 29441, whose left sample is at index 58882 of the
        // interleaved reference.
        EXPECT_NEAR(buf[0], expected[size_t(c->Frames / 3 * 2)], 1e-6);
    }
    int e = 0;
    // The error only has to differ from sndOk here, as opposed to the null source below, which
    // must give exactly sndErrIllParam.
    EXPECT_FALSE(TSndDecoder::OpenUser(std::make_unique<TMemorySource>(QByteArray(5000, '\0'), false, 100), {}, &e));
    EXPECT_NE(e, sndOk);
    EXPECT_FALSE(TSndDecoder::OpenUser(nullptr, {}, &e));
    EXPECT_EQ(e, sndErrIllParam);
}

// A chained Ogg stream (how Ogg radio moves to the next track) plays on and reports the new comments.
TEST_F(DecoderTest, ChainedOggReportsNextTrackComments)
{
    // The two parts differ in pitch as well as title, so the frequency measured near the end tells
    // which of them is playing.
    QString one = Tone("chain1.ogg", 44100, 2, 44100, {"-c:a", "libvorbis"}, 1000, {"-metadata", "title=One"});
    QString two = Tone("chain2.ogg", 44100, 2, 44100, {"-c:a", "libvorbis"}, 500, {"-metadata", "title=Two"});
    int e = -1;
    auto d =
        TSndDecoder::OpenUser(std::make_unique<TMemorySource>(FileBytes(one) + FileBytes(two), false, 1000), {}, &e);
    ASSERT_TRUE(d) << e;
    EXPECT_TRUE(d->Tags(sndTagOgg).contains("title=One", Qt::CaseInsensitive));
    std::vector<int64_t> changes;
    // Set after the open, so the first track's comments are not reported through it. The callback
    // asks the decoder for tags and position while ReadAll is still in progress, so both must be
    // usable from inside it and already describe the new track.
    d->SetMetaCallback([&](TSndTagKind k) {
        EXPECT_EQ(k, sndTagOgg);
        EXPECT_TRUE(d->Tags(sndTagOgg).contains("title=Two", Qt::CaseInsensitive));
        changes.push_back(d->PositionFrames());
    });
    std::vector<float> all = ReadAll(*d, 1024);
    ASSERT_EQ(changes.size(), 1u);
    // The slack is two reads of 1024 frames, as the change may be reported somewhat before or
    // after the frame where the tracks meet.
    EXPECT_NEAR(double(changes[0]), 44100, 2048);
    EXPECT_NEAR(double(Frames(all, 2)), 88200, 512);
    // The measured stretch lies behind the join at 44100, hence 500 Hz and not the 1000 Hz of the
    // first track.
    EXPECT_NEAR(ZeroCrossingFrequency(all, 2, 0, 44100, 50000, 30000), 500.0, 1.0);
}

// ------------------------------------------------------------------ network

// A small HTTP server on 127.0.0.1: each path has a canned answer.
class TTestHttpServer
{
public:
    using THandler = std::function<void(int fd, const QByteArray& request)>;

    TTestHttpServer()
    {
        // The socket and port must be ready before the thread starts, since Loop uses FListen at
        // once and Url needs FPort. Starting the thread in the body also means that the members
        // declared after FThread already exist.
        FListen = TestUtil::ListenLoopback(&FPort, 16);
        FThread = std::thread([this] { Loop(); });
    }
    ~TTestHttpServer()
    {
        // The order matters: the flag first, so that Loop leaves once accept fails; then shutdown,
        // which wakes a blocked accept; then the join, after which nothing adds to FWorkers and
        // its threads can be joined. A handler that never returned would block here.
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        close(FListen);
        FThread.join();
        for (auto& t : FWorkers)
            t.join();
    }
    // A second call for the same path replaces the handler, which the tests that loop over several
    // answers rely on. Connections already being served keep the copy they took.
    void On(const QByteArray& path, THandler h)
    {
        std::lock_guard<std::mutex> g(FLock);
        FHandlers[path] = std::move(h);
    }
    QString Url(const char* path) const { return QString("http://127.0.0.1:%1%2").arg(FPort).arg(path); }
    int Port() const { return FPort; }
    QByteArray LastRequest() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLastRequest;
    }

    static bool Send(int fd, const QByteArray& data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error result; otherwise SIGPIPE would end the whole test
            // program.
            ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    void Loop()
    {
        while (!FStop) {
            int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0)
                continue;
            // One thread per connection, so a handler that is held back does not stop the server
            // from answering others. FWorkers needs no lock: this thread alone touches it until
            // the destructor has joined it.
            FWorkers.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        QByteArray req;
        char buf[2048];
        // Reads up to the blank line that ends the headers, however the request is split over
        // packets. A client that closes early leaves a partial request, which then goes the same
        // way as a full one.
        while (!req.contains("\r\n\r\n")) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, n);
        }
        // "GET /stream HTTP/1.1" gives "/stream"; value returns an empty array when there is no
        // second word, which finds no handler and ends in the 404.
        QByteArray target = req.split(' ').value(1);
        if (target.startsWith("http://")) // proxy form
            target = target.mid(target.indexOf('/', 7));
        THandler h;
        {
            std::lock_guard<std::mutex> g(FLock);
            // Stored before the handler answers, so a test whose open succeeded finds its own
            // request here; after a redirect it is the last one made.
            FLastRequest = req;
            auto it = FHandlers.find(target);
            if (it != FHandlers.end())
                h = it->second;
        }
        // Called on a copy and without the lock. A handler may wait for seconds, and holding the
        // lock that long would block On, LastRequest and the other connections.
        if (h)
            h(fd, req);
        else
            Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Closing is part of the protocol here: answers without a Content-Length end when the
        // connection does.
        close(fd);
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::vector<std::thread> FWorkers;
    // Guards FHandlers and FLastRequest, which the test and the worker threads share; mutable so
    // that the const LastRequest can take it.
    mutable std::mutex FLock;
    std::map<QByteArray, THandler> FHandlers;
    QByteArray FLastRequest;
};

// Body bytes with an ICY metadata block after every `metaInt` bytes.
QByteArray WithIcyMeta(const QByteArray& audio, int metaInt, const QList<QByteArray>& titles)
{
    QByteArray out;
    int block = 0;
    for (qsizetype pos = 0; pos < audio.size(); pos += metaInt) {
        out += audio.mid(pos, metaInt);
        // No block follows a last piece that is short: 20000 bytes at an interval of 8192 give
        // blocks after 8192 and 16384, then 3616 bytes of audio and the end.
        if (pos + metaInt > audio.size())
            break;
        QByteArray meta;
        // An empty title still makes a block with text in it. Once the list is used up the block
        // is a single zero byte, which in ICY means that nothing has changed.
        if (block < titles.size())
            meta = "StreamTitle='" + titles[block] + "';StreamUrl='';";
        ++block;
        // The length byte counts units of 16 bytes, rounded up. "StreamTitle='First -
        // Song';StreamUrl='';" has 40 bytes, so the unit count is 3 and the text is padded with
        // zeros to 48.
        int units = int((meta.size() + 15) / 16);
        meta = meta.leftJustified(units * 16, '\0');
        out += char(units);
        out += meta;
    }
    return out;
}

// Holds a server handler until the test ends (or 30 s pass), whatever way the test leaves.
struct TGate
{
    // Shared and not a plain member, because the server's handlers keep their copies after the
    // gate itself is gone.
    std::shared_ptr<std::atomic<bool>> Open = std::make_shared<std::atomic<bool>>(false);
    ~TGate() { *Open = true; }
    static void Wait(const std::shared_ptr<std::atomic<bool>>& open)
    {
        for (int i = 0; i < 1500 && !*open; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

class DecoderNetTest : public DecoderTest
{
protected:
    // Destroyed after the test's own variables, and its destructor joins the workers. Handlers
    // must therefore hold what they need by value, and a gate in the test body opens before that
    // join waits for them.
    TTestHttpServer Server;
};

TEST_F(DecoderNetTest, IcyStreamDeliversTitlesAndHeaders)
{
    QByteArray mp3 = FileBytes(Tone("tone.mp3", 44100, 2, 88200 + 123, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    QByteArray body = WithIcyMeta(mp3, 8192, {"First - Song", "", "Zweite – Lied"});
    Server.On("/stream", [body](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-br: 128\r\nicy-metaint: 8192\r\n"
                                  "content-type: audio/mpeg\r\n\r\n");
        TTestHttpServer::Send(fd, body);
    });

    QStringList seen;
    TSndUrlOptions o;
    o.UserAgent = "Selvantro-Test/1";
    o.OnDownload = [&](const QByteArray& line) { seen << QString::fromLatin1(line); };
    int e = -1;
    auto d = TSndDecoder::OpenUrl(Server.Url("/stream"), {}, o, &e);
    ASSERT_TRUE(d) << e;
    EXPECT_TRUE(Server.LastRequest().contains("User-Agent: Selvantro-Test/1"));
    EXPECT_TRUE(Server.LastRequest().toLower().contains("icy-metadata: 1"));
    // The status line is the first line passed to OnDownload.
    EXPECT_EQ(seen.value(0), "ICY 200 OK");
    EXPECT_TRUE(d->Tags(sndTagIcy).contains("icy-name: Test Radio"));
    // An answer that starts with "ICY" has its headers filed under sndTagIcy alone; in the next
    // test the same icy-name header in an HTTP answer is found under sndTagHttp.
    EXPECT_TRUE(d->Tags(sndTagHttp).isEmpty());
    EXPECT_EQ(d->Info().CType, sndCTypeMp3);
    EXPECT_FALSE(d->Info().Seekable);

    std::atomic<int> metaCalls{0};
    d->SetMetaCallback([&](TSndTagKind k) {
        if (k == sndTagMeta)
            ++metaCalls;
    });
    std::vector<float> all = ReadAll(*d);
    // The metadata is taken out of the audio: the decode is the file's, sample for sample.
    EXPECT_NEAR(double(Frames(all, 2)), 88200 + 123, 1152 * 2);
    EXPECT_NEAR(ZeroCrossingFrequency(all, 2, 0, 44100, 4410), 1000.0, 2.0);
    EXPECT_EQ(d->Tags(sndTagMeta), QStringList{"StreamTitle='Zweite – Lied';StreamUrl='';"});
    // Titles that arrive together are reported once: the tags hold the newest.
    EXPECT_GE(metaCalls.load(), 1);
    // Counts audio bytes without the metadata blocks, so it equals the MP3's size and not that of
    // the body sent. The total is unknown, as the answer has no Content-Length.
    EXPECT_EQ(d->DownloadedBytes(), mp3.size());
    EXPECT_EQ(d->TotalBytes(), -1);
    EXPECT_FALSE(d->Connected());
}

TEST_F(DecoderNetTest, HttpStreamWithOggCommentsRedirectsAndProxy)
{
    QString oggPath = Tone("tagged.ogg", 44100, 2, 44100, {"-c:a", "libvorbis"}, 1000,
                           {"-metadata", "title=Süße Nacht", "-metadata", "artist=Band"});
    QByteArray ogg = FileBytes(oggPath);
    auto file = Open(oggPath, false);
    ASSERT_TRUE(file);
    const int64_t fileFrames = Frames(ReadAll(*file), 2);
    Server.On("/live.ogg", [ogg](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name: Ogg Radio\r\n"
                                  "Content-Length: " +
                                      QByteArray::number(ogg.size()) + "\r\n\r\n" + ogg);
    });
    Server.On("/moved", [](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /live.ogg\r\nContent-Length: 0\r\n\r\n");
    });

    int e = -1;
    auto d = TSndDecoder::OpenUrl(Server.Url("/moved"), {}, {}, &e);
    ASSERT_TRUE(d) << e;
    QStringList http = d->Tags(sndTagHttp);
    EXPECT_EQ(http.value(0), "HTTP/1.0 200 OK") << "the final answer's headers, not the redirect's";
    EXPECT_TRUE(http.contains("icy-name: Ogg Radio"));
    EXPECT_TRUE(d->Tags(sndTagOgg).contains("TITLE=Süße Nacht", Qt::CaseInsensitive));
    EXPECT_EQ(d->TotalBytes(), ogg.size());
    EXPECT_EQ(Frames(ReadAll(*d), 2), fileFrames);

    // Through a proxy: the request goes to the proxy in absolute form.
    TSndUrlOptions o;
    // The test server plays the proxy. The .invalid domain is reserved and never resolves, so this
    // open can succeed only if the request really goes to the proxy.
    o.Proxy = QString("127.0.0.1:%1").arg(Server.Port());
    d = TSndDecoder::OpenUrl("http://radio.invalid/live.ogg", {}, o, &e);
    ASSERT_TRUE(d) << e;
    EXPECT_TRUE(Server.LastRequest().startsWith("GET http://radio.invalid/live.ogg"));
}

TEST_F(DecoderNetTest, OnlyHttpAndHttpsAreOpened)
{
    QString wav = Tone("tone.wav", 44100, 2, 88200 + 123, {"-c:a", "pcm_s16le"});
    for (const char* target :
         {"file://", "ftp://127.0.0.1/x.mp3", "gopher://127.0.0.1/", "data:audio/wav;base64,AAAA"}) {
        QByteArray location = target;
        // The local target is a real, playable file, so its refusal cannot come from a missing
        // file.
        if (location == "file://")
            location += wav.toUtf8();
        Server.On("/away", [location](int fd, const QByteArray&) {
            TTestHttpServer::Send(fd, "HTTP/1.1 301 Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        });
        int e = 0;
        EXPECT_FALSE(TSndDecoder::OpenUrl(Server.Url("/away"), {}, {}, &e)) << target;
        EXPECT_EQ(e, sndErrProtocol) << target;
    }
    // The same rule for addresses given directly, including a bare path without any scheme.
    for (QString url : {"file://" + wav, QString("ftp://127.0.0.1/a.mp3"), wav, QString("concat:a|b")}) {
        int e = 0;
        EXPECT_FALSE(TSndDecoder::OpenUrl(url, {}, {}, &e)) << url.toStdString();
        EXPECT_EQ(e, sndErrProtocol) << url.toStdString();
    }
    int e = 0;
    EXPECT_FALSE(TSndDecoder::OpenUrl(Server.Url("/nothing-here"), {}, {}, &e));
    // A 404 is a failure to open, kept apart from the protocol error above.
    EXPECT_EQ(e, sndErrFileOpen);
}

TEST_F(DecoderNetTest, SilentServerTimesOut)
{
    TGate gate;
    Server.On("/silent", [open = gate.Open](int, const QByteArray&) { TGate::Wait(open); });
    TSndUrlOptions o;
    o.TimeoutMs = 600;
    int e = 0;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(TSndDecoder::OpenUrl(Server.Url("/silent"), {}, o, &e));
    EXPECT_EQ(e, sndErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)); // only catches a hang
}

// A live mount joined mid-stream opens from the 64 KiB burst a server sends at once: with the
// rest held back, the open neither waits for more nor runs into the read time-out.
TEST_F(DecoderNetTest, LiveStreamOpensFromItsBurst)
{
    for (const char* codec : {"libmp3lame", "aac"}) {
        SCOPED_TRACE(codec);
        const bool mp3 = QByteArray(codec) == "libmp3lame";
        const QByteArray bytes = FileBytes(Tone(mp3 ? "live.mp3" : "live.aac", 44100, 2, 441000,
                                                {"-c:a", codec, "-b:a", "128k"}));
        // Starting 12345 bytes in imitates joining a running stream. At 128 kbit/s the 65536 bytes
        // hold about 4 seconds, enough for the one-second read below without any further data.
        const QByteArray burst = bytes.mid(12345, 64 * 1024);
        // Made anew in each pass, so the first codec's handler is let go when its pass ends and
        // does not wait for the second.
        TGate gate;
        const QByteArray head = QByteArray("HTTP/1.0 200 OK\r\nContent-Type: ") + (mp3 ? "audio/mpeg" : "audio/aac") +
                                "\r\nicy-br:128\r\n\r\n";
        Server.On("/live", [head, burst, open = gate.Open](int fd, const QByteArray&) {
            TTestHttpServer::Send(fd, head + burst);
            TGate::Wait(open);
        });
        TSndUrlOptions o;
        o.TimeoutMs = 3000;
        int e = -1;
        auto d = TSndDecoder::OpenUrl(Server.Url("/live"), {}, o, &e);
        ASSERT_TRUE(d) << e;
        EXPECT_TRUE(d->Connected()) << "the open waited for more than the burst";
        EXPECT_EQ(d->Info().CType, mp3 ? sndCTypeMp3 : sndCTypeAac);
        std::vector<float> first(size_t(44100) * 2);
        EXPECT_EQ(d->Read(first.data(), 44100), 44100);
        d->Abort();
    }
}

// A stream that stops sending mid-way ends instead of hanging; Abort frees a blocked reader.
TEST_F(DecoderNetTest, StalledStreamEndsAndAbortReleasesReader)
{
    QByteArray mp3 = FileBytes(Tone("tone.mp3", 44100, 2, 88200 + 123, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    TGate gate;
    Server.On("/stall", [mp3, open = gate.Open](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3.left(mp3.size() / 2));
        TGate::Wait(open);
    });
    TSndUrlOptions o;
    o.TimeoutMs = 800;
    int e = -1;
    auto d = TSndDecoder::OpenUrl(Server.Url("/stall"), {}, o, &e);
    ASSERT_TRUE(d) << e;
    std::vector<float> all = ReadAll(*d);
    // Half the file is about one second, or some 44000 frames; what arrived before the stall must
    // still be played.
    EXPECT_GT(Frames(all, 2), 30000);
    EXPECT_FALSE(d->Connected());

    d = TSndDecoder::OpenUrl(Server.Url("/stall"), {}, {}, &e); // the default 5 s time-out
    ASSERT_TRUE(d) << e;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        d->Abort();
    });
    auto started = std::chrono::steady_clock::now();
    ReadAll(*d);
    // The limit lies below the default time-out, so a return in time must be the work of Abort and
    // not of the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // The thread uses d by reference, so it has to finish before d is destroyed.
    aborter.join();
}

TEST_F(DecoderNetTest, PlaylistAnswerPlaysItsFirstEntry)
{
    QByteArray mp3 = FileBytes(Tone("tone.mp3", 44100, 2, 88200 + 123, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    Server.On("/song.mp3", [mp3](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3);
    });
    // The first entry is a local file and must be passed over; the second is the first one with an
    // HTTP address. The M3U below instead holds a relative name, to be resolved against the list's
    // own address to /song.mp3.
    QByteArray pls =
        "[playlist]\nNumberOfEntries=2\nFile1=file:///etc/passwd\nFile2=" + Server.Url("/song.mp3").toUtf8() +
        "\nTitle2=Song\n";
    Server.On("/radio.pls", [pls](int fd, const QByteArray&) {
        TTestHttpServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n" + pls);
    });
    Server.On("/radio.m3u", [](int fd, const QByteArray&) {
        TTestHttpServer::Send(
            fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n#EXTM3U\n#EXTINF:-1,x\nsong.mp3\n");
    });
    TSndUrlOptions o;
    o.ProcessPlaylists = true;
    for (const char* list : {"/radio.pls", "/radio.m3u"}) {
        int e = -1;
        auto d = TSndDecoder::OpenUrl(Server.Url(list), {}, o, &e);
        ASSERT_TRUE(d) << list << " error " << e;
        EXPECT_EQ(d->Info().CType, sndCTypeMp3) << list;
    }
    int e = 0;
    EXPECT_FALSE(TSndDecoder::OpenUrl(Server.Url("/radio.pls"), {}, {}, &e)) << "not followed unless asked";
}

// PLS keys and M3U lines told apart by their form: an address may hold "=", and an M3U
// name may begin with "file".
TEST(PlaylistEntry, FirstHttpEntryOfEitherForm)
{
    const QString base = "http://h/lists/radio.m3u";
    const struct
    {
        const char* Body;
        // An empty string means that no entry leads to an HTTP or HTTPS address. In the PLS case
        // the address under Title1 must not count, and a lower-case key with spaces around "="
        // must.
        const char* Expected;
    } cases[] = {
        {"#EXTM3U\n#EXTINF:-1,x\nhttp://host/stream?sid=1\n", "http://host/stream?sid=1"},
        {"stream?sid=2&b=3\r\n", "http://h/lists/stream?sid=2&b=3"},
        {"filesystem.mp3\n", "http://h/lists/filesystem.mp3"},
        {"[playlist]\nNumberOfEntries=2\nTitle1=http://t/\nFile1=file:///etc/passwd\n"
         "file2 = https://s/a?x=1\n",
         "https://s/a?x=1"},
        {"Version=2\nLength1=-1\n", ""},
        {"file:///etc/passwd\nftp://x/y\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstPlaylistEntry(c.Body, base).toStdString(), c.Expected) << c.Body;
}

} // namespace
