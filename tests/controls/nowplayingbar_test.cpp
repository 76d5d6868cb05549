// The now-playing bar: its setters, when the cached strip is rebuilt, the accessible
// name, and pixels of the zones, marks and position where the rules put them.
#include "controls/nowplayingbar.h"
#include "controls/qv_gdipcolor.h"
#include "paint_screens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The plain strip colour the tests compare against. qRgb gives alpha 255, and PixelAt forces the
// same alpha, so whole pixel values can be compared with ==.
const QRgb kBack = qRgb(177, 255, 179);

// A bar 400 pixels wide over a 400 s track: one pixel column per second.
struct TPlayingBarProbe : TNowPlayingBar
{
    // SetLen takes milliseconds: 400000 over 400 pixels makes 1000 per column, so a mark at 50000
    // belongs to column 50. The bar is exposed here because repaint() on a hidden widget paints
    // nothing.
    TPlayingBarProbe()
    {
        resize(400, 40);
        SetLen(400000);
        EXPECT_TRUE(ShowExposed(this));
    }
    // Each call renders the widget anew through grab(). The default row 3 is near the top; checks
    // of the position overlay pass row 20, the middle of the 40 pixel height.
    QRgb At(int x, int y = 3) { return PixelAt(this, x, y); }
};

TEST(NowPlayingBar, SettersKeepTheirRules)
{
    TPlayingBarProbe b;
    b.SetLen(0);
    EXPECT_EQ(b.Len(), 1);
    EXPECT_EQ(b.MaxD(), 1.0f) << "MaxD 0 reads 1";
    b.SetLen(400000);
    // A position is stored only when it lands in another pixel column: 5999 is still in column 5
    // and leaves 5000 in place, while 6000 reaches column 6.
    b.SetPos(5000);
    EXPECT_EQ(b.Pos(), 5000);
    b.SetPos(5999); // still column 5
    EXPECT_EQ(b.Pos(), 5000);
    b.SetPos(6000);
    EXPECT_EQ(b.Pos(), 6000);

    TNowPlayingBar narrow;
    narrow.resize(0, 40);
    narrow.SetLen(1000);
    narrow.SetPos(900);
    EXPECT_EQ(narrow.Pos(), 0) << "a bar of width 0 never takes a new position";
}

TEST(NowPlayingBar, OnlyStaleStripsAreRebuilt)
{
    TPlayingBarProbe b;
    // Paint once first, so that a strip exists and the differences below count only what each
    // change causes.
    b.repaint();
    const int first = b.RebuildCount();
    ASSERT_GE(first, 1);
    // Returns how many rebuilds one change and the repaint after it cause. The cases run in order
    // on one bar, so each repaint also settles the strip for the next case.
    auto rebuiltBy = [&](const std::function<void()>& change) {
        const int before = b.RebuildCount();
        change();
        b.repaint();
        return b.RebuildCount() - before;
    };
    EXPECT_EQ(rebuiltBy([&] { b.SetPos(b.Pos() + 10000); }), 0);
    EXPECT_EQ(rebuiltBy([&] { b.SetLen(500000); }), 0);
    EXPECT_EQ(rebuiltBy([&] { b.SetMaxD(0.5f); }), 0);
    EXPECT_EQ(rebuiltBy([&] { b.Intro = 3000; }), 0) << "plain fields wait for NeedRedraw";
    EXPECT_EQ(rebuiltBy([&] { b.SetTitle("A"); }), 1);
    EXPECT_EQ(rebuiltBy([&] { b.SetTitle("A"); }), 0) << "the same title";
    EXPECT_EQ(rebuiltBy([&] { b.SetAdditionalTitle("B"); }), 1);
    EXPECT_EQ(rebuiltBy([&] { b.SetVisMode(visWave); }), 1);
    EXPECT_EQ(rebuiltBy([&] { b.NeedRedraw(); }), 1);
    EXPECT_EQ(rebuiltBy([&] { b.resize(300, 40); }), 1);
    // Counted without rebuiltBy: its own repaint would hide whether Clear() had painted by itself.
    const int before = b.RebuildCount();
    b.Clear(); // repaints at once
    EXPECT_EQ(b.RebuildCount(), before + 1);
}

