/*
 * Implements two owner-drawn buttons that keep their own hover, press and Down state and report
 * through optional callbacks. In TQVButton, mouse and Space input both pass through PressAt and
 * ReleaseAt, which hold the AllowUserClick check, while painting picks its picture from the state
 * flags. TQVButton2 is simpler: its fill colour follows hover and Down, and a click needs a left
 * press followed by a release inside. Callbacks run synchronously in the middle of event handling,
 * so the order of flag changes around them is visible to handlers.
 */
#include "controls/qvbutton.h"

#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

namespace {

// Lets the widget's style draw the focus frame, passing the window colour as the background the
// frame is meant to stand out from.
void DrawFocusRect(QWidget* AWidget, QPainter& APainter, const QRect& ARect)
{
    QStyleOptionFocusRect opt;
    opt.initFrom(AWidget);
    opt.rect = ARect;
    opt.backgroundColor = AWidget->palette().color(QPalette::Window);
    AWidget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &APainter, AWidget);
}

} // namespace

// ---------------------------------------------------------------------------
// TQVButton

TQVButton::TQVButton(QWidget* AParent) : QWidget(AParent)
{
    // Without tracking, Qt sends moves only while a mouse button is held, and mouseMoveEvent could
    // not pick up a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    UpdateAccessibleName();
}

void TQVButton::UpdateAccessibleName()
{
    // The name is built from the hint, not the caption: hint "Play" on a button that is down gives
    // "Play button active".
    QString name = QStringLiteral("%1 button").arg(FHint);
    if (FDown)
        name += QStringLiteral(" active");
    setAccessibleName(name);
}

void TQVButton::SetCaption(const QString& AValue)
{
    FCaption = AValue;
    UpdateAccessibleName();
    update();
}

// The new state is stored and a repaint queued before OnDownChange runs, so a handler reading Down
// sees the new value.
void TQVButton::SetDown(bool AValue)
{
    if (AValue != FDown) {
        FDown = AValue;
        UpdateAccessibleName();
        update();
    }
    if (OnDownChange)
        OnDownChange(this);
}

void TQVButton::SetDownFromForm(bool AValue)
{
    FDown = AValue;
    UpdateAccessibleName();
    update();
}

void TQVButton::SetImg_Normal(const QImage& AValue)
{
    FImgNormal = AValue;
    update();
}

void TQVButton::SetImg_Over(const QImage& AValue)
{
    FImgMouse = AValue;
    update();
}

void TQVButton::SetImg_Down(const QImage& AValue)
{
    FImgDown = AValue;
    update();
}

void TQVButton::SetImg_DownAndOver(const QImage& AValue)
{
    FImgDownOver = AValue;
    update();
}

void TQVButton::SetImage(const QImage& AValue)
{
    FImage = AValue;
    update();
}

void TQVButton::SetShiftCaption(bool AValue)
{
    FShiftCaption = AValue;
    update();
}

// Once clicks are disallowed, ReleaseAt returns early and would never clear a held press, leaving
// the button drawn as pressed; so it is cleared here.
void TQVButton::SetAllowUserClick(bool AValue)
{
    FAllowUserClick = AValue;
    if (!AValue && FPressed) { // a press held while the right was taken away
        FPressed = false;
        update();
    }
}

void TQVButton::SetHint(const QString& AValue)
{
    FHint = AValue;
    setToolTip(AValue);
    UpdateAccessibleName();
}

void TQVButton::SetTabStop(bool AValue)
{
    setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus);
}

void TQVButton::UpdateState()
{
    UpdateStateAt(mapFromGlobal(QCursor::pos()));
}

// Repaints only on a change, so frequent calls with an unchanged hover state cost no painting.
void TQVButton::UpdateStateAt(const QPoint& AClientPos)
{
    const bool over = rect().contains(AClientPos);
    if (over != FMouseOver) {
        FMouseOver = over;
        update();
    }
}

// The press is cleared before the handler runs, so OnClick sees Pressed as false. AllowUserClick
// is not tested here, so input handlers must test it first.
void TQVButton::Click()
{
    FPressed = false;
    if (OnClick)
        OnClick(this);
}

// Falls back only when down and hovered: the down-and-over picture, then down, then over. Down
// without hover tries the down picture alone, and an unpressed button without its picture gets the
// null image. The result refers to a member or to the static null image, so it should not be kept
// across a change of pictures.
const QImage& TQVButton::StatePicture() const
{
    static const QImage none;
    const QImage* tries[3] = {};
    if (FDown || FPressed) {
        if (FMouseOver) {
            tries[0] = &FImgDownOver;
            tries[1] = &FImgDown;
            tries[2] = &FImgMouse;
        } else {
            tries[0] = &FImgDown;
        }
    } else {
        tries[0] = FMouseOver ? &FImgMouse : &FImgNormal;
    }
    for (const QImage* img : tries)
        if (img && !img->isNull())
            return *img;
    return none;
}

void TQVButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& pic = StatePicture();
    const bool down = FDown || FPressed;
    const QFontMetrics fm(font());
    const int tw = FCaption.isEmpty() ? 0 : fm.horizontalAdvance(FCaption);
    // A picture keeps its square at the left; the caption goes beside it where the button
    // is wide enough, never over it.
    const int side = std::min(width(), height());
    // A button 100 x 30 with a caption 60 wide needs 30 + 60 + 4 = 94, so both fit. At width 90
    // the picture fills the whole button and the caption is left out.
    const bool captionBeside = !pic.isNull() && tw > 0 && width() >= side + tw + 4;
    if (!pic.isNull())
        p.drawImage(captionBeside ? QRect(0, 0, side, height()) : QRect(0, 0, width(), height()), pic);
    if (!FCaption.isEmpty() && (pic.isNull() || captionBeside)) {
        QFont font = this->font();
        p.setFont(font);
        p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
        const int th = fm.height();
        // Right-aligned with a 2 pixel margin: in the 100 wide example the text starts at 38,
        // clear of the picture's 30. The required 4 spare pixels also leave room for the one pixel
        // shift below.
        int x = width() - tw - 2;
        int y = int(std::trunc(height() / 2.0 - th / 2.0)) - 1;
        if (down && FShiftCaption) {
            ++x;
            ++y;
        }
        p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, FCaption);
    } else if (FCaption.isEmpty() && !FImage.isNull()) {
        int x = int(std::trunc(width() / 2.0 - FImage.width() / 2.0));
        int y = int(std::trunc(height() / 2.0 - FImage.height() / 2.0)) - 1;
        if (down) {
            ++x;
            ++y;
        }
        p.drawImage(QPoint(x, y), FImage);
    }
    if (hasFocus())
        DrawFocusRect(this, p, rect());
}

// OnMouseDown reports any mouse button, but only the left one gives the pressed look. The handler
// runs before FPressed is set.
void TQVButton::PressAt(Qt::MouseButton AButton, const QPoint& APos)
{
    if (!FAllowUserClick)
        return;
    if (OnMouseDown)
        OnMouseDown(this, AButton, APos.x(), APos.y());
    if (AButton == Qt::LeftButton)
        FPressed = true;
    update();
}

void TQVButton::ReleaseAt(Qt::MouseButton AButton, const QPoint& APos)
{
    if (!FAllowUserClick)
        return;
    // Toggling goes through the virtual SetDown, so OnDownChange fires before OnMouseUp. The
    // toggle does not depend on FPressed, which a mouse click has already cleared in Click.
    if (AButton == Qt::LeftButton) {
        if (FCheckButton)
            SetDown(!FDown);
        UpdateAccessibleName();
        FPressed = false;
    }
    if (OnMouseUp)
        OnMouseUp(this, AButton, APos.x(), APos.y());
    update();
}

void TQVButton::mousePressEvent(QMouseEvent* AEvent)
{
    PressAt(AEvent->button(), AEvent->position().toPoint());
}

void TQVButton::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    // The click of a left release inside comes before the release handling, with Down
    // still old; it needs the press to have reached the button.
    if (FAllowUserClick && AEvent->button() == Qt::LeftButton && FPressed && rect().contains(pos))
        Click();
    ReleaseAt(AEvent->button(), pos);
}

// Qt sends this event in place of the second press. Running PressAt sets FPressed again, so the
// second release also counts as a click, after OnDblClick.
void TQVButton::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    PressAt(AEvent->button(), AEvent->position().toPoint());
    if (FAllowUserClick && AEvent->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

void TQVButton::mouseMoveEvent(QMouseEvent* AEvent)
{
    // Only a button that is not down picks up hover from a move; the hover look of a down button
    // comes from enterEvent or UpdateStateAt.
    if (rect().contains(AEvent->position().toPoint()) && !FMouseOver && !FDown) {
        FMouseOver = true;
        repaint();
    }
}

void TQVButton::enterEvent(QEnterEvent*)
{
    FMouseOver = true;
    update();
}

void TQVButton::leaveEvent(QEvent*)
{
    FMouseOver = false;
    update();
}

void TQVButton::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() != Qt::Key_Space) {
        // Other keys go to the base class, which ignores them so that a parent widget can handle
        // them.
        QWidget::keyPressEvent(AEvent);
        return;
    }
    // Qt repeats press events while a key is held; skipping them gives one OnMouseDown per key
    // press, reported at position (0, 0).
    if (!AEvent->isAutoRepeat())
        PressAt(Qt::LeftButton, QPoint(0, 0));
}

