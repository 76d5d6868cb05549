// The main window's menus and chrome: the settings dialog and what it changes, the
// update notice, monitor controls, left panel, level meter range, screen-reader switch,
// search, help and folders, the log view, and the layout handlers (full screen, panel
// size gates, taskbar button).
#include "mainwindow/frm_about.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/plmain_restart.h"

#include "audio/audio_main.h"
#include "audio/thrd_vis.h"
#include "broadcast/frm_streamarchive.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_broadcast.h"
#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvvirtualtrees.h"
#include "controls/taskbar_buttons.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_system.h"
#include "foundation/sv_version.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/frm_bugreport.h"
#include "mainwindow/frm_jinlist.h"
#include "mainwindow/plmain_tabstrip.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_mainplayer_frames.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QToolButton>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QUrl>

namespace {

// The community forum of our own project.
const char* const kForumUrl = "https://forum.selvantro.org/";

// The log view's cells as the window shows them: the date in column 1, error rows in red.
class TReportDelegate : public QStyledItemDelegate
{
public:
    TReportDelegate(TForm1* AForm, QObject* AParent) : QStyledItemDelegate(AParent), FForm(AForm) {}

protected:
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        AOption->text = FForm->Menus().ReportCellText(AIndex.row(), AIndex.column());
        if (FForm->Menus().ReportRowIsError(AIndex.row()))
            AOption->palette.setColor(QPalette::Text, Qt::red);
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
        if (FForm->Appearance().LogRowHeight() > 0)
            s.setHeight(FForm->Appearance().LogRowHeight());
        return s;
    }

private:
    TForm1* FForm;
};

// The log view's header: the window's (translated) captions; column 1 shows the date,
// as its cells do.
class TReportHeader : public QHeaderView
{
public:
    TReportHeader(TForm1* AForm, QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent), FForm(AForm) {}

protected:
    void paintSection(QPainter* APainter, const QRect& ARect, int ALogicalIndex) const override
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = ARect;
        opt.section = ALogicalIndex;
        opt.text = FForm->ViewMenus().ReportColumnCaption(ALogicalIndex);
        opt.textAlignment = defaultAlignment();
        style()->drawControl(QStyle::CE_Header, &opt, APainter, this);
    }

private:
    TForm1* FForm;
};

const TMainLogEntry* ReportEntry(const QAbstractItemView* AView, int ARow)
{
    const TMainLog* log = MainLog();
    if (!log || !AView->model() || ARow < 0 || ARow >= AView->model()->rowCount())
        return nullptr;
    const int index = AView->model()->index(ARow, 0).data(TMainLog::EntryIndexRole).toInt();
    return index >= 0 && index < log->List().size() ? &log->List().at(index) : nullptr;
}

// One command of a menu: its caption, object name and shortcut (none when null), the member
// that keeps it, its state, and what choosing it does (told the checked state).
struct TMenuCmd
{
    enum TState { Plain, Checkable, Checked, Disabled };
    const char* Caption;
    const char* Name;
    const char* Shortcut;
    QAction* TMainMenus::*Keep;
    TState State;
    void (*Run)(TMainMenus& AMenus, bool AOn);
};

// Adds ACmds to AMenu in their order; their handlers run in AContext.
void AddMenuCommands(TMainMenus& AMenus, QObject* AContext, QMenu* AMenu, std::initializer_list<TMenuCmd> ACmds)
{
    for (const TMenuCmd& c : ACmds) {
        QAction* a = AMenu->addAction(QString::fromUtf8(c.Caption));
        if (c.Name)
            a->setObjectName(QString::fromLatin1(c.Name));
        a->setCheckable(c.State == TMenuCmd::Checkable || c.State == TMenuCmd::Checked);
        a->setChecked(c.State == TMenuCmd::Checked);
        a->setEnabled(c.State != TMenuCmd::Disabled);
        if (c.Shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(c.Shortcut)));
        if (c.Keep)
            AMenus.*c.Keep = a;
        if (c.Run)
            QObject::connect(a, &QAction::triggered, AContext, [&AMenus, run = c.Run](bool AOn) { run(AMenus, AOn); });
    }
}

} // namespace

TMainMenus::TMainMenus(TForm1& AForm) : F(AForm) {}

