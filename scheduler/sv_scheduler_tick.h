#pragma once

// The scheduler tick: every 240 ms while the scheduler is on it expires events,
// starts the due ones, starts events on DTMF codes and releases the started marks.
// Also the next-run rules that compute each event's time to its next start.
// Main thread only.

#include "foundation/tdatetime.h"

#include <QString>

#include <cstdint>

class TSchedule;

// Equal texts: the same buffer (a shared copy detaches when either is changed), else by content.
inline bool SameText(const QString& A, const QString& B)
{
    return A.constData() == B.constData() ? A.size() == B.size() : A == B;
}

// The value of IntTimeToStart when no start is known.
constexpr double NoTimeToStart = 2147483647;

void CreateSchedulerTimer();
void FreeSchedulerTimer();
void SetSchedulerTimerEnabled(bool AEnabled);
bool SchedulerTimerEnabled();

void SchedulerTick();
// True when the last tick stopped a burst of starts at its time slice: the timer then
// comes back at once for the rest.
bool SchedulerStartsLeft();
bool IsSchedulerManual();
// Tells the tick that events were edited (it compares them with what its next-run
// rule last read) or, with AShape, that the list gained, lost or moved events.
void ScheduleEventsChanged(bool AShape);
// Counts the calls of ScheduleEventsChanged: an unchanged count means no edit was announced.
uint64_t ScheduleEditCount();
// Brings every event's IntTimeToStart to the clock: the tick computes it only for
// events whose start comes near, so readers of all of them call this first.
void RefreshTimesToStart();
// Computes the event's IntTimeToStart, runs the sweeper step and answers whether it is due.
bool CheckEventDue(int32_t AIndex);
// Time (or DelTaskTime) moved into the scheduler clock's year with EveryYear; unchanged
// when that day does not exist in that year.
TDateTime GetEventDate(const TSchedule& AEvent);
TDateTime GetDelTaskDate(const TSchedule& AEvent);
bool MatchesDtmfStart(const TSchedule& AEvent, const QString& AKeys, double& ATime);
bool MatchesDtmfExit(const TSchedule& AEvent, const QString& AKeys);

// The tick's steps, in their order.
void ProcessExpirations(double ATimeOfDay, TDateTime ANow);
// Starts the due events; with a budget, stops after the start that used it up and
// answers false (the events left are still due).
bool StartDueEvents(qint64 ABudgetNs = 0);
void StartEventsByDtmf();
void ResetStartedFlags(TDateTime ANow);
