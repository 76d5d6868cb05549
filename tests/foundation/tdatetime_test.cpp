/*
 * Checks the conversion between calendar values and a day number stored as a double. The whole
 * part counts days from 1899-12-30; the fraction is the time of day and runs forward even in
 * negative values. That makes the number line uneven around day zero, so steps and differences are
 * tested across it as well as encoding, Qt conversion, rounding and unusable input.
 */
#include "foundation/tdatetime.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

struct TStamp
{
    int Y, Mo, D, H, Mi, S, Ms;
};

// Date and time come from two separate calls on the same value, so both must round alike: if only
// the time carried over midnight, the result would be a whole day early.
TStamp Decode(TDateTime dt)
{
    TStamp s{};
    DecodeDate(dt, s.Y, s.Mo, s.D);
    DecodeTime(dt, s.H, s.Mi, s.S, s.Ms);
    return s;
}

} // namespace

TEST(TDateTime, EncodeDecodeAndQtAgree)
{
    // Worked values: 1.75 is one day after 1899-12-30 plus 18 of 24 hours. In -1.25 the whole part
    // gives 1899-12-29 and the fraction 0.25 gives 06:00 on that day, not 18:00 the day before.
    struct Case
    {
        TStamp S;
        TDateTime Value;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},    {{1899, 12, 31, 18, 0, 0, 0}, 1.75}, {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2000, 1, 1, 12, 0, 0, 0}, 36526.5}, {{1899, 12, 29, 6, 0, 0, 0}, -1.25}, // before day 0 the fraction still
                                                                                   // counts forward
        {{1800, 3, 1, 0, 0, 0, 0}, -36463.0},
    };
    for (const Case& c : cases) {
        const TStamp& s = c.S;
        EXPECT_DOUBLE_EQ(EncodeDateTime(s.Y, s.Mo, s.D, s.H, s.Mi, s.S, s.Ms), c.Value) << c.Value;
        const TStamp d = Decode(c.Value);
        EXPECT_EQ(std::tie(d.Y, d.Mo, d.D, d.H, d.Mi, d.S, d.Ms), std::tie(s.Y, s.Mo, s.D, s.H, s.Mi, s.S, s.Ms))
            << c.Value;
        const QDateTime q(QDate(s.Y, s.Mo, s.D), QTime(s.H, s.Mi, s.S, s.Ms));
        EXPECT_EQ(DateTimeToQt(c.Value), q) << c.Value;
        EXPECT_EQ(DateTimeToQDate(c.Value), q.date()) << c.Value;
        EXPECT_DOUBLE_EQ(DateTimeFromQt(q), c.Value) << c.Value;
    }

    // a time fraction with milliseconds survives the round trip through Qt
    const TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 59, 987);
    EXPECT_EQ(DateTimeToQt(t), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 987)));
    // Such a time has no exact double, so a tolerance is needed; 1e-9 day is about 0.09 ms, less
    // than the smallest unit kept.
    EXPECT_NEAR(DateTimeFromQt(DateTimeToQt(t)), t, 1e-9);
    // a date-time in another zone is taken as written
    EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC)), 36526.5);
}

TEST(TDateTime, RoundingCarriesIntoTheNextDay)
{
    // 1e-10 day is about 9 microseconds, which rounds to midnight in whole milliseconds. Decode,
    // TimeOf and DateOf must all move to the next day together.
    const TStamp s = Decode(1.0 - 1e-10);
    EXPECT_EQ(std::tie(s.Y, s.Mo, s.D, s.H, s.Mi, s.S, s.Ms), std::make_tuple(1899, 12, 31, 0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(TimeOf(1.0 - 1e-10), 0.0);
    EXPECT_DOUBLE_EQ(DateOf(1.0 - 1e-10), 1.0);
}

TEST(TDateTime, PartsAndWeekdays)
{
    EXPECT_DOUBLE_EQ(DateOf(36526.75), 36526.0);
    EXPECT_DOUBLE_EQ(TimeOf(36526.75), 0.75);
    // The day is cut towards zero, not down to -2, and the time is the fraction without its sign.
    EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DayOfWeek(0), 7);                           // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(1), 1);                           // Sunday
    EXPECT_EQ(DayOfWeek(-1.5), 6);                        // Friday, before day 0
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 12, 25)), 4);    // Wednesday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 12, 25)), 3); // Monday first
    EXPECT_EQ(DayOfTheWeek(1), 7);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    // An impossible month gives 0 days rather than an exception.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
    EXPECT_EQ(HourOf(EncodeTime(13, 45, 56, 0)), 13);
    EXPECT_EQ(MinuteOf(EncodeTime(13, 45, 56, 0)), 45);
    EXPECT_EQ(SecondOf(EncodeTime(13, 45, 56, 0)), 56);
    EXPECT_TRUE(SameDate(EncodeDateTime(2024, 5, 1, 0, 0, 0, 0), EncodeDateTime(2024, 5, 1, 23, 59, 59, 999)));
}

