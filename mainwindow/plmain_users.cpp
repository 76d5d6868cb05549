// The main window's users: the User menu (lock, switch user, manage users) and the
// window adapted to the logged-in user's rights (UpdateVisibleControlsUAC).
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_hooks.h"

#include "audio/frm_dspmanager.h"
#include "controls/qvbutton.h"
#include "controls/qvtrack.h"
#include "controls/tbar.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/uac.h"
#include "foundation/uac_login.h"
#include "foundation/uac_manage.h"
#include "mainwindow/fr_playlist.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/sv_mainplayer_frames.h"
#include "scheduler/fr_scheduler_state.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

bool TMainViewMenus::OpenWindow(const QString& AName)
{
    return !(OnOpenWindow && OnOpenWindow(AName));
}

void TMainViewMenus::ClickLock()
{
    ShowLoginDialog(false);
}

void TMainViewMenus::SwitchUserClick()
{
    ShowLoginDialog(true);
}

void TMainViewMenus::ManageUsersClick()
{
    if (!UAC::HasPerm(ucAdmin, true))
        return;
    if (OpenWindow(QStringLiteral("UACManage")))
        ShowUACManage();
}

bool TMainViewMenus::ShowLoginDialog(bool AAllowClose)
{
    // One lock at a time: a second WM_SV_LOCK while it is open changes nothing.
    if (FLockOpen)
        return false;
    if (!OnLoginDialog && MessageBoxNonInteractive()) {
        LogEvent(QStringLiteral("Log-in dialog skipped (non-interactive)"), rtSystem);
        return false;
    }
    TUACLogin dialog(AAllowClose, &F);
    // Application-modal: the zone and notes windows and the hot keys wait too.
    dialog.setWindowModality(Qt::ApplicationModal);
    FLockOpen = !AAllowClose;
    if (OnLoginDialog)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnLoginDialog(&dialog); });
    const bool ok = dialog.exec() == QDialog::Accepted;
    FLockOpen = false;
    return ok;
}

void TMainViewMenus::UpdateVisibleControlsUAC()
{
    // 1. The menu caption with the user's name.
    const TUACUser* user = UAC::CurrentUser();
    if (User2 && User1)
        User2->setTitle(user ? QStringLiteral("%1 [%2]").arg(User1->text(), user->Username) : User1->text());
    F.RightAlignMenus();
    auto enable = [this](const char* AName, bool AOn) {
        for (QAction* a : F.findChildren<QAction*>(QString::fromLatin1(AName)))
            a->setEnabled(AOn);
    };
    // 2. and 3. Settings items by administration and settings rights.
    const bool admin = UAC::HasPerm(ucAdmin, false);
    for (const char* name : {"mnOpenSettingsFolder", "mnOpenReportsFolder", "mnSettingsBackup"})
        enable(name, admin);
    const bool settings = UAC::HasPerm(ucSettings, false);
    for (const char* name : {"mnSaveProfile", "mnLoadProfile"})
        enable(name, settings);
    if (F.mAutoSavePrf)
        F.mAutoSavePrf->setEnabled(settings);
    // 4. Volume slider and mode buttons.
    const bool playback = UAC::HasPerm(ucPlayback, false);
    F.FTransport->tbVol->SetLockPos(!playback);
    for (TQVButton* b : {F.FTransport->btRepeat, F.FTransport->btBreak, F.FTransport->btShuffle, F.FTransport->btRepeatList})
        b->SetAllowUserClick(playback);
    // 5. The scheduler switch.
    SchedulerState().SetUACAllowed(UAC::HasPerm(ucScheduler, false));
    // 6. Every playlist view.
    const bool layout = UAC::HasPerm(ucPlaylistLayout, false);
    const bool edit = UAC::HasPerm(ucEditPlaylist, false);
    for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
        if (auto* fr = dynamic_cast<TPlaylistFr*>(f)) {
            fr->SetAllowLayoutModify(layout);
            fr->SetAllowDragTracks(edit);
        }
    // 7. Gain slider, the zone window's border, then the DSP lists.
    const bool dsp = UAC::HasPerm(ucDSP, false);
    if (F.FTransport->Gain)
        F.FTransport->Gain->setEnabled(dsp);
    CallHook(CoreHooks().ZoneWindowUserRights);
    TDSPManagerFr* main = F.DSPChainFrame;
    if (!main && F.pnDSP)
        for (QWidget* w : F.pnDSP->findChildren<QWidget*>())
            if ((main = dynamic_cast<TDSPManagerFr*>(w)))
                break;
    if (main)
        main->lDSP->setEnabled(dsp);
    if (TSettingsDialogsServices* dialogs = SettingsDialogsServices())
        if (auto* mic = dynamic_cast<TDSPManagerFr*>(dialogs->MicDSPFrame()))
            mic->lDSP->setEnabled(dsp);
}
