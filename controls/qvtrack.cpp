/*
 * Draws a slider from two pictures and turns the mouse's x into a position. A left press, and
 * moves while it is held, go through MoveTo to SetPosition, which stores the value, calls
 * OnPosChange and asks for a repaint. Until both pictures are set the control is painted plain
 * blue.
 */
#include "controls/qvtrack.h"

#include "controls/dm_common.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

int R(double AValue) // halves to even
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(AValue));
}

} // namespace

TQVTrack::TQVTrack(QWidget* AParent) : QWidget(AParent), FColor(palette().color(QPalette::Window))
{
    resize(100, 16);
    setMouseTracking(true);
}

void TQVTrack::SetPosition(int AValue)
{
    if (AValue == FPos)
        return;
    // At 999 a call with 1200 differs from the stored value, so it passes the test above, stores
    // 999 again and still notifies.
    FPos = std::clamp(AValue, 0, 999);
    if (OnPosChange)
        OnPosChange(this);
    update();
}

void TQVTrack::SetBgSideMargin(int AValue)
{
    FBgSideMargin = AValue;
    update();
}

void TQVTrack::SetImg_Back(const QImage& AValue)
{
    FImgBack = AValue;
    update();
}

void TQVTrack::SetImg_Slider(const QImage& AValue)
{
    FImgSlider = AValue;
    update();
}

void TQVTrack::SetColor(const QColor& AValue)
{
    FColor = AValue;
    update();
}

void TQVTrack::LoadImages(TQVTrack* ATrack)
{
    ATrack->SetImg_Back(TdmCommon::ResourceImage(QStringLiteral("volume_back")));
    ATrack->SetImg_Slider(TdmCommon::ResourceImage(QStringLiteral("volume_slider")));
}

void TQVTrack::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    if (FImgBack.isNull() || FImgSlider.isNull()) {
        p.fillRect(rect(), Qt::blue);
        return;
    }
    p.fillRect(rect(), FColor);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // At height 16 the back picture runs from y 4 to 12, so it is 8 high.
    const int top = R(h * 25 / 100.0), bottom = R(h * 74 / 100.0);
    p.drawImage(QRect(FBgSideMargin, top, w - 2 * FBgSideMargin, bottom - top), FImgBack);
    // The knob is h - 2 square and travels w - h + 2 pixels. At 100 x 16, position 500 puts it at
    // x 43, and 999 at x 86, flush with the right edge.
    const int x = R(double(FPos) * (w - h + 2) / 1000);
    p.drawImage(QRect(x, 1, h - 2, h - 2), FImgSlider);
}

void TQVTrack::MoveTo(int AX)
{
    const int sliderW = FImgSlider.width();
    // A track no wider than its knob has no travel; the formula would divide by zero.
    if (FLockPos || width() <= sliderW)
        return;
    // Half the knob is taken off so that its middle follows the mouse: width 100, a 14 pixel
    // picture and x 50 give 500. Results below 0 or above 999 are limited by SetPosition.
    SetPosition(int(std::trunc(double(AX - sliderW / 2) / (width() - sliderW) * 1000)));
}

void TQVTrack::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() != Qt::LeftButton)
        return;
    // The handler runs before the slider moves, so it still sees the old position.
    if (OnMouseDown)
        OnMouseDown(this, Qt::LeftButton, p.x(), p.y());
    FDown = true;
    MoveTo(p.x());
}

void TQVTrack::mouseMoveEvent(QMouseEvent* AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, p.x(), p.y());
    if (FDown)
        MoveTo(p.x());
}

void TQVTrack::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() != Qt::LeftButton)
        return;
    if (OnMouseUp)
        OnMouseUp(this, Qt::LeftButton, p.x(), p.y());
    FDown = false;
}
