#include "scheduler/sv_scheduler_tick.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_report.h"
#include "platform/wnd/wnd.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_start.h"
#include "scheduler/sv_scheduler_views.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double OneSecond = 1.0 / 86400;
constexpr double DueBefore = 1e-5;
constexpr double DueAfter = 4.0 / 86400;
constexpr double RepeatOffset = 1e-5 / 2;
constexpr double StartHold = 5.0 / 86400;
constexpr UINT_PTR TimerId = 1;
constexpr UINT TimerInterval = 240;
// A burst of due events is started in slices of about this long; the next slice
// follows as soon as the event loop has had its turn, well inside the due window.
// The tick adds to its slice the last start and the views' refresh: on a busy machine
// those take a few milliseconds, and the tick as a whole stays near 20 ms.
constexpr qint64 StartSliceNs = 15'000'000;
constexpr UINT ContinueInterval = 1;

// The memo's check time is kept this much ahead of the exact moment, against rounding
// (a clock value's rounding is under a microsecond). Well under a tick: a wider margin
// makes every tick inside it run the rule again for nothing.
constexpr double CheckMargin = 0.001 / 86400;

HWND GTimerWnd = 0;
uint32_t GDueEpoch = 1; // a clock that went back voids every memo
TDateTime GLastTickNow = 0;

// The tick's table of check times (each event's DueMemo.CheckAt, 0: at the next tick),
// one per event in list order, so that a tick reads a small array and touches only
// the events whose time came, those in the rolling verification, or every event after
// an announced edit.
std::vector<TDateTime> GCheckAt;
bool GCheckAtStale = true; // the list changed shape: rebuild the table
// Beside the table, the indexes of the events the tick saw started or with an expiry,
// so that releasing start marks and expiring events walk those alone. An event enters
// when a walk looks at it (every event is looked at after a rebuild) and leaves when
// seen without the mark; GWatch holds which list it is in.
enum : uint8_t { WatchStarted = 1, WatchExpiry = 2 };
std::vector<uint8_t> GWatch;
std::vector<int32_t> GStartedIx, GExpiringIx;
bool GWatchComplete = false; // every event was looked at since the table was rebuilt
bool GVerifyAll = true;  // an edit was announced: compare every event with its memo
size_t GVerifyNext = 0;  // the rolling verification's position
// Each tick compares this share of the events with their memos, so an edit made
// without notice is seen within this many ticks (2 s), inside any due window.
constexpr size_t VerifyRounds = 8;
bool GTimerWanted = false;
uint64_t GEditCount = 0;
bool GInTick = false;
bool GStartsLeft = false;

double Frac(double AValue)
{
    return AValue - std::trunc(AValue);
}

constexpr size_t ReadAhead = 8;

void PrefetchEvent(const TSchedule* AEvent)
{
    const char* p = reinterpret_cast<const char*>(AEvent);
    for (size_t off = 0; off < sizeof(TSchedule); off += 64)
        __builtin_prefetch(p + off);
}

// The table and the watch lists hold for the list as it is.
bool WatchListsValid(int32_t ACount)
{
    return !GCheckAtStale && GWatchComplete && GCheckAt.size() == size_t(ACount);
}

void Watch(int32_t AIndex, const TSchedule& AEvent)
{
    if (GCheckAtStale || size_t(AIndex) >= GWatch.size())
        return;
    uint8_t& w = GWatch[size_t(AIndex)];
    if (AEvent.StartFlag && !(w & WatchStarted)) {
        w |= WatchStarted;
        GStartedIx.push_back(AIndex);
    }
    if (AEvent.DelTaskAction > 0 && !(w & WatchExpiry)) {
        w |= WatchExpiry;
        GExpiringIx.push_back(AIndex);
    }
}

bool Expired(const TSchedule& AEvent, double ATimeOfDay, TDateTime ANow)
{
    return AEvent.DelTaskAction > 0 &&
           (AEvent.DelTaskUseDate ? GetDelTaskDate(AEvent) < ANow : Frac(AEvent.DelTaskTime) < ATimeOfDay);
}

