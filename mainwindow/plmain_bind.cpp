// The program's own binding of the core hooks to the subsystems that exist.
#include "mainwindow/plmain_bind.h"

#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_stats.h"
#include "foundation/com_playerini.h"
#include "foundation/sv_report.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_carts.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/plmain_segue.h"
#include "scheduler/sv_scheduler_services.h"
#include "audio/funcs_bass.h"
#include "library/db_sqlite_tracks.h"
#include "playout/sv_mainplayer.h"
#include "playout/thrd_trackinfoload.h"
#include "playout/tracklist.h"
#include "platform/wnd/wnd.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_sweepers.h"

#include <QApplication>
#include <QTimer>

void BindCoreHooks()
{
    InstallSchedulerServices();
    TCoreHooks& h = CoreHooks();
    // The statistics module lives as long as the application; its errors go to the log.
    h.CreateStatsModule = [] {
        auto* stats = new Tdm_stats(qApp);
        stats->OnError = [](Tdm_stats*, const QString& AText) { ReportError(AText); };
        SetDmStats(stats);
    };
    h.StartStatsReader = [] { StartStatsReader(PlayerIni()); };
    h.StopStatsReader = [] { StopStatsReader(); };
    h.StatsDatabaseStart = [] {
        if (Tdm_stats* s = dm_stats())
            s->Start();
    };
    h.StatsDatabaseStop = [] {
        if (Tdm_stats* s = dm_stats())
            s->Stop();
    };
    // The archive takes the audio engine's mixers and the player settings; the window's
    // archive button follows its state once the window has one.
    h.InitStreamArchive = [](QWidget*) {
        InitStreamArchive([] {
            if (TForm1* form = MainForm())
                form->UpdateStreamArchiveButton();
        });
    };
    h.StreamArchiveSwitch = [](bool AOn) { StreamArchiveSwitch(AOn); };
    h.StopTitleThread = [] { StopTitleThread(); };
    BindCartsAndNotes();
    BindZones();
    BindPlaylistViewTools();
    BindPlayoutAndScheduler();
}

void BindPlayoutAndScheduler()
{
    // Speech, teaser, line-input and time-announcement entries play through their own engines.
    InstallSpecialEngines();
    // Playlists read their entries' tags and lengths in the background after each change.
    RegisterTrackInfoLoader();
    // Lengths come from the track database's cache first and are kept there.
    SetDurationCacheHooks([](const QString& AFile, int32_t& AMs) { return CacheGetLength(AFile, AMs); },
                          [](const QString& AFile, int32_t AMs) { CacheSetLength(AFile, AMs); });
    // The scheduler's DTMF starts, sweeper preparation and track-list entries.
    InstallSchedulerDtmfLink();
    InstallSweepers();
    TSchedulerHooks& s = SchedulerHooks();
    s.ResolveTrackListEntry = [](const QString& AText) { return ResolveTrackListEntry(AText); };
    s.MainTimerRunning = [] {
        TForm1* form = MainForm();
        return form && form->Timers().maintimer && form->Timers().maintimer->isActive();
    };
    // A scheduler text from another program opens the event editor of the main scheduler pane.
    CoreHooks().SchedulerTextPending = [] {
        const QList<TSchedulerFr*> frames = GetSchedulerFrames();
        if (!frames.isEmpty())
            PostMessage(frames.first()->Handle(), WM_APP + 1);
    };
}
