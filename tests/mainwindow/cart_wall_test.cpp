// The cart wall and its frame on the "No sound" device: the grid, .cart files, carts
// that really play through the main controller's stream manager and the overlay list,
// the cart keys on a fake clock, drops, the context menu, the two dialogs and the
// zones' cart sets.

#include "mainwindow/QVCartPanel.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/sv_zones.h"

#include "audio/audio_playback.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvpagecontrol.h"
#include "foundation/sv_vkeys.h"
#include "foundation/uac.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/secondary_players_fixture.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_overlay.h"
#include "support/test_alsa.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

using namespace SecondaryTest;

namespace {

// Builds a working cart wall for each test: a main controller on a mixer, an overlay manager, and
// a visible cart frame that starts as a 5 x 5 grid. Tests put names into cells, click buttons or
// call the frame's handlers, then read back button state, item values, main playlist volume,
// logged events and the message boxes caught in Boxes. No device runs behind the mixer, so a cart
// moves forward only when a test calls Pull; results that arrive later are awaited with PumpUntil.
// The hooks, the key clock, the users and the controller pointer are shared globals, so teardown
// has to reset them before the next test.
class CartWall : public TSecondaryPlayers
{
protected:
    void SetUp() override
    {
        SetUpSettings();
        MakeAudio();
        // With all four fades at zero, stops and volume changes need no fade time, so tests can
        // check them right after a click. A test that wants a fade sets its own value before
        // playing.
        Profile.CPFadeOut = 0;
        Profile.CPFadeIn = 0;
        Profile.CPPlaylistFadeOut = 0;
        Profile.CPPlaylistFadeIn = 0;
        // The level the main playlist is ducked to while a cart plays; tests wait for StreamVolume
        // to reach 30 and later to return to 100.
        Profile.CPPlaylistVol = 30;
        // A decoding mixer yields samples only when asked, which leaves the pace to Pull. Its
        // 48000 Hz and two channels are the figures Pull's arithmetic depends on.
        MainMixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        Main = std::make_unique<TPlayback>(MainMixer, nullptr, [] { return 46000.5; });
        Main->SetPlayerSettings(Player);
        Main->SetProfileSettings(&Profile);
        Pages.AddPage();
        M = std::make_unique<TOverlayManager>(&Pages, &Tabs);
        // The controller is registered before the frame exists, so that carts find it when they
        // start. TearDown keeps the opposite order: the frame goes first, then the pointer is
        // cleared, and only then is the controller freed.
        SetMainPlaybackController(Main.get());
        CartMachineHooks().ExecCmd = [this](const QString& c) { Commands << c; };
        CartMachineHooks().ProfileChanged = [this] { ++ProfileChanges; };
        // Hot keys read this counter in place of real time, so a test steps over the key timeout
        // by adding to Clock. The stamps are reset next because they outlive a single test.
        SetCartHotKeyClock([this] { return Clock; });
        ResetCartHotKeyStamps();
        Fr = std::make_unique<TCartMachineFr>();
        Fr->resize(500, 400);
        Fr->Init();
        Fr->show();
        Tone = MakeTone(Dir.path(), "tone.wav", 440, 2);
    }
    void TearDown() override
    {
        // The frame goes before the hooks, the manager and the controller, so a cart still playing
        // at the end of a test is torn down while everything it uses is alive. The hooks and the
        // clock capture this fixture and must not survive it.
        Fr.reset();
        CartMachineHooks() = {};
        SetCartHotKeyClock({});
        UAC::Users()->Clear();
        M.reset();
        SetMainPlaybackController(nullptr);
        Main.reset();
        // Freed by hand because a handle has no destructor, and after Main, which was built on it.
        SndChannelFree(MainMixer);
        TearDownSettings();
    }
    TCartPanel* CP() const { return Fr->CP; }
    TCartButton* Btn(int i) const { return CP()->Button(i); }
    void Fill(int i, const QString& AFN, const QString& ATitle = "Cart")
    {
        CP()->Item(i)->SetFN(AFN);
        CP()->Item(i)->SetTitle(ATitle);
    }
    // Pulls AMs of the main mix, as a device would.
    void Pull(int AMs)
    {
        // At 48000 Hz one millisecond is 48 frames, each of two floats. Pull(500) thus asks for
        // 24000 frames: 48000 floats, or 192000 bytes. The samples are thrown away; only the
        // advance matters.
        std::vector<float> buf(size_t(48 * AMs) * 2);
        SndChannelGetData(MainMixer, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
    }
    // Logs in a user who has the default permissions except APerm. The assertion in here leaves
    // only this helper when it fails, not the calling test. Call UAC::Users()->Clear() before a
    // second use, or the first user stays in the list.
    void RestrictUser(TUACPerm APerm)
    {
        TUACUser* joe = UAC::Users()->Add();
        joe->Username = "Joe";
        joe->Permissions = TUACUser::DefaultPermissions();
        joe->SetPerm(APerm, false);
        ASSERT_TRUE(UAC::Login("Joe", ""));
    }

    TSndHandle MainMixer = 0;
    std::unique_ptr<TPlayback> Main;
    TOverlayPages Pages;
    // Takes the address of Pages, so Pages has to be declared above it. M holds both pointers and
    // is declared below them, which makes it go first on destruction.
    TOverlayTabs Tabs{&Pages};
    std::unique_ptr<TOverlayManager> M;
    std::unique_ptr<TCartMachineFr> Fr;
    QStringList Commands;
    int ProfileChanges = 0;
    // Milliseconds for the hot key clock; it moves only when a test adds to it.
    int64_t Clock = 100000;
    QString Tone;
};

// Lists file names in cell order, left to right and then down, with an empty string for a blank
// cell, so two walls can be compared in one check.
QStringList FNs(TCartPanel* P)
{
    QStringList out;
    for (int i = 0; i < P->Count(); ++i)
        out << P->Item(i)->FN();
    return out;
}

} // namespace

// --- Grid ------------------------------------------------------------------------------------------

TEST_F(CartWall, KeyLabelsFollowTheTable)
{
    // Labels run by cell index, not by row and column: index 9 is "0", index 10 is "A" and index
    // 35 is "Z". A 6 x 6 grid therefore uses up the table exactly, and a 7 x 7 grid has 13 cells
    // left over.
    const struct
    {
        int Size;
        QString Expected;
    } cases[] = {
        {3, "123456789"},
        {6, "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {7, "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, // cells 36..48 carry no label
    };
    for (const auto& c : cases) {
        CP()->SetSize(c.Size, c.Size);
        QString labels;
        for (int i = 0; i < CP()->Count(); ++i)
            labels += Btn(i)->KeyLabel();
        EXPECT_EQ(labels, c.Expected) << c.Size;
        EXPECT_EQ(CP()->Count(), c.Size * c.Size);
    }
}

TEST_F(CartWall, ResizeGridKeepsEachRowsCarts)
{
    // A cart keeps its row and column, so its index changes with the width. From 4 x 3 to 2 x 3
    // the rows 0123, 4567 and 8 9 10 11 are cut to 01, 45 and 89. From 5 x 4 to 3 x 5 each row
    // keeps three carts, giving 012, 567, 101112 and 151617, and the new fifth row is blank.
    const struct
    {
        int C0, R0, C, R;
        QString Expected; // cell contents after, "." for blank
    } cases[] = {
        {3, 3, 4, 3, "012.345.678."},
        {4, 3, 2, 3, "014589"},
        {3, 3, 3, 2, "012345"},
        {5, 4, 3, 5, "012567101112151617..."},
    };
    for (const auto& c : cases) {
        CP()->SetSize(c.C0, c.R0);
        // Every cell is written again for each case, so nothing from the previous case can show up
        // in the result.
        for (int i = 0; i < CP()->Count(); ++i)
            Fill(i, QString::number(i));
        CP()->ResizeGrid(c.C, c.R);
        EXPECT_EQ(CP()->ColCount(), c.C);
        EXPECT_EQ(CP()->RowCount(), c.R);
        QString got;
        for (const QString& fn : FNs(CP()))
            got += fn.isEmpty() ? "." : fn;
        EXPECT_EQ(got, c.Expected) << c.C0 << "x" << c.R0 << " -> " << c.C << "x" << c.R;
    }
}

TEST_F(CartWall, CellUnderThePointAtTheEdges)
{
    TCartPanel p;
    p.resize(300, 200);
    p.SetSize(3, 2);
    // A 300 x 200 panel with 3 x 2 cells has cells of 100 x 100. A cell owns its left and top edge
    // but not its right and bottom one, so x = 99.9 is column 0 and x = 100 is column 1. The point
    // (299.9, 199.9) is row 1, column 2: 1 * 3 + 2 = 5. Points at 300, at 200 or below zero give
    // -1.
    const struct
    {
        QPointF At;
        int Idx;
    } cases[] = {
        {{0, 0}, 0},   {{99.9, 0}, 0}, {{100, 0}, 1},  {{299.9, 199.9}, 5},
        {{0, 100}, 3}, {{300, 0}, -1}, {{0, 200}, -1}, {{-1, 5}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.CellIdxAt(c.At), c.Idx) << c.At.x() << "," << c.At.y();
    // Buttons tile the panel with no gap at the right and bottom edges.
    EXPECT_EQ(p.Button(2)->geometry().right(), 299);
    // QRect::bottom() is y + height - 1, so a button that reaches the edge of a panel 200 high
    // reports 199.
    EXPECT_EQ(p.Button(5)->geometry().bottom(), 199);
}

TEST_F(CartWall, HotKeyBaseIsTakenFromAnotherPanel)
{
    TCartPanel other;
    other.SetHotKeyBase(1);
    EXPECT_EQ(FindCartPanelByHotKeyBase(1), &other);
    // A base belongs to one panel at a time. Setting it here drops the other panel to 0, so a key
    // can't fire carts on two walls, and a lookup for a base nobody holds gives null.
    CP()->SetHotKeyBase(1);
    EXPECT_EQ(other.HotKeyBase(), 0);
    EXPECT_EQ(FindCartPanelByHotKeyBase(1), CP());
    EXPECT_EQ(FindCartPanelByHotKeyBase(2), nullptr);
}

// --- .cart files -------------------------------------------------------------------------------------

TEST_F(CartWall, CartFileRoundTripResizesAndWritesOnlyChangedKeys)
{
    for (int i = 0; i < 25; ++i)
        Fill(i, Dir.path() + QString("/f%1.wav").arg(i), QString("T%1").arg(i));
    // Cart 0 gets only a length besides its name and title, while cart 1 gets a volume and a loop
    // flag. The text checks below use the first to show which keys are left out and the second to
    // show that changed ones are written.
    CP()->Item(0)->SetLen(1500);
    CP()->Item(1)->SetVolume(50);
    CP()->Item(1)->SetLoop(true);
    const QString file = Dir.path() + "/wall.cart";
    SaveCartSetFile(file, CP());
    // The copy is there after the very first save; the restore at the end of this test relies on
    // it.
    EXPECT_TRUE(QFile::exists(file + ".bak"));

    const QString text = QString::fromUtf8(TestUtil::ReadFile(file));
    // Cuts out the first cart's block, from its first key to the next "end", so that keys of later
    // carts such as cart 1's Volume don't spoil the checks for absent keys.
    const int first = text.indexOf("FN = ");
    const QString cart0 = text.mid(first, text.indexOf("end", first) - first);
    EXPECT_TRUE(cart0.contains("Title = 'T0'")) << cart0.toStdString();
    EXPECT_TRUE(cart0.contains("Len = 1500"));
    for (const char* key : {"Color", "FontColor", "Loop", "Volume"})
        EXPECT_FALSE(cart0.contains(QString(key) + " = ")) << key;
    EXPECT_TRUE(text.contains("Volume = 50"));
    EXPECT_TRUE(text.contains("Loop = True"));

    TCartPanel small;
    small.SetSize(3, 3);
    // Loading takes the grid size from the file: the 3 x 3 panel grows to 5 x 5 before the names
    // are compared.
    LoadCartSetFile(file, &small);
    EXPECT_EQ(small.ColCount(), 5);
    EXPECT_EQ(small.RowCount(), 5);
    EXPECT_EQ(FNs(&small), FNs(CP()));
    EXPECT_TRUE(small.Item(1)->Loop());
    EXPECT_EQ(small.Item(1)->Volume(), 50);

    // A missing file comes back from its .bak copy.
    QFile::remove(file);
    TCartPanel restored;
    LoadCartSetFile(file, &restored);
    EXPECT_EQ(restored.Count(), 25);
}

TEST_F(CartWall, BadCartFilesLeaveThePanelAsItWas)
{
    Fill(0, Tone, "Kept");
    const QString good = Dir.path() + "/good.cart";
    SaveCartSetFile(good, CP());
    const QString goodText = QString::fromUtf8(TestUtil::ReadFile(good));
    // Each text breaks a different rule: no cart wall object at all, a zero column count, and a
    // grid far too large. QString::replace edits in place, so each case works on its own copy of
    // goodText. The expected error names the grid as columns x rows.
    const struct
    {
        const char* Name;
        QString Text;
        const char* Error;
    } cases[] = {
        {"none", "object TProfile\nend\n", "holds no cart wall"},
        {"zero", QString(goodText).replace("Cols = 5", "Cols = 0"), "0 x 5"},
        {"huge", QString(goodText).replace("Cols = 5", "Cols = 500").replace("Rows = 5", "Rows = 500"), "500 x 500"},
    };
    for (const auto& c : cases) {
        const QString file = Dir.path() + "/" + c.Name + ".cart";
        TestUtil::WriteFile(file, c.Text.toUtf8());
        try {
            LoadCartSetFile(file, CP());
            // Reached only if the load did not throw. It records the failure and lets the other
            // cases run, while an exception of another type would end the test.
            ADD_FAILURE() << c.Name << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.Error)) << e.what();
        }
        // The load must reject the file before it touches the panel, so the grid size and the
        // first title are still those from before the call.
        EXPECT_EQ(CP()->Count(), 25) << c.Name;
        EXPECT_EQ(CP()->Item(0)->Title(), "Kept") << c.Name;
    }
}

// --- Playing ---------------------------------------------------------------------------------------

TEST_F(CartWall, AClickPlaysDucksTheMainPlaylistAndASecondStops)
{
    Fill(0, Tone, "Tone");
    CP()->Item(0)->SetLen(2000);
    const TColor idle = Btn(0)->BackColor();
    // Real mouse events rather than Click(), to show that the press alone does nothing and the
    // release starts the cart.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Btn(0)->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Btn(0)->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(Btn(0), &press);
    EXPECT_EQ(Btn(0)->State(), cbsNormal); // acts on release
    QApplication::sendEvent(Btn(0), &release);
    ASSERT_EQ(Btn(0)->State(), cbsActive);
    EXPECT_TRUE(Btn(0)->Playing());
    EXPECT_EQ(Btn(0)->BackColor(), CP()->ActiveColor);
    EXPECT_TRUE(Btn(0)->ProgressVisible());
    EXPECT_TRUE(LogEvents().contains("Cart: Tone (" + Tone + ")"));
    // The main volume gets to its target through the event loop, not within the click, so it is
    // awaited here and again after the stop.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Main->StreamVolume() == 30; }, 3000));
    EXPECT_EQ(CP()->ActiveCellIdx, 0);

    // Half a second of the 2000 ms cart is played, leaving about 1.5 s, hence a text that starts
    // with "00:01". The tick is called directly because the label is refreshed there and no events
    // are pumped in between.
    Pull(500);
    Btn(0)->TimerTick();
    const QString shown = Btn(0)->TimeText();
    EXPECT_NE(shown, "00:02.0");
    EXPECT_TRUE(shown.startsWith("00:01")) << shown.toStdString();

    Btn(0)->Click();
    EXPECT_EQ(Btn(0)->State(), cbsNormal);
    EXPECT_FALSE(Btn(0)->Playing());
    EXPECT_EQ(Btn(0)->BackColor(), idle);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Main->StreamVolume() == 100; }, 3000));
    // A stopped cart also leaves the overlay list; an entry left behind would still count as an
    // overlay.
    EXPECT_EQ(M->List().size(), 0u);
}

