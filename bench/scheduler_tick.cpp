// The scheduler tick over a large event list, in two lists: the costliest rules
// (repeats every minute through the whole day, hour masks with many minutes, week
// rules, DTMF) and a station's list (dated events a few dozen an hour). Ticks that
// start nothing and ticks that start events are reported apart, with the cost of one
// start, against the goals: an idle tick's p99 under 1 ms, no tick over 50 ms.
// And an event that places a playlist file of 100,000 entries (or [entries]), into a short
// playlist and then into one that holds those items: the tick that starts it and the
// longest main-thread step until its items are in, against the goal of 50 ms; and the
// worst lateness of a 10 ms timer meanwhile beside its reference in the same run, the
// lateness on the idle main thread while a plain thread reads the same file.
// Run on demand: bench_scheduler_tick [events] [ticks] [station|worst|m3u|suspended] [entries]
// (the first three when the third is left out; "suspended" is the worst-case list with the
// scheduler suspended, where every tick is idle and asks each event whether it is a
// scheduler command). With BENCH_IDLE_SPANS=FILE set, the start and
// end of every idle tick (CLOCK_MONOTONIC, ns) go to FILE, one a line, so that a profile
// taken with `perf record -k CLOCK_MONOTONIC` can be cut down to the idle ticks.
#include "bench/bench_stall.h"
#include "foundation/basetype_schedule.h"
#include "foundation/sv_commands.h"
#include "foundation/tdatetime.h"
#include "playout/audio_playback_load.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_start.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_scheduler_views.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

TDateTime GClock = 0;
int GStarted = 0;

void FillWorstCase(int AEvents)
{
    QString minutes;
    for (int m = 0; m < 60; m += 5)
        minutes += (minutes.isEmpty() ? "" : ",") + QString::number(m);
    for (int i = 0; i < AEvents; ++i) {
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
}

// Dated events over two weeks from the bench's start, about 30 an hour, with a few
// weekly ones among them.
void FillStation(int AEvents)
{
    const TDateTime first = EncodeDate(2026, 12, 14);
    const double span = 14.0;
    for (int i = 0; i < AEvents; ++i) {
        auto e = std::make_unique<TSchedule>();
        e->FileName = QStringLiteral("setvol %1").arg(i % 100);
        const double at = span * i / AEvents;
        e->Time = first + at;
        e->UseDate = i % 20 != 0;
        if (!e->UseDate) {
            e->UseDaysOfWeek = true;
            e->Days.SetText("0000000");
            e->Days[size_t(i % 7)] = '1';
            e->Time = at - std::floor(at);
        }
        SchedulerEvents().Add(std::move(e));
    }
}

// The thread's own CPU time: beside the clock time it shows how much of a slow tick
// was the machine running something else.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

FILE* GSpans = nullptr;

long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double At(std::vector<double>& AMs, double AQ)
{
    if (AMs.empty())
        return 0;
    std::sort(AMs.begin(), AMs.end());
    return AMs[size_t(AQ * double(AMs.size() - 1))];
}

void Run(const char* AName, void (*AFill)(int), int AEvents, int ATicks, bool ASuspended = false)
{
    if (ASuspended)
        SchedulerState().SetSchedulerOn(cbGrayed);
    SchedulerEvents().Clear();
    AFill(AEvents);
    UpdateEventIcons(); // as a load of the list does, so the first start is not charged with it
    GClock = EncodeDateTime(2026, 12, 14, 11, 0, 0, 0);
    GStarted = 0;
    std::vector<double> idle, starting, idleCpu, startingCpu;
    double startingTotal = 0;
    int startsInStartingTicks = 0;
    QElapsedTimer t;
    for (int k = 0; k < ATicks; ++k) {
        GClock += 0.24 / 86400;
        do {
            const int before = GStarted;
            const double cpu = ThreadCpuMs();
            const long long startNs = GSpans ? MonotonicNs() : 0;
            t.start();
            SchedulerTick();
            const double ms = t.nsecsElapsed() / 1e6;
            if (GStarted == before) {
                idle.push_back(ms);
                idleCpu.push_back(ThreadCpuMs() - cpu);
                if (GSpans)
                    std::fprintf(GSpans, "%lld %lld\n", startNs, MonotonicNs());
            } else {
                starting.push_back(ms);
                startingCpu.push_back(ThreadCpuMs() - cpu);
                startingTotal += ms;
                startsInStartingTicks += GStarted - before;
            }
            GClock += 0.001 / 86400; // a continuation follows within a few milliseconds
        } while (SchedulerStartsLeft());
    }
    const double idleMedian = At(idle, 0.5);
    const double idleP99 = At(idle, 0.99);
    const double idleMax = idle.empty() ? 0 : idle.back();
    const double startMax = At(starting, 1.0);
    const double worst = std::max(idleMax, startMax);
    const double perStart = startsInStartingTicks
        ? (startingTotal - idleMedian * double(starting.size())) / startsInStartingTicks
        : 0;
    std::printf("%s: %d events, %d ticks (%zu idle, %zu starting), %d starts\n", AName, AEvents, ATicks,
                idle.size(), starting.size(), GStarted);
    std::printf("  idle tick: median %.3f ms, p99 %.3f ms (goal < 1 ms: %.2fx), max %.3f ms\n", idleMedian, idleP99,
                idleP99 / 1.0, idleMax);
    std::printf("  idle tick's own CPU time: median %.3f ms, p99 %.3f ms\n", At(idleCpu, 0.5), At(idleCpu, 0.99));
    std::printf("  one start: %.3f ms; starting tick median %.3f ms, max %.3f ms (own CPU time: max %.3f ms)\n",
                perStart, At(starting, 0.5), startMax, At(startingCpu, 1.0));
    std::printf("  worst tick %.3f ms (goal < 50 ms: %.2fx)\n", worst, worst / 50.0);
    if (ASuspended)
        SchedulerState().SetSchedulerOn(cbUnchecked);
}

// Times every event the main thread's loop delivers while AStepsOn: the longest one is
// the main thread's longest own step (a posted hand-over among them).
bool GTimeSteps = false;
double GLongestStepMs = 0, GLongestStepCpuMs = 0;

class TBenchApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* AReceiver, QEvent* AEvent) override
    {
        if (!GTimeSteps)
            return QCoreApplication::notify(AReceiver, AEvent);
        QElapsedTimer t;
        const double cpu = ThreadCpuMs();
        t.start();
        const bool res = QCoreApplication::notify(AReceiver, AEvent);
        GLongestStepMs = std::max(GLongestStepMs, t.nsecsElapsed() / 1e6);
        GLongestStepCpuMs = std::max(GLongestStepCpuMs, ThreadCpuMs() - cpu);
        return res;
    }
};

