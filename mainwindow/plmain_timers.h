#pragma once

// The main window's timers: the 100 ms main tick with its jobs spread over the tick
// counter, the upcoming scheduler event blinking in the next-track slot, and the other
// timers of the window (sliders, relay status, track information, playback alignment,
// update check). The timers are children of the window. Main thread only.

#include <QColor>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class TForm1;

class TMainTimers
{
public:
    explicit TMainTimers(TForm1& AForm);

    // Makes the timers of the skeleton (once).
    void Build();
    // Connects the ticks and makes the timers that come with the on-air band (once).
    void Wire();
    // The 100 ms main tick: the jobs of this tick by the counter, in order (see the .cpp).
    void maintimerTimer();
    // The 750 ms upcoming-event flash.
    void ScheduleEventFlashTimer();
    uint32_t MainTickCount() const { return FMainTickCount; }
    void SetMainTickCount(uint32_t AValue) { FMainTickCount = AValue; }
    bool MainTickRunning() const { return FMainTickRunning; }
    // Tests: called with each job's number (1-10) before the job runs; may raise.
    std::function<void(int AJob)> OnMainTickJob;
    // The scheduler panes' flash colour: red or the window colour, switched every 400 ms.
    QColor SchedulerFlashColor() const { return FFlashColor; }

    QTimer* maintimer = nullptr;
    QTimer* tmrSliders = nullptr;
    QTimer* ScheduleEventFlash = nullptr;
    QTimer* tmrRelayStatus = nullptr;
    QTimer* tmrUpdateTagInfo = nullptr;
    QTimer* tmrPlaybackAlign = nullptr;
    QTimer* tmrUpdateChecker = nullptr;
    QLabel* imgWeatherLogo = nullptr;

private:
    TForm1& F;
    bool FMainTickRunning = false;
    uint32_t FMainTickCount = 0;
    QColor FFlashColor = Qt::red;
    int FEventFlashTag = 0;
};
