// The scheduler switch state: what it pushes into the panes, what it logs, the timer
// it switches, and the events' "Run in" texts and flashing.
#include "scheduler_test_support.h"

#include "foundation/qv_translate.h"

namespace {

// Stands in for a real pane: it writes what the state pushes into Calls, in order, so a test can
// compare the whole sequence at once. The questions a pane is asked get fixed answers, which
// amount to no selection and no filter.
class TRecordingPane : public TSchedulerPane
{
public:
    void ClearTree() override {}
    void RebuildTree() override {}
    // Counted apart from Calls, so that the repaints of UpdateRunIn do not mix with the pushed
    // switch states.
    void RepaintTree() override { ++Repaints; }
    QList<TSchedule*> SelectedNodes() override { return {}; }
    bool FilterBarVisible() override { return false; }
    bool DayFilterChecked(int) override { return true; }
    bool EnabledFilterChecked() override { return false; }
    void ShowSchedulerOn(int AState) override { Record(QString("on %1").arg(AState)); }
    void ShowManual(bool AChecked) override { Record(QString("manual %1").arg(AChecked)); }
    void ShowManualVisible(bool AVisible) override { Record(QString("visible %1").arg(AVisible)); }
    void ShowSkipNextRun(bool AChecked) override { Record(QString("skip %1").arg(AChecked)); }
    void EnableSwitches(bool AEnabled) override { Record(QString("enable %1").arg(AEnabled)); }

    // Each call with whether the state said it was updating the panes.
    void Record(const QString& AText) { Calls << AText + (SchedulerState().Updating() ? " (updating)" : ""); }

    QStringList Calls;
    int Repaints = 0;
};

class SchedulerStateTest : public SchedulerTest
{
protected:
    // The base fixture has to be up before the pane registers. MainTimerRunning answers true
    // because the state writes no log line while it answers false.
    void SetUp() override
    {
        SchedulerTest::SetUp();
        LoadMessagesFrom(QString()); // the built-in texts
        RegisterSchedulerPane(&Pane);
        SchedulerHooks().MainTimerRunning = [] { return true; };
    }
    void TearDown() override
    {
        // Pane is a member and dies after TearDown, so it must leave the registration first, or a
        // pointer to a destroyed pane would stay behind.
        UnregisterSchedulerPane(&Pane);
        SchedulerTest::TearDown();
    }
    TRecordingPane Pane;
};

} // namespace

TEST_F(SchedulerStateTest, SwitchingTheSchedulerUpdatesPanesTimerAndLog)
{
    CreateSchedulerTimer();
    SchedulerState().SetSchedulerOn(cbChecked);
    EXPECT_TRUE(SchedulerTimerEnabled());
    // Grayed means suspended: the timer goes on running, and unchecked is what stops it.
    SchedulerState().SetSchedulerOn(cbGrayed);
    EXPECT_TRUE(SchedulerTimerEnabled());
    SchedulerState().SetSchedulerOn(cbUnchecked);
    EXPECT_FALSE(SchedulerTimerEnabled());
    FreeSchedulerTimer();

    // The numbers are the switch values: cbChecked is 1, cbGrayed 2 and cbUnchecked 0. The mark
    // "(updating)" shows that Updating() was true during the push, and the next check that it is
    // false again afterwards.
    EXPECT_EQ(Pane.Calls, QStringList({"on 1 (updating)", "on 2 (updating)", "on 0 (updating)"}));
    EXPECT_FALSE(SchedulerState().Updating());
    // Suspending logs nothing.
    EXPECT_EQ(Log(), QStringList({"Schedule: on", "Schedule: off"}));

    // Before start-up has finished nothing is logged.
    SchedulerHooks().MainTimerRunning = [] { return false; };
    SchedulerState().SetSchedulerOn(cbChecked);
    EXPECT_EQ(Log().size(), 2);
    SchedulerState().SetSchedulerOn(cbUnchecked);
}

