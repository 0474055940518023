#pragma once

#include "platform/Scheduler.h"
#include "platform/SleepWakeMonitor.h"

#include <QDateTime>

#include <chrono>

namespace tarnwick {

class Clock;

// Notices a wake without help from the system: the monotonic clock stands
// still while the machine sleeps and the wall clock does not, so a check every
// `checkInterval` that finds the wall clock more than `wakeThreshold` ahead of
// the monotonic one takes it as a wake. A wall clock set forward by more than
// that looks the same and counts too; one set back never does.
class ClockJumpSleepWakeMonitor final : public SleepWakeMonitor {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds checkInterval{30};
    static constexpr std::chrono::seconds wakeThreshold{60};

    // Checks on `scheduler` (its monotonic time) against `wallClock`; both must outlive this.
    ClockJumpSleepWakeMonitor(Scheduler& scheduler, const Clock& wallClock, QObject* parent = nullptr);
    ~ClockJumpSleepWakeMonitor() override;

private:
    void check();

    Scheduler& m_scheduler;
    const Clock& m_wallClock;
    Scheduler::TimerId m_timer = 0;
    QDateTime m_lastWall;
    std::chrono::steady_clock::time_point m_lastMonotonic;
};

} // namespace tarnwick
