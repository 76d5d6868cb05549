// The profile's look on the window: the luminance rules, fonts, clock colour, icon set,
// button styles; and pictures of the window in the four built-in styles.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include "controls/nowplayingbar.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvvirtualtrees.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_collections.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "library/fr_search.h"
#include "mainwindow/fr_playlist.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// Each test starts the window itself, through StartQuiet, then changes fields of the main profile
// and calls an update method to carry them to the window. Changing a field alone shows nothing, so
// the update has to come before the checks.
class Appearance : public MainWindowFixture
{
protected:
    // Runs all start-up stages first, because the timers stopped here belong to the started
    // window. With them stopped, nothing refreshes the time labels or flashes an event behind the
    // test's back. A test that needs such a refresh calls the handler or update method itself.
    void StartQuiet()
    {
        Start();
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
    }
};

} // namespace

// Pins down which side of the limit 100 belongs to, for rules that compare differently. At 100 the
// level frame already follows the light rule (-0.75), while the meter's intensity (90) and the
// bar's ground (0.5) still follow the dark one.
TEST_F(Appearance, LuminanceOfExactly100)
{
    StartQuiet();
    TProfileStd* prof = MainProfile();
    prof->WindowColor = RGBColor(100, 100, 100);
    // The checks below mean something only if this grey sits on the limit itself, so a change in
    // the luminance formula stops the test here.
    ASSERT_DOUBLE_EQ(ColorLuminance(prof->WindowColor), 100);
    Form->UpdateInterfaceFromProfile(true);
    // Light for the centre meter's level frame, dark for the rest.
    EXPECT_EQ(Form->Transport().LevelMeterR->LevelFrameColor, ChangeColorBrightness(prof->WindowColor, -0.75));
    EXPECT_EQ(Form->Transport().LevelMeterR->BackgroundLevelIntensity, 90);
    EXPECT_EQ(Form->Band().NowPlayingBar1->BackColor, ChangeColorBrightness(prof->WindowColor, 0.5));
    // The bar's frame has the same colour as its ground, so no outline shows.
    EXPECT_EQ(Form->Band().NowPlayingBar1->FrameColor, Form->Band().NowPlayingBar1->BackColor);
    // One step darker: dark everywhere.
    prof->WindowColor = RGBColor(99, 99, 99);
    Form->UpdateInterfaceFromProfile(true);
    // From 100 down to 99 only the frame's factor changes side, from -0.75 to -0.2.
    EXPECT_EQ(Form->Transport().LevelMeterR->LevelFrameColor, ChangeColorBrightness(prof->WindowColor, -0.2));
    // Light: intensity 140, the clock panel only slightly brighter.
    prof->WindowColor = RGBColor(240, 240, 240);
    Form->UpdateInterfaceFromProfile(true);
    EXPECT_EQ(Form->Transport().LevelMeterR->BackgroundLevelIntensity, 140);
    EXPECT_EQ(Form->Band().NowPlayingBar1->BackColor, ChangeColorBrightness(prof->WindowColor, 0.075));
}

// The tab strip's font has a lower bound: 8 points become 9, while 10 points stay 10. A negative
// height is the character height in pixels, so at 96 dots per inch 11 pixels make 11 * 72 / 96 =
// 8.25 points and 13 make 9.75.
TEST_F(Appearance, FontsClockColourAndIconSet)
{
    StartQuiet();
    TProfileStd* prof = MainProfile();
    prof->GetWindowFont()->Height = -11; // 8 points
    Form->Appearance().ChangeMainWindowFont(false);
    EXPECT_EQ(Form->tsPlaylist->font().pointSize(), 9);
    prof->GetWindowFont()->Height = -13; // 10 points
    Form->Appearance().ChangeMainWindowFont(false);
    EXPECT_EQ(Form->tsPlaylist->font().pointSize(), 10);

    // A clock colour of 0 means none of its own: the label takes the window font's colour, also
    // when that colour changes later. Any other value, as in the next step, wins over the font.
    prof->ClockFontColor = 0;
    Form->UpdateInterfaceFromProfile(false);
    prof->GetWindowFont()->Color = RGBColor(200, 210, 220);
    Form->UpdateInterfaceFromProfile(false);
    EXPECT_EQ(Form->Band().lbTimeDisplay->palette().color(QPalette::WindowText), QColor(200, 210, 220))
        << "the style's label colour";
    prof->ClockFontColor = RGBColor(1, 2, 3);
    Form->UpdateInterfaceFromProfile(false);
    EXPECT_EQ(Form->Band().lbTimeDisplay->palette().color(QPalette::WindowText), QColor(1, 2, 3));

    prof->IconSetIdx = 1;
    Form->UpdateInterfaceFromProfile(false);
    EXPECT_EQ(Form->Appearance().IconSet(), 1);
    // Set 1 is chosen before this unknown one, so the check tells keeping the current images apart
    // from falling back to set 0.
    prof->IconSetIdx = 2;
    Form->UpdateInterfaceFromProfile(false);
    EXPECT_EQ(Form->Appearance().IconSet(), 1) << "an unknown set leaves the images";

    // Every playlist view refreshes its look and takes the row height.
    TStandInFrame* f = AddStandInTab("A");
    prof->PlaylistItemSpacing = 4;
    Form->UpdateInterfaceFromProfile(false);
    EXPECT_TRUE(f->Calls.contains("UpdateProfileSettings"));
    EXPECT_TRUE(f->Calls.contains(QString("SetRowHeight %1").arg(Form->Appearance().PlaylistRowHeight())));
    // The spacing of 4 is added to the height of the text, so the row must come out higher than
    // the spacing alone.
    EXPECT_GT(Form->Appearance().PlaylistRowHeight(), 4);
}

