// Start-up stages 2, 3 and 4 of the main window, the command-line action and the
// watchdog's start.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_relay.h"

#include "audio/audio_main.h"
#include "audio/funcs_bass.h"
#include "audio/qvinput.h"
#include "audio/sv_mic.h"
#include "audio/sv_plugins.h"
#include "audio/thrd_streamread.h"
#include "audio/thrd_vis.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_broadcast.h"
#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvprogressbar.h"
#include "controls/qvtrack.h"
#include "controls/qvvirtualtrees.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_system.h"
#include "foundation/uac.h"
#include "library/db_log.h"
#include "library/tagedit.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/dm_player_resume.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/sv_init.h"
#include "platform/ipc/ipc.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_playedhistory.h"
#include "playout/tracklist.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_tick.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

// --- Stage 2 -------------------------------------------------------------------------------

void TForm1::FormShow()
{
    // Show events come again whenever the window is hidden and shown, so this flag lets the work
    // below run once per form.
    if (FStage2Ran)
        return;
    // Set before the work starts rather than after it: a further show event delivered while this
    // stage is still busy then returns at once instead of building a second log, helper window and
    // audio object.
    FStage2Ran = true;
    const TSystemIni* sys = SystemIni();
    TPlayerIni* player = PlayerIni();

    LogStartup(QStringLiteral("Init 2 tags"));
    TTagEditorParams tagParams;
    tagParams.NoCoverFN = GetDataFolder() + QStringLiteral("nocover.png");
    tagParams.ApeForFlac = sys && sys->UseAPEv2TagForFlac;
    tagParams.ReadCoverFromFolder = sys && sys->ReadCoverArtFromFolder;
    SetTagEditorParams(tagParams);

    LogStartup(QStringLiteral("Init 2 helper wnd"));
    // The log and the helper window come before the error callback and the audio set-up, because
    // everything later in this stage that fails reports through them.
    CreateMainLog(lvReport);
    // The form owns this object through a unique_ptr. Its window handle is handed to the error
    // reports, the microphone, the plugins and the broadcast module below, so it has to exist
    // before each of them is initialised.
    FHelper = std::make_unique<TSVWndProc>(this);
    SetReportWindow(FHelper->Wnd());
    SetErrorReportCallback([](const QString& AText) { ReportError(AText); });
    // The microphone ducks the music through the helper window and tells the archive its state.
    TMicrophone::SetNotifyWnd(FHelper->Wnd());
    TMicrophone::SetStateCallback([](bool AOn) { ArchiveMicStateChanged(AOn); });
    CallHook(CoreHooks().InitStreamArchive, this);
    CreateSchedulerTimer();

    // The loading panel is stretched over the whole central widget and raised above its siblings.
    // It stays there through the later start-up work until the end of stage 3 hides it.
    pnLoading->setGeometry(centralWidget()->rect());
    pnLoading->raise();
    pnLoading->show();

    // A missing profile doesn't stop the start: the current profile name is switched to
    // Default.prf in the data folder, and LoadProfile further down reads that name. On a first run
    // the absence is expected and stays unreported.
    if (!QFileInfo::exists(GetCurrentProfileFileName())) {
        if (!(sys && sys->FirstRun))
            ReportError(QStringLiteral("Unable to open profile: ") + GetCurrentProfileFileName());
        SetCurrentProfileFileName(GetDataFolder() + QStringLiteral("Profile/Default.prf"));
    }

    LogStartup(QStringLiteral("Init 2 TI"));
    LogStartup(QStringLiteral("Init 2 Playlist"));
    LogStartup(QStringLiteral("Init 2 Scheduler"));
    if (CoreHooks().CreateSchedulerPane)
        CoreHooks().CreateSchedulerPane(pcZone2);

    LogStartup(QStringLiteral("Init 2 start"));
    if (MainLog())
        MainLog()->Load();
    // The settings were read before there was a log to write to, so their failures are only asked
    // for and logged here, after the "Started" entry.
    LogEvent(QStringLiteral("Started"), rtSystem);
    if (player && !player->ReadSuccessful())
        LogEvent(QStringLiteral("Failed to load player settings. Please restart."), rtError);
    if (sys && !sys->ReadSuccessful())
        LogEvent(QStringLiteral("Failed to load system settings. Please restart."), rtError);
    if (const QString err = GetDataFolderInitError(); !err.isEmpty())
        LogEvent(err, rtError);

    LogStartup(QStringLiteral("Init 2 audio"));
    // The pointer isn't kept here. From the next line on the object is reached through Audio(),
    // which is used without a null check throughout this stage, so nothing that calls it may move
    // above this line.
    new TAudio(SystemIni(), [](const QString& AText) { ReportError(AText); });
    Audio()->InitInputs();
    // The resampling quality is set before the mixer, the profile and the outputs are brought up,
    // so that they start with the configured value.
    if (player)
        SndSetConfig(sndConfigSrcQuality, player->ResampleQuality);
    if (FPlayerModule)
        FPlayerModule->SetTrayIcon();

    FStatus->SetBaseTitle(QStringLiteral("Selvantro (%1)").arg(GetFileVersionStr(OwnProgramFile())));
    setWindowTitle(FStatus->BaseTitle());

    LogStartup(QStringLiteral("Init 2 audio mixer"));
    Audio()->InitMixer();

    LogStartup(QStringLiteral("Init 2 stream reader"));
    if (NoRealOutputDevices())
        StartStreamReadTimer();

    LogStartup(QStringLiteral("Init 2 playback"));
    // The playback callbacks are installed before LoadProfile, so that playlist and slider changes
    // made while the profile loads already reach the form.
    WirePlayback();

    LogStartup(QStringLiteral("Init 2 plugins"));
    InitPlugins(
        SystemIni(), GetDataFolder(), GetProgramFolder() + QStringLiteral("Plugins/"), FHelper->Wnd(),
        [](QWidget* f) { ApplyAuxFont(f); }, [](QWidget* f, const QString& s, bool w) { TranslateForm(f, s, w); });
    // A zero or negative size means there is no usable stored position; the window then keeps the
    // geometry it has.
    if (WindowPos.width() > 0 && WindowPos.height() > 0)
        setGeometry(WindowPos);

    LogStartup(QStringLiteral("Init 2 mic dsp"));
    LogStartup(QStringLiteral("Init 2 dsp manager"));
    FLeftPanel->CreateDSPChainFrame();
    if (FProfiles)
        FProfiles->UpdateProfileMenus();

    LogStartup(QStringLiteral("Loading profile"));
    LoadProfile(GetCurrentProfileFileName());
    LogStartup(QStringLiteral("Done loading profile"));

    // Starting minimised takes both the player setting and an argument that begins with --delay=,
    // for example --delay=10. A start without that argument shows the window normally even when
    // the setting is on.
    if (player && player->StartMinimized)
        for (const QString& a : FArgs)
            if (a.startsWith(QLatin1String("--delay="))) {
                showMinimized();
                break;
            }
    InitRunStatistics();

    // Opened only after the profile is loaded. Stage 3 looks at the first output's InitResult and
    // may repeat this pair of calls for index 0 alone.
    Audio()->InitMainOutputs();
    ReportDeviceInitErrors(-1);
    LogStartup(QStringLiteral("Audio Init done"));

    LogStartup(QStringLiteral("Translate"));
    TranslateMainWindow();
    ApplyProxySettings();

    LogStartup(QStringLiteral("Broadcast reader"));
    HideTaskbarButton();

    LogStartup(QStringLiteral("Loading plugins"));
    Audio()->LoadBassPlugins(GetProgramFolder() + QStringLiteral("plugins"));
    LogStartup(QStringLiteral("Done loading plugins"));
    FBand->RegisterVisDisplays(true);
    if (sys && sys->DisableVisThread)
        StopVisTimer();
    else
        StartVisTimer();

    BuildLanguageMenu();
    // The relay, archive and pre-listen report to the window from now on.
    SetRelayTitleCallback([this](const QString& ATitle) { FTransport->RelayTitleChanged(ATitle); });
    SetRelayStateCallback([this](int32_t AState) { FTransport->RelayStateChanged(AState); });
    SetPrelistenCallbacks([this] { return FTransport->GetPrelistenMute(); }, [this] { FTransport->TogglePrelistenMainMute(); });
    UpdateMicButtonDisplay();
    UpdateStreamArchiveButton();
    FTimers->ScheduleEventFlash->start();
    FTimers->tmrRelayStatus->start();
    UpdateStatusBar();
    FBand->pbIntro->SetMax(1);
    FTimers->maintimer->start();
    UpdateTimeZoneOffset();
    UpdateTimeLabels();
    // Cleared only now because the missing-profile check near the top of this stage still needed
    // it.
    if (SystemIni())
        SystemIni()->FirstRun = false;
    // The archive is switched on here only when it is enabled and not restricted to the
    // microphone. With the microphone-only setting this passes false, and microphone changes reach
    // the archive through the state callback installed earlier.
    CallHook(CoreHooks().StreamArchiveSwitch, player && player->StreamArchiveOn && !player->StreamArchiveMicOnly);
    UpdateStreamArchiveButtonState();
    if (MainProfile() && !MainProfile()->CustomLogoPath.isEmpty()) {
        // A logo that can't be loaded must not break the start: its path is cleared in the
        // profile, which also keeps the same file from being tried again.
        try {
            LoadCustomLogo();
        } catch (const std::exception&) {
            MainProfile()->CustomLogoPath.clear();
        }
    }
    // QStringList::value gives an empty string for an absent argument, so a start without
    // arguments needs no length check. The action needs the profile's playlists and the opened
    // outputs, hence its place after both.
    RunCommandLineAction(FArgs.value(0), FArgs.value(1));
    Panel24->show();
    UpdateMonitorControls();
    TStationCore::ApplyRemoteControlSetting();
    LoadPlayedHistory();
    RightAlignMenus();
    ScreenReaderMode1->setChecked(sys && sys->ScreenReaderMode);

    LogStartup(QStringLiteral("TrackList state"));
    if (TTrackList* list = TrackListEngine())
        list->LoadState();
    // Has to come before stage 3, which starts the enabled broadcast outputs.
    InitBroadcast(
        PlayerIni(), [](const QString& AText) { ReportError(AText); }, GetProgramFolder(), FHelper->Wnd(),
        [](const TBroadcastOutput&) { return SystemIni() && SystemIni()->MicLocalMute; }, GetDataFolder());
    SelectBroadcastSource();

    Initialized = true;
    LogStartup(QStringLiteral("Init 2 finish"));
    // Posted, not called, so the lock takes effect from the message loop after this method has
    // returned. Stage 4 skips the default user's login under the same setting.
    if (sys && sys->RequireLogin)
        PostMessage(MessageWindow(), WM_SV_LOCK);
    FocusCurrentPlaylist();
    if (MainProfile())
        FTransport->btMute->SetDown(MainProfile()->MutePressed);
    ApplyMonitorVolume();
    LoadTrackTagList();
    // Backup and restore are offered for the two local storage kinds, aiAPE and aiSQLite; with any
    // other storage, or without system settings, both menu items are disabled.
    const bool localDb = sys && (sys->GetAdditionalInfoStorage() == TSystemIni::aiAPE ||
                                 sys->GetAdditionalInfoStorage() == TSystemIni::aiSQLite);
    Backupdatabase1->setEnabled(localDb);
    Restoredatabase1->setEnabled(localDb);

    // Stage 3 waits behind the messages already posted (stage 4 among them): a queued
    // call goes to the end of the same queue.
    FStage3Queued = true;
    // The flags are tested again when the call is delivered, since stage 3 may have run by then.
    // Passing the form as the context object makes Qt drop the call if the form is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FStage3Queued && !FStage3Done)
                StartupStage3();
        },
        Qt::QueuedConnection);
}

