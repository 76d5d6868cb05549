// The main window with cart, web and playlist tabs: the cart tabs' frames and tab
// commands, their walls through a profile save and stage 4, the cart keys reaching the
// window, the web tab's address through a save, the notes window following the track,
// and the menu items that open the notes, jingle list and bug-report windows.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"

#include "foundation/sv_vkeys.h"
#include "foundation/uac.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/fr_webpane.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/plmain_carts.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/sv_zones.h"
#include "playout/secondary_players_fixture.h"
#include "support/test_item.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace {

// MakeTabs starts the window and gives it the tabs a test asks for; the other helpers then reach
// the frames and menu items of those tabs by index, so they can be used only after it.
class MainCarts : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        // A test's clock reads a local variable of that test, which no longer exists here, so it
        // is removed before the window closes. The hooks go after the base class has closed the
        // window, so the close still finds them set.
        SetCartHotKeyClock({});
        MainWindowFixture::TearDown();
        CartMachineHooks() = {};
        CoreHooks().CreateNotesWindow = {};
        CoreHooks().CloseNotesWindow = {};
    }
    // Tabs of the given kinds ("P" playlist, "W" web, "C" cart), rebuilt into the window.
    void MakeTabs(const QStringList& AKinds)
    {
        SetPlaybackShutdown(false);
        Start();
        // The commands belong to the started window, so they can be fetched only after Start.
        Cmd = PlaylistTabCommands(Form.get());
        TPlaylistTabs* tabs = MainProfile()->GetPlaylistTabs();
        tabs->Clear();
        for (const QString& k : AKinds) {
            TPlaylistTab* t = tabs->Add();
            // The tab types are 0 for a playlist, 1 for a web page and 2 for a cart wall.
            t->TabType = k == "W" ? 1 : (k == "C" ? 2 : 0);
            // The number is the tab's index, since the new tab is already counted: P, C, W become
            // P0, C1 and W2.
            t->Caption = k + QString::number(tabs->Count() - 1);
            if (k == "W")
                t->FileName = "http://127.0.0.1:9/start.html";
        }
        // Until this call only the profile's list has changed; it replaces the window's pages and
        // tabs with ones that match the list.
        Form->ProfileWindow().RebuildPlaylistTabs();
    }
    // Gives null for a tab that holds no cart wall.
    TCartMachineFr* Cart(int AIndex) { return Cmd->CartFrameOfTab(AIndex); }
    // A right press on tab AIndex: the tab the menu's commands act on.
    void RightPress(int AIndex)
    {
        // The centre of the tab is pressed, so the strip finds the tab by position as it does for
        // a real mouse. A failed ASSERT here leaves only this helper, not the test that called it.
        const QPoint at = Form->tsPlaylist->tabRect(AIndex).center();
        QMouseEvent e(QEvent::MouseButtonPress, at, Form->tsPlaylist->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, {});
        QApplication::sendEvent(Form->tsPlaylist, &e);
        ASSERT_EQ(Form->tsPlaylist->RightClickedIndex(), AIndex);
    }
    QAction* HotKeyItem(int ATag)
    {
        // The submenu's items carry their hot key base as a number at the end of their name, so
        // the tag is the base that the item sets.
        return Cmd->TabMenuAction("miCartHotKey")->menu()->findChild<QAction*>(QStringLiteral("miCartHotKey%1").arg(ATag));
    }
    QAction* MenuItem(const QString& AText)
    {
        // Finds the item by its exact caption and gives null if there is none, which callers have
        // to check.
        for (QAction* a : Form->menuBar()->findChildren<QAction*>())
            if (a->text() == AText)
                return a;
        return nullptr;
    }

    TPlaylistTabCommands* Cmd = nullptr;
};

