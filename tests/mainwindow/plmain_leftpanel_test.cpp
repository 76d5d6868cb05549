// The window as shown: the left panel's tabs and panes, the band's slot shares, the tab
// strip and status bar widths measured on show, and a dark style reaching the lists.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

#include "audio/frm_dspmanager.h"
#include "audio/frm_video.h"
#include "audio/thrd_vis.h"
#include "controls/nowplayingbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "library/fr_search.h"
#include "library/qvtagslist.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain_tabs.h"
#include "platform/sound/sound.h"
#include "playout/sv_mainplayer.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler.h"
#include "playout/sv_relay.h"

#include <QAction>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

namespace {

// Tests that measure or grab pixels call Show; those that check only state call Start and leave
// the window unshown.
class ShownWindow : public MainWindowFixture
{
protected:
    // ABeforeShow runs after Start and before the first layout, so a test can change the profile
    // in time for the widths measured on show. The fixed 1300 x 760 size keeps those widths
    // comparable between runs, and the pump gives the event loop time to deliver the show and
    // layout events.
    void Show(const std::function<void()>& ABeforeShow = {})
    {
        Start();
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (ABeforeShow)
            ABeforeShow();
        Form->resize(1300, 760);
        Form->show();
        TestUtil::Pump(50);
    }
};

TEST_F(ShownWindow, LeftTabsShowTheirPanesAndTheMenuFocusesThem)
{
    Show();
    // The pointers are asserted, not merely expected, because a null one would be dereferenced
    // further down.
    ASSERT_NE(Form->LeftPanel().tsLeft, nullptr);
    ASSERT_EQ(Form->LeftPanel().tsLeft->count(), 4);
    ASSERT_NE(Form->LeftPanel().LeftSearch, nullptr);
    ASSERT_NE(Form->LeftPanel().LeftScheduler, nullptr);
    ASSERT_NE(Form->LeftPanel().LeftFileExplorer, nullptr);
    ASSERT_NE(Form->DSPChainFrame, nullptr);
    EXPECT_EQ(Form->DSPChainFrame->DSPList(), PlayerIni()->GetDSPList()) << "the FX page shows the main chain";
    // Page 3 has to be the DSP panel itself: the strip, the menu array and the pages share one
    // index, and the test later picks 3 on the strip and expects this panel.
    EXPECT_EQ(Form->LeftPanel().PageControl1->widget(3), Form->pnDSP);

    // Started from the menu, one trigger must move the page, the strip and the stored index
    // together and put the keyboard focus in the search box.
    Form->LeftPanel().mnLeftTabs[1]->trigger();
    EXPECT_EQ(Form->LeftPanel().PageControl1->currentIndex(), 1);
    EXPECT_EQ(Form->LeftPanel().tsLeft->currentIndex(), 1);
    EXPECT_EQ(MainProfile()->LeftTabIdx, 1);
    EXPECT_TRUE(Form->LeftPanel().LeftSearch->SearchEdit()->hasFocus());
    // The same link is tried from the other end: a change on the strip must reach the page, the
    // menu's check mark and the profile.
    Form->LeftPanel().tsLeft->setCurrentIndex(3);
    EXPECT_EQ(Form->LeftPanel().PageControl1->currentWidget(), Form->pnDSP);
    EXPECT_TRUE(Form->LeftPanel().mnLeftTabs[3]->isChecked()) << "the View menu follows the strip";
    EXPECT_EQ(MainProfile()->LeftTabIdx, 3);
    // A stored tab outside the strip shows the first.
    MainProfile()->LeftTabIdx = 9;
    // The page still stands at 3 here and the valid indexes are 0 to 3, so ending on 0 shows that
    // the stored 9 was replaced and not just ignored.
    Form->LeftPanel().LoadLeftPanes();
    EXPECT_EQ(Form->LeftPanel().PageControl1->currentIndex(), 0);
}

TEST_F(ShownWindow, WidthsAreMeasuredOnceTheWindowShows)
{
    // The profile's first-run shares (1.65 each) would leave the outer slots their captions only.
    Show([] { MainProfile()->NPPanelProp0 = MainProfile()->NPPanelProp1 = 1.6499998092651367; });
    // Panel15's width is the whole that the slots are measured against: if it were 1000 pixels
    // wide, each outer label would need at least 200.
    const int a = Form->Band().Panel15->width();
    EXPECT_GE(Form->Band().lbLastPlayed->width(), a / 5);
    EXPECT_GE(Form->Band().lNextTrack->width(), a / 5);
    EXPECT_GT(Form->Band().NPBar->width(), Form->Band().lbLastPlayed->width());

    // Tabs that fit leave no room for scroll arrows, and the add button follows the last tab.
    QTabBar* strip = Form->tsPlaylist;
    // QRect::right() is the last pixel inside the rectangle, not the one after it. Tabs covering 0
    // to 99 give 99 and need a strip of 100, hence the + 1 in the check below.
    const int last = strip->tabRect(strip->count() - 1).right();
    EXPECT_GE(strip->width(), last + 1);
    // Adding strip->x() turns the tab's position inside the strip into the coordinates that the
    // button's x() uses, so the difference is the gap between them.
    EXPECT_LE(Form->btAddTab->x() - (strip->x() + last), 8);

    // Panels whose texts were set before the bar existed fit their texts.
    for (int i = 0; i < Form->StatusBar().StatusBar1->PanelCount(); ++i) {
        // Hidden panels, empty ones and those that do not fit their content are passed over, since
        // their text sets no lower limit on the width.
        TwmxStatusPanel* p = Form->StatusBar().StatusBar1->Panel(i);
        if (p->Visible() && !p->Text().isEmpty() && p->FitToContent()) {
            EXPECT_GE(p->MinWidth(), Form->StatusBar().StatusBar1->fontMetrics().horizontalAdvance(p->Text())) << i;
        }
    }
}

TEST_F(ShownWindow, ADarkStyleReachesThePlaylistAndTheLabels)
{
    // The order counts: the styles are copied before the window starts, ApplyStyle changes the
    // profile, and UpdateInterfaceFromProfile carries that to the controls. The pump then lets
    // them repaint before the grab.
    CopyStyles();
    Show();
    TProfileStd* prof = MainProfile();
    prof->ApplyStyle("Dark");
    Form->UpdateInterfaceFromProfile(true);
    TestUtil::Pump(50);
    auto* view = dynamic_cast<TPlaylistFr*>(Form->ProfileWindow().PlaylistTabFrame(0));
    ASSERT_NE(view, nullptr);
    // The pixel is read from the rendered viewport, halfway across and 4 pixels above the bottom,
    // where a short list has no rows and shows its background.
    const QImage list = view->Tree()->viewport()->grab().toImage();
    EXPECT_EQ(list.pixelColor(list.width() / 2, list.height() - 4).rgb(),
              ColorToQColor(prof->PlaylistBg).rgb());
    // Labels below the window's splitters keep the window font's colour.
    EXPECT_EQ(Form->Band().Label11->palette().color(QPalette::WindowText).rgb(),
              ColorToQColor(prof->GetWindowFont()->Color).rgb());
    auto* gap = Form->findChild<QToolButton*>("btnGapKiller");
    ASSERT_NE(gap, nullptr);
    // The label was checked against the window font just above, so matching the label ties the
    // button to the same colour.
    EXPECT_EQ(gap->palette().color(QPalette::ButtonText).rgb(), Form->Band().Label11->palette().color(QPalette::WindowText).rgb());
}

TEST_F(ShownWindow, AnAudioTrackHidesTheVideoWindowWhenTheSettingsSaySo)
{
    Start();
    TStandInFrame* f = AddStandInTab("Video");
    // Row 0 becomes the audio track and row 1 the video; the cases below refer to them by these
    // positions.
    for (const char* name : {"/music/song.mp3", "/music/clip.mkv"}) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QString::fromLatin1(name);
        f->Pl.AddItem(std::move(item));
    }
    // PlaybackEvent receives nothing but the event code, so the track can reach it only through
    // the controller's current playlist.
    Controller()->SetCurrentPlaylist(&f->Pl);
    TVideoWindowFrm* video = TVideoWindowFrm::Instance();
    // The destructor frees the video window on every way out of the test, so the instance does not
    // live on into the next one.
    struct TFree
    {
        ~TFree() { TVideoWindowFrm::FreeInstance(); }
    } free;
    // Neither condition is enough alone: audio with the setting off stays visible, video with the
    // setting on stays visible, and only audio with the setting on hides the window.
    const struct
    {
        int Row;
        bool Hide, Hidden;
    } cases[] = {{0, false, false}, {1, true, false}, {0, true, true}};
    for (const auto& c : cases) {
        // Shown afresh in each round, so a hidden window can only be the result of this round's
        // event.
        video->show();
        PlayerIni()->HideVideoWindowOnAudioTrack = c.Hide;
        f->Pl.SetCurrentTrack(f->Pl[c.Row]);
        Form->PlaybackEvent(plnAfterPlay);
        EXPECT_EQ(video->isHidden(), c.Hidden) << c.Row << " " << c.Hide;
    }
}

