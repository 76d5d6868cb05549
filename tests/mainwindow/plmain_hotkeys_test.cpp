// The main window's key handlers over a stand-in window with real widgets in focus,
// and the virtual-key table.

#include "mainwindow/plmain_hotkeys.h"

#include "foundation/com_profile.h"
#include "foundation/sv_vkeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Checks what each key press makes THotKeyHandler do, without the real main window. Press builds a
// QKeyEvent and hands it to the handler, which asks TKeysWindow for the focused control and calls
// back into it, or into TAux while an auxiliary player has the focus. Both note the calls as text,
// and Take joins and empties their lists, so the next check starts from nothing. The slots come
// from the fixture's profile, which has to be the main profile before the first key. The blocking
// rule and the virtual-key table are also tested directly.
class TAux : public IAuxHotKeyTarget
{
public:
    void ClickPlay() override { Calls << "aux play"; }
    void ClickStop() override { Calls << "aux stop"; }
    void ClickNext() override { Calls << "aux next"; }
    void ClickPause() override { Calls << "aux pause"; }
    void ToggleRepeat() override { Calls << "aux repeat"; }
    void StepVolume(int ADelta) override { Calls << QStringLiteral("aux volume %1").arg(ADelta); }
    QStringList Calls;
};

// Holds real widgets because the blocking rule depends on the kind of control in focus, while the
// focus itself is just the Focus pointer that a test sets. Mic is kept as a state and not as a
// call, since push-to-talk is judged by whether it is down at a given moment.
class TKeysWindow : public IHotKeyWindow
{
public:
    TKeysWindow()
    {
        auto* lay = new QVBoxLayout(&Main);
        // The list type is spelled out because the three pointers have different types and would
        // not deduce to one.
        for (QWidget* w : std::initializer_list<QWidget*>{&Edit, &Tree, &Button})
            lay->addWidget(w);
    }
    QWidget* MainWidget() override { return &Main; }
    QWidget* FocusedControl() override { return Focus; }
    IAuxHotKeyTarget* FocusedAuxPlayer() override { return AuxFocused ? &Aux : nullptr; }
    // Without the null test, a null control would equal the unset Explorer and count as the file
    // explorer's list.
    bool IsFileExplorerList(QWidget* C) override { return C && C == Explorer; }
    bool InWebBrowser() override { return false; }
    void RefreshFileExplorerList() override { Calls << "refresh"; }
    void ClickTransport(TMainTransport B) override
    {
        // Indexed by the enum value with no range check, so the texts must stay in the order of
        // TMainTransport.
        static const char* names[] = {"play", "stop", "next", "pause"};
        Calls << names[B];
    }
    void ToggleBreak() override { Calls << "break"; }
    void ToggleRepeat() override { Calls << "repeat"; }
    void ToggleMute() override { Calls << "mute"; }
    void ToggleNotesWindow() override { Calls << "notes"; }
    void SetMicDown(bool D) override { Mic = D; }
    void MicBtnClick() override { Mic = !Mic; }
    void StepMainVolume(int D) override { Calls << QStringLiteral("volume %1").arg(D); }
    void FocusCurrentPlaylist() override { Calls << "focus playlist"; }
    void ClickTabMenuItem(TTabMenuItem I) override { Calls << (I == tmInsertStop ? "insert stop" : "move under"); }
    void ClickAlt(TAltTarget T) override
    {
        static const char* names[] = {"npbar", "lastplayed", "nexttrack"};
        Calls << names[T];
    }
    void StepPlaylistPage(bool F) override { Calls << (F ? "page+" : "page-"); }
    void ToggleDebugWindow() override { Calls << "debug"; }
    void ClickBroadcastButton() override { Calls << "broadcast"; }
    bool ProcessCartHotKey(int, Qt::KeyboardModifiers) override { return false; }
    bool IsMenuShortcut(int K, Qt::KeyboardModifiers S) override { return K == MenuKey && S == Qt::NoModifier; }
    void PlayJingle(int N) override { Calls << QStringLiteral("jingle %1").arg(N); }
    bool HasPlaybackPermission() override { return true; }

