// Prescanned seeks near a file's end: within its last second, its last samples and its
// last 256 KB, each format lands on the samples a straight decode from the start has there.

#include "platform/sound/snd_decoder.h"
#include "support/test_util.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct TEndSeekCase
{
    const char* Name;
    QStringList Codec;
    int Rate;
    double Tolerance; // largest sample difference between a seek and a straight decode
};

const TEndSeekCase kCases[] = {
    {"end.wav", {"-c:a", "pcm_s16le"}, 44100, 0},
    {"end.flac", {"-c:a", "flac"}, 44100, 0},
    {"end.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, 0},
    {"end.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, 44100, 0},
    // Opus needs a pre-roll and does not converge bit for bit.
    {"end.opus", {"-c:a", "libopus", "-b:a", "160k"}, 48000, 0.02},
};

void PrintTo(const TEndSeekCase& c, std::ostream* os)
{
    *os << c.Name;
}

class DecoderEndSeekTest : public ::testing::TestWithParam<TEndSeekCase>
{
protected:
    static QTemporaryDir& Dir()
    {
        static QTemporaryDir dir;
        return dir;
    }
};

std::unique_ptr<TSndDecoder> OpenPrescanned(const QString& path)
{
    TSndOpenFlags f;
    f.Prescan = true;
    int error = -1;
    auto d = TSndDecoder::OpenFile(path, f, &error);
    EXPECT_TRUE(d) << "error " << error;
    return d;
}

TEST_P(DecoderEndSeekTest, SeeksNearTheEndMatchStraightDecode)
{
    const TEndSeekCase& c = GetParam();
    // Tone and noise for 30 s, then 2 s of silence: more than 256 KB in every format, and last
    // packets that are alike, as those of a track's silent end are.
    const QString path = Dir().filePath(c.Name);
    const QString src = QString("sine=frequency=440:sample_rate=%1:duration=30,volume=0.3[a];"
                                "anoisesrc=sample_rate=%1:duration=30:amplitude=0.2[b];"
                                "[a][b]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo[m];"
                                "anullsrc=sample_rate=%1:channel_layout=stereo,atrim=end_sample=%2[s];"
                                "[m][s]concat=n=2:v=0:a=1")
                            .arg(c.Rate)
                            .arg(2 * c.Rate + 31);
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg(QStringList{"-f", "lavfi", "-i", src} + c.Codec + QStringList{path}, &error))
        << error.toStdString();
    const int64_t bytes = QFileInfo(path).size();

    auto ref = OpenPrescanned(path);
    ASSERT_TRUE(ref);
    const int ch = ref->Info().Channels;
    std::vector<float> all;
    {
        std::vector<float> buf(4096 * size_t(ch));
        for (int got; (got = ref->Read(buf.data(), 4096)) > 0;)
            all.insert(all.end(), buf.begin(), buf.begin() + got * ch);
    }
    const int64_t n = int64_t(all.size()) / ch;
    ASSERT_EQ(n, ref->Info().LengthFrames);

    std::vector<int64_t> targets = {n - 1, n - 7, n - 64, n - c.Rate, n - c.Rate / 2, n - 4097, n / 2, n - 3};
    for (int64_t back : {256 * 1024, 128 * 1024, 64 * 1024, 16 * 1024, 4 * 1024}) // by bytes from the end
        if (back < bytes)
            targets.push_back(int64_t(double(n) * double(bytes - back) / double(bytes)));

    auto d = OpenPrescanned(path);
    ASSERT_TRUE(d);
    std::vector<float> buf(5000 * size_t(ch));
    for (int64_t t : targets) {
        SCOPED_TRACE(testing::Message() << "seek to " << t << " of " << n);
        if (!d->SeekFrame(t)) {
            ADD_FAILURE() << "the seek failed";
            continue;
        }
        EXPECT_EQ(d->PositionFrames(), t);
        const int got = d->Read(buf.data(), 5000);
        ASSERT_EQ(got, int(std::min<int64_t>(5000, n - t)));
        double worst = 0;
        for (size_t i = 0; i < size_t(got) * ch; ++i)
            worst = std::max(worst, double(std::fabs(buf[i] - all[size_t(t) * ch + i])));
        EXPECT_LE(worst, c.Tolerance);
        EXPECT_EQ(d->Read(buf.data(), 5000), int(std::min<int64_t>(5000, n - t - got)));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderEndSeekTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return QString(info.param.Name).replace('.', '_').toStdString(); });

} // namespace
