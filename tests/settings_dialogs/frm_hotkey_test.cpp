// The "Hot keys" window on a profile of the test's own: key names, the keys it takes,
// its switches and capture, one window at a time, and its place beside the settings dialog.
#include "lists_fixture.h"

#include "settings_dialogs/fr_settings_silence_video_controls.h"
#include "settings_dialogs/frm_hotkey.h"
#include "settings_dialogs/qvhotkey.h"

#include "foundation/com_stream.h"
#include "foundation/sv_vkeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

class HotKeys : public ListsFixture
{
protected:
    void TearDown() override
    {
        delete HotKeysDialog();
        ListsFixture::TearDown();
    }

    int Key(int AIndex) const { return Profile->GetHotKeys()->GetItem(AIndex)->Value; }
    void SetKey(int AIndex, int AValue) { Profile->GetHotKeys()->GetItem(AIndex)->Value = AValue; }

    THotKeyFrm* Show()
    {
        THotKeyFrm* w = ShowHotKeysDialog(nullptr);
        QApplication::setActiveWindow(w);
        return w;
    }

    // A key press as the user makes it: to the focused control, or to the window.
    static void Press(THotKeyFrm* AWindow, int AQtKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
    {
        QWidget* target = AWindow->focusWidget() ? AWindow->focusWidget() : AWindow;
        QKeyEvent e(QEvent::KeyPress, AQtKey, AMods);
        QApplication::sendEvent(target, &e);
    }

    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(HotKeys, NamesOfEveryNamedCode)
{
    QList<std::pair<int, QString>> names = {
        {5, "X1"},       {6, "X2"},        {8, "Bkspc"},     {12, "Clr"},      {13, "Enter"},    {19, "Pause"},
        {32, "Space"},   {33, "PgUp"},     {34, "PgDn"},     {35, "End"},      {36, "Home"},     {41, "Select"},
        {42, "Print"},   {45, "Insert"},   {46, "Delete"},   {47, "Help"},     {106, "NUM *"},   {107, "NUM +"},
        {109, "NUM -"},  {110, "NUM ."},   {111, "NUM /"},   {144, "NumLk"},   {145, "ScrlLk"},  {173, "Mute"},
        {174, "VolDn"},  {175, "VolUp"},   {176, "NextTrk"}, {177, "PrevTrk"}, {178, "Stop"},    {179, "Pl/Pau"},
        {180, "Mail"},   {181, "Select"},  {182, "App1"},    {183, "App2"},    {187, "="},       {188, ","},
        {189, "-"},      {190, "."},       {191, "/"},       {192, "`"},       {220, "\\"},      {246, "Attn"},
        {247, "CrSel"},  {248, "ExSel"},   {250, "Play"},    {251, "Zoom"},
        // Letters and digits show as themselves, as does any other code; 0 is no key.
        {'A', "A"},      {'Z', "Z"},       {'0', "0"},       {'9', "9"},       {0, ""},
    };
    for (int i = 0; i <= 9; ++i)
        names.append({96 + i, QString("NUM %1").arg(i)});
    for (int i = 1; i <= 24; ++i)
        names.append({111 + i, QString("F%1").arg(i)});
    for (const auto& [vk, name] : names) {
        EXPECT_EQ(HotKeyName(vk), name) << vk;
        if (vk) {
            EXPECT_TRUE(IsCapturableHotKey(vk)) << vk;
        }
    }
    // Codes no Linux keyboard produces keep their names for stored values; every other
    // named code comes from a Qt key and goes back to it.
    const QList<int> unproduced = {5, 6, 42, 246, 247, 248, 250, 251};
    for (const auto& [vk, name] : names) {
        if (!vk)
            continue;
        bool keypad = false;
        const int qt = QtKeyFromVirtualKey(vk, &keypad);
        if (unproduced.contains(vk)) {
            EXPECT_EQ(qt, 0) << vk;
            continue;
        }
        ASSERT_NE(qt, 0) << vk;
        EXPECT_EQ(VirtualKeyFromQt(qt, keypad ? Qt::KeypadModifier : Qt::NoModifier), vk) << vk;
    }
    // The play/pause key of most Linux keyboards reaches the media key's code.
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_MediaPlay), 179);
}

