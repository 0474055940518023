#pragma once

#include "platform/Clock.h"

namespace tarnwick::test {

// A clock stopped at one instant in one zone; installs itself as the
// process-wide clock for its lifetime.
class FixedClock final : public Clock {
public:
    FixedClock(QDateTime now, QTimeZone zone) : m_now(std::move(now)), m_zone(std::move(zone))
    {
        Clock::setCurrent(this);
    }
    ~FixedClock() override { Clock::setCurrent(nullptr); }

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }
    void setNow(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
    QTimeZone m_zone;
};

// A local date and time in a zone, as an instant.
inline QDateTime at(const char* zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
}

} // namespace tarnwick::test
