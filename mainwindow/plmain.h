#pragma once

// The main window TForm1: its skeleton of controls, the start-up stages (1 and 2 here,
// 3 and 4 in plmain_stages.cpp), the private messages of its registered message window
// (plmain_wndproc.cpp) and the close sequence (plmain_shutdown.cpp). It binds the main
// player's part of the command interpreter, the profiles, the hot keys and the helper
// window to its controls. Main thread only, but for the ping answer's health flag.

#include "mainwindow/plmain_execcmd.h"
#include "mainwindow/plmain_hotkeys.h"
#include "mainwindow/plmain_panels.h"
#include "mainwindow/plmain_profile.h"
#include "mainwindow/sv_wndproc.h"

#include <QRect>
#include <QStringList>

#include <cstdint>
#include <memory>

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class QWidget;
class TButtonStyleLoader;
class TdmPlayer;
class TIpcWindow;
class TMyTabSheet2;
class TNowPlayingBar;
class TOverlayManager;
class TOverlayPages;
class TOverlayTabs;
class TPlayback;
class TPlaybackControl;
class TQVButton;
class TQVLevelGraph2;
class TQVPageControl2;
class TQVProgressBar;
class TQVTrack;
class TTrackListCommon;
class TVirtualTreeLog;
class TwmxStatusBar;
class TPlaylistTabStrip;
class TMainServices;