TEST_F(SchedulerStateTest, TheOtherSwitches)
{
    int statusCalls = 0;
    SchedulerState().CbUpdateStatus = [&] { ++statusCalls; };
    SchedulerState().SetManual(true);
    SchedulerState().SetManualVisible(true);
    SchedulerState().SetSkipNextRun(true);
    SchedulerState().SetUACAllowed(false);
    // Four setters ran but the callback came once. The test fixes this count, not which setter
    // made the call.
    EXPECT_EQ(statusCalls, 1);
    // The two pushes that tick a box, manual and skip, come with the updating mark; showing and
    // enabling come without it.
    EXPECT_EQ(Pane.Calls, QStringList({"manual 1 (updating)", "visible 1", "skip 1 (updating)", "enable 0"}));

    Pane.Calls.clear();
    // Sends the whole state again in a fixed order, including the scheduler switch, which this
    // test never touched and which is therefore 0.
    SchedulerState().StatusUpdate();
    EXPECT_EQ(Pane.Calls,
              QStringList({"on 0 (updating)", "manual 1 (updating)", "visible 1", "enable 0", "skip 1 (updating)"}));
    EXPECT_TRUE(IsSchedulerManual());
    SchedulerState().SetManualVisible(false);
    EXPECT_FALSE(IsSchedulerManual()); // Manual counts only while it is shown
}

TEST_F(SchedulerStateTest, RunInTextsAndFlashing)
{
    // With 10 here an event 11 s away still flashes and one 11.5 s away does not, so the limit
    // lies above the set value.
    Profile.ScheduleAnnounceTime = 10;
    // The texts are worked out from this noon. 11 s gives the run-in text 00:00:11 but the next
    // run 12:00:10, one second less than the sum; 30 hours give 17:59:59 of the next day.
    Clock = At(2026, 12, 14, 12, 0, 0);
    const struct
    {
        const char* Name;
        // Given in seconds for reading; the loop divides by 86400 because IntTimeToStart counts
        // days.
        double Seconds; // IntTimeToStart
        std::function<void(TSchedule&)> Setup;
        const char* RunIn;
        const char* NextRun;
        bool Flashing;
    } cases[] = {
        {"11 s away flashes", 11, {}, "00:00:11", "12:00:10", true},
        {"11.5 s away does not", 11.5, {}, "00:00:11", "12:00:10", false},
        {"30 hours", 30 * 3600, {}, "30:00:00", "17:59:59", false},
        {"started events do not flash", 5, [](TSchedule& e) { e.StartFlag = true; }, "00:00:05", "12:00:04", false},
        {"DTMF only: marked, no flashing", 5,
         [](TSchedule& e) {
             e.DTMFOn = true;
             e.DTMFOnly = true;
         },
         "00:00:05", "12:00:04*", false},
        {"not known", NoTimeToStart * 86400, {}, "", "", false},
        {"too far for the hour count", 1e15, {}, "", "", false},
    };
    // Suspended is enough for the texts and the flashing to be kept up to date; the end of the
    // test shows that off is not.
    SchedulerState().SetSchedulerOn(cbGrayed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearEvents(false);
        TSchedule* e = AddEvent("a.mp3");
        // The wrong text and the set flag are planted so that an empty text or a false flag in the
        // result must have been written by UpdateRunIn.
        e->TimeToStart = "stale";
        e->Flashing = true;
        e->IntTimeToStart = c.Seconds / 86400;
        if (c.Setup)
            c.Setup(*e);
        SchedulerState().UpdateRunIn();
        EXPECT_EQ(e->TimeToStart, c.RunIn);
        EXPECT_EQ(e->NextRunStr, c.NextRun);
        EXPECT_EQ(e->Flashing, c.Flashing);
    }
    // One repaint for each of the seven cases, so neither adding an event nor switching the
    // scheduler asked for one.
    EXPECT_EQ(Pane.Repaints, 7);

    // A refused song request does not flash.
    SchedulerHooks().CanPlayRequestedSong = [](const QString&) { return false; };
    // Three seconds is well inside the flashing range, so the refusing hook is what keeps the flag
    // down.
    SchedulerEvents()[0]->IntTimeToStart = 3.0 / 86400;
    SchedulerState().UpdateRunIn();
    EXPECT_FALSE(SchedulerEvents()[0]->Flashing);

    // Off: nothing is touched.
    SchedulerState().SetSchedulerOn(cbUnchecked);
    SchedulerEvents()[0]->TimeToStart = "kept";
    SchedulerState().UpdateRunIn();
    EXPECT_EQ(SchedulerEvents()[0]->TimeToStart, "kept");
}
