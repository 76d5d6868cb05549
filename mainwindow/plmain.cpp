// The main window: construction, the services it installs, and the start-up and close hooks.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_profilewindow.h"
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
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/frm_reportcolumns.h"
#include "mainwindow/plmain_companions.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_playlistfr.h"
#include "mainwindow/plmain_schedlink.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/sv_zones.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_crash.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_librarylink.h"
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

namespace {
// Set at the start of the TForm1 constructor and cleared at the end of its destructor, so
// MainForm() can return a window that is still being built or taken down, and null outside that
// span.
TForm1* GMainForm = nullptr;
} // namespace

TForm1* MainForm()
{
    return GMainForm;
}

// The main window's services: the player data module's part, and the window's own.
class TMainServices : public TPlayerModuleServices
{
public:
    // Both pointers are borrowed. The window owns this object through FServices and the module
    // through FPlayerModule, and its destructor uninstalls the services before it frees either.
    TMainServices(TForm1* AForm, TdmPlayer* AModule) : TPlayerModuleServices(AModule), FForm(AForm)
    {
    }
    HWND MainWindowHandle() override { return FForm->MessageWindow(); }
    // Goes straight to the core. The window is needed only to find it, so FCore must be alive for
    // as long as these services are installed.
    TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx) override { return FForm->FCore->ExecCmd(ACmd, AIdx); }
    void InitForm(QWidget* AForm) override { InitFormHook(AForm); }
    void OpenSettingsWindow(int32_t ACatIdx) override { FForm->OpenSettingsPage(ACatIdx); }

private:
    TForm1* FForm;
};

// --- Stage 1 -------------------------------------------------------------------------------

TForm1::TForm1(const QStringList& AArgs)
    : FArgs(AArgs), FCore(std::make_unique<TStationCore>()), FBand(std::make_unique<TOnAirBand>(*this)),
      FTransport(std::make_unique<TTransportPanel>(*this)), FMenus(std::make_unique<TMainMenus>(*this)),
      FStatus(std::make_unique<TMainStatusBar>(*this)),
      FToolBar(std::make_unique<TMainToolBar>(*this)), FViewMenus(std::make_unique<TMainViewMenus>(*this)),
      FTimers(std::make_unique<TMainTimers>(*this)), FAppearance(std::make_unique<TMainAppearance>(*this)),
      FLeftPanel(std::make_unique<TMainLeftPanel>(*this)),
      FProfileWindow(std::make_unique<TMainProfileWindow>(*this)), FClose(std::make_unique<TMainClose>(*this))
{
    // Comes first so that code called during the rest of the construction already finds the window
    // through MainForm().
    GMainForm = this;
    FCore->SetWindow(this);
    setObjectName(QStringLiteral("Form1"));
    // The lambda holds this window's pointer, so the message window must not outlive it; the
    // destructor frees it explicitly, after the players and the helper.
    FMsgWnd = std::make_unique<TIpcWindow>([this](UINT m, WPARAM w, LPARAM l, bool& h) { return WndProc(m, w, l, h); },
                                           QString::fromLatin1(MainWindowClassName));
    DoInitSecondaryForm(); // the controls made now start from the default font
    // Creates the widgets and menus the rest of the constructor relies on; pcPlaylist, handed to
    // the player control below, is null before this call.
    BuildSkeleton();

    LogStartup(QStringLiteral("Init 1"));
    FCore->PlayerControl()->SetPageControl(pcPlaylist);
    // The zone panes get this link rather than the player control itself, so the destructor can
    // detach the control while the link object still exists.
    FPaneLink = std::make_unique<TPlaybackControlLink>(FCore->PlayerControl());
    SetZonePanePlayerLink(FPaneLink.get());
    if (const TSystemIni* sys = SystemIni(); sys && sys->DisableScreensaver)
        DisableScreensaverForRun();

    LogStartup(QStringLiteral("Init 1 style"));
    LoadLastProfileName();
    FAppearance->FStyleName = LoadWindowStyle(WindowPos);
    SetCrashStyleName(FAppearance->ActiveStyleName());

    LogStartup(QStringLiteral("Init 1 start"));
    Initialized = false;
    MaximizedCPHeight = -1;
    NormalCPHeight = -1;
    SetSchedulerCmdHandler(FCore->Handler());
    InstallMainSchedulerLink(this);
    // Must exist before the next line, which binds the scheduler to this object by reference.
    FOverlays = std::make_unique<TOverlayManager>(FOverlayPages, FOverlayTabs);
    BindOverlayManagerToScheduler(*FOverlays);
    ApplyPriority();

    LogStartup(QStringLiteral("Init 1 UAC"));
    UAC::ReadUsers();
    LogStartup(QStringLiteral("Init 1 finish"));
}