void TMainMenus::ShellOpen(const QString& ATarget)
{
    if (OnShellOpen)
        OnShellOpen(ATarget);
    else if (ATarget.contains(QStringLiteral("://")))
        QDesktopServices::openUrl(QUrl(ATarget));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(ATarget));
}

void TMainMenus::BuildChromeMenus()
{
    using C = TMenuCmd;
    using M = TMainMenus;
    QMenu* view = nullptr;
    for (QAction* a : F.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&View"))
            view = a->menu();
    // Caption, object name, shortcut, the member that keeps it, its state, what it does.
    AddMenuCommands(
        *this, &F, view,
        {{"Left panel", nullptr, "Ctrl+L", &M::mnLeftPanel, C::Checked, [](M& m, bool) { m.ToggleLeftPanel(); }},
         {"Full Screen", nullptr, nullptr, &M::mnFullScreen, C::Checkable, [](M& m, bool) { m.F.ClickFullscreen(); }},
         {"Accessibility (Screen Reader)", nullptr, "Ctrl+Shift+A", &M::mnScreenReader, C::Checkable,
          [](M& m, bool) { m.ScreenReaderSwitch(); }},
         {"Colors and Fonts...", nullptr, nullptr, nullptr, C::Plain, [](M& m, bool) { m.F.OpenSettingsWindow(7); }}});

    // The adding commands come with the playlist view; T is the hot-key handler's (slot 7),
    // the menu only shows it.
    AddMenuCommands(
        *this, &F, F.menuBar()->addMenu(QStringLiteral("&Playlist")),
        {{"Search", nullptr, "Ctrl+F", nullptr, C::Plain, [](M& m, bool) { m.SearchCommand(); }},
         {"Add line input...", nullptr, nullptr, &M::mnAddLineInput, C::Disabled, nullptr},
         {"Notepad...\tT", "mnNotepad", nullptr, nullptr, C::Plain, [](M& m, bool) { m.F.ToggleNotesWindow(); }}});

    QMenu* settings = F.menuBar()->addMenu(QStringLiteral("&Settings"));
    const auto hotKeys = [](M& m, bool) {
        if (!UAC::HasPerm(ucSettings, true))
            return;
        if (TSettingsDialogsServices* dialogs = SettingsDialogsServices())
            dialogs->ShowHotKeysDialog(&m.F);
    };
    AddMenuCommands(*this, &F, settings,
                    {{"Settings...", nullptr, "Ctrl+Shift+O", &M::mnSettings, C::Plain,
                      [](M& m, bool) { m.F.OpenSettingsWindow(0); }},
                     {"Hot keys...", "mnHotKeys", nullptr, nullptr, C::Plain, hotKeys},
                     {"Open Settings folder", "mnOpenSettingsFolder", nullptr, nullptr, C::Plain,
                      [](M& m, bool) { m.ShellOpen(GetDataFolder()); }},
                     {"Open Reports folder", "mnOpenReportsFolder", nullptr, nullptr, C::Plain,
                      [](M& m, bool) { m.ShellOpen(GetReportFolder()); }}});
    QObject::connect(settings, &QMenu::aboutToShow, &F, [this] { mnSettings->setEnabled(SettingsDialogsServices()); });

    BuildHelpMenu();

    const auto streamArchive = [](M& m, bool) {
        if (!UAC::HasPerm(ucSettings, true))
            return;
        TForm1& f = m.F;
        if (TPlayerIni* ps = PlayerIni();
            ps &&
            (f.FTransport->OnArchiveDialog ? f.FTransport->OnArchiveDialog() : ShowStreamArchiveDialog(ps, false, &f)))
            ::StreamArchiveSwitch(ps->StreamArchiveOn && !ps->StreamArchiveMicOnly, true);
        f.UpdateStreamArchiveButton();
    };
    // Auto Intro and Song requests: their windows are not built yet.
    AddMenuCommands(*this, &F, F.menuBar()->addMenu(QStringLiteral("&Tools")),
                    {{"Stream archive", nullptr, nullptr, nullptr, C::Plain, streamArchive},
                     {"Broadcasting statistics...", nullptr, nullptr, nullptr, C::Plain,
                      [](M& m, bool) { m.F.FStatus->StatusPanelDblClick(2); }},
                     {"Auto Intro", nullptr, nullptr, nullptr, C::Disabled, nullptr},
                     {"Song requests...", nullptr, nullptr, nullptr, C::Disabled, nullptr}});

    // Jingles: slots 1-9 and 0.
    QMenu* jingles = F.menuBar()->addMenu(QStringLiteral("&Jingles"));
    for (int i = 0; i < 10; ++i) {
        jin[i] = jingles->addAction(QString::number((i + 1) % 10));
        QObject::connect(jin[i], &QAction::triggered, &F, [this, i] { F.PlayJingle(i); });
    }
    jingles->addSeparator();
    const auto assign = [](M& m, bool) { ShowJingleListDialog(&m.F); };
    AddMenuCommands(*this, &F, jingles, {{"Assign...", nullptr, nullptr, nullptr, C::Plain, assign}});

    BuildMicMenu();
    BuildAddTabButton();
    // The left panel keeps more than 245 pixels; its resizes re-fit the panels.
    F.pnLeft->setMinimumWidth(246);
    F.pnLeft->installEventFilter(&F);
    BuildLevelRangeMenu();
    BuildReportView();
}

void TMainMenus::BuildHelpMenu()
{
    using C = TMenuCmd;
    using M = TMainMenus;
    QMenu* help = F.menuBar()->addMenu(QStringLiteral("&Help"));
    const auto autoCheck = [](M& m, bool AOn) {
        if (AOn) {
            m.F.FTimers->tmrUpdateChecker->start();
        } else {
            m.F.FTimers->tmrUpdateChecker->stop();
            if (m.mnUpdateNotice->isVisible()) {
                m.mnUpdateNotice->setVisible(false);
                m.F.RightAlignMenus();
            }
        }
    };
    AddMenuCommands(
        *this, &F, help,
        {{"Contents", nullptr, "Ctrl+F1", nullptr, C::Plain, [](M&, bool) { ShowHelpFile(GetHelpFileName()); }},
         {"Community Forums", nullptr, nullptr, nullptr, C::Plain,
          [](M& m, bool) { m.ShellOpen(QString::fromLatin1(kForumUrl)); }},
         {"Send bug reports", nullptr, nullptr, nullptr, C::Plain, [](M&, bool) { ShowSendBugReportsWindow(); }},
         {"Check for Updates", nullptr, nullptr, &M::mnCheckForUpdates, C::Plain,
          [](M& m, bool) { m.ShowCheckForUpdates(); }},
         {"About...", nullptr, nullptr, nullptr, C::Plain, [](M& m, bool) { ShowAboutWindow(&m.F); }},
         {"Automatically check for updates", nullptr, nullptr, nullptr, C::Checkable, autoCheck}});
    QObject::connect(help, &QMenu::aboutToShow, &F, [this] { mnCheckForUpdates->setEnabled(UpdateServices()); });
    mnUpdateNotice = new QAction(QStringLiteral("\u2022 A new version is available! \u2022"), &F);
    mnUpdateNotice->setVisible(false);
    QObject::connect(mnUpdateNotice, &QAction::triggered, &F, [this] { ShowCheckForUpdates(); });
}

// The MIC buttons' menu; the microphone DSP window is not built yet.
void TMainMenus::BuildMicMenu()
{
    using C = TMenuCmd;
    using M = TMainMenus;
    pmMic = new QMenu(&F);
    const auto sidechain = [](M&, bool AOn) {
        if (TSystemIni* sys = SystemIni())
            sys->MicSidechain = AOn;
    };
    AddMenuCommands(
        *this, &F, pmMic,
        {{"DSP...", nullptr, nullptr, nullptr, C::Disabled, nullptr},
         {"Settings...", nullptr, nullptr, nullptr, C::Plain, [](M& m, bool) { m.F.OpenSettingsWindow(5); }},
         {"Sidechain compression", nullptr, nullptr, &M::miMicSidechain, C::Checkable, sidechain}});
    QObject::connect(pmMic, &QMenu::aboutToShow, &F, [this] { miMicSidechain->setChecked(SystemIni() && SystemIni()->MicSidechain); });
    for (TQVButton2* b : {F.FTransport->MicBtn, F.FTransport->MicBtn2}) {
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(b, &QWidget::customContextMenuRequested, &F,
                [this, b](const QPoint& APos) { pmMic->popup(b->mapToGlobal(APos)); });
    }
}

// The main strip's add button, right of the strip.
void TMainMenus::BuildAddTabButton()
{
    F.btAddTab = new QToolButton(F.tsPlaylist->parentWidget());
    F.btAddTab->setObjectName(QStringLiteral("btAddTab"));
    F.btAddTab->setText(QStringLiteral("+"));
    F.btAddTab->setAutoRaise(true);
    F.btAddTab->setToolTip(QStringLiteral("Add tab"));
    if (auto* layout = qobject_cast<QBoxLayout*>(F.tsPlaylist->parentWidget()->layout())) {
        const int at = layout->indexOf(F.tsPlaylist);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        layout->removeWidget(F.tsPlaylist);
        row->addWidget(F.tsPlaylist);
        row->addWidget(F.btAddTab);
        row->addStretch(1);
        layout->insertLayout(at, row);
    }
    QObject::connect(F.btAddTab, &QToolButton::clicked, &F, [this] { ClickAddTab(); });
}

// The level meters' range: 0 or 3 dB above full scale.
void TMainMenus::BuildLevelRangeMenu()
{
    auto* range = new QActionGroup(&F);
    mnLevelMax0 = new QAction(QStringLiteral("0 dB"), &F);
    mnLevelMax3 = new QAction(QStringLiteral("3 dB"), &F);
    for (QAction* a : {mnLevelMax0, mnLevelMax3}) {
        a->setCheckable(true);
        range->addAction(a);
        for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR})
            m->addAction(a);
    }
    mnLevelMax0->setChecked(true);
    QObject::connect(mnLevelMax0, &QAction::triggered, &F, [this] { SetLevelMeterMax(0); });
    QObject::connect(mnLevelMax3, &QAction::triggered, &F, [this] { SetLevelMeterMax(3); });
}

