#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwick {

// A period relative to the current moment. The raw values are stored in
// synced rules, so they never change.
enum class DynamicDateType { today, yesterday, thisWeek, thisMonth, thisYear };

const QList<DynamicDateType>& allDynamicDateTypes();
QString rawValue(DynamicDateType period);
std::optional<DynamicDateType> dynamicDateTypeFromRawValue(const QString& raw);
QString description(DynamicDateType period); // "is today", ...

// Instants in rules are seconds since 2001-01-01T00:00:00Z, kept as a double
// so that a stored value reads back exactly.
double secondsSinceReferenceDate(const QDateTime& instant); // NaN for an invalid date
// An invalid QDateTime when the seconds are not finite or lie beyond what
// QDateTime can hold.
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

// When an item was created: a relative period, or a chosen day given as an
// instant inside it.
class CreationDateType {
public:
    enum class Case { dynamicDate, staticDate };

    static CreationDateType dynamicDate(DynamicDateType period);
    static CreationDateType staticDate(double secondsSinceReferenceDate);
    static CreationDateType staticDate(const QDateTime& instant);

    Case kind() const { return m_case; }
    DynamicDateType period() const { return m_period; }          // dynamicDate
    double staticSeconds() const { return m_seconds; }           // staticDate
    QDateTime staticInstant() const;                             // staticDate

    friend bool operator==(const CreationDateType& a, const CreationDateType& b);
    friend bool operator!=(const CreationDateType& a, const CreationDateType& b) { return !(a == b); }

private:
    CreationDateType() = default;

    Case m_case = Case::dynamicDate;
    DynamicDateType m_period = DynamicDateType::today;
    double m_seconds = 0;
};

size_t qHash(const CreationDateType& value, size_t seed = 0);

} // namespace tarnwick