// Releases the start mark once its hold is over; true when released.
bool ReleaseStart(TSchedule& AEvent, TDateTime ANow)
{
    if (AEvent.StartedByDtmf) {
        if (ANow - AEvent.StartTime > AEvent.Cooldown) {
            AEvent.StartedByDtmf = false;
            AEvent.StartFlag = false;
            return true;
        }
    } else if (ANow - AEvent.StartTime > StartHold) {
        AEvent.StartFlag = false;
        AEvent.FillerData.FillerInserted = false;
        return true;
    }
    return false;
}

// Asked of every event at every tick while the scheduler is suspended: an ASCII
// start is compared in place, anything else as the whole lowered prefix.
bool BeginsWithScheduler(const QString& AText)
{
    static const QLatin1String word = CommandWord(cmdScheduler).trimmed(); // the word alone
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (k >= AText.size())
            return false;
        char16_t c = AText[k].unicode();
        if (c >= 0x80)
            return AText.left(word.size()).toLower() == word;
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + ('a' - 'A'));
        if (c != char16_t(word[k].unicode()))
            return false;
    }
    return true;
}

TDateTime InClockYear(TDateTime AValue, bool AEveryYear)
{
    if (!AEveryYear)
        return AValue;
    int year, month, day, ignored;
    DecodeDate(SchedulerNow(), year, ignored, ignored);
    DecodeDate(AValue, ignored, month, day);
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return AValue; // 29 February outside a leap year
    return date + Frac(AValue);
}

bool WeekdayTicked(const TSchedule& AEvent, TDateTime ADay)
{
    return AEvent.Days[size_t(DayOfWeek(ADay) - 1)] != '0';
}

int WeekOfMonth(TDateTime ADay)
{
    return (DayOf(ADay) - 1) / 7 + 1;
}

bool WeekRulePasses(const TSchedule& AEvent, TDateTime ADay)
{
    const int n = WeekOfMonth(ADay);
    if (AEvent.Weeks[size_t(n - 1)] != '0')
        return true;
    // The "last week" box: no same weekday follows in this month.
    return AEvent.Weeks[4] != '0' && n > WeekOfMonth(ADay + 7);
}

bool DayPasses(const TSchedule& AEvent, TDateTime ADay, TDateTime AEventDate)
{
    bool ok = true;
    const double day = std::trunc(ADay);
    if (AEvent.UseDate && AEvent.UseDaysOfWeek)
        ok = day >= std::trunc(AEventDate) && WeekdayTicked(AEvent, ADay);
    else if (AEvent.UseDate)
        ok = day == std::trunc(AEventDate);
    else if (AEvent.UseDaysOfWeek)
        ok = WeekdayTicked(AEvent, ADay);
    if (ok && AEvent.UseWeeks)
        ok = WeekRulePasses(AEvent, ADay);
    return ok;
}

bool CodeHeard(const QString& ACodes, const QString& AKeys)
{
    for (const QString& part : ACodes.split(QLatin1Char(','))) {
        const QString code = part.trimmed().toLower();
        if (!code.isEmpty() && AKeys.contains(code))
            return true;
    }
    return false;
}

// The best times and the due flag of one event's slots.
struct TSlotScan
{
    double T0 = NoTimeToStart;
    double T1 = NoTimeToStart;
    bool Due = false;

    void Consider(double c)
    {
        if (0 < c && c < T0)
            T0 = c;
        if (0 < c + 1 && c + 1 < T1)
            T1 = c + 1;
        if (-DueAfter < c && c < DueBefore)
            Due = true;
    }
};