TEST_F(HotKeys, CaptureTakesOnlyItsKeys)
{
    const struct
    {
        int QtKey;
        Qt::KeyboardModifiers Mods;
        int Stored; // 0: refused
    } cases[] = {
        {Qt::Key_Q, Qt::NoModifier, 'Q'},
        {Qt::Key_7, Qt::NoModifier, '7'},
        {Qt::Key_F9, Qt::NoModifier, 120},
        {Qt::Key_5, Qt::KeypadModifier, 101},
        {Qt::Key_Return, Qt::NoModifier, 13},
        {Qt::Key_Comma, Qt::NoModifier, 188},
        {Qt::Key_VolumeUp, Qt::NoModifier, 175},
        {Qt::Key_MediaPlay, Qt::NoModifier, 179},
        {Qt::Key_Tab, Qt::NoModifier, 0},
        {Qt::Key_Left, Qt::NoModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 0},
        {Qt::Key_Right, Qt::NoModifier, 0},
        {Qt::Key_Down, Qt::NoModifier, 0},
        {Qt::Key_Shift, Qt::ShiftModifier, 0},
        {Qt::Key_Control, Qt::ControlModifier, 0},
        {Qt::Key_Alt, Qt::AltModifier, 0},
        {Qt::Key_Semicolon, Qt::NoModifier, 0}, // a code of no name
        {Qt::Key_CapsLock, Qt::NoModifier, 0},
    };
    THotKeyFrm* w = Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.QtKey);
        SetKey(3, 'N');
        w->RefreshRows();
        w->KeyBox[3]->setFocus();
        Press(w, Qt::Key_Space); // Space on a key box starts the capture
        ASSERT_TRUE(w->Capturing());
        Press(w, c.QtKey, c.Mods);
        EXPECT_EQ(Key(3), c.Stored ? c.Stored : 'N');
        EXPECT_EQ(w->Capturing(), c.Stored == 0); // a refused key keeps the panel
        EXPECT_EQ(w->KeyBox[3]->Text(), HotKeyName(c.Stored ? c.Stored : 'N'));
        if (w->Capturing())
            Press(w, Qt::Key_Escape);
        ASSERT_FALSE(w->Capturing());
    }
}

TEST_F(HotKeys, CaptureClearsTheKeyElsewhereAndKeepsTheSign)
{
    THotKeyFrm* w = Show();
    w->show();
    // F6 for Play: "Focus the active playlist" loses it, Play stays on.
    w->KeyBox[1]->Click();
    Press(w, Qt::Key_F6);
    EXPECT_EQ(Key(1), 117);
    EXPECT_EQ(Key(15), 0);
    EXPECT_EQ(w->KeyBox[15]->Text(), "");
    EXPECT_TRUE(w->CheckBox[15]->isChecked()); // no key, switched on
    // Off, it stays off with a new key; a key held switched off elsewhere is cleared too.
    SetKey(1, -80);
    SetKey(16, -'Q');
    w->RefreshRows();
    w->KeyBox[1]->Click();
    Press(w, Qt::Key_Q);
    EXPECT_EQ(Key(1), -'Q');
    EXPECT_EQ(Key(16), 0);
    // Move under the playing track (D, off) gets E, still off.
    w->KeyBox[17]->Click();
    Press(w, Qt::Key_E);
    EXPECT_EQ(Key(17), -'E');
    EXPECT_FALSE(w->CheckBox[17]->isChecked());
    EXPECT_EQ(w->KeyBox[17]->Text(), "E");
    // An arrow key during capture changes nothing and keeps the panel.
    const QByteArray before = ComponentToText(Profile.get());
    w->KeyBox[2]->Click();
    Press(w, Qt::Key_Down);
    EXPECT_TRUE(w->Capturing());
    EXPECT_EQ(ComponentToText(Profile.get()), before);
    Shot(w, "hotkeys_capture");
}