TEST_F(MainCarts, PagesGetTheirFramesAndTheAddMenuOffersThem)
{
    MakeTabs({"P", "C", "W"});
    TCartMachineFr* cart = Cart(1);
    ASSERT_NE(cart, nullptr);
    // The frame's name ends in the index of its tab.
    EXPECT_EQ(cart->objectName(), "CM1");
    EXPECT_EQ(cart->CP->ColCount(), 5);
    TWebPane* web = ZoneWebFrame(Form->pcPlaylist, 2);
    ASSERT_NE(web, nullptr) << "start-up has finished: the browser comes with the page";
    EXPECT_EQ(web->LastNavAddress(), "http://127.0.0.1:9/start.html");
    EXPECT_EQ(Cart(0), nullptr);
    EXPECT_EQ(Cart(2), nullptr);
    // The add menu's items are numbered by the same three tab types.
    for (int tag : {0, 1, 2})
        EXPECT_TRUE(Cmd->AddMenu()->findChild<QAction*>(QStringLiteral("miAddTab%1").arg(tag))->isEnabled());

    // The pages and the tab strip are two separate widgets, so both are set for the picture to
    // show the cart tab as chosen.
    Form->pcPlaylist->SetPageIndex(1);
    Form->tsPlaylist->setCurrentIndex(1);
    cart->CP->Item(0)->SetFN("/music/a.mp3");
    cart->CP->Item(0)->SetTitle("Station ID");
    cart->CP->Item(6)->SetFN("/music/b.mp3");
    cart->CP->Item(6)->SetTitle("Weather bed");
    Form->resize(1300, 640);
    Form->show();
    TestUtil::Pump(50);
    SaveScreen(*Form, "main_cart_tab");
    // InWebBrowser goes by the page alone, so the strip need not follow here.
    Form->pcPlaylist->SetPageIndex(2);
    EXPECT_TRUE(Form->InWebBrowser());
    Form->pcPlaylist->SetPageIndex(0);
    EXPECT_FALSE(Form->InWebBrowser());
}

// The address has to survive two steps: a rebuild of the pages after start-up, and a save into
// another profile.
TEST_F(MainCarts, AWebTabBuiltByALaterProfileLoadKeepsItsAddressThroughASave)
{
    MakeTabs({"P", "W"});
    Form->ProfileWindow().RebuildPlaylistTabs(); // a profile load after start-up
    ASSERT_NE(ZoneWebFrame(Form->pcPlaylist, 1), nullptr);
    EXPECT_EQ(ZoneWebFrame(Form->pcPlaylist, 1)->LastNavAddress(), "http://127.0.0.1:9/start.html");
    // This profile has the same tabs in the same order, but its web tab is given no address. The
    // one found after the save can therefore only have come from the browser on page 1.
    TProfileStd saved;
    saved.GetPlaylistTabs()->Clear();
    saved.GetPlaylistTabs()->Add()->TabType = 0;
    TPlaylistTab* w = saved.GetPlaylistTabs()->Add();
    w->TabType = 1;
    SaveZoneWebAddresses(saved.GetPlaylistTabs(), Form->pcPlaylist);
    EXPECT_EQ(w->FileName, "http://127.0.0.1:9/start.html");
}

TEST_F(MainCarts, StageThreeGivesEmptyWebPagesTheirBrowsers)
{
    // Pages built before start-up finished stay empty; the stage-3 routine fills them.
    MakeTabs({"P"});
    // A profile and a page control of the test's own, apart from the window's, stand for pages
    // that were built too early to get a browser.
    TProfileStd p;
    TPlaylistTabs* tabs = p.GetPlaylistTabs();
    tabs->Clear();
    tabs->Add()->TabType = 0;
    TPlaylistTab* w = tabs->Add();
    w->TabType = 1;
    w->FileName = "http://127.0.0.1:9/news.html";
    TQVPageControl2 pages;
    pages.AddTab();
    pages.AddTab();
    InitZoneWebBrowsers(tabs, &pages);
    EXPECT_EQ(ZoneWebFrame(&pages, 0), nullptr);
    ASSERT_NE(ZoneWebFrame(&pages, 1), nullptr);
    EXPECT_EQ(ZoneWebFrame(&pages, 1)->LastNavAddress(), "http://127.0.0.1:9/news.html");
    InitZoneWebBrowsers(tabs, &pages);
    int browsers = 0;
    // Counts the page's direct children that are web panes; each match adds 1. A second run that
    // made a new browser would give 2.
    for (QObject* c : pages.GetPage(1)->children())
        browsers += dynamic_cast<TWebPane*>(c) != nullptr;
    EXPECT_EQ(browsers, 1) << "a second run reuses the page's browser";
}