TEST_F(CartWall, FadingStopAndRestartDuringTheFade)
{
    Profile.CPFadeOut = 2000;
    Fill(0, Tone);
    Btn(0)->Click();
    Pull(300);
    Btn(0)->Click();
    EXPECT_EQ(Btn(0)->State(), cbsNormal);
    // The button is idle at once, but its player lives on to finish the 2000 ms fade. State and
    // player therefore have to be checked apart.
    ASSERT_TRUE(Btn(0)->Player());
    EXPECT_EQ(Btn(0)->Player()->GetTimeMark(tmFadeOutDuration), 2000);
    Btn(0)->Click(); // during the fade: a fresh start from the beginning
    ASSERT_EQ(Btn(0)->State(), cbsActive);
    EXPECT_TRUE(Btn(0)->Playing());
    // Pull(300) had moved the old player about 300 ms in, so a position under 100 proves a restart
    // and not a resumed fade.
    EXPECT_LT(Btn(0)->Player()->GetPlaybackPos(), 100);
}

TEST_F(CartWall, OneAtATimeAndStopAllActOnTheirOwnPanelOnly)
{
    // A second frame with its own panel and a playing cart. It must stay active through everything
    // done to the first wall.
    TCartMachineFr other;
    other.Init();
    other.CP->Item(0)->SetFN(Tone);
    other.CP->Button(0)->Click();
    CP()->OneAtATime = true;
    Fill(0, Tone);
    Fill(1, Tone);
    Btn(0)->Click();
    Btn(1)->Click();
    EXPECT_EQ(Btn(0)->State(), cbsNormal);
    EXPECT_EQ(Btn(1)->State(), cbsActive);
    EXPECT_EQ(other.CP->Button(0)->State(), cbsActive);

    CP()->OneAtATime = false;
    // The stop word is matched whatever its case. In the first round carts 0 and 1 both play,
    // since one-at-a-time is now off; in the second only cart 0 is started again.
    for (const QString& word : {QString("STOPALL"), QString("StopAll")}) {
        Btn(0)->Click();
        Fill(2, word);
        Btn(2)->Click();
        EXPECT_EQ(Btn(0)->State(), cbsNormal) << word.toStdString();
        EXPECT_EQ(Btn(1)->State(), cbsNormal);
        // The stop cart goes back to idle on its timer tick, called here by hand because the loop
        // pumps no events.
        Btn(2)->TimerTick();
        EXPECT_EQ(Btn(2)->State(), cbsNormal);
        EXPECT_EQ(other.CP->Button(0)->State(), cbsActive);
    }
}

