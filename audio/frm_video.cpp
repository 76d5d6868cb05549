/*
 * Draws the playing video's picture in a black window and switches that window between its normal
 * place and a whole screen. ShowFrame keeps the latest picture and asks for a repaint, and
 * paintEvent fits it into the size the window has by then. Mouse moves and a timer drive the
 * cursor rule, whose answer ApplyCursor puts on the widget. SetFullScreen stores the old bounds
 * and flags before it replaces them, and the way back relies on that pair.
 */
#include "audio/frm_video.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "platform/video/vid_taskbar.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <limits>

namespace {

constexpr int kCursorShowMoves = 9; // the move that finds the counter above this shows the cursor
constexpr int64_t kCursorHideMs = 2000;

TVideoWindowFrm* GInstance = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// TVideoCursor

bool TVideoCursor::Move(int64_t ANowMs)
{
    // The test comes before the increment: ten calls raise the count from 0 to 10, and the
    // eleventh finds 10, above 9, and shows the cursor.
    if (FCount <= kCursorShowMoves) {
        ++FCount;
        return false;
    }
    FCount = 0;
    FNoted = ANowMs;
    FVisible = true;
    return true;
}

bool TVideoCursor::Idle(int64_t ANowMs)
{
    // At exactly 2000 ms the cursor stays; at 2001 it goes. The move count is kept, so after a
    // hide at count 4 the seventh further move shows it again.
    if (!FVisible || ANowMs - FNoted <= kCursorHideMs)
        return false;
    FVisible = false;
    return true;
}

int ChooseFullScreenMonitor(const QList<QRect>& AScreens, int AMonitor, const QRect& AWindow)
{
    if (AScreens.isEmpty())
        return -1;
    if (AMonitor >= 0 && AMonitor < AScreens.size())
        return AMonitor;
    int best = 0;
    // Starting below 0 with a strict comparison lets the earlier screen win a tie, as when the
    // window lies half on each of two.
    int64_t bestArea = -1;
    for (int i = 0; i < AScreens.size(); ++i) {
        const QRect r = AScreens[i].intersected(AWindow);
        const int64_t area = r.isEmpty() ? 0 : int64_t(r.width()) * r.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (bestArea > 0)
        return best;
    // On none: the nearest, by the distance between the window's centre and each screen.
    int64_t bestDist = std::numeric_limits<int64_t>::max();
    const QPoint c = AWindow.center();
    for (int i = 0; i < AScreens.size(); ++i) {
        const QRect& s = AScreens[i];
        // The distance along an axis is 0 where the centre lies within the screen's span. For a
        // screen from x 0 to 1919 and a centre at x 2000, dx is 81. Squares sort as distances do,
        // so no root is taken.
        const int64_t dx = c.x() < s.left() ? s.left() - c.x() : c.x() > s.right() ? c.x() - s.right() : 0;
        const int64_t dy = c.y() < s.top() ? s.top() - c.y() : c.y() > s.bottom() ? c.y() - s.bottom() : 0;
        if (dx * dx + dy * dy < bestDist) {
            bestDist = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// TVideoWindowFrm

TVideoWindowFrm::TVideoWindowFrm(QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      FPos(this, QStringLiteral("SV.VideoWindow"))
{
    setWindowTitle(QStringLiteral("Video"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(ScaleForPPI(480), ScaleForPPI(270));
    // Without tracking, Qt delivers moves only while a button is held, and plain moves would not
    // bring the cursor back.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    ApplyCursor();
    // Qt has no idle event: a timer looks for the end of the mouse's moves.
    FIdle.setInterval(250);
    connect(&FIdle, &QTimer::timeout, this, [this] {
        if (FCursor.Idle(TickCount64()))
            ApplyCursor();
    });
    FIdle.start();
}

TVideoWindowFrm::~TVideoWindowFrm()
{
    // The normal bounds come back first, so that SavePos does not run on a full-screen window.
    if (FFullScreen)
        SetFullScreen(false, -1);
    FPos.SavePos();
    if (GInstance == this)
        GInstance = nullptr;
}

TVideoWindowFrm* TVideoWindowFrm::Instance()
{
    if (!GInstance)
        GInstance = new TVideoWindowFrm();
    return GInstance;
}

void TVideoWindowFrm::FreeInstance()
{
    delete GInstance;
    GInstance = nullptr;
}

void TVideoWindowFrm::ApplyCursor()
{
    setCursor(FCursor.Visible() ? Qt::ArrowCursor : Qt::BlankCursor);
}

void TVideoWindowFrm::ShowFrame(const QImage& AFrame)
{
    // Frames that arrive before the repaint replace each other; only the last one is drawn.
    FFrame = AFrame;
    update();
}

void TVideoWindowFrm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (FFrame.isNull())
        return;
    // The decoder scales to the fitted size; a frame of the size before a resize is drawn scaled.
    const QRect r = FitPicture(size(), FFrame.size());
    if (r.size() == FFrame.size())
        p.drawImage(r.topLeft(), FFrame);
    else
        p.drawImage(r, FFrame);
}

void TVideoWindowFrm::resizeEvent(QResizeEvent*)
{
    VideoWindowMessage(WM_SIZE, this);
}

void TVideoWindowFrm::showEvent(QShowEvent*)
{
    // SetFullScreen and SetAlwaysOnTop show the window again after changing its flags; restoring
    // the position each time would undo the geometry just set.
    if (FShownOnce)
        return;
    FShownOnce = true;
    FPos.RestorePos();
    CenterFormIfOffscreen(this);
    SkipTaskbar(this);
}

void TVideoWindowFrm::mouseMoveEvent(QMouseEvent*)
{
    if (FCursor.Move(TickCount64()))
        ApplyCursor();
}

void TVideoWindowFrm::mouseDoubleClickEvent(QMouseEvent*)
{
    ToggleFullScreen();
}

void TVideoWindowFrm::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F4:
        ToggleFullScreen();
        break;
    default:
        QWidget::keyPressEvent(AEvent);
    }
}

void TVideoWindowFrm::ToggleFullScreen(int AMonitor)
{
    // A negative monitor takes the setting's; without settings it stays -1, and the window's own
    // place decides.
    if (AMonitor < 0) {
        const TPlayerIni* ps = PlayerIni();
        AMonitor = ps ? ps->iVideoMonitorNum : -1;
    }
    SetFullScreen(!FFullScreen, AMonitor);
}

void TVideoWindowFrm::SetFullScreen(bool AOn, int AMonitor)
{
    if (AOn == FFullScreen)
        return;
    // Read before the flags change, since that hides the window; one that was hidden before stays
    // hidden.
    const bool visible = isVisible();
    if (AOn) {
        QList<QRect> screens;
        for (const QScreen* s : QGuiApplication::screens())
            screens.append(s->geometry());
        const int i = ChooseFullScreenMonitor(screens, AMonitor, frameGeometry());
        if (i < 0)
            return;
        FSavedBounds = geometry();
        FSavedFlags = windowFlags();
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(screens[i]);
    } else {
        setWindowFlags(FSavedFlags);
        setGeometry(FSavedBounds);
    }
    FFullScreen = AOn;
    if (visible)
        show(); // changing the flags hides a window
}

void TVideoWindowFrm::SetAlwaysOnTop(bool AOn)
{
    // Full screen has flags of its own, so the wish goes into the saved ones and takes effect on
    // the way back.
    if (FFullScreen) {
        FSavedFlags.setFlag(Qt::WindowStaysOnTopHint, AOn);
        return;
    }
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == AOn)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, AOn);
    if (visible)
        show();
}
