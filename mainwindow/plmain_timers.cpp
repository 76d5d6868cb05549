// The main window's timers: the 100 ms main tick with its jobs spread over the tick
// counter, and the upcoming scheduler event blinking in the next-track slot.
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

#include "controls/nowplayingbar.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "library/db_sqlite.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/plmain_core.h"
#include "playout/tracklist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"

#include <QLabel>
#include <QTimer>

#include <new>
#include <stdexcept>

// Drives the window's periodic work. Build makes the basic timers and Wire connects the main tick
// and the event flash, so Build has to run first; neither starts the timers that it makes. The
// main tick counts itself and picks jobs by the remainder of that counter, with one guard flag
// against nested runs. The flash handler reads the same scheduler events as job 8 and shows the
// event's title in the next-track slot.
TMainTimers::TMainTimers(TForm1& AForm) : F(AForm) {}

void TMainTimers::Build()
{
    maintimer = new QTimer(&F);
    maintimer->setInterval(100);
    tmrSliders = new QTimer(&F);
    tmrSliders->setInterval(50);
    ScheduleEventFlash = new QTimer(&F);
    ScheduleEventFlash->setInterval(750);
    tmrRelayStatus = new QTimer(&F);
    tmrRelayStatus->setInterval(200);
    tmrUpdateTagInfo = new QTimer(&F);
    // Single shot: starting it again while it runs restarts the wait, so a burst of starts ends in
    // one RefreshTagInfo.
    tmrUpdateTagInfo->setSingleShot(true);
    QObject::connect(tmrUpdateTagInfo, &QTimer::timeout, &F, [this] { F.RefreshTagInfo(); });
}

// Needs Build's timers and the on-air band's Panel28, since it connects the former and puts the
// weather logo on the latter.
void TMainTimers::Wire()
{
    QObject::connect(maintimer, &QTimer::timeout, &F, [this] { maintimerTimer(); });
    QObject::connect(ScheduleEventFlash, &QTimer::timeout, &F, [this] { ScheduleEventFlashTimer(); });
    tmrPlaybackAlign = new QTimer(&F);
    tmrPlaybackAlign->setInterval(100);
    tmrPlaybackAlign->setSingleShot(true);
    tmrUpdateChecker = new QTimer(&F);
    tmrUpdateChecker->setInterval(4000);
    QObject::connect(tmrUpdateChecker, &QTimer::timeout, &F, [this] { F.FMenus->tmrUpdateCheckerTimer(); });
    imgWeatherLogo = new QLabel(F.FBand->Panel28);
    imgWeatherLogo->setObjectName(QStringLiteral("imgWeatherLogo"));
    imgWeatherLogo->setVisible(false);
}

