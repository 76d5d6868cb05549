// The now-playing bar: the cached strip, its zones and pictures, and the live position.
#include "controls/nowplayingbar.h"

#include "controls/qv_gdipcolor.h"
#include "foundation/qv_utils_forms.h"

#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

TNowPlayingBar::TNowPlayingBar(QWidget* AParent) : QWidget(AParent)
{
    setFocusPolicy(Qt::NoFocus); // TabStop off
}

void TNowPlayingBar::SetTitle(const QString& AValue)
{
    // An unchanged title returns early, which saves rebuilding the strip.
    if (AValue == FTitle)
        return;
    FTitle = AValue;
    FRedrawRequired = true;
    update();
    UpdateAccessibleName();
}

void TNowPlayingBar::SetAdditionalTitle(const QString& AValue)
{
    FAdditionalTitle = AValue;
    FRedrawRequired = true;
    update();
    UpdateAccessibleName();
}

// With the label "Now", title "A" and additional title "B" the name is "Now A. B".
void TNowPlayingBar::UpdateAccessibleName()
{
    QString name;
    if (TitleLabel)
        name = TitleLabel->text() + ' ';
    setAccessibleName(name + FTitle + ". " + FAdditionalTitle);
}

void TNowPlayingBar::SetLen(int64_t AValue)
{
    if (AValue == FLen)
        return;
    FLen = AValue == 0 ? 1 : AValue;
    update();
}

// Maps a time to a pixel column, rounding toward zero: at a length of 200000 and a width of 400,
// time 50000 is column 100. Len() never returns 0, so the division holds. The result is not
// clamped; a time past the end lies past the right edge.
int TNowPlayingBar::Column(double t) const
{
    return int(t / double(Len()) * width());
}

void TNowPlayingBar::SetPos(int64_t AValue)
{
    // At length 200000 and width 400 a column spans 500, so going from 50000 to 50400 stays in
    // column 100 and is dropped. FPos keeps the old value then, and Pos() can trail the last value
    // passed in by up to a column.
    if (Column(double(FPos)) == Column(double(AValue)))
        return;
    FPos = AValue;
    update();
}

void TNowPlayingBar::SetMaxD(float AValue)
{
    FMaxD = AValue;
    update();
}

void TNowPlayingBar::SetVisMode(TNPVisMode AValue)
{
    FVisMode = AValue;
    FRedrawRequired = true;
    update();
}

void TNowPlayingBar::Clear()
{
    FadeOut = MixPoint = Intro = Outro = 0;
    VOPos = 0;
    VOLen = 0;
    SetTitle(QString());
    SetHint(QString());
    // SetTitle marks nothing when the title was already empty, so the strip is marked here for the
    // cleared zones as well.
    NeedRedraw();
    repaint();
}

void TNowPlayingBar::Reset()
{
    Clear();
    std::fill(WF.begin(), WF.end(), int8_t(0));
    std::fill(FFT.begin(), FFT.end(), 0.0f);
    for (auto* a : {&FFTPeaks, &FFTFallOff, &FFTPeakStay})
        std::fill(a->begin(), a->end(), 0);
}

int TNowPlayingBar::Scale(int n) const
{
    return int(n * FCurPPIMultiplier);
}

void TNowPlayingBar::resizeEvent(QResizeEvent* AEvent)
{
    FRedrawRequired = true;
    QWidget::resizeEvent(AEvent);
}

void TNowPlayingBar::focusInEvent(QFocusEvent* AEvent)
{
    QWidget::focusInEvent(AEvent);
    // The focus rectangle is drawn over the cached strip in paintEvent, so a focus change needs a
    // repaint but no rebuild.
    repaint();
}

void TNowPlayingBar::focusOutEvent(QFocusEvent* AEvent)
{
    QWidget::focusOutEvent(AEvent);
    repaint();
}

void TNowPlayingBar::mousePressEvent(QMouseEvent* AEvent)
{
    // Pressing another button while the left one is held resets the flag, so that gesture no
    // longer counts as a click.
    FPressed = AEvent->button() == Qt::LeftButton;
    QWidget::mousePressEvent(AEvent);
}

void TNowPlayingBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // A click needs a left press and a left release inside the bar; dragging out before the
    // release cancels it.
    const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
    FPressed = false;
    QWidget::mouseReleaseEvent(AEvent);
    if (click && OnClick)
        OnClick(this);
}

// ---------------------------------------------------------------- the cached strip