// The main player over one playlist and queue, playing its first item.
class TBenchPlayer : public TSchedulerPlayerLink, public IPlaylistPlayback
{
public:
    TBenchPlayer() { List.SetPlayback(this); }
    ~TBenchPlayer() override { List.SetPlayback(nullptr); }
    IPlaylistPlayback* MainPlayback() override { return this; }
    bool Playing() override { return true; }
    bool Paused() override { return false; }
    int64_t RemainingMs() override { return 60000; }
    void DoStartPlayback(int32_t, int32_t) override {}
    bool MicOn() override { return false; }
    void PauseSelChange(bool) override {}
    void OpenOverlay(const TOverlayOpenParams&) override {}
    void ProcessDTMFExit(const QString&) override {}
    TPlaylist* CurrentPlaylist() const override { return const_cast<TPlaylist*>(&List); }
    TPlaylistItem* NextTrack() const override { return nullptr; }
    TPlaybackStartedTrack& LastStarted() override { return Last; }
    bool RepeatListOn() const override { return false; }
    TPlaybackQueue* PlaybackQueue() const override { return const_cast<TPlaybackQueue*>(&Queue); }
    TTrackListBase* TrackList() const override { return nullptr; }
    void PlaylistChanged(TPlaylist*) override {}
    void NextTrackInfoUpdated() override {}

    TPlaylist List;
    TPlaybackQueue Queue;
    TPlaybackStartedTrack Last;
};