// Repeat slots. The slot times grow with k, so runs of slots that cannot change the
// result are stepped over by binary search: the outcome is the same as visiting all
// 1440 slots of an every-minute event, at a fraction of the cost.
void ScanRepeatSlots(TSchedule& AEvent, double ATod, bool AYesterday, bool& AToday, bool& ATodayOK, TSlotScan& AScan)
{
    if (AEvent.nRepeatPer < 1)
        AEvent.nRepeatPer = 1;
    const int64_t per = AEvent.nRepeatPer;
    const int64_t count = AEvent.RepeatLimit ? int64_t(AEvent.nRepeat) : 1440 / per;
    const double f = Frac(AEvent.Time);
    const auto slot = [&](int64_t k) { return f + double(k * per) / 60 / 24 + RepeatOffset - ATod; };
    const auto firstAbove = [&](double threshold, int64_t lo) {
        int64_t hi = count;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (slot(mid) > threshold)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };

    int64_t k = 0;
    while (k < count) {
        const double raw = slot(k);
        double c = raw;
        if (1 < c && c < 2 && AYesterday) {
            // A series begun yesterday that runs past midnight.
            c -= 1;
            ATodayOK = true;
            AToday = true;
        }
        AScan.Consider(c);
        if (AScan.Due)
            break;
        if (raw <= -1)
            k = firstAbove(-1, k + 1); // slots before this one can change nothing
        else if (raw <= -DueAfter)
            k = firstAbove(-DueAfter, k + 1); // only the first of these counts for T1
        else if (raw <= 1 && AYesterday)
            k = firstAbove(1, k + 1); // nothing counts until the slots past midnight
        else
            break; // every later slot lies further ahead
    }
    AToday = AToday && AScan.Due;
}

void ScanHourSlots(const TSchedule& AEvent, double ATod, bool& AToday, TSlotScan& AScan)
{
    bool ok = false;
    int seconds = AEvent.Seconds.toInt(&ok);
    if (!ok)
        seconds = 0;
    QList<int> minutes;
    if (!ParseMinuteList(AEvent.Minutes, minutes) || AEvent.Hours.size() != 24) {
        AToday = false;
        return;
    }
    const double secondsPart = seconds / 60.0;
    for (const int m : minutes) {
        for (int h = 0; h < 24 && !AScan.Due; ++h)
            if (AEvent.Hours[h] == QLatin1Char('1'))
                AScan.Consider(Frac((secondsPart + h * 60 + m) / 1440) - ATod);
        if (AScan.Due)
            break;
    }
    AToday = AToday && AScan.Due;
}

void OnTimerMessage(UINT AMsg)
{
    if (AMsg == WM_TIMER)
        TSchedulerHelperClass::OnSchedulerTimer();
}

// The clock less the clock the next-run rule reads for this event.
double RuleOffset(const TSchedule& AEvent)
{
    double offset = OneSecond;
    if (AEvent.DTMFOn)
        offset += (PlayerIni() ? PlayerIni()->DTMFPeriodAfter : 0) / 1440.0;
    return offset;
}

bool InputsUnchanged(const TScheduleDueMemo::TInputs& M, const TSchedule& E)
{
    return M.Time == E.Time && M.EnabledEvent == E.EnabledEvent && M.UseDate == E.UseDate &&
           M.EveryYear == E.EveryYear && M.UseDaysOfWeek == E.UseDaysOfWeek && M.UseWeeks == E.UseWeeks &&
           M.bRepeat == E.bRepeat && M.RepeatLimit == E.RepeatLimit && M.DTMFOn == E.DTMFOn &&
           M.UseFillers == E.UseFillers && M.TimeType == E.TimeType && M.nRepeatPer == E.nRepeatPer &&
           M.nRepeat == E.nRepeat && M.FillerMaxAmount == E.FillerMaxAmount && M.Days == E.Days &&
           M.Weeks == E.Weeks && SameText(M.Hours, E.Hours) && SameText(M.Minutes, E.Minutes) &&
           SameText(M.Seconds, E.Seconds);
}

void TakeInputs(TScheduleDueMemo::TInputs& M, const TSchedule& E)
{
    M = {E.EnabledEvent, E.UseDate, E.EveryYear, E.UseDaysOfWeek, E.UseWeeks, E.bRepeat, E.RepeatLimit, E.DTMFOn,
         E.UseFillers, E.TimeType, E.nRepeatPer, E.nRepeat, E.FillerMaxAmount, E.Time, E.Days, E.Weeks,
         E.Hours, E.Minutes, E.Seconds};
}

