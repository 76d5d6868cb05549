// The main window's 100 ms tick while a track plays, with 2000 items after the current one
// and 1000 scheduler events (some flashing), on the No-sound device. Each tick runs on a
// clock that moves 100 ms, so the once-a-second labels run every tenth tick as in the
// program. Reference in the same run: the same ticks with an empty playlist and no events.
// Prints the median and worst tick cost and the worst's share of the 100 ms period.
// Run on demand: bench_main_tick [ticks].
#include "bench/bench_program.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_onair.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool PumpUntil(const std::function<bool()>& ADone, int ATimeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
        if (t.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct TCosts
{
    double Median = 0, Worst = 0;
};

// The worst cost of each job (1-10), from one job's start to the next one's.
double GJobWorst[11];
std::vector<double> GLabelCosts; // job 4, every run

TCosts RunTicks(TForm1& AForm, int ATicks, int64_t& AClock)
{
    std::vector<double> costs;
    costs.reserve(size_t(ATicks));
    QElapsedTimer t;
    std::fill(std::begin(GJobWorst), std::end(GJobWorst), 0.0);
    GLabelCosts.clear();
    int lastJob = 0;
    qint64 lastAt = 0;
    AForm.Timers().OnMainTickJob = [&](int AJob) {
        const qint64 now = t.nsecsElapsed();
        if (lastJob)
            GJobWorst[lastJob] = std::max(GJobWorst[lastJob], double(now - lastAt) / 1e6);
        if (lastJob == 4)
            GLabelCosts.push_back(double(now - lastAt) / 1e6);
        lastJob = AJob;
        lastAt = now;
    };
    for (int i = 0; i < ATicks; ++i) {
        AClock += 100;
        lastJob = 0;
        t.start();
        AForm.Timers().maintimerTimer();
        const qint64 end = t.nsecsElapsed();
        if (lastJob)
            GJobWorst[lastJob] = std::max(GJobWorst[lastJob], double(end - lastAt) / 1e6);
        costs.push_back(double(end) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(costs.begin(), costs.end());
    return {costs[costs.size() / 2], costs.back()};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 3000;
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/";
    InitBenchDataFolder(data);

    const QString tone = data + "tone.flac";
    QProcess ff;
    ff.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600", tone});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    auto form = std::make_unique<TForm1>(QStringList{});
    form->CreatePlayerModule();
    form->FormShow();
    if (!PumpUntil([&] { return form->Stage3Done(); })) {
        std::fprintf(stderr, "start-up did not finish\n");
        return 1;
    }
    form->Timers().maintimer->stop();
    form->Timers().ScheduleEventFlash->stop();
    int64_t clock = form->Band().LastTimeLabelsTick();
    form->TickClock = [&] { return clock; };

    // Reference: nothing playing, an empty playlist, no events.
    const TCosts ref = RunTicks(*form, ticks, clock);

    // The load: a playing track, 2000 items after it, 1000 events (every tenth flashing).
    TPlaylist* pl = form->ProfileWindow().PlaylistTabFrame(0)->Playlist();
    QFile m3u(data + "load.m3u");
    m3u.open(QIODevice::WriteOnly);
    m3u.write((tone + "\n").toUtf8());
    m3u.close();
    TPlaylistAddParams params;
    pl->InsertTracks(data + "load.m3u", params);
    for (int i = 0; i < 2000; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("/music/item%1.mp3").arg(i);
        item->T.Duration = 180000;
        item->T.CueIn = item->T.CueOut = -1;
        item->InfoLoaded = true;
        pl->AddItem(std::move(item));
    }
    SchedulerState().SetSchedulerOn(cbChecked);
    for (int i = 0; i < 1000; ++i) {
        auto e = std::make_unique<TSchedule>();
        e->TaskName = QStringLiteral("Event %1").arg(i);
        e->FileName = QStringLiteral("/events/e%1.m3u").arg(i);
        e->Flashing = i % 10 == 0;
        SchedulerEvents().Add(std::move(e));
    }
    form->DoStartPlayback(0, 0);
    if (!PumpUntil([&] { return form->MainPlaybackController()->PlaybackState() == psPlay; })) {
        std::fprintf(stderr, "the track did not start\n");
        return 1;
    }
    const TCosts load = RunTicks(*form, ticks, clock);
    form->Core()->DoStop(msNone, 0);

    std::printf("main tick, %d ticks each\n", ticks);
    std::printf("reference (idle, empty):        median %.3f ms, worst %.3f ms\n", ref.Median, ref.Worst);
    std::printf("playing, 2000 after, 1000 events: median %.3f ms, worst %.3f ms\n", load.Median, load.Worst);
    std::printf("worst per job (ms):");
    for (int j = 1; j <= 10; ++j)
        std::printf(" %d:%.3f", j, GJobWorst[j]);
    std::printf("\n");
    std::sort(GLabelCosts.begin(), GLabelCosts.end());
    if (!GLabelCosts.empty())
        std::printf("once-a-second labels: median %.3f ms, 2nd worst %.3f ms over %d runs\n",
                    GLabelCosts[GLabelCosts.size() / 2], GLabelCosts[GLabelCosts.size() > 1 ? GLabelCosts.size() - 2 : 0],
                    int(GLabelCosts.size()));
    std::printf("worst / 100 ms period: %.3f (goal < 0.1); median ratio to the reference: %.2fx\n",
                load.Worst / 100.0, ref.Median > 0 ? load.Median / ref.Median : 0.0);
    SchedulerEvents().Clear();
    SetCloseReason(1);
    form->Closing().FormClose();
    form.reset();
    return 0;
}
