// The main tick's job schedule, its re-entry guard and error path; the upcoming-event
// flash; the status bar's panels, switches, owner-drawn runs and the caption.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_onair.h"

#include "controls/nowplayingbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_broadcast.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

namespace {

// Drives the main window's timer handlers by hand instead of letting the clock do it, so each test
// knows which tick it is on. StartQuiet opens the window, stops its two timers, zeroes the tick
// counter and swaps in a fake clock; the job hook then writes each job number to Jobs. A test sets
// the counter, calls the handler and compares that list, or reads the controls the handler
// changed. The scheduler's events and switch are shared state reached through free functions, so
// TearDown resets them before the base fixture goes.
class MainTick : public MainWindowFixture
{
protected:
    // The order matters: the timers stop before the counter is zeroed, and the fake clock is in
    // place before UpdateTimeLabels runs, so the once-a-second job measures from FakeTick and not
    // from real time.
    void StartQuiet()
    {
        Start();
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
        Form->Timers().SetMainTickCount(0); // the timer may have ticked while the window started
        Form->TickClock = [this] { return FakeTick; };
        Form->UpdateTimeLabels(); // the once-a-second job is not due until the clock moves
        Form->Timers().OnMainTickJob = [this](int AJob) { Jobs << AJob; };
    }
    void TearDown() override
    {
        SchedulerEvents().Clear();
        SchedulerState().SetSchedulerOn(cbUnchecked);
        MainWindowFixture::TearDown();
    }
    // Appends an event, so the first call gives Items(0), the next Items(1). The list owns the
    // event; the returned pointer is borrowed and dies with the list's entry.
    TSchedule* AddEvent(const QString& ATask, const QString& AFile, bool AFlashing)
    {
        auto e = std::make_unique<TSchedule>();
        e->TaskName = ATask;
        e->FileName = AFile;
        e->Flashing = AFlashing;
        // Taken before the move, which leaves e empty.
        TSchedule* raw = e.get();
        SchedulerEvents().Add(std::move(e));
        return raw;
    }

    int64_t FakeTick = 5000000;
    QList<int> Jobs;
};

} // namespace

