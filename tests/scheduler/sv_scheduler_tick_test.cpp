// The scheduler tick run over hours and days of an injected clock: next-run rules,
// repeats across midnight, hour masks, week rules, expiry, DTMF windows, skipped
// runs, Manual and the suspended scheduler.
#include "scheduler/sv_scheduler_cmds.h"
#include "scheduler/sv_scheduler_views.h"
#include "scheduler_test_support.h"

#include "foundation/inifiles.h"
#include "foundation/sv_paths.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cmath>

namespace {

constexpr double Sec = 1.0 / 86400;

class SchedulerTickTest : public SchedulerTest
{
protected:
    // Ticks every 240 ms from AFrom up to (not including) ATo.
    void RunTicks(TDateTime AFrom, TDateTime ATo)
    {
        const int64_t steps = int64_t(std::ceil((ATo - AFrom) * 86400000.0 / 240));
        for (int64_t k = 0; k < steps; ++k) {
            Clock = AFrom + double(k * 240) / 86400000.0;
            SchedulerTick();
        }
    }
    // The times at which commands ran.
    std::vector<TDateTime> StartTimes() const
    {
        std::vector<TDateTime> times;
        for (const TCmdCall& c : Calls)
            times.push_back(c.At);
        return times;
    }
    // Every expected slot got exactly one start, between the slot and 5 s after it.
    void ExpectStartsAt(const std::vector<TDateTime>& ASlots)
    {
        const std::vector<TDateTime> times = StartTimes();
        ASSERT_EQ(times.size(), ASlots.size());
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GT(times[i], ASlots[i]) << "start " << i;
            EXPECT_LE(times[i], ASlots[i] + 5 * Sec) << "start " << i;
        }
    }
    // A command event, so a start shows as a call of the interpreter.
    TSchedule* AddTimed(TDateTime ATime, const QString& ACmd = "setvol 50")
    {
        TSchedule* e = AddEvent(ACmd);
        e->Time = ATime;
        return e;
    }
};

} // namespace

TEST_F(SchedulerTickTest, ATimedEventStartsOnceInsideItsDueWindow)
{
    AddTimed(EncodeTime(10, 0, 0, 0));
    RunTicks(At(2026, 12, 14, 9, 59, 50), At(2026, 12, 14, 10, 0, 30));
    ExpectStartsAt({At(2026, 12, 14, 10, 0, 0)});
    EXPECT_GT(StartTimes()[0], At(2026, 12, 14, 10, 0, 0, 136));
    EXPECT_TRUE(Log().contains("Starting event \"setvol 50\""));
    EXPECT_TRUE(Log().contains("Command \"setvol 50\""));

    // A first tick 5.2 s after the slot is too late for that day.
    Calls.clear();
    ResetStartedFlags(At(2026, 12, 20));
    Clock = At(2026, 12, 15, 10, 0, 5, 200);
    SchedulerTick();
    EXPECT_TRUE(Calls.empty());
}

TEST_F(SchedulerTickTest, NextRunTimes)
{
    const struct
    {
        const char* Name;
        std::function<void(TSchedule&)> Setup;
        TDateTime Now;
        double ExpectedSeconds; // IntTimeToStart in seconds; negative: none known
    } cases[] = {
        {"later today", [](TSchedule& e) { e.Time = EncodeTime(10, 0, 0, 0); }, At(2026, 12, 14, 9, 0, 0), 3601},
        {"passed today: tomorrow", [](TSchedule& e) { e.Time = EncodeTime(8, 0, 0, 0); }, At(2026, 12, 14, 9, 0, 0),
         23 * 3600 + 1},
        {"tomorrow not a day of the event",
         [](TSchedule& e) {
             e.Time = EncodeTime(8, 0, 0, 0);
             e.Days.SetText("1111111");
             e.Days[2] = '0'; // Tuesday off
         },
         At(2026, 12, 14, 9, 0, 0), -1},
        {"disabled",
         [](TSchedule& e) {
             e.Time = EncodeTime(10, 0, 0, 0);
             e.EnabledEvent = false;
         },
         At(2026, 12, 14, 9, 0, 0), -1},
        {"only on a date that has passed",
         [](TSchedule& e) {
             e.Time = At(2026, 12, 1, 10, 0, 0);
             e.UseDate = true;
             e.UseDaysOfWeek = false;
         },
         At(2026, 12, 14, 9, 0, 0), -1},
        {"a 30-minute repeat from 06:00",
         [](TSchedule& e) {
             e.Time = EncodeTime(6, 0, 0, 0);
             e.bRepeat = true;
             e.nRepeatPer = 30;
         },
         At(2026, 12, 14, 9, 10, 0), 20 * 60 + 1 + 0.432},
        {"hours mode at 8:00:15 and 8:30:15",
         [](TSchedule& e) {
             e.TimeType = 1;
             e.Minutes = "30,0";
             e.Seconds = "15";
             e.Hours = QString(24, '0');
             e.Hours[8] = '1';
         },
         At(2026, 12, 14, 8, 10, 0), 20 * 60 + 16},
        {"DTMF: counted from its window's end",
         [](TSchedule& e) {
             e.Time = EncodeTime(12, 0, 0, 0);
             e.DTMFOn = true;
         },
         At(2026, 12, 14, 11, 50, 0), 15 * 60 + 1},
    };
    Player->DTMFPeriodAfter = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearEvents(false);
        TSchedule* e = AddEvent("setvol 1");
        c.Setup(*e);
        Clock = c.Now;
        EXPECT_FALSE(CheckEventDue(0));
        if (c.ExpectedSeconds < 0)
            EXPECT_EQ(e->IntTimeToStart, NoTimeToStart);
        else
            EXPECT_NEAR(e->IntTimeToStart * 86400, c.ExpectedSeconds, 0.01);
    }
}