TEST_F(MainCarts, TabMenuCartItemsActOnThePanel)
{
    MakeTabs({"P", "C"});
    TCartPanel* cp = Cart(1)->CP;
    // The panel's settings are changed before the menu is prepared, because TabMenuPopup reads
    // them to set the check marks.
    cp->SetHotKeyBase(3);
    cp->OneAtATime = true;
    // The press and the popup both name tab 1: the press sets the tab that the commands act on,
    // the popup sets which items are shown, enabled and checked.
    RightPress(1);
    Cmd->TabMenuPopup(1);
    for (const char* n : {"miCartLoad", "miCartSave", "miCartGrid", "miCartHotKey", "miCartOneAtATime"}) {
        EXPECT_TRUE(Cmd->TabMenuAction(n)->isVisible()) << n;
        EXPECT_TRUE(Cmd->TabMenuAction(n)->isEnabled()) << n;
    }
    EXPECT_FALSE(Cmd->TabMenuAction("miNonPlayable")->isVisible());
    EXPECT_TRUE(HotKeyItem(3)->isChecked());
    EXPECT_TRUE(Cmd->TabMenuAction("miCartOneAtATime")->isChecked());

    // Base 3 was checked above, so choosing 1 has to change the panel itself and not only the
    // menu.
    HotKeyItem(1)->trigger();
    EXPECT_EQ(cp->HotKeyBase(), 1);
    Cmd->TabMenuAction("miCartOneAtATime")->trigger();
    EXPECT_FALSE(cp->OneAtATime);

    // A playlist tab: the cart items hidden, and a command aimed at it changes no panel.
    Cmd->TabMenuPopup(0);
    EXPECT_FALSE(Cmd->TabMenuAction("miCartLoad")->isVisible());
    EXPECT_FALSE(Cmd->TabMenuAction("miCartOneAtATime")->isVisible());

    // Without the cart right the items are greyed.
    TUACUser* joe = UAC::Users()->Add();
    joe->Username = "Joe";
    joe->Permissions = TUACUser::DefaultPermissions();
    // The user keeps all the default permissions but this one, so greyed items can only come from
    // the missing cart right.
    joe->SetPerm(ucCartWall, false);
    ASSERT_TRUE(UAC::Login("Joe", ""));
    Cmd->TabMenuPopup(1);
    EXPECT_FALSE(Cmd->TabMenuAction("miCartLoad")->isEnabled());
    // The user list is reached through a global function and outlasts the window, so it is emptied
    // for the tests that follow.
    UAC::Users()->Clear();
}

// Replaces the file dialog and the message box with functions that note each call in one list. The
// first save and load add one entry each, the load of the wrong file adds its dialog and a box,
// which makes four, and the cancelled load adds only its dialog, the fifth.
TEST_F(MainCarts, CartFilesFromTheTabMenu)
{
    MakeTabs({"P", "C"});
    TCartPanel* cp = Cart(1)->CP;
    cp->Item(0)->SetFN("/music/a.mp3");
    cp->Item(0)->SetTitle("A");
    QString answer = Data + "walls/morning.txt"; // the extension is forced
    QDir().mkpath(Data + "walls");
    QStringList asked;
    // The answer is captured by reference, so a later change of the variable changes what the next
    // dialog returns; an empty answer stands for Cancel.
    Cmd->OnChooseFile = [&](bool ASave, const QString& AFolder, const QString&) {
        asked << QStringLiteral("%1 %2").arg(ASave ? "save" : "open", AFolder);
        return answer;
    };
    Cmd->OnAsk = [&](const QString& AText, const QString&, uint32_t) {
        asked << AText;
        return IDOK;
    };
    Cmd->SaveCartTab(1);
    // The dialog answered with morning.txt, and the wall was written as morning.cart in the same
    // folder.
    ASSERT_TRUE(QFileInfo::exists(Data + "walls/morning.cart"));
    EXPECT_EQ(MainProfile()->CartWallSaveDir, Data + "walls/");

    // Emptied so that the file name checked below can only have come from the cart file. The
    // dialog still answers morning.txt, so loading has to change the extension as well.
    cp->Item(0)->SetFN(QString());
    Cmd->LoadCartTab(1);
    EXPECT_EQ(cp->Item(0)->FN(), "/music/a.mp3");
    // The folder remembered by the save is the one offered for opening.
    EXPECT_EQ(asked.value(1), "open " + Data + "walls/");

    // A file without a cart set: the box, the panel as it was.
    TestUtil::WriteFile(Data + "walls/morning.cart", "object TProfile\r\nend\r\n");
    Cmd->LoadCartTab(1);
    ASSERT_EQ(asked.size(), 4);
    EXPECT_FALSE(asked[3].isEmpty());
    EXPECT_EQ(cp->Item(0)->FN(), "/music/a.mp3");

    // Cancelled: nothing happens.
    answer.clear();
    Cmd->LoadCartTab(1);
    EXPECT_EQ(asked.size(), 5) << "no box";
    EXPECT_EQ(cp->Item(0)->FN(), "/music/a.mp3");
}

