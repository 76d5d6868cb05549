/*
 * Generates test audio and drains decoding channels by hand, so that playback tests advance by
 * frame counts and not by a clock. Expressions become 44100 Hz files through ffmpeg, and the mixer
 * moves on only when a test pulls a block from it. A pull counts its frames first and then
 * delivers the queued Qt events, so handlers run between blocks and see the position already
 * moved.
 */
#include "playback_test_util.h"

#include "audio_fixtures.h"
#include "platform/sound/sound.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace PlaybackTest {

QString MakeExpr(const QString& dir, const QString& name, const QString& expr, double seconds, bool int16)
{
    const QString path = dir + "/" + name;
    // Rounded to the nearest frame, 1.5 s giving 66150; ffmpeg generates one second more, which is
    // then trimmed to exactly this count.
    const int64_t frames = int64_t(seconds * 44100 + 0.5);
    QString err;
    const bool ok = TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i", QString("aevalsrc=exprs='%1':s=44100:d=%2").arg(expr).arg(seconds + 1), "-af",
         QString("atrim=end_sample=%1").arg(frames), "-c:a", int16 ? "pcm_s16le" : "pcm_f32le", path},
        &err);
    EXPECT_TRUE(ok) << err.toStdString();
    return path;
}

std::vector<float> ReadAll(TSndHandle chan, int64_t maxFrames)
{
    std::vector<float> out;
    std::vector<float> buf(8192);
    TSndChannelInfo info;
    SndChannelGetInfo(chan, &info);
    const int chans = std::max(1, info.Chans);
    while (maxFrames < 0 || int64_t(out.size()) < maxFrames * chans) {
        int n = SndChannelGetData(chan, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n / 4);
    }
    return out;
}

TPulledMixer::TPulledMixer(int chans, int blockFrames)
    : FMixer(SndMixerCreate(44100, chans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP)), FChans(chans),
      FBlock(blockFrames)
{
    EXPECT_NE(FMixer, 0u);
}

TPulledMixer::~TPulledMixer()
{
    SndChannelFree(FMixer);
}

void TPulledMixer::Block()
{
    std::vector<float> buf(size_t(FBlock) * FChans);
    int n = SndChannelGetData(FMixer, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
    ASSERT_EQ(n, int(buf.size() * 4));
    FFrames += FBlock;
    if (Keep)
        Out.insert(Out.end(), buf.begin(), buf.end());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Pulls whole blocks only: from 0, 150 ms means 6615 frames, so two blocks of 4410 are pulled and
// PosMs then gives 200.
void TPulledMixer::PullMs(int64_t ms)
{
    const int64_t target = FFrames + ms * 44100 / 1000;
    while (FFrames < target)
        Block();
}

int64_t TPulledMixer::PosMs() const
{
    return FFrames * 1000 / 44100;
}

TTestHost::TTestHost() : FSettings(new TPlayerSettings), FProfile(new TProfileSettings) {}

TTestHost::~TTestHost()
{
    delete FSettings;
    delete FProfile;
}

} // namespace PlaybackTest
