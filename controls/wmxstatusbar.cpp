// The owner-drawn status bar: panel layout, drawing, and routing of clicks and hints.
#include "controls/wmxstatusbar.h"

#include "controls/qv_gdipcolor.h"
#include "foundation/com_collections.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QToolTip>
#include <QWindow>

// ---------------------------------------------------------------- panel colours

TwmxPanelColors::TwmxPanelColors(TwmxStatusPanel* AOwner) : FOwner(AOwner)
{
    // The fields are written directly and not through Set, because the owning panel is still being
    // constructed and must not be told of a change yet.
    const QPalette pal = QApplication::palette();
    FBackColor = pal.color(QPalette::Button);
    FBorderShadowColor = pal.color(QPalette::Dark);
    FBorderHighLightColor = pal.color(QPalette::Light);
    FFlatBorderColor = pal.color(QPalette::Light);
}

// The one path for the colour setters: an equal value returns early, so setting the same colour
// again costs no repaint.
void TwmxPanelColors::Set(QColor& AField, const QColor& AValue)
{
    if (AField == AValue)
        return;
    AField = AValue;
    if (FOwner)
        FOwner->Changed();
}

void TwmxPanelColors::SetBackColor(const QColor& AValue)
{
    Set(FBackColor, AValue);
}
void TwmxPanelColors::SetBorderShadowColor(const QColor& AValue)
{
    Set(FBorderShadowColor, AValue);
}
void TwmxPanelColors::SetBorderHighLightColor(const QColor& AValue)
{
    Set(FBorderHighLightColor, AValue);
}
void TwmxPanelColors::SetFlatBorderColor(const QColor& AValue)
{
    Set(FFlatBorderColor, AValue);
}

void TwmxPanelColors::Assign(const TwmxPanelColors& ASource)
{
    // The setters tell this object's own panel about each colour that differs; FOwner is not
    // copied.
    SetBackColor(ASource.FBackColor);
    SetBorderHighLightColor(ASource.FBorderHighLightColor);
    SetBorderShadowColor(ASource.FBorderShadowColor);
    SetFlatBorderColor(ASource.FFlatBorderColor);
}

// ---------------------------------------------------------------- panels

TwmxStatusPanel::TwmxStatusPanel(TwmxStatusBar* ABar, int AIndex) : FBar(ABar), FIndex(AIndex), FColors(this) {}

// Leads to PanelChanged, which measures the panel again and repaints the bar.
void TwmxStatusPanel::Changed()
{
    if (FBar)
        FBar->PanelChanged(this);
}

// Returns whether the value changed, so that the setters below notify the bar only when there is
// something new to show.
template <typename T> static bool Store(T& AField, const T& AValue)
{
    if (AField == AValue)
        return false;
    AField = AValue;
    return true;
}

void TwmxStatusPanel::SetWidth(int AValue)
{
    // This width counts only while FitToContent is off; see PanelWidth.
    if (Store(FIdealWidth, AValue))
        Changed();
}

void TwmxStatusPanel::SetImageIndex(int AValue)
{
    if (Store(FImageIndex, AValue))
        Changed();
}

void TwmxStatusPanel::SetText(const QString& AValue)
{
    // The notification also measures the new text, so a fit-to-content panel follows its length.
    if (Store(FText, AValue))
        Changed();
}

void TwmxStatusPanel::SetAlignment(Qt::Alignment AValue)
{
    if (Store(FAlignment, AValue))
        Changed();
}

void TwmxStatusPanel::SetBevel(TwmxPanelBevelStyle AValue)
{
    if (Store(FBevel, AValue))
        Changed();
}

void TwmxStatusPanel::SetVisible(bool AValue)
{
    if (Store(FVisible, AValue))
        Changed();
}

void TwmxStatusPanel::SetStyle(TwmxPanelDrawStyle AValue)
{
    if (Store(FStyle, AValue))
        Changed();
}

void TwmxStatusPanel::SetFitToContent(bool AValue)
{
    if (!Store(FFitToContent, AValue))
        return;
    if (FBar)
        FBar->EvaluateIdealSize(this);
    Changed();
}

void TwmxStatusPanel::SetSpring(bool AValue)
{
    if (FSpring == AValue)
        return;
    // A bar has at most one spring panel. The flags are cleared directly, as going through
    // SetSpring would repaint for each panel: with the spring on panel 0, setting it on panel 2
    // clears 0 first.
    if (FBar)
        for (int i = 0; i < FBar->PanelCount(); ++i)
            FBar->Panel(i)->FSpring = false;
    FSpring = AValue;
    Changed();
}

