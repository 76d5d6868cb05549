// The main window's registered message window: the private messages, WM_COPYDATA,
// the activation by a second instance, the idle pass and the window-state changes.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_transport.h"

#include "audio/thrd_baseupdate.h"
#include "controls/qvbutton.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "library/sv_helper_protocol.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_cuebenchstep.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_tabs.h"
#include "playout/sv_mainplayer.h"
#include "scheduler/frm_event.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_views.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QWindowStateChangeEvent>

// Turns messages sent to the window into calls on its parts, and keeps what depends on time or
// window state up to date. A known message goes to its own case with AHandled true; an unknown one
// sets it false, so the caller can tell the two zeros apart. Copied data passes through
// WMCopyData, which picks the record kind by dwData. IdlePass works apart from the messages and
// spaces its work by stored tick times. changeEvent reduces the window state to a number for
// SizeChanged, which swaps the control panel between two remembered heights.
LRESULT TForm1::WndProc(UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled)
{
    AHandled = true;
    switch (AMsg) {
    case WM_WATCHDOG_PING:
        return HealthFlag().load(std::memory_order_relaxed);
    case WM_SV_HELPERPING:
        return 10000;
    case WM_SV_ACTIVATE:
        RestoreMainWindow();
        return 0;
    case WM_COPYDATA:
        return WMCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_QUERYENDSESSION:
        // The answer 1 agrees to the end of the session, so the module is told first to close
        // without questions that would hold it up.
        if (FPlayerModule)
            FPlayerModule->CloseMainFormWithoutAsking();
        return 1;
    case WM_CLOSE:
        close();
        return 0;
    case WM_SV_STARTUPSTAGE4:
        WMStartupStage4();
        return 0;
    case WM_SV_UPDATETAGINFO:
        // Starting a running timer begins its wait again, so a burst of messages leads to one
        // update, 250 ms after the last of them.
        FTimers->tmrUpdateTagInfo->start(250);
        return 0;
    case WM_SV_APPLYUSERRIGHTS:
        ApplyUserRights();
        return 0;
    case WM_SV_LOCK:
        ClickLock();
        return 0;
    case WM_SV_OPENSETTINGS:
        OpenSettingsPage(2);
        return 0;
    case WM_SV_SAVERESUMEPOINT:
        if (FPlayerModule)
            FPlayerModule->SetPlaylistResumePoint(false);
        return 0;
    case WM_SV_LEFTPANELRESIZED:
        FitLeftPanelWidth();
        // Keeps room above or below the control panel. With a left panel of 500 and a control
        // panel of 450 only 50 is left, so the height becomes 424; that leaves 76, which no longer
        // meets the test. The max keeps a very low left panel from giving a negative height, and a
        // minimized window is left alone because its sizes mean nothing.
        if (pnLeft->height() - pnControl->height() < 75 && !isMinimized())
            pnControl->setFixedHeight(std::max(0, pnLeft->height() - 76));
        return 0;
    case WM_SV_UPDATENPBARMARKS:
        UpdateNowPlayingBarMarks();
        return 0;
    case WM_SV_EXPORTPLAYLIST:
        PlaylistTabCommands(this)->ExportPlaylistForGenerator();
        return 0;
    case WM_SV_RELOADLANGUAGE:
        TranslateMainWindow();
        return 0;
    case WM_SV_INSERTTRACKS:
        FToolBar->WMInsertTracks(wParam, lParam);
        return 0;
    case WM_SV_CUEBENCHDONE:
        FToolBar->UpdateTrackFromCuebench();
        return 0;
    case WM_SV_CUEBENCHSTEP:
        CuebenchStep(this, wParam, lParam);
        return 0;
    default:
        AHandled = false;
        return 0;
    }
}

// The data belongs to the sender and is valid only during the call, so the text is copied out.
// Each kind must have exactly its expected size before its content is read. Only an accepted
// library update returns 1; the other kinds return 0 even when they were carried out.
LRESULT TForm1::WMCopyData(const COPYDATASTRUCT* AData)
{
    if (!AData || !AData->lpData)
        return 0;
    switch (AData->dwData) {
    case CD_SV_ADSUPDATE: {
        if (AData->cbData != CD_SV_ADSUPDATE_SIZE)
            return 0;
        const QString file = CopyDataText(AData->lpData, 1025);
        // The path comes from another program, so it is checked before the import, and a refused
        // one is only logged.
        if (!IsPathAllowed(file, true)) {
            LogEvent(QStringLiteral("Advertisement events refused: ") + file, rtError);
            return 0;
        }
        ImportOsmerandEvents(file);
        return 0;
    }
    case CD_SV_LIBRARYUPDATE: {
        if (AData->cbData != CD_SV_LIBRARYUPDATE_SIZE)
            return 0;
        TLibraryUpdateRecord rec;
        QString why;
        if (!ParseLibraryUpdate(*AData, rec, why)) {
            LogEvent(QStringLiteral("Library update record ignored: ") + why, rtError);
            return 0;
        }
        auto event = std::make_unique<TSchedule>();
        event->UseDaysOfWeek = true;
        event->Days = TAnsiChars<7>::FromText(rec.Days.toLatin1().constData());
        event->Time = rec.Time;
        event->FileName = rec.Command;
        event->TaskName = QStringLiteral("LibraryUpdate-%1").arg(GetMakeLibraryName(rec.Command));
        // The list takes ownership here and event is null afterwards, so all fields must be filled
        // in before this line. The views are refreshed after it, so that they include the new
        // event.
        SchedulerEvents().Add(std::move(event));
        UpdateSchedulerFrames(false);
        return 1;
    }
    case CD_SV_SCHEDULERTEXT: {
        if (AData->cbData != CD_SV_SCHEDULERTEXT_SIZE)
            return 0;
        // Stored before the hook is called, so that the hook finds the name waiting. Without a
        // hook the name simply stays pending.
        SetPendingEventFileName(CopyDataText(AData->lpData, 1025));
        if (CoreHooks().SchedulerTextPending)
            CoreHooks().SchedulerTextPending();
        RestoreMainWindow();
        return 0;
    }
    default:
        return 0;
    }
}