TEST_F(MainCarts, TheProfileSaveKeepsTheWallsAndStageFourRestoresThem)
{
    MakeTabs({"C", "P", "C"});
    TCartPanel* first = Cart(0)->CP;
    // Four columns by two rows make eight carts, numbered from 0, so cart 5 exists. The size
    // differs from the default of five columns and so shows whether it was restored.
    first->SetSize(4, 2);
    first->Item(5)->SetFN("/music/five.mp3");
    first->Item(5)->SetTitle("Five");
    first->SetHotKeyBase(1);
    Cart(2)->CP->OneAtATime = true;
    TProfileStd& p = *MainProfile();
    p.GetCartPanelSet()->Add(); // stale items are dropped
    Form->SaveZones(p);
    // There is one item for each tab, the playlist tab included, so a wall is found again by its
    // tab's index. An item kept from before the save would make the count 4.
    ASSERT_EQ(p.GetCartPanelSet()->Count(), 3);

    // Stage 4 loads the walls; a profile loaded after it (the same rebuild) does too.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->IsUIInitialized(); }, 10000));
    // The rebuild makes new frames, so the panels are fetched again through Cart from here on and
    // the earlier pointer is not used any more.
    Form->ProfileWindow().RebuildPlaylistTabs();
    EXPECT_EQ(Cart(0)->CP->ColCount(), 4);
    EXPECT_EQ(Cart(0)->CP->RowCount(), 2);
    EXPECT_EQ(Cart(0)->CP->Item(5)->FN(), "/music/five.mp3");
    EXPECT_EQ(Cart(0)->CP->HotKeyBase(), 1);
    EXPECT_TRUE(Cart(2)->CP->OneAtATime);

    // The cart font follows the profile.
    p.GetCartWallFont()->Height = -21;
    p.GetCartWallFont()->Name = "DejaVu Sans";
    // Setting the font in the profile does not reach the panels; this call passes it on to them.
    Form->ChangeZonesFont();
    EXPECT_EQ(Cart(2)->font(), TFontToQFont(*p.GetCartWallFont()));
}

TEST_F(MainCarts, CtrlThenADigitAtTheWindowStartsTheCart)
{
    MakeTabs({"P", "C"});
    // The test moves the time itself, so the gap between the two keys is exact however slowly the
    // test runs.
    int64_t clock = 50000;
    SetCartHotKeyClock([&] { return clock; });
    // Forgets key presses noted earlier in the process, which could otherwise be taken for the
    // first key of this pair.
    ResetCartHotKeyStamps();
    TCartPanel* cp = Cart(1)->CP;
    cp->SetHotKeyBase(1);
    const QString tone = SecondaryTest::MakeTone(Tmp.path(), "cart.wav", 440, 2);
    cp->Item(0)->SetFN(tone);
    auto press = [&](int AKey, Qt::KeyboardModifiers AMods, const QString& AText = {}) {
        // Where the window's key handler takes keys: the focused control, else the window.
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : Form.get();
        QKeyEvent e(QEvent::KeyPress, AKey, AMods, AText);
        QApplication::sendEvent(to, &e);
        QKeyEvent r(QEvent::KeyRelease, AKey, {}, AText);
        QApplication::sendEvent(to, &r);
    };
    // Control is pressed and released before the digit comes without a modifier, so only the time
    // between them joins the two. A gap of 300 still counts and one of 800 does not.
    press(Qt::Key_Control, Qt::ControlModifier);
    clock += 300;
    press(Qt::Key_1, {}, "1");
    ASSERT_EQ(cp->Button(0)->State(), cbsActive);
    // A click on the playing cart stops it, so the second half starts from the normal state and a
    // wrongly started cart would show.
    cp->Button(0)->Click();
    ASSERT_EQ(cp->Button(0)->State(), cbsNormal);

    // Past the window the key is the window's own.
    press(Qt::Key_Control, Qt::ControlModifier);
    clock += 800;
    press(Qt::Key_1, {}, "1");
    EXPECT_EQ(cp->Button(0)->State(), cbsNormal);
}