void TwmxStatusPanel::Assign(const TwmxStatusPanel& ASource)
{
    // Bar and index stay this panel's own. The handlers are copied too, and are later called with
    // this panel as the sender, not with the source.
    SetAlignment(ASource.FAlignment);
    SetBevel(ASource.FBevel);
    FColors.Assign(ASource.FColors);
    SetFitToContent(ASource.FFitToContent);
    SetHint(ASource.FHint);
    SetImageIndex(ASource.FImageIndex);
    SetText(ASource.FText);
    SetSpring(ASource.FSpring);
    SetStyle(ASource.FStyle);
    SetTag(ASource.FTag);
    SetVisible(ASource.FVisible);
    SetWidth(ASource.FIdealWidth);
    OnHint = ASource.OnHint;
    OnClick = ASource.OnClick;
    OnDblClick = ASource.OnDblClick;
}

// ---------------------------------------------------------------- the bar

TwmxStatusBar::TwmxStatusBar(QWidget* AParent) : QWidget(AParent)
{
    FColor = palette().color(QPalette::Button);
    FSysFont = QApplication::font("QMenu");
    setMouseTracking(true); // the grip cell's cursor
    resize(width(), 19);
    SetUseSystemFont(true);
    // Kept in a replaceable function. A window without a native handle gives false instead of a
    // call through null.
    StartSystemResize = [](QWindow* AWindow, Qt::Edges AEdges) {
        return AWindow && AWindow->startSystemResize(AEdges);
    };
}

TwmxStatusBar::~TwmxStatusBar() = default;

TwmxStatusPanel* TwmxStatusBar::AddPanel()
{
    // PanelCount is read before the panel is inserted, so the new index is the old count: the
    // first panel gets 0.
    FPanels.push_back(std::make_unique<TwmxStatusPanel>(this, PanelCount()));
    PanelChanged(nullptr);
    // The bar owns the panel; the pointer is valid until DeletePanel or AssignPanels removes it.
    return FPanels.back().get();
}

void TwmxStatusBar::DeletePanel(int AIndex)
{
    // AIndex must be within 0..PanelCount() - 1, as it is not checked. Erasing destroys the panel,
    // so pointers to it end here.
    FPanels.erase(FPanels.begin() + AIndex);
    // Indexes follow the order in the list: after panel 1 of three is deleted, the former panel 2
    // becomes 1.
    for (int i = 0; i < PanelCount(); ++i)
        FPanels[size_t(i)]->FIndex = i;
    PanelChanged(nullptr);
}

void TwmxStatusBar::AssignPanels(const TwmxStatusBar& ASource)
{
    // ASource must be another bar, since this bar's panels are gone before the source is read.
    FPanels.clear();
    for (int i = 0; i < ASource.PanelCount(); ++i) {
        // The panel joins the list before Assign, so that SetSpring finds it among the bar's
        // panels.
        FPanels.push_back(std::make_unique<TwmxStatusPanel>(this, i));
        FPanels.back()->Assign(*ASource.Panel(i));
    }
    update();
}

int TwmxStatusBar::Scale(int n) const
{
    // Sizes are given for 96 dpi: at 144 dpi, 16 becomes 24.
    return MulDiv(n, logicalDpiY(), 96);
}

QFont TwmxStatusBar::CanvasFont() const
{
    return FUseSystemFont ? FSysFont : font();
}

void TwmxStatusBar::EvaluateIdealSize(TwmxStatusPanel* APanel)
{
    // Text is measured only on a bar that exists on screen, as its fonts are final only then.
    if (!APanel || !testAttribute(Qt::WA_WState_Created))
        return;
    // Measured in the font that paintEvent draws with; another font would make the width wrong.
    const int w = QFontMetrics(CanvasFont()).horizontalAdvance(APanel->FText);
    // At 96 dpi a text 50 wide with a picture needs 12 + 50 + 16 = 78.
    APanel->FMinWidth = Scale(12) + w + (APanel->FImageIndex >= 0 ? Scale(16) : 0);
}

void TwmxStatusBar::PanelChanged(TwmxStatusPanel* APanel)
{
    EvaluateIdealSize(APanel);
    // Paints at once instead of waiting for the event loop, so a new text shows even during long
    // work. As this runs paintEvent, an OnDrawPanel handler must not change a panel's properties.
    repaint();
}