class TForm1 : public TMainPanels,
               public TExecCmdServicesTarget,
               public IProfileWindow,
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
    TPlaybackControl* PlayerControl() const { return FControl.get(); }
    TPlayback* MainPlaybackController() const { return FMainPlayback.get(); }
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
    void RunCommandLineAction(const QString& AWord, const QString& AArg);
    void StartWatchdog();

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

    // --- Close ------------------------------------------------------------------------
    // The close decision (AReason stands for the window's close: 0 the close button).
    // True when the window may close.
    bool FormCloseQuery();
    // Runs the decision and, when it closes, the sequence. False when the window stays.
    bool FormClose();
    void N20Click();             // File > Exit
    void ResettoDefault1Click(); // "Reset to Default"
    bool DeinitDone() const { return FDeinitDone; }
    // The close sequence's steps by name, in order (for the log and tests).
    static QStringList CloseStepNames();
    // Runs the close sequence; each step on its own (an error is logged, the rest run).
    void RunCloseSequence();
    // The step running now, empty when none; read by the forced exit. Any thread.
    static QString CurrentCloseStep();
    // Tests: a step that raises, to show that the later steps still run.
    std::function<void(const QString& AStep)> OnCloseStep;
    // The questions of the close (MyMessageBox unless set; tests answer them).
    std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)> OnAsk;

    // --- IExecCmdTarget: the main player and the window --------------------------------
    void DoStop(TSelectionMove AMove, int32_t AFadeMs) override;
    void Next(int32_t AFadeMs) override;
    void DoPause(int32_t AFadeMs) override;
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override;
    void Play(int32_t AFadeMs) override;
    void DoNextTrack() override;
    TPlaylist* CurrentPlaylist() override;
    HWND MainWindowHandle() override;
    void LoadProfile(const QString& AFileName) override;
    void UpdateStatusBar() override;
    void StopBroadcastOutput(int32_t AIndex) override;

    // --- IProfileWindow ------------------------------------------------------------------
    void ResetPlaylists() override;
    TProfileWindowState WindowState() override;
    void SaveFontsAndColumns(TProfileStd& AProfile) override;
    void SaveZoneWindowPosition() override {}
    void SaveZones(TProfileStd& AProfile) override;
    void RebuildPlaylistTabs() override;
    void BuildZoneTabs() override {}
    int ZoneTabCount(int AZone) override;
    void SelectZoneTab(int AZone, int AIndex) override;
    int PlaylistTabCount() override;
    TPlaylistFrameBase* PlaylistTabFrame(int AIndex) override;
    void SetTabStartTimer(int, bool) override {}
    void ClearTabFileName(int AIndex) override;
    void ApplyNotes(const TProfileStd&, const QString&) override {}
    void SetGain(int AGain) override { FGain = AGain; }
    void ApplyMenuChecks(const TProfileMenuChecks&) override {}
    void ApplySchedulerPane(const QStringList&, bool, bool) override {}
    void SetLevelMeter(bool, bool) override {}
    void SetAutoSaveChecked(bool AChecked) override;
    void SetVolume(int APosition) override;
    void SetInformationVisible(bool AVisible) override;
    void ApplyModeButtons(const bool ADown[4]) override;
    bool BreakButtonDown() override;
    void SetSyncManualWithBreakChecked(bool) override {}
    void ApplyLayout(const TProfileStd&) override {}
    bool IsMaximized() override { return isMaximized(); }
    void SetNormalBounds(const QRect& ABounds) override;
    void Maximize() override { showMaximized(); }
    void SetPanelSizes(int ALeftWidth, int AControlHeight, int AControlHeightMax) override;
    void RestoreWindowPosition() override;
    void SetNowPlayingView(int) override {}
    void LoadNotepads() override {}
    void AfterProfileLoaded(TProfileStd&) override {}
    void SyncPlaylistQueueMode() override;
    void SetProfileMenus(const QStringList&) override {}
    void Repaint() override { update(); }
    bool InputProfileName(QString&) override { return false; }
    void SetWindowEnabled(bool AEnabled) override { setEnabled(AEnabled); }

    // --- IHotKeyWindow ---------------------------------------------------------------------
    QWidget* MainWidget() override { return this; }
    QWidget* FocusedControl() override;
    IAuxHotKeyTarget* FocusedAuxPlayer() override { return nullptr; }
    bool IsFileExplorerList(QWidget*) override { return false; }
    bool InWebBrowser() override { return false; }
    void RefreshFileExplorerList() override {}
    void ClickTransport(TMainTransport AButton) override;
    void ToggleBreak() override;
    void ToggleRepeat() override;
    void ToggleMute() override;
    void ToggleNotesWindow() override {}
    void SetMicDown(bool ADown) override;
    void MicBtnClick() override;
    void StepMainVolume(int ADelta) override;
    void FocusCurrentPlaylist() override;
    void ClickTabMenuItem(TTabMenuItem) override {}
    void ClickAlt(TAltTarget) override {}
    void StepPlaylistPage(bool AForward) override;
    void ToggleDebugWindow() override {}
    void ClickBroadcastButton() override {}
    bool ProcessCartHotKey(int, Qt::KeyboardModifiers) override { return false; }
    bool IsMenuShortcut(int AQtKey, Qt::KeyboardModifiers AShift) override;
    void PlayJingle(int) override {}
    bool HasPlaybackPermission() override;

    // --- ISVWndProcTarget ---------------------------------------------------------------------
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

    // --- IExecCmdTarget: the playlist tabs' part (plmain_tabs_bind.cpp) ------------------
    void InvalidateCurrentPlaylistView() override;
    void AddRecentPlaylist(const QString& AFileName) override;
    bool LoadPlaylist(const QString& AFileName) override;
    void ActivatePlaylistTabByName(const QString& ACaption) override;

    // --- Controls (the names the start-up, the profiles and the close act on) ------------
    TQVPageControl2* pcPlaylist = nullptr;
    TPlaylistTabStrip* tsPlaylist = nullptr; // the main area's strip, over pcPlaylist
    TQVPageControl2* pcOverlay = nullptr;
    TQVPageControl2* pcZone2 = nullptr;
    TQVPageControl2* pcZone3 = nullptr;
    TwmxStatusBar* StatusBar1 = nullptr;
    TQVProgressBar* pbIntro = nullptr;
    TQVTrack* tbVol = nullptr;
    TNowPlayingBar* NPBar = nullptr;
    TQVLevelGraph2* LevelMeterL = nullptr;
    TQVLevelGraph2* LevelMeterR = nullptr;
    TQVButton* btPlay = nullptr;
    TQVButton* btStop = nullptr;
    TQVButton* btNext = nullptr;
    TQVButton* btPause = nullptr;
    TQVButton* btShuffle = nullptr;
    TQVButton* btRepeat = nullptr;
    TQVButton* btBreak = nullptr;
    TQVButton* btRepeatList = nullptr;
    TQVButton* MicBtn = nullptr;
    TQVButton* btMute = nullptr;
    QToolButton* tbBroadcastOn = nullptr;
    QLabel* lbOnAir = nullptr;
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
    QTimer* maintimer = nullptr;
    QTimer* tmrSliders = nullptr;
    QTimer* ScheduleEventFlash = nullptr;
    QTimer* tmrRelayStatus = nullptr;
    QTimer* tmrUpdateTagInfo = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    friend class TMainServices;
    void BuildSkeleton();
    void BuildMenus();
    void WirePlayback();
    void OnPlayerEvent(int AType);
    void ApplyPriority();
    void DisableScreensaverForRun();
    void Step(const QString& AName, const std::function<void()>& AProc);
    QList<TQVButton*> CollectButtons() const;
    int Ask(const QString& AText, const QString& ACaption, uint32_t AFlags);

    QStringList FArgs;
    TExecCmdInterpreter FInterp{this};
    std::unique_ptr<TIpcWindow> FMsgWnd;
    std::unique_ptr<TPlaybackControl> FControl;
    std::unique_ptr<TTrackListCommon> FTrackList;
    std::unique_ptr<TPlayback> FMainPlayback;
    std::unique_ptr<TOverlayManager> FOverlays;
    TOverlayPages* FOverlayPages = nullptr;
    TOverlayTabs* FOverlayTabs = nullptr;
    std::unique_ptr<TSVWndProc> FHelper;
    std::unique_ptr<TProfileController> FProfiles;
    std::unique_ptr<TdmPlayer> FPlayerModule;
    std::unique_ptr<TButtonStyleLoader> FStyles;
    std::unique_ptr<TMainServices> FServices;
    std::unique_ptr<THotKeyHandler> FHotKeys;

    bool Initialized = false;
    bool FinishInitDone = false;
    bool UIInitialized = false;
    bool FShown = false;
    bool FStage2Ran = false; // the show handler removed: stage 2 never runs twice
    bool FStage3Queued = false;
    bool FStage3Done = false;
    bool FDeinitDone = false;
    bool FStage4Logged = false;
    int MaximizedCPHeight = -1;
    int NormalCPHeight = -1;
    int FLastAutoPanelSizeWidth = -1;
    int FGain = 0;
    QRect WindowPos;
    QString FStyleName;
    QList<TQVButton*> FIdleButtons;
    bool FIdleButtonsCollected = false;
    int64_t FLastButtonRefresh = 0;
    int64_t FLastOnAirRefresh = 0;
    uint32_t FScreensaverCookie = 0;
};

// The one main window, or null.
TForm1* MainForm();