void TNowPlayingBar::Rebuild()
{
    ++FRebuildCount;
    // 96 PPI is scale 1, and 144 gives 1.5, where Scale(5) is 7. The factor is renewed only here,
    // before the drawing steps that use it; a reading of 0 falls back to 1.
    FCurPPIMultiplier = GetCurrentMonitorPPI() / 96.0;
    if (FCurPPIMultiplier == 0)
        FCurPPIMultiplier = 1;
    QImage buffer = OffscreenImage(this);
    buffer.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QPainter p(&buffer);
        DrawFrame(p);
        // The fill covers the inner part of the antialiased frame at the right and bottom edges,
        // so the frame is drawn again on top.
        p.fillRect(QRect(1, 1, width() - 2, height() - 2), GdipColor(BackColor));
        DrawFrame(p);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (!LabelMode) {
            // Intro and outro lie under the waveform or spectrum; the second call puts fade-out,
            // mix point and voice-over above it.
            DrawZones(p, true);
            if (FVisMode == visWave)
                DrawWaveform(p);
            else if (FVisMode == visSpectrum)
                DrawSpectrum(p);
            DrawZones(p, false);
        }
        DrawTitle(p);
    }
    FCache = QPixmap::fromImage(std::move(buffer));
}

void TNowPlayingBar::DrawFrame(QPainter& p)
{
    // A closed path along (0, 0, W-1, H-1) with 1 x 1 arcs at the corners. Angles are
    // counter-clockwise here, so each quarter arc sweeps -90 degrees.
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal x = 0, y = 0, w = width() - 1, h = height() - 1;
    QPainterPath path;
    path.arcMoveTo(QRectF(x, y, 1, 1), 180);
    path.arcTo(QRectF(x, y, 1, 1), 180, -90);
    path.arcTo(QRectF(x + w - 1, y, 1, 1), 90, -90);
    path.arcTo(QRectF(x + w - 1, y + h - 1, 1, 1), 0, -90);
    path.arcTo(QRectF(x, y + h - 1, 1, 1), 270, -90);
    path.lineTo(x, y + 0.5);
    path.closeSubpath();
    p.strokePath(path, QPen(GdipColor(FrameColor), 1.0));
}

// Filled rectangles of a width or height of 0 or less draw nothing, as in the original.
static void FillRectIfAny(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& c)
{
    if (w > 0 && h > 0)
        p.fillRect(QRectF(x, y, w, h), c);
}

void TNowPlayingBar::DrawZones(QPainter& p, bool ABeforePicture)
{
    const int W = width(), H = height();
    const QColor zone(255, 170, 170);
    if (ABeforePicture) {
        FillRectIfAny(p, 1, 1, Column(Intro), H - 2, zone);
        // The outro is measured back from the end: length 200000, width 400 and outro 20000 give d
        // = 360 and a width of 39, which stops short of the frame. Outro 0 gives a width of -1 and
        // draws nothing.
        const int d = Column(double(Len() - Outro));
        FillRectIfAny(p, d, 1, W - d - 1, H - 2, zone);
        return;
    }
    // FadeOut and MixPoint also count back from the end. The rectangle runs past the right edge
    // and is clipped there; a fade-out of 0 starts at W, outside the strip.
    const int f = Column(FadeOut);
    FillRectIfAny(p, W - f, 1, W - 1, H - 1, QColor(72, 72, 255, 150));
    const int m = Column(MixPoint);
    p.setPen(QPen(QColor(255, 0, 0), std::max(1, Scale(1))));
    p.drawLine(W - m, 0, W - m, H);
    // A region of 0 or 1 pixel still shows as one pixel.
    const int v = Column(double(VOPos)), l = Column(VOLen);
    FillRectIfAny(p, v, 1, std::max(l, 2) - 1, H - 1, QColor(198, 0, 198, 120));
}

void TNowPlayingBar::DrawWaveform(QPainter& p)
{
    if (WF.empty())
        return;
    const int W = width(), H = height();
    const int last = int(WF.size()) - 1;
    // Each column takes k points, 30 at scale 1 and 15 at scale 2, and step is the distance
    // between the samples used. 24001 samples on 400 columns give 24000 / 400 / 30 = 2, so every
    // second sample is drawn.
    const int k = std::max(1, int(30 / FCurPPIMultiplier));
    double step = double(last) / W / k;
    // A single sample makes last 0 and step 0; the index would then never advance and the loop
    // below never end.
    if (step == 0)
        step = 1;
    const double mid = H / 2.0;
    const double scale = double(MaxD()) * 127.0;
    // One call for all segments: each is still drawn on its own, so overlaps blend as
    // separate lines do.
    std::vector<QLine> lines;
    // One entry per point, 12002 in the example above. The cap limits only the reservation, as the
    // vector can still grow.
    lines.reserve(size_t(std::min<double>(double(last) / step + 2, 1 << 22)));
    QPoint prev(0, int(mid));
    int index = 0, column = 0;
    int64_t counter = 0;
    double acc = 0;
    while (index >= 0 && index <= last) {
        // With H = 40 and MaxD 1, sample 127 reaches y 0 and -127 reaches 40. With MaxD 0.5 sample
        // 127 would land at -20 and is held at 0.
        int y = int(mid - (WF[size_t(index)] / scale) * H / 2);
        if (y < 0)
            y = 0;
        const QPoint pt(column, y);
        lines.emplace_back(prev, pt);
        prev = pt;
        // The position is summed as a double so that fractions carry over: a step of 0.5 visits
        // samples 0, 0, 1, 1.
        acc += step;
        index = int(acc);
        if (counter % k == 0)
            ++column;
        ++counter;
    }
    p.setPen(QPen(QColor(0, 162, 232, 40), std::max(1, Scale(1))));
    p.drawLines(lines.data(), int(lines.size()));
}