// Takes the window apart in a fixed order: first the global pointers and callbacks that lead here
// are withdrawn, then the pages go, then the overlay manager, player module, services and
// profiles, then the players, and last the helper and message windows. Child widgets still left
// are deleted by Qt in the base class destructor, after the members of this class are gone, so
// nothing they call then may rely on those members.
TForm1::~TForm1()
{
    // The log outlives the window: its view lets go of it first, or a layout the closing
    // window still owes (new entries since the last) asks the menus below for texts after they went.
    if (lvReport && MainLog() && lvReport->model() == MainLog())
        MainLog()->SetLV(nullptr);
    // FormDestroy: the pages' frames first, then the profile and the overlay manager.
    if (FHotKeys)
        qApp->removeEventFilter(FHotKeys.get());
    // Unregisters only what was registered, since the window can be destroyed before the displays
    // were set up.
    if (FBand->VisDisplaysRegistered())
        FBand->RegisterVisDisplays(false);
    // Withdrawn well before FServices is freed below, so that code running during the teardown
    // gets null from MainWindowServices() and not a dangling pointer.
    InstallServices<TMainWindowServices>(nullptr);
    FCore->SetWindow(nullptr); // the controls go now
    SetSaveStatusChanged({});
    // Clears the slot only while it still holds this core; a target that something else installed
    // since then stays in place. The library pane services below follow the same rule.
    if (RemoteTarget() == FCore.get())
        InstallServices<IRemoteTarget>(nullptr);
    SetAllowedFoldersSource({});
    if (FLibraryServices && LibraryPaneServices() == FLibraryServices.get())
        InstallServices<TLibraryPaneServices>(nullptr);
    SetSchedulerCmdHandler({});
    // The relay and the pre-listen window report to this window no more.
    SetRelayTitleCallback({});
    SetRelayStateCallback({});
    SetPrelistenCallbacks({}, {});
    RemoveMainSchedulerLink(this);
    // Pages go from the last to the first, so removing one does not shift the index of those still
    // to go. With three pages the indexes are 2, 1, 0. The loop relies on DeleteTab() lowering
    // PageCount() each time.
    for (TQVPageControl2* pc : {pcPlaylist, pcZone2, pcZone3})
        while (pc && pc->PageCount() > 0)
            pc->DeleteTab(pc->PageCount() - 1);
    FOverlays.reset();
    FPlayerModule.reset();
    FServices.reset();
    FProfiles.reset();
    // The panes lose the link first, then the link loses its control, and only then are the
    // players freed. FPaneLink itself lives until the members are destroyed, so it must not keep a
    // pointer to a freed control.
    SetZonePanePlayerLink(nullptr);
    if (FPaneLink)
        FPaneLink->SetControl(nullptr);
    FCore->FreePlayers();
    // The microphone's window and callback are cleared before the helper goes, so no later state
    // change is reported to a window that no longer exists.
    if (FHelper) {
        TMicrophone::SetNotifyWnd(0);
        TMicrophone::SetStateCallback({});
    }
    FHelper.reset();
    FMsgWnd.reset();
    // The check leaves the pointer alone if another TForm1 has been created since and has taken it
    // over.
    if (GMainForm == this)
        GMainForm = nullptr;
}

HWND TForm1::MessageWindow() const
{
    // Returns 0 before the constructor has made the message window and after the destructor has
    // freed it, so callers must be ready for no handle.
    return FMsgWnd ? FMsgWnd->Handle() : 0;
}

HWND TForm1::GlobalMessageWindow() const
{
    return FMsgWnd ? FMsgWnd->GlobalHandle() : 0;
}

