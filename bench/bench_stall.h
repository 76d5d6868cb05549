#pragma once

// How late a 10 ms timer runs while the main thread's event loop turns: the longest stall
// of the main thread over a stretch of work.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>

// The worst lateness of the timer from AStart(loop) to the loop's end. AStart arranges for
// the loop to quit, or ADone, asked at every turn of the timer, ends it by answering true.
template <class FStart, class FDone> int64_t LongestStall(FStart&& AStart, FDone&& ADone)
{
    QEventLoop loop;
    QTimer probe;
    QElapsedTimer clock;
    int64_t last = 0, worst = 0;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int64_t now = clock.elapsed();
        worst = std::max<int64_t>(worst, now - last - 10);
        last = now;
        if (ADone())
            loop.quit();
    });
    clock.start();
    probe.start();
    AStart(loop);
    loop.exec();
    return std::max<int64_t>(worst, clock.elapsed() - last - 10);
}
