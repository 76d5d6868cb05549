// The main window as the profiles see it: its state saved into a profile, a loaded
// profile applied to its controls, tabs and zones.
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"
#include "mainwindow/plmain_logstrip.h"
#include "mainwindow/thrd_CuebenchLauncher.h"
#include "audio/sv_mic.h"
#include "audio/sv_visdisplay.h"
#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvprogressbar.h"
#include "controls/qvtrack.h"
#include "controls/qvvirtualtrees.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/dm_player_styles.h"
#include "mainwindow/plmain_companions.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_playlistfr.h"
#include "mainwindow/plmain_schedlink.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/sv_zones.h"
#include "mainwindow/frm_reportcolumns.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_crash.h"
#include "playout/sv_librarylink.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_overlay.h"
#include "playout/sv_relay.h"
#include "playout/tracklistbase.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_overlay.h"
#include "foundation/qv_utils_forms.h"
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

// --- IProfileWindow ----------------------------------------------------------------------------

void TMainProfileWindow::ResetPlaylists()
{
    // Playback is stopped before the lists are reset, so that the reset does not run under a track
    // that is still expected to play. Without a playback controller both steps are skipped.
    if (F.FCore->MainPlayback() && F.FCore->MainPlayback()->ExpectedPlaying())
        F.FCore->MainPlayback()->Stop(0);
    if (F.FCore->MainPlayback())
        F.FCore->MainPlayback()->ResetPlaylists();
}

// A snapshot by value: it reads the controls as they stand and changes nothing, so it can be taken
// at any moment once the controls exist.
TProfileWindowState TMainProfileWindow::WindowState()
{
    TProfileWindowState s;
    s.Gain = F.FGain;
    // The notes form may be absent; the state then says false instead of reading through a null
    // pointer.
    s.NotesSimpleMode = NotesForm() && NotesForm()->SimpleMode();
    // The array index is the link to the profile: 0 shuffle, 1 repeat, 2 break, 3 repeat list.
    // ApplyModeButtons uses the same order, and changing it in one place alone would give a loaded
    // profile the wrong modes.
    const TQVButton* modes[4] = {F.FTransport->btShuffle, F.FTransport->btRepeat, F.FTransport->btBreak, F.FTransport->btRepeatList};
    for (int i = 0; i < 4; ++i) {
        s.ModeEnabled[i] = modes[i]->isEnabled();
        s.ModeDown[i] = modes[i]->Down();
    }
    // In Qt, isVisible is also false while a parent is hidden, so this tells what is on the screen
    // and not just the slider's own setting.
    s.VolumeVisible = F.FTransport->tbVol->isVisible();
    s.Volume = F.FTransport->tbVol->Position();
    s.AutoSaveChecked = F.mAutoSavePrf->isChecked();
    s.Maximized = F.isMaximized();
    s.FullScreen = F.isFullScreen();
    // For a maximized or full-screen window the normal geometry is the rectangle it returns to,
    // which is what a profile needs. Where Qt has no valid one, the present geometry stands in.
    s.Bounds = F.normalGeometry().isValid() ? F.normalGeometry() : F.geometry();
    s.LeftPanelWidth = F.pnLeft->width();
    s.ControlPanelHeight = F.pnControl->height();
    // This height comes from the stored field that SetPanelSizes writes, not from a measurement of
    // the panel like the line before it.
    s.ControlPanelHeightMax = F.MaximizedCPHeight;
    s.Zone2Width = F.pcZone2->width();
    s.Zone3Height = F.pcZone3->height();
    s.CenterList = F.FViewMenus->mnCenterList && F.FViewMenus->mnCenterList->isChecked();
    s.ShowCurrentTrackInTI = F.mnUpdateTrackInfo->isChecked();
    s.SelectionFollowsPlayback = F.mnSelectionFollowsPlayback->isChecked();
    return s;
}

void TMainProfileWindow::SaveFontsAndColumns(TProfileStd& AProfile)
{
    F.ProfileFontsAndColumns(AProfile);
}

