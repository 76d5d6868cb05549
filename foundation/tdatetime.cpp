#include "foundation/tdatetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t JulianDayOfZero = 2415019; // 1899-12-30
constexpr int64_t MinDay = -693593;          // 0001-01-01
constexpr int64_t MaxDay = 2958465;          // 9999-12-31

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Splits a date-time into its calendar day (relative to 1899-12-30) and the
// milliseconds of that day. The fraction of a negative value counts forward.
bool ToStamp(TDateTime dt, int64_t& day, int64_t& ms)
{
    if (!std::isfinite(dt) || dt < double(MinDay) - 1 || dt > double(MaxDay) + 1)
        return false;
    const double whole = std::trunc(dt);
    day = static_cast<int64_t>(whole);
    ms = std::llround(std::fabs(dt - whole) * double(MSecsPerDay));
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        ++day;
    }
    return day >= MinDay && day <= MaxDay;
}

TDateTime FromStamp(int64_t day, int64_t ms)
{
    const double frac = double(ms) / double(MSecsPerDay);
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

// Milliseconds on a straight line, so that steps and differences work across day 0.
bool ToLinear(TDateTime dt, int64_t& total)
{
    int64_t day, ms;
    if (!ToStamp(dt, day, ms))
        return false;
    total = day * MSecsPerDay + ms;
    return true;
}

TDateTime FromLinear(int64_t total)
{
    const int64_t day = FloorDiv(total, MSecsPerDay);
    return FromStamp(day, total - day * MSecsPerDay);
}

TDateTime IncBy(TDateTime dt, int64_t count, int64_t unitMs)
{
    int64_t total;
    if (!ToLinear(dt, total))
        return dt + double(count) * double(unitMs) / double(MSecsPerDay);
    return FromLinear(total + count * unitMs);
}

int64_t Between(TDateTime a, TDateTime b, int64_t unitMs)
{
    int64_t ta, tb;
    if (ToLinear(a, ta) && ToLinear(b, tb))
        return (ta > tb ? ta - tb : tb - ta) / unitMs;
    const double d = std::fabs(a - b) * double(MSecsPerDay) / double(unitMs);
    return std::isfinite(d) && d < 9e18 ? static_cast<int64_t>(d) : 0;
}

int PositiveMod(int64_t a, int b)
{
    const int r = static_cast<int>(a % b);
    return r < 0 ? r + b : r;
}

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = double(QDate(year, month, day).toJulianDay() - JulianDayOfZero);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    result = double(((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw std::invalid_argument("Invalid date: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                    std::to_string(day));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime result;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw std::invalid_argument("Invalid time: " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                                    std::to_string(second) + "." + std::to_string(msec));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, minute, second, msec);
    return d < 0 ? d - t : d + t;
}

TDateTime DateFromQt(const QDate& date)
{
    if (!date.isValid())
        return 0;
    return double(date.toJulianDay() - JulianDayOfZero);
}

TDateTime DateTimeFromQt(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    return FromStamp(dt.date().toJulianDay() - JulianDayOfZero, dt.time().msecsSinceStartOfDay());
}

QDateTime DateTimeToQt(TDateTime dt)
{
    int64_t day, ms;
    if (!ToStamp(dt, day, ms))
        return QDateTime();
    return QDateTime(QDate::fromJulianDay(JulianDayOfZero + day), QTime::fromMSecsSinceStartOfDay(int(ms)),
                     Qt::LocalTime);
}

QDate DateTimeToQDate(TDateTime dt)
{
    int64_t day, ms;
    if (!ToStamp(dt, day, ms))
        return QDate();
    return QDate::fromJulianDay(JulianDayOfZero + day);
}

TDateTime Now()
{
    return DateTimeFromQt(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return DateFromQt(QDate::currentDate());
}

TDateTime Time()
{
    return TimeOf(Now());
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    int64_t d, ms;
    if (!ToStamp(dt, d, ms)) {
        year = month = day = 0;
        return;
    }
    QDate::fromJulianDay(JulianDayOfZero + d).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    int64_t d, ms;
    if (!ToStamp(dt, d, ms)) {
        hour = minute = second = msec = 0;
        return;
    }
    msec = int(ms % 1000);
    second = int(ms / 1000 % 60);
    minute = int(ms / 60000 % 60);
    hour = int(ms / 3600000);
}

int YearOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return y;
}

int MonthOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return m;
}

int DayOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return d;
}

int HourOf(TDateTime dt)
{
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return h;
}

int MinuteOf(TDateTime dt)
{
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return n;
}

int SecondOf(TDateTime dt)
{
    int h, n, s, z;
    DecodeTime(dt, h, n, s, z);
    return s;
}

int MilliSecondOfTheDay(TDateTime dt)
{
    int64_t d, ms;
    return ToStamp(dt, d, ms) ? int(ms) : 0;
}

TDateTime DateOf(TDateTime dt)
{
    int64_t d, ms;
    return ToStamp(dt, d, ms) ? double(d) : std::trunc(dt);
}

TDateTime TimeOf(TDateTime dt)
{
    int64_t d, ms;
    return ToStamp(dt, d, ms) ? double(ms) / double(MSecsPerDay) : 0;
}

int DayOfWeek(TDateTime dt)
{
    int64_t d, ms;
    if (!ToStamp(dt, d, ms))
        return 0;
    return PositiveMod(d + 6, 7) + 1; // 1899-12-30 was a Saturday
}

int DayOfTheWeek(TDateTime dt)
{
    int64_t d, ms;
    if (!ToStamp(dt, d, ms))
        return 0;
    return PositiveMod(d + 5, 7) + 1;
}

TDateTime IncDay(TDateTime dt, int64_t days)
{
    return IncBy(dt, days, MSecsPerDay);
}

TDateTime IncHour(TDateTime dt, int64_t hours)
{
    return IncBy(dt, hours, 3600000);
}

TDateTime IncMinute(TDateTime dt, int64_t minutes)
{
    return IncBy(dt, minutes, 60000);
}

TDateTime IncSecond(TDateTime dt, int64_t seconds)
{
    return IncBy(dt, seconds, 1000);
}

TDateTime IncMilliSecond(TDateTime dt, int64_t msecs)
{
    return IncBy(dt, msecs, 1);
}

int64_t MilliSecondsBetween(TDateTime a, TDateTime b)
{
    return Between(a, b, 1);
}

int64_t SecondsBetween(TDateTime a, TDateTime b)
{
    return Between(a, b, 1000);
}

int64_t MinutesBetween(TDateTime a, TDateTime b)
{
    return Between(a, b, 60000);
}

int64_t HoursBetween(TDateTime a, TDateTime b)
{
    return Between(a, b, 3600000);
}

int64_t DaysBetween(TDateTime a, TDateTime b)
{
    return Between(a, b, MSecsPerDay);
}

bool SameDate(TDateTime a, TDateTime b)
{
    return DateOf(a) == DateOf(b);
}
