// The program's own binding of the core hooks to the subsystems that exist.
#include "mainwindow/plmain_bind.h"

#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_stats.h"
#include "foundation/com_playerini.h"
#include "foundation/sv_report.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_carts.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/plmain_segue.h"
#include "scheduler/sv_scheduler_services.h"

#include <QApplication>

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
}
