#pragma once

#include "platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace tarnwick {

enum class CalendarComponent { second, minute, hour, day, weekOfYear, month, year };

// Gregorian calendar arithmetic in one time zone, with "now" read from a
// clock once per call. Local times that a daylight-saving change skips move
// forward by the length of the gap; times that occur twice mean the first
// occurrence. Results carry the calendar's zone. Dates beyond about 270,000
// years from now cannot be formed: optional results are none then, the
// others an invalid QDateTime.
class Calendar {
public:
    // clock == nullptr: the process-wide clock at the time of each call.
    explicit Calendar(QTimeZone zone, const Clock* clock = nullptr);
    // The user's calendar: zone and clock of Clock::current().
    static Calendar current();

    const QTimeZone& timeZone() const { return m_zone; }
    QDateTime now() const;
    // This calendar with now fixed at the current reading, for results that
    // must all come from one moment.
    Calendar frozen() const;

    // Primitives.
    QDateTime startOfDay(const QDateTime& date) const;
    std::optional<QDateTime> dateByAdding(CalendarComponent component, qint64 value, const QDateTime& date) const;
    // The instant of a local date and time (see the class comment); none when
    // the date is invalid or out of range.
    std::optional<QDateTime> dateFrom(const QDate& date, const QTime& time = QTime(0, 0)) const;
    QDate localDate(const QDateTime& instant) const;
    QTime localTime(const QDateTime& instant) const;

    // Ranges.
    QDateTime startOfDay(const QDateTime& date, qint64 plusHours) const;
    QDateTime startOfToday() const;
    std::optional<QDateTime> startOfTomorrow() const;
    std::optional<QDateTime> startOfNextDay(const QDateTime& after) const;
    // The first of start + step*k units (k >= 1), moved daysBefore days
    // earlier, that is not before now; none when the series leaves the range
    // of dates or step is not positive.
    std::optional<QDateTime> nextScheduledDate(CalendarComponent component, qint64 step, const QDateTime& start,
                                               qint64 daysBefore) const;
    QDateTime sameDateInCurrentYear(const QDateTime& date) const;
    QDateTime startOfCurrentYear() const;
    QDateTime startOfNextYear() const;
    QDateTime endOfCurrentYear() const;
    int currentQuarter() const;
    QDateTime startOfCurrentMonth() const;
    QDateTime startOfCurrentQuarter() const;
    QDateTime endOfCurrentQuarter() const;
    QDateTime endOfCurrentMonth() const;
    double daysFromStartOfDay(const QDateTime& a, const QDateTime& b) const;
    double yearsSince(const QDateTime& date) const;
    // Monday 00:00 of the ISO-8601 week holding the date, whatever the
    // user's first weekday.
    std::optional<QDateTime> startOfISOWeek(const QDateTime& date) const;
    std::optional<QDateTime> startOfNextISOWeek(const QDateTime& date) const;

private:
    QDateTime instant(qint64 msecsSinceEpoch) const;
    int offsetAt(qint64 msecsSinceEpoch) const;
    QDateTime startOfLocalDay(const QDate& day) const;
    std::optional<QDateTime> seriesDate(CalendarComponent component, qint64 units, const QDateTime& start,
                                        qint64 daysBefore) const;

    QTimeZone m_zone;
    const Clock* m_clock;
    std::optional<QDateTime> m_frozenNow;
};

} // namespace tarnwick