TEST_F(CartWall, ALoopingCartOutlivesItsEndAndItsStopClearsTheLoop)
{
    const QString shortTone = MakeTone(Dir.path(), "short.wav", 550, 0.2);
    Fill(0, shortTone);
    CP()->Item(0)->SetLoop(true);
    Btn(0)->Click();
    ASSERT_TRUE(Btn(0)->Player());
    EXPECT_TRUE(Btn(0)->Player()->Loop());
    // 700 ms is three and a half passes of the 0.2 s tone, so a cart that did not loop would have
    // ended.
    Pull(700);
    Btn(0)->TimerTick();
    EXPECT_EQ(Btn(0)->State(), cbsActive);
    EXPECT_TRUE(Btn(0)->Playing());
    Btn(0)->Click();
    ASSERT_TRUE(Btn(0)->Player());
    // The loop is cleared on the player alone, so the sound can run out after a stop. The item
    // keeps its setting for the next start.
    EXPECT_FALSE(Btn(0)->Player()->Loop());
    EXPECT_TRUE(CP()->Item(0)->Loop()); // the cart keeps its flag

    // Without the loop the end of the file returns the cart to idle.
    CP()->Item(0)->SetLoop(false);
    Btn(0)->Click();
    Pull(700);
    // Pulling past the end is not enough by itself; the button learns of it once events are
    // pumped.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Btn(0)->State() == cbsNormal; }, 2000));
}