// The log view: its cells, double click and popup.
void TMainMenus::BuildReportView()
{
    using M = TMainMenus;
    F.lvReport->setItemDelegate(new TReportDelegate(&F, F.lvReport));
    {
        QHeaderView* old = F.lvReport->header();
        auto* header = new TReportHeader(&F, F.lvReport);
        header->setStretchLastSection(old->stretchLastSection());
        header->setDefaultAlignment(old->defaultAlignment());
        header->setSectionsMovable(old->sectionsMovable());
        F.lvReport->setHeader(header);
    }
    QObject::connect(F.lvReport, &QAbstractItemView::doubleClicked, &F,
            [this](const QModelIndex& AIndex) { ReportDblClick(AIndex.row()); });
    pmReport = new QMenu(&F);
    const auto location = [](M& m, bool) {
        if (const TMainLogEntry* e = ReportEntry(m.F.lvReport, m.FirstSelectedReportRow()); e && !e->Filename.isEmpty())
            ShowInExplorer(&m.F, e->Filename);
    };
    AddMenuCommands(*this, &F, pmReport,
                    {{"Open file location", "mnReportLocation", nullptr, nullptr, TMenuCmd::Plain, location},
                     {"Cuebench...", "mnReportCuebench", nullptr, nullptr, TMenuCmd::Plain, nullptr}});
    auto* filter = new QActionGroup(&F);
    QMenu* show = pmReport->addMenu(QStringLiteral("Show log entries"));
    const std::pair<const char*, TReportFilter> filters[3] = {
        {"All", rfAll}, {"Errors", rfErrors}, {"Scheduler", rfScheduler}};
    for (const auto& f : filters) {
        QAction* a = show->addAction(QString::fromLatin1(f.first));
        a->setCheckable(true);
        a->setChecked(f.second == rfAll);
        filter->addAction(a);
        const TReportFilter value = f.second;
        QObject::connect(a, &QAction::triggered, &F, [value] {
            if (TMainLog* log = MainLog())
                log->SetFilter(value);
        });
    }
    F.lvReport->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(F.lvReport, &QWidget::customContextMenuRequested, &F, [this](const QPoint& APos) {
        PrepareReportPopup();
        pmReport->popup(F.lvReport->viewport()->mapToGlobal(APos));
    });
}