TEST_F(SchedulerTickTest, AMondayNightRepeatRunsPastMidnight)
{
    // 23:00 every 30 minutes, 4 times, from Monday 14 December, Mondays only.
    TSchedule* e = AddTimed(At(2026, 12, 14, 23, 0, 0));
    e->UseDate = true;
    e->Days.SetText("0100000");
    e->bRepeat = true;
    e->nRepeatPer = 30;
    e->nRepeat = 4;
    e->RepeatLimit = true;
    RunTicks(At(2026, 12, 14, 22, 59, 0), At(2026, 12, 15, 1, 0, 0));
    RunTicks(At(2026, 12, 15, 22, 59, 0), At(2026, 12, 16, 1, 0, 0)); // Tuesday night: nothing
    const double offset = 0.432 / 86400;
    ExpectStartsAt({At(2026, 12, 14, 23, 0, 0) + offset, At(2026, 12, 14, 23, 30, 0) + offset,
                    At(2026, 12, 15, 0, 0, 0) + offset, At(2026, 12, 15, 0, 30, 0) + offset});
}

TEST_F(SchedulerTickTest, RepeatSlotsOverAWholeDay)
{
    // Without a limit, every 7 minutes: 1440 div 7 slots.
    AddTimed(0)->bRepeat = true;
    SchedulerEvents()[0]->nRepeatPer = 7;
    RunTicks(At(2026, 12, 14), At(2026, 12, 15));
    EXPECT_EQ(Calls.size(), 205u);
    EXPECT_GT(Calls.back().At, At(2026, 12, 14, 23, 48, 0));
}

TEST_F(SchedulerTickTest, ARepeatPeriodOfZeroIsEveryMinuteAndSavedSo)
{
    TSchedule* e = AddTimed(EncodeTime(12, 0, 0, 0));
    e->bRepeat = true;
    e->nRepeatPer = 0;
    RunTicks(At(2026, 12, 14, 11, 59, 50), At(2026, 12, 14, 12, 4, 30));
    EXPECT_EQ(Calls.size(), 5u);
    EXPECT_EQ(e->nRepeatPer, 1);
    ASSERT_TRUE(SaveEvents(Data + "r.sdl"));
    EXPECT_EQ(TMemIniFile(Data + "r.sdl").ReadString("event0", "RepeatPeriod", ""), "1");
}

TEST_F(SchedulerTickTest, HoursModeRunsOnTheListedMinutesOfTheTickedHours)
{
    TSchedule* e = AddEvent("setvol 2");
    e->TimeType = 1;
    e->Minutes = "0, 30";
    e->Seconds = "15";
    e->Hours = QString(24, '0');
    e->Hours[8] = '1';
    e->Hours[9] = '1';
    TSchedule* never = AddEvent("setvol 3");
    never->TimeType = 1;
    never->Minutes = "";
    never->Hours = QString(24, '1');
    TSchedule* badMask = AddEvent("setvol 4");
    badMask->TimeType = 1;
    badMask->Minutes = "0";
    badMask->Hours = "111";
    RunTicks(At(2026, 12, 14, 7, 59, 0), At(2026, 12, 14, 10, 1, 0));
    ExpectStartsAt({At(2026, 12, 14, 8, 0, 15), At(2026, 12, 14, 8, 30, 15), At(2026, 12, 14, 9, 0, 15),
                    At(2026, 12, 14, 9, 30, 15)});
    EXPECT_EQ(Commands(), QStringList(4, "setvol 2"));
    EXPECT_EQ(never->IntTimeToStart, NoTimeToStart);
}