TEST_F(CartWall, AMissingFileShowsTheMarkAndTheBox)
{
    Fill(0, Dir.path() + "/missing.wav");
    Btn(0)->Click();
    EXPECT_TRUE(Btn(0)->ErrorShown());
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to play! Error code =  ")) << Boxes[0].toStdString();
    EXPECT_EQ(Btn(0)->Player(), nullptr);
    // The failed cart is not left active: it turns idle during pumping, while the error mark stays
    // until the cell gets another name.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Btn(0)->State() == cbsNormal; }));
    Fill(0, Tone); // a new name hides the mark
    EXPECT_FALSE(Btn(0)->ErrorShown());
}

TEST_F(CartWall, ACommandCartRunsItAndReturnsToIdle)
{
    // A name that is a command goes to the ExecCmd hook and gets no player. Nothing joins the
    // overlay list and the main playlist stays at 100.
    Fill(0, "next", "Next");
    Btn(0)->Click();
    EXPECT_EQ(Commands, QStringList{"next"});
    EXPECT_TRUE(LogEvents().contains("Cart: Next (next)"));
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Btn(0)->State() == cbsNormal; }));
    EXPECT_EQ(M->List().size(), 0u);
    EXPECT_EQ(Main->StreamVolume(), 100);
}

TEST_F(CartWall, ADateMaskFolderPlaysThisYearsFile)
{
    const QString year = QString::number(QDate::currentDate().year());
    QDir(Dir.path()).mkpath(year);
    QFile::copy(Tone, Dir.path() + "/" + year + "/news.wav");
    // The ?yyyy part is replaced by the current year when the cart starts, and the player reports
    // the resolved path. The folder is created from today's date so the test holds in any year.
    Fill(0, Dir.path() + "/?yyyy/news.wav");
    Btn(0)->Click();
    ASSERT_TRUE(Btn(0)->Player());
    EXPECT_EQ(Btn(0)->Player()->FN(), Dir.path() + "/" + year + "/news.wav");
    EXPECT_TRUE(Btn(0)->Playing());
}