TEST(NowPlayingBar, AccessibleName)
{
    // The name is the label's text and a blank when there is a label, then the title, a full stop,
    // a blank and the additional title. Empty parts keep their punctuation, as in "On air: . ".
    QLabel label("On air:");
    struct Case
    {
        QLabel* TitleLabel;
        QString Title, Additional, Name;
    } cases[] = {
        {nullptr, "A", "", "A. "},
        {nullptr, "A", "next B", "A. next B"},
        {&label, "A", "", "On air: A. "},
        {&label, "", "", "On air: . "},
    };
    for (const Case& c : cases) {
        TNowPlayingBar b;
        b.TitleLabel = c.TitleLabel;
        // Set before the title as well, so that the last call passes a value the bar already
        // holds.
        b.SetAdditionalTitle(c.Additional);
        b.SetTitle(c.Title);
        b.SetAdditionalTitle(c.Additional); // renews the name even for an unchanged title
        EXPECT_EQ(b.accessibleName(), c.Name) << c.Title.toStdString() << "|" << c.Additional.toStdString();
    }
}

bool IsGrey(QRgb c)
{
    return qRed(c) == 77 && qGreen(c) == 77 && qBlue(c) == 77;
}

TEST(NowPlayingBar, MarksStandInTheirColumns)
{
    // Intro counts from the start of the track, MixPoint back from its end: 100000 is 100 columns,
    // so the line stands at 400 - 100 = 300. These are plain fields, so NeedRedraw() has to follow
    // them.
    TPlayingBarProbe b;
    b.Intro = 50000;     // columns 1 .. 50
    b.MixPoint = 100000; // line at 400 - 100
    b.VOPos = 200000;
    b.VOLen = 0;
    b.NeedRedraw();
    b.repaint();
    EXPECT_EQ(b.At(25), qRgb(255, 170, 170)) << "intro";
    EXPECT_EQ(b.At(50), qRgb(255, 170, 170));
    EXPECT_EQ(b.At(51), kBack);
    EXPECT_EQ(b.At(300), qRgb(255, 0, 0)) << "mix point";
    EXPECT_EQ(b.At(299), kBack);
    EXPECT_EQ(b.At(301), kBack);
    // The exact colour is not fixed here, only that it is redder and less green than the strip.
    // The value is kept to compare with the longer voice-overs below.
    const QRgb vo = b.At(200);
    EXPECT_NE(vo, kBack) << "a voice-over of 0 pixels is one pixel wide";
    EXPECT_GT(qRed(vo), 177);
    EXPECT_LT(qGreen(vo), 255);
    EXPECT_EQ(b.At(199), kBack);
    EXPECT_EQ(b.At(201), kBack);

    for (int len : {1000, 5000}) { // 1 pixel, then 5
        b.VOLen = len;
        b.NeedRedraw();
        b.repaint();
        // Length 1000 gives max(1, 2) - 1 = 1 column, the same as length 0. Length 5000 gives
        // max(5, 2) - 1 = 4, so columns 200 to 203 are coloured and 204 is strip again.
        const int width = std::max(len / 1000, 2) - 1;
        EXPECT_EQ(b.At(200), vo);
        EXPECT_EQ(b.At(200 + width - 1), vo) << len;
        EXPECT_EQ(b.At(200 + width), kBack) << len;
    }

    // No NeedRedraw() here: the position is laid over the cached strip, so a repaint is enough.
    // 150000 falls in column 150.
    b.SetPos(150000);
    b.repaint();
    EXPECT_TRUE(IsGrey(b.At(150, 20))) << "position line";
    EXPECT_FALSE(IsGrey(b.At(152, 20)));
    const QRgb played = b.At(100, 20);
    EXPECT_NE(played, kBack) << "the played part is lightened";
    EXPECT_EQ(b.At(170, 20), kBack);

    // Label mode: none of them.
    b.LabelMode = true;
    b.NeedRedraw();
    b.repaint();
    // The columns of the intro, the played part, the position line, the voice-over and the mix
    // point, which all differed from the strip before.
    for (int x : {25, 100, 150, 200, 300})
        EXPECT_EQ(b.At(x, 20), kBack) << x;
    EXPECT_EQ(b.At(150, 20), kBack);
}

TEST(NowPlayingBar, NoPositionOverlayForLengthOne)
{
    // Row 20 is sampled at every twentieth column, where a played part or a position line would
    // show.
    TPlayingBarProbe b;
    b.SetLen(1);
    b.repaint();
    for (int x = 1; x < 399; x += 20)
        EXPECT_EQ(b.At(x, 20), kBack) << x;
}

