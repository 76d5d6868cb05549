// The main window's small view, tool and help commands (track information, centre
// level panel, tool bar, playlist centering, playback queue, tag cache, repeat
// protection, crossfades, the log view's copy and columns, the help links), and the
// menus of the users, the languages and the companion programs.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"

#include "audio/frm_crossfade.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvvirtualtrees.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_playbackqueue.h"
#include "playout/frm_repeat.h"
#include "scheduler/sv_sweepers.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

namespace {

// Our own project's pages.
const char* const kWebSiteUrl = "https://selvantro.org/";
const char* const kSupportUrl = "https://selvantro.org/support";

QMenu* MenuNamed(QMenuBar* ABar, const QString& ATitle)
{
    for (QAction* a : ABar->actions())
        if (a->menu() && a->text() == ATitle)
            return a->menu();
    return nullptr;
}

QAction* NewItem(QWidget* AOwner, const char* AName, const char* ACaption, const char* AKey = "")
{
    auto* a = new QAction(QString::fromUtf8(ACaption), AOwner);
    a->setObjectName(QString::fromLatin1(AName));
    if (*AKey) {
        a->setShortcut(QKeySequence(QString::fromLatin1(AKey)));
        AOwner->addAction(a); // the shortcut works with the menu closed
    }
    return a;
}

} // namespace

