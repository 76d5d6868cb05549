// Video items: files made by ffmpeg whose picture colour and tone change every
// second, played by the video engine on a hand-pulled mixer; the picture shown
// where the sound is, seeks, files without sound or picture, the end check, error
// codes, the video window's rules and the duration probe.

#include "audio/audio_playback_video.h"
#include "audio/frm_video.h"
#include "audio/funcs_bass.h"
#include "audio/sv_video.h"
#include "audio_fixtures.h"
#include "foundation/sv_paths.h"
#include "playback_test_util.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace PlaybackTest;

namespace {

// Second N: colour (25 N, 255 - 25 N, 100) and a tone of 300 + 100 N Hz.
QColor ColourOf(int N)
{
    // Neighbouring seconds differ by 25 in red and in green, more than the 16 that ColourNear lets
    // pass: second 3 is (75, 180, 100), second 4 is (100, 155, 100). N must stay from 0 to 10,
    // since 11 would need a red of 275.
    return QColor(25 * N, 255 - 25 * N, 100);
}
int ToneOf(int N)
{
    return 300 + 100 * N;
}

// The filter works in gbrp so that the geq expressions set red, green and blue directly; floor(T)
// holds one colour for the 25 frames of a second. They have to match ColourOf.
const char* kPicture = "nullsrc=s=160x120:r=25:d=%1,format=gbrp,geq=r='25*floor(T)':g='255-25*floor(T)':b='100'";
// At a second's edge both the old and the new tone have completed whole cycles (300 and 400 of
// them at t = 1), so the sine goes on through zero without a jump that would upset ToneIn.
const char* kTone = "aevalsrc=exprs='0.5*sin(2*PI*(300+100*floor(t))*t)':s=44100:d=%1";

// A length of 0 leaves that stream out. The path comes back even when ffmpeg fails: EXPECT_TRUE
// records the failure and goes on, as an ASSERT cannot be used in a function that returns a value.
QString MakeVideo(const QString& APath, double APictureS, double ASoundS)
{
    QStringList args;
    if (APictureS > 0)
        args << "-f"
             << "lavfi"
             << "-i" << QString(kPicture).arg(APictureS);
    if (ASoundS > 0)
        args << "-f"
             << "lavfi"
             << "-i" << QString(kTone).arg(ASoundS);
    // ffmpeg applies options to the next file named, so the codec settings must follow both inputs
    // and stand before the output path.
    if (APictureS > 0)
        args << "-c:v"
             << "mpeg4"
             << "-q:v"
             << "2"
             << "-pix_fmt"
             << "yuv420p";
    if (ASoundS > 0)
        args << "-c:a"
             << "aac"
             << "-b:a"
             << "128k";
    args << APath;
    QString err;
    EXPECT_TRUE(TestUtil::Ffmpeg(args, &err)) << err.toStdString();
    return APath;
}

// The stand-in window: keeps the last frame shown.
struct TTestSurface : TVideoSurface
{
    void ShowFrame(const QImage& AFrame) override
    {
        Frame = AFrame;
        ++Frames;
    }
    QSize PictureArea() const override { return Area; }
    QSize Area{160, 120};
    QImage Frame;
    int Frames = 0;
};

// The dominant frequency of a stretch of stereo samples, by zero crossings of the left channel.
double ToneIn(const std::vector<float>& AOut, size_t AFromFrame, size_t AFrames)
{
    int crossings = 0;
    for (size_t i = AFromFrame + 1; i < AFromFrame + AFrames && 2 * i < AOut.size(); ++i)
        if ((AOut[2 * (i - 1)] < 0) != (AOut[2 * i] < 0))
            ++crossings;
    // A sine crosses zero twice a cycle: 400 Hz over 8820 frames, which is 0.2 s, gives about 160
    // crossings, and 160 / 2 / 0.2 = 400. The division uses the full AFrames, so the stretch must
    // lie wholly inside the buffer.
    return crossings / 2.0 / (double(AFrames) / 44100.0);
}

void PressKey(QWidget& AWidget, int AKey)
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier);
    QApplication::sendEvent(&AWidget, &press);
}