void TForm1::RestoreMainWindow()
{
    if (isMinimized())
        showMinimized();
    showNormal();
    raise();
    activateWindow();
}

// Does its costly parts at intervals, since idle passes may follow each other closely. A stored
// time of 0 means "not done yet" and lets the first pass through at once.
void TForm1::IdlePass()
{
    const int64_t now = TickCount64();
    if (FLastButtonRefresh == 0 || now - FLastButtonRefresh > 10000) {
        FLastButtonRefresh = now;
        // The buttons are collected once, at the first refresh, and that list serves all later
        // ones.
        if (!FIdleButtonsCollected) {
            FIdleButtons = CollectButtons();
            FIdleButtonsCollected = true;
        }
        for (TQVButton* b : FIdleButtons)
            b->UpdateState();
    }
    if (FLastOnAirRefresh == 0 || now - FLastOnAirRefresh > 500) {
        FLastOnAirRefresh = now;
        const TPlayerIni* player = PlayerIni();
        const bool enabled = player && player->bEnableBroadcast;
        ShowBroadcastButton(enabled);
        UpdateStreamArchiveButton();
        // enabled can be true only with a non-null player, so no second test is needed before the
        // settings are read.
        if (enabled && player->ShowOnAir) {
            // Scaled from 96 dpi: at 120 dpi the width is 84 * 120 / 96 = 105.
            FTransport->lbOnAir->setFixedWidth(84 * logicalDpiX() / 96);
            bool live = false;
            {
                // The lock covers only the walk over the outputs; its block ends before the label
                // is restyled. One enabled output with a reader thread is enough, and the loop
                // stops there.
                TBroadcastLock lock;
                for (int i = 0; i < player->GetBOutputs()->Count() && !live; ++i) {
                    const TBroadcastOutput* o = player->GetBOutputs()->GetItem(i);
                    live = o->bEnabled && o->ReaderThrd;
                }
            }
            FTransport->lbOnAir->setStyleSheet(
                live ? QStringLiteral("background: red; color: white;")
                     : QStringLiteral("background: rgb(135,0,0); color: rgb(200,200,200);"));
        } else {
            // Zero width takes the label out of view when broadcasting or the on-air display is
            // off.
            FTransport->lbOnAir->setFixedWidth(0);
        }
    }
    if (FCore->PlayerControl())
        FCore->PlayerControl()->UpdatePlaylistStats();
}

// AState is 0 for normal, 1 for minimized and 2 for maximized; a height of -1 means none is
// remembered. Example: maximizing with the panel at 200 stores 200 as the normal height. If it is
// then dragged to 300, going back to normal stores 300 as the maximized height and sets 200 again,
// and the next maximizing brings back 300.
void TForm1::SizeChanged(int AState)
{
    if (!Initialized)
        return;
    if (AState == 0 && pnControl && FinishInitDone) {
        MaximizedCPHeight = pnControl->height();
        if (NormalCPHeight != -1)
            pnControl->setFixedHeight(NormalCPHeight);
    } else if (AState == 2 && pnControl) {
        NormalCPHeight = pnControl->height();
        if (MaximizedCPHeight != -1)
            pnControl->setFixedHeight(MaximizedCPHeight);
    } else if (AState == 1) {
        // Minimizing forgets both heights, so the next change of state sets none until one has
        // been stored again.
        MaximizedCPHeight = -1;
        NormalCPHeight = -1;
    }
}

void TForm1::changeEvent(QEvent* AEvent)
{
    TMainPanels::changeEvent(AEvent);
    if (AEvent->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates was = static_cast<QWindowStateChangeEvent*>(AEvent)->oldState();
    // Minimized is tested first, because a window can be minimized and maximized at once and must
    // then count as minimized.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    SizeChanged(state);
    // Minimise and restore: the taskbar button and the menus.
    if (bool(was & Qt::WindowMinimized) != isMinimized()) {
        HideTaskbarButton();
        RightAlignMenus();
    }
}
