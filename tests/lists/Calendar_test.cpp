/*
 * Checks the arithmetic of Calendar on days, weeks, months, quarters and years against fixed
 * dates, many of them beside clock changes. Tests that depend on the present use a FixedClock, and
 * moving it changes the answers of a calendar that already exists. Results are compared as ISO
 * text where the UTC offset matters; comparing QDateTime values directly looks at the instant only
 * and would accept the same moment in another zone.
 */
#include "lists/Calendar.h"

#include "FixedClock.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::at;
using tarnwick::test::FixedClock;

namespace {
const char* const kBerlin = "Europe/Berlin";
const char* const kNewYork = "America/New_York";

// Shows the offset of a zoned value, so 02:30+02:00 and 02:30+01:00 differ even though the wall
// time is the same. Milliseconds are dropped.
QString text(const std::optional<QDateTime>& d)
{
    return d ? d->toString(Qt::ISODate) : QStringLiteral("none");
}
// The instant alone, whatever zone a value carries.
QString instant(const std::optional<QDateTime>& d)
{
    return d ? d->toUTC().toString(Qt::ISODate) : QStringLiteral("none");
}
} // namespace

TEST(Calendar, DayStartsAndLocalTimesAcrossClockChanges)
{
    // The expected values are written in UTC, so they do not depend on the zone rules under test.
    // Midnight in Berlin on 3 May is at +02:00 and gives 22:00 UTC the day before; on 31 March
    // midnight is still at +01:00 and gives 23:00.
    const struct {
        const char* name;
        const char* zone;
        QDateTime input;
        qint64 expectedUtcMSecs;
    } starts[] = {
        {"ordinary day", kBerlin, at(kBerlin, 2024, 5, 3, 15, 30), QDateTime(QDate(2024, 5, 2), QTime(22, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
        {"day clocks go forward", kBerlin, at(kBerlin, 2024, 3, 31, 12), QDateTime(QDate(2024, 3, 30), QTime(23, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
        {"day clocks go back", kNewYork, at(kNewYork, 2024, 11, 3, 23), QDateTime(QDate(2024, 11, 3), QTime(4, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
        // Midnight skipped: the day begins at 01:00 local.
        {"midnight skipped", "America/Sao_Paulo", QDateTime(QDate(2018, 11, 4), QTime(12, 0), QTimeZone("America/Sao_Paulo")),
         QDateTime(QDate(2018, 11, 4), QTime(3, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
        // Midnight happens twice: the first one.
        {"midnight repeated", "America/Havana", QDateTime(QDate(2024, 11, 3), QTime(12, 0), QTimeZone("America/Havana")),
         QDateTime(QDate(2024, 11, 3), QTime(4, 0), QTimeZone::utc()).toMSecsSinceEpoch()},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        const Calendar calendar{QTimeZone(c.zone)};
        EXPECT_EQ(calendar.startOfDay(c.input).toMSecsSinceEpoch(), c.expectedUtcMSecs);
    }

    const Calendar berlin{QTimeZone(kBerlin)};
    // A skipped local time moves forward by the gap; a repeated one is its first occurrence.
    EXPECT_EQ(text(berlin.dateFrom(QDate(2024, 3, 31), QTime(2, 30))), QStringLiteral("2024-03-31T03:30:00+02:00"));
    // In Berlin the hour from 02:00 to 03:00 runs twice on this day, first at +02:00 and then at
    // +01:00, so the offset in the text tells which one was chosen.
    EXPECT_EQ(text(berlin.dateFrom(QDate(2024, 10, 27), QTime(2, 30))), QStringLiteral("2024-10-27T02:30:00+02:00"));
    // Calendar days keep the wall time, so they are 23 or 25 hours long here.
    const auto spring = berlin.dateByAdding(CalendarComponent::day, 1, at(kBerlin, 2024, 3, 30, 12));
    EXPECT_EQ(text(spring), QStringLiteral("2024-03-31T12:00:00+02:00"));
    // Noon at +01:00 is 11:00 UTC and noon at +02:00 the next day is 10:00 UTC, which leaves 23
    // hours.
    EXPECT_EQ(at(kBerlin, 2024, 3, 30, 12).secsTo(*spring), 23 * 3600);
    // Weeks keep the wall time like days do, so this one lasts 169 hours instead of 168.
    const auto autumn = berlin.dateByAdding(CalendarComponent::weekOfYear, 1, at(kBerlin, 2024, 10, 21, 12));
    EXPECT_EQ(text(autumn), QStringLiteral("2024-10-28T12:00:00+01:00"));
    // Hours count elapsed time, unlike days: 01:30+01:00 is 00:30 UTC, and one hour later the
    // local clock already shows 03:30.
    EXPECT_EQ(text(berlin.dateByAdding(CalendarComponent::hour, 1, at(kBerlin, 2024, 3, 31, 1, 30))),
              QStringLiteral("2024-03-31T03:30:00+02:00"));
    // There is no 31 February, so the day is clamped to the last one of the month, the 29th in a
    // leap year.
    EXPECT_EQ(text(berlin.dateByAdding(CalendarComponent::month, 1, at(kBerlin, 2024, 1, 31, 9))),
              QStringLiteral("2024-02-29T09:00:00+01:00"));
    // Adding a year clamps back to 28 February, whereas sameDateInCurrentYear moves the same date
    // on to 1 March.
    EXPECT_EQ(text(berlin.dateByAdding(CalendarComponent::year, 1, at(kBerlin, 2024, 2, 29, 9))),
              QStringLiteral("2025-02-28T09:00:00+01:00"));
    // Out of range is none, never a wrapped value.
    EXPECT_FALSE(berlin.dateByAdding(CalendarComponent::day, Q_INT64_C(1) << 62, at(kBerlin, 2024, 1, 1)).has_value());
    EXPECT_FALSE(berlin.dateByAdding(CalendarComponent::second, std::numeric_limits<qint64>::max(), at(kBerlin, 2024, 1, 1)).has_value());
    // The smallest qint64 has no positive counterpart, so an implementation that negates the
    // amount would overflow on it.
    EXPECT_FALSE(berlin.dateByAdding(CalendarComponent::year, std::numeric_limits<qint64>::min(), at(kBerlin, 2024, 1, 1)).has_value());
}

TEST(Calendar, PeriodBoundsOfNow)
{
    const QTimeZone zone(kBerlin);
    FixedClock clock(at(kBerlin, 2024, 5, 14, 10), zone);
    // The calendar reads the clock at each question, which is why the setNow calls below reach it
    // without building a new one.
    const Calendar calendar(zone, clock.get());
    EXPECT_EQ(calendar.currentQuarter(), 2);
    EXPECT_EQ(calendar.startOfToday(), at(kBerlin, 2024, 5, 14));
    EXPECT_EQ(text(calendar.startOfTomorrow()), text(at(kBerlin, 2024, 5, 15)));
    EXPECT_EQ(calendar.startOfCurrentMonth(), at(kBerlin, 2024, 5, 1));
    // An end is the last whole second of the period, not the start of the next one. The comparison
    // is exact to the millisecond, so 23:59:59.999 would fail.
    EXPECT_EQ(calendar.endOfCurrentMonth(), at(kBerlin, 2024, 5, 31, 23, 59, 59));
    EXPECT_EQ(calendar.startOfCurrentQuarter(), at(kBerlin, 2024, 4, 1));
    EXPECT_EQ(calendar.endOfCurrentQuarter(), at(kBerlin, 2024, 6, 30, 23, 59, 59));
    EXPECT_EQ(calendar.startOfCurrentYear(), at(kBerlin, 2024, 1, 1));
    EXPECT_EQ(calendar.startOfNextYear(), at(kBerlin, 2025, 1, 1));
    EXPECT_EQ(calendar.endOfCurrentYear(), at(kBerlin, 2024, 12, 31, 23, 59, 59));

    clock.setNow(at(kBerlin, 2024, 2, 10, 8));
    EXPECT_EQ(calendar.endOfCurrentMonth(), at(kBerlin, 2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(calendar.currentQuarter(), 1);
    clock.setNow(at(kBerlin, 2024, 11, 20, 8));
    // The fourth quarter ends with the year, so its end must not run on into a thirteenth month.
    EXPECT_EQ(calendar.currentQuarter(), 4);
    EXPECT_EQ(calendar.startOfCurrentQuarter(), at(kBerlin, 2024, 10, 1));
    EXPECT_EQ(calendar.endOfCurrentQuarter(), at(kBerlin, 2024, 12, 31, 23, 59, 59));
    // The month of the autumn change: the month's end is in winter time.
    clock.setNow(at(kBerlin, 2024, 10, 2, 8));
    // Compared as text because the offset is the point: the month begins at +02:00 and ends at
    // +01:00.
    EXPECT_EQ(calendar.endOfCurrentMonth().toString(Qt::ISODate), QStringLiteral("2024-10-31T23:59:59+01:00"));

    // The clock is read through Clock::current() when none is given.
    const Calendar user = Calendar::current();
    // This calendar was given neither zone nor clock, yet it has to report those of the
    // FixedClock.
    EXPECT_EQ(user.timeZone(), zone);
    EXPECT_EQ(user.startOfToday(), at(kBerlin, 2024, 10, 2));
}

TEST(Calendar, FixedHoursAfterDayStart)
{
    const Calendar berlin{QTimeZone(kBerlin)};
    // The second argument is elapsed hours after the day's start, not wall time. The day starts at
    // 00:00+01:00 and lasts 23 hours, so 24 hours later it is 01:00 on 1 April.
    EXPECT_EQ(berlin.startOfDay(at(kBerlin, 2024, 3, 31, 15), 24).toString(Qt::ISODate),
              QStringLiteral("2024-04-01T01:00:00+02:00"));
    // The day has 25 hours, so 24 hours after its start it is still the same date, at 23:00.
    EXPECT_EQ(berlin.startOfDay(at(kBerlin, 2024, 10, 27, 15), 24).toString(Qt::ISODate),
              QStringLiteral("2024-10-27T23:00:00+01:00"));
    // Negative hours count back from midnight into the previous day.
    EXPECT_EQ(berlin.startOfDay(at(kBerlin, 2024, 5, 3, 15), -6), at(kBerlin, 2024, 5, 2, 18));
    // startOfNextDay goes to the real midnight instead of adding 24 hours.
    EXPECT_EQ(text(berlin.startOfNextDay(at(kBerlin, 2024, 3, 30, 23, 30))), text(at(kBerlin, 2024, 3, 31)));
}

TEST(Calendar, IsoWeekStartsOnMonday)
{
    // The rows cover a week that began in the previous year, a Monday midnight that belongs to its
    // own week, the last second of a Sunday, and two Sundays with a clock change.
    const struct {
        const char* zone;
        QDateTime date;
        QDateTime monday;
    } cases[] = {
        {kBerlin, at(kBerlin, 2021, 1, 1, 12), at(kBerlin, 2020, 12, 28)},
        {kBerlin, at(kBerlin, 2024, 5, 13), at(kBerlin, 2024, 5, 13)},
        {kBerlin, at(kBerlin, 2024, 5, 19, 23, 59, 59), at(kBerlin, 2024, 5, 13)},
        {kNewYork, at(kNewYork, 2024, 3, 10, 12), at(kNewYork, 2024, 3, 4)}, // Sunday of the spring change
        {kNewYork, at(kNewYork, 2024, 11, 3, 1, 30), at(kNewYork, 2024, 10, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        const Calendar calendar{QTimeZone(c.zone)};
        EXPECT_EQ(text(calendar.startOfISOWeek(c.date)), text(c.monday));
        // The next Monday is found by date and then turned into a day start. Adding 168 hours
        // would miss it in New York for the week of 4 March 2024, which has only 167.
        EXPECT_EQ(text(calendar.startOfNextISOWeek(c.date)), text(c.monday.date().addDays(7).startOfDay(QTimeZone(c.zone))));
    }
}

TEST(Calendar, DaysAndYearsBetweenDates)
{
    const QTimeZone zone(kBerlin);
    FixedClock clock(at(kBerlin, 2024, 3, 1, 12), zone);
    const Calendar calendar(zone, clock.get());
    const QDateTime a = at(kBerlin, 2024, 5, 3, 9);
    // A second date on the same day is expected to give 0, although 18:00 lies 0.75 days after
    // midnight.
    EXPECT_DOUBLE_EQ(calendar.daysFromStartOfDay(a, at(kBerlin, 2024, 5, 3, 18)), 0.0);
    // On other days the distance runs from midnight of the first date, not from its 09:00: one
    // full day plus 12 hours is 1.5.
    EXPECT_DOUBLE_EQ(calendar.daysFromStartOfDay(a, at(kBerlin, 2024, 5, 4, 12)), 1.5);
    // Six hours before that midnight is a quarter of a day, with a negative sign.
    EXPECT_DOUBLE_EQ(calendar.daysFromStartOfDay(a, at(kBerlin, 2024, 5, 2, 18)), -0.25);
    EXPECT_DOUBLE_EQ(calendar.daysFromStartOfDay(a, at(kBerlin, 2024, 4, 30)), -3.0);

    // From June 2021 to March 2024 it is two years and nine months. The tolerance of 0.01 is about
    // three and a half days, so it does not matter whether a year is taken as 365 or 365.25 days.
    EXPECT_NEAR(calendar.yearsSince(at(kBerlin, 2021, 6, 1, 17)), 2.75, 0.01);
    EXPECT_NEAR(calendar.yearsSince(at(kBerlin, 2023, 3, 1)), 1.0, 0.01);
    // 29 February falls on 1 March in a common year.
    clock.setNow(at(kBerlin, 2025, 6, 1));
    EXPECT_EQ(calendar.sameDateInCurrentYear(at(kBerlin, 2024, 2, 29, 8, 15, 30)), at(kBerlin, 2025, 3, 1, 8, 15, 30));
    // Only the year is replaced; month, day and time of day stay.
    EXPECT_EQ(calendar.sameDateInCurrentYear(at(kBerlin, 1999, 7, 4, 23)), at(kBerlin, 2025, 7, 4, 23));
}

TEST(Calendar, NextScheduledDateIsTheFirstNotBeforeNow)
{
    const QTimeZone zone(kBerlin);
    FixedClock clock(at(kBerlin, 2024, 3, 10, 12), zone);
    const Calendar calendar(zone, clock.get());
    const QDateTime start = at(kBerlin, 2024, 1, 15, 9);
    // The rows are worked by hand. Monthly from 15 January with three days before, seen on 10
    // March: 15 March less three days is 12 March, which is not yet past. Seen on 20 March it is,
    // so the answer comes from 15 April and is 12 April.
    const struct {
        const char* name;
        QDateTime now;
        CalendarComponent component;
        // Steps are counted from the start, not from now. Every 7 hours from 1 January 00:00 UTC
        // gives 21:00 and then 04:00 on 2 January; now is 23:00 UTC on 1 January, so the latter is
        // expected.
        qint64 step;
        QDateTime start;
        // Taken off after stepping: the yearly case reaches 1 June 2024 and then goes back one day
        // to 31 May.
        qint64 daysBefore;
        // Empty where no date can be given: a step of zero or less, or an amount that leads out of
        // the representable range.
        std::optional<QDateTime> expected;
    } cases[] = {
        {"monthly, three days before", at(kBerlin, 2024, 3, 10), CalendarComponent::month, 1, start, 3, at(kBerlin, 2024, 3, 12, 9)},
        {"monthly, later in March", at(kBerlin, 2024, 3, 20), CalendarComponent::month, 1, start, 3, at(kBerlin, 2024, 4, 12, 9)},
        {"the start itself never counts", at(kBerlin, 2024, 1, 1), CalendarComponent::month, 1, start, 0, at(kBerlin, 2024, 2, 15, 9)},
        {"a date equal to now counts", at(kBerlin, 2024, 3, 15, 9), CalendarComponent::month, 1, start, 0, at(kBerlin, 2024, 3, 15, 9)},
        {"month ends clamp", at(kBerlin, 2024, 2, 1), CalendarComponent::month, 1, at(kBerlin, 2024, 1, 31, 9), 0, at(kBerlin, 2024, 2, 29, 9)},
        {"weekly keeps wall time over the change", at(kBerlin, 2024, 3, 28), CalendarComponent::weekOfYear, 1,
         at(kBerlin, 2024, 3, 25, 8), 0, at(kBerlin, 2024, 4, 1, 8)},
        {"yearly from long ago", at(kBerlin, 2024, 3, 10), CalendarComponent::year, 1, at(kBerlin, 1900, 6, 1, 7), 1, at(kBerlin, 2024, 5, 31, 7)},
        // A start decades back with a one-second step must still end quickly.
        {"every second since 1970", at(kBerlin, 2024, 3, 10, 12, 0, 0).addMSecs(500), CalendarComponent::second, 1,
         QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), 0, at(kBerlin, 2024, 3, 10, 12, 0, 1)},
        {"every 7 hours", at(kBerlin, 2024, 1, 2), CalendarComponent::hour, 7, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()), 0,
         QDateTime(QDate(2024, 1, 2), QTime(4, 0), QTimeZone::utc())},
        {"step zero", at(kBerlin, 2024, 3, 10), CalendarComponent::day, 0, start, 0, std::nullopt},
        {"negative step", at(kBerlin, 2024, 3, 10), CalendarComponent::day, -1, start, 0, std::nullopt},
        {"step too large to form", at(kBerlin, 2024, 3, 10), CalendarComponent::day, Q_INT64_C(1) << 40, at(kBerlin, 2000, 1, 1), 0, std::nullopt},
        {"days before beyond the range", at(kBerlin, 2024, 3, 10), CalendarComponent::second, 1, start, Q_INT64_C(1) << 40, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.setNow(c.now);
        // Compared in UTC because some rows start in UTC and expect a Berlin time; a missing date
        // reads "none" on both sides.
        EXPECT_EQ(instant(calendar.nextScheduledDate(c.component, c.step, c.start, c.daysBefore)), instant(c.expected));
    }
}
