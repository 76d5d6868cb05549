// The stereo level meter: target heights, the fall per paint, the latched over-range
// flag, the scale's labels and 0 dB mark, and the levels no meter should ever see.
#include "controls/qv_gdipcolor.h"
#include "controls/qvlevelgraph.h"
#include "foundation/qv_utils_forms.h"
#include "paint_recorder.h"
#include "paint_screens.h"

#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A near-black that nothing else in these tests is given, so the lines between the segments can be
// counted by their pen.
const TColor kSegments = RGBColor(1, 2, 3);

// 48 x 300 at 96 dpi: m 5, q 3, h 287, d 19, b 10.
struct Meter : TQVLevelGraph2
{
    // The size and a font set in pixels are fixed here because the expected heights and label
    // positions depend on both.
    Meter()
    {
        resize(48, 300);
        LevelFrameColor = kSegments;
        QFont f = font();
        f.setPixelSize(10);
        setFont(f);
    }
    // A paint is not a plain look at the meter: it also moves a falling bar down by one step. An
    // extra call in a test therefore changes what the next one sees.
    std::vector<TRecordedCall> Paint()
    {
        TRecordingDevice dev(width(), height());
        QPainter p(&dev);
        Draw(p);
        p.end();
        return dev.Calls();
    }
    // The lit fill of the left bar: the second rectangle at x 5, 10 wide (the first is
    // the dim background); null when nothing is lit.
    QRectF LitRect(const std::vector<TRecordedCall>& calls)
    {
        // The count goes up only when the kind, x and width have matched, as ++seen stands last in
        // the condition. It relies on the background being drawn before the lit part.
        int seen = 0;
        for (const TRecordedCall& c : calls)
            if (c.Kind == TRecordedCall::Rect && c.Box.x() == 5 && c.Box.width() == 10 && ++seen == 2)
                return c.Box;
        return {};
    }
    QStringList Labels(const std::vector<TRecordedCall>& calls)
    {
        QStringList r;
        for (const TRecordedCall& c : calls)
            if (c.Kind == TRecordedCall::Text)
                r << c.Str;
        return r;
    }
};

TEST(LevelMeter, Geometry)
{
    // The pixel numbers in this file hold at 96 dpi only, so the test stops here on any other
    // screen.
    ASSERT_EQ(GetCurrentMonitorPPI(), 96);
    Meter m;
    // 287 is what remains of the height of 300 after two margins of 5 and a further 3.
    EXPECT_EQ(m.BarHeight(), 287);
    EXPECT_EQ(m.FallStep(), 19);
    EXPECT_EQ(m.Margin(), 5);
}

TEST(LevelMeter, FullScaleAndAbove)
{
    Meter m;
    // Exactly 1.0 fills the bar without raising the flag. It takes a level above 1.0, and the bar
    // cannot grow further then.
    m.SetLevelL(1.0f);
    EXPECT_EQ(m.LitRect(m.Paint()), QRectF(5, 5, 10, 287));
    EXPECT_FALSE(m.HitTopLevel);
    m.SetLevelL(1.01f);
    EXPECT_EQ(m.LitRect(m.Paint()), QRectF(5, 5, 10, 287));
    EXPECT_TRUE(m.HitTopLevel);
    // The low level would not raise the flag by itself, so finding it still set shows that
    // painting does not clear it.
    m.SetLevelL(0.1f);
    m.Paint();
    EXPECT_TRUE(m.HitTopLevel) << "latched";
}

TEST(LevelMeter, HalfScaleIsCutToWholeSteps)
{
    Meter m;
    m.SetLevelL(0.5f);
    // 0.5 is about -6.02 dB, which is 0.2007 of the scale's 30 dB down from the top. That is 57.6
    // pixels, rounded to 58, which leaves 229 lit.
    const int h = 287, t = h - int(std::nearbyint(0.2007 * h)); // 229
    const auto calls = m.Paint();
    // LitLeft gives the height before it is cut to segments. Only the drawn rectangle is moved to
    // a boundary.
    EXPECT_EQ(m.LitLeft(), t);
    // 58 / 3 * 3 in whole numbers is 57, so the segmented bar is drawn 230 high, one pixel more
    // than its target.
    const int u = (h - t) / 3 * 3; // 57: the lit part reaches up to the step boundary
    EXPECT_EQ(m.LitRect(calls), QRectF(5, 5 + u, 10, h - u));
    // Smooth bars skip the cut and show the 229 pixels as they are.
    m.SetSmoothLevel(true);
    EXPECT_EQ(m.LitRect(m.Paint()), QRectF(5, 5 + h - t, 10, t));
}

