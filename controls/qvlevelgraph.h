#pragma once

// A stereo peak meter: two vertical bars, left and right channel, lit over a dim
// gradient with a dB scale between them. The lit height jumps up at once and falls
// gradually, one step per paint; an over-range flag latches. Main thread only: the
// level-meter thread hands its levels over on the main thread.
#include "foundation/basetype.h"

#include <QWidget>

class QPainter;

class TQVLevelGraph2 : public QWidget
{
public:
    explicit TQVLevelGraph2(QWidget* AParent = nullptr);

    // Plain fields, no repaint.
    TColor BackColor = 0;
    TColor FrameColor = 0;
    TColor GradLow = 0x00FF00;  // RGB(0, 255, 0): kept, not drawn
    TColor GradHigh = 0x0000FF; // RGB(255, 0, 0): kept, not drawn
    TColor LevelFrameColor = 0;
    TColor FontColor = clWindowText;
    int BackgroundLevelIntensity = 170; // low byte: brightness of the dim gradient
    bool HitTopLevel = false;           // a level above full scale was painted; never cleared

    // Linear levels, 1.0 full scale. NaN and negative levels count as 0; large ones are
    // held far above full scale.
    float LevelL() const { return FLevelL; }
    void SetLevelL(float AValue);
    float LevelR() const { return FLevelR; }
    void SetLevelR(float AValue);
    bool SmoothLevel() const { return FSmoothLevel; }
    void SetSmoothLevel(bool AValue);
    int Bottom_dB() const { return FBottom_dB; }
    void SetBottom_dB(int AValue);
    int Max_dB() const { return FMax_dB; }
    void SetMax_dB(int AValue);

    // Empties both bars at the next paint; the levels and HitTopLevel stay.
    void Reset();

    // Draws the meter with the given painter at the control's size; the shown heights
    // move one step, as at every paint.
    void Draw(QPainter& p);

    // Geometry of the current size and screen (for the host and the tests).
    int BarHeight() const; // h
    int FallStep() const;  // d, pixels per paint
    int Margin() const;    // m, the bars' top
    int LitLeft() const { return FLL; }
    int LitRight() const { return FRL; }
    // The lit height a scaled level aims at (full scale is 32768).
    int TargetHeight(int ALevel) const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    static int Scaled(float AValue);
    void DrawBar(QPainter& p, int x, int ALevel, int& AShown, const QBrush& ABrush);
    void DrawScale(QPainter& p);

    float FLevelL = 0, FLevelR = 0;
    bool FSmoothLevel = false;
    int FBottom_dB = -30, FMax_dB = 0;
    int LeftLev = 0, RightLev = 0;
    int FLL = 0, FRL = 0;
};