// Creates the widgets from top to bottom: on-air band, control panel, the three-part splitter, log
// strip and status bar, with the loading panel over them. Timers, menus and transport are set up
// only at the end, when the widgets they work on exist. The order of the addWidget() calls is the
// order on the screen.
void TForm1::BuildSkeleton()
{
    resize(1024, 700);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel24 = new QWidget(central);
    Panel24->setObjectName(QStringLiteral("Panel24"));
    Panel24->setVisible(false); // shown by stage 2
    outer->addWidget(Panel24);
    auto* content = new QVBoxLayout(Panel24);
    content->setContentsMargins(4, 4, 4, 0);
    content->setSpacing(4);

    // The on-air band: clock, last, now and next track, logo.
    FBand->Build(content);

    // The control panel: transport, modes, volume, meters, on-air.
    pnControl = new QWidget(Panel24);
    pnControl->setObjectName(QStringLiteral("pnControl"));
    auto* control = new QVBoxLayout(pnControl);
    control->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    // Makes a button that is at least as wide as its caption plus 24 pixels: a caption 40 pixels
    // wide gives a minimum of 64 by 32. The font is the one the button has now, so a larger font
    // set later does not widen this minimum.
    const auto button = [this](const QString& AName, const QString& ACaption) {
        auto* b = new TQVButton(pnControl);
        b->setObjectName(AName);
        b->SetCaption(ACaption);
        b->setMinimumSize(QFontMetrics(b->font()).horizontalAdvance(ACaption) + 24, 32);
        return b;
    };
    FTransport->btPlay = button(QStringLiteral("btPlay"), QStringLiteral("Play"));
    FTransport->btStop = button(QStringLiteral("btStop"), QStringLiteral("Stop"));
    FTransport->btNext = button(QStringLiteral("btNext"), QStringLiteral("Next"));
    FTransport->btPause = button(QStringLiteral("btPause"), QStringLiteral("Pause"));
    FTransport->btShuffle = button(QStringLiteral("btShuffle"), QStringLiteral("Shuffle"));
    FTransport->btRepeat = button(QStringLiteral("btRepeat"), QStringLiteral("Repeat"));
    FTransport->btBreak = button(QStringLiteral("btBreak"), QStringLiteral("Break"));
    FTransport->btRepeatList = button(QStringLiteral("btRepeatList"), QStringLiteral("Repeat list"));
    FTransport->MicBtn = new TQVButton2(pnControl);
    FTransport->MicBtn->setObjectName(QStringLiteral("MicBtn"));
    FTransport->btMute = button(QStringLiteral("btMute"), QStringLiteral("Mute"));
    // Only the playback and mode buttons are placed here; the microphone and mute buttons follow
    // after a gap of 6 pixels, which is why btMute is missing from the list.
    for (TQVButton* b : {FTransport->btPlay, FTransport->btStop, FTransport->btNext, FTransport->btPause, FTransport->btShuffle, FTransport->btRepeat, FTransport->btBreak, FTransport->btRepeatList})
        buttons->addWidget(b);
    buttons->addSpacing(6);
    buttons->addWidget(FTransport->MicBtn);
    buttons->addWidget(FTransport->btMute);
    buttons->addStretch(1);
    FTransport->tbVol = new TQVTrack(pnControl);
    FTransport->tbVol->setObjectName(QStringLiteral("tbVol"));
    FTransport->tbVol->setFixedWidth(140);
    buttons->addWidget(FTransport->tbVol);
    // The control panel's meter; the centre panel's (LevelMeterR) stands in that panel.
    FTransport->LevelMeterL = new TQVLevelGraph2(pnControl);
    FTransport->LevelMeterL->setFixedSize(120, 14);
    buttons->addWidget(FTransport->LevelMeterL);
    FTransport->LevelMeterR = new TQVLevelGraph2(pnControl);
    // Created hidden and left out of this layout, so it takes no room in the control panel.
    FTransport->LevelMeterR->setVisible(false);
    FTransport->tbBroadcastOn = new QToolButton(pnControl);
    FTransport->tbBroadcastOn->setObjectName(QStringLiteral("tbBroadcastOn"));
    FTransport->tbBroadcastOn->setText(QStringLiteral("Broadcast"));
    FTransport->tbBroadcastOn->setCheckable(true);
    buttons->addWidget(FTransport->tbBroadcastOn);
    FTransport->lbOnAir = new QLabel(QStringLiteral("ON AIR"), pnControl);
    FTransport->lbOnAir->setAlignment(Qt::AlignCenter);
    // A width of 0 keeps the label in the layout without it being seen; it appears only when its
    // width is raised.
    FTransport->lbOnAir->setFixedWidth(0);
    buttons->addWidget(FTransport->lbOnAir);
    control->addLayout(buttons);
    content->addWidget(pnControl);

    // The zones: the left panel (track information, library tabs), the main zone and
    // zones 2 and 3.
    auto* split = new QSplitter(Qt::Horizontal, Panel24);
    // The splitter numbers its children in the order they are created: pnLeft is 0, the main zone
    // 1 and zones 2 and 3 together 2. The sizes and stretch factors below depend on that order.
    pnLeft = new QWidget(split);
    pnLeft->setObjectName(QStringLiteral("pnLeft"));
    auto* left = new QVBoxLayout(pnLeft);
    left->setContentsMargins(0, 0, 0, 0);
    pnFileInfo = new QFrame(pnLeft);
    // The member has a more general type than QFrame, hence the cast; it holds because the object
    // was created as a QFrame on the line above.
    static_cast<QFrame*>(pnFileInfo)->setFrameShape(QFrame::StyledPanel);
    pnFileInfo->setObjectName(QStringLiteral("pnFileInfo"));
    pnFileInfo->setMinimumHeight(120);
    left->addWidget(pnFileInfo);
    pnDSP = new QFrame(pnLeft);
    static_cast<QFrame*>(pnDSP)->setFrameShape(QFrame::StyledPanel);
    pnDSP->setObjectName(QStringLiteral("pnDSP"));
    pnDSP->setMinimumHeight(60);
    left->addWidget(pnDSP);
    left->addStretch(1);
    auto* mainZone = new QWidget(split);
    auto* mainLayout = new QVBoxLayout(mainZone);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    tsPlaylist = new TPlaylistTabStrip(mainZone);
    tsPlaylist->setObjectName(QStringLiteral("tsPlaylist"));
    mainLayout->addWidget(tsPlaylist);
    pcPlaylist = new TQVPageControl2(mainZone);
    pcPlaylist->setObjectName(QStringLiteral("pcPlaylist"));
    // Passes a tab change on to the page control. The index is -1 when the strip has no tab left,
    // and the comparison skips a page that is already active, so the two controls cannot keep
    // triggering each other.
    connect(tsPlaylist, &QTabBar::currentChanged, this, [this](int AIndex) {
        if (AIndex >= 0 && AIndex != pcPlaylist->ActivePageIndex())
            pcPlaylist->SetPageIndex(AIndex);
    });
    mainLayout->addWidget(pcPlaylist, 1);
    auto* infoBar = new QHBoxLayout;
    lbTracks = new QLabel(mainZone);
    lbTracks->setVisible(false);
    infoBar->addWidget(lbTracks);
    infoBar->addStretch(1);
    Label29 = new QLabel(mainZone);
    Label29->setObjectName(QStringLiteral("Label29"));
    Label29->setVisible(false);
    infoBar->addWidget(Label29);
    mainLayout->addLayout(infoBar);
    auto* zones = new QSplitter(Qt::Vertical, split);
    pcZone2 = new TQVPageControl2(zones);
    pcZone2->setObjectName(QStringLiteral("pcZone2"));
    pcZone3 = new TQVPageControl2(zones);
    pcZone3->setObjectName(QStringLiteral("pcZone3"));
    for (TQVPageControl2* pc : {pcZone2, pcZone3})
        pc->setMinimumWidth(180);
    // QSplitter takes these as proportions when they do not add up to its width. With 440 left
    // unscaled the sum is 1260, more than the 1024 the window starts with, so the parts are made
    // smaller to fit.
    split->setSizes({ScaleForPPI(440), 600, 220}); // the left panel at the profile's default width
    for (TQVPageControl2* pc : {pcPlaylist, pcZone2, pcZone3})
        pc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The main zone takes what the window gains; the left panel and zones 2 and 3 keep
    // their widths.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    content->addWidget(split, 1);

    lvReport = new TVirtualTreeLog(Panel24);
    lvReport->setObjectName(QStringLiteral("lvReport"));
    lvReport->setFixedHeight(110);
    BuildLogStrip(content);

    FStatus->StatusBar1 = new TwmxStatusBar(central);
    FStatus->StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    FStatus->Build();
    outer->addWidget(FStatus->StatusBar1);

    // The loading panel covers everything until stage 3 ends.
    pnLoading = new QLabel(QStringLiteral("Loading..."), central);
    pnLoading->setObjectName(QStringLiteral("pnLoading"));
    static_cast<QLabel*>(pnLoading)->setAlignment(Qt::AlignCenter);
    // A label paints no background of its own by default, so without this the half-built window
    // would show through.
    pnLoading->setAutoFillBackground(true);
    QFont f = pnLoading->font();
    f.setPointSize(f.pointSize() * 2);
    pnLoading->setFont(f);

    // The loading panel follows the client area while it covers it.
    central->installEventFilter(this);

    // The timers are created before the menus but wired after them, once the menu actions exist.
    FTimers->Build();
    BuildMenus();
    FTimers->Wire();
    FTransport->Build();
    FMenus->BuildChromeMenus();
    FViewMenus->BuildUserLanguageCompanionMenus();
}

