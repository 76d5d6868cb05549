// The picture decoder on a clip made by ffmpeg whose colour changes every second: every frame
// taken carries the colour of its own second, whether the images taken are all held or each let
// go at once (their buffers then serve later frames), across a change of the target size, and
// after the decoder that made them is gone.

#include "platform/video/vid_decoder.h"
#include "support/test_util.h"

#include <QColor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Second N: red 40 N, green 255 - 40 N, blue 100.
QColor ColourOf(int64_t AMs)
{
    const int n = int(AMs / 1000);
    return QColor(40 * n, 255 - 40 * n, 100);
}

bool Near(QColor A, QColor B)
{
    return std::abs(A.red() - B.red()) <= 12 && std::abs(A.green() - B.green()) <= 12 &&
           std::abs(A.blue() - B.blue()) <= 12;
}

class VidDecoder : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        Clip = Dir->filePath("clip.mp4");
        QString err;
        const QStringList args{"-f",
                               "lavfi",
                               "-i",
                               "nullsrc=s=160x120:r=25:d=4,format=gbrp,geq="
                               "r='40*floor(T)':g='255-40*floor(T)':b='100'",
                               "-c:v",
                               "mpeg4",
                               "-q:v",
                               "2",
                               "-pix_fmt",
                               "yuv420p",
                               Clip};
        ASSERT_TRUE(TestUtil::Ffmpeg(args, &err)) << err.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }

    // Every frame to the end (a deadline of seconds), in order; AOnFrame sees each as it comes.
    template <class TOnFrame> static void TakeAll(TVidDecoder& ADec, TOnFrame AOnFrame)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int index = 0;;) {
            TVidFrame f;
            if (ADec.TakeNext(&f))
                AOnFrame(index++, f);
            else if (ADec.AtEnd() || std::chrono::steady_clock::now() > deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ADec.AtEnd()) << "the decoder did not reach the end in time";
    }

    static void ExpectColour(const TVidFrame& AFrame, const char* AWhen)
    {
        const QImage& im = AFrame.Image;
        ASSERT_FALSE(im.isNull()) << AWhen;
        EXPECT_EQ(im.format(), QImage::Format_RGB32) << AWhen;
        const QColor c = im.pixelColor(im.width() / 2, im.height() / 2);
        EXPECT_TRUE(Near(c, ColourOf(AFrame.PtsMs)))
            << AWhen << ": frame at " << AFrame.PtsMs << " ms is " << c.name().toStdString() << ", not "
            << ColourOf(AFrame.PtsMs).name().toStdString();
    }

    static QTemporaryDir* Dir;
    static QString Clip;
};

QTemporaryDir* VidDecoder::Dir = nullptr;
QString VidDecoder::Clip;

// Held: no two images share a buffer, and none is written over by a later frame. Let go at once:
// the buffers come back and each frame is still its own second's.
TEST_F(VidDecoder, EveryFrameKeepsItsOwnPictureWhetherHeldOrLetGo)
{
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "let go");
        int error = 0;
        auto dec = TVidDecoder::Open(Clip, &error);
        ASSERT_TRUE(dec) << error;
        dec->SetTargetSize(QSize(80, 60)); // scaled, then converted
        ASSERT_TRUE(dec->Start());
        std::vector<TVidFrame> held;
        TakeAll(*dec, [&](int, const TVidFrame& f) {
            ExpectColour(f, "as taken");
            if (hold)
                held.push_back(f);
        });
        EXPECT_EQ(dec->Decoded(), 100);
        for (size_t i = 0; i < held.size(); ++i) {
            ExpectColour(held[i], "held to the end");
            for (size_t j = 0; j < i; ++j)
                ASSERT_NE(held[i].Image.constBits(), held[j].Image.constBits()) << i << " and " << j;
        }
    }
}

// A new size halfway: the frames after it come at that size, those held from before keep theirs,
// and an image outlives the decoder that made it.
TEST_F(VidDecoder, ASizeChangeAndAnImageThatOutlivesTheDecoder)
{
    int error = 0;
    auto dec = TVidDecoder::Open(Clip, &error);
    ASSERT_TRUE(dec) << error;
    dec->SetTargetSize(QSize(80, 60));
    ASSERT_TRUE(dec->Start());
    std::vector<TVidFrame> before;
    QSize last;
    TakeAll(*dec, [&](int AIndex, const TVidFrame& f) {
        ExpectColour(f, "as taken");
        if (AIndex < 10)
            before.push_back(f);
        if (AIndex == 10)
            dec->SetTargetSize(QSize(160, 120)); // its own size: converted only
        last = f.Image.size();
    });
    EXPECT_EQ(last, QSize(160, 120));
    TVidFrame kept = before.back();
    dec.reset();
    for (const TVidFrame& f : before) {
        EXPECT_EQ(f.Image.size(), QSize(80, 60));
        ExpectColour(f, "from before the change");
    }
    ExpectColour(kept, "after the decoder was freed");
}

} // namespace
