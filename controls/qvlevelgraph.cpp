// The stereo level meter: gradients, lit heights, segment lines and the dB scale.
#include "controls/qvlevelgraph.h"

#include "controls/qv_gdipcolor.h"
#include "foundation/qv_utils_forms.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

int s(int x)
{
    return ScaleForPPI(x);
}

// To the nearest integer, halves to the even neighbour.
int RoundEven(double x)
{
    return int(std::nearbyint(x));
}

// Fractions of the second colour at 0, 1/9 .. 1 from the top.
constexpr double kBlend[10] = {0, 0.7, 0.7, 0.8, 0.9, 0.9, 0.9, 1, 1, 1};

// Blends from c1 at the top to c2 at the bottom in ten stops. The coordinates belong to the
// painter, not to the filled rectangle, so a partly lit bar shows the colours of its own height
// and a low one stays near c2. Stop 3 takes 0.8 of c2: red 255 towards 0 gives 51.
QBrush Gradient(int ATop, int AHeight, const QColor& c1, const QColor& c2)
{
    QLinearGradient g(0, ATop, 0, ATop + AHeight);
    for (int k = 0; k < 10; ++k) {
        const double f = kBlend[k];
        g.setColorAt(k / 9.0, QColor::fromRgbF(float(c1.redF() + (c2.redF() - c1.redF()) * f),
                                               float(c1.greenF() + (c2.greenF() - c1.greenF()) * f),
                                               float(c1.blueF() + (c2.blueF() - c1.blueF()) * f)));
    }
    g.setSpread(QGradient::ReflectSpread);
    return QBrush(g);
}

} // namespace

TQVLevelGraph2::TQVLevelGraph2(QWidget* AParent) : QWidget(AParent)
{
    // Qt then skips clearing the background, so paintEvent has to cover the whole control, which
    // its full-size image does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Turns 1.0 into 32768 and 0.5 into 16384. The negated test also catches NaN, for which each
// comparison is false.
int TQVLevelGraph2::Scaled(float AValue)
{
    // 1000 x full scale is far above anything a meter shows, and keeps the product an int.
    if (!(AValue > 0))
        return 0;
    return int(std::lround(std::min(double(AValue), 1000.0) * 32768));
}

// There is no test for an unchanged value: the shown height moves only when painted, so a repeated
// level must still bring a paint for the bar to go on falling.
void TQVLevelGraph2::SetLevelL(float AValue)
{
    FLevelL = AValue;
    LeftLev = Scaled(AValue);
    update();
}

void TQVLevelGraph2::SetLevelR(float AValue)
{
    FLevelR = AValue;
    RightLev = Scaled(AValue);
    update();
}

void TQVLevelGraph2::SetSmoothLevel(bool AValue)
{
    FSmoothLevel = AValue;
    update();
}

void TQVLevelGraph2::SetBottom_dB(int AValue)
{
    FBottom_dB = AValue;
    update();
}

void TQVLevelGraph2::SetMax_dB(int AValue)
{
    FMax_dB = AValue;
    update();
}

void TQVLevelGraph2::Reset()
{
    LeftLev = RightLev = FLL = FRL = 0;
    update();
}

int TQVLevelGraph2::Margin() const
{
    return s(5);
}

// Cuts the height to whole segments, less one gap. If s() returned its argument, a height of 110
// would give 100 / 3 * 3 - 1 = 98. A tiny control gives a negative result, so the drawing code
// tests before it fills.
int TQVLevelGraph2::BarHeight() const
{
    const int q = s(3);
    return ((height() - 2 * Margin()) / q) * q - s(1);
}

int TQVLevelGraph2::FallStep() const
{
    return RoundEven(BarHeight() / 15.0);
}

// Zero has no logarithm and counts as one dB under the bottom. With 98 pixels and a scale of -30
// to 0, level 16384 is -6.02 dB, 20 pixels from the top, giving 78. The result is not clamped:
// zero gives -3 and levels over the top exceed the bar height; DrawBar copes with both.
int TQVLevelGraph2::TargetHeight(int ALevel) const
{
    const int h = BarHeight();
    const double dB = ALevel == 0 ? FBottom_dB - 1 : 20 * std::log10(ALevel / 32768.0);
    // A scale of no span: at or above its top the whole bar, below it nothing.
    if (FBottom_dB == FMax_dB)
        return dB >= FMax_dB ? h : 0;
    return h - RoundEven((dB - FMax_dB) * h / (FBottom_dB - FMax_dB));
}

void TQVLevelGraph2::DrawBar(QPainter& p, int x, int ALevel, int& AShown, const QBrush& ABrush)
{
    const int m = Margin(), h = BarHeight(), q = s(3), b = RoundEven((width() - 2 * m) / 4.0);
    const int t = TargetHeight(ALevel);
    // AShown is the channel's own field and lasts from paint to paint. A fall can pass the target
    // by less than a step, and the next paint then sets it to the target.
    if (t >= AShown)
        AShown = t;
    else
        AShown -= FallStep();
    int u = std::max(0, h - AShown);
    // Rounds the dark part down to whole segments, so a segment that is partly reached is lit in
    // full: 20 becomes 18 with q = 3.
    if (!FSmoothLevel && q > 0)
        u = u / q * q;
    if (b > 0 && h - u > 0)
        p.fillRect(QRect(x, m + u, b, h - u), ABrush);
}

void TQVLevelGraph2::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    if (W <= 0 || H <= 0)
        return;
    QImage img = OffscreenImage(this);
    {
        // The inner scope ends this painter before the image is drawn to the screen.
        QPainter p(&img);
        Draw(p);
    }
    QPainter(this).drawImage(0, 0, img);
}

