#pragma once

#include "platform/memory/FakeScheduler.h"
#include "tests/support/FakeSchedulerFixture.h"

namespace tarnwick::test {

// The process-wide clock stopped at one instant in one zone, for its lifetime.
class FixedClock {
public:
    FixedClock(const QDateTime& now, const QTimeZone& zone)
    {
        m_fake->setTimeZone(zone);
        m_fake->setNow(now);
    }
    void setNow(const QDateTime& now) { m_fake->setNow(now); }
    const Clock* get() { return &*m_fake; }

private:
    ScopedFakeScheduler m_fake;
};

// A local date and time in a zone, as an instant.
inline QDateTime at(const char* zone, int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
}

} // namespace tarnwick::test
