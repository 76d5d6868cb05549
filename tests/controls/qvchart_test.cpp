// The line chart, checked on its recorded drawing calls and on sampled pixels: the
// axes and their labels, gaps in the series, clipping, the hint, and the charts of
// one value and of a top of 0.
#include "controls/qv_gdipcolor.h"
#include "controls/qvchart.h"
#include "paint_recorder.h"
#include "paint_screens.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Three colours that share no tint, so a recorded call can be told by its pen alone: blue is the
// grid, black the axes and ticks, green series 0.
const TColor kGrid = RGBColor(0, 0, 255), kFrame = RGBColor(0, 0, 0), kSeries0 = RGBColor(0, 160, 0);

// W 235, H 120: the plot's bottom PH is 100, the x of index i of N is 35 + 199 i / (N - 1).
struct Chart : TQVChart
{
    // Data[L][i] is value i of series L, and -1 marks a gap.
    std::vector<std::vector<int>> Data;
    explicit Chart(std::vector<std::vector<int>> AData = {}, int AMaxY = 10) : Data(std::move(AData))
    {
        resize(235, 120);
        Color = RGBColor(220, 220, 220);
        SetBackColor(RGBColor(255, 255, 255));
        SetFrameColor(kFrame);
        SetLineColor(kGrid);
        SetMaxY(AMaxY);
        SetLineWidth(1);
        SetFirstLineWidth(1);
        SetLastLineWidth(1);
        SetLineCount(int(Data.size()));
        // The count comes from series 0, and the handler below indexes without a check, so the
        // other series must be at least as long as the first.
        ValueCount = Data.empty() ? 0 : int(Data[0].size());
        OnGetData = [this](int L, int i, int& v) { v = Data[size_t(L)][size_t(i)]; };
        // Series 1 and up share one red, so a search for kSeries0 finds calls of series 0 and no
        // others.
        OnGetSeriesColor = [](int L, TColor& c) { c = L == 0 ? kSeries0 : RGBColor(200, 0, 0); };
    }
    // Draws straight into a recorder of the widget's size, without showing it. The inner scope
    // ends the painter before the calls are read. A run also refreshes TicksX(), which some tests
    // rely on.
    std::vector<TRecordedCall> Record()
    {
        TRecordingDevice dev(width(), height());
        {
            QPainter p(&dev);
            Draw(p);
        }
        return dev.Calls();
    }
    // Texts in the order they are drawn, from a recording of its own. The y labels come first,
    // from the bottom up, and the x labels after them.
    QStringList Texts()
    {
        QStringList r;
        for (const TRecordedCall& c : Record())
            if (c.Kind == TRecordedCall::Text)
                r << c.Str;
        return r;
    }
};

// GdipColor turns the TColor into the form the recorder stores, so the pens compare equal only
// after that conversion.
std::vector<TRecordedCall> Of(const std::vector<TRecordedCall>& calls, TRecordedCall::TKind k, TColor pen)
{
    std::vector<TRecordedCall> r;
    for (const TRecordedCall& c : calls)
        if (c.Kind == k && c.Pen == GdipColor(pen))
            r.push_back(c);
    return r;
}

// Ticks below the plot: lines from (x, 100) to (x, 104).
std::vector<double> XTicks(const std::vector<TRecordedCall>& calls)
{
    std::vector<double> r;
    // The frame's own lines use the same pen. The exact y of both ends singles out the ticks, and
    // ties this helper to the height of 120.
    for (const TRecordedCall& c : Of(calls, TRecordedCall::Line, kFrame))
        if (c.Points[0].y() == 100 && c.Points[1].y() == 104)
            r.push_back(c.Points[0].x());
    return r;
}

// Vertical grid lines.
std::vector<double> XGrid(const std::vector<TRecordedCall>& calls)
{
    std::vector<double> r;
    // Equal x at both ends means vertical. The y axis's grid lines share the pen but run level, so
    // they drop out here.
    for (const TRecordedCall& c : Of(calls, TRecordedCall::Line, kGrid))
        if (c.Points[0].x() == c.Points[1].x())
            r.push_back(c.Points[0].x());
    return r;
}