void TQVLevelGraph2::Draw(QPainter& p)
{
    const int W = width(), H = height();
    const int m = Margin(), h = BarHeight(), p1 = 1 + s(2);
    const int b = RoundEven((W - 2 * m) / 4.0);
    const int xr = W - m - b;
    {
        p.fillRect(QRect(0, 0, W, H), GdipColor(BackColor));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(GdipColor(FrameColor), 1));
        p.drawRect(QRect(0, 0, W - s(1), H - s(1)));
        const int I = BackgroundLevelIntensity & 0xFF;
        if (b > 0 && h > 0) {
            const QBrush dim = Gradient(m, h, QColor(I, 0, 0), QColor(0, I, 0));
            p.fillRect(QRect(m, m, b, h), dim);
            p.fillRect(QRect(xr, m, b, h), dim);
        }
        // Set before DrawScale runs, so the 0 dB marks turn red in the same paint.
        if (LeftLev > 32768 || RightLev > 32768)
            HitTopLevel = true;
        const QBrush lit = Gradient(m - 1, h, QColor(255, 50, 50), QColor(0, 255, 0));
        DrawBar(p, m, LeftLev, FLL, lit);
        DrawBar(p, xr, RightLev, FRL, lit);
        p.setPen(QPen(GdipColor(LevelFrameColor), 1));
        // The dividing lines come after both gradients, which would otherwise cover them. Counting
        // starts above the bar, hence the extra steps, and the test on y drops what falls outside.
        if (!FSmoothLevel) {
            const int n = RoundEven(double(h) / p1);
            for (int k = 0; k <= n + 3; ++k) {
                const int y = s(1) + p1 * k;
                if (y > m && y <= s(3) + h) {
                    p.drawLine(m, y, m + b, y);
                    p.drawLine(W - m, y, W - m - b, y);
                }
            }
        }
        // The outline lies one pixel outside the fill on each side.
        p.drawRect(QRect(m - 1, m - 1, b + 1, h + 1));
        p.drawRect(QRect(xr - 1, m - 1, b + 1, h + 1));
        DrawScale(p);
    }
}

void TQVLevelGraph2::DrawScale(QPainter& p)
{
    if (FBottom_dB > FMax_dB)
        return;
    const int W = width(), H = height(), m = Margin(), h = BarHeight();
    const int b = RoundEven((W - 2 * m) / 4.0);
    p.setFont(font());
    const int T = int(QFontMetricsF(font()).boundingRect("1").height()) + 2;
    const int span = std::abs(FBottom_dB - FMax_dB);
    int lastTop = -100;
    for (int v = FMax_dB; v >= FBottom_dB; --v) {
        if (v != FMax_dB && v > 0)
            continue;
        // With no span there is one label, at the top.
        const int y = (span == 0 ? 0 : std::abs(v - FMax_dB) * (H - T) / span) + 3;
        // A label needs one and a half text heights from the previous one, except 0, which is
        // drawn regardless. With H = 110, T = 12 and a scale of -30 to 0, the tops are 3 for 0, 22
        // for -6 and 42 for -12.
        if (y - lastTop > 1.5 * T || v == 0) {
            p.setPen(GdipColor(FontColor));
            p.drawText(QRect(m + b - s(4), y, W - 2 * m - 2 * b + s(8), s(10)), Qt::AlignCenter | Qt::TextDontClip,
                       QString::number(std::abs(v)));
            lastTop = y;
        }
        if (v == 0 && FMax_dB > 0 && span > 0) {
            // The same distance from the top as in TargetHeight, cut to a multiple of three. With
            // a top of 6, a bottom of -30 and 98 pixels, 16 becomes 15 before the offset is added.
            const int y0 = (RoundEven(-double(FMax_dB) * h / (FBottom_dB - FMax_dB)) / 3) * 3 + s(3);
            p.setPen(QPen(HitTopLevel ? QColor(255, 0, 0) : QColor(0, 255, 0), 1));
            p.drawLine(m - 1, y0, m + b, y0);
            p.drawLine(W - m, y0, W - m - b - 1, y0);
        }
    }
}