void TForm1::BuildUserLanguageCompanionMenus()
{
    QMenuBar* bar = menuBar();
    FToolBar->BuildCompanionToolBar();

    // User.
    User1 = new QLabel(QStringLiteral("User"), this);
    User1->setObjectName(QStringLiteral("User1"));
    User1->hide();
    User2 = new QMenu(QStringLiteral("User"), this);
    User2->setObjectName(QStringLiteral("User2"));
    mnLock = NewItem(this, "Lock1", "Lock", "Ctrl+Shift+L");
    connect(mnLock, &QAction::triggered, this, [this] { ClickLock(); });
    mnSwitchUser = NewItem(this, "SwitchUser1", "Switch user...");
    connect(mnSwitchUser, &QAction::triggered, this, [this] { SwitchUserClick(); });
    mnManageUsers = NewItem(this, "ManageUsers1", "Manage users...");
    connect(mnManageUsers, &QAction::triggered, this, [this] { ManageUsersClick(); });
    User2->addActions({mnLock, mnSwitchUser, mnManageUsers});
    RightAlignMenus();

    // Playlist: the playlist generator first, the repeat protection after the adding items.
    if (QMenu* playlist = MenuNamed(bar, QStringLiteral("&Playlist"))) {
        QAction* brellwick = NewItem(this, "mnBrellwick", "Brellwick");
        brellwick->setToolTip(brellwick->text());
        connect(brellwick, &QAction::triggered, this, [this] { FToolBar->LaunchCompanion(TMainToolBar::cpBrellwick); });
        playlist->insertAction(playlist->actions().value(0), brellwick);
        QAction* repeat = NewItem(this, "mnTrackListRepeat", "Track List Repeat Protection...");
        connect(repeat, &QAction::triggered, this, [this] {
            if (!UAC::HasPerm(ucSettings, true) || !OpenWindow(QStringLiteral("Repeat")))
                return;
            TfrmRepeat dialog(this);
            dialog.exec();
        });
        playlist->addAction(repeat);
        // The Extra submenu comes with the playlist tab commands, made on first use.
        auto addSweeper = [this] {
            QMenu* extra = findChild<QMenu*>(QStringLiteral("mnExtra"));
            if (!extra || extra->findChild<QAction*>(QStringLiteral("mnSweeperRepeat")))
                return;
            auto* a = new QAction(QStringLiteral("Sweeper repeat protection..."), extra);
            a->setObjectName(QStringLiteral("mnSweeperRepeat"));
            connect(a, &QAction::triggered, this, [this] {
                if (UAC::HasPerm(ucSettings, true) && OpenWindow(QStringLiteral("SweeperRepeat")))
                    ShowSweeperRepeatProtection(this);
            });
            extra->addAction(a);
        };
        addSweeper();
        connect(playlist, &QMenu::aboutToShow, this, addSweeper);
    }

    // Settings.
    if (QMenu* settings = MenuNamed(bar, QStringLiteral("&Settings"))) {
        QAction* cross = NewItem(this, "mnCrossfades", "Crossfades", "Ctrl+J");
        connect(cross, &QAction::triggered, this, [this] {
            if (UAC::HasPerm(ucSettings, true) && OpenWindow(QStringLiteral("Crossfades")))
                ShowCrossfadeDialog(this);
        });
        settings->insertAction(settings->actions().value(1), cross);
    }

    // Tools.
    if (QMenu* tools = MenuNamed(bar, QStringLiteral("&Tools"))) {
        QAction* queue = NewItem(this, "mnPlaybackQueue", "Playback queue...", "Ctrl+Q");
        connect(queue, &QAction::triggered, this, [this] {
            if (OpenWindow(QStringLiteral("PlaybackQueue")))
                ShowPlaybackQueueWindow(this);
        });
        QAction* cache = NewItem(this, "mnClearTagCache", "Clear tag cache");
        connect(cache, &QAction::triggered, this, [this] { ClearTagCache(); });
        tools->addSeparator();
        tools->addActions({queue, cache});
        tools->addSeparator();
        const std::pair<TMainToolBar::TCompanion, const char*> programs[] = {
            {TMainToolBar::cpGlimmerd, "Glimmerd"}, {TMainToolBar::cpTarnquill, "Tarnquill"}, {TMainToolBar::cpOsmerand, "Osmerand"}};
        for (const auto& [program, name] : programs) {
            QAction* a = NewItem(this, (QByteArray("mn") + name).constData(), name);
            a->setToolTip(a->text());
            connect(a, &QAction::triggered, this, [this, program = program] { FToolBar->LaunchCompanion(program); });
            tools->addAction(a);
        }
    }

    // Help.
    if (QMenu* help = MenuNamed(bar, QStringLiteral("&Help"))) {
        QAction* first = help->actions().value(1);
        QAction* started = NewItem(this, "mnGettingStarted", "Getting started");
        connect(started, &QAction::triggered, this,
                [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/selvantro__quick_start.htm")); });
        QAction* site = NewItem(this, "mnWebSite", "Web site");
        connect(site, &QAction::triggered, this, [this] { FMenus->ShellOpen(QString::fromLatin1(kWebSiteUrl)); });
        help->insertActions(first, {started, site});
        auto* contact = new QMenu(QStringLiteral("Contact support"), help);
        contact->setObjectName(QStringLiteral("mnContactSupport"));
        QAction* support = NewItem(this, "mnSupportForm", "Support form");
        connect(support, &QAction::triggered, this, [this] { FMenus->ShellOpen(QString::fromLatin1(kSupportUrl)); });
        contact->addAction(support);
        help->insertMenu(first, contact);
    }

    BuildViewCommands();

    // The log view: Copy, "Cuebench..." and the header's "Columns...".
    QAction* copy = NewItem(this, "mnReportCopy", "Copy");
    connect(copy, &QAction::triggered, this, [this] { CopyReportEntry(); });
    FMenus->pmReport->insertAction(FMenus->pmReport->actions().value(0), copy);
    if (QAction* cuebench = findChild<QAction*>(QStringLiteral("mnReportCuebench"))) {
        connect(cuebench, &QAction::triggered, this, [this] {
            if (!UAC::HasPerm(ucEditPlaylist, true) || !FToolBar->OnLaunchCuebench)
                return;
            const QString file = FMenus->ReportCellText(FMenus->FirstSelectedReportRow(), 3);
            if (!file.isEmpty())
                FToolBar->OnLaunchCuebench(file);
        });
        connect(FMenus->pmReport, &QMenu::aboutToShow, this, [this, cuebench] { cuebench->setEnabled(bool(FToolBar->OnLaunchCuebench)); });
    }
    auto* headerMenu = new QMenu(this);
    headerMenu->setObjectName(QStringLiteral("pmReportHeader"));
    QAction* columns = NewItem(this, "mnReportColumns", "Columns...");
    connect(columns, &QAction::triggered, this, [this] {
        if (OnShowReportColumns)
            OnShowReportColumns();
    });
    headerMenu->addAction(columns);
    lvReport->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvReport->header(), &QWidget::customContextMenuRequested, this, [this, headerMenu, columns](const QPoint& APos) {
        columns->setEnabled(bool(OnShowReportColumns));
        headerMenu->popup(lvReport->header()->mapToGlobal(APos));
    });
}

void TForm1::BuildViewCommands()
{
    QMenu* view = MenuNamed(menuBar(), QStringLiteral("&View"));
    if (!view)
        return;
    view->addSeparator();
    mnTrackInfo = NewItem(this, "mnTrackInfo", "Track Information", "Ctrl+I");
    mnTrackInfo->setCheckable(true);
    mnTrackInfo->setChecked(true);
    connect(mnTrackInfo, &QAction::triggered, this, [this] { ToggleTrackInformation(); });
    mnCenterPanel = NewItem(this, "mnCenterPanel", "MIC and VU meter in the center", "Ctrl+K");
    mnCenterPanel->setCheckable(true);
    connect(mnCenterPanel, &QAction::triggered, this, [this](bool AOn) { ClickCenterPanel(AOn); });
    mnToolBar = NewItem(this, "mnToolBar", "Tool bar");
    mnToolBar->setCheckable(true);
    mnToolBar->setChecked(true);
    connect(mnToolBar, &QAction::triggered, this, [this](bool AOn) { ToggleToolBar(AOn); });
    mnCenterList = NewItem(this, "mnCenterList", "Playlist centering");
    mnCenterList->setCheckable(true);
    connect(mnCenterList, &QAction::triggered, this, [this](bool AOn) { TogglePlaylistCentering(AOn); });
    view->addActions({mnTrackInfo, mnCenterPanel, mnToolBar, mnCenterList});
    view->addSeparator();
    Language1 = view->addMenu(QStringLiteral("Language"));
    Language1->setObjectName(QStringLiteral("Language1"));
    // The checks follow the profile, which the profile load and other windows change.
    connect(view, &QMenu::aboutToShow, this, [this] {
        mnTrackInfo->setChecked(pnFileInfo->isVisibleTo(this));
        if (const TProfileStd* prof = MainProfile()) {
            mnCenterList->setChecked(prof->CenterList);
            mnToolBar->setChecked(prof->ShowToolBar);
            mnCenterPanel->setChecked(prof->ShowCenterPanel);
        }
    });

    // The centre level panel between the left panel and the playlists: its microphone
    // button above its own tall level meter.
    if (auto* split = qobject_cast<QSplitter*>(pnLeft->parentWidget())) {
        pnlCenterLevel = new QWidget(split);
        pnlCenterLevel->setObjectName(QStringLiteral("pnlCenterLevel"));
        auto* box = new QVBoxLayout(pnlCenterLevel);
        box->setContentsMargins(4, 4, 4, 4);
        box->setSpacing(6);
        FTransport->MicBtn2->setParent(pnlCenterLevel);
        box->addWidget(FTransport->MicBtn2, 0, Qt::AlignHCenter);
        FTransport->LevelMeterR->setParent(pnlCenterLevel);
        FTransport->LevelMeterR->setFixedWidth(ScaleForPPI(72));
        FTransport->LevelMeterR->setMinimumHeight(ScaleForPPI(120));
        FTransport->LevelMeterR->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        FTransport->LevelMeterR->setVisible(true);
        box->addWidget(FTransport->LevelMeterR, 1, Qt::AlignHCenter);
        pnlCenterLevel->setFixedWidth(ScaleForPPI(140));
        split->insertWidget(split->indexOf(pnLeft) + 1, pnlCenterLevel);
        pnlCenterLevel->hide();
        pnlCenterLevel->installEventFilter(this); // its resizes re-place the push-to-talk surfaces
    }
    BuildLeftPanel();
}

void TForm1::ApplyMenuChecks(const TProfileMenuChecks& AChecks)
{
    if (mnCenterList)
        mnCenterList->setChecked(AChecks.CenterList);
    mnUpdateTrackInfo->setChecked(AChecks.ShowCurrentTrackInTI);
    mnSelectionFollowsPlayback->setChecked(AChecks.SelectionFollowsPlayback);
    if (const TProfileStd* prof = MainProfile()) {
        ToggleToolBar(prof->ShowToolBar);
        ClickCenterPanel(prof->ShowCenterPanel);
    }
}

// --- View ---------------------------------------------------------------------------------------

void TForm1::ToggleTrackInformation()
{
    const bool show = !pnFileInfo->isVisibleTo(this);
    pnFileInfo->setVisible(show);
    pnFileInfo->updateGeometry();
    mnTrackInfo->setChecked(show);
    if (TProfileStd* prof = MainProfile())
        prof->ShowInformation = show;
    RefreshTagInfo();
}

void TForm1::ClickCenterPanel(bool AShow)
{
    if (TProfileStd* prof = MainProfile())
        prof->ShowCenterPanel = AShow;
    if (mnCenterPanel)
        mnCenterPanel->setChecked(AShow);
    if (pnlCenterLevel)
        pnlCenterLevel->setVisible(AShow);
    if (QWidget* left = findChild<QWidget*>(QStringLiteral("pcLeft")))
        left->setContentsMargins(0, 0, AShow ? 0 : 1, 0);
    UpdatePushToTalkLabels();
    UpdateMicButtonDisplay();
}

void TForm1::ToggleToolBar(bool AShow)
{
    if (TProfileStd* prof = MainProfile())
        prof->ShowToolBar = AShow;
    if (mnToolBar)
        mnToolBar->setChecked(AShow);
    if (FToolBar->ToolBar1)
        FToolBar->ToolBar1->setVisible(AShow);
}

void TForm1::TogglePlaylistCentering(bool AOn)
{
    if (TProfileStd* prof = MainProfile())
        prof->CenterList = AOn;
}

// --- Tools and the log view ---------------------------------------------------------------------

void TForm1::ClearTagCache()
{
    if (Ask(MsgStr(31), QStringLiteral("Clear cache"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    if (TdmSQLite* db = dmSQLite()) {
        TdmSQLiteTracks(*db).CachePurge();
        Ask(QStringLiteral("Operation complete."), QStringLiteral("Clear cache"), MB_OK | MB_ICONINFORMATION);
    }
}

void TForm1::CopyReportEntry()
{
    QItemSelectionModel* sel = lvReport->selectionModel();
    if (!sel || !sel->hasSelection())
        return;
    QModelIndexList rows = sel->selectedRows();
    if (rows.isEmpty())
        rows = sel->selectedIndexes();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
    QApplication::clipboard()->setText(FMenus->ReportCellText(rows.first().row(), 2));
}