// --- The settings dialog ---------------------------------------------------------------------

void TMainMenus::ApplyVisThreadSwitch(bool AOff)
{
    if (!AOff) {
        StartVisTimer();
        return;
    }
    StopVisTimer();
    for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR})
        m->Reset();
    // Only what the thread fed: the spectrum. The title and marks of the playing
    // track stay on the bar.
    TNowPlayingBar* bar = F.FBand->NPBar;
    std::fill(bar->FFT.begin(), bar->FFT.end(), 0.0f);
    for (auto* a : {&bar->FFTPeaks, &bar->FFTFallOff, &bar->FFTPeakStay})
        std::fill(a->begin(), a->end(), 0);
    bar->NeedRedraw();
    bar->update();
}

void TMainMenus::ReloadPlaylistTrackInfo()
{
    for (int i = 0; i < F.FProfileWindow->PlaylistTabCount(); ++i)
        if (TPlaylistFrameBase* f = F.FProfileWindow->PlaylistTabFrame(i)) {
            TPlaylist* pl = f->Playlist();
            for (int k = 0; k < pl->Count(); ++k)
                pl->GetPlaylistItem(k)->InfoLoaded = false;
            pl->LoadTrackInfo();
        }
}

void TForm1::OpenSettingsWindow(int ACatIdx)
{
    if (!UAC::HasPerm(ucSettings, true))
        return;
    TSettingsDialogsServices* dialogs = SettingsDialogsServices();
    if (!dialogs)
        return;
    TProfileStd* prof = MainProfile();
    const QString buttonStyle = prof ? prof->PlaybackButtonStyle : QString();
    const TSettingsDialogResult r = dialogs->ShowSettingsDialog(ACatIdx, this);
    if (!r.Ok)
        return;
    TPlayerIni* ps = PlayerIni();
    TSystemIni* sys = SystemIni();
    if (r.RestartRequested) {
        // Saved, not applied: the close sequence runs without asking, then the watchdog
        // program starts the program again.
        if (ps) {
            TBroadcastLock lock;
            ps->Save();
        }
        if (sys)
            sys->Save();
        RequestRestartAfterClose();
        if (FPlayerModule)
            FPlayerModule->CloseMainFormWithoutAsking();
        return;
    }
    // 3. The microphone is off while the settings apply.
    const bool micWasOn = FTransport->MicBtn->Down();
    if (micWasOn)
        MicBtnClick();
    TAudio* audio = Audio();
    if (r.InputChanged && audio)
        audio->InitInputs();
    if (r.NeedReinitDtmf || (r.InputChanged && ps && ps->DTMFSource != 1)) {
        StopDTMFChecker();
        UpdateDTMFChecker();
    }
    InitPrelistenDevice();
    if (ps)
        SndSetConfig(sndConfigSrcQuality, ps->ResampleQuality);
    ApplyProxySettings();
    UpdateStatusBar();
    if (prof)
        FAppearance->SetFormBackColor(prof->WindowColor);
    if (ps)
        FBand->NPBar->SetVisMode(ps->NowPlayingVis);
    // 9. The level-meter thread follows its switch.
    FMenus->ApplyVisThreadSwitch(sys && sys->DisableVisThread);
    if (audio) {
        audio->AddLPF();
        audio->AddHPF();
    }
    UpdatePushToTalkLabels();
    UpdateMicButtonDisplay();
    if (r.EncoderSrcChanged)
        SelectBroadcastSource();
    if (ps) {
        // 13. Outputs under the broadcast lock, released on every path.
        TBroadcastLock lock;
        if (r.EncoderSrcChanged)
            for (int i = 0; i < ps->BOutputs->Count(); ++i)
                ConnectOutputToSource(i);
        KillReconnectTimer(-1);
        if (ps->bEnableBroadcast)
            for (int i = 0; i < ps->BOutputs->Count(); ++i)
                if (ps->BOutputs->GetItem(i)->hEncoder == 0)
                    FTransport->SwitchOutput(i, true);
    }
    if (r.EncoderTitleFormatChanged && FPlayerModule && FCore->MainPlayback() && FCore->MainPlayback()->CurrentPlaylist())
        if (TPlaylistItem* cur = FCore->MainPlayback()->CurrentTrack())
            FPlayerModule->BuildBroadcastTitle(cur, false);
    TStationCore::ApplyRemoteControlSetting();
    if (ps) {
        TBroadcastLock lock;
        ps->Save();
    }
    if (sys)
        sys->Save();
    UpdateInterfaceFromProfile(true);
    if (FProfiles && !GetCurrentProfileFileName().isEmpty())
        FProfiles->SaveProfile(GetCurrentProfileFileName(), {}, true);
    UpdateTimeZoneOffset();
    UpdateMonitorControls();
    if (micWasOn)
        MicBtnClick();
    if (r.PlaylistTitleFormatChanged)
        FMenus->ReloadPlaylistTrackInfo();
    if (prof && prof->PlaybackButtonStyle != buttonStyle)
        FAppearance->LoadButtonStyles(false);
    ApplyTabHeights();
    update();
    if (FPlayerModule)
        FPlayerModule->SetEncoderTitleUpdateTimer();
    FMenus->miMicSidechain->setChecked(sys && sys->MicSidechain);
}

