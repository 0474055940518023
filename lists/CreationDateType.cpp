/*
 * Converts creation-date conditions between their stored and usable forms: periods to and from raw
 * strings, and instants to and from seconds since 2001. A CreationDateType is built through its
 * factories, which set the case and the one field belonging to it. Equality and hashing then look
 * at the case and that field alone, so the two stay in step.
 */
#include "lists/CreationDateType.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>

namespace tarnwick {

namespace {
constexpr qint64 kReferenceDateMSecs = Q_INT64_C(978307200000); // 2001-01-01T00:00:00Z
// Beyond this QDateTime's arithmetic is no longer trustworthy (and a qint64
// conversion would overflow): about 285,000 years either way.
constexpr double kMaxMSecs = 9.0e15;
} // namespace

const QList<DynamicDateType>& allDynamicDateTypes()
{
    // dynamicDateTypeFromRawValue searches this list, so a period left out of it could be written
    // but not read back.
    static const QList<DynamicDateType> all = {DynamicDateType::today, DynamicDateType::yesterday,
                                               DynamicDateType::thisWeek, DynamicDateType::thisMonth,
                                               DynamicDateType::thisYear};
    return all;
}

QString rawValue(DynamicDateType period)
{
    switch (period) {
    case DynamicDateType::today: return QStringLiteral("today");
    case DynamicDateType::yesterday: return QStringLiteral("yesterday");
    case DynamicDateType::thisWeek: return QStringLiteral("thisWeek");
    case DynamicDateType::thisMonth: return QStringLiteral("thisMonth");
    case DynamicDateType::thisYear: return QStringLiteral("thisYear");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

std::optional<DynamicDateType> dynamicDateTypeFromRawValue(const QString& raw)
{
    // Comparing against rawValue keeps one table of strings for both directions. The match is
    // exact, including case, and an unknown string gives none.
    for (DynamicDateType period : allDynamicDateTypes()) {
        if (rawValue(period) == raw)
            return period;
    }
    return std::nullopt;
}

QString description(DynamicDateType period)
{
    switch (period) {
    case DynamicDateType::today: return QStringLiteral("is today");
    case DynamicDateType::yesterday: return QStringLiteral("is yesterday");
    case DynamicDateType::thisWeek: return QStringLiteral("is this week");
    case DynamicDateType::thisMonth: return QStringLiteral("is this month");
    case DynamicDateType::thisYear: return QStringLiteral("is this year");
    }
    return QString();
}

double secondsSinceReferenceDate(const QDateTime& instant)
{
    if (!instant.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // The subtraction is done in whole milliseconds before the division: 2001-01-01T00:00:01.500Z
    // gives 1.5.
    return double(instant.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    // Rounds to the nearest millisecond, since a fraction such as 0.001 has no exact double and
    // truncation could lose one.
    const double msecs = std::round(seconds * 1000.0) + double(kReferenceDateMSecs);
    // Must come before the cast, as converting NaN, infinity or too large a double to qint64 is
    // undefined.
    if (!std::isfinite(msecs) || std::fabs(msecs) > kMaxMSecs)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

CreationDateType CreationDateType::dynamicDate(DynamicDateType period)
{
    CreationDateType value;
    value.m_case = Case::dynamicDate;
    value.m_period = period;
    return value;
}

CreationDateType CreationDateType::staticDate(double secondsSinceReferenceDate)
{
    CreationDateType value;
    value.m_case = Case::staticDate;
    // -0 and 0 are the same instant and must hash alike.
    value.m_seconds = secondsSinceReferenceDate == 0 ? 0.0 : secondsSinceReferenceDate;
    return value;
}

CreationDateType CreationDateType::staticDate(const QDateTime& instant)
{
    return staticDate(secondsSinceReferenceDate(instant));
}

// Meaningful for staticDate alone; a dynamicDate value leaves m_seconds at 0 and would give
// 2001-01-01T00:00:00Z.
QDateTime CreationDateType::staticInstant() const
{
    return dateFromSecondsSinceReferenceDate(m_seconds);
}

bool operator==(const CreationDateType& a, const CreationDateType& b)
{
    if (a.m_case != b.m_case)
        return false;
    return a.m_case == CreationDateType::Case::dynamicDate ? a.m_period == b.m_period : a.m_seconds == b.m_seconds;
}

size_t qHash(const CreationDateType& value, size_t seed)
{
    // The leading 0 or 1 feeds the case into the hash, so that a period and a number of seconds
    // with the same value are told apart.
    if (value.kind() == CreationDateType::Case::dynamicDate)
        return qHashMulti(seed, 0, int(value.period()));
    return qHashMulti(seed, 1, value.staticSeconds());
}

} // namespace tarnwick