TEST_F(CartWall, TheCartVolumeReachesTheGainStage)
{
    Fill(0, Tone);
    CP()->Item(0)->SetVolume(50);
    Btn(0)->Click();
    ASSERT_TRUE(Btn(0)->Player());
    EXPECT_EQ(Btn(0)->Player()->Preamp()->GetValue(TPreampValues::Volume), 50);
    CP()->Item(0)->SetVolume(70); // a running player follows at once
    EXPECT_EQ(Btn(0)->Player()->Preamp()->GetValue(TPreampValues::Volume), 70);
}

// --- Keys ------------------------------------------------------------------------------------------

TEST_F(CartWall, CartKeysFollowAModifierWithin700Ms)
{
    CP()->SetHotKeyBase(1);
    Fill(2, Tone);
    // The key is passed by reference. A handled key comes back as 0, so nothing else acts on it;
    // an unhandled one keeps its value.
    int key = 17;
    EXPECT_FALSE(ProcessCartHotKey(key, Qt::ControlModifier));
    // The modifier came at 100000 and the digit comes at 100600, inside the 700 ms window. '3' is
    // the label of cell index 2, the one filled above.
    Clock += 600;
    key = '3';
    EXPECT_TRUE(ProcessCartHotKey(key, {}));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Btn(2)->State(), cbsActive);

    // Stops the cart again, so that an idle button after the late key means the key did not start
    // it.
    Btn(2)->Click();
    key = 17;
    ProcessCartHotKey(key, Qt::NoModifier); // some platforms report no flag on the modifier's own press
    // 800 ms after the second modifier press the window has closed.
    Clock += 800;
    key = '3';
    EXPECT_FALSE(ProcessCartHotKey(key, {}));
    EXPECT_EQ(key, '3'); // reaches the main window's own keys
    EXPECT_EQ(Btn(2)->State(), cbsNormal);

    // F5 after Ctrl is swallowed although no cart carries it.
    key = 17;
    ProcessCartHotKey(key, Qt::ControlModifier);
    key = VK_F5;
    EXPECT_TRUE(ProcessCartHotKey(key, {}));
    EXPECT_EQ(key, 0);
    // Held Ctrl with the key: no cart.
    key = '3';
    EXPECT_FALSE(ProcessCartHotKey(key, Qt::ControlModifier));
}

TEST_F(CartWall, OnlyOneKeyFollowsShift)
{
    CP()->SetSize(6, 6);
    // Base 3 answers to Shift, as base 1 does to Ctrl in the test before.
    CP()->SetHotKeyBase(3);
    Fill(10, Tone); // "A"
    Fill(11, Tone); // "B"
    int key = 16;
    ProcessCartHotKey(key, Qt::ShiftModifier);
    key = 'A';
    EXPECT_TRUE(ProcessCartHotKey(key, {}));
    // The clock has not moved since the Shift press, so B is refused because A used up the
    // modifier, not because time ran out.
    key = 'B';
    EXPECT_FALSE(ProcessCartHotKey(key, {}));
    EXPECT_EQ(Btn(10)->State(), cbsActive);
    EXPECT_EQ(Btn(11)->State(), cbsNormal);
}

// --- Frame ------------------------------------------------------------------------------------------

TEST_F(CartWall, DroppedFilesFillCellsFromTheDropPoint)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << MakeTone(Dir.path(), QString("d%1.wav").arg(i), 300 + i * 100, 0.5);
    // Three files dropped on cell 23 of 25 fill 23 and 24; the third finds no cell and is left out
    // without an error. Dropping more than one file asks first, which is the single box counted
    // here.
    Fr->CartPanelDropFiles(CP(), 23, files);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Cart wall: Add multiple files?"));
    EXPECT_EQ(CP()->Item(23)->FN(), files[0]);
    EXPECT_EQ(CP()->Item(24)->FN(), files[1]);
    EXPECT_EQ(CP()->Item(24)->Title(), "d1");
    // Names and titles are set at once, but lengths are read in the background and turn up only
    // while events are pumped. The 0.5 s tone gives 500.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return CP()->Item(24)->Len() == 500; }, 5000));
    EXPECT_GT(ProfileChanges, 0);

    Boxes.clear();
    Fr->CartPanelDropFiles(CP(), 0, {files[2]}); // one file: no question
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_EQ(CP()->Item(0)->FN(), files[2]);

    const QString folder = Dir.path() + "/folder";
    QDir().mkpath(folder);
    QFile::copy(files[1], folder + "/b.wav");
    QFile::copy(files[0], folder + "/A.wav");
    TestUtil::WriteFile(folder + "/notes.txt", "x");
    // Only the two .wav files count, in name order whatever order they were copied in; notes.txt
    // takes no cell, so cell 7 stays empty. The box count is 1 because the list was cleared and
    // the single-file drop added none.
    Fr->CartPanelDropFiles(CP(), 5, {folder}); // one folder: the question, sorted playable files
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_EQ(CP()->Item(5)->FN(), folder + "/A.wav");
    EXPECT_EQ(CP()->Item(6)->FN(), folder + "/b.wav");
    EXPECT_TRUE(CP()->Item(7)->FN().isEmpty());
}

