#pragma once

// The main window TForm1: its skeleton of controls, the start-up stages (1 and 2 here,
// 3 and 4 in plmain_stages.cpp) and the private messages of its registered message window
// (plmain_wndproc.cpp). It binds the main player's part of the command interpreter, the
// profiles, the hot keys and the helper window to its controls. Main thread only, but for
// the ping answer's health flag. Its parts, the close among them (plmain_close.h), are
// classes of their own (plmain_*.h, listed in ARCHITECTURE.md), owned and wired here.

#include "station/st_core.h"
#include "mainwindow/plmain_close.h"
#include "mainwindow/plmain_hotkeys.h"
#include "mainwindow/plmain_panels.h"
#include "mainwindow/plmain_profile.h"
#include "mainwindow/sv_wndproc.h"

#include "foundation/com_collections.h"
#include "foundation/sv_services.h"
#include "foundation/tdatetime.h"

#include <QRect>
#include <QStringList>

#include <cstdint>
#include <future>
#include <memory>

class QAction;
class QLabel;
class QToolButton;
class QBoxLayout;
class TdmPlayer;
class TIpcWindow;
class TOverlayManager;
class TDSPManagerFr;
class TPlayerLibraryPaneServices;
class TPlaybackControlLink;
class TOverlayPages;
class TLogTabStrip;
class TQVButton;
class TQVPageControl2;
class TTrackListCommon;
class TVirtualTreeLog;
class TPlaylistTabStrip;
class TMainServices;
class TOnAirBand;
class TTransportPanel;
class TMainMenus;
class TMainStatusBar;
class TMainToolBar;
class TMainViewMenus;
class TMainTimers;
class TMainAppearance;
class TMainLeftPanel;
class TMainProfileWindow;