void TForm1::WirePlayback()
{
    // The callbacks capture the form itself, so the form has to outlive the playback objects or
    // the callbacks have to be removed first.
    FCore->CreateMainPlayback().OnCustomSlider = [this](TPlayback*, double APos) { FTransport->SetVolumeSliderPos(APos); };
    // An empty text hides the label instead of leaving a blank one in the layout.
    FCore->PlayerControl()->OnStatsUpdate = [this](const QString& AText) {
        lbTracks->setText(AText);
        lbTracks->setVisible(!AText.isEmpty());
    };
    FCore->PlayerControl()->OnPlaybackEvent = [this](TPlaybackControl*, TPlaybackNotifyType AType) { OnPlayerEvent(AType); };
    FCore->PlayerControl()->OnCurPlaylistChange = [this](int32_t AIndex) { SelectPlaylistTab(AIndex); };
}

// Every event is passed on to PlaybackEvent. For a new track the save is posted first but handled
// from the message loop, so the form's own handling of the event isn't held up by it.
void TForm1::OnPlayerEvent(int AType)
{
    // A new track: the resume point follows it.
    if (AType == plnAfterPlay)
        PostMessage(MessageWindow(), WM_SV_SAVERESUMEPOINT);
    PlaybackEvent(AType);
}

void TForm1::RunCommandLineAction(const QString& AWord, const QString& AArg)
{
    const TCommandLineAction a = CommandLineActionOf(AWord, AArg, GetDataFolder());
    switch (a.Kind) {
    case caNone:
        return;
    case caFile:
        if (TPlaylist* pl = FCore->CurrentPlaylist()) {
            TPlaylistAddParams params;
            pl->InsertTracks(a.Path, params);
            if (pl->Count() > 0) {
                // The last item becomes the current track and is played: with a Count of 5 that is
                // index 4. The Count test keeps the index from becoming -1 on an empty playlist.
                pl->SetCurrentTrack(pl->GetPlaylistItem(pl->Count() - 1));
                if (FCore->MainPlayback())
                    FCore->MainPlayback()->Play(-1, false);
            }
        }
        return;
    case caList:
        // The path is written to the active tab in the profile as well as loaded into its frame,
        // so that the profile and the view name the same list. The tab index is checked because
        // there may be no active page.
        if (TProfileStd* prof = MainProfile()) {
            const int tab = pcPlaylist->ActivePageIndex();
            if (tab >= 0 && tab < prof->GetPlaylistTabs()->Count())
                prof->GetPlaylistTabs()->GetItem(tab)->FileName = a.Path;
            if (TPlaylistFrameBase* fr = FProfileWindow->PlaylistTabFrame(tab))
                fr->LoadFromPlaylist(a.Path, 0, true, false, false);
        }
        // The caption contains the file name of the shown playlist tab, which may just have
        // changed.
        UpdateStatusBar();
        return;
    case caProfile:
        LoadProfile(a.Path);
        return;
    }
}