void TForm1::DoInitSecondaryForm()
{
    SetFormFontDefault(this);
}

// Fills the File and View menus and keeps their actions in members, so that other code can check,
// enable or connect them. The handlers connected here look up FClose, FBand and the profile at the
// moment of the click, not now.
void TForm1::BuildMenus()
{
    // Alt+F is "Add file..." of the Playlist menu: the File menu opens with Alt+I.
    QMenu* file = menuBar()->addMenu(QStringLiteral("F&ile"));
    mAutoSavePrf = file->addAction(QStringLiteral("Profile auto-save"));
    mAutoSavePrf->setCheckable(true);
    ResettoDefault1 = file->addAction(QStringLiteral("Reset to Default"));
    connect(ResettoDefault1, &QAction::triggered, this, [this] { FClose->ResettoDefault1Click(); });
    Backupdatabase1 = file->addAction(QStringLiteral("Backup database..."));
    Restoredatabase1 = file->addAction(QStringLiteral("Restore database..."));
    file->addSeparator();
    N20 = file->addAction(QStringLiteral("Exit"));
    connect(N20, &QAction::triggered, this, [this] { FClose->N20Click(); });
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    ScreenReaderMode1 = view->addAction(QStringLiteral("Screen reader mode"));
    ScreenReaderMode1->setCheckable(true);
    mnStatusBar = view->addAction(QStringLiteral("Status bar"));
    mnStatusBar->setCheckable(true);
    mnStatusBar->setChecked(true);
    // Uses triggered, which Qt sends for a user's choice but not for setChecked(). Setting the
    // check mark from code therefore neither writes to the profile nor changes the bar.
    connect(mnStatusBar, &QAction::triggered, this, [this](bool AOn) {
        // Without a profile the choice still takes effect on the screen but is not remembered.
        if (TProfileStd* prof = MainProfile())
            prof->ShowStatusBar = AOn;
        FStatus->StatusBar1->setVisible(AOn);
    });
    mnSelectionFollowsPlayback = view->addAction(QStringLiteral("Selection follows playback"));
    mnSelectionFollowsPlayback->setCheckable(true);
    mnUpdateTrackInfo = view->addAction(QStringLiteral("Update the Track Information tab with current track info"));
    mnUpdateTrackInfo->setCheckable(true);
    QMenu* top = view->addMenu(QStringLiteral("Top panel"));
    auto* group = new QActionGroup(this);
    // Pairs each member with its caption so that one loop can create the three actions. The order
    // matters, as the mode number is worked out from the position.
    const std::pair<QAction**, const char*> modes[3] = {
        {&mnTopFull, "Full"}, {&mnTopMinimal, "Minimal"}, {&mnTopHide, "Hide"}};
    for (int i = 0; i < 3; ++i) {
        QAction* a = top->addAction(QString::fromLatin1(modes[i].second));
        a->setCheckable(true);
        // An action group is exclusive by default, so checking one mode clears the other two.
        group->addAction(a);
        *modes[i].first = a;
        // The index is captured by value, because the loop variable is gone by the time of the
        // click.
        connect(a, &QAction::triggered, this, [this, i] {
            // Modes count downwards from 0: Full is 0, Minimal is -1 and Hide is -2. The same
            // number goes to the band and into the profile, so reordering the table would change
            // the meaning of saved profiles.
            const int mode = -i;
            FBand->ApplyTopPanelMode(mode);
            if (TProfileStd* prof = MainProfile())
                prof->NowPlayingViewStyle = mode;
        });
    }
    // Put into no menu here; the window is its parent and deletes it.
    mnRepeatOffAfterNext = new QAction(QStringLiteral("Turn off after Next Track was used"), this);
    mnRepeatOffAfterNext->setCheckable(true);
}