// A machine closed while it reads the lengths of a dropped folder leaves no probe
// reading on (one that did met the program's freed statics at exit).
TEST_F(CartWall, ClosingTheMachineEndsItsLengthProbes)
{
    const QString tone = MakeTone(Dir.path(), "p.wav", 440, 0.5);
    const QString folder = Dir.path() + "/many";
    QDir().mkpath(folder);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QFile::copy(tone, folder + QString("/t%1.wav").arg(i, 2, 10, QChar('0'))));
    Fr->CartPanelDropFiles(CP(), 0, {folder});
    // No events are pumped between the drop and the reset, so probes may still be running. The
    // frame's destructor has to see them finished before it returns, because the thread list is
    // read straight after.
    Fr.reset();
    EXPECT_FALSE(TestUtil::ThreadNames().contains("CartLenProbe"));
}

TEST_F(CartWall, ADesktopDropArrivesAtTheCellUnderThePoint)
{
    const QString f = MakeTone(Dir.path(), "desk.wav", 300, 0.3);
    // Cell 7 is row 1, column 2 of the five-column grid. Button geometry is in panel coordinates,
    // which DropFiles expects.
    const QRect cell = Btn(7)->geometry();
    CP()->DropFiles({f}, cell.center());
    EXPECT_EQ(CP()->Item(7)->FN(), f);
}

TEST_F(CartWall, ClearStopsAPlayingCartAndKeepsColourAndVolume)
{
    Fill(0, Tone);
    CP()->Item(0)->SetColor(0x112233);
    CP()->Item(0)->SetVolume(40);
    CP()->Item(0)->SetLoop(true);
    Btn(0)->Click();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Main->StreamVolume() == 30; }, 3000));
    // Has to come before the menu action is triggered: it picks the cell the action works on and
    // sets the check marks from that cart.
    ASSERT_TRUE(Fr->PreparePopup(0));
    EXPECT_TRUE(Fr->Loop1->isChecked());
    Fr->Clear1->trigger();
    // A cell with no name is disabled rather than normal, which is how an empty cell differs from
    // an idle cart.
    EXPECT_EQ(Btn(0)->State(), cbsDisabled);
    EXPECT_FALSE(Btn(0)->Playing());
    EXPECT_TRUE(CP()->Item(0)->FN().isEmpty());
    EXPECT_FALSE(CP()->Item(0)->Loop());
    EXPECT_EQ(CP()->Item(0)->Len(), 0);
    // The qualified call reads the colour through TCartItem's own GetColor and not through an
    // override.
    EXPECT_EQ(CP()->Item(0)->TCartItem::GetColor(), 0x112233u);
    EXPECT_EQ(CP()->Item(0)->Volume(), 40);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Main->StreamVolume() == 100; }, 3000));
}

TEST_F(CartWall, ACartDroppedOnACartSwapsThem)
{
    Fill(0, Tone, "A");
    Fill(1, Dir.path() + "/b.wav", "B");
    // Cart 0 is playing when it is moved; the swap stops it first, so no sound goes on under a
    // cell that now holds another cart.
    Btn(0)->Click();
    Btn(1)->DropCart(Btn(0));
    EXPECT_EQ(Btn(0)->State(), cbsNormal);
    EXPECT_EQ(CP()->Item(0)->Title(), "B");
    EXPECT_EQ(CP()->Item(1)->Title(), "A");
    EXPECT_EQ(CP()->Item(1)->FN(), Tone);
}

TEST_F(CartWall, EveryRefusalChangesNothing)
{
    Fill(0, Tone, "A");
    Fill(1, Dir.path() + "/b.wav", "B");
    RestrictUser(ucCartWall);
    Fr->CartPanelDropFiles(CP(), 5, {Tone});
    Fr->CartPanelDropTracks(CP(), 5, {Tone});
    Btn(1)->DropCart(Btn(0));
    EXPECT_FALSE(Fr->PreparePopup(0));
    EXPECT_TRUE(CP()->Item(5)->FN().isEmpty());
    EXPECT_EQ(CP()->Item(0)->Title(), "A");
    // One box for each of the four refused actions: files, tracks, a cart swap and the menu.
    EXPECT_EQ(Boxes.size(), 4);

    // Removes the first restriction along with its user, so that only the missing playback
    // permission can hold back the click that follows.
    UAC::Users()->Clear();
    RestrictUser(ucPlayback);
    Btn(0)->Click();
    EXPECT_FALSE(Btn(0)->Playing());
    EXPECT_EQ(Btn(0)->Player(), nullptr);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Btn(0)->State() == cbsNormal; }));
}

// --- Dialogs ---------------------------------------------------------------------------------------

TEST_F(CartWall, EditDialogWritesOnOkOnly)
{
    Fill(0, Tone, "Old");
    Profile.CartCustomColors = "#102030\n#405060";
    {
        TfrmEditCart dlg(CP()->Item(0), Fr.get());
        EXPECT_EQ(dlg.Edit1->currentText(), Tone);
        // The list has four fixed entries and the cart's own name is only the current text, not an
        // entry.
        EXPECT_EQ(dlg.Edit1->count(), 4);
        EXPECT_EQ(dlg.Edit1->itemText(3), "Stop cartwall");
        EXPECT_EQ(dlg.tbVol->value(), 100);
        dlg.Edit2->setText("New");
        dlg.reject();
    }
    EXPECT_EQ(CP()->Item(0)->Title(), "Old");
    EXPECT_EQ(Profile.CartCustomColors, "#102030\n#405060");

    const QString other = MakeTone(Dir.path(), "other.wav", 880, 1.5);
    // Stands in for the colour dialog, which would otherwise wait for input. Returning true means
    // a colour was chosen.
    CartMachineHooks().PickColor = [](QWidget*, QColor& c) {
        c = QColor(0x11, 0x22, 0x33);
        return true;
    };
    {
        TfrmEditCart dlg(CP()->Item(0), Fr.get());
        dlg.Edit1->setEditText(other);
        dlg.Edit2->setText("New");
        dlg.tbVol->setValue(60);
        dlg.PickBackColor();
        dlg.accept();
    }
    EXPECT_EQ(CP()->Item(0)->FN(), other);
    EXPECT_EQ(CP()->Item(0)->Title(), "New");
    EXPECT_EQ(CP()->Item(0)->Volume(), 60);
    // Checked with no pumping, so the length of the new 1.5 s file must already be set when
    // accept() returns, unlike the lengths of dropped files.
    EXPECT_EQ(CP()->Item(0)->Len(), 1500);
    EXPECT_EQ(CP()->Item(0)->GetColor(), RGBColor(0x11, 0x22, 0x33));
    EXPECT_EQ(Btn(0)->BackColor(), RGBColor(0x11, 0x22, 0x33));

    {
        TfrmEditCart dlg(CP()->Item(0), Fr.get());
        dlg.Edit1->setEditText(QString());
        dlg.accept();
    }
    EXPECT_EQ(Btn(0)->State(), cbsDisabled);
}