TEST_F(ShownWindow, TabSizeReachesEveryStrip)
{
    Show();
    MainProfile()->TabSize = 40;
    Form->ApplyTabHeights();
    // The layouts settle over several turns of the loop.
    TestUtil::PumpUntil([&] {
        // The strips are looked up again on each turn, and one strip of another height keeps the
        // wait going.
        for (TPlaylistTabStrip* s : Form->findChildren<TPlaylistTabStrip*>())
            if (s->height() != 40)
                return false;
        // The pages must have moved too: with the strip at y = 30 they have to start at 70 or
        // lower.
        return Form->LeftPanel().tsLeft->height() == 40 && Form->pcPlaylist->y() >= Form->tsPlaylist->y() + 40;
    });
    // The wait itself reports nothing here. If it runs out, these checks show which strip has the
    // wrong height.
    EXPECT_EQ(Form->LeftPanel().tsLeft->height(), 40);
    for (TPlaylistTabStrip* s : Form->findChildren<TPlaylistTabStrip*>())
        EXPECT_EQ(s->height(), 40) << s->objectName().toStdString();
    const int below = Form->pcPlaylist->y();
    EXPECT_GE(below, Form->tsPlaylist->y() + 40) << "the pages move below the taller strip";
}

TEST_F(ShownWindow, TheMeterTypeReachesTheMeterThread)
{
    Start();
    // The meter thread can be switched off in the settings, in which case VisTimer() is null.
    ASSERT_NE(VisTimer(), nullptr);
    Form->Transport().SetLevelMeterType(true);
    EXPECT_TRUE(MainProfile()->LevelMeterRMS);
    // The argument equals the value expected back, so the check does not itself change the flag.
    EXPECT_EQ(VisTimer()->ExchangeRMS(1), 1) << "RMS reached the thread";
    Form->Transport().SetLevelMeterType(false);
    EXPECT_EQ(VisTimer()->ExchangeRMS(0), 0) << "Peak reached the thread";
}