// Does nothing when the system settings are not loaded. A refused priority is not fatal: the
// reason from errno goes to the start-up log and the program runs on.
void TForm1::ApplyPriority()
{
    const TSystemIni* sys = SystemIni();
    if (!sys)
        return;
    const int p = sys->Priority();
    if (!RunAtPriority(p))
        LogStartup(QStringLiteral("Priority %1 not set (%2): running at normal priority")
                       .arg(p)
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

// Asks the desktop's screen saver service over the session bus not to start. With no bus, or with
// no valid answer, only a log line is written and start-up continues.
void TForm1::DisableScreensaverForRun()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
        // The call blocks the constructor, so a service that does not answer may hold up start-up
        // for 2 seconds at most.
        saver.setTimeout(2000);
        const QDBusReply<uint> reply =
            saver.call(QStringLiteral("Inhibit"), QStringLiteral("Selvantro"), QStringLiteral("On air"));
        if (reply.isValid()) {
            // The cookie identifies this request; the service needs it to lift the inhibition
            // again.
            FScreensaverCookie = reply.value();
            return;
        }
    }
    LogStartup(QStringLiteral("Screen saver: nobody answers on the session bus; not inhibited"));
}

// Creates the player module and what depends on it, then publishes the pointers that other modules
// use. An object is installed only after it is complete, and the destructor withdraws each of
// these pointers before freeing its object, so a new one installed here needs its counterpart
// there.
void TForm1::CreatePlayerModule()
{
    // The module reaches the window only through these callbacks. They capture this window, so the
    // module must be freed before the window is gone.
    TPlayerModuleHost host;
    host.MainPlayback = [this] { return FCore->MainPlayback(); };
    host.DoStartPlayback = [this](int32_t i, int32_t f) { FCore->DoStartPlayback(i, f); };
    host.PlaylistTabCount = [this] { return FProfileWindow->PlaylistTabCount(); };
    host.PlaylistTabFrame = [this](int i) { return FProfileWindow->PlaylistTabFrame(i); };
    // Reports queue mode as off for every tab, whatever the index.
    host.TabQueueMode = [](int) { return false; };
    host.RestoreMainWindow = [this] { RestoreMainWindow(); };
    host.CloseMainWindow = [this](int AReason) {
        // The reason is stored first because close() runs closeEvent() before it returns.
        SetCloseReason(AReason);
        close();
    };
    // The host is moved into the module and must not be used after this line.
    FPlayerModule = std::make_unique<TdmPlayer>(std::move(host));
    FServices = std::make_unique<TMainServices>(this, FPlayerModule.get());
    InstallServices<TMainWindowServices>(FServices.get());
    InstallServices<IRemoteTarget>(FCore.get());
    SetAllowedFoldersSource([] { return TStationCore::OpenPlaylistFolders(); }); // requests from outside reach them
    FLibraryServices = std::make_unique<TPlayerLibraryPaneServices>();
    // The callbacks are filled in before the object is installed below, so no caller finds them
    // empty.
    FLibraryServices->OnLoadTrackTagList = [this] { LoadTrackTagList(); };
    FLibraryServices->OnLaunchCuebench = [](const QString& AFile) { LaunchCuebench(AFile); };
    FToolBar->OnLaunchCuebench = [](const QString& AFile) { LaunchCuebench(AFile); };
    FToolBar->OnTakeCuebenchEditedFiles = [] { return TakeCuebenchEditedFiles(); };
    FViewMenus->OnShowReportColumns = [this] { TReportColumnsFrm::ShowForm(lvReport); };
    InstallServices<TLibraryPaneServices>(FLibraryServices.get());
    FProfiles = std::make_unique<TProfileController>(FProfileWindow.get());
    FHotKeys = std::make_unique<THotKeyHandler>(this);
    FHotKeys->Install();
    // Qt sends this signal each time the event loop is about to wait, so IdlePass() runs very
    // often. It must be quick, and if it posted an event on every pass the loop would never come
    // to rest. With the window as context, the connection ends when the window is destroyed.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { IdlePass(); });
}