// Each call also moves the peak and fall-off state on by one step, so the animation's pace is set
// by how often the strip is rebuilt. A paint that only moves the position leaves it alone.
void TNowPlayingBar::DrawSpectrum(QPainter& p)
{
    const int W = width(), H = height();
    const QColor c(50, 50, 180, 128);
    p.setPen(QPen(c, std::max(1, Scale(1))));
    const int bottom = H - 1;
    // The producer sizes the four arrays together; stopping at the shortest keeps a
    // mismatch from writing out of bounds.
    const size_t n = std::min({FFT.size(), FFTPeaks.size(), FFTFallOff.size(), FFTPeakStay.size()});
    for (size_t i = 0; i < n; ++i) {
        const int x = int(i) * Scale(5) + Scale(1);
        if (x > W - 2)
            break;
        // With H = 41 a magnitude of 0.025 gives 40 * 0.025 * 20 = 20 pixels; from 0.05 upward the
        // bar is held at its full 39.
        const double raw = double(bottom) * FFT[i] * 20;
        const int v = raw > H - 2 ? H - 2 : int(raw);
        // A new peak is held for Scale(8) builds and then sinks by 2 per build until the bar
        // reaches it again.
        if (v >= FFTPeaks[i]) {
            FFTPeaks[i] = v;
            FFTPeakStay[i] = Scale(8);
        } else if (FFTPeakStay[i] > 0)
            --FFTPeakStay[i];
        else
            FFTPeaks[i] -= 2;
        // The bar rises at once but falls by 7 per build: from 20 with silence it goes 13, 6, -1.
        // The negative height draws nothing, and the next build sets it back to 0.
        if (v >= FFTFallOff[i])
            FFTFallOff[i] = v;
        else
            FFTFallOff[i] -= 7;
        FillRectIfAny(p, x, bottom - FFTFallOff[i], Scale(4), FFTFallOff[i], c);
        p.drawLine(x, bottom - FFTPeaks[i], x + Scale(3), bottom - FFTPeaks[i]);
    }
}

void TNowPlayingBar::DrawTitle(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A face that is not installed falls back to the desktop's general face, and the
    // control keeps the fallback, as a missing face is replaced once and for all.
    QFont f = font();
    // The replacement is stored before bold is set, so the control's own font keeps its weight.
    if (!QFontDatabase::hasFamily(f.family())) {
        f.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        setFont(f);
    }
    f.setBold(true);
    p.setFont(f);
    const int w = width() - 12, h = height() - 8;
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    p.setPen(QColor(255, 255, 255, TextWhiteAlpha & 0xFF));
    // Four copies, each shifted one pixel diagonally from the title's place at (6, 4), form the
    // halo; the title is drawn last to lie on top.
    for (const QPoint o : {QPoint(5, 3), QPoint(7, 5), QPoint(5, 5), QPoint(7, 3)})
        p.drawText(QRect(o.x(), o.y(), w, h), flags, FTitle);
    p.setPen(GdipColor(FontColor));
    p.drawText(QRect(6, 4, w, h), flags, FTitle);
}

// ---------------------------------------------------------------- paint

void TNowPlayingBar::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    if (W <= 0 || H <= 0)
        return;
    // The strip is rebuilt when marked stale, missing or of another size; other paints reuse it.
    if (FRedrawRequired || FCache.isNull() || FCache.size() != size()) {
        Rebuild();
        FRedrawRequired = false;
    }
    QImage frame = OffscreenImage(this);
    frame.fill(Qt::transparent);
    {
        QPainter p(&frame);
        p.drawPixmap(0, 0, FCache);
        // A length of 1 stands for no track length, so neither the played part nor the position
        // line is drawn.
        if (!LabelMode && Len() > 1) {
            const int pos = Column(double(FPos));
            FillRectIfAny(p, 1, 1, pos, H - 2, QColor(255, 255, 255, 150));
            // The line is two pixels wide and runs the full height; the clip keeps it off the
            // frame.
            p.setClipRect(QRect(1, 1, W - 2, H - 2));
            p.setPen(QPen(QColor(77, 77, 77), 2.0));
            p.drawLine(QPointF(pos, 0), QPointF(pos, H));
            p.setClipping(false);
        }
        if (hasFocus()) {
            QStyleOptionFocusRect o;
            o.initFrom(this);
            o.rect = rect().adjusted(1, 1, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
    }
    QPainter(this).drawImage(0, 0, frame);
}
