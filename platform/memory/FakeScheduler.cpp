/*
 * Runs posted tasks on virtual time, so that tests decide when anything happens. post() and
 * repeat() turn a delay into a due time on m_elapsed and queue it; advance() and runPending() pick
 * a target time and let runUntil() work up to it. m_mutex guards the clock state and is not held
 * while a task runs, so tasks may post, cancel or read the clocks.
 */
#include "platform/memory/FakeScheduler.h"

#include <algorithm>

namespace tarnwick {

FakeScheduler::FakeScheduler()
    : m_wallAtZero(QDate(2024, 1, 15), QTime(12, 0), QTimeZone::utc())
    , m_zone(QTimeZone::utc())
{
}

Scheduler::TimerId FakeScheduler::post(Task task, Duration delay)
{
    return add(std::move(task), std::max(delay, Duration::zero()), Duration::zero());
}

Scheduler::TimerId FakeScheduler::repeat(Task task, Duration interval)
{
    // runUntil() takes a zero interval for a one-shot task, so a repeating one needs at least one
    // tick.
    interval = std::max(interval, Duration(1));
    return add(std::move(task), interval, interval);
}

Scheduler::TimerId FakeScheduler::add(Task task, Duration delay, Duration interval)
{
    Duration due;
    {
        std::lock_guard lock(m_mutex);
        due = m_elapsed + delay;
    }
    return m_queue.add(std::move(task), due, interval).first;
}

void FakeScheduler::cancel(TimerId id)
{
    m_queue.cancel(id);
}

std::chrono::steady_clock::time_point FakeScheduler::monotonicNow() const
{
    std::lock_guard lock(m_mutex);
    // Far from the epoch, so code subtracting intervals never goes below it.
    return std::chrono::steady_clock::time_point(std::chrono::hours(24 * 365)) + m_elapsed;
}

void FakeScheduler::advance(Duration duration)
{
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        target = m_elapsed + std::max(duration, Duration::zero());
    }
    runUntil(target);
}

void FakeScheduler::runPending()
{
    Duration target;
    {
        std::lock_guard lock(m_mutex);
        target = m_elapsed;
    }
    runUntil(target);
}

void FakeScheduler::runUntil(Duration target)
{
    while (const auto due = m_queue.takeDue(target)) {
        {
            std::lock_guard lock(m_mutex);
            // max() keeps time from running backwards when a task was already overdue.
            m_elapsed = std::max(m_elapsed, due->due);
        }
        (*due->task)();
        if (due->interval > Duration::zero())
            m_queue.putBack(due->id, due->due + due->interval);
    }
    std::lock_guard lock(m_mutex);
    m_elapsed = std::max(m_elapsed, target);
}

std::size_t FakeScheduler::pendingCount() const
{
    return m_queue.size();
}

QDateTime FakeScheduler::now() const
{
    std::lock_guard lock(m_mutex);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_elapsed).count();
    return m_wallAtZero.addMSecs(ms).toTimeZone(m_zone);
}

QTimeZone FakeScheduler::timeZone() const
{
    std::lock_guard lock(m_mutex);
    return m_zone;
}

void FakeScheduler::setNow(const QDateTime& now)
{
    std::lock_guard lock(m_mutex);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_elapsed).count();
    // Shifts the origin back by the time elapsed: after 5000 ms, setting 12:00:00 stores 11:59:55,
    // and now() gives 12:00:00.
    m_wallAtZero = now.addMSecs(-ms);
}

void FakeScheduler::setTimeZone(const QTimeZone& zone)
{
    std::lock_guard lock(m_mutex);
    m_zone = zone;
}

} // namespace tarnwick