bool ColourNear(const QImage& AImage, const QColor& AColour)
{
    if (AImage.isNull())
        return false;
    const QColor c = AImage.pixelColor(AImage.width() / 2, AImage.height() / 2);
    // The tolerance absorbs the loss from MPEG-4 and from the conversion to yuv420p and back.
    return std::abs(c.red() - AColour.red()) <= 16 && std::abs(c.green() - AColour.green()) <= 16 &&
           std::abs(c.blue() - AColour.blue()) <= 16;
}

// A test gets an engine from NewVideo, starts it and then moves time itself by pulling the mixer;
// ShowNow brings the picture up to that time. Test bodies declare the mixer before the engine, so
// the engine is destroyed while its mixer still exists.
class Video : public ::testing::Test
{
protected:
    // Each file is made once per test program, when a test first needs it.
    static QString File(const char* AName, double APictureS, double ASoundS)
    {
        // Shared by the tests and removed when the program ends. The name alone decides whether a
        // file is made, so one name must go with one pair of lengths.
        static QTemporaryDir dir;
        const QString path = dir.filePath(AName);
        if (!QFile::exists(path))
            MakeVideo(path, APictureS, ASoundS);
        return path;
    }
    static QString Colours() { return File("colours.mp4", 10, 10); }
    static QString NoSound() { return File("nosound.mp4", 4, 0); }
    static QString LongPicture() { return File("longpicture.mp4", 6, 3); }
    static QString SoundOnly() { return File("soundonly.mp4", 0, 3); }

    void SetUp() override { TPlaybackEngineVideo::SetSurface(&Surface); }
    void TearDown() override
    {
        // Surface dies with the fixture, so the engine class must let go of it here. The engines
        // are locals of the test bodies and already gone, so a stream still counted below is a
        // leak.
        TPlaybackEngineVideo::SetSurface(nullptr);
        EXPECT_EQ(VideoStreamCount(), 0);
    }

    std::unique_ptr<TPlaybackEngineVideo> NewVideo(const QString& AFile, TSndHandle AMixer)
    {
        auto e = std::make_unique<TPlaybackEngineVideo>(AFile, AMixer);
        e->SetPlayback(&Host);
        e->InitPlayback();
        // A failed set-up leaves the engine ended. It is handed back before the wait for a
        // pre-roll, so that a test can read its ErrorCode.
        if (e->PlaybackState() == psEnd)
            return e;
        e->SetTimeMark(tmFadeIn, -1);
        e->SetTimeMark(tmLen, e->GetPlaybackLen());
        e->OnEndEvent = [this](TPlaybackEngine*) { ++Ends; };
        // The engine is made ahead of its start, as a preload makes it: the presenting timer has
        // let the pre-roll go by the time it plays.
        EXPECT_TRUE(TestUtil::WaitUntil([&] {
            VideoPresentFrames();
            return VideoPrerolled(e->VideoChan());
        }));
        return e;
    }
    // Presents until the decoder has caught up with the sound's position, then shows that position's frame.
    void ShowNow(TPlaybackEngineVideo& AEngine)
    {
        const int64_t pos = AEngine.GetPlaybackPos();
        // The limit keeps a stuck decoder from hanging the program. Running out of time is not
        // reported here; the colour check that follows fails instead.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!VideoFrameReadyAfter(AEngine.VideoChan(), pos) && std::chrono::steady_clock::now() < until) {
            VideoPresentFrames();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The awaited frame may have become ready just after the last call in the loop, so one
        // more call is needed to get it onto the surface.
        VideoPresentFrames();
    }

    QTemporaryDir Dir;
    TTestSurface Surface;
    TTestHost Host;
    int Ends = 0;
};

