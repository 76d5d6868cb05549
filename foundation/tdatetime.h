#pragma once

#include <cstdint>

// Date-times are day counts from 1899-12-30 with the time of day as the fraction.
// Before that day the value is negative and, as the Windows run time has it, the
// fraction still counts forward through the day: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

class QDateTime;
class QDate;

TDateTime DateTimeFromQt(const QDateTime& dt);      // local date-time as written, no zone shift; invalid gives 0
QDateTime DateTimeToQt(TDateTime dt);               // local time; invalid for a value out of range
QDate DateTimeToQDate(TDateTime dt); // its date alone (no time-zone lookup); invalid for a value out of range
TDateTime DateFromQt(const QDate& date);            // invalid gives 0
TDateTime EncodeDate(int year, int month, int day); // throws std::invalid_argument when impossible
TDateTime EncodeTime(int hour, int minute, int second, int msec); // throws std::invalid_argument when impossible
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime Now();  // local clock
TDateTime Date(); // today, local clock
TDateTime Time(); // time of day, local clock

// Parts of a date-time, rounded to the millisecond. A value out of range (years 1..9999)
// decodes to zeros.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int HourOf(TDateTime dt);
int MinuteOf(TDateTime dt);
int SecondOf(TDateTime dt);
int MilliSecondOfTheDay(TDateTime dt);

TDateTime DateOf(TDateTime dt); // the day at 00:00
TDateTime TimeOf(TDateTime dt); // the time of day alone, 0 <= result < 1

int DayOfWeek(TDateTime dt);    // 1 = Sunday .. 7 = Saturday
int DayOfTheWeek(TDateTime dt); // 1 = Monday .. 7 = Sunday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month out of 1..12

// Steps on the calendar, correct on both sides of 1899-12-30.
TDateTime IncDay(TDateTime dt, int64_t days = 1);
TDateTime IncHour(TDateTime dt, int64_t hours = 1);
TDateTime IncMinute(TDateTime dt, int64_t minutes = 1);
TDateTime IncSecond(TDateTime dt, int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime dt, int64_t msecs = 1);

// Whole units between two date-times, never negative.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
int64_t SecondsBetween(TDateTime a, TDateTime b);
int64_t MinutesBetween(TDateTime a, TDateTime b);
int64_t HoursBetween(TDateTime a, TDateTime b);
int64_t DaysBetween(TDateTime a, TDateTime b);

bool SameDate(TDateTime a, TDateTime b);
