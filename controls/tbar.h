#pragma once

// The system's track bar: a horizontal slider whose mouse events are fired after the
// slider's own handling, so a handler sees the position the click produced. Dialogs
// reset a gain on a right click through OnMouseRight.
#include <QSlider>
#include <functional>

class TTBar : public QSlider
{
public:
    // Button (always the left one for presses and releases), X and Y in the bar's pixels.
    using TMouseEvent = std::function<void(TTBar* Sender, Qt::MouseButton Button, int X, int Y)>;
    using TMouseMoveEvent = std::function<void(TTBar* Sender, int X, int Y)>;
    using TMouseWheelEvent = std::function<void(TTBar* Sender, int WheelDelta, int X, int Y)>;

    explicit TTBar(QWidget* AParent = nullptr);

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    std::function<void(TTBar* Sender)> OnMouseRight;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
};