TEST(Chart, TooSmallPaintsNothing)
{
    Chart c({{1, 2}});
    // Either side alone is enough to stop the painting: 35 is where the plot starts from the left,
    // and 20 is the strip below it (120 - 100).
    for (QSize s : {QSize(35, 100), QSize(100, 20)}) {
        c.resize(s);
        EXPECT_TRUE(c.Render().isNull()) << s.width() << "x" << s.height();
        EXPECT_TRUE(c.Record().empty());
    }
    // One pixel more each way is the smallest size that gives an image.
    c.resize(36, 21);
    EXPECT_FALSE(c.Render().isNull());
}

TEST(Chart, YLabels)
{
    struct Case
    {
        int MaxY;
        // The labels stand a fifth of the top apart and stop short of the top itself: 25 gives
        // steps of 5 up to 20, 15 gives steps of 3 up to 12. A top of 0 or below leaves the single
        // label 0.
        QStringList Labels;
    } cases[] = {{25, {"0", "5", "10", "15", "20"}}, {15, {"0", "3", "6", "9", "12"}}, {0, {"0"}}, {-5, {"0"}}};
    for (const Case& k : cases) {
        Chart c({}, k.MaxY); // ValueCount 0: only the y axis
        EXPECT_EQ(c.Texts(), k.Labels) << k.MaxY;
        const auto calls = c.Record();
        EXPECT_TRUE(XTicks(calls).empty());
        int grid = 0;
        // Counts the level grid lines by adding the comparison as 0 or 1. There must be one for
        // each label.
        for (const TRecordedCall& l : Of(calls, TRecordedCall::Line, kGrid))
            grid += l.Points[0].y() == l.Points[1].y();
        EXPECT_EQ(grid, k.Labels.size()) << k.MaxY;
    }
}

TEST(Chart, XLabelsSkipOverlapsButKeepGridLinesAndTheLast)
{
    // Eleven values put the indexes 19.9 pixels apart, too close for labels such as "10:00" to
    // stand side by side.
    Chart c({std::vector<int>(11, 3)});
    c.OnGetLabel = [](int i, QString& t) { t = QString("%1:00").arg(10 + i); };
    const auto calls = c.Record();
    const std::vector<double> ticks = XTicks(calls);
    // The default top of 10 draws five y labels first (0, 2, 4, 6, 8). Skipping them leaves the x
    // labels.
    QStringList labels = c.Texts().mid(5);
    ASSERT_EQ(labels.size(), int(ticks.size())) << "each drawn label has its tick";
    EXPECT_LT(ticks.size(), 11u) << "overlapping labels are skipped";
    EXPECT_EQ(ticks.front(), 35);
    EXPECT_EQ(ticks.back(), 234) << "the last always";
    EXPECT_EQ(labels.front(), "10:00");
    EXPECT_EQ(labels.back(), "20:00");
    // The positions are cut to whole pixels: index 1 lies at 35 + 19.9 = 54.9 and is drawn at 54.
    // The two ends, 35 and 234, have no grid line.
    EXPECT_EQ(XGrid(calls), (std::vector<double>{54, 74, 94, 114, 134, 154, 174, 194, 214}));
    // TicksX keeps the position of every index, including those whose label was skipped, because
    // the hint looks up the mouse there.
    EXPECT_EQ(c.TicksX(), (std::vector<int>{35, 54, 74, 94, 114, 134, 154, 174, 194, 214, 234}));
}