TEST(LevelMeter, FallsByAStepPerPaintUntilEmpty)
{
    Meter m;
    // Without this the drawn heights would snap to multiples of the segment pitch and hide the
    // even steps of 19.
    m.SetSmoothLevel(true);
    m.SetLevelL(1.0f);
    m.Paint();
    m.SetLevelL(0);
    int paints = 0;
    // 15 falls of 19 take 285 of the 287 pixels, and the 16th takes the last 2. The height must
    // stop at 0 and not go to -17.
    for (int shown = 287; shown > 0; shown -= 19) {
        EXPECT_EQ(m.LitRect(m.Paint()).height(), std::max(0, shown - 19)) << paints;
        ++paints;
    }
    EXPECT_EQ(paints, 16);
    EXPECT_TRUE(m.LitRect(m.Paint()).isNull());
    EXPECT_LT(m.LitLeft(), 0) << "silence aims slightly below the bottom";
}

TEST(LevelMeter, ResetEmptiesTheBarsAtTheNextPaint)
{
    Meter m;
    m.SetLevelL(1.2f);
    m.SetLevelR(1.0f);
    m.Paint();
    // Reset drops the shown bars at once, with no gradual fall, but leaves the level that was set
    // and the over-range flag as they were.
    m.Reset();
    const auto calls = m.Paint();
    EXPECT_TRUE(m.LitRect(calls).isNull());
    EXPECT_LE(m.LitRight(), 0);
    EXPECT_EQ(m.LevelL(), 1.2f);
    EXPECT_TRUE(m.HitTopLevel);
}

TEST(LevelMeter, SegmentLinesUnlessSmooth)
{
    Meter m;
    auto segments = [&] {
        int n = 0;
        for (const TRecordedCall& c : m.Paint())
            n += c.Kind == TRecordedCall::Line && c.Pen == GdipColor(kSegments);
        return n;
    };
    const int rows = segments();
    // 287 / 3 gives about 95 rows a bar, so both bars together must pass 180 with some room to
    // spare.
    EXPECT_GT(rows, 2 * 90) << "one line per pitch of 3 on each bar";
    m.SetSmoothLevel(true);
    EXPECT_EQ(segments(), 0);
}

TEST(LevelMeter, ScaleLabelsAndTheZeroMark)
{
    Meter m;
    QStringList labels = m.Labels(m.Paint());
    ASSERT_FALSE(labels.isEmpty());
    // Going down the scale, without signs, each label more than 1.5 text heights below
    // the one before, as far as 30.
    const std::vector<TRecordedCall> calls0 = m.Paint();
    std::vector<double> baselines;
    for (const TRecordedCall& c : calls0)
        if (c.Kind == TRecordedCall::Text)
            baselines.push_back(c.Points[0].y());
    // The height of a digit plus 2. The gaps between labels are measured in this unit, so the test
    // does not depend on which font is installed.
    const int T = int(QFontMetricsF(m.font()).boundingRect("1").height()) + 2;
    ASSERT_GT(labels.size(), 4);
    EXPECT_EQ(labels.front(), "0");
    // The scale ends at 30, but the lowest label may be one of those left out for lack of room.
    EXPECT_GE(labels.back().toInt(), 27);
    for (int i = 1; i < labels.size(); ++i) {
        // The labels have no minus sign, so going down the scale the numbers grow.
        EXPECT_GE(labels[i].toInt() - labels[i - 1].toInt(), 2) << "crowded labels are left out";
        EXPECT_GT(baselines[size_t(i)] - baselines[size_t(i - 1)], 1.5 * T) << i;
    }
    // Collects the lines of one colour, ends in drawing order. The mark is lime or red, so asking
    // for both colours shows its state.
    auto zeroMarks = [&](const std::vector<TRecordedCall>& calls, QColor colour) {
        std::vector<QLineF> r;
        for (const TRecordedCall& c : calls)
            if (c.Kind == TRecordedCall::Line && c.Pen == colour)
                r.emplace_back(c.Points[0], c.Points[1]);
        return r;
    };
    const QColor lime(0, 255, 0), red(255, 0, 0);
    EXPECT_TRUE(zeroMarks(m.Paint(), lime).empty()) << "no mark at a top of 0 dB";

    m.SetMax_dB(3);
    auto calls = m.Paint();
    labels = m.Labels(calls);
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels[0], "3");
    EXPECT_EQ(labels[1], "0");
    // The scale now spans 33 dB, from 3 down to -30, so 0 dB lies 3/33 of 287 = 26 pixels down.
    // Cut to a segment that is 24, and 3 more gives 27.
    const int y0 = int(std::nearbyint(3.0 * 287 / 33)) / 3 * 3 + 3; // 27
    // The two marks mirror each other in the width of 48: 4 and 15 on the left become 47 - 4 = 43
    // and 47 - 15 = 32 on the right.
    EXPECT_EQ(zeroMarks(calls, lime), (std::vector<QLineF>{QLineF(4, y0, 15, y0), QLineF(43, y0, 32, y0)}));
    // 1.5 is about 3.5 dB, over the top of 3. Only the right channel is too loud, yet both marks
    // turn red.
    m.SetLevelR(1.5f);
    calls = m.Paint();
    EXPECT_TRUE(zeroMarks(calls, lime).empty());
    EXPECT_EQ(zeroMarks(calls, red).size(), 2u);
}