// CheckEventDue's answer, with the rule run only when its memo cannot answer: an
// input changed, the check time came, the clock went back, or the DTMF period moved.
// Until the check time the event cannot be due, and its time to start only shrinks
// with the clock. The check time is at the latest the next midnight of either clock
// (the day rules and the year of EveryYear change there) and, with sweepers, when the
// sweeper window opens.
bool EventDue(int32_t AIndex, TSchedule& AEvent, TDateTime ANow)
{
    TScheduleDueMemo& m = AEvent.DueMemo;
    const double offset = RuleOffset(AEvent);
    if (m.Epoch == GDueEpoch && ANow < m.CheckAt && m.Offset == offset && InputsUnchanged(m.Inputs, AEvent)) {
        AEvent.IntTimeToStart = m.StartAt != 0 ? m.StartAt - (ANow - offset) : NoTimeToStart;
        return false;
    }
    const bool due = CheckEventDue(AIndex);
    TakeInputs(m.Inputs, AEvent); // after the rule, which settles a zero repeat period
    m.Epoch = GDueEpoch;
    m.Offset = offset;
    const TDateTime base = ANow - offset;
    const double t = AEvent.IntTimeToStart;
    const bool known = t != NoTimeToStart;
    m.StartAt = known ? base + t : 0;
    TDateTime at = std::min(std::trunc(base) + 1 + offset, std::trunc(ANow) + 1);
    if (known) {
        at = std::min(at, base + t - DueBefore + offset);
        if (AEvent.UseFillers)
            at = std::min(at, base + t - 2.0 * AEvent.FillerMaxAmount * OneSecond + offset);
    }
    m.CheckAt = due ? ANow : at - CheckMargin;
    return due;
}

} // namespace

void CreateSchedulerTimer()
{
    FreeSchedulerTimer();
    GTimerWnd = AllocateHWnd([](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        handled = Msg == WM_TIMER;
        OnTimerMessage(Msg);
        return 0;
    });
    // The switch may have been set before the window's first show created the timer.
    SetSchedulerTimerEnabled(GTimerWanted);
}

void FreeSchedulerTimer()
{
    CancelEventPlacements(QStringLiteral("the scheduler closes"));
    if (!GTimerWnd)
        return;
    DeallocateHWnd(GTimerWnd);
    GTimerWnd = 0;
}

void SetSchedulerTimerEnabled(bool AEnabled)
{
    GTimerWanted = AEnabled;
    if (!AEnabled)
        CancelEventPlacements(QStringLiteral("the scheduler was stopped"));
    if (!GTimerWnd)
        return;
    if (AEnabled)
        SetTimer(GTimerWnd, TimerId, TimerInterval);
    else
        KillTimer(GTimerWnd, TimerId);
}

bool SchedulerTimerEnabled()
{
    return GTimerWnd && GTimerWanted;
}

void TSchedulerHelperClass::OnSchedulerTimer()
{
    if (!SchedulerPlayer())
        return;
    try {
        SchedulerTick();
    } catch (const std::exception& e) {
        // Nothing may leave a timer message; the next tick runs normally.
        SchedulerReportError(QString::fromUtf8(e.what()));
    }
}

void SchedulerTick()
{
    if (GInTick)
        return;
    GInTick = true;
    struct TClear
    {
        ~TClear() { GInTick = false; }
    } clear;
    const bool wasContinuing = GStartsLeft;
    bool editsAnnounced = false;
    {
        TSchedulerViewBatch views;
        const TDateTime now = SchedulerNow();
        if (now < GLastTickNow) {
            ++GDueEpoch;
            GVerifyAll = true;
        }
        GLastTickNow = now;
        ProcessExpirations(Frac(now), now);
        GStartsLeft = !StartDueEvents(StartSliceNs);
        StartEventsByDtmf();
        ResetStartedFlags(now);
        editsAnnounced = GVerifyAll;
    }
    // The views' refresh after this tick's own starts edits no event: it must not make
    // the next tick compare the whole list. Edits made by the started commands are
    // announced by those commands (or seen by the rolling check).
    GVerifyAll = editsAnnounced;
    if (GStartsLeft != wasContinuing && GTimerWnd && GTimerWanted)
        SetTimer(GTimerWnd, TimerId, GStartsLeft ? ContinueInterval : TimerInterval);
}

