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
    interval = std::max(interval, Duration(1));
    return add(std::move(task), interval, interval);
}

Scheduler::TimerId FakeScheduler::add(Task task, Duration delay, Duration interval)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_nextId++;
    const Key key{m_elapsed + delay, m_nextSeq++, id};
    m_entries.emplace(id, Entry{std::make_shared<Task>(std::move(task)), interval, key});
    m_queue.insert(key);
    return id;
}

void FakeScheduler::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_queue.erase(it->second.key);
    m_entries.erase(it);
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
    for (;;) {
        std::shared_ptr<Task> task;
        TimerId id;
        bool repeating;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || std::get<0>(*m_queue.begin()) > target) {
                m_elapsed = std::max(m_elapsed, target);
                return;
            }
            const Key key = *m_queue.begin();
            m_queue.erase(m_queue.begin());
            m_elapsed = std::max(m_elapsed, std::get<0>(key));
            id = std::get<2>(key);
            const auto it = m_entries.find(id);
            task = it->second.task;
            repeating = it->second.interval > Duration::zero();
            if (!repeating)
                m_entries.erase(it);
        }
        (*task)();
        if (repeating) {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.find(id);
            if (it == m_entries.end())
                continue; // cancelled while it ran
            Entry& entry = it->second;
            entry.key = Key{std::get<0>(entry.key) + entry.interval, m_nextSeq++, id};
            m_queue.insert(entry.key);
        }
    }
}

std::size_t FakeScheduler::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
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
    m_wallAtZero = now.addMSecs(-ms);
}

void FakeScheduler::setTimeZone(const QTimeZone& zone)
{
    std::lock_guard lock(m_mutex);
    m_zone = zone;
}

} // namespace tarnwick