void TMainTimers::maintimerTimer()
{
    // A tick that runs inside a nested message loop of an earlier tick is skipped.
    if (FMainTickRunning)
        return;
    FMainTickRunning = true;
    // Counted before the tests, so the first tick is 1 and a job with divisor d first runs on tick
    // d: 2000 ticks of 100 ms put job 1 at about 200 s.
    const uint32_t n = ++FMainTickCount;
    const auto job = [this](int ANumber) {
        if (OnMainTickJob)
            OnMainTickJob(ANumber);
    };
    try {
        if (n % 2000 == 0) {
            job(1);
            if (TTrackList* list = TrackListEngine())
                list->SaveState(true);
        }
        if (n % 100 == 0) {
            job(2);
            if (TdmSQLite* db = dmSQLite()) {
                F.FBand->lbNoDatabase->setVisible(!db->PingResult());
                F.FBand->lbNoDatabase->setToolTip(db->PingResult() ? QString() : db->PingLastError());
            } else {
                F.FBand->lbNoDatabase->setVisible(false);
            }
        }
        if (n % 50 == 0) {
            job(3);
            const TProfileStd* prof = MainProfile();
            // Job 2 runs earlier in the same tick, so on ticks divisible by 100 the database label
            // tested here is already up to date.
            imgWeatherLogo->setVisible(PlayerIni() && PlayerIni()->WeatherDataSource == 1 && prof &&
                                       prof->MainWindowInfo == 1 && F.FBand->lbNoDatabase->isHidden());
        }
        // Measured on the clock and not on the counter, so late or skipped ticks do not stretch
        // the second.
        if (F.ClockTick() - F.FBand->LastTimeLabelsTick() >= 1000) {
            job(4);
            F.UpdateTimeLabels();
        }
        if (n % 6 == 0) {
            job(5);
            if (F.FPlayerModule)
                F.FPlayerModule->SchedulerCheckQueue();
        }
        if (n % 200 == 0) {
            job(6);
            if (F.FPlayerModule)
                F.FPlayerModule->SetPlaylistResumePoint(false);
        }
        if (n % 300 == 0) {
            job(7);
            // A new save starts only when none was started or the last one is finished. Assigning
            // over the future of a running std::async task would block this thread until the task
            // ends.
            if (!F.FRunTimeSave.valid() ||
                F.FRunTimeSave.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                F.FRunTimeSave = std::async(std::launch::async, [] { SaveRunningTime(); });
        }
        if (n % 4 == 0) {
            job(8);
            const QColor window = F.palette().color(QPalette::Window);
            FFlashColor = FFlashColor == QColor(Qt::red) ? window : QColor(Qt::red);
            TScheduleList& events = SchedulerEvents();
            for (int i = 0; i < events.Count(); ++i)
                if (events.Items(i)->Flashing) {
                    SchedulerState().InvalidateAll();
                    break;
                }
        }
        if (n % 2 == 0) {
            job(9);
            F.FTransport->UpdateAutoGainLabel();
        }
        job(10);
        F.FBand->RefreshCounters();
    } catch (const std::bad_alloc&) {
        // Cleared by hand because this return bypasses the line at the end; left set, it would
        // make later ticks return at once. The tick's remaining jobs are dropped.
        FMainTickRunning = false;
        HandleApplicationException(QStringLiteral("Out of memory"), true);
        return;
    } catch (const std::exception& e) {
        FMainTickRunning = false;
        HandleApplicationException(QString::fromUtf8(e.what()), false);
        return;
    }
    FMainTickRunning = false;
}

void TMainTimers::ScheduleEventFlashTimer()
{
    TScheduleList& events = SchedulerEvents();
    const TSchedule* event = nullptr;
    if (SchedulerState().SchedulerOn() != cbUnchecked) {
        for (int i = 0; i < events.Count() && !event; ++i)
            if (events.Items(i)->Flashing)
                event = events.Items(i);
    } else {
        // With the scheduler off the marks are wiped, which also ends the pane repaints of job 8.
        for (int i = 0; i < events.Count(); ++i)
            events.Items(i)->Flashing = false;
    }
    if (!event) {
        // The labels are touched only when one is out of its resting state, so idle ticks cause no
        // repaint.
        if (F.FBand->lNextTrack->isHidden() || !F.FBand->lScheduleEventToStart->isHidden() || !F.FBand->lScheduleEvent->isHidden()) {
            F.FBand->lScheduleEventToStart->setVisible(false);
            F.FBand->lScheduleEvent->setVisible(false);
            F.FBand->lScheduleEventToStart->setProperty("EventId", QVariant());
            F.FBand->lNextTrack->setVisible(true);
            F.FBand->pnNextTrack->update();
        }
        return;
    }
    // Switches between 0 and 1; the title shows on 0, so at 750 ms a tick one blink takes 1.5 s.
    FEventFlashTag = 1 - FEventFlashTag;
    const bool full = MainProfile() && MainProfile()->NowPlayingViewStyle == 0;
    const QString name = event->TaskName.isEmpty() ? event->FileName : event->TaskName;
    F.FBand->lScheduleEvent->SetTitle((full ? QStringLiteral("Upcoming Event: ") : QString()) + name);
    F.FBand->lScheduleEventToStart->setVisible(full);
    F.FBand->lScheduleEventToStart->setProperty("EventId", event->Id);
    F.FBand->lScheduleEvent->setVisible(FEventFlashTag == 0);
    F.FBand->lScheduleEvent->raise();
    F.FBand->lScheduleEvent->update();
}
