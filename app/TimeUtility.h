#pragma once

#include "app/DateFormatter.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <deque>

namespace tarnwick {

// The date formatters of item cards and of the dynamic-date paste, made once
// and reused. GUI thread only: nothing here is locked.
class TimeUtility {
public:
    explicit TimeUtility(const QLocale& locale = QLocale());

    static TimeUtility& shared();

    // "HH:mm" for a date on today's calendar day, else the locale's short date.
    QString timeText(const QDateTime& date) const;

    // The formatter made earlier for exactly this format, or null.
    const DateFormatter* cachedFormatter(const QString& format) const;
    // A new formatter for the format, kept in the cache; callers look up first.
    const DateFormatter& formatter(const QString& format);

    const DateFormatter& todayDateFormatter() const { return m_todayDateFormatter; }
    const DateFormatter& shortDateFormatter() const { return m_shortDateFormatter; }
    // In order of first use; it only grows, and its elements never move.
    const std::deque<DateFormatter>& dynamicDateFormatters() const { return m_dynamicDateFormatters; }

private:
    QLocale m_locale;
    DateFormatter m_todayDateFormatter;
    DateFormatter m_shortDateFormatter;
    std::deque<DateFormatter> m_dynamicDateFormatters;
};

} // namespace tarnwick
