// The main window's tab strip: bold highlighted tab, italic tabs, tab colours.
#include "mainwindow/plmain_tabstrip.h"

#include "foundation/basetype.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

TPlaylistTabStrip::TPlaylistTabStrip(QWidget* AParent) : QTabBar(AParent)
{
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
}

void TPlaylistTabStrip::SetHighlightedIndex(int AIndex)
{
    const int idx = AIndex >= 0 && AIndex < count() ? AIndex : -1;
    if (idx == FHighlighted)
        return;
    FHighlighted = idx;
    updateGeometry();
    update();
}

void TPlaylistTabStrip::SetTabItalic(int AIndex, bool AItalic)
{
    if (AIndex < 0 || AIndex >= FItalic.size() || FItalic[AIndex] == AItalic)
        return;
    FItalic[AIndex] = AItalic;
    update();
}

bool TPlaylistTabStrip::TabItalic(int AIndex) const
{
    return AIndex >= 0 && AIndex < FItalic.size() && FItalic[AIndex];
}

void TPlaylistTabStrip::SetTabColors(const QColor& ATabs, const QColor& AActive)
{
    FTabsColor = ATabs;
    FActiveColor = AActive;
    update();
}

void TPlaylistTabStrip::SetBottomLineColor(const QColor& AColor)
{
    FBottomLine = AColor;
    update();
}

void TPlaylistTabStrip::SetMaxTabWidth(int AWidth)
{
    if (AWidth == FMaxTabWidth)
        return;
    FMaxTabWidth = std::max(0, AWidth);
    updateGeometry();
    update();
}

QFont TPlaylistTabStrip::TabFont(int AIndex) const
{
    QFont f = font();
    f.setBold(AIndex == FHighlighted);
    f.setItalic(TabItalic(AIndex));
    return f;
}

QSize TPlaylistTabStrip::tabSizeHint(int AIndex) const
{
    QSize s = QTabBar::tabSizeHint(AIndex);
    // Room for the bold caption of the highlighted tab.
    const QFontMetrics plain(font()), own(TabFont(AIndex));
    s.rwidth() += std::max(0, own.horizontalAdvance(tabText(AIndex)) - plain.horizontalAdvance(tabText(AIndex)));
    if (FMaxTabWidth > 0)
        s.setWidth(std::min(s.width(), FMaxTabWidth));
    return s;
}

void TPlaylistTabStrip::tabInserted(int AIndex)
{
    FItalic.insert(AIndex, false);
    if (FHighlighted >= AIndex)
        ++FHighlighted;
    QTabBar::tabInserted(AIndex);
    // A hidden bar re-lays its tabs without telling its layout: keep the layout's hint fresh.
    updateGeometry();
}

void TPlaylistTabStrip::tabRemoved(int AIndex)
{
    if (AIndex >= 0 && AIndex < FItalic.size())
        FItalic.remove(AIndex);
    if (FHighlighted == AIndex)
        FHighlighted = -1;
    else if (FHighlighted > AIndex)
        --FHighlighted;
    QTabBar::tabRemoved(AIndex);
    updateGeometry();
}

QSize TPlaylistTabStrip::minimumSizeHint() const
{
    // The bar's own minimum keeps room for its scroll arrows; tabs that fit in less
    // need no more than their own width, so the add button stays next to the last tab.
    QSize s = QTabBar::minimumSizeHint();
    s.setWidth(std::min(s.width(), sizeHint().width()));
    return s;
}

void TPlaylistTabStrip::showEvent(QShowEvent* AEvent)
{
    QTabBar::showEvent(AEvent);
    // Captions changed while hidden: the layout asks for the width again.
    updateGeometry();
}

void TPlaylistTabStrip::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::RightButton)
        FRightClicked = tabAt(AEvent->position().toPoint());
    QTabBar::mousePressEvent(AEvent);
}

void TPlaylistTabStrip::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        const QColor fill = i == FHighlighted && FActiveColor.isValid() ? FActiveColor : FTabsColor;
        if (fill.isValid()) {
            p.fillRect(opt.rect.adjusted(1, 1, -1, 0), (opt.state & QStyle::State_Selected) ? fill : fill.darker(108));
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(opt.rect.adjusted(0, 0, -1, -1));
        } else {
            p.drawControl(QStyle::CE_TabBarTabShape, opt);
        }
        p.setFont(TabFont(i));
        // Captions stay readable on a dark tab colour as on a light one.
        QColor text = palette().color(QPalette::WindowText);
        if (fill.isValid())
            text = fill.lightness() < 128 ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::black);
        // The tab on view carries a line across its top, in the selection colour where that
        // stands out from the tab (3:1), else in the caption's.
        if (opt.state & QStyle::State_Selected) {
            const QColor ground = fill.isValid() ? fill : palette().color(QPalette::Window);
            const QColor highlight = palette().color(QPalette::Highlight);
            p.fillRect(QRect(opt.rect.left() + 1, opt.rect.top() + 1, opt.rect.width() - 2, ScaleForPPI(3)),
                       ContrastRatio(highlight, ground) >= 3 ? highlight : text);
        }
        p.setPen(text);
        // Clear of a close button.
        const QRect r = opt.rect.adjusted(6 + opt.leftButtonSize.width(), 0, -6 - opt.rightButtonSize.width(), 0);
        p.drawText(r, Qt::AlignCenter, QFontMetrics(p.font()).elidedText(opt.text, Qt::ElideRight, r.width()));
    }
    if (FBottomLine.isValid()) {
        p.setPen(FBottomLine);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
}

QColor TabColorOf(uint32_t AColor)
{
    return AColor == clNone ? QColor() : ColorToQColor(AColor);
}