TEST_F(MainCarts, TheNotesWindowFollowsTheTrackAndTheMenus)
{
    // Sets the hooks that create and close the notes window. This comes before the window starts,
    // and TearDown takes them away again.
    BindCartsAndNotes();
    MakeTabs({"P"});
    CoreHooks().CreateNotesWindow(Form.get());
    TNotesFrm* notes = NotesForm();
    ASSERT_NE(notes, nullptr);
    const QString a = SecondaryTest::MakeTone(Tmp.path(), "a.wav", 440, 3), b = SecondaryTest::MakeTone(Tmp.path(), "b.wav", 550, 3);
    QDir().mkpath(Data + "Txt");
    const QString noteFile = GetCommentFileName(a);
    QFile f(noteFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is UTF-16 in little-endian order with its two-byte mark FF FE in front. The text
    // has 18 characters of two bytes each, hence 36.
    f.write(QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"Intro over the bed"), 36));
    f.close();

    TPlaylist* pl = Cmd->ViewOfTab(0)->Playlist();
    pl->AddItem(BareItem(a, 3000));
    pl->AddItem(BareItem(b, 3000));
    // DoStartPlayback is given only a track's index, so the controller first has to know which
    // playlist is meant.
    Controller()->SetCurrentPlaylist(pl);
    Form->DoStartPlayback(0, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return notes->isVisible(); }, 5000));
    EXPECT_EQ(notes->Memo1->toPlainText(), "Intro over the bed");

    // Replaces the text through the editor, as typing over a selection does, so the window has a
    // change to save.
    notes->Memo1->selectAll();
    notes->Memo1->insertPlainText("Typed");
    // The second track has no note file, so the window hides, and leaving the first track writes
    // the changed text to that track's file.
    Form->DoStartPlayback(1, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !notes->isVisible(); }, 5000));
    const QByteArray written = TestUtil::ReadFile(noteFile);
    // Five characters make 10 bytes after the mark. The whole content is compared, so nothing of
    // the longer old text may remain at the end.
    EXPECT_EQ(written, QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"Typed"), 10));
    EXPECT_TRUE(notes->Memo1->toPlainText().isEmpty());
    // The first track again: the typed text, read back from the file.
    Form->DoStartPlayback(0, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return notes->isVisible(); }, 5000));
    EXPECT_EQ(notes->Memo1->toPlainText(), "Typed");
    // The window must be hidden before the menu item is tried, so that the first trigger shows it
    // and the second hides it.
    Form->DoStartPlayback(1, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !notes->isVisible(); }, 5000));

    // Playlist > Notepad toggles the window; the other two items are live.
    QAction* toggle = Form->findChild<QAction*>("mnNotepad");
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    EXPECT_TRUE(notes->isVisible());
    toggle->trigger();
    EXPECT_FALSE(notes->isVisible());
    for (const QString& t : {QStringLiteral("Assign..."), QStringLiteral("Send bug reports")}) {
        ASSERT_NE(MenuItem(t), nullptr) << t.toStdString();
        EXPECT_TRUE(MenuItem(t)->isEnabled()) << t.toStdString();
    }

    // The profile's unbinding flag reaches the window and comes back with the state.
    MainProfile()->NotesReadTag = true;
    Form->ProfileWindow().ApplyNotes(*MainProfile(), Data + "Profile/Default.notespos");
    EXPECT_TRUE(notes->SimpleMode());
    EXPECT_TRUE(Form->ProfileWindow().WindowState().NotesSimpleMode);
    // The test closes the window itself to see that the notes window goes with it. TearDown then
    // finds no form and skips its own close.
    SetCloseReason(1);
    Form->Closing().FormClose();
    Form.reset();
    EXPECT_EQ(NotesForm(), nullptr) << "the window went with the main window";
}

} // namespace
