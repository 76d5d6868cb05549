#pragma once

// A light progress bar with a 64-bit position and maximum and a frame of chosen
// width. GotoMax makes it advance by itself: the position is the milliseconds since
// the start, less paused time, until it reaches Max (the intro bar over an intro's
// length). Main thread only; the run's ticks come through the event loop.
#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>

class QTimer;

class TQVProgressBar : public QWidget
{
public:
    explicit TQVProgressBar(QWidget* AParent = nullptr);
    ~TQVProgressBar() override;

    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& AValue);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& AValue);
    QColor ProgressColor() const { return FProgressColor; }
    void SetProgressColor(const QColor& AValue);
    int FrameSize() const { return FFrameSize; }
    void SetFrameSize(int AValue);
    int64_t Pos() const { return FPos; }
    // Lowered to Max; no lower limit. OnPosChange fires only when the stored value changes.
    void SetPos(int64_t AValue);
    int64_t Max() const { return FMax; }
    // 0 is stored as 1; a maximum of 1 ends any timed run.
    void SetMax(int64_t AValue);

    // Starts a timed run from 0, with the paused total cleared (restarts a running one).
    void GotoMax();
    void Pause();
    void Unpause(); // adds the time since Pause to the paused total; nothing without Pause
    bool Running() const; // a timed run whose timer is enabled (running or paused)
    // One timer tick of the run (every 50 ms); public so a test drives the run.
    void Tick();

    // The millisecond clock of the runs; TickCount64 unless a test sets another.
    std::function<int64_t()> Clock;
    std::function<void(TQVProgressBar* Sender)> OnPosChange;
    std::function<void(TQVProgressBar* Sender)> OnClick;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    void FreeTimer();

    QColor FProgressColor, FBackColor, FFrameColor;
    int FFrameSize = 0;
    int64_t FMax = 1, FPos = 0;
    int64_t GTC_Start = 0;
    int64_t FPauseSt = -1; // clock at the current pause's start; -1: not paused
    bool FPaused = false;
    int64_t FPauseAmt = 0;
    QTimer* Timer = nullptr;
};
