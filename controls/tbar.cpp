/*
 * Hands a horizontal slider's mouse and wheel events first to QSlider and then to the owner's
 * handler, if one is set. Signals that QSlider raises for a changed value therefore arrive before
 * the handler is called.
 */
#include "controls/tbar.h"

#include <QMouseEvent>
#include <QWheelEvent>

TTBar::TTBar(QWidget* AParent) : QSlider(Qt::Horizontal, AParent)
{
    setTickPosition(QSlider::NoTicks);
    setMouseTracking(true); // OnMouseMove sees every move, not only drags
}

void TTBar::mousePressEvent(QMouseEvent* AEvent)
{
    QSlider::mousePressEvent(AEvent);
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton) {
        if (OnMouseDown)
            OnMouseDown(this, Qt::LeftButton, p.x(), p.y());
    } else if (AEvent->button() == Qt::RightButton) {
        // The right button is reported at the press alone; its release reaches no handler.
        if (OnMouseRight)
            OnMouseRight(this);
    }
}

void TTBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    QSlider::mouseReleaseEvent(AEvent);
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton && OnMouseUp)
        OnMouseUp(this, Qt::LeftButton, p.x(), p.y());
}

void TTBar::mouseMoveEvent(QMouseEvent* AEvent)
{
    QSlider::mouseMoveEvent(AEvent);
    const QPoint p = AEvent->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, p.x(), p.y());
}

void TTBar::wheelEvent(QWheelEvent* AEvent)
{
    QSlider::wheelEvent(AEvent);
    const QPoint p = AEvent->position().toPoint();
    // The delta is Qt's vertical angle in eighths of a degree, 120 for one notch of a common
    // wheel, positive when turned away from the user.
    if (OnMouseWheel)
        OnMouseWheel(this, AEvent->angleDelta().y(), p.x(), p.y());
}