// The profile is filled in steps: the base panels first, then the web addresses and cart walls of
// the playlist tabs, last the work zones.
void TForm1::SaveZones(TProfileStd& AProfile)
{
    TMainPanels::SaveZones(AProfile);
    TPlaylistTabs* tabs = AProfile.GetPlaylistTabs();
    SaveZoneWebAddresses(tabs, pcPlaylist);
    // The set is emptied before SaveZoneCartWalls receives it, so that walls from an earlier save
    // do not stay in the profile beside the present ones.
    AProfile.GetCartPanelSet()->Clear();
    SaveZoneCartWalls(tabs, pcPlaylist, AProfile.GetCartPanelSet());
    ZoneCommands(this)->SaveWorkZones(AProfile);
}

void TMainProfileWindow::RebuildPlaylistTabs()
{
    // The tabs must exist before the walls and fonts below can be put on them, so the rebuild
    // comes first.
    PlaylistTabCommands(&F)->RebuildPlaylistTabs();
    // Stage 4 gives the first profile's cart tabs their walls; a profile loaded after it
    // brings its own here, or its next save would store the rebuilt empty panels.
    if (F.UIInitialized) {
        F.LoadZoneCartWalls();
        // Fonts follow the walls, so that the pass meets the carts just loaded and not the empty
        // panels of the rebuild.
        ChangeZoneCartFonts(F.pcPlaylist);
    }
}

int TMainProfileWindow::ZoneTabCount(int AZone)
{
    // Zones 2 and 3 have page controls of their own on the form; another number is looked up among
    // the work zones. A zone without pages counts 0 tabs, so a caller's loop over it does nothing.
    if (AZone == 2)
        return F.pcZone2->PageCount();
    if (AZone == 3)
        return F.pcZone3->PageCount();
    if (TQVPageControl2* pages = ZoneCommands(&F)->ZonePages(AZone))
        return pages->PageCount();
    return 0;
}

void TMainProfileWindow::SelectZoneTab(int AZone, int AIndex)
{
    // The zone is resolved in the same way as in ZoneTabCount. The index is passed on as it is,
    // and a zone without pages is ignored.
    if (AZone == 2)
        F.pcZone2->SetPageIndex(AIndex);
    else if (AZone == 3)
        F.pcZone3->SetPageIndex(AIndex);
    else if (TQVPageControl2* pages = ZoneCommands(&F)->ZonePages(AZone))
        pages->SetPageIndex(AIndex);
}

int TMainProfileWindow::PlaylistTabCount()
{
    return F.pcPlaylist->PageCount();
}

TPlaylistFrameBase* TMainProfileWindow::PlaylistTabFrame(int AIndex)
{
    // The first child is tried as the short way. A page with no child at all ends here with null,
    // before the search through its widgets.
    QObject* child = F.pcPlaylist->PageFirstChild(AIndex);
    if (!child)
        return nullptr;
    if (auto* f = dynamic_cast<TPlaylistFrameBase*>(child))
        return f;
    // The first child may be the page's layout: look for the frame among the widgets.
    if (TMyTabSheet2* page = F.pcPlaylist->GetPage(AIndex))
        for (QWidget* w : page->findChildren<QWidget*>())
            if (auto* f = dynamic_cast<TPlaylistFrameBase*>(w))
                return f;
    // Null means that the tab holds no playlist frame, so callers must test the result for tabs of
    // another kind.
    return nullptr;
}

void TMainProfileWindow::ClearTabFileName(int AIndex)
{
    // The index counts the profile's tab list, not the window's pages, and the two can differ in
    // length. With 3 stored tabs, index 3 or -1 changes nothing.
    if (TProfileStd* prof = MainProfile(); prof && AIndex >= 0 && AIndex < prof->GetPlaylistTabs()->Count())
        prof->GetPlaylistTabs()->GetItem(AIndex)->FileName.clear();
}

void TMainProfileWindow::SetAutoSaveChecked(bool AChecked)
{
    F.mAutoSavePrf->setChecked(AChecked);
}

void TMainProfileWindow::SetVolume(int APosition)
{
    F.FTransport->tbVol->SetPosition(APosition);
}

void TMainProfileWindow::SetInformationVisible(bool AVisible)
{
    F.pnFileInfo->setVisible(AVisible);
}

void TMainProfileWindow::ApplyModeButtons(const bool ADown[4])
{
    // Same order as the array in WindowState.
    TQVButton* modes[4] = {F.FTransport->btShuffle, F.FTransport->btRepeat, F.FTransport->btBreak, F.FTransport->btRepeatList};
    for (int i = 0; i < 4; ++i)
        modes[i]->SetDownFromForm(ADown[i]);
    // Applied once, after all four buttons have their state, so that the playback modes are taken
    // from the final combination and not from a half-set one.
    F.FTransport->ApplyPlaybackModeButtons();
}

