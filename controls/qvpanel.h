#pragma once

// A panel framed by a one-pixel line; with FrameTop false the frame is open at the
// top. Main thread only.
#include <QColor>
#include <QWidget>

class TQVPanel : public QWidget
{
public:
    explicit TQVPanel(QWidget* AParent = nullptr);
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& AValue);
    bool FrameTop() const { return FFrameTop; }
    void SetFrameTop(bool AValue);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FFrameColor = Qt::black;
    bool FFrameTop = true;
};
