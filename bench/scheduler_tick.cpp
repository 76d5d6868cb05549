// The scheduler tick over a large event list with the costliest rules: repeats every
// minute through the whole day, hour masks with every hour and many minutes, week
// rules and DTMF events. Prints the median and 99th percentile of one tick.
// Run on demand: bench_scheduler_tick [events] [ticks].
#include "foundation/basetype_schedule.h"
#include "foundation/sv_commands.h"
#include "foundation/tdatetime.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 5000;

    TDateTime clock = EncodeDateTime(2026, 12, 14, 11, 0, 0, 0);
    SetSchedulerClock([&] { return clock; });
    int started = 0;
    SetSchedulerCmdHandler([&](const QString& ACmd, int32_t) {
        ++started;
        TScheduleCmdRes res;
        res.Code = ClassifyCommand(ACmd);
        return res;
    });

    QString minutes;
    for (int m = 0; m < 60; m += 5)
        minutes += (minutes.isEmpty() ? "" : ",") + QString::number(m);
    for (int i = 0; i < events; ++i) {
        auto e = std::make_unique<TSchedule>();
        e->FileName = QStringLiteral("setvol %1").arg(i % 100);
        e->Time = (i % 1440) / 1440.0 + (i % 60) / 86400.0;
        switch (i % 10) {
        case 0: // hour mask: every hour, a dozen minutes
            e->TimeType = 1;
            e->Hours = QString(24, QLatin1Char('1'));
            e->Minutes = minutes;
            e->Seconds = QString::number(i % 60);
            break;
        case 1: // weeks and DTMF
            e->UseWeeks = true;
            e->Weeks.SetText("10101");
            e->DTMFOn = true;
            e->DTMFString = QStringLiteral("1,2,3");
            [[fallthrough]];
        default: // every minute, all day, running past midnight from yesterday
            e->bRepeat = true;
            e->nRepeatPer = 1;
            e->UseDate = i % 3 == 0;
            e->Time += e->UseDate ? EncodeDate(2026, 12, 1) : 0;
            break;
        }
        SchedulerEvents().Add(std::move(e));
    }

    std::vector<double> ms;
    ms.reserve(size_t(ticks));
    QElapsedTimer t;
    for (int k = 0; k < ticks; ++k) {
        clock += 0.24 / 86400;
        t.start();
        SchedulerTick();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[size_t(q * double(ms.size() - 1))]; };
    std::printf("events: %d, ticks: %d, starts: %d\n", events, ticks, started);
    std::printf("tick median: %.3f ms, 99th percentile: %.3f ms, max: %.3f ms\n", at(0.5), at(0.99), ms.back());
    DoneSchedulerModule();
    return 0;
}