void RunM3u(int AEntries)
{
    SchedulerEvents().Clear();
    QTemporaryDir dir;
    const QString file = dir.path() + "/big.m3u8";
    {
        QByteArray text = "\xEF\xBB\xBF#EXTM3U\r\n";
        for (int i = 0; i < AEntries; ++i)
            text += QStringLiteral("#EXTINF:%1,Artist %2 - Track title %3\r\n/srv/music/artist %2/album/%3 - "
                                   "Track title.mp3\r\n")
                        .arg(180 + i % 120)
                        .arg(i % 500)
                        .arg(i)
                        .toUtf8();
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return;
        }
    }
    // The reference: the idle main thread while a plain thread reads the same file.
    int64_t reference = 0;
    {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            BuildInsertBatch(file, TPlaylistAddParams(), TPlaylistTitleTexts::Current());
            done = true;
        });
        reference = LongestStall([](QEventLoop&) {}, [&] { return done.load(); });
        reader.join();
    }

    TBenchPlayer player;
    for (const char* name : {"/srv/music/now.mp3", "/srv/music/next.mp3"}) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QString::fromLatin1(name);
        player.List.AddItem(std::move(item));
    }
    player.List.SetCurrentTrack(player.List[0]);
    player.Last.SetIndex(0);
    SetSchedulerPlayer(&player);

    // Twice: into a short playlist, then into the playlist that now holds the first's items.
    GClock = EncodeDateTime(2026, 12, 14, 11, 0, 0, 0);
    for (const char* into : {"a short playlist", "a playlist of the first's items"}) {
        SchedulerEvents().Clear();
        auto e = std::make_unique<TSchedule>();
        e->FileName = file;
        e->UseDate = true;
        e->Time = GClock + 0.5 / 86400;
        SchedulerEvents().Add(std::move(e));
        UpdateEventIcons();

        // The tick that starts the event, then the hand-over of its items.
        const int32_t expected = player.List.Count() + AEntries;
        double tickMs = 0;
        QElapsedTimer t;
        for (int k = 0; k < 20 && tickMs == 0; ++k) {
            GClock += 0.24 / 86400;
            t.start();
            SchedulerTick();
            if (SchedulerEvents()[0]->StartFlag)
                tickMs = t.nsecsElapsed() / 1e6;
        }
        t.start();
        GLongestStepMs = GLongestStepCpuMs = 0;
        GTimeSteps = true;
        const int64_t stall = LongestStall([](QEventLoop&) {}, [&] { return player.List.Count() >= expected; });
        GTimeSteps = false;
        const double handOverMs = t.nsecsElapsed() / 1e6;
        const bool placed = player.List.Count() == expected && player.List[1]->FN.startsWith("/srv/music/artist 0");

        // The probe's stall also holds what the busy machine adds: the reference shows how much.
        const double worst = std::max(tickMs, GLongestStepMs);
        std::printf("playlist event: %d entries into %s, %s\n", AEntries, into,
                    placed ? "placed after the current track" : "NOT PLACED");
        std::printf("  the tick that starts it %.1f ms; until its items are in %.0f ms, the longest main-thread step "
                    "%.1f ms (own CPU time %.1f ms)\n",
                    tickMs, handOverMs, GLongestStepMs, GLongestStepCpuMs);
        std::printf("  worst main-thread step %.1f ms (goal < 50 ms: %.2fx)\n", worst, worst / 50.0);
        std::printf("  a 10 ms timer's longest lateness %lld ms (the idle reference, a plain thread reading the "
                    "file: %lld ms)\n",
                    static_cast<long long>(stall), static_cast<long long>(reference));
    }
    SetSchedulerPlayer(nullptr);
    SchedulerEvents().Clear();
    JoinEndedPlaylistLoads(true);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchApp app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 2000;

    SetSchedulerClock([] { return GClock; });
    SetSchedulerCmdHandler([](const TCommand& ACmd, int32_t) {
        ++GStarted;
        TScheduleCmdRes res;
        res.Code = ACmd.Id;
        return res;
    });
    if (const char* spans = std::getenv("BENCH_IDLE_SPANS"))
        GSpans = std::fopen(spans, "w");
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (only.isEmpty() || only == "station")
        Run("station list", FillStation, events, ticks);
    if (only.isEmpty() || only == "worst")
        Run("worst case", FillWorstCase, events, ticks);
    if (only == "suspended")
        Run("worst case, scheduler suspended", FillWorstCase, events, ticks, true);
    if (only.isEmpty() || only == "m3u")
        RunM3u(argc > 4 ? std::atoi(argv[4]) : 100000);
    DoneSchedulerModule();
    if (GSpans)
        std::fclose(GSpans);
    return 0;
}
