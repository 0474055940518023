/*
 * Runs queued tasks on the GUI thread from one single-shot timer. post() and repeat() go through
 * add(), which asks for a new arming when the task becomes the first in the queue. The timer then
 * calls runDue(), which runs what is due, puts repeating tasks back and arms again.
 */
#include "platform/GuiScheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace tarnwick {

using std::chrono::steady_clock;

GuiScheduler::GuiScheduler()
    : m_context(new QObject)
    , m_timer(new QTimer(m_context))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_context, [this] { runDue(); });
    if (auto* app = QCoreApplication::instance())
        m_context->moveToThread(app->thread());
}

GuiScheduler::~GuiScheduler()
{
    // A QObject must be destroyed on its own thread; elsewhere the deletion is left to that
    // thread's event loop.
    if (m_context->thread() == QThread::currentThread())
        delete m_context;
    else
        m_context->deleteLater();
}

Scheduler::TimerId GuiScheduler::post(Task task, Duration delay)
{
    return add(std::move(task), std::max(delay, Duration::zero()), Duration::zero());
}

Scheduler::TimerId GuiScheduler::repeat(Task task, Duration interval)
{
    // A zero interval marks a one-shot task in the queue, so a repeating one must stay above zero.
    interval = std::max(interval, Duration(1));
    return add(std::move(task), interval, interval);
}

Scheduler::TimerId GuiScheduler::add(Task task, Duration delay, Duration interval)
{
    const auto [id, front] = m_queue.add(std::move(task), steady_clock::now() + delay, interval);
    if (front)
        requestArm();
    return id;
}

void GuiScheduler::cancel(TimerId id)
{
    // A timer armed for a cancelled task fires once for nothing and re-arms.
    m_queue.cancel(id);
}

steady_clock::time_point GuiScheduler::monotonicNow() const
{
    return steady_clock::now();
}

void GuiScheduler::requestArm()
{
    if (m_context->thread() == QThread::currentThread()) {
        arm();
        return;
    }
    {
        // Requests from other threads share one queued arm() until it runs, however many tasks are
        // added meanwhile.
        std::lock_guard lock(m_armMutex);
        if (m_armRequested)
            return;
        m_armRequested = true;
    }
    QMetaObject::invokeMethod(m_context, [this] { arm(); }, Qt::QueuedConnection);
}

void GuiScheduler::arm()
{
    {
        // Cleared before the queue is read: a task added after the read can then request another
        // arming instead of being overlooked.
        std::lock_guard lock(m_armMutex);
        m_armRequested = false;
    }
    const std::optional<TimePoint> due = m_queue.earliest();
    if (!due) {
        m_timer->stop();
        return;
    }
    // Rounded up so the timer does not fire early: 0.4 ms left becomes 1 ms, not 0. An overdue
    // task gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - steady_clock::now()).count();
    m_timer->start(int(std::clamp<decltype(wait)>(wait, 0, INT_MAX)));
}

void GuiScheduler::runDue()
{
    // Only what was due when this turn began: tasks posted by these tasks
    // wait for the next turn, so a task re-posting itself cannot starve the loop.
    const TimePoint now = steady_clock::now();
    while (const auto due = m_queue.takeDue(now)) {
        (*due->task)();
        if (due->interval > Duration::zero()) {
            // Counted from the due time, so small delays do not add up. With interval 10, due 100
            // and now 135, 110 has passed and the next run is at 145.
            TimePoint next = due->due + due->interval;
            if (next <= now) // fell behind: skip the missed ticks
                next = now + due->interval;
            m_queue.putBack(due->id, next);
        }
    }
    arm();
}

} // namespace tarnwick