void TForm1::InitPrelistenDevice()
{
    const TSystemIni* sys = SystemIni();
    if (!sys || sys->GetOutputDevice()->Count() <= orPrelisten)
        return;
    const TOutputDevice* d = sys->GetOutputDevice()->GetItem(orPrelisten);
    if (d->Method != 0 || d->DeviceID.isEmpty())
        return; // the other methods open their own device with the output; no device: not used
    const int idx = d->DeviceIdx();
    const int device = SndDeviceNumber(sndMethodDefault, idx);
    TSndDevice info;
    if (idx >= 0 && SndGetDeviceInfo(device, &info) && info.Initialized)
        return;
    // Opening a device makes it this thread's current one: the main thread keeps its own.
    const int current = SndGetDevice();
    const bool ok = idx >= 0 && (SndInit(device, d->SampleFreq > 0 ? d->SampleFreq : 48000, 0, d->BufSize) ||
                                 SndErrorGetCode() == sndErrAlready);
    if (current >= 0)
        SndSetDevice(current);
    if (!ok)
        ReportError(QStringLiteral("Pre-listen output: unable to open the device \"%1\" (error %2)")
                        .arg(d->DeviceName2.isEmpty() ? d->DeviceID : d->DeviceName2)
                        .arg(idx >= 0 ? SndErrorGetCode() : int(sndErrDevice)));
}