TEST_F(ShownWindow, TheDtmfPanelFollowsTheCheckerAndItsSource)
{
    Start();
    // With the timer stopped, its ticks cannot fall between setting up a case and checking it.
    Form->Timers().maintimer->stop();
    // The panel shows only when an event uses DTMF and there is something to tell: no checker
    // running gives the error, and a running one shows its state for source 1 but not for 0 or 2.
    // A null Text leaves the text unchecked.
    const struct
    {
        bool Events, Running;
        int Source;
        bool Visible;
        const char* Text;
    } cases[] = {{false, false, 0, false, nullptr},
                 {true, false, 0, true, "DTMF: error"},
                 {true, true, 0, false, nullptr},
                 {true, true, 2, false, nullptr},
                 {true, true, 1, true, "DTMF: connecting"}};
    for (const auto& c : cases) {
        // Each round holds exactly one event, so c.Events alone decides whether DTMF is wanted.
        SchedulerEvents().Clear();
        auto e = std::make_unique<TSchedule>();
        e->TaskName = "Jingle on tone";
        e->DTMFOn = c.Events;
        SchedulerEvents().Add(std::move(e));
        PlayerIni()->DTMFSource = c.Source;
        UpdateDTMFChecker();
        StopDTMFChecker(); // the case decides whether one runs
        // The push stream is passed along with the function that frees it, so the test does not
        // free the handle itself.
        if (c.Running)
            StartDTMFChecker(SndStreamCreatePush(44100, 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE), QString(),
                             [](TSndHandle AChan) { SndStreamFree(AChan); });
        Form->UpdateTimeLabels();
        TwmxStatusPanel* p = Form->StatusBar().StatusBar1->Panel(3);
        EXPECT_EQ(p->Visible(), c.Visible) << c.Events << c.Running << c.Source;
        if (c.Text) {
            EXPECT_EQ(p->Text(), QString::fromLatin1(c.Text));
        }
        if (c.Source == 1 && c.Running) {
            EXPECT_EQ(p->Hint(), GetDTMFSourceStatus()) << "a stream's status is the hint";
        }
        StopDTMFChecker();
    }
    // The event list and the checker outlive the window, so the list is emptied and the checker
    // brought into line with it before the test ends.
    SchedulerEvents().Clear();
    UpdateDTMFChecker();
}