TEST_F(HotKeys, SwitchesRowsAndPadding)
{
    // Ten entries are padded with the defaults of entries 10 to 17.
    TIntegerArr* keys = Profile->GetHotKeys();
    while (keys->Count() > 10)
        keys->Delete(keys->Count() - 1);
    SetKey(2, 'Y');
    THotKeyFrm* w = Show();
    ASSERT_EQ(keys->Count(), 18);
    for (int i = 10; i < 18; ++i)
        EXPECT_EQ(Key(i), DefaultHotKeys[i]) << i;
    EXPECT_EQ(Key(2), 'Y');
    // Rows: no box for 9 and 12, no key box for 12 and 13, 13 shows its fixed text.
    for (int i = 1; i < 18; ++i) {
        EXPECT_EQ(w->CheckBox[i] == nullptr, i == 9 || i == 12) << i;
        EXPECT_EQ(w->KeyBox[i] == nullptr, i == 12 || i == 13) << i;
    }
    EXPECT_EQ(w->lbAltClick->text(), "Alt+Click");
    EXPECT_EQ(w->KeyBox[10]->Text(), ",");
    EXPECT_EQ(w->KeyBox[8]->Text(), "Space");
    EXPECT_EQ(w->KeyBox[17]->Text(), "D");
    EXPECT_FALSE(w->CheckBox[17]->isChecked());
    // Captions come from the row labels at show.
    EXPECT_EQ(w->CheckBox[1]->text(), "Play");
    EXPECT_EQ(w->CheckBox[15]->text(), "Focus the active playlist");
    EXPECT_EQ(w->windowTitle(), "Hot keys");
    Shot(w, "hotkeys");

    // Play's box switches 1 and 9 together; either one on ticks it.
    w->CheckBox[1]->click();
    EXPECT_EQ(Key(1), -80);
    EXPECT_EQ(Key(9), -13);
    SetKey(9, 13);
    w->RefreshRows();
    EXPECT_TRUE(w->CheckBox[1]->isChecked());
    // "All" on (17 was off) and off; the prelisten switch goes with them, 12 stays.
    w->chAll->click();
    for (int i = 1; i < 18; ++i)
        EXPECT_GT(Key(i), 0) << i;
    w->chAll->click();
    for (int i = 1; i < 18; ++i)
        if (i != 12) {
            EXPECT_LT(Key(i), 0) << i;
        }
    EXPECT_EQ(Key(12), 1);
    EXPECT_FALSE(w->CheckBox[1]->isChecked());
}

TEST_F(HotKeys, EscapeAndOneWindowAtATime)
{
    QPointer<THotKeyFrm> first = Show();
    first->KeyBox[4]->Click();
    Press(first, Qt::Key_Escape);
    EXPECT_FALSE(first->Capturing());
    EXPECT_EQ(Key(4), 'B');
    EXPECT_TRUE(first->isVisible());
    Press(first, Qt::Key_Escape);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(HotKeysDialog(), nullptr);
    Flush();
    EXPECT_TRUE(first.isNull());

    first = Show();
    QPointer<THotKeyFrm> second = ShowHotKeysDialog(nullptr);
    EXPECT_EQ(HotKeysDialog(), second.data());
    EXPECT_TRUE(second->isVisible());
    Flush();
    EXPECT_TRUE(first.isNull());
    second->btOK->click();
    Flush();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(HotKeysDialog(), nullptr);
}

TEST_F(HotKeys, FromTheSettingsDialogEditsStayAfterCancel)
{
    Open(13); // controls
    auto* page = static_cast<TControlsFr*>(Dialog->Page(10));
    Dialog->show();
    page->btnHotKeys->click();
    QPointer<THotKeyFrm> w = HotKeysDialog();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), Dialog.get());
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isModal());
    QApplication::setActiveWindow(w);
    w->KeyBox[5]->Click();
    Press(w, Qt::Key_G);
    Dialog->reject(); // Cancel
    EXPECT_FALSE(w && w->isVisible());
    EXPECT_EQ(Key(5), 'G');
    Flush();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(HotKeysDialog(), nullptr);
}

TEST_F(HotKeys, KeyBoxPaintsFrameTextAndFocus)
{
    TQVHotKey box;
    box.resize(60, 22);
    box.SetBorderColor(QColor(255, 0, 0));
    box.show();
    QApplication::setActiveWindow(&box);
    box.clearFocus(); // an activated window focuses itself
    ASSERT_FALSE(box.hasFocus());
    const QRgb red = qRgb(255, 0, 0);
    QImage plain = box.grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 21), QPoint(59, 21), QPoint(30, 21)})
        EXPECT_EQ(plain.pixel(p), red) << p.x() << "," << p.y();
    EXPECT_NE(plain.pixel(1, 1), red); // one pixel wide
    EXPECT_EQ(plain.pixel(2, 2), plain.pixel(30, 11)); // nothing inside yet
    box.SetText("F8");
    const QImage text = box.grab().toImage();
    EXPECT_NE(text, plain);
    box.setFocus();
    ASSERT_TRUE(box.hasFocus());
    const QImage focused = box.grab().toImage();
    // The focus rectangle lies inside the frame, on rows 2 and 19, and nowhere on the frame.
    int marked = 0;
    for (int x = 2; x < 58; ++x)
        marked += (focused.pixel(x, 2) != text.pixel(x, 2)) + (focused.pixel(x, 19) != text.pixel(x, 19));
    EXPECT_GT(marked, 20);
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(focused.pixel(x, 1), text.pixel(x, 1)) << x;
    EXPECT_EQ(focused.pixel(0, 0), red);
}
