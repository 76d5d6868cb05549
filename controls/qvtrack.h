#pragma once

// The picture slider of the volume controls: positions 0..999, a back picture
// stretched across the middle and a square knob. Main thread only.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

class TQVTrack : public QWidget
{
public:
    using TMouseEvent = std::function<void(TQVTrack* Sender, Qt::MouseButton Button, int X, int Y)>;

    explicit TQVTrack(QWidget* AParent = nullptr); // 100 x 16, BgSideMargin 5, no pictures

    int Position() const { return FPos; }
    // Nothing when AValue equals the stored position (compared before the limits);
    // otherwise stores it within 0..999, fires OnPosChange and repaints.
    void SetPosition(int AValue);
    bool LockPos() const { return FLockPos; } // the mouse does not move the slider
    void SetLockPos(bool AValue) { FLockPos = AValue; }
    int BgSideMargin() const { return FBgSideMargin; }
    void SetBgSideMargin(int AValue);
    const QImage& Img_Back() const { return FImgBack; }
    void SetImg_Back(const QImage& AValue);
    const QImage& Img_Slider() const { return FImgSlider; }
    void SetImg_Slider(const QImage& AValue);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& AValue);

    // Gives the slider the program's "volume_back" and "volume_slider" pictures.
    static void LoadImages(TQVTrack* ATrack);

    std::function<void(TQVTrack* Sender)> OnPosChange;
    TMouseEvent OnMouseDown, OnMouseUp;
    std::function<void(TQVTrack* Sender, int X, int Y)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    void MoveTo(int AX);

    int FPos = 0;
    bool FDown = false;
    QImage FImgBack, FImgSlider;
    bool FLockPos = false;
    int FBgSideMargin = 5;
    QColor FColor;
};