TEST_F(SchedulerTickTest, DayAndWeekRules)
{
    const struct
    {
        const char* Name;
        TDateTime Day;
        const char* Weeks;
        bool Due;
    } cases[] = {
        {"fifth box, Monday the 29th", At(2026, 6, 29), "00001", true},
        {"fifth box, last Monday the 25th of a 30-day month", At(2028, 9, 25), "00001", true},
        {"fifth box, Monday the 22nd of a 31-day month", At(2027, 3, 22), "00001", false},
        {"second box, the 8th", At(2026, 6, 8), "01000", true},
        {"second box, the 15th", At(2026, 6, 15), "01000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearEvents(false);
        TSchedule* e = AddTimed(EncodeTime(12, 0, 0, 0));
        e->UseWeeks = true;
        e->Weeks.SetText(c.Weeks);
        Clock = c.Day + EncodeTime(12, 0, 2, 0);
        EXPECT_EQ(CheckEventDue(0), c.Due);
    }
}

TEST_F(SchedulerTickTest, EveryYearDatesFollowTheSchedulerClock)
{
    // 29 February: in a year without it the stored date holds.
    TSchedule* e = AddTimed(At(2024, 2, 29, 12, 0, 0));
    e->UseDate = true;
    e->EveryYear = true;
    e->UseDaysOfWeek = false;
    Clock = At(2027, 3, 1, 9, 0, 0);
    EXPECT_EQ(GetEventDate(*e), At(2024, 2, 29, 12, 0, 0));
    Clock = At(2027, 2, 28, 12, 0, 2);
    EXPECT_FALSE(CheckEventDue(0));
    // The year is the scheduler clock's, not the computer's.
    Clock = At(2032, 2, 29, 12, 0, 2);
    EXPECT_EQ(GetEventDate(*e), At(2032, 2, 29, 12, 0, 0));
    EXPECT_TRUE(CheckEventDue(0));
}

TEST_F(SchedulerTickTest, ExpiredEventsAreDisabledOrDeletedFromTheirOwnFile)
{
    const QString file = Data + "loaded.sdl";
    TestUtil::WriteFile(file, "[a]\r\nFileName=keep\r\nDelTask=2\r\nDelTaskTime=2026-01-01 10:00:00\r\n"
                              "[b]\r\nFileName=gone\r\nDelTask=1\r\nDelTaskTime=2026-01-01 10:00:00\r\n"
                              "[c]\r\nFileName=odd\r\nDelTask=3\r\nDelTaskTime=2026-01-01 10:00:00\r\n"
                              "[d]\r\nFileName=later\r\nDelTask=1\r\nDelTaskUseDate=1\r\n"
                              "DelTaskTime=2026-12-20 10:00:00\r\n");
    LoadEvents(file, false);
    ASSERT_EQ(SchedulerEvents().Count(), 4);
    SetCurrentProfileFileName(Data + "Profile/Default.prf");

    Clock = At(2026, 12, 14, 9, 59, 0);
    SchedulerTick();
    EXPECT_EQ(SchedulerEvents().Count(), 4);
    EXPECT_TRUE(SchedulerEvents()[0]->EnabledEvent);

    Clock = At(2026, 12, 14, 10, 0, 1);
    SchedulerTick();
    ASSERT_EQ(SchedulerEvents().Count(), 3);
    EXPECT_FALSE(SchedulerEvents()[0]->EnabledEvent);
    EXPECT_EQ(SchedulerEvents()[1]->FileName, "odd");
    EXPECT_TRUE(SchedulerEvents()[1]->EnabledEvent);
    // Saved back to the file the events came from, not to the profile's.
    TMemIniFile saved(file);
    EXPECT_EQ(saved.ReadSections().size(), 3);
    EXPECT_EQ(saved.ReadString("event1", "FileName", ""), "odd");
    EXPECT_FALSE(QFile::exists(GetProfileEventFileName()));
    EXPECT_EQ(CurrentScheduleFile(), file);

    // Without a loaded file the profile's event file takes the deletion.
    SetCurrentScheduleFile("");
    QDir().mkpath(Data + "Presets/Schedule");
    Clock = At(2026, 12, 20, 10, 0, 1);
    SchedulerTick();
    EXPECT_EQ(SchedulerEvents().Count(), 2);
    EXPECT_EQ(GetProfileEventFileName(), Data + "Presets/Schedule/Default.sdl");
    EXPECT_TRUE(QFile::exists(GetProfileEventFileName()));
}

TEST_F(SchedulerTickTest, DtmfCodesStartEventsInsideTheirWindow)
{
    TFakeDtmf dtmf;
    SetSchedulerDtmf(&dtmf);
    TFakePlayer player;
    SetSchedulerPlayer(&player);
    Player->DTMFPeriod = 10;
    Player->DTMFPeriodAfter = 5;
    const auto makeEvent = [&](bool AOnly) {
        ClearEvents(false);
        TSchedule* e = AddTimed(EncodeTime(12, 0, 0, 0));
        e->DTMFOn = true;
        e->DTMFOnly = AOnly;
        e->DTMFString = " 7A , 12# ";
        return e;
    };
    const struct
    {
        const char* Name;
        bool Only;
        TDateTime Heard; // 0: no code
        TDateTime StartedFrom, StartedTo;
    } cases[] = {
        {"code before the window opens: by time", false, At(2026, 12, 14, 11, 49, 30), At(2026, 12, 14, 12, 5, 0),
         At(2026, 12, 14, 12, 5, 5)},
        {"DTMF only, code before the window opens", true, At(2026, 12, 14, 11, 49, 30), 0, 0},
        {"code inside the window", false, At(2026, 12, 14, 11, 51, 0), At(2026, 12, 14, 11, 51, 0),
         At(2026, 12, 14, 11, 51, 1)},
        {"code late in the window", false, At(2026, 12, 14, 12, 4, 0), At(2026, 12, 14, 12, 4, 0),
         At(2026, 12, 14, 12, 4, 1)},
        {"no code: starts by time after the window", false, 0, At(2026, 12, 14, 12, 5, 0), At(2026, 12, 14, 12, 5, 5)},
        {"DTMF only, no code", true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        makeEvent(c.Only);
        Calls.clear();
        for (TDateTime t = At(2026, 12, 14, 11, 45, 0); t < At(2026, 12, 14, 12, 8, 0); t += 0.24 * Sec) {
            Clock = t;
            // The detector keeps a key readable for 1.5 s.
            dtmf.Keys = c.Heard > 0 && t >= c.Heard && t < c.Heard + 1.5 * Sec ? "9912#" : "";
            SchedulerTick();
        }
        if (c.StartedFrom == 0) {
            EXPECT_TRUE(Calls.empty());
        } else {
            ASSERT_EQ(Calls.size(), 1u); // a DTMF start holds the event past its own time
            EXPECT_GE(Calls[0].At, c.StartedFrom);
            EXPECT_LE(Calls[0].At, c.StartedTo);
        }
    }
}

TEST_F(SchedulerTickTest, TheLatestOpenedDtmfWindowWins)
{
    TFakeDtmf dtmf;
    SetSchedulerDtmf(&dtmf);
    TFakePlayer player;
    SetSchedulerPlayer(&player);
    Player->DTMFPeriod = 10;
    Player->DTMFPeriodAfter = 0;
    for (const auto& [time, cmd] :
         {std::pair{EncodeTime(12, 0, 0, 0), "setvol 1"}, {EncodeTime(12, 5, 0, 0), "setvol 2"}}) {
        TSchedule* e = AddTimed(time, cmd);
        e->DTMFOn = true;
        e->DTMFString = "55";
    }
    Clock = At(2026, 12, 14, 11, 55, 59);
    SchedulerTick(); // computes the times to start
    dtmf.Keys = "55";
    Clock = At(2026, 12, 14, 11, 56, 0);
    SchedulerTick();
    EXPECT_EQ(Commands(), QStringList({"setvol 2"}));
    EXPECT_TRUE(Log().contains("Starting event by DTMF [55]"));
}

TEST_F(SchedulerTickTest, ManualHoldsBackDtmfAndExitCodes)
{
    TFakeDtmf dtmf;
    SetSchedulerDtmf(&dtmf);
    TFakePlayer player;
    SetSchedulerPlayer(&player);
    Player->DTMFPeriod = 10;
    TSchedule* e = AddTimed(EncodeTime(12, 0, 0, 0));
    e->DTMFOn = true;
    e->DTMFString = "1";
    e->DTMFExitOn = true;
    e->DTMFExitString = "2";
    SchedulerState().SetManualVisible(true);
    SchedulerState().SetManual(true);
    dtmf.Keys = "12";
    Clock = At(2026, 12, 14, 11, 55, 0);
    SchedulerTick();
    SchedulerTick();
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(player.DtmfExits.isEmpty());

    // Manual shown but off: the exit code ends the event's run and marks it started.
    SchedulerState().SetManual(false);
    SchedulerTick();
    EXPECT_EQ(player.DtmfExits, QStringList({"2"}));
    EXPECT_TRUE(Calls.empty());
}

TEST_F(SchedulerTickTest, ASuspendedSchedulerStartsOnlySchedulerCommands)
{
    TFakeDtmf dtmf;
    SetSchedulerDtmf(&dtmf);
    TFakePlayer player;
    SetSchedulerPlayer(&player);
    Player->DTMFPeriod = 10;
    SchedulerState().SetSchedulerOn(cbGrayed);
    AddTimed(EncodeTime(12, 0, 0, 0), "setvol 10");
    AddTimed(EncodeTime(12, 0, 0, 0), "scheduler on");
    // The word in any case begins a scheduler command; a shorter text or another letter does not.
    for (const char* text : {"SchEDuler off", "sch", "\u017Fcheduler on", "schedul\u00E9r on"})
        AddTimed(EncodeTime(12, 0, 0, 0), QString::fromUtf8(text));
    TSchedule* byCode = AddTimed(EncodeTime(12, 30, 0, 0), "setvol 20");
    byCode->DTMFOn = true;
    byCode->DTMFString = "3";
    RunTicks(At(2026, 12, 14, 11, 59, 58), At(2026, 12, 14, 12, 0, 10));
    dtmf.Keys = "3";
    RunTicks(At(2026, 12, 14, 12, 25, 0), At(2026, 12, 14, 12, 25, 1));
    EXPECT_EQ(Commands(), QStringList({"scheduler on", "SchEDuler off"}));
    SchedulerState().SetSchedulerOn(cbUnchecked);
}

TEST_F(SchedulerTickTest, SkipNextRunSkipsOneRun)
{
    TSchedule* e = AddTimed(EncodeTime(12, 0, 0, 0));
    e->bRepeat = true;
    e->nRepeatPer = 1;
    e->SkipNextRun = true;
    RunTicks(At(2026, 12, 14, 11, 59, 58), At(2026, 12, 14, 12, 1, 10));
    ExpectStartsAt({At(2026, 12, 14, 12, 1, 0) + 0.432 / 86400});
    EXPECT_FALSE(e->SkipNextRun);
    EXPECT_TRUE(Log().contains("Event was skipped because the \"skip next run\" option is enabled: setvol 50"));
}

TEST_F(SchedulerTickTest, EventStartsThatChangeTheListAreSafe)
{
    for (int i = 0; i < 3; ++i)
        AddTimed(EncodeTime(12, 0, 0, 0), QString("setvol %1").arg(i));
    int nested = 0;
    Answer = [&](const QString&, TScheduleCmdRes&) {
        SchedulerTick(); // a command that pumps messages: the tick does not run inside itself
        ++nested;
        ClearEvents(false); // and one that empties the list without saying so
    };
    Clock = At(2026, 12, 14, 12, 0, 1);
    SchedulerTick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(SchedulerEvents().Count(), 0);
}

TEST_F(SchedulerTickTest, AListLoadEndsTheWalkAndTheRestStartNextTick)
{
    AddTimed(EncodeTime(12, 0, 0, 0), "load /x.m3u");
    AddTimed(EncodeTime(12, 0, 0, 0), "setvol 1");
    Clock = At(2026, 12, 14, 12, 0, 1);
    SchedulerTick();
    EXPECT_EQ(Commands(), QStringList({"load /x.m3u"}));
    Clock += 0.24 * Sec;
    SchedulerTick();
    EXPECT_EQ(Commands(), QStringList({"load /x.m3u", "setvol 1"}));
}

TEST_F(SchedulerTickTest, TheTimerTicksOnlyWithAPlayer)
{
    AddTimed(EncodeTime(12, 0, 0, 0));
    Clock = At(2026, 12, 14, 12, 0, 1);
    CreateSchedulerTimer();
    SchedulerState().SetSchedulerOn(cbChecked);
    EXPECT_TRUE(SchedulerTimerEnabled());
    TestUtil::Pump(600);
    EXPECT_TRUE(Calls.empty());
    TFakePlayer player;
    SetSchedulerPlayer(&player);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !Calls.empty(); }, 3000));
    SchedulerState().SetSchedulerOn(cbUnchecked);
    EXPECT_FALSE(SchedulerTimerEnabled());
    FreeSchedulerTimer();
    SetSchedulerPlayer(nullptr);
}