// --- Update notice, monitor, menus --------------------------------------------------------------

void TMainMenus::OnUpdateCheckDone()
{
    TUpdateServices* services = UpdateServices();
    if (!services)
        return;
    const TUpdateCheckResult r = services->GetUpdateCheckResult();
    if (!IsValidVersion(r.InstalledVer) || !IsNewerVersion(r.LatestVer, r.InstalledVer))
        return;
    mnUpdateNotice->setVisible(true);
    F.RightAlignMenus();
}

void TMainMenus::tmrUpdateCheckerTimer()
{
    // The first check 4 s after the switch, then every 12 hours.
    F.FTimers->tmrUpdateChecker->setInterval(43200000);
    if (TUpdateServices* services = UpdateServices())
        services->StartUpdateCheck([self = QPointer<TForm1>(&F)] {
            if (self)
                self->Menus().OnUpdateCheckDone();
        });
}

void TMainMenus::ShowCheckForUpdates()
{
    TUpdateServices* services = UpdateServices();
    if (!services || !UAC::HasPerm(ucClose, true))
        return;
    services->ShowCheckForUpdatesDialog();
}

void TForm1::UpdateMonitorControls()
{
    const TSystemIni* sys = SystemIni();
    bool monitor = false;
    if (sys && sys->GetOutputDevice()->Count() > 1) {
        const TOutputDevice* d = sys->GetOutputDevice()->GetItem(1);
        monitor = d->Method != -1 && !(d->Method == 0 && d->DeviceIdx() == 0);
    }
    FTransport->btMute->setVisible(monitor);
    bool lineIn = false;
    for (int i = 1; sys && i <= 2 && i < sys->GetInputs()->Count(); ++i)
        lineIn |= sys->GetInputs()->GetItem(i)->Method != -1;
    FMenus->mnAddLineInput->setVisible(lineIn);
}