// The button style names a folder below Style, and its style.ini decides whether the previous
// button is shown.
TEST_F(Appearance, CentreAlignedStylesShowThePreviousButton)
{
    StartQuiet();
    MainProfile()->PlaybackButtonStyle = "Centred";
    QDir().mkpath(Data + "Style/Centred");
    // The file has to be in place before LoadButtonStyles runs, which is when the style is read.
    TestUtil::WriteFile(Data + "Style/Centred/style.ini", "[Style]\nCenterAlign=1\nShiftCaption=0\n");
    Form->Appearance().LoadButtonStyles(false);
    // The window is not shown in this test, so isVisible would be false for both styles. isHidden
    // tells whether the button itself was hidden.
    EXPECT_FALSE(Form->Transport().btPrevTrack->isHidden());
    MainProfile()->PlaybackButtonStyle = "Missing"; // the Minimal style: not centred
    Form->Appearance().LoadButtonStyles(false);
    EXPECT_TRUE(Form->Transport().btPrevTrack->isHidden());
}

// Plays a generated tone, then saves the window in each style and panel mode, with an event bar,
// with the panel hidden, and the status bar alone. Most of the result is the pictures; the
// assertions only make sure that there is something to show.
TEST_F(Appearance, PicturesInTheFourStyles)
{
    TestUtil::StartApeTagging(Tmp.path());
    // ApplyStyle is later given only a style's name, so the style files have to be in the data
    // folder by then.
    CopyStyles();
    StartQuiet();
    const QString tone = Tmp.path() + "/Morning Show - Opening.flac";
    QString error;
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", tone}, &error))
        << error.toStdString();
    TPlaylistFrameBase* fr = Form->ProfileWindow().PlaylistTabFrame(0);
    ASSERT_NE(fr, nullptr);
    TPlaylistAddParams params;
    // The same tone is listed twice, so that a next track exists while the first one plays. At 30
    // seconds the tone lasts well beyond the pictures.
    TestUtil::WriteFile(Tmp.path() + "/show.m3u", (tone + "\n" + tone + "\n").toUtf8());
    fr->Playlist()->InsertTracks(Tmp.path() + "/show.m3u", params);
    MainProfile()->NPPanelProp0 = 0.24;
    MainProfile()->NPPanelProp1 = 0.28;
    Form->show();
    Form->resize(1280, 760);
    TestUtil::Pump(50);
    // Called once the window is shown and has its final size, so that the two proportions set
    // above are applied to the width seen in the pictures.
    Form->UpdateTopPanelProportions();
    Form->DoStartPlayback(0, 0);
    // The title arrives some time after playback has started, so the test waits for it. If it does
    // not come, the message gives the track count, the playback state and whether the tone file
    // exists.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Form->Band().NPBar->Title().isEmpty(); }))
        << fr->Playlist()->Count() << " " << Controller()->PlaybackState() << " " << QFile::exists(tone);
    // Lets the track run on a little, so that the counters in the pictures have moved from the
    // start.
    TestUtil::Pump(1200);
    TProfileStd* prof = MainProfile();
    for (const char* style : {"Flat", "Light", "Dark", "Black"}) {
        prof->ApplyStyle(style);
        Form->UpdateInterfaceFromProfile(true);
        // Mode 0 is the full panel and -1 the minimal one, which makes eight pictures for the four
        // styles, from main_window_flat_full to main_window_black_minimal.
        for (int mode : {0, -1}) {
            Form->Band().ApplyTopPanelMode(mode);
            // The main timer is stopped, so the counters and time labels are brought up to date by
            // hand before each picture.
            Form->Band().RefreshCounters();
            Form->UpdateTimeLabels();
            TestUtil::Pump(50);
            SaveScreen(*Form, QString("main_window_%1_%2").arg(QString(style).toLower(), mode == 0 ? "full" : "minimal"));
        }
    }
    // The upcoming-event bar over the next track.
    prof->ApplyStyle("Flat");
    Form->UpdateInterfaceFromProfile(true);
    Form->Band().ApplyTopPanelMode(0);
    prof->NowPlayingViewStyle = 0;
    SchedulerState().SetSchedulerOn(cbChecked);
    // The event's texts are set directly, so the bar shows the same name and remaining time on
    // every run, whatever the clock says.
    auto e = std::make_unique<TSchedule>();
    e->TaskName = "News at the top of the hour";
    e->Flashing = true;
    e->TimeToStart = "00:45";
    SchedulerEvents().Add(std::move(e));
    // The flash timer is stopped, so its ticks are made by hand. The loop ends on a tick that
    // leaves the label shown, since a picture taken in the other phase would lack the bar.
    do
        Form->Timers().ScheduleEventFlashTimer();
    while (Form->Band().lScheduleEvent->isHidden());
    Form->UpdateTimeLabels();
    TestUtil::Pump(50);
    SaveScreen(*Form, "main_window_event");
    // The event list and the scheduler's switch are reached through global functions and so
    // outlast this window. They are put back here, and one more tick lets the bar take notice
    // before the next pictures.
    SchedulerEvents().Clear();
    SchedulerState().SetSchedulerOn(cbUnchecked);
    Form->Timers().ScheduleEventFlashTimer();

    Form->Band().ApplyTopPanelMode(-2);
    TestUtil::Pump(50);
    SaveScreen(*Form, "main_window_hide");
    {
        TBroadcastLock lock; // the title thread reads it under the lock
        PlayerIni()->bEnableBroadcast = true;
    }
    Form->StatusBar().StatusBar1->Panel(2)->SetText("Current: |12|  Peak: |40|");
    Form->UpdateStatusBar();
    SaveScreen(*Form->StatusBar().StatusBar1, "main_window_statusbar");
    // Playback is stopped while the window and its playlist still exist, before TearDown closes
    // them.
    Form->Core()->DoStop(msNone, 0);
}