TEST_F(CartWall, EditDialogListEntries)
{
    Fill(0, Tone);
    // Answers for the entries that need more input. Returning false means cancelled, and the text
    // put into t is then ignored.
    TfrmEditCart::SpecialItemEditor() = [](int i, QString& t) {
        t = QStringList{"saytime=1", "TTS=hello", "teaser"}.value(i);
        return i != 1;
    };
    TfrmEditCart dlg(CP()->Item(0), Fr.get());
    // After "saytime=1" the cancelled entry 1 brings back the cart's own name, not the text chosen
    // before. Entry 3 shows "stopall" although the editor has no text for index 3.
    const QString expected[] = {"saytime=1", Tone, "teaser", "stopall"}; // TTS cancelled keeps the name
    for (int i = 0; i < 4; ++i) {
        dlg.ListEntryChosen(i);
        EXPECT_EQ(dlg.Edit1->currentText(), expected[i]) << i;
    }
    // The editor is static and shared by every dialog, so it has to be emptied before another test
    // opens one.
    TfrmEditCart::SpecialItemEditor() = {};
}

TEST_F(CartWall, ResizeDialogAppliesOnOk)
{
    Fill(0, Tone, "Kept");
    // The callback runs in place of the modal loop: it fills in the fields and returns the
    // dialog's result. Edit1 holds the columns and Edit2 the rows.
    ResizeCartGrid(CP(), [](TResizeCartFrm* d) {
        EXPECT_EQ(d->Edit1->value(), 5);
        EXPECT_EQ(d->Edit1->maximum(), 20);
        d->Edit1->setValue(7);
        d->Edit2->setValue(2);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(CP()->ColCount(), 7);
    EXPECT_EQ(CP()->RowCount(), 2);
    EXPECT_EQ(CP()->Item(0)->Title(), "Kept");
    // A rejected dialog must leave the grid alone even though its column field was changed to 3.
    ResizeCartGrid(CP(), [](TResizeCartFrm* d) {
        d->Edit1->setValue(3);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(CP()->ColCount(), 7);
}

// --- Zones ------------------------------------------------------------------------------------------

TEST_F(CartWall, ZoneCartWallsRoundTripAndRefuseBadGrids)
{
    TPlaylistTabs tabs;
    tabs.Add()->TabType = 0;
    tabs.Add()->TabType = 2;
    TQVPageControl2 pages;
    pages.AddTab();
    // The frame is a child of the page, so it is destroyed with pages and must not be deleted
    // here.
    auto* fr = new TCartMachineFr(pages.AddTab());
    fr->Init();
    fr->CP->SetSize(4, 2);
    fr->CP->Item(3)->SetFN(Tone);
    fr->CP->SetHotKeyBase(2);
    fr->CP->OneAtATime = true;
    TCartPanelSet set;
    SaveZoneCartWalls(&tabs, &pages, &set);
    // The set gets an entry for each tab, also for the one without a cart wall, so an entry's
    // index equals its tab's index. The wall on tab 1 is therefore item 1.
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetItem(1)->Cols, 4);
    EXPECT_EQ(set.GetItem(1)->HotKeyBase, 2);

    // Grid and key base are changed so that the load has something to put back.
    fr->CP->SetSize(5, 5);
    fr->CP->SetHotKeyBase(0);
    LoadZoneCartWalls(&tabs, &pages, &set);
    EXPECT_EQ(fr->CP->ColCount(), 4);
    EXPECT_EQ(fr->CP->Item(3)->FN(), Tone);
    EXPECT_EQ(fr->CP->HotKeyBase(), 2);
    EXPECT_TRUE(fr->CP->OneAtATime);

    // A stored grid with zero columns is refused: the panel keeps its 3 x 3 grid and the reason
    // goes to the log, with no exception thrown.
    set.GetItem(1)->Cols = 0;
    fr->CP->SetSize(3, 3);
    LoadZoneCartWalls(&tabs, &pages, &set);
    EXPECT_EQ(fr->CP->ColCount(), 3);
    const QStringList log = LogEvents();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.contains("outside 1..20"); }));

    Profile.GetCartWallFont()->Name = "DejaVu Serif";
    ChangeZoneCartFonts(&pages);
    EXPECT_EQ(fr->CP->CartFont().family(), "DejaVu Serif");
}

// --- Screens ---------------------------------------------------------------------------------------