    // Declared before its child widgets so that it is destroyed after them. A child that dies
    // first leaves its parent's list; the other way round, Main would delete members that were not
    // allocated with new.
    QWidget Main;
    QLineEdit Edit;
    QTreeView Tree;
    QPushButton Button{"OK"};
    QWidget* Focus = nullptr;
    QWidget* Explorer = nullptr;
    bool AuxFocused = false;
    TAux Aux;
    QStringList Calls;
    bool Mic = false;
    int MenuKey = 0;
};

class HotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile.btnBreak = true;
        Profile.btnRepeat = true;
        // The handler is given only the window and finds the slots through this global pointer. It
        // refers to a fixture member, so TearDown clears it before the member goes.
        SetMainProfile(&Profile);
    }
    void TearDown() override { SetMainProfile(nullptr); }
    // One key through the handlers as the event filter gives it: true when the control does not see it.
    bool Press(int AQtKey, Qt::KeyboardModifiers AMods = {}, const QString& AText = {}, bool ARepeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, AQtKey, AMods, AText, ARepeat);
        return Keys.HandleKeyEvent(&e);
    }
    void Release(int AQtKey, bool ARepeat = false)
    {
        QKeyEvent e(QEvent::KeyRelease, AQtKey, {}, QString(), ARepeat);
        Keys.HandleKeyEvent(&e);
    }
    QStringList Take()
    {
        // The window's calls come first whatever the real order was, so this list cannot show
        // which of the two was called earlier.
        QStringList c = Win.Calls + Win.Aux.Calls;
        Win.Calls.clear();
        Win.Aux.Calls.clear();
        return c;
    }

    TProfileStd Profile;
    TKeysWindow Win;
    // Takes the address of Win, so it has to stay below it: built after it and destroyed before
    // it.
    THotKeyHandler Keys{&Win};
};

} // namespace

TEST_F(HotKeyTest, DefaultSlotsDriveTheMainOrTheFocusedAuxPlayer)
{
    const struct
    {
        int Key;
        const char* Text;
        // A null text here or in Aux means that the key must do nothing.
        const char* Main;
        const char* Aux; // with an auxiliary playlist focused
    } keys[] = {
        {Qt::Key_P, "p", "play", "aux play"},    {Qt::Key_S, "s", "stop", "aux stop"},
        {Qt::Key_N, "n", "next", "aux next"},    {Qt::Key_Space, " ", "pause", "aux pause"},
        {Qt::Key_B, "b", "break", "break"},      {Qt::Key_R, "r", "repeat", "aux repeat"},
        {Qt::Key_Comma, ",", "volume -10", "aux volume -10"},
        {Qt::Key_Period, ".", "volume 10", "aux volume 10"},
        {Qt::Key_M, "m", "mute", "mute"},        {Qt::Key_T, "t", "notes", "notes"},
        {Qt::Key_F6, "", "focus playlist", "focus playlist"},
        {Qt::Key_X, "x", "insert stop", "insert stop"},
        {Qt::Key_D, "d", nullptr, nullptr}, // slot 17 is off by default
    };
    // The plain tree does not claim the space bar, so Space can reach the pause slot; with Button
    // in focus it would not.
    Win.Focus = &Win.Tree;
    for (bool aux : {false, true}) {
        Win.AuxFocused = aux;
        for (const auto& k : keys) {
            SCOPED_TRACE(QStringLiteral("%1 aux %2").arg(k.Key).arg(aux).toStdString());
            // Acting and being kept from the control are checked apart. P acts and has a text, so
            // Press gives true. F6 acts too, but its text is empty, so Press must give false. D
            // has a null expectation, so Press gives false and Take is empty.
            const char* expect = aux ? k.Aux : k.Main;
            // A key that acted leaves no character for the control.
            EXPECT_EQ(Press(k.Key, {}, QString::fromLatin1(k.Text)), expect != nullptr && *k.Text);
            EXPECT_EQ(Take(), expect ? QStringList{QString::fromLatin1(expect)} : QStringList{});
        }
    }
    // Slot 17 switched on: D moves under the playing track.
    Profile.HotKeys->GetItem(17)->Value = 68;
    // The loop ended with the auxiliary player in focus.
    Win.AuxFocused = false;
    Press(Qt::Key_D, {}, "d");
    EXPECT_EQ(Take(), QStringList{"move under"});
    // A negative slot never acts, and its key goes to the control.
    Profile.HotKeys->GetItem(1)->Value = -80;
    EXPECT_FALSE(Press(Qt::Key_P, {}, "p"));
    EXPECT_TRUE(Take().isEmpty());
    // Hot keys are plain keys.
    Profile.HotKeys->GetItem(2)->Value = 83;
    // 83 is the code of S, so the slot does match the key and Shift alone makes the difference.
    EXPECT_FALSE(Press(Qt::Key_S, Qt::ShiftModifier, "S"));
    EXPECT_TRUE(Take().isEmpty());
}

