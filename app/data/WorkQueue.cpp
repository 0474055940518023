/*
 * Posted work waits in a deque, and one thread takes it from the front and runs it with the mutex
 * released, so a piece of work may post more. Waiting on the worker for itself would never end, so
 * there runAndWait() runs inline and drain() returns at once. Stopping ends the loop only when the
 * deque is empty.
 */
#include "app/data/WorkQueue.h"

namespace tarnwick {

WorkQueue::WorkQueue() : m_thread([this] { loop(); }) {}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WorkQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void WorkQueue::runAndWait(const std::function<void()>& work)
{
    if (isCurrentThread()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    post([&] {
        work();
        // Notifying under the lock keeps the waiter from returning and destroying these stack
        // variables while the signal is still in use.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void WorkQueue::drain()
{
    if (isCurrentThread())
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_work.empty() && !m_running; });
}

void WorkQueue::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_work.empty(); });
        if (m_work.empty()) {
            if (m_stop)
                return;
            continue;
        }
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        m_running = true;
        lock.unlock();
        work();
        // Frees the captures while unlocked and still marked as running, so drain() cannot return
        // before they are gone.
        work = nullptr;
        lock.lock();
        m_running = false;
        if (m_work.empty())
            m_idle.notify_all();
    }
}

} // namespace tarnwick