TEST(NowPlayingBar, WaveformIsScaledByItsPeak)
{
    TPlayingBarProbe b;
    b.SetVisMode(visWave);
    b.repaint(); // empty: nothing but the strip
    EXPECT_EQ(b.At(200, 2), kBack);
    // A square wave of +-64: with MaxD 0 (read as 1) it reaches a quarter of the height
    // from the middle; with MaxD 0.5 it reaches the top edge.
    b.WF.assign(24000, 0);
    // The sign changes every 60 samples, and 24000 samples over 400 columns is 60 per column, so
    // neighbouring columns get opposite peaks.
    for (size_t i = 0; i < b.WF.size(); ++i)
        b.WF[i] = (i / 60) % 2 ? 64 : -64;
    b.NeedRedraw();
    b.repaint();
    // Grabs once per row instead of calling At() for each pixel, which would render the widget up
    // to 360 times. The outer 20 columns on both sides are left out.
    auto rowTouched = [&](int y) {
        const QImage img = b.grab().toImage();
        for (int x = 20; x < 380; ++x)
            if ((img.pixel(x, y) | 0xFF000000u) != kBack)
                return true;
        return false;
    };
    EXPECT_TRUE(rowTouched(10)) << "y = 20 - 64/127 x 20";
    EXPECT_FALSE(rowTouched(5));
    b.SetMaxD(0.5f);
    // SetMaxD() alone does not make the strip stale. At 0.5 the peak is 64 / 127 / 0.5, about 1,
    // so it spans the full 20 pixels from the middle.
    b.NeedRedraw();
    b.repaint();
    EXPECT_TRUE(rowTouched(1));
}

TEST(NowPlayingBar, SpectrumStateAdvancesOncePerRebuild)
{
    TPlayingBarProbe b;
    b.SetVisMode(visSpectrum);
    b.FFT.assign(512, 0.01f);
    b.FFTPeaks.assign(512, 0);
    b.FFTFallOff.assign(512, 0);
    b.FFTPeakStay.assign(512, 0);
    b.repaint();
    // 39 is the bottom row of a 40 pixel bar: 39 x 0.01 x 20 = 7.8, cut to 7.
    const int v = int(39 * 0.01f * 20); // bottom x value x 20
    EXPECT_EQ(b.FFTPeaks[0], v);
    EXPECT_EQ(b.FFTFallOff[0], v);
    EXPECT_EQ(b.FFTPeakStay[0], 8);
    // Bins stop at the first x beyond W - 2: x = i x 5 + 1.
    EXPECT_EQ(b.FFTPeaks[79], v);
    EXPECT_EQ(b.FFTPeaks[80], 0);
    std::fill(b.FFT.begin(), b.FFT.end(), 0.0f);
    b.repaint();
    EXPECT_EQ(b.FFTPeakStay[0], 8) << "no rebuild, no step";
    // One rebuild with silent input: the hold counter drops from 8 to 7 and the peak stays up,
    // while the bar goes straight to 0.
    b.NeedRedraw();
    b.repaint();
    EXPECT_EQ(b.FFTPeakStay[0], 7);
    EXPECT_EQ(b.FFTPeaks[0], v);
    EXPECT_EQ(b.FFTFallOff[0], 0) << "the bar fell to the new value";

    // Arrays shorter than FFT: the loop stops at the shortest.
    b.FFT.assign(512, 0.01f);
    // The rebuild before left FFTFallOff at 0, so a 0 in bin 3 shows that the loop stopped at the
    // three peaks, while bin 2 rises to 7 again.
    b.FFTPeaks.assign(3, 0);
    b.NeedRedraw();
    b.repaint();
    EXPECT_EQ(b.FFTPeaks.size(), 3u);
    EXPECT_EQ(b.FFTFallOff[3], 0) << "bin 3 not touched";
    EXPECT_EQ(b.FFTFallOff[2], v);
}