// --- Stage 3 -------------------------------------------------------------------------------

void TForm1::StartupStage3()
{
    if (FStage3Done)
        return;
    // Set first because the message box below runs its own event loop: the queued call from stage
    // 2 could be delivered while the box is open and would otherwise start this stage a second
    // time. Stage 4 also reads the flag to decide whether to write start-up log lines.
    FStage3Done = true;
    if (MainLog())
        MainLog()->ScrollToLast();
    lvReport->header()->setFixedHeight(25);
    // The Event column takes the width the others leave.
    if (lvReport->header()->count() > 2) {
        // With the last section still stretching, it would compete with column 2 for the spare
        // width. Index 2 exists only when there are at least three columns.
        lvReport->header()->setStretchLastSection(false);
        lvReport->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    }

    LogStartup(QStringLiteral("Check sound devices"));
    if (TAudio* audio = Audio()) {
        const TSplitterArray outputs = audio->Outputs();
        // Only the first output is tested, an InitResult of 0 meaning that it opened. Failures of
        // further outputs were reported in stage 2 and raise no question here.
        if (!outputs.isEmpty() && outputs.first().InitResult != 0) {
            // Yes stores a default device for the first output, opens it again and reports what
            // still fails. No opens a settings page. Cancel changes nothing, and the start goes on
            // without that output.
            const int answer =
                MyMessageBox(MsgStr(45), QStringLiteral("Audio Device Error"), MB_YESNOCANCEL | MB_ICONWARNING);
            if (answer == IDYES) {
                LogEvent(QStringLiteral("Main sound card reset to default"), rtSystem);
                // Guards GetItem(0): with no output device configured there is no entry to change,
                // but index 0 is still initialised again.
                if (SystemIni() && SystemIni()->GetOutputDevice()->Count() > 0)
                    PickDefaultWasapiOutput(*SystemIni()->GetOutputDevice()->GetItem(0));
                audio->InitMainOutputs(0);
                ReportDeviceInitErrors(0);
            } else if (answer == IDNO) {
                OpenSettingsPage(2);
            }
        }
    }
    LogStartup(QStringLiteral("Init fullscreen"));
    if (MainProfile() && MainProfile()->FormFullScreen)
        ClickFullscreen();
    LogStartup(QStringLiteral("Shell objects init"));
    LoadZoneExplorerFolders();
    InitZoneWebBrowsers();
    LogStartup(QStringLiteral("Done shell objects init"));
    FinishInitDone = true;

    LogStartup(QStringLiteral("Watchdog"));
    // Runs before the autorun step because its result decides whether that step happens at all.
    // True means this start was made by the watchdog, not that the watchdog is running.
    const bool resumedByWatchdog = StartWatchdog();
    CallHook(CoreHooks().StartStatsReader);

    LogStartup(QStringLiteral("Autorun"));
    // After a watchdog restart the resume point decides what plays: "startplaylist" would
    // start the playlist over and "resumeplaylist" would start the same track a second time.
    if (FPlayerModule && !resumedByWatchdog)
        RunAutoexec(*FPlayerModule, [this] {
            // Handed to RunAutoexec as the resume action, the same pair of calls StartWatchdog
            // makes when it resumes by itself.
            ResumePlaylistFromLastPoint(*FPlayerModule);
            ShowIntroProgress(0);
        });

    LogStartup(QStringLiteral("Encoders"));
    if (PlayerIni() && PlayerIni()->bEnableBroadcast) {
        // Held for the whole loop, so the outputs are started under one lock, and released at the
        // end of this block. The leading :: in the loop selects the free function even if the form
        // has a member of the same name.
        TBroadcastLock lock;
        for (int i = 0; i < PlayerIni()->GetBOutputs()->Count(); ++i)
            ::StartBroadcastOutput(i);
        FTransport->tbBroadcastOn->setChecked(true);
    }
    if (FPlayerModule)
        FPlayerModule->SetEncoderTitleUpdateTimer();

    LogStartup(QStringLiteral("All done"));
    // Nothing may call LogStartup after this. Stage 4 checks for that through FStage3Done.
    EndStartupLog();
    // ResumeFreezeCheck: no freeze check here.
    pnLoading->hide();
    if (const QString err = GetLastDatabaseError(); !err.isEmpty())
        LogEvent(QStringLiteral("Database error: ") + err +
                     QStringLiteral(". See log for details (double click to open log)."),
                 rtError, QStringLiteral("DB_LOG"));
    TQVTrack::LoadImages(FTransport->tbVol);
    FTimers->tmrSliders->start();
}

