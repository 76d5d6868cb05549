// The key box of the hot-keys window.
#include "settings_dialogs/qvhotkey.h"

#include <QMouseEvent>
#include <QPainter>

// Draws a key's name in a framed box that takes the focus and emits clicked on a left press. The
// setters and focus changes only request a repaint; paintEvent then draws from the stored text,
// the colour and the current focus.
TQVHotKey::TQVHotKey(QWidget* AParent) : QWidget(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TQVHotKey::SetText(const QString& AText)
{
    if (AText == FText)
        return;
    FText = AText;
    update();
}

void TQVHotKey::SetBorderColor(const QColor& AColor)
{
    FBorderColor = AColor;
    update();
}

QSize TQVHotKey::sizeHint() const
{
    // At least 80 pixels wide, more if the font makes the sample text plus 24 wider.
    const QFontMetrics fm(font());
    return {qMax(80, fm.horizontalAdvance(QStringLiteral("NUM 0")) + 24), fm.height() + 8};
}

void TQVHotKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.setPen(FBorderColor);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's size, so an 80-pixel-wide box
    // needs 79 here to keep its right edge visible.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(r, Qt::AlignCenter, FText);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(r.adjusted(2, 2, -3, -3)); // one pixel inside the frame
    }
}

void TQVHotKey::Click()
{
    setFocus(Qt::MouseFocusReason);
    emit clicked();
}

void TQVHotKey::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton)
        Click();
}

void TQVHotKey::focusInEvent(QFocusEvent* AEvent)
{
    QWidget::focusInEvent(AEvent);
    update();
}

void TQVHotKey::focusOutEvent(QFocusEvent* AEvent)
{
    QWidget::focusOutEvent(AEvent);
    update();
}
