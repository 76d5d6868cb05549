// The main window's timers: the 100 ms main tick with its jobs spread over the tick
// counter, and the upcoming scheduler event blinking in the next-track slot.
#include "mainwindow/plmain.h"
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

void TForm1::WireTimers()
{
    connect(maintimer, &QTimer::timeout, this, [this] { maintimerTimer(); });
    connect(ScheduleEventFlash, &QTimer::timeout, this, [this] { ScheduleEventFlashTimer(); });
    tmrPlaybackAlign = new QTimer(this);
    tmrPlaybackAlign->setInterval(100);
    tmrPlaybackAlign->setSingleShot(true);
    tmrUpdateChecker = new QTimer(this);
    tmrUpdateChecker->setInterval(4000);
    connect(tmrUpdateChecker, &QTimer::timeout, this, [this] { FMenus->tmrUpdateCheckerTimer(); });
    imgWeatherLogo = new QLabel(FBand->Panel28);
    imgWeatherLogo->setObjectName(QStringLiteral("imgWeatherLogo"));
    imgWeatherLogo->setVisible(false);
}

void TForm1::maintimerTimer()
{
    // A tick that runs inside a nested message loop of an earlier tick is skipped.
    if (FMainTickRunning)
        return;
    FMainTickRunning = true;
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
                FBand->lbNoDatabase->setVisible(!db->PingResult());
                FBand->lbNoDatabase->setToolTip(db->PingResult() ? QString() : db->PingLastError());
            } else {
                FBand->lbNoDatabase->setVisible(false);
            }
        }
        if (n % 50 == 0) {
            job(3);
            const TProfileStd* prof = MainProfile();
            imgWeatherLogo->setVisible(PlayerIni() && PlayerIni()->WeatherDataSource == 1 && prof &&
                                       prof->MainWindowInfo == 1 && FBand->lbNoDatabase->isHidden());
        }
        if (ClockTick() - FBand->LastTimeLabelsTick() >= 1000) {
            job(4);
            UpdateTimeLabels();
        }
        if (n % 6 == 0) {
            job(5);
            if (FPlayerModule)
                FPlayerModule->SchedulerCheckQueue();
        }
        if (n % 200 == 0) {
            job(6);
            if (FPlayerModule)
                FPlayerModule->SetPlaylistResumePoint(false);
        }
        if (n % 300 == 0) {
            job(7);
            if (!FRunTimeSave.valid() ||
                FRunTimeSave.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                FRunTimeSave = std::async(std::launch::async, [] { SaveRunningTime(); });
        }
        if (n % 4 == 0) {
            job(8);
            const QColor window = palette().color(QPalette::Window);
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
            FTransport->UpdateAutoGainLabel();
        }
        job(10);
        FBand->RefreshCounters();
    } catch (const std::bad_alloc&) {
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

void TForm1::ScheduleEventFlashTimer()
{
    TScheduleList& events = SchedulerEvents();
    const TSchedule* event = nullptr;
    if (SchedulerState().SchedulerOn() != cbUnchecked) {
        for (int i = 0; i < events.Count() && !event; ++i)
            if (events.Items(i)->Flashing)
                event = events.Items(i);
    } else {
        for (int i = 0; i < events.Count(); ++i)
            events.Items(i)->Flashing = false;
    }
    if (!event) {
        if (FBand->lNextTrack->isHidden() || !FBand->lScheduleEventToStart->isHidden() || !FBand->lScheduleEvent->isHidden()) {
            FBand->lScheduleEventToStart->setVisible(false);
            FBand->lScheduleEvent->setVisible(false);
            FBand->lScheduleEventToStart->setProperty("EventId", QVariant());
            FBand->lNextTrack->setVisible(true);
            FBand->pnNextTrack->update();
        }
        return;
    }
    FEventFlashTag = 1 - FEventFlashTag;
    const bool full = MainProfile() && MainProfile()->NowPlayingViewStyle == 0;
    const QString name = event->TaskName.isEmpty() ? event->FileName : event->TaskName;
    FBand->lScheduleEvent->SetTitle((full ? QStringLiteral("Upcoming Event: ") : QString()) + name);
    FBand->lScheduleEventToStart->setVisible(full);
    FBand->lScheduleEventToStart->setProperty("EventId", event->Id);
    FBand->lScheduleEvent->setVisible(FEventFlashTag == 0);
    FBand->lScheduleEvent->raise();
    FBand->lScheduleEvent->update();
}