void TForm1::showEvent(QShowEvent* AEvent)
{
    TMainPanels::showEvent(AEvent);
    // Show events come again after the window was hidden, so the flag limits stage 2 to the first
    // one. It is set before the timer starts, which also covers a second show event that arrives
    // before FormShow() has run.
    if (!FShown) {
        FShown = true;
        // Stage 2 runs from the loop, once, after the window is on the screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TForm1::closeEvent(QCloseEvent* AEvent)
{
    // There are two chances to refuse. The question is skipped when the shutdown work is already
    // done, but FormClose() is asked in either case, and a refusal by one of them leaves the
    // window open.
    if (!FClose->DeinitDone() && !FClose->FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    if (!FClose->FormClose()) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    // Quitting waits for the next turn of the event loop so that this close event can finish
    // first. The timer's context is the application, so it fires even if the window is deleted
    // meanwhile.
    QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
}

int TForm1::Ask(const QString& AText, const QString& ACaption, uint32_t AFlags)
{
    // A handler in OnAsk replaces the message box, and its return value is used as the answer.
    return OnAsk ? OnAsk(AText, ACaption, AFlags) : MyMessageBox(AText, ACaption, AFlags);
}

bool TForm1::event(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::StatusTip:
        // The application's hint goes to panel 0 of the status bar.
        if (FStatus->StatusBar1 && FStatus->StatusBar1->PanelCount() > 0)
            FStatus->StatusBar1->Panel(0)->SetText(HintText(static_cast<QStatusTipEvent*>(AEvent)->tip()));
        // Reported as handled even when there is no panel to write to, so the base class does not
        // process the hint as well.
        return true;
    case QEvent::ToolTip:
        // Looks for the child under the pointer. Only a tip that contains character 1 is passed
        // through HintText() and shown here; other tips, and positions with no child, go on to the
        // base class.
        if (auto* he = static_cast<QHelpEvent*>(AEvent); QWidget* w = childAt(mapFromGlobal(he->globalPos())))
            if (w->toolTip().contains(QChar(1))) {
                QToolTip::showText(he->globalPos(), HintText(w->toolTip()), w);
                return true;
            }
        break;
    case QEvent::WindowActivate:
        // Another program may have changed the tag definitions.
        LoadTrackTagList();
        break;
    default:
        break;
    }
    return TMainPanels::event(AEvent);
}

bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == centralWidget() && AEvent->type() == QEvent::Resize) {
        // The resize is only observed: after the loading panel and the band have been adjusted,
        // the event goes on to the filters below and to the widget itself.
        if (pnLoading)
            pnLoading->setGeometry(centralWidget()->rect());
        FBand->ApplyBandScale(false);
    }
    // The band is asked first, and the transport filter sees the event only if the band did not
    // take it. A result of true stops the event from reaching its widget.
    if (FBand->EventFilter(AWatched, AEvent) || TransportEventFilter(AWatched, AEvent))
        return true;
    return TMainPanels::eventFilter(AWatched, AEvent);
}

