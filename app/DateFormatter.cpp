/*
 * Converts the date to the clock's zone first, then lets the stored locale write it in the stored
 * format.
 */
#include "app/DateFormatter.h"

#include "platform/Clock.h"

namespace tarnwick {

DateFormatter::DateFormatter(QString format, QLocale locale)
    : m_format(std::move(format))
    , m_locale(std::move(locale))
{
}

QString DateFormatter::string(const QDateTime& date) const
{
    return m_locale.toString(date.toTimeZone(Clock::current().timeZone()), m_format);
}

} // namespace tarnwick
