#pragma once

// The video window: a black top-level window, caption "Video", that stays on top,
// shows the playing video's picture with its proportions kept, hides the mouse
// cursor while it is not being moved, and toggles full screen on double click,
// Enter or F4. One process-wide instance, made on first use. Main thread.

#include "audio/sv_video.h"
#include "audio/sv_windowpos.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>

// The cursor rule: every eleventh mouse move shows the cursor; 2000 ms without such a showing hides it.
class TVideoCursor
{
public:
    // A mouse move; true when it shows the cursor.
    bool Move(int64_t ANowMs);
    // The idle check; true when it hides the cursor.
    bool Idle(int64_t ANowMs);
    bool Visible() const { return FVisible; }
    int Count() const { return FCount; }

private:
    int FCount = 0;
    int64_t FNoted = 0;
    bool FVisible = false;
};

// The screen a full-screen window covers: screen AMonitor when it exists, else the one the window lies on
// most (or nearest to, when it lies on none). -1 without screens.
int ChooseFullScreenMonitor(const QList<QRect>& AScreens, int AMonitor, const QRect& AWindow);

class TVideoWindowFrm final : public QWidget, public TVideoSurface
{
public:
    explicit TVideoWindowFrm(QWidget* AParent = nullptr);
    ~TVideoWindowFrm() override; // saves the position

    static TVideoWindowFrm* Instance(); // made on first use
    static void FreeInstance();

    void ShowFrame(const QImage& AFrame) override;
    QSize PictureArea() const override { return size(); }
    bool SurfaceVisible() const override { return isVisible(); }

    // Full screen on monitor AMonitor (-1: the setting's), or back; both toggle.
    void ToggleFullScreen(int AMonitor = -1);
    void SetFullScreen(bool AOn, int AMonitor);
    bool IsFullScreen() const { return FFullScreen; }
    void SetAlwaysOnTop(bool AOn);
    const QImage& CurrentFrame() const { return FFrame; }
    const TVideoCursor& CursorRule() const { return FCursor; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void ApplyCursor();

    QImage FFrame;
    TWindowPosKeeper FPos;
    TVideoCursor FCursor;
    QTimer FIdle;
    bool FShownOnce = false;
    bool FFullScreen = false;
    QRect FSavedBounds;
    Qt::WindowFlags FSavedFlags;
};
