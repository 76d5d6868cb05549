// The main window's close: who may close it, when it only minimises or asks, and the
// close sequence that stops every producer before the settings are saved.
#include "mainwindow/plmain_close.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_restart.h"

#include "audio/audio_main.h"
#include "audio/sv_mic.h"
#include "audio/thrd_baseupdate.h"
#include "audio/thrd_streamread.h"
#include "audio/thrd_vis.h"
#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_intserver.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/sv_init.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_librarylink.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_overlay.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"
#include "playout/tracklist.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_sweepers.h"
#include "station/thrd_jobs.h"

#include <QAction>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The close step running now (a static text), for the forced exit.
std::atomic<const char*> GCurrentStep{nullptr};

// Ends the process ADelayMs after the close began unless the close ended first: with
// the exit code ExitForced and a line naming the step that was still running, in the
// start-up log file and on standard error.
class TForcedExit
{
public:
    void Start(int ADelayMs, const QString& ALogFile)
    {
        // A second call while the thread exists changes nothing: the first deadline stands.
        if (FThread.joinable())
            return;
        FLogFile = ALogFile.toLocal8Bit().toStdString();
        FThread = std::thread([this, ADelayMs] {
            std::unique_lock lock(FLock);
            // True means cancelled, false that the time ran out. The predicate is also tested
            // before sleeping, so a Cancel that came first is not missed, and a stray wake-up does
            // not end the wait.
            if (FCond.wait_for(lock, std::chrono::milliseconds(ADelayMs), [this] { return FCancelled; }))
                return;
            const char* step = GCurrentStep.load();
            std::string line = "Forced exit: the close did not end in time; still running: ";
            line += step ? step : "(after the close sequence)";
            line += "\r\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            // Written with plain system calls in append mode, without the program log or the main
            // thread, which may be the one that is stuck.
            const int fd = ::open(FLogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
                ::close(fd);
            }
            StartRestartIfRequested();
            // A plain exit() would destroy the static TForcedExit from this thread, and its Cancel
            // would then wait for FLock, which this thread still holds. _exit runs no destructors,
            // so the restart has to be started before it.
            _exit(ExitForced);
        });
    }
    void Cancel()
    {
        {
            // The flag changes under the lock so that the wait cannot miss it between its test and
            // its sleep. The lock is released before the join because the waiting thread must take
            // it again to wake up.
            std::lock_guard lock(FLock);
            FCancelled = true;
        }
        FCond.notify_all();
        if (FThread.joinable())
            FThread.join();
    }
    ~TForcedExit() { Cancel(); }

private:
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FCond;
    bool FCancelled = false;
    std::string FLogFile;
};

TForcedExit& ForcedExit()
{
    // Made at the first use and destroyed at process exit, where its destructor cancels and joins
    // a thread still waiting.
    static TForcedExit exit;
    return exit;
}

// An error met while closing: the program log, and standard error, which outlives a log
// that can no longer be written.
void CloseError(const QString& AText)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(AText));
    std::fflush(stderr);
    LogEvent(AText, rtError);
}

int ForcedExitDelayMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SELVANTRO_TEST_FORCED_EXIT_MS", &ok);
    // The override counts only when it parses as a number above 0: "500" gives 500 ms, while "0",
    // "-5" or "abc" give 25000.
    return ok && ms > 0 ? ms : 25000;
}

} // namespace

TMainClose::TMainClose(TForm1& AForm) : F(AForm) {}

QString TMainClose::CurrentCloseStep()
{
    const char* s = GCurrentStep.load();
    // The text is copied into the QString, so the caller keeps a valid value when the step moves
    // on.
    return s ? QString::fromLatin1(s) : QString();
}

bool TMainClose::FormCloseQuery()
{
    return UAC::HasPerm(ucClose, true);
}