TEST_F(HotKeyTest, DigitsSpaceAltAndMenus)
{
    // "5" in the search box types a 5; in the playlist it plays jingle 5.
    Win.Focus = &Win.Edit;
    EXPECT_FALSE(Press(Qt::Key_5, {}, "5"));
    EXPECT_TRUE(Take().isEmpty());
    Win.Focus = &Win.Tree;
    EXPECT_TRUE(Press(Qt::Key_5, {}, "5"));
    EXPECT_EQ(Take(), QStringList{"jingle 5"});
    // The space bar on a focused button presses the button, not pause.
    Win.Focus = &Win.Button;
    EXPECT_FALSE(Press(Qt::Key_Space, {}, " "));
    EXPECT_TRUE(Take().isEmpty());
    // Alt+Left does not reach the control; Alt+Home does.
    EXPECT_TRUE(Press(Qt::Key_Left, Qt::AltModifier));
    EXPECT_FALSE(Press(Qt::Key_Home, Qt::AltModifier));
    // Both keys acted, though only Alt+Left was kept from the control: the result of Press does
    // not say whether something ran.
    EXPECT_EQ(Take(), (QStringList{"lastplayed", "npbar"}));
    // A key that is a menu shortcut runs only the menu item.
    Win.Focus = &Win.Tree;
    // Plain P is also the default Play key, so an empty list shows that the slot gave way to the
    // menu.
    Win.MenuKey = Qt::Key_P;
    EXPECT_FALSE(Press(Qt::Key_P, {}, "p"));
    EXPECT_TRUE(Take().isEmpty());
    // Ctrl+Tab and Ctrl+Shift+Tab (Backtab) page through the playlists.
    Press(Qt::Key_Tab, Qt::ControlModifier);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Take(), (QStringList{"page+", "page-"}));
}

TEST_F(HotKeyTest, PushToTalkHoldsTheMicrophoneThroughAutoRepeat)
{
    Profile.MicPushToTalk = true;
    Win.Focus = &Win.Tree;
    Press(Qt::Key_F8);
    EXPECT_TRUE(Win.Mic);
    // X11's auto-repeat: a release before every repeated press.
    for (int i = 0; i < 3; ++i) {
        // The repeat flag is all that tells this release from the real one after the loop. Acting
        // on it would cut the microphone at every repeat.
        Release(Qt::Key_F8, true);
        EXPECT_TRUE(Win.Mic);
        Press(Qt::Key_F8, {}, QString(), true);
        EXPECT_TRUE(Win.Mic);
    }
    Release(Qt::Key_F8);
    EXPECT_FALSE(Win.Mic);
    // Without push-to-talk each key-down switches it over and the release does nothing.
    Profile.MicPushToTalk = false;
    Press(Qt::Key_F8);
    Release(Qt::Key_F8);
    // Mic was false before these steps: the first press makes it true, the release leaves it, and
    // the second press makes it false again.
    EXPECT_TRUE(Win.Mic);
    Press(Qt::Key_F8);
    EXPECT_FALSE(Win.Mic);
}