bool SchedulerStartsLeft()
{
    return GStartsLeft;
}

void ScheduleEventsChanged(bool AShape)
{
    ++GEditCount;
    GVerifyAll = true;
    GCheckAtStale = GCheckAtStale || AShape;
}

uint64_t ScheduleEditCount()
{
    return GEditCount;
}

void RefreshTimesToStart()
{
    const TDateTime now = SchedulerNow();
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule& e = *list[i];
        const TScheduleDueMemo& m = e.DueMemo;
        if (m.Epoch == GDueEpoch && !e.StartFlag && now < m.CheckAt && m.Offset == RuleOffset(e) &&
            InputsUnchanged(m.Inputs, e))
            e.IntTimeToStart = m.StartAt != 0 ? m.StartAt - (now - m.Offset) : NoTimeToStart;
    }
}

bool IsSchedulerManual()
{
    return SchedulerState().ManualVisible() && SchedulerState().Manual();
}

TDateTime GetEventDate(const TSchedule& AEvent)
{
    return InClockYear(AEvent.Time, AEvent.EveryYear);
}

TDateTime GetDelTaskDate(const TSchedule& AEvent)
{
    return InClockYear(AEvent.DelTaskTime, AEvent.DelTaskEveryYear);
}

void ProcessExpirations(double ATimeOfDay, TDateTime ANow)
{
    TScheduleList& list = SchedulerEvents();
    // Between announced edits only the events with an expiry are looked at; a deletion
    // takes the walk over the whole list below, which deletes in list order.
    if (!GVerifyAll && WatchListsValid(list.Count())) {
        bool toDelete = false;
        std::erase_if(GExpiringIx, [&](int32_t i) {
            TSchedule* e = list[i];
            if (e->DelTaskAction <= 0) {
                GWatch[size_t(i)] &= ~WatchExpiry;
                return true;
            }
            if (Expired(*e, ATimeOfDay, ANow)) {
                if (e->DelTaskAction == 1)
                    toDelete = true;
                else if (e->DelTaskAction == 2)
                    e->EnabledEvent = false;
            }
            return false;
        });
        if (!toDelete)
            return;
    }
    bool deleted = false;
    for (int32_t i = 0; i < list.Count();) {
        TSchedule* e = list[i];
        const bool expired = Expired(*e, ATimeOfDay, ANow);
        if (expired && e->DelTaskAction == 1) {
            DeleteEvent(i, true);
            deleted = true;
            continue; // the next event moved into this index
        }
        if (expired && e->DelTaskAction == 2)
            e->EnabledEvent = false;
        ++i;
    }
    if (!deleted)
        return;
    UpdateSchedulerFrames(false);
    // The deletion belongs to the file the events came from, which need not be the profile's.
    const QString target = CurrentScheduleFile().isEmpty() ? GetProfileEventFileName() : CurrentScheduleFile();
    SaveEvents(target);
}