// --- Stage 4 -------------------------------------------------------------------------------

void TForm1::WMStartupStage4()
{
    // Read once on entry. Normally this stage runs before stage 3 and logs its steps; if stage 3
    // has already begun, the start-up log is closing or closed, and the steps stay silent while
    // the work is still done.
    const bool log = !FStage3Done;
    const auto step = [log](const char* AText) {
        if (log)
            LogStartup(QString::fromLatin1(AText));
    };
    RestoreColumnLayouts();
    UpdatePushToTalkLabels();
    UpdateMicButtonDisplay();
    // No real width equals -1, so the remembered width can't match the present one when the
    // proportions are worked out next.
    FLastAutoPanelSizeWidth = -1;
    UpdateTopPanelProportions();
    FLeftPanel->LoadLeftPanes();
    UpdateInterfaceFromProfile(false);
    LoadZoneSearchViews();
    step("Loading AUX playlists");
    LoadZoneAuxPlayers();
    step("Done loading AUX playlists");
    UpdateAdditionalWZState();
    const TSystemIni* sys = SystemIni();
    // When a login is required nobody is logged in here; stage 2 has posted the lock message
    // instead.
    if (!(sys && sys->RequireLogin))
        UAC::LoginDefaultUser();
    FitLeftPanelWidth();
    // Set after the panes and the profile's interface settings are in place, but before the cart
    // walls, fonts and tab heights are applied.
    UIInitialized = true;
    LoadZoneCartWalls();
    ChangeZonesFont();
    ApplyTabHeights();
    step("Init stats database");
    CallHook(CoreHooks().StatsDatabaseStart);
    CallHook(CoreHooks().LoadZoneStatsPeriods);
    CallHook(CoreHooks().LoadZoneSchedulerViews);
    step("Update UI done");
    if (MainLog())
        MainLog()->ScrollToLast();
}