TEST(Chart, GapsSplitTheLines)
{
    struct Case
    {
        std::vector<int> Values;
        // One square for each value that is not -1. A value between two gaps still gets its
        // square.
        size_t Squares;
        // A line needs two neighbouring values. So 5 -1 6 -1 7 has three squares and no run, while
        // 5 -1 7 8 has one run of 2 points.
        std::vector<size_t> Runs; // points of each polyline
    } cases[] = {
        {{5, -1, 7, 8}, 3, {2}},
        {{1, 2, 5, 6, -1}, 4, {4}},
        {{5, -1, 6, -1, 7}, 3, {}},
        {{-1, -1}, 0, {}},
    };
    for (const Case& k : cases) {
        Chart c({k.Values});
        const auto calls = c.Record();
        const auto squares = Of(calls, TRecordedCall::Rect, kSeries0);
        EXPECT_EQ(squares.size(), k.Squares);
        for (const TRecordedCall& s : squares) {
            EXPECT_EQ(s.Box.size(), QSizeF(2, 2));
            EXPECT_TRUE(s.Antialiased);
        }
        std::vector<size_t> runs;
        for (const TRecordedCall& l : Of(calls, TRecordedCall::Polyline, kSeries0))
            runs.push_back(size_t(l.Points.size()));
        EXPECT_EQ(runs, k.Runs) << k.Values.size();
    }
    // 5 -1 7 8: the line joins 7 and 8, at x 35 + 200 x 2/3 and the right edge's W - 2.
    Chart c({{5, -1, 7, 8}});
    // Points is copied out of the temporary vector, so it outlives it; at(0) throws if no line was
    // drawn. With a top of 10 a value is worth 10 pixels, so 7 lies at 100 - 70 = 30 and 8 at 20.
    const auto line = Of(c.Record(), TRecordedCall::Polyline, kSeries0).at(0).Points;
    // The series spread over 200 pixels where the ticks use 199, hence a fraction here instead of
    // a whole pixel. The last point is held at 233, not 235.
    EXPECT_NEAR(line[0].x(), 35 + 200.0 * 2 / 3, 1e-9);
    EXPECT_EQ(line[0].y(), 30);
    EXPECT_EQ(line[1], QPointF(233, 20));
}

TEST(Chart, SeriesOrderAndWidths)
{
    Chart c({{1, 2}, {3, 4}, {5, 6}});
    c.SetLineWidth(2);
    c.SetFirstLineWidth(3);
    c.SetLastLineWidth(1);
    std::vector<double> widths;
    for (const TRecordedCall& l : c.Record())
        if (l.Kind == TRecordedCall::Polyline)
            widths.push_back(l.PenWidth);
    // Drawing runs from the last series to the first, so series 0 is not covered by the others.
    // Width 1 belongs to the last series, 2 to the middle one and 3 to the first.
    EXPECT_EQ(widths, (std::vector<double>{1, 2, 3})) << "the last series first, series 0 on top";
    Chart one({{1, 2}});
    one.SetFirstLineWidth(3);
    one.SetLastLineWidth(4);
    // A lone series is both the first and the last, and then the last series' width of 4 wins over
    // the first's 3.
    EXPECT_EQ(Of(one.Record(), TRecordedCall::Polyline, kSeries0).at(0).PenWidth, 4);
    one.OnGetData = nullptr;
    EXPECT_TRUE(Of(one.Record(), TRecordedCall::Rect, kSeries0).empty()) << "no data handler, no series";
}

TEST(Chart, OneValueAndATopOfZero)
{
    // With one value the spacing would divide by N - 1 = 0. The value goes to the right end
    // instead, at W - 2 = 233.
    Chart one(std::vector<std::vector<int>>{{4}});
    one.OnGetLabel = [](int, QString& t) { t = "now"; };
    const auto calls = one.Record();
    EXPECT_EQ(XTicks(calls), (std::vector<double>{233}));
    EXPECT_EQ(one.TicksX(), (std::vector<int>{233}));
    EXPECT_TRUE(one.Texts().contains("now"));
    const auto sq = Of(calls, TRecordedCall::Rect, kSeries0);
    ASSERT_EQ(sq.size(), 1u);
    // The square is 2 wide around the point (233, 60), as 4 lies at 100 - 40, so its corner is one
    // pixel up and left of that.
    EXPECT_EQ(sq[0].Box.topLeft(), QPointF(232, 59));

    // With a top of 0 the scale has no height to divide by, yet the zeros must still get a place
    // near the bottom.
    Chart flat({{0, 0, 0}}, 0);
    for (const TRecordedCall& s : Of(flat.Record(), TRecordedCall::Rect, kSeries0))
        EXPECT_EQ(s.Box.top(), 97) << "on the bottom line, as 0 lies";
}