// The search and scheduler rows are the window font's height plus their spacing; the
// scheduler's columns keep their widths, both lists take the lists' colour.
TEST_F(Appearance, SearchAndSchedulerRowsTakeTheirSpacing)
{
    CopyStyles();
    StartQuiet();
    Form->resize(1300, 760);
    Form->show();
    ASSERT_NE(Form->LeftPanel().LeftScheduler, nullptr);
    ASSERT_NE(Form->LeftPanel().LeftSearch, nullptr);
    auto e = std::make_unique<TSchedule>();
    e->TaskName = "News";
    // The list takes ownership in the next step, so this plain pointer is kept to find the event's
    // row later. It is good only until the events are cleared at the end of the test.
    TSchedule* news = e.get();
    SchedulerEvents().Add(std::move(e));
    TSchedulerFr* scheduler = Form->LeftPanel().LeftScheduler;
    QTreeView* search = Form->LeftPanel().LeftSearch->Tree();
    TProfileStd* prof = MainProfile();
    prof->ApplyStyle("Dark");
    Form->UpdateInterfaceFromProfile(true);
    Form->LeftPanel().mnLeftTabs[1]->trigger(); // the search pane
    TestUtil::Pump(50);
    // The widths are taken after the style has been applied once, so any difference found later
    // comes from the change of spacing.
    QList<int> widths;
    for (int c = 0; c < scheduler->Tree()->header()->count(); ++c)
        widths << scheduler->Tree()->header()->sectionSize(c);
    const int text = QFontMetrics(TFontToQFont(*prof->GetWindowFont())).height();
    // In the first pair the scheduler has the larger spacing, in the second the search list, so a
    // mix-up of the two settings would show. The scheduler's 0 leaves rows of the bare text
    // height, which also proves that rows can shrink again.
    for (const auto& [sched, find] : {std::pair{9, 7}, std::pair{0, 2}}) {
        SCOPED_TRACE(sched);
        prof->SchedulerItemSpacing = sched;
        prof->SearchItemSpacing = find;
        Form->UpdateInterfaceFromProfile(true);
        TestUtil::Pump(50);
        ASSERT_GT(scheduler->Model->rowCount(), 0);
        EXPECT_EQ(scheduler->Tree()->visualRect(scheduler->Model->index(0, 0)).height(), text + ScaleForPPI(sched));
        // The search list has no result to measure, so its delegate is asked directly. An empty
        // option and index will do, because the height depends on the font and spacing and not on
        // a row.
        EXPECT_EQ(search->itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height(),
                  text + ScaleForPPI(find));
        QList<int> now;
        for (int c = 0; c < scheduler->Tree()->header()->count(); ++c)
            now << scheduler->Tree()->header()->sectionSize(c);
        EXPECT_EQ(now, widths);
        // With no results in the list, the pixel in the middle shows the ground and not a letter.
        const QImage list = search->viewport()->grab().toImage();
        EXPECT_EQ(list.pixelColor(list.width() / 2, list.height() / 2).rgb(),
                  ColorToQColor(prof->ListsColor).rgb());
    }
    Form->LeftPanel().mnLeftTabs[2]->trigger();
    TestUtil::Pump(50);
    // The scheduler's list, and its event rows of the window colours, on the lists' colour
    // with the window font's colour; switched off, the dark grey of a dark list.
    const QRgb lists = ColorToQColor(prof->ListsColor).rgb();
    // Grabs the list anew on each call and reads a pixel 4 above the lower edge, below the single
    // event's row, where only the ground is painted.
    auto ground = [&] {
        const QImage img = scheduler->Tree()->viewport()->grab().toImage();
        return img.pixelColor(img.width() / 2, img.height() - 4).rgb();
    };
    EXPECT_EQ(ground(), lists);
    const QModelIndex row = scheduler->Model->IndexOfEvent(news);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(scheduler->Model->data(row, Qt::BackgroundRole).value<QColor>().rgb(), lists);
    EXPECT_EQ(scheduler->Model->data(row, Qt::ForegroundRole).value<QColor>().rgb(),
              ColorToQColor(prof->GetWindowFont()->Color).rgb());
    SaveScreen(*scheduler, "scheduler_pane_dark");
    // Nothing but the switch is changed here: the list has to repaint its ground without another
    // update from the profile.
    SchedulerState().SetSchedulerOn(cbUnchecked);
    EXPECT_EQ(ground(), QColor(0x25, 0x25, 0x25).rgb());
    SchedulerState().SetSchedulerOn(cbChecked);
    SchedulerEvents().Clear();
}