// --- Watchdog ---------------------------------------------------------------------------------

bool TForm1::StartWatchdog()
{
    const TSystemIni* sys = SystemIni();
    const bool on = sys && sys->IsWatchdog;
    if (on && FProfiles)
        FProfiles->SetWatchdogTimerEnabled(true);
    // Tested before the on/off setting, so a start made by the watchdog is treated as one even if
    // the setting has been turned off since. No second guard process is spawned in this case.
    if (IsWatchdogResume(FArgs)) {
        QString why;
        // The guard that made this start is taken over by its process id, checked against the
        // guard program's path. A result of 0 is stored too, leaving no process to track, and the
        // reason is logged.
        const int32_t pid = WatchdogResumePid(FArgs, GetProgramFolder() + QStringLiteral("selvantro_guard"), &why);
        SetWatchdogProcessId(pid);
        if (pid == 0)
            LogEvent(QStringLiteral("Watchdog process not kept: ") + why, rtError);
        // Resuming while the resume point is already in use would start the same track twice.
        if (!ResumePointInUse() && FPlayerModule) {
            ResumePlaylistFromLastPoint(*FPlayerModule);
            ShowIntroProgress(0);
        }
        // Returned even if the process wasn't kept or nothing was resumed; the caller then skips
        // the autorun commands.
        return true;
    }
    if (!on)
        return false;
    // The guard receives this process's id and program file.
    const QStringList cmd = WatchdogCommand(GetProgramFolder(), getpid(), OwnProgramFile());
    TProcessHandle pid = 0;
    const int err = SpawnInSession(cmd, GetProgramFolder(), true, pid);
    if (err != 0) {
        // A guard that can't be started is only logged. The false result lets the autorun step go
        // ahead as in a normal start.
        LogEvent(QStringLiteral("Watchdog error: ") + SystemErrorText(err), rtError);
        return false;
    }
    // The id is stored before the handle is closed. The result is false although a guard now runs,
    // because this was an ordinary start.
    SetWatchdogProcessId(int32_t(pid));
    CloseProcessHandle(pid);
    return false;
}