namespace {

// Every repeat slot visited one by one, for comparison with the tick's shortcut.
struct TRefResult
{
    bool Due;
    double TimeToStart;
};

TRefResult NaiveRepeat(double f, int per, int64_t count, double tod, bool yesterday, bool tomorrow)
{
    bool today = true, todayOK = true, due = false;
    double t0 = NoTimeToStart, t1 = NoTimeToStart;
    for (int64_t k = 0; k < count; ++k) {
        double c = f + double(k * per) / 60 / 24 + 1e-5 / 2 - tod;
        if (1 < c && c < 2 && yesterday) {
            c -= 1;
            todayOK = today = true;
        }
        if (0 < c && c < t0)
            t0 = c;
        if (0 < c + 1 && c + 1 < t1)
            t1 = c + 1;
        if (-4.0 / 86400 < c && c < 1e-5) {
            due = true;
            break;
        }
    }
    today = today && due;
    double result = NoTimeToStart;
    if (todayOK && t0 >= 0 && t0 != NoTimeToStart)
        result = t0;
    else if (tomorrow)
        result = t1;
    return {today, result};
}

} // namespace

TEST_F(SchedulerTickTest, RepeatShortcutAgreesWithVisitingEverySlot)
{
    srand(12345);
    const int periods[] = {1, 2, 7, 30, 59, 90, 720, 1439, 2000};
    for (int n = 0; n < 4000; ++n) {
        ClearEvents(false);
        TSchedule* e = AddTimed(0);
        e->bRepeat = true;
        e->nRepeatPer = periods[rand() % 9];
        e->RepeatLimit = rand() % 2;
        e->nRepeat = rand() % 50;
        // Times near midnight and near slots are the interesting ones.
        e->Time = (rand() % 2 ? (rand() % 86400) / 86400.0 : (86400 - rand() % 4000) / 86400.0);
        const bool yesterday = rand() % 2;
        e->Days.SetText("1111111");
        // Monday 14 December: Sunday is yesterday.
        e->Days[0] = yesterday ? '1' : '0';
        const double tod = rand() % 3 ? (rand() % 86400000) / 86400000.0 : (rand() % 6000) / 86400000.0;
        Clock = At(2026, 12, 14) + tod + 1.0 / 86400;
        const int64_t count = e->RepeatLimit ? e->nRepeat : 1440 / e->nRepeatPer;
        const double base = Clock - 1.0 / 86400;
        const TRefResult ref = NaiveRepeat(e->Time, e->nRepeatPer, count, base - std::trunc(base), yesterday, true);
        SCOPED_TRACE(testing::Message() << "case " << n << " per " << e->nRepeatPer << " count " << count);
        EXPECT_EQ(CheckEventDue(0), ref.Due);
        EXPECT_EQ(e->IntTimeToStart, ref.TimeToStart);
    }
}