void TForm1::RightAlignMenus()
{
    // The notice and the User menu sit in the menu bar's right corner.
    const bool show = FMenus->mnUpdateNotice->isVisible() || FViewMenus->User2;
    auto* corner = qobject_cast<QMenuBar*>(menuBar()->cornerWidget(Qt::TopRightCorner));
    if (show && !corner) {
        corner = new QMenuBar(menuBar());
        corner->setObjectName(QStringLiteral("mbRight"));
        corner->addAction(FMenus->mnUpdateNotice);
        if (FViewMenus->User2)
            corner->addMenu(FViewMenus->User2);
        menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
    }
    if (corner) {
        corner->setVisible(show);
        corner->adjustSize();
    }
    menuBar()->update();
}

void TForm1::FitLeftPanelWidth()
{
    const int excess = Panel24->width() - centralWidget()->width();
    if (excess <= 0 || pnLeft->width() <= 246)
        return;
    const int width = std::max(246, pnLeft->width() - excess);
    if (auto* split = qobject_cast<QSplitter*>(pnLeft->parentWidget())) {
        QList<int> sizes = split->sizes();
        sizes[split->indexOf(pnLeft)] = width;
        split->setSizes(sizes);
    } else {
        pnLeft->resize(width, pnLeft->height());
    }
}

void TForm1::ApplyWorkZoneLayout(bool ASkipAdditionalZone)
{
    (void)ASkipAdditionalZone; // the additional zone window comes with the work zones
    const TProfileStd* prof = MainProfile();
    const int zones = prof ? prof->WorkZones : 1;
    QWidget* zone3 = ZoneCommands(this)->pnZone3; // zone 2's and 3's panels, strips with pages
    QWidget* zone23 = zone3->parentWidget();      // zone 2 above zone 3
    if (zones >= 2) {
        const int client = centralWidget()->width();
        if (client - pnLeft->width() - zone23->width() < zone23->width())
            if (auto* split = qobject_cast<QSplitter*>(pnLeft->parentWidget())) {
                QList<int> sizes = split->sizes();
                sizes[split->indexOf(pnLeft)] = std::max(pnLeft->minimumWidth(), client - 2 * zone23->width());
                split->setSizes(sizes);
            }
    }
    zone23->setVisible(zones >= 2);
    zone3->setVisible(zones == 3);
}

void TMainMenus::ToggleLeftPanel()
{
    if (!UAC::HasPerm(ucMoveUI, true)) {
        mnLeftPanel->setChecked(!F.pnLeft->isHidden());
        return;
    }
    const bool show = F.pnLeft->isHidden();
    F.pnLeft->setVisible(show);
    F.setMinimumSize(show ? QSize(795, 570) : QSize(453, 370));
    mnLeftPanel->setChecked(show);
    if (TProfileStd* prof = MainProfile())
        prof->ShowLeftTab = show;
}

void TMainMenus::SetLevelMeterMax(int ADb)
{
    TProfileStd* prof = MainProfile();
    if (prof && prof->LevelMeterMax == ADb && F.FTransport->LevelMeterL->Max_dB() == ADb)
        return; // already chosen: nothing changes, not even the profile
    (ADb == 3 ? mnLevelMax3 : mnLevelMax0)->setChecked(true);
    for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR})
        m->SetMax_dB(ADb);
    if (prof)
        prof->LevelMeterMax = ADb;
}

bool TForm1::Zone2WidthAllowed(bool AMoveUI, int ARightWidth, int ACurrentWidth, int ANewWidth, int ASplitterWidth,
                               int AMinSize)
{
    if (!AMoveUI)
        return false;
    if (ANewWidth > ACurrentWidth)
        return ARightWidth - ANewWidth - ASplitterWidth > AMinSize;
    return true;
}

