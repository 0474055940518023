/*
 * Does calendar arithmetic in one time zone by working on milliseconds since the Unix epoch and
 * applying the zone's offset to get local dates and times. localDate and localTime take an instant
 * apart, dateFrom puts one together, and dateByAdding builds on all three. The boundaries of days,
 * weeks, months, quarters and years are composed from these. A date that cannot be formed travels
 * up as an empty optional or an invalid QDateTime. Methods that depend on the present read it
 * through now(), so a frozen copy answers them all from one moment.
 */
#include "lists/Calendar.h"

#include <QtNumeric>

#include <cstdlib>
#include <limits>

namespace tarnwick {

namespace {
constexpr qint64 kMSecsPerDay = Q_INT64_C(86400000);
constexpr qint64 kUnixEpochJulianDay = 2440588;
// Dates beyond about 270,000 years either way are treated as not formable,
// which keeps every intermediate value far from overflow.
constexpr qint64 kMaxMSecs = Q_INT64_C(8640000000000000);
constexpr int kMaxYear = 270000;
// The same span as kMaxMSecs: 100,000,000 days of 86,400,000 ms are 8.64e15 ms.
constexpr qint64 kMaxDays = Q_INT64_C(100000000);
// A million years of months, which also lets the count be narrowed to int for addMonths.
constexpr qint64 kMaxMonths = Q_INT64_C(12000000);
// Wider than any zone's UTC offset, because dateFrom probes around a local reading that is counted
// as if it were UTC.
constexpr qint64 kWindowMSecs = Q_INT64_C(36) * 3600 * 1000;

// Refuses overflow only; callers check the size of the product in a later step.
std::optional<qint64> checkedMul(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (qMulOverflow(a, b, &r))
        return std::nullopt;
    return r;
}

std::optional<qint64> checkedAdd(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (qAddOverflow(a, b, &r) || std::llabs(r) > kMaxMSecs)
        return std::nullopt;
    return r;
}
} // namespace

Calendar::Calendar(QTimeZone zone, const Clock* clock) : m_zone(std::move(zone)), m_clock(clock) {}

Calendar Calendar::current()
{
    return Calendar(Clock::current().timeZone(), nullptr);
}

QDateTime Calendar::now() const
{
    if (m_frozenNow)
        return *m_frozenNow;
    return m_clock ? m_clock->now() : Clock::current().now();
}

Calendar Calendar::frozen() const
{
    Calendar copy = *this;
    // Going through now() means that a copy of a frozen calendar keeps the same moment.
    copy.m_frozenNow = now();
    return copy;
}

QDateTime Calendar::instant(qint64 msecsSinceEpoch) const
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, m_zone);
}

int Calendar::offsetAt(qint64 msecsSinceEpoch) const
{
    return m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC));
}

QDate Calendar::localDate(const QDateTime& instant) const
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    // The shifted value is read as UTC only to get at its fields, so the time spec of the argument
    // does not matter: 23:30Z at +1 h becomes 00:30 on the next day.
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(offsetAt(ms)) * 1000, Qt::UTC).date();
}

QTime Calendar::localTime(const QDateTime& instant) const
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(offsetAt(ms)) * 1000, Qt::UTC).time();
}

// Finds the instant by trying the offsets in force around the local time. If clocks jump from
// 02:00 to 03:00 and the offset goes from -5 h to -4 h, 02:30 fits neither; read at -5 h it is
// 07:30Z, which shows as 03:30.
std::optional<QDateTime> Calendar::dateFrom(const QDate& date, const QTime& time) const
{
    if (!date.isValid() || !time.isValid() || std::abs(date.year()) > kMaxYear)
        return std::nullopt;
    // The local reading counted as if it were UTC: 1970-01-02 01:00 gives 86,400,000 + 3,600,000 =
    // 90,000,000. The year check above keeps the product within qint64.
    const qint64 local = (date.toJulianDay() - kUnixEpochJulianDay) * kMSecsPerDay + time.msecsSinceStartOfDay();
    // The offsets in force a day and a half either side cover one change.
    const int before = offsetAt(local - kWindowMSecs);
    const int after = offsetAt(local + kWindowMSecs);
    std::optional<qint64> best;
    for (int offset : {before, after}) {
        const qint64 candidate = local - qint64(offset) * 1000;
        // An offset counts only if the zone uses it at the instant it leads to. For a repeated
        // time both pass and the earlier is kept: 01:30 with -4 h before and -5 h after a change
        // at 06:00Z gives 05:30Z and 06:30Z, so 05:30Z.
        if (offsetAt(candidate) == offset && (!best || candidate < *best))
            best = candidate;
    }
    // A skipped local time: read it with the offset from before the change,
    // which moves it forward by the length of the gap.
    return instant(best ? *best : local - qint64(before) * 1000);
}