TEST_F(SchedulerTickTest, ABurstOfSlowStartsIsSlicedAcrossTicksAndEveryEventStartsOnce)
{
    for (int i = 0; i < 12; ++i)
        AddTimed(EncodeTime(10, 0, 0, 0), QStringLiteral("setvol %1").arg(i));
    Answer = [](const QString&, TScheduleCmdRes&) { QThread::msleep(10); };
    Clock = At(2026, 12, 14, 10, 0, 0, 240);
    SchedulerTick();
    const size_t first = Calls.size();
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, 12u) << "the first tick held the thread for the whole burst";
    EXPECT_TRUE(SchedulerStartsLeft());

    for (int k = 1; k < 20 && SchedulerStartsLeft(); ++k) {
        Clock += 0.001 * Sec;
        SchedulerTick();
    }
    EXPECT_FALSE(SchedulerStartsLeft());
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("setvol %1").arg(i);
    EXPECT_EQ(Commands(), expected);
}

// A burst settles the whole list at its first start and then clears only the previous
// start's mark, unless a started command announced an edit.
TEST_F(SchedulerTickTest, ABurstLeavesOnlyItsLastStartMarkedAndSettlesAnnouncedIdEdits)
{
    TSchedule* idle = AddTimed(EncodeTime(15, 0, 0, 0), "setvol 9");
    idle->WasStartedLast = true; // left over: the burst's first start clears it
    std::vector<TSchedule*> due;
    for (int i = 0; i < 4; ++i)
        due.push_back(AddTimed(EncodeTime(12, 0, 0, 0), QStringLiteral("setvol %1").arg(i)));
    const QString kept = due[3]->Id;
    Answer = [&](const QString& ACmd, TScheduleCmdRes&) {
        if (ACmd != "setvol 1")
            return;
        due[2]->Id = kept; // an id twice, announced: the next start renews the first holder's
        ScheduleEventsChanged(false);
    };
    Clock = At(2026, 12, 14, 12, 0, 1);
    SchedulerTick();
    // On a busy machine the burst's slice may end before the last start: later ticks go on.
    for (int k = 1; k < 20 && SchedulerStartsLeft(); ++k) {
        Clock += 0.001 * Sec;
        SchedulerTick();
    }
    ASSERT_EQ(Calls.size(), 4u);
    EXPECT_FALSE(idle->WasStartedLast);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(due[size_t(i)]->WasStartedLast) << i;
    EXPECT_TRUE(due[3]->WasStartedLast);
    EXPECT_NE(due[2]->Id, kept);
    EXPECT_EQ(due[2]->Id.size(), 20);
    EXPECT_EQ(due[3]->Id, kept);
}