TEST_F(Video, PictureAndSoundOfEverySecondWithinOneFrame)
{
    TPulledMixer m(2, 441);
    auto e = NewVideo(Colours(), m.Handle());
    ASSERT_NE(e->PlaybackState(), psEnd) << e->ErrorCode();
    EXPECT_EQ(e->GetKind(), pkVideo);
    EXPECT_NEAR(e->GetPlaybackLen(), 10000, 100);
    e->Play();
    for (int n : {1, 3, 6, 9}) {
        SCOPED_TRACE(n);
        // Stops 20 ms short of second n, then goes 40 ms further, the length of one frame. For n =
        // 3 the picture at 2980 ms must still have the colour of second 2, and at 3020 ms that of
        // second 3.
        m.PullMs(n * 1000 - 20 - m.PosMs());
        ShowNow(*e);
        EXPECT_TRUE(ColourNear(Surface.Frame, ColourOf(n - 1)))
            << Surface.Frame.pixelColor(80, 60).name().toStdString();
        m.PullMs(40);
        ShowNow(*e);
        EXPECT_TRUE(ColourNear(Surface.Frame, ColourOf(n))) << Surface.Frame.pixelColor(80, 60).name().toStdString();
        // Out holds two samples a frame, so half its size is the frame at which the next pull
        // begins. The 200 ms pulled next are 8820 frames and, for n = 3, run from 3020 to 3220 ms,
        // all within one tone.
        const size_t from = m.Out.size() / 2;
        m.PullMs(200);
        EXPECT_NEAR(ToneIn(m.Out, from, 8820), ToneOf(n), 30);
    }
    // Pulled by hand and shown at every step: nothing came late.
    EXPECT_EQ(Surface.Frame.size(), QSize(160, 120));
    e.reset();
}

TEST_F(Video, ASeekMovesSoundAndPicture)
{
    TPulledMixer m(2, 441);
    auto e = NewVideo(Colours(), m.Handle());
    e->Play();
    m.PullMs(1000);
    ShowNow(*e);
    ASSERT_TRUE(ColourNear(Surface.Frame, ColourOf(1)));
    e->SetPlaybackPos(7200);
    EXPECT_EQ(e->GetPlaybackPos(), 7200);
    // Taken after the seek and before the pull, so the tone is measured over the first 200 ms
    // following the seek; sound left over from second 1 would pull the reading down towards 400
    // Hz.
    const size_t from = m.Out.size() / 2;
    m.PullMs(20);
    ShowNow(*e);
    EXPECT_TRUE(ColourNear(Surface.Frame, ColourOf(7))) << Surface.Frame.pixelColor(80, 60).name().toStdString();
    m.PullMs(200);
    EXPECT_NEAR(ToneIn(m.Out, from, 8820), ToneOf(7), 30);
    EXPECT_NEAR(double(e->GetPlaybackPos()), 7420.0, 10.0);
    // And back.
    e->SetPlaybackPos(2500);
    // 2520 ms lies in second 2. A frame left over from around 7 s would show as (175, 80, 100)
    // instead of (50, 205, 100).
    m.PullMs(20);
    ShowNow(*e);
    EXPECT_TRUE(ColourNear(Surface.Frame, ColourOf(2)));
    e.reset();
}

TEST_F(Video, AFileWithoutSoundShowsItsPictureAndEndsAtTheContainersLength)
{
    TPulledMixer m(2, 441);
    auto e = NewVideo(NoSound(), m.Handle());
    ASSERT_NE(e->PlaybackState(), psEnd) << e->ErrorCode();
    TSndChannelInfo info;
    // Without sound in the file the engine still has a decoding channel, and pulling the mixer is
    // what moves the position the picture follows.
    ASSERT_TRUE(SndChannelGetInfo(e->DecodingStream(), &info)); // the silent stream
    EXPECT_EQ(info.Freq, 44100);
    EXPECT_EQ(info.Chans, 2);
    EXPECT_NEAR(e->GetPlaybackLen(), 4000, 50);
    e->Play();
    m.PullMs(2020);
    ShowNow(*e);
    EXPECT_TRUE(ColourNear(Surface.Frame, ColourOf(2)));
    e->CheckEnd();
    EXPECT_EQ(Ends, 0);
    // Together 4020 ms, past the length of 4 s. The check then runs twice to show that the end is
    // reported once.
    m.PullMs(2000);
    e->CheckEnd();
    e->CheckEnd();
    EXPECT_EQ(Ends, 1);
    EXPECT_EQ(e->PlaybackState(), psEnd);
}

