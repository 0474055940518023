#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace tarnwick {

// Wall clock and time zone. Program code asks this instead of the system so
// tests can fix "now" and the zone.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const = 0;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& current();
    static void setCurrent(Clock* clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
};

} // namespace tarnwick
