// The main window's users (the User menu, the lock, the rights applied to the window)
// and its view, tool and help commands.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"

#include "audio/frm_dspmanager.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvtrack.h"
#include "controls/qvvirtualtrees.h"
#include "controls/tbar.h"
#include "foundation/password_hash.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/uac.h"
#include "foundation/uac_login.h"
#include "mainwindow/plmain_tabs.h"
#include "platform/wnd/wnd.h"
#include "scheduler/fr_scheduler_state.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Records the URLs the desktop would open.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of the calls, so a test can check each link by its position.
    QStringList Urls;
public slots:
    // Has to be a slot: QDesktopServices::setUrlHandler finds it by the name "Open" through the
    // meta-object system.
    void Open(const QUrl& AUrl) { Urls << AUrl.toString(); }
};

// The settings dialogs' side as the users module reaches it: the microphone DSP window's chain.
class TMicDSPStandIn : public TSettingsDialogsServices
{
public:
    TSettingsDialogResult ShowSettingsDialog(int32_t, QWidget*) override { return {}; }
    // The frame is a member, so the pointer is good only as long as this object lives.
    QWidget* MicDSPFrame() override { return &Frame; }
    TDSPManagerFr Frame;
};

// Fixture for tests that log users in against a real main window. SetUp prepares the user module,
// StartForm creates the window and hooks its callbacks, and AddUser builds accounts with chosen
// rights removed. What the window opens or asks lands in Opened and Asked, which the tests compare
// as whole lists.
class Users : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A low count keeps hashing quick, as each AddUser and Login here works with a password.
        // It is set before any test gives a user one.
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
    }
    void TearDown() override
    {
        // The registered object may be a local of the test, already destroyed by now, so the
        // pointer is dropped before the rest of the teardown runs.
        InstallServices<TSettingsDialogsServices>(nullptr);
        MainWindowFixture::TearDown();
        // Last, the reverse of SetUp: the user module outlives the base fixture's teardown.
        FinalizeUserModule();
    }
    // The callbacks hang on the form and its menus, so they can be set only after Start. Anything
    // the form needs earlier must be installed before this call.
    void StartForm()
    {
        Start();
        Form->ViewMenus().OnOpenWindow = [this](const QString& AName) {
            Opened << AName;
            return true;
        };
        // The lambda reads Answer when the question comes, so a test may change it after
        // StartForm. The text is stored as "caption: text".
        Form->OnAsk = [this](const QString& AText, const QString& ACaption, uint32_t) {
            Asked << ACaption + ": " + AText;
            return Answer;
        };
    }
    // A user holding every right but administration and the ones named.
    static void AddUser(const QString& AName, std::initializer_list<TUACPerm> AWithout)
    {
        TUACUser* u = UAC::Users()->Add();
        u->Username = AName;
        u->SetPassword("pw");
        // The full set goes in first and the loop then takes rights away; the other way round the
        // assignment would bring them back.
        u->Permissions = TUACUser::DefaultPermissions();
        for (TUACPerm p : AWithout)
            u->SetPerm(p, false);
    }
    // Gives null when no action has that object name.
    QAction* Item(const char* AName) { return Form->findChild<QAction*>(QString::fromLatin1(AName)); }

    QStringList Opened;
    QStringList Asked;
    int Answer = IDYES;
};