// The tick runs the next-run rule of an event only when its time comes near; these
// are the changes that must make it look again.
TEST_F(SchedulerTickTest, EditsRemovalsDayChangesAndClockJumpsReachTheNextRunIndex)
{
    // An edit with no notice is seen within the due window; an announced one at once.
    for (int i = 0; i < 40; ++i)
        AddTimed(EncodeTime(23, 0, 0, 0), "setvol 0");
    TSchedule* quiet = AddTimed(EncodeTime(10, 0, 0, 0), "setvol 1");
    TSchedule* told = AddTimed(EncodeTime(10, 0, 0, 0), "setvol 2");
    TSchedule* off = AddTimed(EncodeTime(9, 0, 30, 0), "setvol 3");
    RunTicks(At(2026, 12, 14, 9, 0, 0), At(2026, 12, 14, 9, 0, 1));
    told->Time = EncodeTime(9, 0, 1, 500);
    RefreshSchedulerViews();
    RunTicks(At(2026, 12, 14, 9, 0, 1), At(2026, 12, 14, 9, 0, 5));
    quiet->Time = EncodeTime(9, 0, 30, 0);
    off->EnabledEvent = false;
    RunTicks(At(2026, 12, 14, 9, 0, 5), At(2026, 12, 14, 9, 1, 0));
    ASSERT_EQ(Commands(), QStringList({"setvol 2", "setvol 1"}));
    EXPECT_LT(Calls[0].At, At(2026, 12, 14, 9, 0, 1, 750)) << "not the first tick inside the due window";
    EXPECT_LE(Calls[1].At, At(2026, 12, 14, 9, 0, 35));

    // A removed event takes its place in the index with it.
    Calls.clear();
    ClearEvents(false);
    AddTimed(EncodeTime(11, 0, 0, 0), "setvol later");
    AddTimed(EncodeTime(10, 0, 0, 0), "setvol sooner");
    RunTicks(At(2026, 12, 14, 9, 0, 0), At(2026, 12, 14, 9, 0, 1));
    DeleteEvent(0, false);
    RunTicks(At(2026, 12, 14, 9, 59, 55), At(2026, 12, 14, 10, 0, 10));
    EXPECT_EQ(Commands(), QStringList({"setvol sooner"}));

    // A date two days ahead is known at neither day's rule: the day change brings it
    // back, also when the clock jumps over both midnights.
    Calls.clear();
    ClearEvents(false);
    TSchedule* dated = AddTimed(At(2026, 12, 16, 10, 0, 0), "setvol dated");
    dated->UseDate = true;
    Clock = At(2026, 12, 14, 12, 0, 0);
    SchedulerTick();
    EXPECT_EQ(dated->IntTimeToStart, NoTimeToStart);
    Clock = At(2026, 12, 15, 12, 0, 0);
    SchedulerTick();
    EXPECT_NEAR(dated->IntTimeToStart * 86400, 22 * 3600 + 1, 0.01);
    RunTicks(At(2026, 12, 16, 9, 59, 55), At(2026, 12, 16, 10, 0, 10));
    EXPECT_EQ(Commands(), QStringList({"setvol dated"}));

    // A clock set back runs the slots it passes again, as the rule says.
    Calls.clear();
    ClearEvents(false);
    AddTimed(EncodeTime(9, 0, 0, 0), "setvol again");
    Clock = At(2026, 12, 14, 10, 0, 0);
    SchedulerTick();
    RunTicks(At(2026, 12, 14, 8, 59, 55), At(2026, 12, 14, 9, 0, 10));
    EXPECT_EQ(Commands(), QStringList({"setvol again"}));

    // A started event's command that enables a group is an announced edit: the group's
    // event due at the same time starts at the next tick.
    Calls.clear();
    ClearEvents(false);
    for (int i = 0; i < 40; ++i)
        AddTimed(EncodeTime(23, 0, 0, 0), "setvol 0");
    AddTimed(EncodeTime(10, 0, 0, 0), "setvol enabler");
    TSchedule* grouped = AddTimed(EncodeTime(10, 0, 0, 0), "setvol grouped");
    grouped->GroupName = "News";
    grouped->EnabledEvent = false;
    Answer = [](const QString& ACmd, TScheduleCmdRes&) {
        if (ACmd == "setvol enabler")
            SetEventGroupsEnabled("news", true);
    };
    RunTicks(At(2026, 12, 14, 9, 59, 50), At(2026, 12, 14, 10, 0, 10));
    ASSERT_EQ(Commands(), QStringList({"setvol enabler", "setvol grouped"}));
    EXPECT_LT(Calls[1].At, Calls[0].At + 0.3 * Sec) << "not the tick after the enabling start";
}

