#pragma once

#include "platform/Scheduler.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace tarnwick {

// The queue behind a scheduler: tasks in the order of their due time, ties
// in the order they were added. Safe from any thread. Tasks are run by the
// scheduler outside the queue's lock, so they may add and cancel; a
// repeating task stays known while it runs and is put back afterwards.
template <typename Time>
class TimerQueue {
public:
    using TimerId = Scheduler::TimerId;
    using Task = Scheduler::Task;
    using Duration = Scheduler::Duration;

    struct Due {
        TimerId id;
        Time due;
        Duration interval; // non-zero: repeating
        std::shared_ptr<Task> task;
    };

    // The new id, and whether the task is now the earliest one.
    std::pair<TimerId, bool> add(Task task, Time due, Duration interval)
    {
        std::lock_guard lock(m_mutex);
        const TimerId id = m_nextId++;
        const Key key{due, m_nextSeq++, id};
        m_entries.emplace(id, Entry{std::make_shared<Task>(std::move(task)), interval, key});
        const auto inserted = m_queue.insert(key).first;
        return {id, inserted == m_queue.begin()};
    }

    // Unknown or finished ids are ignored.
    void cancel(TimerId id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            return;
        m_queue.erase(it->second.key);
        m_entries.erase(it);
    }

    std::optional<Time> earliest() const
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return std::nullopt;
        return std::get<0>(*m_queue.begin());
    }

    // The earliest task due at `limit` or before, taken out of the queue; a
    // task that does not repeat is forgotten with it.
    std::optional<Due> takeDue(Time limit)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty() || std::get<0>(*m_queue.begin()) > limit)
            return std::nullopt;
        const Key key = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        const TimerId id = std::get<2>(key);
        const auto it = m_entries.find(id);
        Due due{id, std::get<0>(key), it->second.interval, it->second.task};
        if (due.interval <= Duration::zero())
            m_entries.erase(it);
        return due;
    }

    // A repeating task back in the queue, due at `next`; nothing when it was
    // cancelled while it ran.
    void putBack(TimerId id, Time next)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            return;
        it->second.key = Key{next, m_nextSeq++, id};
        m_queue.insert(it->second.key);
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    using Key = std::tuple<Time, std::uint64_t, TimerId>; // due, order added, id

    struct Entry {
        std::shared_ptr<Task> task;
        Duration interval{0};
        Key key;
    };

    mutable std::mutex m_mutex;
    std::map<TimerId, Entry> m_entries;
    std::set<Key> m_queue;
    TimerId m_nextId = 1;
    std::uint64_t m_nextSeq = 0;
};

} // namespace tarnwick