bool StartDueEvents(qint64 ABudgetNs)
{
    QElapsedTimer spent;
    spent.start();
    const bool grayed = SchedulerState().SchedulerOn() == cbGrayed;
    TScheduleList& list = SchedulerEvents();
    const int32_t count = list.Count();
    const TDateTime now = SchedulerNow();
    if (GCheckAtStale || GCheckAt.size() != size_t(count)) {
        GCheckAt.assign(size_t(count), 0);
        GWatch.assign(size_t(count), 0);
        GStartedIx.clear();
        GExpiringIx.clear();
        GWatchComplete = false;
        GCheckAtStale = false;
        GVerifyAll = true;
    }
    // A new DTMF period moves the start of every DTMF event.
    static int dtmfAfter = 0;
    const int after = PlayerIni() ? PlayerIni()->DTMFPeriodAfter : 0;
    if (after != dtmfAfter)
        GVerifyAll = true;
    dtmfAfter = after;
    const bool verifyAll = GVerifyAll;
    GVerifyAll = false;
    const size_t verifyFrom = GVerifyNext;
    const size_t verifyTo = verifyFrom + size_t(count) / VerifyRounds + 1;
    GVerifyNext = verifyTo >= size_t(count) ? 0 : verifyTo;
    // The walk's starts are one burst: the list is settled for the first alone.
    const TEventStartBurst burst;
    // The events compared with their memos are read a few ahead of the walk, so that
    // it waits on memory once rather than once an event.
    const size_t aheadFrom = verifyAll ? 0 : verifyFrom;
    const size_t aheadTo = std::min(verifyAll ? size_t(count) : verifyTo, size_t(count));
    for (size_t j = aheadFrom; j < std::min(aheadTo, aheadFrom + ReadAhead); ++j)
        PrefetchEvent(list[int32_t(j)]);
    // An event start may change the list: the walk never goes past its end, and once
    // the table no longer matches the list every event is looked at.
    for (int32_t i = 0; i < count && i < list.Count(); ++i) {
        TDateTime* slot = GCheckAtStale ? nullptr : &GCheckAt[size_t(i)];
        if (slot && now < *slot && !verifyAll && (size_t(i) < verifyFrom || size_t(i) >= verifyTo))
            continue;
        const size_t ahead = size_t(i) + ReadAhead;
        if (ahead >= aheadFrom && ahead < aheadTo && ahead < size_t(list.Count()))
            PrefetchEvent(list[int32_t(ahead)]);
        TSchedule* e = list[i];
        if (slot) {
            *slot = 0; // an event passed over below is looked at again next tick
            Watch(i, *e);
        }
        if (e->StartFlag) {
            // Watched now: its release puts it back into the walk.
            if (slot && (GWatch[size_t(i)] & WatchStarted))
                *slot = std::numeric_limits<TDateTime>::infinity();
            continue;
        }
        if (grayed && !BeginsWithScheduler(e->FileName))
            continue;
        const bool due = EventDue(i, *e, now);
        if (slot && !GCheckAtStale)
            *slot = e->DueMemo.CheckAt;
        if (!due)
            continue;
        if (e->SkipNextRun) {
            e->SkipNextRun = false;
            e->StartTime = SchedulerNow();
            e->StartFlag = true;
            e->Flashing = false;
            e->TimeToStart.clear();
            e->IntTimeToStart = NoTimeToStart;
            Watch(i, *e);
            LogEvent(QStringLiteral("Event was skipped because the \"skip next run\" option is enabled: %1")
                         .arg(ExtractFileNamePart(e->FileName)),
                     rtScheduler);
            continue;
        }
        if (e->DTMFOn && e->DTMFOnly)
            continue;
        const int32_t started = StartScheduledEvent(i, false);
        if (i < list.Count() && list[i] == e)
            Watch(i, *e);
        if (started == 1)
            return true; // the rest are still due at the next tick
        if (ABudgetNs > 0 && spent.nsecsElapsed() > ABudgetNs)
            return false;
    }
    // Every event not looked at now was looked at since the table was rebuilt.
    GWatchComplete = !GCheckAtStale;
    return true;
}

