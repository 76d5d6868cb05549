/*
 * Stores the scheduler's switch values and pushes them into the open panes. A setter keeps its
 * value first and then calls the panes; the setters for on/off, manual and skip hold the updating
 * flag meanwhile, so a control's handler can tell a pushed value from a click. UpdateRunIn works
 * on the events instead: it refreshes their times, derives texts and flashing, and then has the
 * panes repaint.
 */
#include "scheduler/fr_scheduler_state.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_report.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"

#include <cmath>
#include <limits>

namespace {

// Sets the updating flag for a block; the flag is cleared also when a pane raises.
class TUpdatingGuard
{
public:
    explicit TUpdatingGuard(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    // Clears the flag instead of restoring its earlier value, so two guards on one flag must not
    // be nested.
    ~TUpdatingGuard() { FFlag = false; }

private:
    bool& FFlag;
};

QString FormatHms(int64_t AHours, int64_t AMinutes, int64_t ASeconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(AHours, 2, 10, QLatin1Char('0'))
        .arg(AMinutes, 2, 10, QLatin1Char('0'))
        .arg(ASeconds, 2, 10, QLatin1Char('0'));
}

} // namespace

void TSchedulerState::SetSchedulerOn(TCheckBoxState AValue)
{
    {
        TUpdatingGuard guard(FUpdating);
        FSchedulerOn = AValue;
        for (TSchedulerPane* pane : SchedulerPanes())
            pane->ShowSchedulerOn(AValue);
    }
    // The suspended state keeps the timer running too; only cbUnchecked stops it.
    SetSchedulerTimerEnabled(AValue != cbUnchecked);
    // The log line is skipped for the suspended state, and when no hook reports a running main
    // timer.
    const auto& timerRunning = SchedulerHooks().MainTimerRunning;
    if (AValue == cbGrayed || !timerRunning || !timerRunning())
        return;
    const auto& captionHook = SchedulerHooks().ScheduleMenuCaption;
    QString caption = captionHook ? captionHook() : QStringLiteral("&Schedule");
    caption.remove(QLatin1Char('&'));
    LogEvent(QStringLiteral("%1: %2").arg(caption, MsgStr(AValue == cbChecked ? 7 : 8)), rtScheduler);
}

void TSchedulerState::SetManual(bool AValue)
{
    {
        TUpdatingGuard guard(FUpdating);
        FManual = AValue;
        for (TSchedulerPane* pane : SchedulerPanes())
            pane->ShowManual(AValue);
    }
    // Runs after the guard's block, so the callback sees Updating() as false.
    if (CbUpdateStatus)
        CbUpdateStatus();
}

void TSchedulerState::SetManualVisible(bool AValue)
{
    FManualVisible = AValue;
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->ShowManualVisible(AValue);
}

void TSchedulerState::SetSkipNextRun(bool AValue)
{
    FSkipNextRun = AValue;
    TUpdatingGuard guard(FUpdating);
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->ShowSkipNextRun(AValue);
}

void TSchedulerState::SetUACAllowed(bool AValue)
{
    FUACAllowed = AValue;
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->EnableSwitches(AValue);
}

void TSchedulerState::StatusUpdate()
{
    SetSchedulerOn(FSchedulerOn);
    SetManual(FManual);
    SetManualVisible(FManualVisible);
    SetUACAllowed(FUACAllowed);
    SetSkipNextRun(FSkipNextRun);
}

void TSchedulerState::InvalidateAll()
{
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->RepaintTree();
}

void TSchedulerState::UpdateRunIn()
{
    if (FSchedulerOn == cbUnchecked)
        return;
    const int announce = MainProfile() ? MainProfile()->ScheduleAnnounceTime : 0;
    const TDateTime now = SchedulerNow();
    RefreshTimesToStart();
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        e->NextRunStr.clear();
        const double span = e->IntTimeToStart;
        const double ms = std::round(span * 86400000.0);
        // A span whose hour count does not fit shows nothing.
        const bool known = span != NoTimeToStart && span != 0 && std::isfinite(span) && ms >= 0 &&
                           ms / 3600000.0 <= double(std::numeric_limits<int32_t>::max());
        if (!known) {
            e->TimeToStart.clear();
            e->Flashing = false;
            continue;
        }
        const int64_t total = int64_t(ms);
        // Hours are not wrapped at 24: 90061 seconds give "25:01:01".
        e->TimeToStart = FormatHms(total / 3600000, total / 60000 % 60, total / 1000 % 60);
        const bool dtmfOnly = e->DTMFOn && e->DTMFOnly;
        // With an announce time of 10, flashing begins at 11 seconds before the start.
        e->Flashing = span <= (announce + 1) / 86400.0 && !e->StartFlag && span > 0 && !dtmfOnly &&
                      CanPlayRequestedSongHook(e->FileName);
        // One second is taken off the sum: 11:59:50 plus a span of 11 seconds shows "12:00:00".
        // The last modulo turns a time rounded up to 24:00:00 into 00:00:00.
        const int64_t tod = int64_t(std::round(TimeOf(now + span - 1.0 / 86400) * 86400000.0)) / 1000 % 86400;
        e->NextRunStr = FormatHms(tod / 3600, tod / 60 % 60, tod % 60);
        if (dtmfOnly)
            e->NextRunStr += QLatin1Char('*');
    }
    InvalidateAll();
}

TSchedulerState& SchedulerState()
{
    static TSchedulerState state;
    return state;
}

void ResetSchedulerState()
{
    // Assigns into the same object, so references from SchedulerState() stay valid; the callback
    // and the active frame are dropped, and the panes are not told.
    SchedulerState() = TSchedulerState();
}