void TwmxStatusBar::SetImages(const QList<QPixmap>& AValue)
{
    FImages = AValue;
    update();
}

void TwmxStatusBar::SetSimplePanel(bool AValue)
{
    FSimplePanel = AValue;
    update();
}

void TwmxStatusBar::SetSimpleText(const QString& AValue)
{
    FSimpleText = AValue;
    // The text is drawn in simple mode alone, so otherwise there is nothing to repaint.
    if (FSimplePanel)
        update();
}

void TwmxStatusBar::SetSizeGrip(bool AValue)
{
    FSizeGrip = AValue;
    update();
}

void TwmxStatusBar::SetMinHeight(int AValue)
{
    FMinHeight = AValue;
    setMinimumHeight(AValue);
}

void TwmxStatusBar::SetUseSystemFont(bool AValue)
{
    FUseSystemFont = AValue;
    if (AValue)
        SetMinHeight(19);
    update();
}

void TwmxStatusBar::SetColor(const QColor& AValue)
{
    FColor = AValue;
    update();
}

void TwmxStatusBar::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        // A capital and a letter with a descender give the line's height; 14 pixels would make the
        // minimum 20.
        SetMinHeight(QFontMetrics(font()).boundingRect("Xy").height() + 6);
        update();
    } else if (AEvent->type() == QEvent::PaletteChange)
        update();
}

int TwmxStatusBar::PanelWidth(const TwmxStatusPanel* APanel) const
{
    return APanel->FFitToContent ? APanel->FMinWidth : APanel->FIdealWidth;
}

void TwmxStatusBar::LayoutPanels()
{
    const int n = PanelCount();
    if (n == 0)
        return;
    const int top = 0; // the client top raised by 2, then each panel 2 below it
    const int cw = width();
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // e[i] is the right edge of panel i, counted from the bar's left. Widths 100, 50 and 80 with a
    // 16 pixel scroll bar extent give 100, 150 and 246.
    std::vector<int> e(static_cast<size_t>(n));
    auto next = [&](int i) {
        const TwmxStatusPanel* p = Panel(i);
        if (i == 0)
            return p->FVisible ? PanelWidth(p) : 0;
        // A hidden panel adds no width, so its edge equals that of the panel before it.
        int v = e[size_t(i - 1)] + (p->FVisible ? PanelWidth(p) : 0);
        // The last panel gets extra room for the size grip, which GripRect measures with the same
        // style metric.
        if (i == n - 1 && p->FVisible)
            v += sb;
        return v;
    };
    for (int i = 0; i < n; ++i)
        e[size_t(i)] = next(i);
    int spring = -1;
    for (int i = 0; i < n; ++i)
        if (Panel(i)->FVisible && Panel(i)->FSpring)
            spring = i;
    // Spare width is given out only when the panels fit. If they don't, the edges stay as they are
    // and paintEvent cuts off what sticks out.
    if (e[size_t(n - 1)] <= cw) {
        // Without a visible spring panel the last one takes the spare width.
        if (spring < 0)
            spring = n - 1;
        // In the example above, a bar 400 wide has 154 to spare. With the spring on panel 0 its
        // edge moves from 100 to 254.
        e[size_t(spring)] += cw - e[size_t(n - 1)];
        // Edges are running sums, so those after the spring are computed again: 304, then 304 + 80
        // + 16 = 400, the full width.
        for (int i = spring + 1; i < n; ++i)
            e[size_t(i)] = next(i);
    }
    for (int i = 0; i < n; ++i) {
        const int left = i == 0 ? 0 : e[size_t(i - 1)];
        // Leaves a 2 pixel gap after each panel but the last: the example gives 0 to 252, 254 to
        // 302 and 304 to 400.
        const int right = i == n - 1 ? e[size_t(i)] : e[size_t(i)] - 2;
        Panel(i)->FPanelRect = QRect(left, top, right - left, height() - top);
    }
}

QRect TwmxStatusBar::GripRect() const
{
    const int gw = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QRect(width() - gw, height() - gw, gw, gw);
}

TwmxStatusPanel* TwmxStatusBar::PanelAt(const QPoint& APos) const
{
    // The rectangles are those of the last paint, the only place where LayoutPanels is called.
    for (const auto& p : FPanels)
        if (p->FPanelRect.contains(APos))
            return p.get();
    return nullptr;
}