TEST_F(Video, AnEngineCreatedButNotPlayedIsNotEnded)
{
    TPulledMixer m(2, 441);
    auto e = NewVideo(NoSound(), m.Handle());
    ASSERT_NE(e->PlaybackState(), psEnd);
    // The timer's own ticks, and the check called directly.
    TestUtil::Pump(120);
    e->CheckEnd();
    EXPECT_EQ(Ends, 0);
    EXPECT_NE(e->PlaybackState(), psEnd);
    // The states these tests rely on are 0 before the start, 1 while playing and 3 while paused.
    EXPECT_EQ(GetVideoState(e->VideoChan()), 0);
    // Nothing is shown before it plays, so a preloaded item does not paint over the playing one.
    VideoPresentFrames();
    EXPECT_EQ(Surface.Frames, 0);
}

TEST_F(Video, PauseStopsSoundAndPictureAtOnce)
{
    TPulledMixer m(2, 441);
    auto e = NewVideo(Colours(), m.Handle());
    e->Play();
    m.PullMs(1500);
    e->Pause(2000); // no fade: at once
    EXPECT_EQ(GetVideoState(e->VideoChan()), 3);
    const int64_t at = e->GetPlaybackPos();
    const size_t from = m.Out.size();
    m.PullMs(500);
    EXPECT_EQ(e->GetPlaybackPos(), at);
    float peak = 0;
    for (size_t i = from; i < m.Out.size(); ++i)
        peak = std::max(peak, std::fabs(m.Out[i]));
    EXPECT_EQ(peak, 0.0f);
    e->CheckEnd();
    EXPECT_EQ(Ends, 0); // paused below its length
    e->Unpause(2000);
    EXPECT_EQ(GetVideoState(e->VideoChan()), 1);
    m.PullMs(100);
    EXPECT_NEAR(double(e->GetPlaybackPos()), double(at + 100), 10.0);
    e.reset();
}

TEST_F(Video, WithEnableVideoOffTheFileEnginePlaysTheSound)
{
    TPulledMixer m(2, 441);
    auto e = std::make_unique<TPlaybackEngineFile>(Colours(), m.Handle());
    e->SetPlayback(&Host);
    e->InitPlayback();
    ASSERT_NE(e->PlaybackState(), psEnd);
    e->SetTimeMark(tmFadeIn, -1);
    e->Play();
    m.PullMs(1300);
    EXPECT_NEAR(ToneIn(m.Out, 44100 + 4410, 8820), ToneOf(1), 30);
    EXPECT_EQ(VideoStreamCount(), 0);
}

TEST_F(Video, ErrorsAndAFileWithoutPicture)
{
    const QString garbage = Dir.filePath("garbage.mp4");
    TestUtil::WriteFile(garbage, QByteArray(100000, '\x5a'));
    struct
    {
        QString File;
        int Code;
    } cases[] = {{Dir.filePath("missing.mp4"), VIDEO_ERR_SETUP}, {garbage, VIDEO_ERR_SETUP}};
    TPulledMixer m(2, 441);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        EXPECT_EQ(CreateVideoStream(c.File, SND_STREAM_DECODE, &Surface, 0), 0);
        EXPECT_EQ(GetVideoLastError(), c.Code);
        auto e = NewVideo(c.File, m.Handle());
        EXPECT_EQ(e->PlaybackState(), psEnd);
        EXPECT_EQ(e->ErrorCode(), uint32_t(c.Code));
    }
    // Sound but no picture: the sound plays, the window stays black.
    auto e = NewVideo(SoundOnly(), m.Handle());
    // NewVideo has waited for VideoPrerolled here too, so a file without a picture must report its
    // pre-roll as done.
    ASSERT_NE(e->PlaybackState(), psEnd) << e->ErrorCode();
    e->Play();
    m.PullMs(1300);
    VideoPresentFrames();
    EXPECT_EQ(Surface.Frames, 0);
    EXPECT_NEAR(ToneIn(m.Out, 44100 + 4410, 8820), ToneOf(1), 30);
    e.reset();
}