// Start marks and expiries set straight on an event, with no notice, still hold back
// and expire as before: the tick finds them within its rolling check.
TEST_F(SchedulerTickTest, StartMarksAndExpiriesSetWithoutNotice)
{
    for (int i = 0; i < 40; ++i)
        AddTimed(EncodeTime(23, 0, 0, 0), "setvol 0");
    TSchedule* marked = AddTimed(EncodeTime(10, 0, 0, 0), "setvol marked");
    marked->bRepeat = true;
    marked->nRepeatPer = 1;
    TSchedule* expiring = AddTimed(EncodeTime(10, 0, 30, 0), "setvol expiring");
    RunTicks(At(2026, 12, 14, 9, 59, 0), At(2026, 12, 14, 9, 59, 50));
    expiring->DelTaskAction = 2;
    expiring->DelTaskTime = EncodeTime(10, 0, 10, 0);
    RunTicks(At(2026, 12, 14, 9, 59, 50), At(2026, 12, 14, 10, 0, 0));
    // A mark set just before the slot holds that start back and is released after its hold.
    marked->StartFlag = true;
    marked->StartTime = At(2026, 12, 14, 10, 0, 0, 500);
    Calls.clear(); // the slots before
    RunTicks(At(2026, 12, 14, 10, 0, 0), At(2026, 12, 14, 10, 0, 8));
    EXPECT_FALSE(marked->StartFlag);
    EXPECT_TRUE(expiring->EnabledEvent);
    RunTicks(At(2026, 12, 14, 10, 0, 8), At(2026, 12, 14, 10, 0, 10, 500));
    EXPECT_FALSE(expiring->EnabledEvent);
    RunTicks(At(2026, 12, 14, 10, 0, 10, 500), At(2026, 12, 14, 10, 1, 10));
    ExpectStartsAt({At(2026, 12, 14, 10, 1, 0)});
}