// Two users with opposite gaps show that each right governs its own controls: NoPlay lacks only
// playback and NoDSP lacks only DSP, so what is locked for one must be free for the other.
TEST_F(Users, RightsFollowTheLoggedInUser)
{
    TMicDSPStandIn mic;
    InstallServices<TSettingsDialogsServices>(&mic);
    StartForm();
    TDSPManagerFr chain;
    // Set before the first log-in, because the log-in is what enables or disables lDSP in this
    // frame and in the microphone's.
    Form->DSPChainFrame = &chain;
    AddUser("NoPlay", {ucPlayback});
    AddUser("NoDSP", {ucDSP});
    TQVButton* modes[] = {Form->Transport().btRepeat, Form->Transport().btBreak, Form->Transport().btShuffle, Form->Transport().btRepeatList};

    // The lower-case name still matches the user "NoPlay", and the title shows the stored
    // spelling, not the typed one.
    ASSERT_TRUE(UAC::Login("noplay", "pw"));
    EXPECT_EQ(Form->ViewMenus().User2->title(), "User [NoPlay]");
    EXPECT_TRUE(Form->Transport().tbVol->LockPos());
    for (TQVButton* b : modes)
        EXPECT_FALSE(b->AllowUserClick());
    EXPECT_TRUE(Form->Transport().Gain->isEnabled()) << "the gain slider follows ucDSP alone";
    // The operator's mouse: a drag leaves the volume where it is, a click leaves the mode.
    Form->resize(1100, 720);
    // The widgets need their laid-out sizes before the mouse positions below are taken from their
    // rectangles.
    Form->show();
    TestUtil::Pump(50);
    // Both starting values serve twice: they must be unchanged after NoPlay's mouse actions and
    // changed after the same actions by NoDSP.
    const int volume = Form->Transport().tbVol->Position();
    const bool shuffle = Form->Transport().btShuffle->Down();
    // Qt tells the button that caused an event from the buttons held during it. A move has no
    // causing button but the left one held; a release is caused by the left one with none held.
    // sendEvent delivers at once, so the result can be checked on the next line.
    auto mouse = [](QWidget* AWidget, QEvent::Type AType, QPoint APos) {
        QMouseEvent e(AType, APos, AWidget->mapToGlobal(APos), AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(AWidget, &e);
    };
    const QRect vr = Form->Transport().tbVol->rect();
    // The drag runs from 3 pixels inside the right edge to 3 pixels inside the left one; on a bar
    // 100 pixels wide that is from x = 97 to x = 3.
    mouse(Form->Transport().tbVol, QEvent::MouseButtonPress, QPoint(vr.width() - 3, vr.center().y()));
    mouse(Form->Transport().tbVol, QEvent::MouseMove, QPoint(3, vr.center().y()));
    mouse(Form->Transport().tbVol, QEvent::MouseButtonRelease, QPoint(3, vr.center().y()));
    EXPECT_EQ(Form->Transport().tbVol->Position(), volume);
    const QPoint mid = Form->Transport().btShuffle->rect().center();
    mouse(Form->Transport().btShuffle, QEvent::MouseButtonPress, mid);
    mouse(Form->Transport().btShuffle, QEvent::MouseButtonRelease, mid);
    EXPECT_EQ(Form->Transport().btShuffle->Down(), shuffle);
    EXPECT_TRUE(chain.lDSP->isEnabled());
    EXPECT_TRUE(mic.Frame.lDSP->isEnabled());

    // Logs in over the current user without a log-out, so the locks set for NoPlay must be lifted
    // as well as the new ones set.
    ASSERT_TRUE(UAC::Login("NoDSP", "pw"));
    EXPECT_EQ(Form->ViewMenus().User2->title(), "User [NoDSP]");
    EXPECT_FALSE(Form->Transport().tbVol->LockPos());
    // With the right the same drag and click act.
    mouse(Form->Transport().tbVol, QEvent::MouseButtonPress, QPoint(vr.width() - 3, vr.center().y()));
    mouse(Form->Transport().tbVol, QEvent::MouseMove, QPoint(3, vr.center().y()));
    mouse(Form->Transport().tbVol, QEvent::MouseButtonRelease, QPoint(3, vr.center().y()));
    EXPECT_NE(Form->Transport().tbVol->Position(), volume);
    mouse(Form->Transport().btShuffle, QEvent::MouseButtonPress, mid);
    mouse(Form->Transport().btShuffle, QEvent::MouseButtonRelease, mid);
    EXPECT_NE(Form->Transport().btShuffle->Down(), shuffle);
    for (TQVButton* b : modes)
        EXPECT_TRUE(b->AllowUserClick());
    EXPECT_FALSE(Form->Transport().Gain->isEnabled());
    EXPECT_FALSE(chain.lDSP->isEnabled());
    EXPECT_FALSE(mic.Frame.lDSP->isEnabled());

    // Administration and settings items.
    EXPECT_FALSE(Item("mnOpenSettingsFolder")->isEnabled());
    // NoDSP still holds ucSettings; Plain below does not, and the same item turns grey.
    EXPECT_TRUE(Form->mAutoSavePrf->isEnabled());
    AddUser("Plain", {ucSettings, ucScheduler});
    ASSERT_TRUE(UAC::Login("Plain", "pw"));
    EXPECT_FALSE(Form->mAutoSavePrf->isEnabled());
    EXPECT_FALSE(SchedulerState().UACAllowed());

    // A translation leaves the word alone; the next log-in adds the name again.
    Form->TranslateMainWindow();
    EXPECT_EQ(Form->ViewMenus().User2->title(), "User");
    ASSERT_TRUE(UAC::Login("NoDSP", "pw"));
    EXPECT_EQ(Form->ViewMenus().User2->title(), "User [NoDSP]");
    // The frame is a local of this test, so the form must let go of it before it is destroyed.
    Form->DSPChainFrame = nullptr;

    // The User menu, as it opens from the right end of the menu bar.
    Form->ViewMenus().User2->adjustSize();
    SaveScreen(*Form->ViewMenus().User2, "user_menu");
}

// The lock dialog is modal, so the checks on it run inside OnLoginDialog while it is open. The
// hook tries each way of closing it, then a wrong password, then the right one, which ends the
// dialog and lets the waiting test go on.
TEST_F(Users, LockRefusesEveryCloseUntilALogIn)
{
    StartForm();
    AddUser("Guest", {ucPlayback});
    bool ran = false;
    Form->ViewMenus().OnLoginDialog = [&](TUACLogin* ADialog) {
        ran = true;
        EXPECT_EQ(ADialog->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(ADialog->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(Form->ViewMenus().LockOpen());
        EXPECT_EQ(QApplication::activeModalWidget(), ADialog) << "the other windows take no input";
        // Close, Esc and the window manager's close (Alt+F4) are all refused.
        EXPECT_FALSE(ADialog->close());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(ADialog, &esc);
        // A QCloseEvent starts out accepted, so finding it not accepted proves that the dialog
        // turned it down.
        QCloseEvent wm;
        QApplication::sendEvent(ADialog, &wm);
        EXPECT_FALSE(wm.isAccepted());
        EXPECT_TRUE(ADialog->isVisible());
        // A wrong password keeps it open; the right one lets it go.
        ADialog->cbUser->setCurrentText("Guest");
        ADialog->edPassword->setText("nope");
        // The failed log-in reports through a message box, whose text is looked for in Boxes at
        // the end of the test.
        ADialog->btLogin->click();
        EXPECT_TRUE(ADialog->isVisible());
        ADialog->edPassword->setText("pw");
        ADialog->btLogin->click();
    };
    // Posting returns before the dialog exists; it opens only when the loop below handles the
    // message.
    PostMessage(Form->MessageWindow(), WM_SV_LOCK);
    // LockOpen is also false before the lock begins, so without the ran flag the wait would end at
    // once.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return ran && !Form->ViewMenus().LockOpen(); }));
    EXPECT_EQ(UAC::CurrentUser()->Username, "Guest");
    EXPECT_TRUE(Form->Transport().tbVol->LockPos()) << "the new user's rights took effect";
    EXPECT_TRUE(Boxes.contains("Password is incorrect."));
}

// Unlike the lock, this dialog accepts a close, and leaving it without a log-in must change
// neither the user nor the title.
TEST_F(Users, SwitchUserMayCloseAndKeepsTheUser)
{
    StartForm();
    AddUser("Guest", {});
    ASSERT_TRUE(UAC::Login("Guest", "pw"));
    Form->ViewMenus().OnLoginDialog = [](TUACLogin* ADialog) { EXPECT_TRUE(ADialog->close()); };
    Form->ViewMenus().mnSwitchUser->trigger();
    EXPECT_EQ(UAC::CurrentUser()->Username, "Guest");
    EXPECT_EQ(Form->ViewMenus().User2->title(), "User [Guest]");
}

// Every command of the table: its shortcut, and what it opens with and without its right.
TEST_F(Users, CommandsAskTheirPermission)
{
    StartForm();
    PlaylistTabCommands(Form.get()); // the Extra submenu
    // An empty Key means that the action must have no shortcut. The rows' order is also the order
    // expected of Opened in the second pass.
    const struct
    {
        const char* Item;
        const char* Key;
        int Perm; // -1: none needed
        const char* Window;
    } rows[] = {
        {"mnTrackListRepeat", "", ucSettings, "Repeat"},
        {"mnCrossfades", "Ctrl+J", ucSettings, "Crossfades"},
        {"mnPlaybackQueue", "Ctrl+Q", -1, "PlaybackQueue"},
        {"ManageUsers1", "", ucAdmin, "UACManage"},
    };
    // The Extra submenu is filled when the Playlist menu opens.
    for (QAction* a : Form->menuBar()->actions())
        if (a->menu() && a->text() == "&Playlist")
            emit a->menu()->aboutToShow();
    // Found only after aboutToShow has filled the submenu.
    QAction* sweeper = Item("mnSweeperRepeat");
    ASSERT_NE(sweeper, nullptr);

    AddUser("Nobody", {ucSettings});
    ASSERT_TRUE(UAC::Login("Nobody", "pw"));
    for (const auto& r : rows) {
        QAction* a = Item(r.Item);
        ASSERT_NE(a, nullptr) << r.Item;
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.Key))) << r.Item;
        // Cleared for each row, so the comparison sees this command alone.
        Opened.clear();
        Boxes.clear();
        a->trigger();
        // Nobody lacks ucSettings and, through AddUser, administration, so every row that names a
        // right is refused. mnPlaybackQueue has -1 and opens "PlaybackQueue" with no box;
        // ManageUsers1 opens nothing and shows message 28.
        const bool allowed = r.Perm < 0;
        EXPECT_EQ(Opened, allowed ? QStringList{r.Window} : QStringList()) << r.Item;
        EXPECT_EQ(Boxes, allowed ? QStringList() : QStringList{MsgStr(28)}) << r.Item;
    }
    Opened.clear();
    sweeper->trigger();
    EXPECT_TRUE(Opened.isEmpty());

    AddUser("Boss", {});
    // AddUser never grants administration, so it is added to the last entry, the user just made,
    // before the log-in applies the rights.
    UAC::Users()->GetItem(UAC::Users()->Count() - 1)->SetPerm(ucAdmin, true);
    ASSERT_TRUE(UAC::Login("Boss", "pw"));
    Opened.clear();
    for (const auto& r : rows)
        Item(r.Item)->trigger();
    sweeper->trigger();
    // One list for the whole pass: the four rows in table order, then the sweeper command.
    EXPECT_EQ(Opened, QStringList({"Repeat", "Crossfades", "PlaybackQueue", "UACManage", "SweeperRepeat"}));
    EXPECT_EQ(Item("mnTrackInfo")->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(Item("mnCenterPanel")->shortcut(), QKeySequence("Ctrl+K"));
    EXPECT_EQ(Form->ViewMenus().mnLock->shortcut(), QKeySequence("Ctrl+Shift+L"));
}

TEST_F(Users, ViewTogglesKeepTheProfile)
{
    StartForm();
    TProfileStd* prof = MainProfile();

    // isVisibleTo tells whether the panel would show along with the form, so the answer does not
    // depend on the form being on screen. Later checks compare with this value, so the test holds
    // for either starting state.
    const bool info = Form->pnFileInfo->isVisibleTo(Form.get());
    Form->ViewMenus().mnTrackInfo->trigger();
    EXPECT_EQ(Form->pnFileInfo->isVisibleTo(Form.get()), !info);
    EXPECT_EQ(prof->ShowInformation, !info);
    EXPECT_EQ(Form->ViewMenus().mnTrackInfo->isChecked(), !info);
    Form->ToolBar().tbInfo->click(); // the tool button does the same
    EXPECT_EQ(Form->pnFileInfo->isVisibleTo(Form.get()), info);

    // Remembered before the toggle, to show that the left meter is not moved to the centre panel.
    QWidget* home = Form->Transport().LevelMeterL->parentWidget();
    Form->ViewMenus().mnCenterPanel->trigger();
    EXPECT_TRUE(prof->ShowCenterPanel);
    EXPECT_TRUE(Form->ViewMenus().pnlCenterLevel->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->Transport().LevelMeterR->isVisibleTo(Form.get())) << "the centre panel's own meter";
    EXPECT_EQ(Form->Transport().LevelMeterR->parentWidget(), Form->ViewMenus().pnlCenterLevel);
    EXPECT_EQ(Form->Transport().LevelMeterL->parentWidget(), home) << "the control panel keeps its meter";
    Form->show();
    TestUtil::Pump(100);
    SaveScreen(*Form, "main_window_center_level");
    Form->ViewMenus().mnCenterPanel->trigger();
    EXPECT_FALSE(prof->ShowCenterPanel);
    EXPECT_FALSE(Form->ViewMenus().pnlCenterLevel->isVisibleTo(Form.get()));
    EXPECT_FALSE(Form->Transport().LevelMeterR->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->Transport().LevelMeterL->isVisibleTo(Form.get()));

    // setChecked does not emit triggered, so it only fixes the starting state. The trigger then
    // flips it from checked to unchecked and runs the command, whatever the profile held before.
    Form->ViewMenus().mnToolBar->setChecked(true);
    Form->ViewMenus().mnToolBar->trigger();
    EXPECT_FALSE(prof->ShowToolBar);
    EXPECT_FALSE(Form->ToolBar().ToolBar1->isVisibleTo(Form.get()));
    Form->ViewMenus().mnToolBar->trigger();
    EXPECT_TRUE(Form->ToolBar().ToolBar1->isVisibleTo(Form.get()));

    // The same from the other side: starting unchecked, the trigger must turn the setting on.
    Form->ViewMenus().mnCenterList->setChecked(false);
    Form->ViewMenus().mnCenterList->trigger();
    EXPECT_TRUE(prof->CenterList);
}

TEST_F(Users, ClearTagCacheAsksFirst)
{
    StartForm();
    Answer = IDNO;
    Form->findChild<QAction*>("mnClearTagCache")->trigger();
    // Comparing the whole list also proves that the question came exactly once.
    EXPECT_EQ(Asked, QStringList{"Clear cache: " + MsgStr(31)});
}

TEST_F(Users, LogCopyAndHelpLinks)
{
    StartForm();
    LogEvent("first entry", rtSystem);
    LogEvent("second entry", rtError);
    TVirtualTreeLog* log = Form->lvReport;
    // Entries reach the view through the event loop. There may be more than two rows, so the test
    // waits for at least two and takes the last, rows - 1, as "second entry".
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return log->model() && log->model()->rowCount() >= 2; }));
    const int rows = log->model()->rowCount();
    log->selectionModel()->select(log->model()->index(rows - 1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    Form->findChild<QAction*>("mnReportCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "second entry");
    log->selectionModel()->clearSelection();
    // A known text shows the difference between a copy that did nothing and one that emptied the
    // clipboard.
    QApplication::clipboard()->setText("kept");
    Form->findChild<QAction*>("mnReportCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept") << "nothing selected: the clipboard stays";

    TUrlRecorder desktop;
    for (const char* scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(scheme, &desktop, "Open");
    // With this callback empty the commands go through QDesktopServices, where the recorder is
    // listening.
    Form->Menus().OnShellOpen = {};
    for (const char* item : {"mnWebSite", "mnSupportForm", "mnGettingStarted"})
        Form->findChild<QAction*>(item)->trigger();
    // Removed before the assertion below, which can leave the test early, since the recorder is a
    // local and the handlers are process-wide.
    for (const char* scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(scheme);
    // Stops the test on a wrong count, as the lines below index all three entries.
    ASSERT_EQ(desktop.Urls.size(), 3);
    EXPECT_EQ(desktop.Urls[0], "https://selvantro.org/");
    EXPECT_EQ(desktop.Urls[1], "https://selvantro.org/support");
    // Only the end is compared, because the start of the path depends on where the program's files
    // lie.
    EXPECT_TRUE(desktop.Urls[2].endsWith("/Lang/En/selvantro__quick_start.htm")) << desktop.Urls[2].toStdString();
    EXPECT_TRUE(QFile::exists(QUrl(desktop.Urls[2]).toLocalFile())) << "the page ships with the program";
}

} // namespace

#include "plmain_users_test.moc"
