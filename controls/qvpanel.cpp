/*
 * Draws a one-pixel frame over the panel's auto-filled background. The setters call repaint, so a
 * change shows at once instead of waiting for the event loop.
 */
#include "controls/qvpanel.h"

#include <QPainter>

TQVPanel::TQVPanel(QWidget* AParent) : QWidget(AParent)
{
    setAutoFillBackground(true);
}

void TQVPanel::SetFrameColor(const QColor& AValue)
{
    FFrameColor = AValue;
    repaint();
}

void TQVPanel::SetFrameTop(bool AValue)
{
    FFrameTop = AValue;
    repaint();
}

void TQVPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(FFrameColor);
    p.setBrush(Qt::NoBrush);
    // The last column and row inside the panel.
    const int r = width() - 1, b = height() - 1;
    if (FFrameTop)
        p.drawRect(0, 0, r, b);
    else
        p.drawPolyline(QPolygon({QPoint(0, 1), QPoint(0, b), QPoint(r, b), QPoint(r, 1)}));
}