TEST_F(CartWall, Screens)
{
    // Draws the wall on a light and a dark window. The colour is set before the frame is built, so
    // the frame starts with it. These pictures are for looking at; the test makes no checks of its
    // own.
    for (TColor window : {TColor(0xFFFFFF), TColor(0x202020)}) {
        Profile.WindowColor = window;
        TCartMachineFr fr;
        fr.resize(520, 360);
        fr.Init();
        fr.CP->SetSize(4, 3);
        fr.SetFont(QFont("DejaVu Sans", 9));
        const char* titles[] = {"Station ID", "Jingle long title that wraps", "Sweeper", "Bed"};
        for (int i = 0; i < 4; ++i) {
            fr.CP->Item(i)->SetFN(Tone);
            fr.CP->Item(i)->SetTitle(titles[i]);
            fr.CP->Item(i)->SetLen(2000);
        }
        fr.CP->Item(2)->SetColor(0xF0B060);
        fr.CP->Item(5)->SetFN(Dir.path() + "/missing.wav");
        fr.CP->Item(5)->SetTitle("Missing");
        fr.show();
        fr.CP->Button(1)->Click();
        // Moves the playing cart on by 400 ms and refreshes its button, so the picture shows
        // progress part of the way.
        Pull(400);
        fr.CP->Button(1)->TimerTick();
        fr.CP->Button(5)->Click();
        SaveScreen(fr, window == 0xFFFFFF ? "cart_wall" : "cart_wall_dark");
        fr.CP->Button(1)->Click();
    }
    Fill(0, Tone, "Tone");
    Fr->PreparePopup(0);
    // popup() returns at once, where exec() would block the test; the short pump gives the menu
    // time to be drawn.
    Fr->PopupMenu1->popup(Fr->mapToGlobal(QPoint(40, 40)));
    TestUtil::Pump(50);
    SaveScreen(*Fr, "cart_machine");
    SaveScreen(*Fr->PopupMenu1, "cart_machine_menu");
    Fr->PopupMenu1->hide();
    {
        TfrmEditCart dlg(CP()->Item(0), Fr.get());
        dlg.show();
        SaveScreen(dlg, "edit_cart");
    }
    {
        TResizeCartFrm dlg;
        dlg.show();
        SaveScreen(dlg, "resize_cart");
    }
}

// On the Cart output's own device (the ALSA file device): a cart of Volume 50 sounds at
// the level of the same cart at Volume 100 times the gains the preamp gives the two.
TEST_F(CartWall, TheCartOutputCarriesTheCartVolume)
{
    if (!TestUtil::InChildWithAlsa())
        return;
    SetDeviceLister(nullptr);
    Out(orCart)->DeviceID = "ALSA|default"; // writes what it plays to tone.raw
    Out(orCart)->DeviceName2 = "default";
    Out(orCart)->DevType = odRegular;
    const QString tone = MakeTone(Dir.path(), "level.wav", 440, 0.6);
    for (int i : {0, 1}) {
        Fill(i, tone);
        CP()->Item(i)->SetVolume(i == 0 ? 100 : 50);
    }
    // The carts run one after the other, each until its natural end, so the recording holds two
    // separate bursts in a known order. The output's own device drives the sound here, so Pull is
    // not needed.
    for (int i : {0, 1}) {
        Btn(i)->Click();
        ASSERT_TRUE(Btn(i)->Playing());
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return Btn(i)->State() == cbsNormal; }, 10000));
    }
    // Both bursts (the second at half level) written out.
    constexpr size_t Played = 2 * 28800 * 97 / 100; // both, but for the frames near a zero crossing
    TestUtil::TLoudSound bursts(TestUtil::TestAlsaDir() + "/tone.raw", 30);
    ASSERT_TRUE(bursts.WaitForLoud(Played)) << "frames " << bursts.FramesRead();
    // The two bursts of 0.6 s one after the other, each measured by its peak away from its edges.
    const std::vector<int16_t>& sound = bursts.Sound();
    QList<double> peaks;
    for (size_t start : {size_t(0), size_t(28800)}) {
        int peak = 0;
        // Leaves out 2400 frames, 50 ms, at both ends of each 28800-frame burst, so a small shift
        // or a soft edge does not affect the peak. The last index read is 55199, below the 55872
        // frames waited for.
        for (size_t k = start + 2400; k < start + 28800 - 2400; ++k)
            peak = std::max(peak, std::abs(int(sound[k])));
        peaks << peak;
    }
    TPreampValues full, half;
    half.SetValue(TPreampValues::Volume, 50);
    // Volume 50 need not mean half the amplitude, so the expected difference is worked out from
    // the preamp's own multipliers and compared in decibels, with a tolerance of 0.1.
    const double expectedDb = 20 * std::log10(half.GetSampleMultiplier() / full.GetSampleMultiplier());
    EXPECT_NEAR(20 * std::log10(peaks[1] / peaks[0]), expectedDb, 0.1);
}

// Rows dragged from the playlist or search views arrive as their files, at the cell under
// the drop point.
TEST_F(CartWall, TracksDroppedFromAViewFillTheCellUnderThePoint)
{
    const QString a = MakeTone(Dir.path(), "ta.wav", 300, 0.3), b = MakeTone(Dir.path(), "tb.wav", 400, 0.3);
    // The drop event keeps only a pointer to this data, so it has to live until the handler has
    // run.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    const QPointF at = Btn(12)->geometry().center();
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    // The source of a Qt drop is only set by a running drag, so the frame's handler is
    // driven the way CartHandleDrop calls it.
    CP()->DropCellIdx = CP()->CellIdxAt(at);
    CP()->OnDragDrop(CP(), &drop);
    CP()->DropCellIdx = -1;
    EXPECT_EQ(CP()->Item(12)->FN(), a);
    EXPECT_EQ(CP()->Item(13)->FN(), b);
}