void TwmxStatusBar::DrawBevel(QPainter& p, const TwmxStatusPanel* APanel, const QRect& r)
{
    // Right and bottom are exclusive edges, as the lines of the original end short of them.
    const int l = r.left(), t = r.top(), rt = r.left() + r.width(), b = r.top() + r.height();
    const TwmxPanelColors& c = APanel->FColors;
    QColor first, second;
    switch (APanel->FBevel) {
    case pbsNoBorder:
        return;
    case pbsFlatBorder:
        p.setPen(c.FlatBorderColor());
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, hence the -
        // 1.
        p.drawRect(l, t, rt - l - 1, b - t - 1);
        return;
    case pbsSunkenBorder:
        first = c.BorderShadowColor();
        second = c.BorderHighLightColor();
        break;
    case pbsRaisedBorder:
        first = c.BorderHighLightColor();
        second = c.BorderShadowColor();
        break;
    }
    // The first colour draws the left and top edges, the second the right and bottom ones. Dark
    // first looks sunken, light first raised.
    p.setPen(first);
    p.drawLine(l, b - 1, l, t);
    p.drawLine(l, t, rt - 1, t);
    p.setPen(second);
    p.drawLine(rt - 1, t, rt - 1, b - 1);
    p.drawLine(rt - 1, b - 1, l, b - 1);
}

void TwmxStatusBar::DrawPanel(QPainter& p, TwmxStatusPanel* APanel, QRect r, bool ALast)
{
    if (APanel->FStyle == pdsOwnerDraw) {
        // The handler draws everything, bevel and background included. It gets the panel's full
        // rectangle, even where r was cut at the bar's edge.
        if (OnDrawPanel)
            OnDrawPanel(this, p, APanel, APanel->FPanelRect);
        return;
    }
    if (!FUseSystemFont)
        p.setFont(font());
    DrawBevel(p, APanel, r);
    // Keeps the fill off the bevel's pixels; the second adjust below only adds side padding for
    // the contents.
    r.adjust(1, 1, -1, -1);
    p.fillRect(r, APanel->FColors.BackColor());
    r.adjust(1, 0, -1, 0);
    // Keeps the last panel's text and picture clear of the grip.
    if (ALast && FSizeGrip)
        r.setRight(r.right() - GripRect().width());
    p.setPen(palette().color(QPalette::WindowText));
    const int line = Qt::TextSingleLine | Qt::AlignVCenter;
    // An index past the end of the list counts as no picture, so the panel shows its text alone.
    const bool picture = APanel->FImageIndex >= 0 && APanel->FImageIndex < FImages.size();
    if (!picture) {
        // Only the horizontal part of the alignment is used; the text is always centred
        // vertically.
        p.drawText(r, line | int(APanel->FAlignment & Qt::AlignHorizontal_Mask), APanel->FText);
        return;
    }
    const QPixmap& pix = FImages[APanel->FImageIndex];
    const int s16 = Scale(16);
    p.save();
    // Keeps a picture out of the neighbouring panels when its own is too narrow. The restore at
    // the end drops the clip.
    p.setClipRect(r);
    const int top = r.top() + (r.height() - s16) / 2;
    auto drawPicture = [&](int x) { p.drawPixmap(QRect(x, top, s16, s16), pix); };
    const int right = r.left() + r.width(); // exclusive
    if (APanel->FAlignment & Qt::AlignRight) {
        drawPicture(right - s16);
        if (!APanel->FText.isEmpty()) {
            // The picture takes the right end and the text stops 2 pixels before it. With right
            // 200 and a 16 pixel picture at 184, the text's last column is 181; the extra 1 is
            // there because setRight takes an inclusive edge.
            r.setRight(right - s16 - 2 - 1);
            p.drawText(r, line | Qt::AlignRight, APanel->FText);
        }
    } else if (APanel->FAlignment & Qt::AlignHCenter) {
        const int w = p.fontMetrics().horizontalAdvance(APanel->FText);
        const int x = r.left() + (r.width() - (w + 20)) / 2;
        drawPicture(x);
        r.setLeft(x + Scale(20));
        p.drawText(r, line | Qt::AlignLeft | Qt::TextShowMnemonic, APanel->FText);
    } else {
        drawPicture(r.left());
        if (!APanel->FText.isEmpty()) {
            r.setLeft(r.left() + Scale(17));
            p.drawText(r, line | Qt::AlignLeft, APanel->FText);
        }
    }
    p.restore();
}