bool TMainProfileWindow::BreakButtonDown()
{
    return F.FTransport->btBreak->Down();
}

void TMainProfileWindow::SetNormalBounds(const QRect& ABounds)
{
    // An empty rectangle, such as 0 by 0, leaves the window's present bounds alone.
    if (ABounds.width() > 0 && ABounds.height() > 0)
        F.setGeometry(ABounds);
}

void TMainProfileWindow::SetPanelSizes(int ALeftWidth, int AControlHeight, int AControlHeightMax)
{
    // The left panel is a pane of the zones' splitter, which sizes it: the main zone gives
    // or takes the difference.
    if (auto* split = qobject_cast<QSplitter*>(F.pnLeft->parentWidget()); split && split->count() == 3) {
        // Before the first layout the panes have no widths yet: the window's stands in.
        QList<int> sizes = split->sizes();
        // For panes of 200, 600 and 200 in a window 1000 wide, total is 1000, and a left width of
        // 300 gives the middle pane 500. With all panes still 0 and a window of 1200, a left width
        // of 250 gives it 950.
        const int total = std::max(sizes[0] + sizes[1] + sizes[2], F.width());
        // At least 1, because QSplitter takes a size of 0 as a collapsed pane. A total of 800 with
        // 700 left and 200 right would otherwise come to -100.
        sizes[1] = std::max(1, total - ALeftWidth - sizes[2]);
        sizes[0] = ALeftWidth;
        split->setSizes(sizes);
    } else {
        F.pnLeft->resize(ALeftWidth, F.pnLeft->height());
    }
    (void)AControlHeight;
    // Zero or a negative value means that the profile has no height to offer; the present one is
    // kept.
    F.MaximizedCPHeight = AControlHeightMax > 0 ? AControlHeightMax : F.MaximizedCPHeight;
}

void TMainProfileWindow::RestoreWindowPosition()
{
    const TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    const QScreen* screen = F.screen() ? F.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Only the position is changed, never the size. The calculation gets both the screen's free
    // area and the width of the whole virtual desktop, which in Qt spans the neighbouring screens.
    const QPoint p = WindowPositionFor(F.isMaximized(), F.pos(), F.size(), prof->FormLeft, prof->FormTop,
                                       screen->availableGeometry(), screen->virtualGeometry().width());
    F.move(p);
}

void TMainProfileWindow::SyncPlaylistQueueMode()
{
    if (F.FPlayerModule)
        F.FPlayerModule->SyncPlaylistQueueMode();
}


// --- Calls the window answers as it is --------------------------------------------------------------

HWND TMainProfileWindow::MainWindowHandle()
{
    return F.MessageWindow();
}

void TMainProfileWindow::UpdateStatusBar()
{
    F.UpdateStatusBar();
}

void TMainProfileWindow::SaveZones(TProfileStd& AProfile)
{
    // Goes to TForm1::SaveZones above, which adds the playlist tabs' contents to what the base
    // panels save.
    F.SaveZones(AProfile);
}

void TMainProfileWindow::SetGain(int AGain)
{
    F.FGain = AGain;
}

void TMainProfileWindow::ApplyLayout(const TProfileStd&)
{
    F.ApplyWorkZoneLayout(true);
}

bool TMainProfileWindow::IsMaximized()
{
    return F.isMaximized();
}

void TMainProfileWindow::Maximize()
{
    F.showMaximized();
}

void TMainProfileWindow::Repaint()
{
    // update queues a paint event, so several calls in one pass of the event loop can end in a
    // single painting.
    F.update();
}

void TMainProfileWindow::SetWindowEnabled(bool AEnabled)
{
    F.setEnabled(AEnabled);
}

// Parts the profiles carry that this window does not show.
void TMainProfileWindow::SetTabStartTimer(int, bool) {}
void TMainProfileWindow::ApplySchedulerPane(const QStringList&, bool, bool) {}
void TMainProfileWindow::SetLevelMeter(bool, bool) {}
void TMainProfileWindow::SetSyncManualWithBreakChecked(bool) {}
void TMainProfileWindow::SetProfileMenus(const QStringList&) {}
bool TMainProfileWindow::InputProfileName(QString&)
{
    // False tells the caller that no name was entered; the string is left as it came.
    return false;
}