TEST(TDateTime, StepsAndDifferencesAcrossDayZero)
{
    // plain addition would land on 1899-12-30 06:00 again (-0.25 reads as 0.25)
    EXPECT_DOUBLE_EQ(IncHour(-1.25, 24), 0.25);
    EXPECT_DOUBLE_EQ(IncHour(0.25, -24), -1.25);
    // From 06:00 on 1899-12-29, two days lead to 06:00 on 1899-12-31, which is 1.25; plain
    // addition would give 0.75.
    EXPECT_DOUBLE_EQ(IncDay(-1.25, 2), 1.25);
    EXPECT_DOUBLE_EQ(IncMinute(EncodeDateTime(2024, 12, 31, 23, 59, 0, 0), 2), EncodeDateTime(2025, 1, 1, 0, 1, 0, 0));
    // These moments are one day apart, 1440 minutes, though the numbers differ by 1.5. The result
    // has no sign, so the order of the arguments does not matter.
    EXPECT_EQ(MinutesBetween(-1.25, 0.25), 1440);
    EXPECT_EQ(MinutesBetween(0.25, -1.25), 1440);
    EXPECT_EQ(MilliSecondsBetween(EncodeTime(0, 0, 1, 500), EncodeTime(0, 0, 0, 0)), 1500);
    // Incomplete units are dropped: 1.999 s count as 1, and 35 hours, two lines below, as 1 day.
    EXPECT_EQ(SecondsBetween(EncodeTime(0, 0, 1, 999), 0), 1);
    EXPECT_EQ(HoursBetween(EncodeDate(2024, 1, 2), EncodeDate(2024, 1, 1)), 24);
    EXPECT_EQ(DaysBetween(EncodeDateTime(2024, 1, 2, 11, 0, 0, 0), EncodeDate(2024, 1, 1)), 1);
}

TEST(TDateTime, BadInputNeverCrashes)
{
    // A value that no failed call may overwrite; it is checked after all four attempts.
    TDateTime r = 7;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, r));
    EXPECT_EQ(r, 7);
    EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), std::invalid_argument);

    // Not a number, infinite, or far beyond the calendar. Such values decode to zeros and an
    // invalid Qt date, and the last two calls in the loop need only return.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        const TStamp s = Decode(bad);
        EXPECT_EQ(std::tie(s.Y, s.Mo, s.D, s.H), std::make_tuple(0, 0, 0, 0));
        EXPECT_FALSE(DateTimeToQt(bad).isValid());
        EXPECT_EQ(DayOfWeek(bad), 0);
        (void)IncDay(bad, 1);
        (void)MinutesBetween(bad, 0);
    }
    EXPECT_EQ(DateTimeFromQt(QDateTime()), 0);
}

TEST(TDateTime, NowFollowsTheLocalClock)
{
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = Now();
    // The difference has no sign; five seconds leave room for a slow machine between the two
    // readings.
    EXPECT_LE(MilliSecondsBetween(now, DateTimeFromQt(before)), 5000);
    EXPECT_DOUBLE_EQ(Date(), DateOf(DateTimeFromQt(QDateTime::currentDateTime())));
    EXPECT_GE(Time(), 0);
    EXPECT_LT(Time(), 1);
}