TEST(NowPlayingBar, ClearAndReset)
{
    TPlayingBarProbe b;
    b.Intro = b.Outro = b.FadeOut = b.MixPoint = 10;
    b.VOPos = b.VOLen = 10;
    b.SetTitle("T");
    b.SetHint("H");
    b.SetPos(20000);
    b.WF.assign(4, 5);
    b.FFT.assign(2, 1.0f);
    b.FFTPeaks.assign(2, 3);
    // Clear() empties marks, titles and hint but keeps the position and the sample arrays. Reset()
    // then zeroes the arrays' contents and keeps their sizes, which the vector comparisons check
    // too.
    b.Clear();
    EXPECT_EQ(b.Intro + b.Outro + b.FadeOut + b.MixPoint + b.VOLen, 0);
    EXPECT_EQ(b.VOPos, 0);
    EXPECT_TRUE(b.Title().isEmpty());
    EXPECT_TRUE(b.Hint().isEmpty());
    EXPECT_EQ(b.Pos(), 20000);
    EXPECT_EQ(b.WF[0], 5);
    b.Reset();
    EXPECT_EQ(b.WF, std::vector<int8_t>(4, 0));
    EXPECT_EQ(b.FFT, std::vector<float>(2, 0.0f));
    EXPECT_EQ(b.FFTPeaks, std::vector<int32_t>(2, 0));
}

TEST(NowPlayingBar, MissingFaceFallsBackInTheControlsFont)
{
    TPlayingBarProbe b;
    QFont f = b.font();
    f.setFamily("No Such Face 4711");
    b.setFont(f);
    b.SetTitle("Title");
    b.repaint();
    // The fallback is read back from the widget's own font, so it must be set on the control and
    // not just used while painting.
    EXPECT_EQ(b.font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

TEST(NowPlayingBar, ClickAndChildren)
{
    TPlayingBarProbe b;
    int clicks = 0;
    b.OnClick = [&](TNowPlayingBar* s) {
        EXPECT_EQ(s, &b);
        ++clicks;
    };
    // Declared after b, so it is destroyed first and leaves b's child list. In the other order b
    // would delete an object on the stack.
    QLabel child("child", &b);
    child.show();
    EXPECT_EQ(child.parentWidget(), &b);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 20), QPointF(300, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(300, 20), QPointF(300, 20), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Sent straight to the bar, so no hit test picks the receiver and the child cannot take the
    // click.
    QApplication::sendEvent(&b, &press);
    QApplication::sendEvent(&b, &release);
    EXPECT_EQ(clicks, 1);
}

TEST(NowPlayingBar, Screen)
{
    QWidget w;
    w.setStyleSheet("background: #e8e8e8");
    auto* layout = new QVBoxLayout(&w);
    // The window owns each bar through its parent, so the returned pointers stay valid as long as
    // w.
    auto make = [&](const QString& title) {
        auto* b = new TNowPlayingBar(&w);
        b->setFixedSize(560, 44);
        QFont f = b->font();
        f.setPointSize(10);
        b->setFont(f);
        b->SetLen(240000);
        b->SetTitle(title);
        layout->addWidget(b);
        return b;
    };
    TNowPlayingBar* wave = make("Artist - A track with its waveform");
    wave->Intro = 12000;
    wave->Outro = 15000;
    wave->FadeOut = 8000;
    wave->MixPoint = 5000;
    wave->VOPos = 100000;
    wave->VOLen = 9000;
    wave->SetVisMode(visWave);
    wave->WF.resize(20000);
    // The envelope swings between 30 and 100, which fits int8_t. The loudest sample is 100 / 127,
    // about 0.79, so a MaxD of 0.8 nearly fills the height.
    for (size_t i = 0; i < wave->WF.size(); ++i)
        wave->WF[i] = int8_t(std::lround(100 * std::sin(i * 0.37) * (0.3 + 0.7 * std::fabs(std::sin(i / 900.0)))));
    wave->SetMaxD(0.8f);
    wave->SetPos(90000);
    TNowPlayingBar* spectrum = make("Spectrum");
    spectrum->SetVisMode(visSpectrum);
    for (int i = 0; i < 120; ++i) {
        spectrum->FFT.push_back(float(0.12 * std::exp(-i / 25.0) * (0.6 + 0.4 * std::fabs(std::sin(i * 0.7)))));
    }
    // As long as FFT, because the drawing loop stops at the shortest of the four arrays.
    spectrum->FFTPeaks.assign(120, 0);
    spectrum->FFTFallOff.assign(120, 0);
    spectrum->FFTPeakStay.assign(120, 0);
    spectrum->SetPos(60000);
    TNowPlayingBar* label = make("Next: label mode");
    label->LabelMode = true;
    label->Intro = 12000;
    label->SetPos(60000);
    ASSERT_TRUE(ShowExposed(&w));
    EXPECT_TRUE(SavePaintScreen(&w, "nowplaying_bar"));
}

} // namespace