// A dark style darkens what the window's palette draws: list headers, scroll bars, push
// buttons and tabs, also of the lists that once carried style sheets (the playlist and
// the log); a light style leaves the desktop's theme, also after a dark one.
TEST_F(Appearance, DarkStylesDarkenHeadersScrollBarsAndButtons)
{
    CopyStyles();
    StartQuiet();
    Form->resize(1280, 760);
    Form->show();
    // The loop below asserts that every part is visible, and the scheduler's parts are so only
    // while their pane is the chosen one.
    Form->LeftPanel().mnLeftTabs[2]->trigger(); // the scheduler pane
    auto* playlist = dynamic_cast<TPlaylistFr*>(Form->ProfileWindow().PlaylistTabFrame(0));
    ASSERT_NE(playlist, nullptr);
    TSchedulerFr* scheduler = Form->LeftPanel().LeftScheduler;
    ASSERT_NE(scheduler, nullptr);
    // With the default policy the bar disappears when the columns fit, and the visibility check
    // would then fail.
    playlist->Tree()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Form->tsPlaylist->SetHighlightedIndex(0);
    const QList<std::pair<const char*, QWidget*>> parts{
        {"playlist header", playlist->Tree()->header()},
        {"playlist scroll bar", playlist->Tree()->horizontalScrollBar()},
        {"log header", Form->lvReport->header()},
        {"scheduler header", scheduler->Tree()->header()},
        {"scheduler scroll bar", scheduler->Tree()->horizontalScrollBar()},
        {"scheduler button", scheduler->btsadd},
        {"broadcast button", Form->Transport().tbBroadcastOn},
        {"playlist tabs", Form->tsPlaylist},
    };
    // The mean grey of what the widget paints.
    const auto grey = [](QWidget* w) {
        // Grabbing paints the widget with its real style and palette, so this measures what the
        // user sees and not just which colours were set. Two pixels of grey 40 and 60 give 100 / 2
        // = 50; the lower bound of 1 keeps an empty image from dividing by zero.
        const QImage img = w->grab().toImage();
        qint64 sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                sum += qGray(img.pixel(x, y));
        return int(sum / std::max<qint64>(1, qint64(img.width()) * img.height()));
    };
    TProfileStd* prof = MainProfile();
    // The order matters: Light straight after Black shows that no dark palette is left behind, and
    // the last Dark shows that the way back works too. It also leaves the window dark for the
    // menu's picture after the loop.
    for (const char* style : {"Dark", "Black", "Light", "Flat", "Dark"}) {
        SCOPED_TRACE(style);
        prof->ApplyStyle(style);
        Form->UpdateInterfaceFromProfile(true);
        TestUtil::Pump(50);
        // A luminance of 100 itself counts as dark here. The limits of 110 and 170 below leave a
        // gap, so a part of middling grey, as from a half-applied palette, fails either way.
        const bool dark = ColorLuminance(prof->WindowColor) <= 100;
        for (const auto& [name, w] : parts) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(w->isVisible());
            if (dark)
                EXPECT_LT(grey(w), 110);
            else
                EXPECT_GT(grey(w), 170);
        }
        if (QString(style) == "Black")
            SaveScreen(*scheduler, "scheduler_pane_black");
        // The log's rows keep their height, which its delegate gives.
        ASSERT_GT(Form->lvReport->model()->rowCount(), 0);
        EXPECT_EQ(Form->lvReport->visualRect(Form->lvReport->model()->index(0, 0)).height(), Form->Appearance().LogRowHeight());
        // The log's menu, a window of its own, in the window's colours too.
        EXPECT_EQ(Form->Menus().pmReport->palette().color(QPalette::Window),
                  dark ? ColorToQColor(prof->WindowColor) : QApplication::palette().color(QPalette::Window));
        const QPalette header = playlist->Tree()->header()->palette();
        // The difference has a sign: the text must be the lighter of the two. Text of lightness
        // 220 on a button of 50 gives 170 and passes, while black text on the same button gives
        // -50 and fails.
        if (dark) {
            // Captions read on the dark ground, and the selection stays visible.
            EXPECT_GT(header.color(QPalette::ButtonText).lightness() - header.color(QPalette::Button).lightness(), 100);
            const QPalette list = scheduler->Tree()->palette();
            EXPECT_NE(list.color(QPalette::Highlight).rgb(), list.color(QPalette::Base).rgb());
            EXPECT_GT(list.color(QPalette::Disabled, QPalette::ButtonText).lightness(),
                      list.color(QPalette::Button).lightness());
        } else {
            // The header's button colour must be the application's own again, not merely some
            // light colour.
            EXPECT_EQ(header.color(QPalette::Button), QApplication::palette().color(QPalette::Button));
        }
    }
    // popup returns at once, where exec would wait for a choice, so the open menu can be pictured
    // and hidden again.
    Form->Menus().pmReport->popup(Form->mapToGlobal(QPoint(40, 40)));
    TestUtil::Pump(50);
    SaveScreen(*Form->Menus().pmReport, "log_menu_dark");
    Form->Menus().pmReport->hide();
}

// A long playlist caption keeps its tab within the strip's width limit, the bold
// highlighted one as well.
TEST_F(Appearance, LongTabCaptionsStayWithinTheLimit)
{
    StartQuiet();
    Form->resize(1280, 760);
    Form->show();
    Form->UpdateInterfaceFromProfile(true);
    const QString caption = "The long weekend breakfast show with all the news and the weather";
    Form->tsPlaylist->setTabText(0, caption);
    // The highlighted tab is drawn in bold, which needs more room for the same text, so this is
    // the harder case for the limit.
    Form->tsPlaylist->SetHighlightedIndex(0);
    TestUtil::Pump(50);
    EXPECT_LE(Form->tsPlaylist->tabRect(0).width(), ScaleForPPI(120));
    // The lower limit makes sure that the caption is shortened and not squeezed away: the tab
    // keeps more than half of the permitted width.
    EXPECT_GT(Form->tsPlaylist->tabRect(0).width(), ScaleForPPI(60));
}