TEST_F(HotKeyTest, BlockedControls)
{
    QLineEdit readOnly;
    // An edit that takes no typing has no use for P, so it lets the key through, unlike Win.Edit.
    readOnly.setReadOnly(true);
    QComboBox combo;
    QDoubleSpinBox spin;
    QTextEdit rich;
    QListWidget list;
    QTreeView checks, explorer;
    QStandardItemModel model;
    auto* item = new QStandardItem("x");
    // Space switches a check box in a tree, so a checkable item claims the space bar; Win.Tree has
    // no model and leaves it to the hot keys.
    item->setCheckable(true);
    model.appendRow(item);
    checks.setModel(&model);
    // The explorer is an ordinary QTreeView, known only by the window's IsFileExplorerList. That
    // alone blocks P on it, while the plain list lets P through.
    Win.Explorer = &explorer;
    const struct
    {
        QWidget* Control;
        int Key;
        bool Blocked;
    } cases[] = {
        {nullptr, 'P', false},        {&Win.Edit, 'P', true},    {&Win.Edit, 119, false},
        {&readOnly, 'P', false},      {&combo, 'P', true},       {&spin, 'P', true},
        {&rich, 'P', true},           {&explorer, 'P', true},    {&Win.Button, 'P', false},
        {&Win.Button, VK_SPACE, true}, {&list, VK_SPACE, true},  {&list, 'P', false},
        {&checks, VK_SPACE, true},    {&Win.Tree, VK_SPACE, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HotKeyIsBlocked(cases[i].Key, cases[i].Control, Win), cases[i].Blocked);
    }
}

TEST_F(HotKeyTest, VirtualKeyTableRoundTrip)
{
    QList<int> keys = KnownVirtualKeys();
    for (int vk : DefaultHotKeys) {
        // A negative value is a slot that is off, so its key is looked up without the sign: -80
        // would be sought as 80. Values 0, 1 and -1 are skipped.
        if (std::abs(vk) > 1) {
            ASSERT_TRUE(keys.contains(std::abs(vk))) << vk;
        }
    }
    for (int vk : keys) {
        // Qt gives the digit row and the keypad the same key codes, such as Qt::Key_5, so the way
        // back needs the keypad flag as a modifier.
        bool keypad = false;
        const int qt = QtKeyFromVirtualKey(vk, &keypad);
        ASSERT_NE(qt, 0) << vk;
        EXPECT_EQ(VirtualKeyFromQt(qt, keypad ? Qt::KeypadModifier : Qt::NoModifier), vk) << vk;
    }
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Less), VK_OEM_COMMA); // Shift+comma on the US layout
    // Return and the keypad's Enter are two keys in Qt but share one virtual key.
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Enter, Qt::KeypadModifier), VK_RETURN);
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_5, Qt::KeypadModifier), VK_NUMPAD0 + 5);
    // 0 is the answer for a code without a Qt key, which is why the loop asserts a result other
    // than 0.
    EXPECT_EQ(QtKeyFromVirtualKey(0x07), 0);
}

TEST_F(HotKeyTest, TheFilterSeesKeysBeforeTheFocusedControl)
{
    Keys.Install();
    Win.Main.show();
    // Without an active window QApplication::focusWidget is null, whatever setFocus asked for.
    QApplication::setActiveWindow(&Win.Main);
    Win.Tree.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &Win.Tree);
    // The handler asks Win for the focused control, so the pointer is set along with the real
    // focus.
    Win.Focus = &Win.Tree;
    QKeyEvent p(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    EXPECT_TRUE(QApplication::sendEvent(&Win.Tree, &p)); // taken by the filter
    EXPECT_EQ(Take(), QStringList{"play"});
    // A key of another window is none of the main window's business.
    QWidget other;
    QKeyEvent q(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    // Win still reports the tree as focused, so it is the receiver of the event that must keep the
    // filter out.
    QApplication::sendEvent(&other, &q);
    EXPECT_TRUE(Take().isEmpty());
    Win.Main.hide();
}