// Times to start kept by the index agree with the rule run afresh, for every kind of
// event, while the clock moves on without reaching any start.
TEST_F(SchedulerTickTest, TimesToStartFromTheIndexAgreeWithTheRule)
{
    AddTimed(EncodeTime(18, 0, 0, 0)); // a plain timed event
    TSchedule* repeat = AddTimed(EncodeTime(6, 7, 0, 0));
    repeat->bRepeat = true;
    repeat->nRepeatPer = 45;
    TSchedule* hours = AddTimed(0);
    hours->TimeType = 1;
    hours->Hours = QString(24, '0');
    hours->Hours[20] = '1';
    hours->Minutes = "15";
    TSchedule* dtmf = AddTimed(EncodeTime(17, 0, 0, 0));
    dtmf->DTMFOn = true;
    TSchedule* tomorrow = AddTimed(At(2026, 12, 15, 1, 0, 0));
    tomorrow->UseDate = true;
    Player->DTMFPeriodAfter = 5;
    RunTicks(At(2026, 12, 14, 12, 0, 0), At(2026, 12, 14, 12, 0, 5));
    RunTicks(At(2026, 12, 14, 12, 20, 0), At(2026, 12, 14, 12, 20, 5));
    RefreshTimesToStart();
    for (int32_t i = 0; i < SchedulerEvents().Count(); ++i) {
        SCOPED_TRACE(i);
        TSchedule* e = SchedulerEvents()[i];
        const double kept = e->IntTimeToStart;
        CheckEventDue(i);
        EXPECT_NEAR(kept * 86400, e->IntTimeToStart * 86400, 0.001);
    }
    EXPECT_NEAR(repeat->IntTimeToStart * 86400, (12 * 60 + 52 - (12 * 60 + 20)) * 60 + 1 - 5 + 0.432, 1);
    EXPECT_TRUE(Calls.empty());

    // A new DTMF period moves the DTMF event's time at the next tick.
    Player->DTMFPeriodAfter = 10;
    Clock += 0.24 * Sec;
    SchedulerTick();
    const double moved = dtmf->IntTimeToStart;
    CheckEventDue(3);
    EXPECT_NEAR(moved * 86400, dtmf->IntTimeToStart * 86400, 0.001);
}