TEST_F(Video, IndexesCountFromOneAndAreNeverReused)
{
    const int a = CreateVideoStream(NoSound(), SND_STREAM_DECODE, &Surface, 0);
    ASSERT_GT(a, 0);
    EXPECT_EQ(GetVideoLastError(), 0);
    FreeVideoStream(a);
    const int b = CreateVideoStream(NoSound(), SND_STREAM_DECODE, &Surface, 0);
    EXPECT_GT(b, a);
    // The freed index must answer as unknown, not with the values of the stream made after it.
    EXPECT_EQ(GetVideoDuration(a), -1);
    EXPECT_EQ(GetVideoPosition(a), -1);
    EXPECT_EQ(GetVideoAudioChannel(a), 0u);
    EXPECT_EQ(GetVideoDuration(0), -1);
    EXPECT_NE(GetVideoAudioChannel(b), 0u);
    // A resized window re-fits the picture, proportions kept.
    Surface.Area = QSize(400, 100);
    VideoWindowMessage(WM_SIZE, &Surface);
    PlayVideo(b);
    VideoPresentFrames();
    FreeVideoStream(b);
    // The smaller of the two scales wins: 100 / 120 against 400 / 160 gives 133 x 100, and the 267
    // columns left over put the picture at 133, rounded down.
    EXPECT_EQ(FitPicture(QSize(400, 100), QSize(160, 120)), QRect(133, 0, 133, 100));
    EXPECT_EQ(FitPicture(QSize(160, 300), QSize(160, 120)), QRect(0, 90, 160, 120));
    // With a pixel ratio of 64 to 45 the 720 x 576 picture is displayed as 1024 x 576. Scaled by
    // 640 / 1024 it becomes 640 x 360, leaving 120 rows, 60 of them on top.
    EXPECT_EQ(FitPicture(QSize(640, 480), QSize(720, 576), 64.0 / 45.0), QRect(0, 60, 640, 360));
}

TEST_F(Video, TheDurationProbeTakesTheContainersLength)
{
    // The picture lasts 6 s and the sound 3 s, so a probe that measured the sound would give 3000.
    EXPECT_NEAR(GetTrackDuration(LongPicture()), 6000, 50);
    EXPECT_NEAR(GetTrackDuration(NoSound()), 4000, 50);
}

