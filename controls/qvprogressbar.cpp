/*
 * Draws a progress bar from a position and a maximum, and can move that position along by the
 * clock. Every new position passes through SetPos, which caps it at the maximum, reports a change
 * and asks for a repaint. GotoMax creates a timer and notes the start time; each timeout calls
 * Tick, which turns elapsed time into a position. Pause and Unpause leave the timer alone and only
 * change the time that Tick subtracts.
 */
#include "controls/qvprogressbar.h"

#include "foundation/qv_utils.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

TQVProgressBar::TQVProgressBar(QWidget* AParent)
    : QWidget(AParent), Clock([] { return TickCount64(); }), FProgressColor(0, 128, 0), FBackColor(Qt::white),
      FFrameColor(Qt::black)
{
}

TQVProgressBar::~TQVProgressBar()
{
    FreeTimer();
}

void TQVProgressBar::FreeTimer()
{
    // Clearing the pointer matters as much as the delete: Running and Tick read a null Timer as
    // "no run".
    delete Timer;
    Timer = nullptr;
}

void TQVProgressBar::SetFrameColor(const QColor& AValue)
{
    FFrameColor = AValue;
    update();
}

void TQVProgressBar::SetBackColor(const QColor& AValue)
{
    FBackColor = AValue;
    update();
}

void TQVProgressBar::SetProgressColor(const QColor& AValue)
{
    FProgressColor = AValue;
    update();
}

void TQVProgressBar::SetFrameSize(int AValue)
{
    FFrameSize = AValue;
    update();
}

void TQVProgressBar::SetPos(int64_t AValue)
{
    const int64_t old = FPos;
    FPos = AValue >= FMax ? FMax : AValue;
    if (FPos != old && OnPosChange)
        OnPosChange(this);
    update();
}

void TQVProgressBar::SetMax(int64_t AValue)
{
    // paintEvent divides by FMax, so a zero must not be stored.
    FMax = AValue == 0 ? 1 : AValue;
    if (FMax == 1)
        FreeTimer();
    update();
}

void TQVProgressBar::GotoMax()
{
    FreeTimer();
    Timer = new QTimer(this);
    Timer->setInterval(50);
    QObject::connect(Timer, &QTimer::timeout, this, [this] { Tick(); });
    Timer->start();
    GTC_Start = Clock();
    FPauseAmt = 0;
    FPaused = false;
    FPauseSt = -1;
}

void TQVProgressBar::Tick()
{
    if (FPaused || !Timer || !Timer->isActive())
        return;
    // With the start at 1000, 200 ms paused and the clock at 1700, the position becomes 500.
    SetPos(Clock() - GTC_Start - FPauseAmt);
    // SetPos has capped the position, so the end is reached exactly. Its OnPosChange handler may
    // call SetMax(1), which frees the timer, hence the second test of the pointer.
    if (FPos >= FMax && Timer)
        Timer->stop();
}

void TQVProgressBar::Pause()
{
    FPaused = true;
    FPauseSt = Clock();
}

void TQVProgressBar::Unpause()
{
    FPaused = false;
    if (FPauseSt >= 0)
        FPauseAmt += Clock() - FPauseSt;
    FPauseSt = -1;
}

bool TQVProgressBar::Running() const
{
    return Timer && Timer->isActive();
}

void TQVProgressBar::paintEvent(QPaintEvent*)
{
    // W x H: the last column and row are left to the parent's background.
    const int W = width() - 1, H = height() - 1, f = FFrameSize;
    if (W <= 0 || H <= 0)
        return;
    QImage img(W, H, QImage::Format_ARGB32);
    // The colour is rebuilt without its alpha, so the background is opaque.
    img.fill(QColor(FBackColor.red(), FBackColor.green(), FBackColor.blue()));
    {
        QPainter p(&img);
        if (f > 0) {
            QPen pen(FFrameColor);
            pen.setWidth(f);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its line, so the rectangle is inset by half the frame width to
            // keep the whole stroke inside the image.
            p.drawRect(QRectF(f / 2.0, f / 2.0, W - f, H - f));
        }
        const double span = double(FMax) * (W - f);
        // W 100, frame 2, Pos 50 of 200: a is 24 and the fill 22 wide from x 2. At Pos = Max the
        // fill is 96, just the inside of the frame.
        const int64_t a = span == 0 ? 0 : int64_t(double(FPos) / double(FMax) * (W - f));
        // A negative length (a negative Pos) draws nothing rather than a mirrored fill.
        const int64_t fillW = a - f, fillH = H - 2 * f;
        if (fillW > 0 && fillH > 0)
            p.fillRect(QRect(f, f, int(fillW), int(fillH)), FProgressColor);
    }
    QPainter(this).drawImage(QPoint(0, 0), img);
}

void TQVProgressBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
        OnClick(this);
}