// dateFrom alone is not enough when midnight is skipped. If clocks jump from 23:30 to 00:30, it
// moves 00:00 to 01:00, yet the day starts at 00:30, the moment of the change. The search starts 1
// ms later because previousTransition looks strictly before its argument and the change may fall
// exactly on the moved midnight.
QDateTime Calendar::startOfLocalDay(const QDate& day) const
{
    const auto midnight = dateFrom(day);
    if (!midnight)
        return QDateTime();
    if (localTime(*midnight) == QTime(0, 0))
        return *midnight;
    // Midnight was skipped: the day begins with the change itself.
    const QTimeZone::OffsetData change = m_zone.previousTransition(instant(midnight->toMSecsSinceEpoch() + 1));
    if (change.atUtc.isValid() && localDate(change.atUtc) == day && change.atUtc <= *midnight)
        return instant(change.atUtc.toMSecsSinceEpoch());
    return *midnight;
}

QDateTime Calendar::startOfDay(const QDateTime& date) const
{
    return startOfLocalDay(localDate(date));
}

std::optional<QDateTime> Calendar::dateByAdding(CalendarComponent component, qint64 value, const QDateTime& date) const
{
    if (!date.isValid())
        return std::nullopt;
    // Seconds, minutes and hours are elapsed time, added to the instant without regard to the
    // local clock.
    auto fixed = [&](qint64 unitMSecs) -> std::optional<QDateTime> {
        const auto delta = checkedMul(value, unitMSecs);
        const auto ms = delta ? checkedAdd(date.toMSecsSinceEpoch(), *delta) : std::nullopt;
        return ms ? std::optional<QDateTime>(instant(*ms)) : std::nullopt;
    };
    // Days move the local date and keep the clock time, so a day may last 23 or 25 hours when the
    // offset changes.
    auto days = [&](qint64 count) -> std::optional<QDateTime> {
        if (std::llabs(count) > kMaxDays)
            return std::nullopt;
        return dateFrom(localDate(date).addDays(count), localTime(date));
    };
    auto months = [&](qint64 count) -> std::optional<QDateTime> {
        if (std::llabs(count) > kMaxMonths)
            return std::nullopt;
        // addMonths shortens the day to fit the target month: 31 January plus one month is 28 or
        // 29 February.
        return dateFrom(localDate(date).addMonths(int(count)), localTime(date));
    };
    switch (component) {
    case CalendarComponent::second: return fixed(1000);
    case CalendarComponent::minute: return fixed(60 * 1000);
    case CalendarComponent::hour: return fixed(3600 * 1000);
    case CalendarComponent::day: return days(value);
    case CalendarComponent::weekOfYear: {
        const auto count = checkedMul(value, 7);
        return count ? days(*count) : std::nullopt;
    }
    case CalendarComponent::month: return months(value);
    case CalendarComponent::year: {
        const auto count = checkedMul(value, 12);
        return count ? months(*count) : std::nullopt;
    }
    }
    return std::nullopt;
}

// The hours are elapsed ones: 24 hours after the start of a 23-hour day is 01:00 on the next day,
// not midnight.
QDateTime Calendar::startOfDay(const QDateTime& date, qint64 plusHours) const
{
    const auto shifted = dateByAdding(CalendarComponent::hour, plusHours, startOfDay(date));
    return shifted.value_or(QDateTime());
}