TEST(VideoWindow, FullScreenMonitorChoice)
{
    // The screens meet at x = 1920. The window from 1800 to 2200 has 120 columns on the left one
    // and 280 on the right one, so monitor 1 is chosen for it.
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct
    {
        QList<QRect> Screens;
        int Monitor;
        QRect Window;
        int Chosen;
    } cases[] = {
        {two, 0, QRect(2000, 100, 300, 200), 0},  // a monitor that exists
        {two, 1, QRect(100, 100, 300, 200), 1},   //
        {two, 5, QRect(2000, 100, 300, 200), 1},  // outside: the one the window is on
        {two, -1, QRect(100, 100, 300, 200), 0},  //
        {two, 2, QRect(1800, 0, 400, 200), 1},    // on both: the one it lies on most
        {two, 7, QRect(4000, 2000, 100, 100), 1}, // on none: the nearest
        {two, 7, QRect(-900, 300, 100, 100), 0},  //
        {{}, 0, QRect(0, 0, 10, 10), -1},         // no screens
        {{QRect(0, 0, 800, 600)}, 1, QRect(0, 0, 10, 10), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseFullScreenMonitor(c.Screens, c.Monitor, c.Window), c.Chosen)
            << c.Monitor << " " << c.Window.x() << "," << c.Window.y();
}

TEST(VideoWindow, TheCursorShowsOnEveryEleventhMoveAndHidesAfterTwoSeconds)
{
    TVideoCursor c;
    EXPECT_FALSE(c.Visible());
    struct
    {
        int64_t At;
        bool Move; // else an idle check
        bool Changes, Visible;
    } steps[] = {
        {0, true, false, false},    {10, true, false, false}, {20, true, false, false}, {30, true, false, false},
        {40, true, false, false},   {50, true, false, false}, {60, true, false, false}, {70, true, false, false},
        {80, true, false, false},   {90, true, false, false}, // ten moves: the counter stands at 10
        {100, true, true, true},                              // the eleventh shows it
        {2100, false, false, true},                           // 2000 ms: not more than
        {2101, false, true, false},                           // then hidden
        {2200, true, false, false},                           // counting again from 0
    };
    for (const auto& s : steps) {
        const bool changed = s.Move ? c.Move(s.At) : c.Idle(s.At);
        EXPECT_EQ(changed, s.Changes) << s.At;
        EXPECT_EQ(c.Visible(), s.Visible) << s.At;
    }
    EXPECT_EQ(c.Count(), 1);
}

TEST(VideoWindow, PositionSavedAndRestoredAndAFrameShown)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("windowpos.ini");
    const QString old = GetWindowPosFileName();
    SetWindowPosFileName(ini);
    {
        // The block ends the window's life before the file is read, so its position must have been
        // written by then.
        TVideoWindowFrm w;
        EXPECT_EQ(w.windowTitle(), "Video");
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(w.isWindow());
        w.show();
        w.setGeometry(120, 80, 640, 360);
        EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
        // Enter toggles full screen on the window's own screen, and back to where it was.
        PressKey(w, Qt::Key_Return);
        EXPECT_TRUE(w.IsFullScreen());
        EXPECT_EQ(w.geometry(), QGuiApplication::screens().first()->geometry());
        PressKey(w, Qt::Key_F4);
        EXPECT_FALSE(w.IsFullScreen());
        EXPECT_EQ(w.geometry(), QRect(120, 80, 640, 360));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
    const QString text = QString::fromUtf8(TestUtil::ReadFile(ini));
    EXPECT_TRUE(text.contains("[SV.VideoWindow]")) << text.toStdString();
    EXPECT_TRUE(text.contains("W=640")) << text.toStdString();
    {
        TVideoWindowFrm w;
        w.show();
        EXPECT_EQ(w.geometry(), QRect(120, 80, 640, 360));
    }
    SetWindowPosFileName(old);
}

TEST_F(Video, TheWindowShowsAFrameOfTheVideo)
{
    TVideoWindowFrm w;
    w.resize(480, 270);
    w.show();
    TPulledMixer m(2, 441);
    TPlaybackEngineVideo::SetSurface(&w);
    auto e = NewVideo(Colours(), m.Handle());
    ASSERT_NE(e->PlaybackState(), psEnd);
    e->Play();
    m.PullMs(3020);
    ShowNow(*e);
    ASSERT_FALSE(w.CurrentFrame().isNull());
    // A 4:3 picture in 480 x 270 is limited by the height: 270 * 160 / 120 = 360, which leaves a
    // bar of 60 columns on either side. Column 10, checked below, lies in the left one.
    EXPECT_EQ(w.CurrentFrame().size(), QSize(360, 270)); // decoded at the fitted size
    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(ColourNear(shot, ColourOf(3)));
    EXPECT_EQ(shot.pixelColor(10, 135), QColor(Qt::black)); // the bars beside the picture
    const QString screens = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens";
    QDir().mkpath(screens);
    EXPECT_TRUE(shot.save(screens + "/video_window.png"));
    e.reset();
}

} // namespace