class TForm1 : public TMainPanels,
               public IStationWindow,
               public IHotKeyWindow,
               public ISVWndProcTarget
{
public:
    // Stage 1 runs here. AArgs: the command line without the program.
    explicit TForm1(const QStringList& AArgs);
    ~TForm1() override;

    // The player data module, made by the entry right after the window.
    void CreatePlayerModule();
    TdmPlayer* PlayerModule() const { return FPlayerModule.get(); }
    TProfileController* Profiles() const { return FProfiles.get(); }
    TPlaybackControl* PlayerControl() const { return FCore->PlayerControl(); }
    TPlayback* MainPlaybackController() const { return FCore->MainPlayback(); }
    // The station's control core: the players, the commands and their target.
    TStationCore* Core() const { return FCore.get(); }
    HWND MessageWindow() const;       // this process's handle of the registered window
    HWND GlobalMessageWindow() const; // the one other processes reach

    // --- Start-up stages ---------------------------------------------------------------
    void FormShow();        // stage 2, once
    void StartupStage3();   // once; removed by the close when still queued
    void WMStartupStage4(); // every WM_SV_STARTUPSTAGE4
    bool Stage3Pending() const { return FStage3Queued && !FStage3Done; }
    bool Stage3Done() const { return FStage3Done; }
    bool IsInitialized() const { return Initialized; }
    bool IsFinishInitDone() const { return FinishInitDone; }
    bool IsUIInitialized() const { return UIInitialized; } // stage 4 has loaded the zones
    void RunCommandLineAction(const QString& AWord, const QString& AArg);
    // True when this run was started by the watchdog ("+?wdog_resume"): the resume has
    // decided what plays, and autoexec.ini's playback commands do not run.
    bool StartWatchdog();

    // --- Private messages -------------------------------------------------------------
    LRESULT WndProc(UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled);
    LRESULT WMCopyData(const COPYDATASTRUCT* AData);
    void RestoreMainWindow();
    void IdlePass();
    void ResetIdleTimes() { FLastButtonRefresh = FLastOnAirRefresh = 0; } // the next pass refreshes all
    // WM_SIZE's control panel heights; AState 0 restored, 1 minimised, 2 maximised.
    void SizeChanged(int AState);
    int MaximizedCPHeightValue() const { return MaximizedCPHeight; }
    int NormalCPHeightValue() const { return NormalCPHeight; }

    // --- Close (plmain_close.h) ---------------------------------------------------------
    TMainClose& Closing() const { return *FClose; }
    // The window's questions: the close's, the broadcast button's and the menus' (MyMessageBox
    // unless set; tests answer them).
    std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)> OnAsk;

    // --- IStationWindow: what the station core asks of the window ----------------------
    void LoadProfile(const QString& AFileName) override;
    void UpdateStatusBar() override;

    // The window as its profiles see it (plmain_profilewindow.h).
    TMainProfileWindow& ProfileWindow() const { return *FProfileWindow; }
    void SaveZones(TProfileStd& AProfile) override;

    // --- IStationWindow: the remote-control handlers' calls on the window (plmain_remote.cpp)
    QString LastPlayedTitle() override;
    QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist) override;
    void ToggleShuffle() override;
    void SetMicOn(bool AOn) override;
    bool MicOn() override;
    bool GetCompressor(TRemoteCompressor& ACompressor) override;
    bool SetCompressor(const TRemoteCompressor& ACompressor) override;
    void SaveProfileKeepingScheduleFile() override;
    // The main DSP chain's frame, when one shows the chain (not owned); without it the
    // compressor's start waits for the chain to start.
    TDSPManagerFr* DSPChainFrame = nullptr;

    // --- IHotKeyWindow ---------------------------------------------------------------------
    QWidget* MainWidget() override { return this; }
    QWidget* FocusedControl() override;
    IAuxHotKeyTarget* FocusedAuxPlayer() override { return nullptr; }
    bool IsFileExplorerList(QWidget*) override { return false; }
    bool InWebBrowser() override; // plmain_carts.cpp
    void RefreshFileExplorerList() override {}
    void ClickTransport(TMainTransport AButton) override;
    void ToggleBreak() override;
    void ToggleRepeat() override;
    void ToggleMute() override; // the volume icon's mute
    void ToggleNotesWindow() override; // plmain_carts.cpp
    void SetMicDown(bool ADown) override;
    void MicBtnClick() override;
    void StepMainVolume(int ADelta) override;
    void FocusCurrentPlaylist() override;
    void ClickTabMenuItem(TTabMenuItem) override {}
    void ClickAlt(TAltTarget) override {}
    void StepPlaylistPage(bool AForward) override;
    void ToggleDebugWindow() override; // plmain_tools.cpp
    void ClickBroadcastButton() override;
    bool ProcessCartHotKey(int AVirtualKey, Qt::KeyboardModifiers AShift) override; // plmain_carts.cpp
    bool IsMenuShortcut(int AQtKey, Qt::KeyboardModifiers AShift) override;
    void PlayJingle(int AIndex) override;
    bool HasPlaybackPermission() override;

    // --- Debug window (plmain_tools.cpp) ---------------------------------------------------
    void CloseDebugWindow() override;

    // --- ISVWndProcTarget ---------------------------------------------------------------------
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override { FCore->DoStartPlayback(AIndex, AFadeMs); }
    bool MicButtonDown() override;
    TVolumeSlider* MicSlider() override { return nullptr; }
    double MicAttenuation() override { return 1.0; }
    TPlaybackState MainPlaybackState() override;
    void EnableEncoderSetTitleTimer() override;

    // --- Playlist tabs: the current playlist's mark and the column layouts -------------
    // The strip's highlighted tab becomes the first page whose frame shows the current
    // playlist; unchanged when no page shows it.
    void MarkActivePlaylistTab();
    // Copies AView's column layout to every other playlist view of the main area (a view
    // with another column count keeps its own).
    void CopyColumnsToAllPlaylists(TPlaylistFrameBase* AView);

    // --- IStationWindow: the playlist tabs' part (plmain_tabs_bind.cpp) ------------------
    void InvalidateCurrentPlaylistView() override;
    void AddRecentPlaylist(const QString& AFileName) override;
    bool LoadPlaylist(const QString& AFileName) override;
    void ActivatePlaylistTabByName(const QString& ACaption) override;
    // The label colours every playlist view paints its tags column with.
    void LoadTrackTagList() override;

    // --- Controls (the names the start-up, the profiles and the close act on) ------------
    TQVPageControl2* pcPlaylist = nullptr;
    TPlaylistTabStrip* tsPlaylist = nullptr; // the main area's strip, over pcPlaylist
    TQVPageControl2* pcZone2 = nullptr;
    TQVPageControl2* pcZone3 = nullptr;
    QLabel* lbTracks = nullptr;
    TVirtualTreeLog* lvReport = nullptr;
    QWidget* pnLoading = nullptr;
    QWidget* Panel24 = nullptr;
    QWidget* pnControl = nullptr;
    QWidget* pnLeft = nullptr;
    QWidget* pnFileInfo = nullptr;
    QWidget* pnDSP = nullptr;
    QAction* mAutoSavePrf = nullptr;
    QAction* N20 = nullptr;
    QAction* ResettoDefault1 = nullptr;
    QAction* ScreenReaderMode1 = nullptr;
    QAction* Backupdatabase1 = nullptr;
    QAction* Restoredatabase1 = nullptr;

    // --- The window's clock: the program clock and TickCount64 unless a test sets others --
    std::function<TDateTime()> NowClock;
    std::function<int64_t()> TickClock;
    TDateTime ClockNow() const;
    int64_t ClockTick() const;

    // --- The on-air band, transport panel, menu bar, status bar and tool bar (their headers);
    // the window forwards the band's notifications
    TOnAirBand& Band() const { return *FBand; }
    TTransportPanel& Transport() const { return *FTransport; }
    TMainMenus& Menus() const { return *FMenus; }
    TMainStatusBar& StatusBar() const { return *FStatus; }
    TMainToolBar& ToolBar() const { return *FToolBar; }
    void PlaybackEvent(int AEventType) override;
    void UpdateNowPlayingBarMarks() override;
    void ShowIntroProgress(int AIntroMs) override;
    void UpdateTimeLabels() override;
    void UpdateTopPanelProportions() override;
    void LoadCustomLogo() override;
    bool StopTrackWaveform(int ATimeoutMs) override;

    // --- Status bar and caption ------------------------------------------------------------
    void UpdateStatusBarPanels() override;

    // --- Timers (plmain_timers.h) ----------------------------------------------------------
    TMainTimers& Timers() const { return *FTimers; }

    // --- Transport, volume, microphone -----------------------------------------------------
    void ApplyMonitorVolume() override;
    void SelectPlaylistTab(int AIndex);
    void UpdateMicButtonDisplay() override;
    void UpdatePushToTalkLabels() override;
    // Overlay players running now (jingles among them).
    int OverlayCount() const;
    // The log and overlay strip: tab 0 shows the log, the others their overlay player;
    // a close button stops that tab's player.
    void LogStripTabChanged(int AIndex);
    void LogStripCloseTab(int AIndex);
    QWidget* pnLog = nullptr;
    TLogTabStrip* LogStrip() const { return FOverlayTabs; }
    TOverlayPages* OverlayPages() const { return FOverlayPages; }

    // --- IStationWindow: the window's controls ----------------------------------------------
    void SetMainVolume(int32_t APosition) override;
    void SlideMainVolume(int32_t APosition, int32_t ATimeMs) override;
    void SetModeButton(TModeButton AButton, bool ADown) override;
    void ClickModeButton(TModeButton AButton) override;
    void ShowBroadcastButton(bool ADown) override;
    void UpdateStreamArchiveButton() override;
    void UpdateStreamArchiveButtonState() override { UpdateStreamArchiveButton(); }

    // --- Appearance (plmain_appearance.h) -----------------------------------------------------
    TMainAppearance& Appearance() const { return *FAppearance; }
    void UpdateInterfaceFromProfile(bool AUpdateZoneFont) override;
    void ChangeZonesFont() override;
    QString LoadWindowStyle(QRect& AWindowPos) override;
    // The main area's cart walls from the profile's CartPanelSet (stage 4) and its web
    // tabs' browsers (stage 3); plmain_carts.cpp.
    void LoadZoneCartWalls() override;
    void InitZoneWebBrowsers() override;
    QLabel* Label17 = nullptr; // the profile's name

    // --- Menus and chrome ------------------------------------------------------------------
    // Opens the settings dialog (ucSettings) on tree entry ACatIdx and applies its result.
    void OpenSettingsWindow(int ACatIdx);
    // Opens the pre-listen output's device when the sound library has not yet; a failure is logged.
    void InitPrelistenDevice();
    // The window's default font, before the profile's.
    void DoInitSecondaryForm();
    void OpenSettingsPage(int ACatIdx) override { OpenSettingsWindow(ACatIdx); }
    void UpdateMonitorControls() override;
    void RightAlignMenus() override;
    void FitLeftPanelWidth() override;
    // Zones 2 and 3 shown by the profile's WorkZones.
    void ApplyWorkZoneLayout(bool ASkipAdditionalZone);
    // splz12's gate: zone 2 may grow only while zone 1 keeps more than AMinSize.
    static bool Zone2WidthAllowed(bool AMoveUI, int ARightWidth, int ACurrentWidth, int ANewWidth, int ASplitterWidth,
                                  int AMinSize = 300);

    // --- Layout handlers ----------------------------------------------------------------------
    void ClickFullscreen() override;
    static bool LeftPanelResizeAllowed(int ANewWidth) { return ANewWidth > 245; }
    static bool ControlPanelResizeAllowed(int ANewHeight) { return ANewHeight > 304; }
    void HideTaskbarButton() override;
    QToolButton* btAddTab = nullptr;

    QLabel* Label29 = nullptr; // playing time left, beside lbTracks
    QAction* mnTopFull = nullptr;
    QAction* mnTopMinimal = nullptr;
    QAction* mnTopHide = nullptr;
    QAction* mnStatusBar = nullptr;
    QAction* mnSelectionFollowsPlayback = nullptr;
    QAction* mnUpdateTrackInfo = nullptr;
    QAction* mnRepeatOffAfterNext = nullptr; // miDisableRptOnNext

    // --- Work zones 2, 3 and the additional window (plmain_zones.cpp) -------------------
    void LoadZoneSearchViews() override;
    void LoadZoneAuxPlayers() override;
    void LoadZoneExplorerFolders() override;
    // Stage 4: "Additional" checked from WorkZoneD, then the window shown or hidden.
    void UpdateAdditionalWZState() override;
    THotKeyHandler* HotKeys() const { return FHotKeys.get(); }
    // --- The left panel and the track information pane (plmain_leftpanel.h) ---------------
    TMainLeftPanel& LeftPanel() const { return *FLeftPanel; }
    void RefreshTagInfo() override;
    void ApplyTabHeights() override;
    // --- The User and Language menus, the view, tool and help commands (plmain_viewmenus.h)
    TMainViewMenus& ViewMenus() const { return *FViewMenus; }
    void ApplyUserRights() override;
    void ClickLock() override;
    void BuildLanguageMenu() override;
    void TranslateMainWindow() override;
    void ClickCenterPanel(bool AShow) override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    friend class TMainServices;
    friend class TOnAirBand;
    friend class TTransportPanel;
    friend class TMainMenus;
    friend class TMainStatusBar;
    friend class TMainToolBar;
    friend class TMainViewMenus;
    friend class TMainTimers;
    friend class TMainAppearance;
    friend class TMainLeftPanel;
    friend class TMainProfileWindow;
    friend class TMainClose;
    void BuildSkeleton();
    void BuildMenus();
    void WirePlayback();
    void OnPlayerEvent(int AType);
    void ApplyPriority();
    void DisableScreensaverForRun();
    QList<TQVButton*> CollectButtons() const;
    int Ask(const QString& AText, const QString& ACaption, uint32_t AFlags);

    QStringList FArgs;
    std::unique_ptr<TStationCore> FCore; // made first, freed last
    std::unique_ptr<TIpcWindow> FMsgWnd;
    std::unique_ptr<TTrackListCommon> FTrackList;
    std::unique_ptr<TOverlayManager> FOverlays;
    TOverlayPages* FOverlayPages = nullptr;
    TLogTabStrip* FOverlayTabs = nullptr;
    std::unique_ptr<TSVWndProc> FHelper;
    std::unique_ptr<TProfileController> FProfiles;
    std::unique_ptr<TdmPlayer> FPlayerModule;
    std::unique_ptr<TMainServices> FServices;
    std::unique_ptr<TPlayerLibraryPaneServices> FLibraryServices; // the library panes' calls upward
    std::unique_ptr<TPlaybackControlLink> FPaneLink; // the player control as the library panes see it
    std::unique_ptr<THotKeyHandler> FHotKeys;
    std::unique_ptr<TOnAirBand> FBand;
    std::unique_ptr<TTransportPanel> FTransport;
    std::unique_ptr<TMainMenus> FMenus;
    std::unique_ptr<TMainStatusBar> FStatus;
    std::unique_ptr<TMainToolBar> FToolBar;
    std::unique_ptr<TMainViewMenus> FViewMenus;
    std::unique_ptr<TMainTimers> FTimers;
    std::unique_ptr<TMainAppearance> FAppearance;
    std::unique_ptr<TMainLeftPanel> FLeftPanel;
    std::unique_ptr<TMainProfileWindow> FProfileWindow;
    std::unique_ptr<TMainClose> FClose;

    bool Initialized = false;
    bool FinishInitDone = false;
    bool UIInitialized = false;
    bool FShown = false;
    bool FStage2Ran = false; // the show handler removed: stage 2 never runs twice
    bool FStage3Queued = false;
    bool FStage3Done = false;
    int MaximizedCPHeight = -1;
    int NormalCPHeight = -1;
    int FLastAutoPanelSizeWidth = -1;
    int FGain = 0;
    QRect WindowPos;
    QList<TQVButton*> FIdleButtons;
    bool FIdleButtonsCollected = false;
    int64_t FLastButtonRefresh = 0;
    int64_t FLastOnAirRefresh = 0;
    uint32_t FScreensaverCookie = 0;
    // The log and overlay strip over the log view and the overlay players' pages.
    void BuildLogStrip(QBoxLayout* AContent);
    bool TransportEventFilter(QObject* AWatched, QEvent* AEvent);
    // The running time's save on a short worker (a disk write never stalls the tick); at
    // most one at a time, waited for by the close and the destructor.
    std::future<void> FRunTimeSave;
};

// The one main window, or null.
TForm1* MainForm();
