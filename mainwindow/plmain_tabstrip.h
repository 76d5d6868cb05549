#pragma once

// The tab strip over a page container of the main window: captions at the pages'
// indexes, a highlighted tab drawn bold (the current playlist's), tabs drawn in
// italics, the tab colour and the highlighted tab's colour, and the tab under the
// last right mouse press. Main thread only.

#include <QColor>
#include <QTabBar>
#include <QVector>

#include <cstdint>

class TPlaylistTabStrip : public QTabBar
{
public:
    explicit TPlaylistTabStrip(QWidget* AParent = nullptr);

    // The highlighted tab (-1: none). Setting an index outside the strip keeps none.
    int HighlightedIndex() const { return FHighlighted; }
    void SetHighlightedIndex(int AIndex);
    void SetTabItalic(int AIndex, bool AItalic);
    bool TabItalic(int AIndex) const;
    // The tab under the last right mouse press (-1: none yet).
    int RightClickedIndex() const { return FRightClicked; }
    // Tab colour and the highlighted tab's colour; invalid: the style's.
    void SetTabColors(const QColor& ATabs, const QColor& AActive);
    QColor TabsColor() const { return FTabsColor; }
    QColor ActiveColor() const { return FActiveColor; }
    // The line under the tabs; invalid: none.
    void SetBottomLineColor(const QColor& AColor);
    // The widest a tab grows (0: no limit); longer captions are elided.
    void SetMaxTabWidth(int AWidth);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    QSize tabSizeHint(int AIndex) const override;
    void tabInserted(int AIndex) override;
    void tabRemoved(int AIndex) override;
    void showEvent(QShowEvent* AEvent) override;
    QSize minimumSizeHint() const override;

private:
    QFont TabFont(int AIndex) const;

    int FHighlighted = -1;
    int FRightClicked = -1;
    QVector<bool> FItalic;
    QColor FTabsColor, FActiveColor, FBottomLine;
    int FMaxTabWidth = 0;
};

// A profile's tab colour (TColor) for SetTabColors; clNone gives an invalid colour, so a
// highlighted tab of clNone takes the tabs' colour.
QColor TabColorOf(uint32_t AColor);
