#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tarnwick {

// Runs work on the GUI thread: now (next turn of the event loop), after a
// delay, or repeatedly. post() and cancel() are safe from any thread; tasks
// always run on the GUI thread, in the order of their due time, ties in the
// order they were posted.
class Scheduler {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::milliseconds;
    using TimerId = std::uint64_t; // 0 is never a valid id

    virtual ~Scheduler() = default;

    virtual TimerId post(Task task, Duration delay = Duration::zero()) = 0;
    virtual TimerId repeat(Task task, Duration interval) = 0;
    // Stops a pending or repeating task; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Monotonic time of this scheduler (virtual in tests).
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;

    // The process-wide GUI scheduler, installed once by main() or a test fixture.
    static Scheduler& main();
    static void setMain(Scheduler* scheduler);
};

} // namespace tarnwick