TEST(Chart, ValuesAboveTheTopAreClipped)
{
    // Unclipped, 20 on a scale of 10 would lie at y -100, so the line leaves the plot through its
    // top at about x 100.
    Chart c({{5, 20}});
    ASSERT_TRUE(ShowExposed(&c));
    const QImage img = c.Render();
    // Looks for a greenish pixel between the left axis and the right end. The margin of 40 lets
    // antialiased edges count: half series, half white is about (127, 207, 127). Blue grid lines,
    // the black frame and white do not pass.
    auto rowHasSeries = [&](int y) {
        for (int x = 36; x < 233; ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.green() > p.red() + 40 && p.green() > p.blue() + 40)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(rowHasSeries(0)) << "the frame stays";
    EXPECT_TRUE(rowHasSeries(2));
}

TEST(Chart, HintFollowsSeriesZero)
{
    Chart c({{5, -1, 7}});
    ASSERT_TRUE(ShowExposed(&c));
    c.Record(); // the ticks of a paint
    // Sends the move straight to the widget, so the real mouse pointer plays no part.
    auto move = [&](int x, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), c.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&c, &e);
    };
    move(38, 50); // within 5 of index 0 at 35
    EXPECT_TRUE(c.Hint().Visible);
    EXPECT_EQ(c.Hint().Text, "5");
    const auto calls = c.Record();
    EXPECT_TRUE(c.Texts().contains("5"));
    bool box = false;
    // The box starts at the mouse's x and ends at its y: 50 less the height of 15 gives 35. The
    // white brush tells it from the squares of the series.
    for (const TRecordedCall& r : calls)
        box |= r.Kind == TRecordedCall::Rect && r.Box == QRectF(38, 35, 30, 15) && r.Brush == QColor(Qt::white);
    EXPECT_TRUE(box);
    move(134, 50); // index 1 holds -1
    EXPECT_FALSE(c.Hint().Visible);
    // 230 is 4 pixels from the tick at 234. A box 30 wide starting there would end at 260, beyond
    // the width of 235, so it is moved back to 205.
    move(230, 50); // index 2, the box kept inside: its left at W - 30
    EXPECT_EQ(c.Hint().Text, "7");
    bool inside = false;
    for (const TRecordedCall& r : c.Record())
        inside |= r.Kind == TRecordedCall::Rect && r.Box == QRectF(205, 35, 30, 15);
    EXPECT_TRUE(inside);
    // The nearest ticks, 35 and 134, are 55 and 44 pixels away, well outside the reach of 5.
    move(90, 50); // no index near
    EXPECT_FALSE(c.Hint().Visible);
}

TEST(Chart, Screen)
{
    std::vector<std::vector<int>> data(3, std::vector<int>(48));
    // The waves stay below the top of 40: series 0 runs between 8 and 36, series 1 between 6 and
    // 18. Series 2 loses three values in every 17, which shows repeated gaps.
    for (int i = 0; i < 48; ++i) {
        data[0][size_t(i)] = int(22 + 14 * std::sin(i / 7.0));
        data[1][size_t(i)] = int(12 + 6 * std::cos(i / 5.0));
        data[2][size_t(i)] = i % 17 < 3 ? -1 : int(5 + 3 * std::sin(i / 3.0));
    }
    // A gap in the thickest line as well. It ends before index 30, where the hint is placed below,
    // since a -1 there would hide the hint.
    for (int i = 20; i < 24; ++i)
        data[0][size_t(i)] = -1;
    Chart c(data, 40);
    c.resize(640, 240);
    c.Color = RGBColor(240, 240, 240);
    c.SetBackColor(RGBColor(255, 255, 255));
    c.SetFrameColor(RGBColor(120, 120, 120));
    c.SetLineColor(RGBColor(225, 225, 225));
    c.SetFirstLineWidth(2);
    c.SetLineWidth(1);
    c.SetLastLineWidth(1);
    c.OnGetLabel = [](int i, QString& t) {
        // Two values an hour: index 30 reads 15:00 and index 47 reads 23:30.
        t = QString("%1:%2").arg(i / 2, 2, 10, QChar('0')).arg(i % 2 ? "30" : "00");
    };
    c.OnGetSeriesColor = [](int L, TColor& col) {
        const TColor colours[] = {RGBColor(0, 120, 215), RGBColor(230, 120, 0), RGBColor(90, 160, 60)};
        col = colours[L];
    };
    ASSERT_TRUE(ShowExposed(&c));
    // TicksX must hold the positions for the new width of 640 before the mouse event below is
    // aimed at index 30.
    c.Record();
    QMouseEvent e(QEvent::MouseMove, QPointF(c.TicksX()[30], 120), c.mapToGlobal(QPointF(c.TicksX()[30], 120)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &e);
    EXPECT_TRUE(SavePaintScreen(&c, "chart"));
}

} // namespace