// --- IStationWindow ---------------------------------------------------------------------------

void TForm1::LoadProfile(const QString& AFileName)
{
    // Null until CreatePlayerModule() has run; no profile is loaded then, but the check below
    // still takes place.
    if (FProfiles)
        FProfiles->LoadProfile(AFileName);
    // If the player has no current playlist after loading, the first tab that holds a playlist
    // frame becomes current. With frames only in tabs 2 and 3, index 2 is chosen. If no tab has a
    // frame, nothing is set.
    if (FCore->PlayerControl() && FCore->MainPlayback() && !FCore->MainPlayback()->CurrentPlaylist())
        for (int i = 0; i < FProfileWindow->PlaylistTabCount(); ++i)
            if (FProfileWindow->PlaylistTabFrame(i)) {
                FCore->PlayerControl()->SetCurPlaylistIdx(i);
                break;
            }
}

void TForm1::UpdateStatusBar()
{
    UpdateStatusBarPanels();
}

// --- IHotKeyWindow -----------------------------------------------------------------------------

QWidget* TForm1::FocusedControl()
{
    // Null when no widget of this program has the focus.
    return QApplication::focusWidget();
}

// Calls the core directly and does not simulate a click, so the state of the buttons on the screen
// plays no part.
void TForm1::ClickTransport(TMainTransport AButton)
{
    switch (AButton) {
    case mtPlay:
        FCore->PlaySelection();
        break;
    case mtStop:
        FCore->DoStop(msWhenPlaying, -1);
        break;
    case mtNext:
        FCore->DoNextTrack();
        break;
    case mtPause:
        FCore->DoPause(-1);
        break;
    }
}

