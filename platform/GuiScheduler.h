#pragma once

#include "platform/Scheduler.h"
#include "platform/TimerQueue.h"

#include <QObject>

#include <mutex>

class QTimer;

namespace tarnwick {

// The real scheduler: tasks run on the GUI thread (the thread of the
// QCoreApplication, which must exist), driven by one precise QTimer armed for
// the earliest due task. Due times are taken when a task is posted, so a busy
// GUI thread delays tasks but never reorders them. A QTimer keeps firing while
// menus and dialogs run their own loops.
class GuiScheduler final : public Scheduler {
public:
    GuiScheduler();
    ~GuiScheduler() override;

    GuiScheduler(const GuiScheduler&) = delete;
    GuiScheduler& operator=(const GuiScheduler&) = delete;

    TimerId post(Task task, Duration delay = Duration::zero()) override;
    // Intervals below one millisecond are taken as one millisecond.
    TimerId repeat(Task task, Duration interval) override;
    void cancel(TimerId id) override;
    std::chrono::steady_clock::time_point monotonicNow() const override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    TimerId add(Task task, Duration delay, Duration interval);
    void runDue();      // GUI thread
    void arm();         // GUI thread
    void requestArm();  // any thread

    QObject* m_context; // lives on the GUI thread; owns the timer
    QTimer* m_timer;

    TimerQueue<TimePoint> m_queue;
    std::mutex m_armMutex;
    bool m_armRequested = false;
};

} // namespace tarnwick