bool CheckEventDue(int32_t AIndex)
{
    TSchedule& e = *SchedulerEvents()[AIndex];
    double base = SchedulerNow() - OneSecond;
    if (e.DTMFOn)
        base -= (PlayerIni() ? PlayerIni()->DTMFPeriodAfter : 0) / 1440.0;
    const double tod = Frac(base);
    if (!e.EnabledEvent) {
        e.IntTimeToStart = NoTimeToStart;
        return false;
    }

    const TDateTime eventDate = e.UseDate ? GetEventDate(e) : 0;
    bool today = DayPasses(e, base, eventDate);
    const bool tomorrow = DayPasses(e, base + 1, eventDate);
    const bool yesterday = DayPasses(e, base - 1, eventDate);
    bool todayOK = today;

    TSlotScan scan;
    if (e.bRepeat && e.TimeType != 1) {
        ScanRepeatSlots(e, tod, yesterday, today, todayOK, scan);
    } else if (e.TimeType != 0) {
        ScanHourSlots(e, tod, today, scan);
    } else {
        scan.T0 = Frac(e.Time) - tod;
        scan.T1 = scan.T0 + 1;
        today = today && (-DueAfter < scan.T0 && scan.T0 < DueBefore);
    }

    e.IntTimeToStart = NoTimeToStart;
    if (todayOK && scan.T0 >= 0 && scan.T0 != NoTimeToStart)
        e.IntTimeToStart = scan.T0;
    else if (tomorrow)
        e.IntTimeToStart = scan.T1;

    if (const auto& prepare = SchedulerHooks().PrepareFillers)
        prepare(&e, AIndex);
    return today;
}

bool MatchesDtmfStart(const TSchedule& AEvent, const QString& AKeys, double& ATime)
{
    const double window = PlayerIni() ? (PlayerIni()->DTMFPeriod + PlayerIni()->DTMFPeriodAfter) / 1440.0 : 0.0;
    if (!AEvent.DTMFOn || !(AEvent.IntTimeToStart < window))
        return false;
    if (!CodeHeard(AEvent.DTMFString, AKeys))
        return false;
    ATime = window - AEvent.IntTimeToStart;
    return true;
}

bool MatchesDtmfExit(const TSchedule& AEvent, const QString& AKeys)
{
    return AEvent.DTMFExitOn && CodeHeard(AEvent.DTMFExitString, AKeys);
}

void StartEventsByDtmf()
{
    const bool grayed = SchedulerState().SchedulerOn() == cbGrayed;
    if (IsSchedulerManual())
        return;
    TSchedulerDtmfLink* dtmf = SchedulerDtmf();
    const QString keys = dtmf ? dtmf->GetDTMFSequence(false).toLower() : QString();
    if (keys.isEmpty())
        return;
    RefreshTimesToStart();
    TScheduleList& list = SchedulerEvents();
    int32_t best = -1;
    double bestTime = NoTimeToStart;
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        if (MatchesDtmfExit(*e, keys)) {
            if (TSchedulerPlayerLink* player = SchedulerPlayer())
                player->ProcessDTMFExit(e->DTMFExitString);
            e->StartFlag = true;
            Watch(i, *e);
        }
        if (e->StartFlag || !e->EnabledEvent)
            continue;
        double t = 0;
        if (e->IntTimeToStart != NoTimeToStart && MatchesDtmfStart(*e, keys, t) && t > 0 && t < bestTime) {
            best = i;
            bestTime = t;
        }
    }
    if (best < 0)
        return;
    TSchedule* e = list[best];
    if (grayed && !BeginsWithScheduler(e->FileName))
        return;
    e->StartedByDtmf = true;
    e->Cooldown = e->IntTimeToStart + StartHold;
    LogEvent(QStringLiteral("Starting event by DTMF [%1]").arg(e->DTMFString), rtScheduler);
    StartScheduledEvent(best, false);
    if (best < list.Count() && list[best] == e)
        Watch(best, *e);
}

void ResetStartedFlags(TDateTime ANow)
{
    const TScheduleList& list = SchedulerEvents();
    if (WatchListsValid(list.Count())) {
        // A released event is looked at by the next tick's walk.
        std::erase_if(GStartedIx, [&](int32_t i) {
            TSchedule* e = list[i];
            if (e->StartFlag && !ReleaseStart(*e, ANow))
                return false;
            GWatch[size_t(i)] &= ~WatchStarted;
            GCheckAt[size_t(i)] = 0;
            return true;
        });
        return;
    }
    const bool table = !GCheckAtStale && GCheckAt.size() == size_t(list.Count());
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        if (e->StartFlag && ReleaseStart(*e, ANow) && table)
            GCheckAt[size_t(i)] = 0;
    }
}
