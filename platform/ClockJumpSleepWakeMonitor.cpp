/*
 * Compares, at each timer tick, how far the wall clock and the monotonic clock have moved since
 * the last tick, and emits didWake() when the wall clock gained too much.
 */
#include "platform/ClockJumpSleepWakeMonitor.h"

#include "platform/Clock.h"
#include "platform/Logger.h"

namespace tarnwick {

ClockJumpSleepWakeMonitor::ClockJumpSleepWakeMonitor(Scheduler& scheduler, const Clock& wallClock, QObject* parent)
    : SleepWakeMonitor(parent)
    , m_scheduler(scheduler)
    , m_wallClock(wallClock)
    , m_lastWall(wallClock.now())
    , m_lastMonotonic(scheduler.monotonicNow())
{
    m_timer = m_scheduler.repeat([this] { check(); }, checkInterval);
}

ClockJumpSleepWakeMonitor::~ClockJumpSleepWakeMonitor()
{
    m_scheduler.cancel(m_timer);
}

void ClockJumpSleepWakeMonitor::check()
{
    using namespace std::chrono;
    const QDateTime wall = m_wallClock.now();
    const steady_clock::time_point monotonic = m_scheduler.monotonicNow();
    const milliseconds wallElapsed(m_lastWall.msecsTo(wall));
    const auto monotonicElapsed = duration_cast<milliseconds>(monotonic - m_lastMonotonic);
    // Both baselines move on at every check, before the comparison, so one sleep is reported once
    // and small drifts do not add up.
    m_lastWall = wall;
    m_lastMonotonic = monotonic;

    const milliseconds jump = wallElapsed - monotonicElapsed;
    // With 30 s on the monotonic clock and 600 s on the wall clock the jump is 570 s, a wake. A
    // clock set back gives a negative jump.
    if (jump > wakeThreshold) {
        Logger(QStringLiteral("SleepWakeMonitor"))
            .debug("Wall clock ran %{public}lld s ahead of the monotonic clock: taken as a wake",
                {static_cast<long long>(duration_cast<seconds>(jump).count())});
        emit didWake();
    }
}

} // namespace tarnwick
