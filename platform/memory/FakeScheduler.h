#pragma once

#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/TimerQueue.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstddef>
#include <mutex>

namespace tarnwick {

// Scheduler and clock on virtual time for tests. Nothing runs until the test
// calls advance() or runPending(); tasks then run on the calling thread in the
// order of their due time, ties in the order they were posted. post() and
// cancel() are safe from any thread; a post from another thread is due
// relative to the virtual time at which it arrived.
class FakeScheduler final : public Scheduler, public Clock {
public:
    // Starts at 2024-01-15 12:00:00 UTC, zone UTC.
    FakeScheduler();
    FakeScheduler(const FakeScheduler&) = delete;
    FakeScheduler& operator=(const FakeScheduler&) = delete;

    TimerId post(Task task, Duration delay = Duration::zero()) override;
    // Intervals below one millisecond are taken as one millisecond.
    TimerId repeat(Task task, Duration interval) override;
    void cancel(TimerId id) override;
    std::chrono::steady_clock::time_point monotonicNow() const override;

    // Moves virtual time forward by `duration`, running every task that falls
    // due on the way (also those posted by tasks while they run). While a task
    // runs, the clocks read its due time.
    void advance(Duration duration);
    // Runs what is due now, such as zero-delay posts and what they post in turn.
    void runPending();
    std::size_t pendingCount() const;

    // Clock: wall time moves with advance(); now() is given in timeZone().
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    void setNow(const QDateTime& now);
    void setTimeZone(const QTimeZone& zone);

private:
    TimerId add(Task task, Duration delay, Duration interval);
    void runUntil(Duration target);

    mutable std::mutex m_mutex;
    Duration m_elapsed{0}; // virtual monotonic time since start
    QDateTime m_wallAtZero; // wall time when m_elapsed was zero
    QTimeZone m_zone;
    TimerQueue<Duration> m_queue; // due times in virtual time since start
};

} // namespace tarnwick
