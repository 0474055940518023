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
    interval = std::max(interval, Duration(1));
    return add(std::move(task), interval, interval);
}

Scheduler::TimerId GuiScheduler::add(Task task, Duration delay, Duration interval)
{
    const TimePoint due = steady_clock::now() + delay;
    TimerId id;
    bool front;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        const Key key{due, m_nextSeq++, id};
        m_entries.emplace(id, Entry{std::make_shared<Task>(std::move(task)), interval, key});
        const auto inserted = m_queue.insert(key).first;
        front = inserted == m_queue.begin();
    }
    if (front)
        requestArm();
    return id;
}

void GuiScheduler::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_queue.erase(it->second.key);
    m_entries.erase(it);
    // A timer armed for a cancelled task fires once for nothing and re-arms.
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
        std::lock_guard lock(m_mutex);
        if (m_armRequested)
            return;
        m_armRequested = true;
    }
    QMetaObject::invokeMethod(m_context, [this] { arm(); }, Qt::QueuedConnection);
}

void GuiScheduler::arm()
{
    TimePoint due;
    {
        std::lock_guard lock(m_mutex);
        m_armRequested = false;
        if (m_queue.empty()) {
            m_timer->stop();
            return;
        }
        due = std::get<0>(*m_queue.begin());
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - steady_clock::now()).count();
    m_timer->start(int(std::clamp<decltype(wait)>(wait, 0, INT_MAX)));
}

void GuiScheduler::runDue()
{
    // Only what was due when this turn began: tasks posted by these tasks
    // wait for the next turn, so a task re-posting itself cannot starve the loop.
    const TimePoint now = steady_clock::now();
    for (;;) {
        std::shared_ptr<Task> task;
        TimerId id;
        bool repeating;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || std::get<0>(*m_queue.begin()) > now)
                break;
            const Key key = *m_queue.begin();
            m_queue.erase(m_queue.begin());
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
            TimePoint next = std::get<0>(entry.key) + entry.interval;
            if (next <= now) // fell behind: skip the missed ticks
                next = now + entry.interval;
            entry.key = Key{next, m_nextSeq++, id};
            m_queue.insert(entry.key);
        }
    }
    arm();
}

} // namespace tarnwick