void TMainMenus::ScreenReaderSwitch()
{
    TSystemIni* sys = SystemIni();
    if (!sys || !UAC::HasPerm(ucSettings, true)) {
        mnScreenReader->setChecked(sys && sys->ScreenReaderMode);
        return;
    }
    if (F.Ask(QStringLiteral("Enabling &F option improves accessibility for screen reader software like JAWS, NVDA, "
                           "Narrator. Enable screen reader accessibility? "),
            QStringLiteral("Screen reader"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        mnScreenReader->setChecked(sys->ScreenReaderMode);
        return;
    }
    sys->ScreenReaderMode = !sys->ScreenReaderMode;
    mnScreenReader->setChecked(sys->ScreenReaderMode);
    F.Ask(MsgStr(58) + QStringLiteral(" ") + MsgStr(sys->ScreenReaderMode ? 59 : 60) + QStringLiteral(". ") + MsgStr(61),
        QString(), MB_OK | MB_ICONINFORMATION);
    sys->Save();
}

void TMainMenus::SearchCommand()
{
    // Auxiliary players and scheduler lists answer through their own panes once they are in
    // the window; the shown playlist tab's view opens its search bar.
    if (TPlaylistFrameBase* f = F.FProfileWindow->PlaylistTabFrame(F.pcPlaylist->ActivePageIndex()))
        f->ShowSearchPane();
}

// --- The log view ----------------------------------------------------------------------------------

QString TMainMenus::ReportCellText(int ARow, int AColumn) const
{
    const TMainLogEntry* e = ReportEntry(F.lvReport, ARow);
    if (!e)
        return QString();
    switch (AColumn) {
    case 0:
        return e->Time;
    case 1:
        // The date alone: painted for every row shown, where a local date-time asks the time zone.
        return QLocale().toString(DateTimeToQDate(e->Date), QLocale::ShortFormat) + u' ';
    case 2:
        return e->Event;
    case 3:
        return e->Filename;
    default:
        return QString();
    }
}

bool TMainMenus::ReportRowIsError(int ARow) const
{
    const TMainLogEntry* e = ReportEntry(F.lvReport, ARow);
    return e && e->Kind == ReportTypeText(rtError);
}

bool TMainMenus::ReportRowHasFile(int ARow) const
{
    const TMainLogEntry* e = ReportEntry(F.lvReport, ARow);
    return e && !e->Filename.isEmpty();
}

int TMainMenus::FirstSelectedReportRow() const
{
    const QItemSelectionModel* sel = F.lvReport->selectionModel();
    if (!sel)
        return -1;
    int first = -1;
    for (const QModelIndex& i : sel->selectedIndexes())
        if (first < 0 || i.row() < first)
            first = i.row();
    return first;
}

void TMainMenus::PrepareReportPopup()
{
    // The file items only for a selected row that names a file.
    const bool file = ReportRowHasFile(FirstSelectedReportRow());
    for (const char* name : {"mnReportLocation", "mnReportCuebench"})
        if (auto* a = F.findChild<QAction*>(QString::fromLatin1(name)))
            a->setVisible(file);
}

void TMainMenus::ReportDblClick(int ARow)
{
    const TMainLogEntry* e = ReportEntry(F.lvReport, ARow);
    if (!e || e->Filename.isEmpty())
        return;
    if (e->Filename == QStringLiteral("DB_LOG"))
        ShellOpen(GetDataFolder() + QStringLiteral("Log/databaselog.txt"));
    else
        StartPrelisten(e->Filename);
}

// --- Layout handlers ---------------------------------------------------------------------------------

void TMainMenus::ClickAddTab()
{
    QMenu* menu = PlaylistTabCommands(&F)->AddMenu();
    if (UAC::HasPerm(ucAddDelTabs, true) && menu && !menu->isEmpty())
        menu->popup(F.btAddTab->mapToGlobal(QPoint(0, F.btAddTab->height())));
}

void TForm1::ClickFullscreen()
{
    TProfileStd* prof = MainProfile();
    const bool on = !isFullScreen();
    if (on) {
        if (prof) {
            const QRect r = isMaximized() ? normalGeometry() : geometry();
            prof->FormTop = r.top();
            prof->FormLeft = r.left();
            prof->FormWidth = isMaximized() ? -r.width() : r.width();
            prof->FormHeight = r.height();
        }
        if (QScreen* s = screen())
            setGeometry(s->geometry());
        showFullScreen();
    } else {
        if (prof && prof->FormWidth < 1) {
            showMaximized();
        } else {
            showNormal();
            if (prof)
                setGeometry(prof->FormLeft, prof->FormTop, prof->FormWidth, prof->FormHeight);
        }
    }
    FMenus->mnFullScreen->setChecked(on);
    if (prof)
        prof->FormFullScreen = on;
}

void TForm1::HideTaskbarButton()
{
    const TProfileStd* prof = MainProfile();
    if (prof && !prof->Taskbar_btn && QGuiApplication::platformName() == QStringLiteral("xcb"))
        DeleteTaskbarTab(this);
}
