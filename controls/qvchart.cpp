// The line chart: axes and grid without anti-aliasing, series and hint with it.
#include "controls/qvchart.h"

#include "controls/qv_gdipcolor.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// The strips kept free for the y labels on the left and the x labels below. The literals 36 and 21
// further down are these plus one, for the frame line, so they must change together.
constexpr int kLeft = 35, kBottom = 20;
}

TQVChart::TQVChart(QWidget* AParent) : QWidget(AParent)
{
    // Without tracking, Qt reports mouse moves only while a button is held, and the hint would not
    // follow a plain hover.
    setMouseTracking(true);
}

template <typename T> void TQVChart::SetAndRepaint(T& AField, T AValue)
{
    if (AField == AValue)
        return;
    AField = AValue;
    update();
}

void TQVChart::SetLineCount(int AValue)
{
    SetAndRepaint(FLineCount, AValue);
}
void TQVChart::SetBackColor(TColor AValue)
{
    SetAndRepaint(FBackColor, AValue);
}
void TQVChart::SetFrameColor(TColor AValue)
{
    SetAndRepaint(FFrameColor, AValue);
}
void TQVChart::SetLineColor(TColor AValue)
{
    SetAndRepaint(FLineColor, AValue);
}
void TQVChart::SetMaxY(int AValue)
{
    SetAndRepaint(FMaxY, AValue);
}
void TQVChart::SetLineWidth(int AValue)
{
    SetAndRepaint(FLineWidth, AValue);
}
void TQVChart::SetFirstLineWidth(int AValue)
{
    SetAndRepaint(FFirstLineWidth, AValue);
}
void TQVChart::SetLastLineWidth(int AValue)
{
    SetAndRepaint(FLastLineWidth, AValue);
}

QImage TQVChart::Render()
{
    // The same size test as in Draw, made here before an image is allocated; paintEvent takes the
    // null image as nothing to draw.
    if (height() <= kBottom || width() <= kLeft)
        return QImage();
    QImage img = OffscreenImage(this);
    QPainter p(&img);
    Draw(p);
    return img;
}

