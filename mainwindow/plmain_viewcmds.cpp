// The main window's small view, tool and help commands (track information, centre
// level panel, tool bar, playlist centering, playback queue, tag cache, repeat
// protection, crossfades, the log view's copy and columns, the help links), and the
// menus of the users, the languages and the companion programs.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_viewmenus.h"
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

// Matches the caption exactly, ampersand included, and looks only at the bar's own entries, not at
// submenus. Callers search by the English captions, so a menu whose text has already been
// translated is not found. They treat nullptr as "leave this block out".
QMenu* MenuNamed(QMenuBar* ABar, const QString& ATitle)
{
    for (QAction* a : ABar->actions())
        if (a->menu() && a->text() == ATitle)
            return a->menu();
    return nullptr;
}

// The object name is what other code searches for: UpdateVisibleControlsUAC and addSweeper both
// find actions by name, so renaming an item silently detaches it from them. AOwner becomes the
// parent and deletes the action.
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

// Each block looks up its menu by caption and is skipped when the menu is absent, so the members
// it would have set stay null. The click handlers test rights and hooks when they run, not here,
// because the user and the hooks can change after the menus are built.
void TMainViewMenus::BuildUserLanguageCompanionMenus()
{
    QMenuBar* bar = F.menuBar();
    F.FToolBar->BuildCompanionToolBar();

    // User.
    User1 = new QLabel(QStringLiteral("User"), &F);
    User1->setObjectName(QStringLiteral("User1"));
    User1->hide();
    User2 = new QMenu(QStringLiteral("User"), &F);
    User2->setObjectName(QStringLiteral("User2"));
    mnLock = NewItem(&F, "Lock1", "Lock", "Ctrl+Shift+L");
    QObject::connect(mnLock, &QAction::triggered, &F, [this] { ClickLock(); });
    mnSwitchUser = NewItem(&F, "SwitchUser1", "Switch user...");
    QObject::connect(mnSwitchUser, &QAction::triggered, &F, [this] { SwitchUserClick(); });
    mnManageUsers = NewItem(&F, "ManageUsers1", "Manage users...");
    QObject::connect(mnManageUsers, &QAction::triggered, &F, [this] { ManageUsersClick(); });
    User2->addActions({mnLock, mnSwitchUser, mnManageUsers});
    F.RightAlignMenus();

    // Playlist: the playlist generator first, the repeat protection after the adding items.
    if (QMenu* playlist = MenuNamed(bar, QStringLiteral("&Playlist"))) {
        QAction* brellwick = NewItem(&F, "mnBrellwick", "Brellwick");
        brellwick->setToolTip(brellwick->text());
        QObject::connect(brellwick, &QAction::triggered, &F, [this] { F.FToolBar->LaunchCompanion(TMainToolBar::cpBrellwick); });
        // value(0) gives null for an empty menu, and insertAction with a null position appends, so
        // the item lands first either way.
        playlist->insertAction(playlist->actions().value(0), brellwick);
        QAction* repeat = NewItem(&F, "mnTrackListRepeat", "Track List Repeat Protection...");
        // OpenWindow returns false when the OnOpenWindow hook has taken the window over. The
        // rights test comes first, so the hook is not asked when the right is missing.
        QObject::connect(repeat, &QAction::triggered, &F, [this] {
            if (!UAC::HasPerm(ucSettings, true) || !OpenWindow(QStringLiteral("Repeat")))
                return;
            TfrmRepeat dialog(&F);
            dialog.exec();
        });
        playlist->addAction(repeat);
        // The Extra submenu comes with the playlist tab commands, made on first use.
        auto addSweeper = [this] {
            QMenu* extra = F.findChild<QMenu*>(QStringLiteral("mnExtra"));
            // This lambda runs again at every opening of the Playlist menu. The search by name
            // keeps the item from being added twice, and a missing submenu just waits for the next
            // opening.
            if (!extra || extra->findChild<QAction*>(QStringLiteral("mnSweeperRepeat")))
                return;
            // The parent is the submenu rather than the window, because the duplicate test above
            // searches among the children of the submenu.
            auto* a = new QAction(QStringLiteral("Sweeper repeat protection..."), extra);
            a->setObjectName(QStringLiteral("mnSweeperRepeat"));
            QObject::connect(a, &QAction::triggered, &F, [this] {
                if (UAC::HasPerm(ucSettings, true) && OpenWindow(QStringLiteral("SweeperRepeat")))
                    ShowSweeperRepeatProtection(&F);
            });
            extra->addAction(a);
        };
        // One attempt now covers a submenu that already exists; the connection to aboutToShow
        // covers one that is made later.
        addSweeper();
        QObject::connect(playlist, &QMenu::aboutToShow, &F, addSweeper);
    }

    // Settings.
    if (QMenu* settings = MenuNamed(bar, QStringLiteral("&Settings"))) {
        QAction* cross = NewItem(&F, "mnCrossfades", "Crossfades", "Ctrl+J");
        QObject::connect(cross, &QAction::triggered, &F, [this] {
            if (UAC::HasPerm(ucSettings, true) && OpenWindow(QStringLiteral("Crossfades")))
                ShowCrossfadeDialog(&F);
        });
        // Goes before the present second item. With fewer than two items value(1) is null and the
        // action is appended.
        settings->insertAction(settings->actions().value(1), cross);
    }

    // Tools.
    if (QMenu* tools = MenuNamed(bar, QStringLiteral("&Tools"))) {
        QAction* queue = NewItem(&F, "mnPlaybackQueue", "Playback queue...", "Ctrl+Q");
        QObject::connect(queue, &QAction::triggered, &F, [this] {
            if (OpenWindow(QStringLiteral("PlaybackQueue")))
                ShowPlaybackQueueWindow(&F);
        });
        QAction* cache = NewItem(&F, "mnClearTagCache", "Clear tag cache");
        QObject::connect(cache, &QAction::triggered, &F, [this] { ClearTagCache(); });
        tools->addSeparator();
        tools->addActions({queue, cache});
        tools->addSeparator();
        const std::pair<TMainToolBar::TCompanion, const char*> programs[] = {
            {TMainToolBar::cpGlimmerd, "Glimmerd"}, {TMainToolBar::cpTarnquill, "Tarnquill"}, {TMainToolBar::cpOsmerand, "Osmerand"}};
        for (const auto& [program, name] : programs) {
            // The object name is "mn" plus the caption, so "Glimmerd" gives mnGlimmerd. The
            // temporary byte array lives until the call ends, long enough for NewItem to copy the
            // name into a QString.
            QAction* a = NewItem(&F, (QByteArray("mn") + name).constData(), name);
            a->setToolTip(a->text());
            // The init-capture copies the loop's value. A structured binding cannot be captured by
            // its plain name before C++20, and a reference would dangle once the loop is over.
            QObject::connect(a, &QAction::triggered, &F, [this, program = program] { F.FToolBar->LaunchCompanion(program); });
            tools->addAction(a);
        }
    }

    // Help.
    if (QMenu* help = MenuNamed(bar, QStringLiteral("&Help"))) {
        // Taken before anything is inserted, so it stays the anchor for all the additions. A menu
        // of A, B becomes A, Getting started, Web site, Contact support, B. With fewer than two
        // items the anchor is null and the additions go to the end.
        QAction* first = help->actions().value(1);
        QAction* started = NewItem(&F, "mnGettingStarted", "Getting started");
        QObject::connect(started, &QAction::triggered, &F,
                [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/selvantro__quick_start.htm")); });
        QAction* site = NewItem(&F, "mnWebSite", "Web site");
        QObject::connect(site, &QAction::triggered, &F, [this] { F.FMenus->ShellOpen(QString::fromLatin1(kWebSiteUrl)); });
        help->insertActions(first, {started, site});
        auto* contact = new QMenu(QStringLiteral("Contact support"), help);
        contact->setObjectName(QStringLiteral("mnContactSupport"));
        QAction* support = NewItem(&F, "mnSupportForm", "Support form");
        QObject::connect(support, &QAction::triggered, &F, [this] { F.FMenus->ShellOpen(QString::fromLatin1(kSupportUrl)); });
        contact->addAction(support);
        help->insertMenu(first, contact);
    }

    // Needs User2's block no more than the others do, but it also places the transport's widgets
    // and builds the left panel, so those parts must exist by this point.
    BuildViewCommands();

    // The log view: Copy, "Cuebench..." and the header's "Columns...".
    QAction* copy = NewItem(&F, "mnReportCopy", "Copy");
    QObject::connect(copy, &QAction::triggered, &F, [this] { CopyReportEntry(); });
    F.FMenus->pmReport->insertAction(F.FMenus->pmReport->actions().value(0), copy);
    // This action is made elsewhere and only wired here, so it must already be a child of the
    // window under this name; otherwise the wiring is skipped.
    if (QAction* cuebench = F.findChild<QAction*>(QStringLiteral("mnReportCuebench"))) {
        QObject::connect(cuebench, &QAction::triggered, &F, [this] {
            if (!UAC::HasPerm(ucEditPlaylist, true) || !F.FToolBar->OnLaunchCuebench)
                return;
            // Column 3 is "File" in FReportColumns, counting from 0. An entry without a file gives
            // empty text and nothing is launched.
            const QString file = F.FMenus->ReportCellText(F.FMenus->FirstSelectedReportRow(), 3);
            if (!file.isEmpty())
                F.FToolBar->OnLaunchCuebench(file);
        });
        // The launch hook may be bound after the menus are built, so the item is enabled or greyed
        // afresh at each opening.
        QObject::connect(F.FMenus->pmReport, &QMenu::aboutToShow, &F, [this, cuebench] { cuebench->setEnabled(bool(F.FToolBar->OnLaunchCuebench)); });
    }
    auto* headerMenu = new QMenu(&F);
    headerMenu->setObjectName(QStringLiteral("pmReportHeader"));
    QAction* columns = NewItem(&F, "mnReportColumns", "Columns...");
    QObject::connect(columns, &QAction::triggered, &F, [this] {
        if (OnShowReportColumns)
            OnShowReportColumns();
    });
    headerMenu->addAction(columns);
    // Without this policy the header does not emit customContextMenuRequested and the menu below
    // would not appear.
    F.lvReport->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(F.lvReport->header(), &QWidget::customContextMenuRequested, &F, [this, headerMenu, columns](const QPoint& APos) {
        columns->setEnabled(bool(OnShowReportColumns));
        // The signal gives the position in the header's own coordinates, while popup expects
        // screen coordinates.
        headerMenu->popup(F.lvReport->header()->mapToGlobal(APos));
    });
}

// Without a View menu the method returns at once, so neither the centre panel nor the left panel
// is built here and the action pointers stay null. That is why ClickCenterPanel, ToggleToolBar and
// ApplyMenuChecks test them before use.
void TMainViewMenus::BuildViewCommands()
{
    QMenu* view = MenuNamed(F.menuBar(), QStringLiteral("&View"));
    if (!view)
        return;
    view->addSeparator();
    mnTrackInfo = NewItem(&F, "mnTrackInfo", "Track Information", "Ctrl+I");
    mnTrackInfo->setCheckable(true);
    mnTrackInfo->setChecked(true);
    // The new check state is not passed on: ToggleTrackInformation works from the panel's actual
    // visibility and then sets the check itself. The other three handlers take the state from the
    // click.
    QObject::connect(mnTrackInfo, &QAction::triggered, &F, [this] { ToggleTrackInformation(); });
    mnCenterPanel = NewItem(&F, "mnCenterPanel", "MIC and VU meter in the center", "Ctrl+K");
    mnCenterPanel->setCheckable(true);
    QObject::connect(mnCenterPanel, &QAction::triggered, &F, [this](bool AOn) { ClickCenterPanel(AOn); });
    mnToolBar = NewItem(&F, "mnToolBar", "Tool bar");
    mnToolBar->setCheckable(true);
    mnToolBar->setChecked(true);
    QObject::connect(mnToolBar, &QAction::triggered, &F, [this](bool AOn) { ToggleToolBar(AOn); });
    mnCenterList = NewItem(&F, "mnCenterList", "Playlist centering");
    mnCenterList->setCheckable(true);
    QObject::connect(mnCenterList, &QAction::triggered, &F, [this](bool AOn) { TogglePlaylistCentering(AOn); });
    view->addActions({mnTrackInfo, mnCenterPanel, mnToolBar, mnCenterList});
    view->addSeparator();
    Language1 = view->addMenu(QStringLiteral("Language"));
    Language1->setObjectName(QStringLiteral("Language1"));
    // The checks follow the profile, which the profile load and other windows change.
    QObject::connect(view, &QMenu::aboutToShow, &F, [this] {
        // isVisibleTo tells whether the panel would show if the window did, so a hidden window
        // does not make the panel count as switched off.
        mnTrackInfo->setChecked(F.pnFileInfo->isVisibleTo(&F));
        if (const TProfileStd* prof = MainProfile()) {
            mnCenterList->setChecked(prof->CenterList);
            mnToolBar->setChecked(prof->ShowToolBar);
            mnCenterPanel->setChecked(prof->ShowCenterPanel);
        }
    });

    // The centre level panel between the left panel and the playlists: its microphone
    // button above its own tall level meter.
    if (auto* split = qobject_cast<QSplitter*>(F.pnLeft->parentWidget())) {
        // Stays null when the left panel does not sit in a splitter; the transport's button and
        // meter then keep their old parent.
        pnlCenterLevel = new QWidget(split);
        pnlCenterLevel->setObjectName(QStringLiteral("pnlCenterLevel"));
        auto* box = new QVBoxLayout(pnlCenterLevel);
        box->setContentsMargins(4, 4, 4, 4);
        box->setSpacing(6);
        F.FTransport->MicBtn2->setParent(pnlCenterLevel);
        box->addWidget(F.FTransport->MicBtn2, 0, Qt::AlignHCenter);
        F.FTransport->LevelMeterR->setParent(pnlCenterLevel);
        F.FTransport->LevelMeterR->setFixedWidth(ScaleForPPI(72));
        F.FTransport->LevelMeterR->setMinimumHeight(ScaleForPPI(120));
        F.FTransport->LevelMeterR->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // setParent hides a widget even if it was visible before, so the meter must be shown
        // again. It still appears only together with the panel, which is hidden below.
        F.FTransport->LevelMeterR->setVisible(true);
        // Stretch 1 against the button's 0 gives the meter all the height that is left over.
        box->addWidget(F.FTransport->LevelMeterR, 1, Qt::AlignHCenter);
        pnlCenterLevel->setFixedWidth(ScaleForPPI(140));
        // A widget created with the splitter as parent is already in it, at the end. insertWidget
        // moves it: with the left panel at index 0 it goes to index 1.
        split->insertWidget(split->indexOf(F.pnLeft) + 1, pnlCenterLevel);
        // Hidden until ClickCenterPanel(true), which comes from the menu item or from a profile
        // load.
        pnlCenterLevel->hide();
        pnlCenterLevel->installEventFilter(&F); // its resizes re-place the push-to-talk surfaces
    }
    F.FLeftPanel->BuildLeftPanel();
}

// setChecked does not emit triggered, so ticking these items runs none of their click handlers.
// The tool bar and the centre panel need more than a tick, so they go through their own methods,
// which also write the same value back to the profile.
void TMainProfileWindow::ApplyMenuChecks(const TProfileMenuChecks& AChecks)
{
    if (F.FViewMenus->mnCenterList)
        F.FViewMenus->mnCenterList->setChecked(AChecks.CenterList);
    F.mnUpdateTrackInfo->setChecked(AChecks.ShowCurrentTrackInTI);
    F.mnSelectionFollowsPlayback->setChecked(AChecks.SelectionFollowsPlayback);
    if (const TProfileStd* prof = MainProfile()) {
        F.FViewMenus->ToggleToolBar(prof->ShowToolBar);
        F.ClickCenterPanel(prof->ShowCenterPanel);
    }
}

// --- View ---------------------------------------------------------------------------------------

void TMainViewMenus::ToggleTrackInformation()
{
    // The visibility decides, not the tick, so the two cannot drift apart: a shown panel gives
    // false, is hidden, and its item is unticked.
    const bool show = !F.pnFileInfo->isVisibleTo(&F);
    F.pnFileInfo->setVisible(show);
    F.pnFileInfo->updateGeometry();
    mnTrackInfo->setChecked(show);
    if (TProfileStd* prof = MainProfile())
        prof->ShowInformation = show;
    F.RefreshTagInfo();
}

// Serves both the menu item and the profile load, so it brings the profile, the tick and the panel
// to the same state whichever of them started the change. Calling it again with the same value
// does no harm, and a missing profile or widget is passed over.
void TMainViewMenus::ClickCenterPanel(bool AShow)
{
    if (TProfileStd* prof = MainProfile())
        prof->ShowCenterPanel = AShow;
    if (mnCenterPanel)
        mnCenterPanel->setChecked(AShow);
    if (pnlCenterLevel)
        pnlCenterLevel->setVisible(AShow);
    // The one-pixel right margin is kept only while the centre panel is hidden.
    if (QWidget* left = F.findChild<QWidget*>(QStringLiteral("pcLeft")))
        left->setContentsMargins(0, 0, AShow ? 0 : 1, 0);
    // Both refreshes come last, because they are to see the panel in its new visibility.
    F.UpdatePushToTalkLabels();
    F.UpdateMicButtonDisplay();
}

// Called by the menu and by ApplyMenuChecks. The setChecked below does not emit triggered, so it
// cannot call back into this method.
void TMainViewMenus::ToggleToolBar(bool AShow)
{
    if (TProfileStd* prof = MainProfile())
        prof->ShowToolBar = AShow;
    if (mnToolBar)
        mnToolBar->setChecked(AShow);
    if (F.FToolBar->ToolBar1)
        F.FToolBar->ToolBar1->setVisible(AShow);
}

// Only records the choice; Qt has already flipped the item's tick on the click, and the playlists
// are not touched from here.
void TMainViewMenus::TogglePlaylistCentering(bool AOn)
{
    if (TProfileStd* prof = MainProfile())
        prof->CenterList = AOn;
}

// --- Tools and the log view ---------------------------------------------------------------------

void TMainViewMenus::ClearTagCache()
{
    // Anything but an explicit Yes, closing the question included, leaves the cache as it is.
    if (F.Ask(MsgStr(31), QStringLiteral("Clear cache"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // With no database open nothing is purged, and the completion message is left out too.
    if (TdmSQLite* db = dmSQLite()) {
        TdmSQLiteTracks(*db).CachePurge();
        F.Ask(QStringLiteral("Operation complete."), QStringLiteral("Clear cache"), MB_OK | MB_ICONINFORMATION);
    }
}

// Copies one entry only, the topmost selected one, and of that only column 2, "Event" in
// FReportColumns. With no selection the clipboard keeps its content.
void TMainViewMenus::CopyReportEntry()
{
    QItemSelectionModel* sel = F.lvReport->selectionModel();
    if (!sel || !sel->hasSelection())
        return;
    QModelIndexList rows = sel->selectedRows();
    // selectedRows lists only rows selected across all columns, so a selection of single cells
    // falls back to the cells themselves.
    if (rows.isEmpty())
        rows = sel->selectedIndexes();
    if (rows.isEmpty())
        return;
    // A selection model does not promise row order: with row 7 selected before row 3, the sort
    // makes row 3 the one copied.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
    QApplication::clipboard()->setText(F.FMenus->ReportCellText(rows.first().row(), 2));
}

// --- The window's calls, answered by its menus ---------------------------------------------------

TMainViewMenus::TMainViewMenus(TForm1& AForm) : F(AForm) {}

// This and the methods below only forward to FViewMenus, so that WndProc and other callers need to
// know the window alone. FViewMenus must exist before the first such call, as none of them tests
// it.
void TForm1::ApplyUserRights()
{
    FViewMenus->UpdateVisibleControlsUAC();
}

void TForm1::ClickLock()
{
    FViewMenus->ClickLock();
}

void TForm1::BuildLanguageMenu()
{
    FViewMenus->BuildLanguageMenu();
}

void TForm1::TranslateMainWindow()
{
    FViewMenus->TranslateMainWindow();
}

void TForm1::ClickCenterPanel(bool AShow)
{
    FViewMenus->ClickCenterPanel(AShow);
}
