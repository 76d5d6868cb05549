// The "Hot keys" window against the main window: its Settings menu entry asks the
// settings right, and a key captured in the window drives the main window's key handler
// at once.
#include "mainwin_fixture.h"

#include "mainwindow/plmain_hotkeys.h"
#include "settings_dialogs/frm_hotkey.h"
#include "settings_dialogs/qvhotkey.h"

#include "foundation/qv_translate.h"
#include "foundation/sv_services.h"
#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "foundation/uac_login.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>

namespace {

// The main window as the key handler sees it; records the transport calls.
class TTransportWindow : public IHotKeyWindow
{
public:
    QWidget* MainWidget() override { return &Main; }
    // No control has the focus, so no edit or list can claim a key before the hot keys do.
    QWidget* FocusedControl() override { return nullptr; }
    IAuxHotKeyTarget* FocusedAuxPlayer() override { return nullptr; }
    bool IsFileExplorerList(QWidget*) override { return false; }
    bool InWebBrowser() override { return false; }
    void RefreshFileExplorerList() override {}
    void ClickTransport(TMainTransport B) override
    {
        // Indexed by the enum value, so the order must follow TMainTransport.
        static const char* names[] = {"play", "stop", "next", "pause"};
        Calls << names[B];
    }
    void ToggleBreak() override { Calls << "break"; }
    void ToggleRepeat() override { Calls << "repeat"; }
    void ToggleMute() override { Calls << "mute"; }
    void ToggleNotesWindow() override { Calls << "notes"; }
    void SetMicDown(bool) override {}
    void MicBtnClick() override { Calls << "mic"; }
    void StepMainVolume(int D) override { Calls << QStringLiteral("volume %1").arg(D); }
    void FocusCurrentPlaylist() override { Calls << "focus playlist"; }
    void ClickTabMenuItem(TTabMenuItem) override { Calls << "tab item"; }
    void ClickAlt(TAltTarget) override {}
    void StepPlaylistPage(bool) override {}
    void ToggleDebugWindow() override {}
    void ClickBroadcastButton() override {}
    // This and the menu check below say no, so that a key goes on to the slots.
    bool ProcessCartHotKey(int, Qt::KeyboardModifiers) override { return false; }
    bool IsMenuShortcut(int, Qt::KeyboardModifiers) override { return false; }
    void PlayJingle(int) override {}
    bool HasPlaybackPermission() override { return true; }

    QWidget Main;
    QStringList Calls;
};

// The settings dialogs' side: records the hot-keys window's openings.
class THotKeysOpener : public TSettingsDialogsServices
{
public:
    TSettingsDialogResult ShowSettingsDialog(int32_t, QWidget*) override { return {}; }
    // Adds one entry for each opening, so the list shows both how often the dialog was opened and
    // over which window.
    void ShowHotKeysDialog(QWidget* AParent) override { Parents << AParent; }
    QList<QWidget*> Parents;
};

} // namespace

// The key handler and the window work on one shared profile. A captured key changes a slot there,
// and the next press is looked up in it, with no restart or confirmation in between. Each step
// builds on the slots left by the one before, so their order matters.
TEST(HotKeysWindow, ACapturedKeyActsAtOnce)
{
    TProfileStd profile;
    SetMainProfile(&profile);
    TTransportWindow win;
    THotKeyHandler keys(&win);
    // Sends a key down and up and returns the calls it caused, emptying the list so that each
    // press is judged alone.
    auto press = [&](int AQtKey) {
        QKeyEvent e(QEvent::KeyPress, AQtKey, Qt::NoModifier);
        keys.HandleKeyEvent(&e);
        QKeyEvent r(QEvent::KeyRelease, AQtKey, Qt::NoModifier);
        keys.HandleKeyEvent(&r);
        const QStringList c = win.Calls;
        win.Calls.clear();
        return c;
    };
    // The starting point: P must play before another key replaces it.
    ASSERT_EQ(press(Qt::Key_P), QStringList{"play"});
    // Returns while the window is still open, so the test can work in it and deletes it at the
    // end.
    THotKeyFrm* w = ShowHotKeysDialog(nullptr);
    // The click on the box of slot 1 starts the capture, and the next key sent to the window
    // becomes that slot's key.
    w->KeyBox[1]->Click();
    QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
    QApplication::sendEvent(w, &f9);
    EXPECT_EQ(press(Qt::Key_F9), QStringList{"play"});
    // A slot holds one key, so P lost its function when F9 took its place.
    EXPECT_TRUE(press(Qt::Key_P).isEmpty());
    // F6 taken for Stop: the playlist focus key is gone from its old function.
    w->KeyBox[2]->Click();
    QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QApplication::sendEvent(w, &f6);
    // One call and not two: had F6 kept its old slot as well, "focus playlist" would be in the
    // list.
    EXPECT_EQ(press(Qt::Key_F6), QStringList{"stop"});
    // Switched off in the window, the key does nothing.
    w->CheckBox[2]->click();
    EXPECT_TRUE(press(Qt::Key_F6).isEmpty());
    // The window goes while the profile it edits is still set, and the global pointer is cleared
    // before the local profile leaves scope.
    delete w;
    SetMainProfile(nullptr);
}

class HotKeysMenu : public MainWindowFixture
{
protected:
    // The user module is set up before the users are read, and the recorder is installed before a
    // test can trigger the entry. TearDown withdraws the recorder first, as it is a member of the
    // fixture, and closes the user module after the main window has gone.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
        InstallServices<TSettingsDialogsServices>(&Opener);
    }
    void TearDown() override
    {
        InstallServices<TSettingsDialogsServices>(nullptr);
        MainWindowFixture::TearDown();
        FinalizeUserModule();
    }
    THotKeysOpener Opener;
};

TEST_F(HotKeysMenu, AsksTheSettingsRight)
{
    Start();
    QAction* item = Form->findChild<QAction*>("mnHotKeys");
    ASSERT_NE(item, nullptr);
    // The entry is not greyed out; the right is asked when it is triggered.
    EXPECT_TRUE(item->isEnabled());
    TUACUser* u = UAC::Users()->Add();
    u->Username = "NoSettings";
    u->SetPassword("pw");
    u->Permissions = TUACUser::DefaultPermissions();
    // Only this right is taken from the defaults, so the refusal has no other cause.
    u->SetPerm(ucSettings, false);
    ASSERT_TRUE(UAC::Login("NoSettings", "pw"));
    Boxes.clear();
    item->trigger();
    EXPECT_TRUE(Opener.Parents.isEmpty());
    EXPECT_EQ(Boxes, QStringList{MsgStr(28)});

    TUACUser* admin = UAC::Users()->Add();
    admin->Username = "Boss";
    admin->SetPassword("pw");
    // The test sets no ucSettings for Boss, so the administrator right has to be enough.
    admin->SetPerm(ucAdmin, true);
    ASSERT_TRUE(UAC::Login("Boss", "pw"));
    Boxes.clear();
    item->trigger();
    EXPECT_EQ(Opener.Parents, QList<QWidget*>{Form.get()});
    EXPECT_TRUE(Boxes.isEmpty());
}