void TwmxStatusBar::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    QImage img = OffscreenImage(this);
    img.fill(FColor);
    {
        QPainter p(&img);
        // Done at every paint, so the rectangles fit the current width. Drawing, clicks and hints
        // all rely on them.
        LayoutPanels();
        p.setFont(CanvasFont());
        p.setPen(palette().color(QPalette::WindowText));
        if (FSimplePanel)
            p.drawText(rect(), Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft, FSimpleText);
        else
            for (int i = 0; i < PanelCount(); ++i) {
                TwmxStatusPanel* panel = Panel(i);
                QRect r = panel->FPanelRect;
                // Panels run from left to right, so the first one that crosses the bar's right
                // edge is trimmed and ends the loop. In a bar 300 wide, a panel from 250 to 350 is
                // drawn up to column 299.
                const bool cut = r.left() + r.width() > width();
                if (cut)
                    r.setRight(width() - 1);
                if (panel->FVisible)
                    DrawPanel(p, panel, r, i == PanelCount() - 1);
                if (cut)
                    break;
            }
        // No glyph font here: the style's own grip, left out while the window fills its screen.
        const Qt::WindowStates ws = window()->windowState();
        if (FSizeGrip && !(ws & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
            QStyleOptionSizeGrip o;
            o.initFrom(this);
            o.rect = GripRect();
            o.corner = Qt::BottomRightCorner;
            style()->drawControl(QStyle::CE_SizeGrip, &o, &p, this);
        }
    }
    QPainter(this).drawImage(0, 0, img);
}

// ---------------------------------------------------------------- mouse and hints

void TwmxStatusBar::mousePressEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    // The corner answers as the window's sizing border, whatever the window's state.
    if (FSizeGrip && AEvent->button() == Qt::LeftButton && GripRect().contains(pos)) {
        // A press on the grip starts a resize, so the release after it must not count as a click.
        FPressed = false;
        if (StartSystemResize)
            StartSystemResize(window()->windowHandle(), Qt::BottomEdge | Qt::RightEdge);
        return;
    }
    FPressed = AEvent->button() == Qt::LeftButton;
    QWidget::mousePressEvent(AEvent);
}

void TwmxStatusBar::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (FSizeGrip && GripRect().contains(AEvent->position().toPoint()))
        setCursor(Qt::SizeFDiagCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(AEvent);
}

void TwmxStatusBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // A click needs the left press and release both on the bar. It is worked out before the flag
    // is cleared on the next line.
    const bool click = FPressed && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
    FPressed = false;
    QWidget::mouseReleaseEvent(AEvent);
    if (!click)
        return;
    // In simple mode the bar acts as one area and the panels' own handlers are not called.
    if (FSimplePanel) {
        if (OnClick)
            OnClick(this);
    } else if (TwmxStatusPanel* panel = PanelAt(AEvent->position().toPoint()); panel && panel->OnClick)
        panel->OnClick(panel);
}

void TwmxStatusBar::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    QWidget::mouseDoubleClickEvent(AEvent);
    if (AEvent->button() != Qt::LeftButton)
        return;
    FPressed = false; // the release that follows is no click of its own
    // As with single clicks, the bar's handler serves simple mode and the panel under the mouse
    // serves the rest; a spot outside the panels does nothing.
    if (FSimplePanel) {
        if (OnDblClick)
            OnDblClick(this);
    } else if (TwmxStatusPanel* panel = PanelAt(AEvent->position().toPoint()); panel && panel->OnDblClick)
        panel->OnDblClick(panel);
}

bool TwmxStatusBar::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Show) {
        // Texts set before the bar existed on screen are measured now.
        for (int i = 0; i < PanelCount(); ++i)
            EvaluateIdealSize(Panel(i));
    }
    if (AEvent->type() != QEvent::ToolTip)
        return QWidget::event(AEvent);
    auto* he = static_cast<QHelpEvent*>(AEvent);
    if (FSimplePanel) {
        // The handler runs before toolTip() is read, so it can set the text for this very hint.
        if (OnHint)
            OnHint(this);
        QToolTip::showText(he->globalPos(), toolTip(), this);
        return true;
    }
    if (TwmxStatusPanel* panel = PanelAt(he->pos())) {
        // Called before FHint is read, so the panel can supply its hint on demand.
        if (panel->OnHint)
            panel->OnHint(panel);
        // The panel's rectangle: the hint is renewed when the mouse moves to another panel.
        QToolTip::showText(he->globalPos(), panel->FHint, this, panel->FPanelRect);
        return true;
    }
    // With no panel under the mouse, the widget's usual tooltip handling applies.
    return QWidget::event(AEvent);
}