bool TQVChart::Draw(QPainter& p)
{
    const int W = width(), H = height();
    if (H <= kBottom || W <= kLeft)
        return false;
    const int PH = H - kBottom;
    // Source mode replaces the pixels, alpha included, instead of blending the colour with what is
    // there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, W, H), GdipColor(Color));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QFont f = font();
    // setPixelSize refuses sizes of 0 or less, hence the lower bound of 1.
    f.setPixelSize(std::max(1, int(std::lround(font().pointSizeF()))));
    f.setBold(false);
    f.setItalic(false);
    p.setFont(f);
    p.setRenderHint(QPainter::Antialiasing, false);
    // An outline of one pixel covers one column and row more than its QRect. At 200 x 100 the
    // right border is x = 35 + 164 = 199 and the bottom one y = 79, just above PH = 80.
    const QRect plot(kLeft, 0, W - 36, H - 21);
    p.fillRect(plot, GdipColor(FBackColor));
    p.setPen(QPen(GdipColor(FFrameColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    DrawYAxis(p, W, PH);
    DrawXAxis(p, W, PH);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    DrawSeries(p, W, PH);
    DrawHint(p, W);
    return true;
}

void TQVChart::paintEvent(QPaintEvent*)
{
    const QImage img = Render();
    if (!img.isNull())
        QPainter(this).drawImage(0, 0, img);
}

void TQVChart::DrawYAxis(QPainter& p, int W, int PH)
{
    const QFontMetricsF fm(p.font());
    // A top value of 0 or less has no scale: the bottom line alone, labelled 0.
    const int levels = FMaxY > 0 ? 5 : 1;
    for (int i = 0; i < levels; ++i) {
        // The line is placed from the rounded value, so it stands exactly where its label says.
        // FMaxY = 7 gives 0, 1, 3, 4, 6; a very small top such as 2 gives repeated values, which
        // are drawn over each other.
        const double v = FMaxY > 0 ? std::round(double(FMaxY) / 5 * i) : 0;
        const double y = FMaxY > 0 ? PH - v / FMaxY * PH : PH;
        p.setPen(QPen(GdipColor(FFrameColor), 1));
        p.drawLine(QPointF(31, y), QPointF(35, y));
        const QString text = QString::asprintf("%.0f", v);
        const double th = fm.boundingRect(text).height();
        p.setPen(GdipColor(FontColor));
        p.drawText(QRectF(0, y - th / 2, 31, 12), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
        p.setPen(QPen(GdipColor(FLineColor), 1));
        p.drawLine(QPointF(36, y), QPointF(W - 2, y));
    }
}

// Stores a tick for each value, then draws the labels that fit and the vertical grid lines. With W
// = 236, five values and labels 40 wide, the ticks are 35, 85, 135, 185, 235. Label 0 covers 31 to
// 71; label 1 would start at 65 and is skipped; label 2 covers 115 to 155; label 3 would end at
// 205, beyond the limit of 196, and is skipped; the last covers 197 to 237.
void TQVChart::DrawXAxis(QPainter& p, int W, int PH)
{
    const int N = std::max(0, ValueCount);
    // Sized before the early return, so a chart without values leaves no old ticks for
    // mouseMoveEvent to find. Skipped labels keep their slot: the position in the vector is the
    // value index.
    FTicksX.assign(size_t(N), 0);
    if (N == 0)
        return;
    // One value has no span to spread over: it stands at the right edge, as its point does.
    for (int i = 0; i < N; ++i)
        FTicksX[size_t(i)] = N == 1 ? W - 2 : int(kLeft + int64_t(W - 36) * i / (N - 1));
    const QFontMetricsF fm(p.font());
    // Labels are measured as the original's string measure does: with a sixth of an em
    // of room on each side, which keeps neighbouring labels apart.
    const double pad = p.font().pixelSize() / 3.0;
    auto measure = [&](const QString& t) { return t.isEmpty() ? 0.0 : fm.horizontalAdvance(t) + pad; };
    double rightLimit = W;
    if (OnGetLabel) {
        QString last;
        OnGetLabel(N - 1, last);
        // Reserves the room of the last label, which is drawn whatever came before it.
        rightLimit = W - measure(last);
    }
    double lastRight = 0;
    for (int i = 0; i < N; ++i) {
        // A label whose tick lies left of the last drawn label's end cannot clear it,
        // whatever its width: it is skipped without asking for or measuring its text.
        if (i > 0 && i < N - 1 && FTicksX[size_t(i)] <= lastRight)
            continue;
        QString text;
        if (OnGetLabel)
            OnGetLabel(i, text);
        const double w = measure(text);
        const int xi = FTicksX[size_t(i)];
        double left = i == 0 ? xi - 4 : xi - w / 2;
        if (i == N - 1)
            left = xi - w + 2; // the last label ends 2 pixels right of its tick
        const double right = left + w;
        if (!((left > lastRight && right < rightLimit) || i == N - 1))
            continue;
        p.setPen(QPen(GdipColor(FFrameColor), 1));
        p.drawLine(xi, PH, xi, PH + 4);
        p.setPen(GdipColor(FontColor));
        p.drawText(QRectF(left, PH + 6, w, 10), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
        lastRight = right;
    }
    p.setPen(QPen(GdipColor(FLineColor), 1));
    // Inner ticks get a grid line even where the label was skipped. The two end ticks are left out
    // because the frame's sides stand there.
    for (int i = 1; i <= N - 2; ++i)
        p.drawLine(FTicksX[size_t(i)], 1, FTicksX[size_t(i)], PH - 2);
}

void TQVChart::DrawSeries(QPainter& p, int W, int PH)
{
    const int N = std::max(0, ValueCount);
    if (!OnGetData || N == 0)
        return;
    p.save();
    // The inside of the frame: x from 36 to W - 2, y from 1 to PH - 2. The save and restore around
    // it keep the clip away from DrawHint.
    p.setClipRect(QRect(36, 1, W - 37, PH - 2));
    std::vector<QPointF> run;
    run.reserve(size_t(N));
    std::vector<QRectF> squares;
    squares.reserve(size_t(N));
    // Runs downwards so that series 0 is painted last and lies on top.
    for (int L = FLineCount - 1; L >= 0; --L) {
        TColor c = RGBColor(255, 0, 0);
        if (OnGetSeriesColor)
            OnGetSeriesColor(L, c);
        int width = FLineWidth;
        if (L == 0)
            width = FFirstLineWidth;
        if (L == FLineCount - 1)
            width = FLastLineWidth;
        const QPen pen(GdipColor(c), width);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        run.clear();
        for (int i = 0; i < N; ++i) {
            // Preset for each value, so a host that leaves it unwritten produces a gap.
            int value = -1;
            OnGetData(L, i, value);
            // The span here is W - kLeft, one more than for the ticks, and the last point is
            // pulled back below. With W = 236 and five values, x is 35, 85.25, 135.5, 185.75 and
            // 236, which becomes 234, the last column inside the clip.
            double x = N == 1 ? W - 2 : kLeft + double(W - kLeft) * i / (N - 1);
            // A top of 0 or less puts every value on the bottom line, as 0 lies there.
            double y = FMaxY > 0 ? PH - double(value) / FMaxY * PH : PH;
            if (x >= W - 1)
                x = W - 2;
            // Lifts points on or under the bottom line into the clip, so a 0 stays visible.
            // Negative values other than -1 land here too.
            if (y >= PH)
                y = PH - 2;
            if (value != -1) {
                squares.emplace_back(x - 1, y - 1, 2, 2);
                run.emplace_back(x, y);
            }
            // A run ends at a gap or at the last index; without the second test a series ending in
            // a value would lose its last stretch. Values 5, 7, -1, 9 give one line from 5 to 7,
            // and 9 shows as a square only.
            if ((value == -1 || i == N - 1) && !run.empty()) {
                if (run.size() > 1)
                    p.drawPolyline(run.data(), int(run.size()));
                run.clear();
            }
        }
        // All squares of the series in one call: the same outlines, drawn at once.
        if (!squares.empty())
            p.drawRects(squares.data(), int(squares.size()));
        squares.clear();
    }
    p.restore();
}

void TQVChart::DrawHint(QPainter& p, int W)
{
    if (!FHint.Visible)
        return;
    int left = FHint.X;
    // Keeps the 30 pixel box inside the right edge: at W = 200 and X = 180 it starts at 170.
    if (W < FHint.X + 30)
        left = W - 30;
    const QRectF box(left, FHint.Y - 15, 30, 15);
    p.fillRect(box, Qt::white);
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawRect(box);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter | Qt::TextDontClip, FHint.Text);
}

void TQVChart::mouseMoveEvent(QMouseEvent* AEvent)
{
    QWidget::mouseMoveEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    const bool wasVisible = FHint.Visible;
    // Cleared first, so both early returns below leave the hint hidden; wasVisible limits their
    // repaint to when there is a box to erase.
    FHint.Visible = false;
    int index = -1;
    // The first tick within 4 pixels wins, so where ticks are closer together the lower index is
    // taken even if a later one is nearer.
    for (size_t i = 0; i < FTicksX.size(); ++i)
        if (std::abs(FTicksX[i] - pos.x()) < 5) {
            index = int(i);
            break;
        }
    if (index < 0) {
        if (wasVisible)
            update();
        return;
    }
    int value = -1;
    if (OnGetData)
        OnGetData(0, index, value);
    if (value < 0) {
        if (wasVisible)
            update();
        return;
    }
    FHint.Text = QString::asprintf("%d", value);
    FHint.X = pos.x();
    FHint.Y = pos.y();
    FHint.Visible = true;
    update();
}