TEST_F(ShownWindow, TheRelayLabelOffersStopRelaying)
{
    Start();
    ASSERT_NE(Form->Band().mnStopRelaying, nullptr);
    // Both checks are needed: under ActionsContextMenu Qt builds the popup from the widget's own
    // actions, so either one without the other would offer no menu entry.
    EXPECT_TRUE(Form->Band().lbRelayStatus->actions().contains(Form->Band().mnStopRelaying));
    EXPECT_EQ(Form->Band().lbRelayStatus->contextMenuPolicy(), Qt::ActionsContextMenu);
    Form->Band().mnStopRelaying->trigger(); // no relay running: nothing to stop, nothing breaks
    EXPECT_FALSE(RelayIsActive());
}

} // namespace

namespace {

TEST_F(ShownWindow, SearchPanesTakeTheListColourOnADarkStyle)
{
    CopyStyles();
    Show();
    // With no panes the loop below would run zero times and pass without checking a single one.
    ASSERT_FALSE(TSearchFr::Panes().isEmpty());
    TProfileStd* prof = MainProfile();
    prof->ApplyStyle("Dark");
    Form->UpdateInterfaceFromProfile(true);
    Form->LeftPanel().mnLeftTabs[1]->trigger();
    TestUtil::Pump(50);
    // The label list, the search box and the result list on the lists' colour: no white
    // strip on a dark pane.
    const QRgb lists = ColorToQColor(prof->ListsColor).rgb();
    for (TSearchFr* pane : TSearchFr::Panes()) {
        // One pixel from the left edge and halfway down, the sample falls on the background ahead
        // of the label texts.
        const QImage tags = pane->TagsList()->grab().toImage();
        EXPECT_EQ(tags.pixelColor(1, tags.height() / 2).rgb(), lists);
    }
    // No search has been entered yet, so the middle of the result list is expected to be plain
    // background.
    const QImage list = Form->LeftPanel().LeftSearch->Tree()->viewport()->grab().toImage();
    EXPECT_EQ(list.pixelColor(list.width() / 2, list.height() / 2).rgb(), lists);
    EXPECT_EQ(Form->LeftPanel().LeftSearch->SearchEdit()->palette().color(QPalette::Base).rgb(), lists);
    // Their texts in the window font's colour, readable on it.
    const QRgb text = ColorToQColor(prof->GetWindowFont()->Color).rgb();
    EXPECT_EQ(Form->LeftPanel().LeftSearch->SearchEdit()->palette().color(QPalette::Text).rgb(), text);
    EXPECT_EQ(Form->LeftPanel().LeftSearch->Tree()->palette().color(QPalette::Text).rgb(), text);
    // Typed only after the colour checks, to give the saved picture some text to show.
    Form->LeftPanel().LeftSearch->SearchEdit()->setText("Morning show");
    SaveScreen(*Form->LeftPanel().LeftSearch, "search_pane_dark");
}

} // namespace