QDateTime Calendar::startOfToday() const
{
    return startOfDay(now());
}

std::optional<QDateTime> Calendar::startOfTomorrow() const
{
    // A calendar day and not 24 hours, so that the clock time holds across an offset change.
    return dateByAdding(CalendarComponent::day, 1, startOfToday());
}

std::optional<QDateTime> Calendar::startOfNextDay(const QDateTime& after) const
{
    return dateByAdding(CalendarComponent::day, 1, startOfDay(after));
}

// Adds the units first and steps back afterwards, and the order matters: 31 January plus a month,
// less 3 days, is 25 February in a common year, while stepping back first would give 28 February.
// The minimum qint64 is refused because it cannot be negated.
std::optional<QDateTime> Calendar::seriesDate(CalendarComponent component, qint64 units, const QDateTime& start,
                                              qint64 daysBefore) const
{
    const auto moved = dateByAdding(component, units, start);
    if (!moved || daysBefore == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return dateByAdding(CalendarComponent::day, -daysBefore, *moved);
}

std::optional<QDateTime> Calendar::nextScheduledDate(CalendarComponent component, qint64 step, const QDateTime& start,
                                                     qint64 daysBefore) const
{
    if (step <= 0)
        return std::nullopt;
    const QDateTime current = now();
    // The series grows with k, so the first date not before now is found by
    // doubling k and then halving the interval: a bounded number of steps
    // however far the start lies in the past.
    auto at = [&](qint64 k) -> std::optional<QDateTime> {
        // Each date is computed from start, not from the date before it, so a shortened month
        // leaves no trace: 31 January gives 28 February for k = 1 and 31 March for k = 2.
        const auto units = checkedMul(step, k);
        return units ? seriesDate(component, *units, start, daysBefore) : std::nullopt;
    };
    auto result = at(1);
    if (!result || *result >= current)
        return result;
    qint64 below = 1; // at(below) is before now
    qint64 above = 2;
    for (;;) {
        result = at(above);
        if (!result)
            return std::nullopt;
        if (*result >= current)
            break;
        below = above;
        if (above > std::numeric_limits<qint64>::max() / 2)
            return std::nullopt;
        above *= 2;
    }
    // at(below) is before now and at(above) is not, and result holds at(above) throughout. With a
    // daily step, a start exactly 10 days ago and daysBefore 0, doubling stops at 16 with below at
    // 8; then 12 and 10 lower above, 9 raises below, and k = 10 is the answer.
    while (above - below > 1) {
        const qint64 middle = below + (above - below) / 2;
        const auto candidate = at(middle);
        if (!candidate)
            return std::nullopt;
        if (*candidate >= current) {
            above = middle;
            result = candidate;
        } else {
            below = middle;
        }
    }
    return result;
}

QDateTime Calendar::sameDateInCurrentYear(const QDateTime& date) const
{
    const QDate today = localDate(now());
    if (!today.isValid())
        return date;
    const QDate day = localDate(date);
    const QTime time = localTime(date);
    // 29 February in a common year rolls over to 1 March.
    const QDate moved = QDate(today.year(), day.month(), 1).addDays(day.day() - 1);
    // Rebuilding the time from its parts drops the milliseconds.
    const auto result = dateFrom(moved, QTime(time.hour(), time.minute(), time.second()));
    return result.value_or(date);
}

QDateTime Calendar::startOfCurrentYear() const
{
    return dateFrom(QDate(localDate(now()).year(), 1, 1)).value_or(QDateTime());
}

QDateTime Calendar::startOfNextYear() const
{
    return dateFrom(QDate(localDate(now()).year() + 1, 1, 1)).value_or(QDateTime());
}

QDateTime Calendar::endOfCurrentYear() const
{
    // One second before the next year, 23:59:59 on 31 December; an invalid start makes
    // dateByAdding return none.
    return dateByAdding(CalendarComponent::second, -1, startOfNextYear()).value_or(QDateTime());
}

int Calendar::currentQuarter() const
{
    const int month = localDate(now()).month();
    // August gives (8 - 1) / 3 + 1 = 3; an invalid date has month 0 and counts as the first
    // quarter.
    return month >= 1 && month <= 12 ? (month - 1) / 3 + 1 : 1;
}

QDateTime Calendar::startOfCurrentMonth() const
{
    const QDate today = localDate(now());
    return dateFrom(QDate(today.year(), today.month(), 1)).value_or(QDateTime());
}

QDateTime Calendar::startOfCurrentQuarter() const
{
    const QDate today = localDate(now());
    // Integer division drops to the quarter's first month: August gives 7 / 3 * 3 + 1 = 7.
    const int month = today.month() >= 1 && today.month() <= 12 ? (today.month() - 1) / 3 * 3 + 1 : 1;
    return dateFrom(QDate(today.year(), month, 1)).value_or(QDateTime());
}

QDateTime Calendar::endOfCurrentQuarter() const
{
    const QDate today = localDate(now());
    int year = today.year();
    int month = 3;
    if (today.month() >= 1 && today.month() <= 12) {
        // The first month after the quarter: August gives 10, so the end is 30 September 23:59:59.
        // November gives 13, which becomes January of the next year.
        month = (today.month() - 1) / 3 * 3 + 4;
        if (month > 12) {
            month = 1;
            ++year;
        }
    }
    const auto start = dateFrom(QDate(year, month, 1));
    const auto end = start ? dateByAdding(CalendarComponent::second, -1, *start) : std::nullopt;
    return end.value_or(QDateTime());
}

QDateTime Calendar::endOfCurrentMonth() const
{
    const auto next = dateByAdding(CalendarComponent::month, 1, startOfCurrentMonth());
    const auto end = next ? dateByAdding(CalendarComponent::second, -1, *next) : std::nullopt;
    return end.value_or(QDateTime());
}

// Counts from the start of a's day, in days of 24 hours. Any b on that same day gives 0, so noon
// today is 0 while noon tomorrow is normally 1.5.
double Calendar::daysFromStartOfDay(const QDateTime& a, const QDateTime& b) const
{
    const QDateTime sa = startOfDay(a);
    const double days = double(sa.msecsTo(b)) / 1000.0 / 3600.0 / 24.0;
    if (days <= -1)
        return days;
    return localDate(sa) == localDate(b) ? 0.0 : days;
}

double Calendar::yearsSince(const QDateTime& date) const
{
    // The year's bounds, the anniversary and the current moment must share one reading, or a year
    // change between two calls would mix years.
    const Calendar calendar = frozen();
    const QDateTime current = calendar.now();

    const QDateTime sd = calendar.startOfDay(date);
    const QDate startDay = calendar.localDate(sd);
    const QDate today = calendar.localDate(current);
    if (!startDay.isValid() || !today.isValid())
        return 0;
    const double yearLength = double(calendar.startOfCurrentYear().msecsTo(calendar.endOfCurrentYear())) / 1000.0;
    // Negative before this year's anniversary, which corrects the plain difference of years: from
    // 31 December 2020 to the start of 1 January 2023 it is about -0.997, and adding 3 gives about
    // 2.003.
    const double fraction = double(calendar.sameDateInCurrentYear(sd).msecsTo(current)) / 1000.0 / yearLength;
    return fraction + double(today.year() - startDay.year());
}

std::optional<QDateTime> Calendar::startOfISOWeek(const QDateTime& date) const
{
    if (!date.isValid())
        return std::nullopt;
    const QDate day = localDate(date);
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Thursday goes back 3 days and a
    // Monday stays.
    return dateFrom(day.addDays(1 - day.dayOfWeek()));
}

std::optional<QDateTime> Calendar::startOfNextISOWeek(const QDateTime& date) const
{
    const auto start = startOfISOWeek(date);
    return start ? dateByAdding(CalendarComponent::day, 7, *start) : std::nullopt;
}

} // namespace tarnwick