void TForm1::ToggleBreak()
{
    // Passes on the button itself, as the mode is identified by its button; ToggleRepeat() works
    // the same way.
    FTransport->ModeButtonClick(FTransport->btBreak);
}

void TForm1::ToggleRepeat()
{
    FTransport->ModeButtonClick(FTransport->btRepeat);
}

void TForm1::SetMicDown(bool ADown)
{
    // Keeps both microphone buttons alike. MicButtonDown() reads only this one, so it must be set
    // even when the second button is in use. MicBtn2 is not created by BuildSkeleton() and may be
    // null.
    FTransport->MicBtn->SetDown(ADown);
    if (FTransport->MicBtn2)
        FTransport->MicBtn2->SetDown(ADown);
}

void TForm1::StepMainVolume(int ADelta)
{
    // The position stays within 0..999: from 990 a step of 20 ends at 999, and from 5 a step of
    // -10 ends at 0.
    FTransport->tbVol->SetPosition(std::clamp(FTransport->tbVol->Position() + ADelta, 0, 999));
}

void TForm1::FocusCurrentPlaylist()
{
    // The frame is reached through its playlist interface, so the cast looks for the widget behind
    // it. With no active page or no playlist in the tab the result is null and the focus stays
    // where it is.
    if (auto* f = dynamic_cast<QWidget*>(FProfileWindow->PlaylistTabFrame(pcPlaylist->ActivePageIndex())))
        f->setFocus();
}

void TForm1::StepPlaylistPage(bool AForward)
{
    // Steps with wrap-around. Going back adds n - 1 instead of subtracting 1, which avoids a
    // negative remainder: with 4 pages, back from 0 gives 3 % 4 = 3, and forward from 3 gives 4 %
    // 4 = 0. The check for n keeps the remainder from dividing by zero.
    const int n = pcPlaylist->PageCount();
    if (n > 0)
        pcPlaylist->SetPageIndex((pcPlaylist->ActivePageIndex() + (AForward ? 1 : n - 1)) % n);
}

bool TForm1::IsMenuShortcut(int AQtKey, Qt::KeyboardModifiers AShift)
{
    // Key and modifiers are joined into one sequence and must match a shortcut exactly. Only the
    // direct entries of each top-level menu are compared, so actions inside a submenu such as "Top
    // panel" are not found.
    const QKeySequence seq(AQtKey | int(AShift));
    for (QAction* menu : menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (!a->shortcut().isEmpty() && a->shortcut() == seq)
                    return true;
    return false;
}

bool TForm1::HasPlaybackPermission()
{
    return UAC::HasPerm(ucPlayback, false);
}

// --- ISVWndProcTarget ----------------------------------------------------------------------------

bool TForm1::MicButtonDown()
{
    return FTransport->MicBtn->Down();
}

TPlaybackState TForm1::MainPlaybackState()
{
    // Gives psNone while there is no main playback, so callers need no check of their own.
    return FCore->MainPlayback() ? FCore->MainPlayback()->PlaybackState() : psNone;
}

void TForm1::EnableEncoderSetTitleTimer()
{
    // Without a player module, before it is created or after it is freed, the request is dropped.
    if (FPlayerModule)
        FPlayerModule->EnableEncoderSetTitleTimer();
}

QList<TQVButton*> TForm1::CollectButtons() const
{
    // The in-house controls carry no meta-object of their own: qobject_cast would take
    // any widget for one.
    QList<TQVButton*> list;
    // The search covers all levels below the window, so buttons outside the control panel are
    // listed too. The list holds plain pointers that are good only while those widgets exist, so
    // it should be collected again rather than kept.
    for (QWidget* w : findChildren<QWidget*>())
        if (auto* b = dynamic_cast<TQVButton*>(w))
            list << b;
    return list;
}