TEST(LevelMeter, ScaleOfNoSpan)
{
    for (int top : {0, 3, -10}) {
        Meter m;
        // Top and bottom are equal, so a height taken as a share of the span would divide by zero.
        // The meter becomes a switch instead: full from the top level up, empty below it.
        m.SetBottom_dB(top);
        m.SetMax_dB(top);
        // The extra 0.1% keeps the level above the top when it is cut to a whole number below.
        // TargetHeight works in units where 32768 stands for 1.0.
        const float atTop = float(std::pow(10.0, top / 20.0)) * 1.001f;
        EXPECT_EQ(m.TargetHeight(int(atTop * 32768)), m.BarHeight()) << top;
        // 1% less brings the level to about 0.991 of the top, which must already give an empty
        // bar.
        EXPECT_EQ(m.TargetHeight(int(atTop * 32768 * 0.99)), 0) << top;
        EXPECT_EQ(m.TargetHeight(0), 0);
        m.SetLevelL(atTop);
        const auto calls = m.Paint();
        EXPECT_EQ(m.Labels(calls), QStringList{QString::number(std::abs(top))});
        EXPECT_EQ(m.LitRect(calls), QRectF(5, 5, 10, 287));
    }
}

TEST(LevelMeter, LevelsNoMeterShouldSee)
{
    struct Case
    {
        float Level;
        // Lit is whether the bar shows anything, Over whether the flag is raised. NaN compares
        // false with every number and must count as silence. 65536 times 32768 is 2147483648, one
        // more than a 32-bit int can hold, so the level has to be limited before it is converted.
        bool Lit, Over;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), false, false}, {-0.5f, false, false},
        {-std::numeric_limits<float>::infinity(), false, false}, {1e30f, true, true},
        {std::numeric_limits<float>::infinity(), true, true},    {65536.0f, true, true},
    };
    for (const Case& c : cases) {
        // A new meter for each level, since the flag stays set and a lit bar falls slowly from one
        // case into the next.
        Meter m;
        m.SetLevelL(c.Level);
        const auto calls = m.Paint();
        EXPECT_EQ(!m.LitRect(calls).isNull(), c.Lit) << c.Level;
        EXPECT_EQ(m.HitTopLevel, c.Over) << c.Level;
    }
}

TEST(LevelMeter, Screen)
{
    QWidget w;
    w.setStyleSheet("background: #303030");
    auto* layout = new QHBoxLayout(&w);
    struct Kind
    {
        int Max;
        bool Smooth;
        float L, R;
        bool Over;
    } kinds[] = {{0, false, 0.8f, 0.4f, false},
                 {0, true, 0.5f, 0.9f, false},
                 {3, false, 0.7f, 0.6f, false},
                 {3, true, 1.3f, 0.95f, true}};
    for (const Kind& k : kinds) {
        // The window owns the meters as its children and deletes them. The fixed size keeps the
        // layout from stretching them.
        auto* m = new TQVLevelGraph2(&w);
        m->setFixedSize(48, 300);
        m->BackColor = RGBColor(48, 48, 48);
        m->FrameColor = RGBColor(90, 90, 90);
        m->LevelFrameColor = RGBColor(20, 20, 20);
        m->FontColor = RGBColor(230, 230, 230);
        m->BackgroundLevelIntensity = 90;
        m->SetMax_dB(k.Max);
        m->SetSmoothLevel(k.Smooth);
        m->SetLevelL(k.L);
        m->SetLevelR(k.R);
        layout->addWidget(m);
    }
    ASSERT_TRUE(ShowExposed(&w));
    EXPECT_TRUE(SavePaintScreen(&w, "level_meter"));
}

} // namespace
