#pragma once

// A light line chart: series of integer values over a common x axis, drawn off-screen
// with anti-aliased lines, and a small hint box with series 0's value under the mouse.
// It owns no data: at every paint it asks its host for the values, the x labels and
// the series colours. -1 is a gap. Main thread only.
#include "foundation/basetype.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

class TQVChart : public QWidget
{
public:
    using TGetDataEvent = std::function<void(int LineIdx, int ValIdx, int& Value)>;
    using TGetLabelEvent = std::function<void(int ValIdx, QString& Text)>;
    using TGetSeriesColorEvent = std::function<void(int LineIdx, TColor& Color)>;

    explicit TQVChart(QWidget* AParent = nullptr);

    // Writing these repaints when the value changed.
    int LineCount() const { return FLineCount; }
    void SetLineCount(int AValue);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor AValue);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor AValue);
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor AValue);
    int MaxY() const { return FMaxY; }
    void SetMaxY(int AValue);
    int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int AValue);
    int FirstLineWidth() const { return FFirstLineWidth; }
    void SetFirstLineWidth(int AValue);
    int LastLineWidth() const { return FLastLineWidth; } // wins over FirstLineWidth with one series
    void SetLastLineWidth(int AValue);

    TColor Color = 0;                // fills the whole control
    TColor FontColor = clWindowText; // every text; the face is font()'s, its point size taken as pixels
    int ValueCount = 0;              // values per series; writing it does not repaint

    TGetDataEvent OnGetData;
    TGetLabelEvent OnGetLabel;
    TGetSeriesColorEvent OnGetSeriesColor; // red when not answered

    struct THint
    {
        int X = 0, Y = 0;
        QString Text;
        bool Visible = false;
    };
    const THint& Hint() const { return FHint; }
    // The x of every value index in the last paint.
    const std::vector<int>& TicksX() const { return FTicksX; }

    // Draws the whole chart into an image of the control's size; a null image when
    // the control is too small to hold a plot.
    QImage Render();
    // Draws it with the given painter at the control's size (false: too small, nothing drawn).
    bool Draw(QPainter& p);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;

private:
    template <typename T> void SetAndRepaint(T& AField, T AValue);
    void DrawYAxis(QPainter& p, int W, int PH);
    void DrawXAxis(QPainter& p, int W, int PH);
    void DrawSeries(QPainter& p, int W, int PH);
    void DrawHint(QPainter& p, int W);

    int FLineCount = 0;
    TColor FBackColor = 0, FFrameColor = 0, FLineColor = 0;
    int FMaxY = 0, FLineWidth = 0, FFirstLineWidth = 0, FLastLineWidth = 0;
    THint FHint;
    std::vector<int> FTicksX;
};