TEST_F(MainTick, JobsByTheCounterInOrder)
{
    StartQuiet();
    // The tick adds one before testing the counter, so 599 runs tick 600. Job 1 is not due at 600,
    // though it is at 6000, and job 4 goes by the clock, which has not moved.
    Form->Timers().SetMainTickCount(599);
    Form->Timers().maintimerTimer();
    EXPECT_EQ(Jobs, (QList<int>{2, 3, 5, 6, 7, 8, 9, 10}));
    Jobs.clear();
    Form->Timers().SetMainTickCount(5999);
    FakeTick += 1000; // a second since the labels ran
    Form->Timers().maintimerTimer();
    EXPECT_EQ(Jobs, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Jobs.clear();
    Form->Timers().maintimerTimer(); // tick 6001: only the counters
    EXPECT_EQ(Jobs, QList<int>{10});
    // The counter is unsigned 32-bit: it wraps to 0, which every job divides.
    Jobs.clear();
    // Adding one to 0xFFFFFFFF gives 0. Job 4 is missing from the list because it depends on
    // elapsed time, and FakeTick has stood still since tick 6000.
    Form->Timers().SetMainTickCount(0xFFFFFFFFu);
    Form->Timers().maintimerTimer();
    EXPECT_EQ(Form->Timers().MainTickCount(), 0u);
    EXPECT_EQ(Jobs, (QList<int>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
}

TEST_F(MainTick, AModalLoopInsideAJobRunsNoNestedTick)
{
    StartQuiet();
    int nested = 0;
    Form->Timers().OnMainTickJob = [&](int AJob) {
        Jobs << AJob;
        // The order of the two tests counts: nested rises only for job 10. The first job 10 opens
        // the loop; if a nested tick did get through, its job 10 would be recorded and return here
        // instead of opening another loop.
        if (AJob != 10 || nested++ > 0)
            return;
        // A modal box's loop: the window's timer keeps firing inside it.
        QEventLoop loop;
        // At 5 ms the timer has room to fire many times in the 150 ms before the loop quits.
        Form->Timers().maintimer->setInterval(5);
        Form->Timers().maintimer->start();
        QTimer::singleShot(150, &loop, &QEventLoop::quit);
        loop.exec();
        Form->Timers().maintimer->stop();
    };
    Form->Timers().maintimerTimer();
    // One job 10 and a count of 1 show that firings inside the loop neither run jobs nor advance
    // the counter. They are dropped, not queued for later.
    EXPECT_EQ(Jobs, QList<int>{10});
    EXPECT_EQ(Form->Timers().MainTickCount(), 1u);
    EXPECT_FALSE(Form->Timers().MainTickRunning());
}

TEST_F(MainTick, AnErrorEndsTheTickAndTheNextRunsAll)
{
    StartQuiet();
    SetMessageBoxNonInteractive(true);
    Form->Timers().OnMainTickJob = [this](int AJob) {
        Jobs << AJob;
        // The job is recorded before the throw, so 5 is the last entry and jobs 6 to 10 of that
        // tick are skipped.
        if (AJob == 5 && Jobs.size() < 20)
            throw std::runtime_error("job five failed");
    };
    Form->Timers().SetMainTickCount(599);
    Form->Timers().maintimerTimer();
    EXPECT_EQ(Jobs, (QList<int>{2, 3, 5}));
    // The re-entry guard must be released on the error path as well; left set, it would turn away
    // the ticks that follow.
    EXPECT_FALSE(Form->Timers().MainTickRunning());
    EXPECT_TRUE(Boxes.join("\n").contains("job five failed"));
    Jobs.clear();
    Form->Timers().OnMainTickJob = [this](int AJob) { Jobs << AJob; };
    // The same counter value as before, so the full list can be compared with the one that was cut
    // short.
    Form->Timers().SetMainTickCount(599);
    Form->Timers().maintimerTimer();
    EXPECT_EQ(Jobs, (QList<int>{2, 3, 5, 6, 7, 8, 9, 10}));
}

TEST_F(MainTick, UpcomingEventFlash)
{
    StartQuiet();
    Form->Band().ApplyTopPanelMode(0);
    MainProfile()->NowPlayingViewStyle = 0;
    SchedulerState().SetSchedulerOn(cbChecked);
    AddEvent("", "/events/quiet.m3u", false);
    AddEvent("News at noon", "/events/news.m3u", true);
    AddEvent("Weather", "/events/weather.m3u", true);
    // Two events are flashing, and the title goes to the earlier one in the list, the news at
    // index 1. The unflagged event at index 0 is passed over.
    Form->Timers().ScheduleEventFlashTimer();
    // Kept instead of assumed: the test needs the second call to flip visibility, whichever phase
    // the first one landed on.
    const bool firstShown = Form->Band().lScheduleEvent->isVisibleTo(Form.get());
    EXPECT_EQ(Form->Band().lScheduleEvent->Title(), "Upcoming Event: News at noon");
    EXPECT_TRUE(Form->Band().lScheduleEventToStart->isVisibleTo(Form.get()));
    Form->Timers().ScheduleEventFlashTimer();
    EXPECT_NE(Form->Band().lScheduleEvent->isVisibleTo(Form.get()), firstShown) << "blinks every 750 ms";

    // Minimal mode: no prefix, no countdown.
    MainProfile()->NowPlayingViewStyle = -1;
    Form->Timers().ScheduleEventFlashTimer();
    EXPECT_EQ(Form->Band().lScheduleEvent->Title(), "News at noon");
    EXPECT_FALSE(Form->Band().lScheduleEventToStart->isVisibleTo(Form.get()));

    // A task without a name shows its file.
    SchedulerEvents().Items(1)->Flashing = false;
    SchedulerEvents().Items(2)->Flashing = false;
    SchedulerEvents().Items(0)->Flashing = true;
    Form->Timers().ScheduleEventFlashTimer();
    EXPECT_EQ(Form->Band().lScheduleEvent->Title(), "/events/quiet.m3u");

    // Scheduler off: the flags go and the bar is hidden on the next flash tick.
    SchedulerState().SetSchedulerOn(cbUnchecked);
    Form->Timers().ScheduleEventFlashTimer();
    EXPECT_FALSE(Form->Band().lScheduleEvent->isVisibleTo(Form.get()));
    EXPECT_FALSE(Form->Band().lScheduleEventToStart->isVisibleTo(Form.get()));
    EXPECT_FALSE(SchedulerEvents().Items(0)->Flashing);
}

TEST_F(MainTick, StatusPanelsAndSwitches)
{
    StartQuiet();
    TwmxStatusBar* bar = Form->StatusBar().StatusBar1;
    // An assertion, because the code below indexes panels up to 5.
    ASSERT_EQ(bar->PanelCount(), 7);
    // The listener panel follows broadcasting, whatever the counts.
    PlayerIni()->bEnableBroadcast = false;
    Form->UpdateStatusBar();
    EXPECT_FALSE(bar->Panel(2)->Visible());
    PlayerIni()->bEnableBroadcast = true;
    Form->UpdateStatusBar();
    EXPECT_TRUE(bar->Panel(2)->Visible());

    // The scheduler switch: third state shows as on; a double click makes it on, the next off.
    SchedulerState().SetSchedulerOn(cbGrayed);
    Form->UpdateStatusBar();
    EXPECT_EQ(bar->Panel(5)->ImageIndex(), 1);
    EXPECT_TRUE(bar->Panel(5)->Text().startsWith("Schedule: on")) << bar->Panel(5)->Text().toStdString();
    Form->StatusBar().StatusPanelDblClick(5);
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbChecked);
    Form->StatusBar().StatusPanelDblClick(5);
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbUnchecked);
    // There is no UpdateStatusBar call since the double click, and the main timer is stopped, so
    // the click itself has to refresh the panel.
    EXPECT_EQ(bar->Panel(5)->ImageIndex(), 0);

    // The silence detector switch.
    const bool q = MainProfile()->QOn;
    Form->StatusBar().StatusPanelDblClick(4);
    EXPECT_NE(MainProfile()->QOn, q);
    EXPECT_EQ(bar->Panel(4)->ImageIndex(), MainProfile()->QOn ? 1 : 0);
    Form->StatusBar().StatusPanelDblClick(4);
    EXPECT_EQ(MainProfile()->QOn, q);

    // Statistics through its window.
    int shown = 0;
    // The hook counts the requests, so exactly one double click must give exactly one.
    Form->StatusBar().OnShowStatistics = [&] { ++shown; };
    Form->StatusBar().StatusPanelDblClick(2);
    EXPECT_EQ(shown, 1);

    // View > Status bar.
    Form->mnStatusBar->trigger();
    EXPECT_FALSE(MainProfile()->ShowStatusBar);
    EXPECT_FALSE(bar->isVisibleTo(Form.get()));
    Form->mnStatusBar->trigger();
    EXPECT_TRUE(bar->isVisibleTo(Form.get()));
}

TEST_F(MainTick, OwnerDrawnRunsCutAtBars)
{
    using R = QList<QPair<QString, bool>>;
    // Each bar switches the flag, so the text between a pair of bars is marked true. The last bar
    // has nothing after it, and no empty run is added for that.
    EXPECT_EQ(TMainStatusBar::StatusTextRuns("Current: |5|  Peak: |9|"),
              (R{{"Current: ", false}, {"5", true}, {"  Peak: ", false}, {"9", true}}));
    EXPECT_EQ(TMainStatusBar::StatusTextRuns("no bars at all"), (R{{"no bars at all", true}}));
    // The empty piece before a leading bar gives no run and does not switch the flag, so x comes
    // out unmarked.
    EXPECT_EQ(TMainStatusBar::StatusTextRuns("|x"), (R{{"x", false}}));
}

TEST_F(MainTick, CaptionTagsAndBlankRuns)
{
    StartQuiet();
    Form->StatusBar().SetBaseTitle("Selvantro (1.0)");
    SetCurrentProfileFileName(Data + "Profile/Default.prf");
    SetLastScheduledEventName("Morning news");
    SetCurrentScheduleFile(Data + "Presets/Schedule/Night.sdl");
    Form->UpdateStatusBar();
    // The brackets hold the schedule's file name and the last event, joined by a slash.
    // Default.sdl is left out below, and with no event either the brackets go too, but the blank
    // before them stays.
    EXPECT_EQ(Form->windowTitle(), "Selvantro (1.0) [Night.sdl/Morning news]");
    SetCurrentScheduleFile(Data + "Presets/Schedule/Default.sdl");
    Form->UpdateStatusBar();
    EXPECT_EQ(Form->windowTitle(), "Selvantro (1.0) [Morning news]");
    SetLastScheduledEventName("");
    Form->UpdateStatusBar();
    EXPECT_EQ(Form->windowTitle(), "Selvantro (1.0) ");
    EXPECT_EQ(Form->Label17->text(), "Default");
    // Three blanks then two, each once: five and seven leave two.
    const int left[8] = {0, 1, 1, 1, 1, 2, 1, 2};
    for (int n = 2; n <= 7; ++n) {
        Form->StatusBar().Set_Caption("A" + QString(n, ' ') + "B");
        EXPECT_EQ(Form->windowTitle(), "A" + QString(left[n], ' ') + "B") << n;
    }
}