bool TMainClose::FormClose()
{
    // Without a profile there is neither minimising nor a question: the close goes straight to the
    // sequence.
    if (const TProfileStd* prof = MainProfile()) {
        // With CloseBtn off, the close button (reason 0) only minimises. File > Exit sets reason 2
        // and passes this test, but can still be asked about below; the reset's reason 1 skips
        // both, as the operator has already answered there.
        if (!prof->CloseBtn && CloseReason() == 0) {
            F.showMinimized();
            return false;
        }
        const TPlayerIni* player = PlayerIni();
        if ((CloseReason() == 0 || CloseReason() == 2) && player && player->AskOnExit && !FDeinitDone) {
            if (F.Ask(MsgStr(31), QStringLiteral("Close Selvantro"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
                // A cancelled exit command leaves no reason behind: the close button keeps its rule.
                SetCloseReason(0);
                return false;
            }
        }
        // Keeps the operator's input away from the main window while the steps run.
        F.setEnabled(false);
    }
    // A stage 3 still waiting never runs.
    F.FStage3Queued = false;
    // A second close after the sequence is let through without running the steps again.
    if (FDeinitDone)
        return true;
    // Set before the sequence, so a close that arrives while a step is running cannot start it a
    // second time.
    FDeinitDone = true;
    RunCloseSequence();
    return true;
}

void TMainClose::N20Click()
{
    if (!UAC::HasPerm(ucClose, true))
        return;
    // Set only once the permission is given, so a refused exit leaves the reason as it was.
    // FormClose reads it to tell this command from the close button.
    SetCloseReason(2);
    F.close();
}

void TMainClose::ResettoDefault1Click()
{
    if (F.Ask(MsgStr(31), QStringLiteral("Reset profile to default"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    F.Ask(QStringLiteral("Please restart Selvantro."), QStringLiteral("Reset"), MB_OK | MB_ICONWARNING);
    F.LoadProfile(QString());
    SetCloseReason(1);
    // Posted rather than called, so this handler returns before the close begins.
    PostMessage(F.MessageWindow(), WM_CLOSE);
}

QStringList TMainClose::CloseStepNames()
{
    // Paired by position with the step calls in RunCloseSequence. A step added, removed or moved
    // there needs the same change here, or errors are logged under the wrong name; one call more
    // than there are names would read past the end of the list.
    return {QStringLiteral("StartForcedExit"),
            QStringLiteral("Microphone"),
            QStringLiteral("StopRelay"),
            QStringLiteral("ResumePoint"),
            QStringLiteral("Overlays"),
            QStringLiteral("StatsReader"),
            QStringLiteral("BroadcastOutputs"),
            QStringLiteral("TerminateWatchdog"),
            QStringLiteral("SaveAllVSTParams"),
            QStringLiteral("RemoveBroadcastSourceDSP"),
            QStringLiteral("VisAndWaveform"),
            QStringLiteral("ProgramClosing"),
            QStringLiteral("WaitForLibraryUpdates"),
            QStringLiteral("StopStreamReadTimer"),
            QStringLiteral("Timers"),
            QStringLiteral("SavePlayerIni"),
            QStringLiteral("SaveSystemIni"),
            QStringLiteral("ClearScheduledTracks"),
            QStringLiteral("SaveProfile"),
            QStringLiteral("CloseZoneWindow"),
            QStringLiteral("SaveRunningTime"),
            QStringLiteral("CloseNotesWindow"),
            QStringLiteral("StatsDatabaseStop"),
            QStringLiteral("ExternalHooks"),
            QStringLiteral("StopDTMFChecker"),
            QStringLiteral("TrackListState"),
            QStringLiteral("SilenceDetector"),
            QStringLiteral("StreamArchiveOff"),
            QStringLiteral("PlaybackShutdown"),
            QStringLiteral("FreeEngine"),
            QStringLiteral("UnloadPlugins"),
            QStringLiteral("SavePlayedHistory"),
            QStringLiteral("FreeHelperWindow"),
            QStringLiteral("Exit")};
}

void TMainClose::RunCloseSequence()
{
    // Static because GCurrentStep points into these bytes and the forced exit reads them from its
    // own thread, so they must outlive each step.
    static const QList<QByteArray> names = [] {
        QList<QByteArray> n;
        for (const QString& s : CloseStepNames())
            n << s.toLatin1();
        return n;
    }();
    // Nothing in the close waits on the operator: a box takes its default answer, and its
    // text goes to the program log and to standard error.
    const TUnattendedMessageBoxes unattended([](const QString& AText, const QString& ACaption, int) {
        CloseError(ACaption.isEmpty() ? AText : ACaption + QStringLiteral(": ") + AText);
    });
    int index = 0;
    const auto step = [&](const std::function<void()>& AProc) {
        // The index moves on before anything can throw, so a failed step does not shift the names
        // of the later ones.
        const QByteArray& name = names[index++];
        // Published before OnCloseStep and the step itself, so a hang in either is reported under
        // this name.
        GCurrentStep.store(name.constData());
        try {
            if (OnCloseStep)
                OnCloseStep(QString::fromLatin1(name));
            AProc();
        } catch (const std::exception& e) {
            CloseError(QStringLiteral("Close step %1 failed: %2")
                           .arg(QString::fromLatin1(name), QString::fromLocal8Bit(e.what())));
        } catch (...) {
            CloseError(QStringLiteral("Close step %1 failed").arg(QString::fromLatin1(name)));
        }
    };
    TPlayerIni* player = PlayerIni();
    TSystemIni* sys = SystemIni();

    // Comes first so that the deadline covers all the later steps, including those that wait.
    step([] { ForcedExit().Start(ForcedExitDelayMs(), GetDataFolder() + QStringLiteral("startuplog.txt")); });
    step([] { TMicrophone::Stop(); });
    step([] { ::StopRelay(true); });
    step([this] {
        if (!F.FPlayerModule)
            return;
        const TPlaylist* pl = F.FCore->CurrentPlaylist();
        // The resume point is set here only when there is no list or no current track; the flush
        // below runs in both cases.
        if (!pl || !pl->CurrentTrack())
            F.FPlayerModule->SetPlaylistResumePoint(true);
        F.FPlayerModule->FlushResumePoint();
    });
    step([] {
        if (TOverlayManager* m = OverlayManager())
            m->CloseAll();
        ClosePrelisten();
    });
    step([] {
        CallHook(CoreHooks().StopStatsReader);
        StopSweeperPreloads();
        // Before the outputs stop; requests waiting for this thread get nothing done.
        if (TRemoteServices* remote = RemoteServices())
            remote->EnableRemoteControl(false);
    });
    step([player] {
        if (!player)
            return;
        // Held over the whole loop and the timer's end, so code that takes the same lock sees the
        // outputs either before or after this step, not half stopped.
        TBroadcastLock lock;
        for (int i = 0; i < player->GetBOutputs()->Count(); ++i)
            ::StopBroadcastOutput(i);
        KillReconnectTimer(-1);
    });
    step([] {
        CallHook(CoreHooks().StopTitleThread);
        TerminateWatchdog(WatchdogProcessId());
    });
    step([this] { F.SaveAllVSTParams(); });
    step([] { RemoveBroadcastSourceDSP(); });
    step([this, sys] {
        // Missing system settings count as "not disabled", so the timer is still stopped.
        if (!(sys && sys->DisableVisThread))
            StopVisTimer();
        // Waits at most 2000 ms; a thread that is still running is logged and the close goes on.
        if (!F.StopTrackWaveform(2000))
            LogEvent(QStringLiteral("The waveform thread did not end within 2000 ms"), rtError);
    });
    step([] { SetProgramClosing(); });
    step([] {
        WaitForLibraryUpdates();
        ProgramJobs().CloseAll(2000);
        if (TRemoteServices* remote = RemoteServices())
            remote->CloseNotifyAndExport(2000);
    });
    step([] { StopStreamReadTimer(); });
    // Stopped ahead of the saves below, so these timers do not change state while it is being
    // written.
    step([this] {
        F.FTimers->maintimer->stop();
        F.FTimers->tmrSliders->stop();
        FreeSchedulerTimer();
        F.FTimers->ScheduleEventFlash->stop();
        F.CloseDebugWindow();
    });
    step([player] {
        if (!player)
            return;
        // The broadcast outputs belong to these settings, so the save takes the same lock as the
        // code that stops them.
        TBroadcastLock lock;
        player->Save();
    });
    step([sys] {
        UAC::WriteUsers();
        if (sys)
            sys->Save();
    });
    // Has to come before the SaveProfile step, which writes the playlists: cleared later, the
    // scheduled tracks would still be on disk at the next start.
    step([this, player] {
        if (player && !player->StoreScheduledTracks)
            if (TPlaylist* pl = F.FCore->CurrentPlaylist())
                pl->ClearScheduledTracks(stAll);
    });
    step([this] {
        // A timer's profile save may still be writing its playlists: on disk before the
        // close goes on (a synchronous save of the same files waits for it anyway).
        PlaylistFileSaver().Flush();
        // With the automatic save unchecked, only the flush above happens and the profile keeps
        // its last saved state.
        if (F.mAutoSavePrf->isChecked() && F.FProfiles)
            F.FProfiles->SaveProfileAutomatic({});
    });
    step([] { CallHook(CoreHooks().CloseZoneWindow); });
    step([this] {
        // An earlier save may still be running in the background; waiting for it keeps two writes
        // from overlapping. The valid() test is needed because a future without a state must not
        // be waited on.
        if (F.FRunTimeSave.valid())
            F.FRunTimeSave.wait();
        SaveRunningTime();
    });
    step([] { CallHook(CoreHooks().CloseNotesWindow); });
    step([] { CallHook(CoreHooks().StatsDatabaseStop); });
    step([this] {
        // Swaps in empty procedures while the playback object still exists; the engine is shut
        // down and freed only in later steps.
        if (F.FCore->MainPlayback())
            F.FCore->MainPlayback()->ExternalProcs().Init({}, {});
    });
    step([] { StopDTMFChecker(); });
    step([] {
        if (TTrackList* list = TrackListEngine())
            list->SaveState(false);
    });
    step([this] {
        if (F.FCore->MainPlayback())
            F.FCore->MainPlayback()->SetSilenceDetector(nullptr);
    });
    step([] { CallHook(CoreHooks().StreamArchiveSwitch, false); });
    step([] { TPlayback::Shutdown(); });
    step([this] {
        // The pane lets go of its control before the players are freed, so it is not left pointing
        // at a deleted one. The audio object goes last, after the players.
        if (F.FPaneLink)
            F.FPaneLink->SetControl(nullptr);
        F.FCore->FreePlayers();
        delete Audio();
    });
    // Does nothing but use up the name "UnloadPlugins". Without it SavePlayedHistory would run
    // under that name, and each later step would be one name off.
    step([] {});
    step([] { SavePlayedHistory(); });
    step([this] {
        TIntServerLog::Close();
        // The report window and the microphone's window and callback are cleared before the helper
        // is freed, so that nothing is sent to a window that has gone.
        SetReportWindow(0);
        TMicrophone::SetNotifyWnd(0);
        TMicrophone::SetStateCallback({});
        F.FHelper.reset();
    });
    step([] { LogEvent(QStringLiteral("Exit"), rtSystem); });
    GCurrentStep.store(nullptr);
    // Joins the waiting thread, so once this returns no forced exit can happen any more.
    ForcedExit().Cancel();
}
