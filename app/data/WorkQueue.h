#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick {

// One worker thread running posted work in order.
class WorkQueue {
public:
    WorkQueue();
    ~WorkQueue(); // runs what is queued, then joins

    void post(std::function<void()> work);
    // Runs the work on the worker and waits; runs it at once when called on the worker.
    void runAndWait(const std::function<void()>& work);
    // Returns once everything posted before the call has run.
    void drain();
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_work;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tarnwick
