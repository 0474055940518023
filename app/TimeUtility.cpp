/*
 * Picks a time or a short date as the text for a moment, and keeps formatters for other formats.
 * formatter() appends without searching, so a caller that skips cachedFormatter() adds a
 * duplicate.
 */
#include "app/TimeUtility.h"

#include "platform/Clock.h"

namespace tarnwick {

TimeUtility::TimeUtility(const QLocale& locale)
    : m_locale(locale)
    , m_todayDateFormatter(QStringLiteral("HH:mm"), locale)
    , m_shortDateFormatter(locale.dateFormat(QLocale::ShortFormat), locale)
{
}

TimeUtility& TimeUtility::shared()
{
    static TimeUtility instance;
    return instance;
}

QString TimeUtility::timeText(const QDateTime& date) const
{
    const Clock& clock = Clock::current();
    // Both days are taken in the clock's zone: at UTC+1, 23:30 UTC on the 4th already belongs to
    // the 5th.
    const QTimeZone zone = clock.timeZone();
    const QDate today = clock.now().toTimeZone(zone).date();
    const QDate day = date.toTimeZone(zone).date();
    // Two invalid days compare equal, like two days that cannot be formed.
    if (day == today)
        return m_todayDateFormatter.string(date);
    return m_shortDateFormatter.string(date);
}

const DateFormatter* TimeUtility::cachedFormatter(const QString& format) const
{
    for (const DateFormatter& f : m_dynamicDateFormatters) {
        if (f.dateFormat() == format)
            return &f;
    }
    return nullptr;
}

const DateFormatter& TimeUtility::formatter(const QString& format)
{
    return m_dynamicDateFormatters.emplace_back(format, m_locale);
}

} // namespace tarnwick
