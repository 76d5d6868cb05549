#pragma once

// The now-playing bar: one track as a framed, coloured strip with its title in the
// middle. In bar mode it also shows the intro, outro, fade-out, mix-point and
// voice-over zones, an optional waveform or spectrum picture and the play position;
// in label mode only frame, background and title, as a styled caption box.
// The strip is drawn only when stale and kept as a cached pixmap, so the frequent
// position updates cost one copy and two small shapes. Main thread only: producers
// on worker threads hand their arrays over on the main thread.
#include "foundation/basetype.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPainter;

class TNowPlayingBar : public QWidget
{
public:
    explicit TNowPlayingBar(QWidget* AParent = nullptr);

    // Plain fields: after changing them, callers call NeedRedraw and repaint.
    bool LabelMode = false;
    TColor BackColor = 11796401; // RGB(177, 255, 179)
    TColor FrameColor = 9868950; // RGB(150, 150, 150)
    TColor FontColor = clWindowText;
    int TextWhiteAlpha = 128;                            // low byte: alpha of the title's white halo
    QLabel* TitleLabel = nullptr;                        // its caption begins the accessible name
    int Intro = 0, Outro = 0, FadeOut = 0, MixPoint = 0; // in the unit of Len (ms)
    int64_t VOPos = 0;
    int VOLen = 0;

    // The pictures, filled by the waveform reader and the visualisation timer. WF holds
    // samples x 127 (-127 .. 127); FFT magnitudes (at most 512, capped at 5.0); the three
    // integer arrays are the bar's peak-hold, fall-off and hold-counter state per bin.
    std::vector<int8_t> WF;
    std::vector<float> FFT;
    std::vector<int32_t> FFTPeaks, FFTFallOff, FFTPeakStay;

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& AValue);
    const QString& AdditionalTitle() const { return FAdditionalTitle; } // accessible name only
    void SetAdditionalTitle(const QString& AValue);
    int64_t Pos() const { return FPos; }
    // Dropped when it falls on the same pixel column as the current position.
    void SetPos(int64_t AValue);
    int64_t Len() const { return FLen == 0 ? 1 : FLen; }
    void SetLen(int64_t AValue); // 0 is stored as 1
    float MaxD() const { return FMaxD == 0 ? 1.0f : FMaxD; }
    void SetMaxD(float AValue);
    TNPVisMode VisMode() const { return FVisMode; }
    void SetVisMode(TNPVisMode AValue);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& AValue) { setToolTip(AValue); }

    void NeedRedraw() { FRedrawRequired = true; } // marks the strip stale; no repaint
    // Marks, title and hint emptied, strip rebuilt and repainted at once; Pos, Len and arrays stay.
    void Clear();
    // Clear, then every element of the five arrays set to 0 (their lengths stay).
    void Reset();

    // How many times the off-screen strip was built.
    int RebuildCount() const { return FRebuildCount; }

    std::function<void(TNowPlayingBar* Sender)> OnClick;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    int Scale(int n) const;
    int Column(double t) const;
    void Rebuild();
    void DrawFrame(QPainter& p);
    void DrawZones(QPainter& p, bool ABeforePicture);
    void DrawWaveform(QPainter& p);
    void DrawSpectrum(QPainter& p);
    void DrawTitle(QPainter& p);
    void UpdateAccessibleName();

    QString FTitle, FAdditionalTitle;
    int64_t FPos = 0, FLen = 1;
    float FMaxD = 0;
    TNPVisMode FVisMode = visNone;
    QPixmap FCache;
    bool FRedrawRequired = true;
    double FCurPPIMultiplier = 1;
    int FRebuildCount = 0;
    bool FPressed = false;
};