void TQVButton::keyReleaseEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(AEvent);
        return;
    }
    // Auto-repeat also produces release events, which would otherwise click again and again.
    // AllowUserClick is tested here because Click does not look at it.
    if (AEvent->isAutoRepeat() || !FAllowUserClick)
        return;
    ReleaseAt(Qt::LeftButton, QPoint(0, 0));
    Click();
}

void TQVButton::focusInEvent(QFocusEvent*)
{
    // The focus frame is part of paintEvent, so gaining or losing focus has to redraw the button.
    repaint();
}

void TQVButton::focusOutEvent(QFocusEvent*)
{
    repaint();
}

// ---------------------------------------------------------------------------
// TQVButton2

TQVButton2::TQVButton2(QWidget* AParent)
    : QWidget(AParent), FColorHoverDown(Qt::black), FFrameColor(Qt::black), FColorHover(Qt::black),
      FColorDown(Qt::black), FColorNormal(Qt::black)
{
    // Neither Tab nor a mouse click gives this button focus unless its owner changes the policy.
    setFocusPolicy(Qt::NoFocus);
    UpdateAccessibleName();
}

// The state is always spelled out: caption "Mic" gives "Mic button state normal", or "active" when
// down.
void TQVButton2::UpdateAccessibleName()
{
    setAccessibleName(QStringLiteral("%1 button state %2")
                          .arg(FCaption, FDown ? QStringLiteral("active") : QStringLiteral("normal")));
}

void TQVButton2::SetDown(bool AValue)
{
    FDown = AValue;
    UpdateAccessibleName();
    update();
}

void TQVButton2::SetCaption(const QString& AValue)
{
    FCaption = AValue;
    UpdateAccessibleName();
}

QColor TQVButton2::StateColor() const
{
    if (FMouseHover)
        return FDown ? FColorHoverDown : FColorHover;
    return FDown ? FColorDown : FColorNormal;
}

void TQVButton2::Click()
{
    if (OnClick)
        OnClick(this);
}

void TQVButton2::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor color = StateColor();
    p.fillRect(rect(), color);
    p.setPen(FFrameColor);
    p.setBrush(Qt::NoBrush);
    // An outline drawn with a one pixel pen reaches one pixel beyond the rectangle's width and
    // height, so it is reduced by 1 to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int left = ScaleForPPI(4);
    int textX = left;
    if (!FImage.isNull()) {
        const int w = ScaleForPPI(FImage.width()), h = ScaleForPPI(FImage.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(left, (height() - h) / 2, w, h), FImage);
        // The text starts after the picture and a gap of 4. Without scaling, a picture 16 wide
        // occupies 4 to 19 and the text begins at 24.
        textX = left + ScaleForPPI(FImage.width() + 4);
    }
    if (!FCaption.isEmpty()) {
        const QFontMetrics fm(font());
        const QRect text(textX, (height() - fm.height()) / 2, fm.horizontalAdvance(FCaption), fm.height());
        p.fillRect(text, color);
        // The caption reads on the button's own fill, whatever the window's text colour.
        p.setPen(ReadableTextOn(color));
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop, FCaption);
    }
    // Inset by one pixel so that the focus frame does not cover the coloured border.
    if (hasFocus())
        DrawFocusRect(this, p, rect().adjusted(1, 1, -1, -1));
}

// No repaint is queued, since a press does not affect StateColor; FClicking serves only to pair
// the press with its release.
void TQVButton2::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton)
        FClicking = true;
    if (OnMouseDown)
        OnMouseDown(this, AEvent->button(), p.x(), p.y());
}

void TQVButton2::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const QPoint p = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton) {
        const bool click = FClicking && rect().contains(p);
        // Cleared before Click, so a handler that starts nested event processing does not find an
        // old press still waiting. Releasing outside drops the click, yet OnMouseUp is still
        // reported.
        FClicking = false;
        if (click)
            Click();
    }
    if (OnMouseUp)
        OnMouseUp(this, AEvent->button(), p.x(), p.y());
}

void TQVButton2::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    // Reusing the press handler sets FClicking again, so the second release of a double click
    // gives its own OnClick.
    mousePressEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

void TQVButton2::enterEvent(QEnterEvent*)
{
    FMouseHover = true;
    update();
}

void TQVButton2::leaveEvent(QEvent*)
{
    FMouseHover = false;
    update();
}

void TQVButton2::keyReleaseEvent(QKeyEvent* AEvent)
{
    // Space acts on its release, so holding it gives a single click; the auto-repeated releases go
    // to the base class with the other keys.
    if (AEvent->key() == Qt::Key_Space && !AEvent->isAutoRepeat())
        Click();
    else
        QWidget::keyReleaseEvent(AEvent);
}

void TQVButton2::focusInEvent(QFocusEvent*)
{
    repaint();
}

void TQVButton2::focusOutEvent(QFocusEvent*)
{
    repaint();
}
