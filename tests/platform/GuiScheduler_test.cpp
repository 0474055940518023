/*
 * Checks GuiScheduler against the real event loop and real time. Tasks write their labels into a
 * Journal, which also notes whether they ran on the GUI thread, and the tests call spinUntil to
 * wait until the expected entries or a sentinel task have arrived. Posts and cancels may come from
 * other threads, but the tasks themselves must run one after another on the GUI thread.
 */
#include "platform/GuiScheduler.h"

#include "tests/support/SpinUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::GuiScheduler;
using tarnwick::Scheduler;
using tarnwick::test::spinUntil;

namespace {

// Labels of tasks in the order they ran, and whether each ran on the GUI thread.
class Journal {
public:
    Scheduler::Task record(std::string label)
    {
        return [this, label] { add(label); };
    }
    void add(const std::string& label)
    {
        std::lock_guard lock(m_mutex);
        m_labels.push_back(label);
        // Once false it stays false, so a single task on a wrong thread is remembered until the
        // end.
        m_onGuiThread = m_onGuiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<std::string> labels() const
    {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }
    // Takes no lock itself; labels() does, and locking the same std::mutex twice would be an
    // error.
    std::size_t size() const { return labels().size(); }
    bool allOnGuiThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_onGuiThread;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_labels;
    bool m_onGuiThread = true;
};

} // namespace

TEST(GuiScheduler, MainSchedulerRunsPostsFromAWorkerOnTheGuiThreadInOrder)
{
    Journal journal; // no scheduler installed: main() is the GUI scheduler
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            Scheduler::main().post(journal.record(std::to_string(i)));
    });
    // The GUI thread is blocked in join here, so posting must not wait for it.
    worker.join();

    ASSERT_TRUE(spinUntil([&] { return journal.size() == 20; }));
    const auto labels = journal.labels();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(labels[i], std::to_string(i));
    EXPECT_TRUE(journal.allOnGuiThread());
}

TEST(GuiScheduler, RunsInDueOrderAndNeverInsideAnotherTask)
{
    GuiScheduler scheduler;
    Journal journal;
    scheduler.post(journal.record("a"), 300ms);
    scheduler.post(journal.record("b"), 100ms);
    // Posts without delay from inside a task. The new task must wait until this one has ended, and
    // it comes after "e", which was already queued.
    scheduler.post([&] {
        journal.add("c begins");
        scheduler.post(journal.record("posted by c"));
        journal.add("c ends");
    });
    scheduler.post(journal.record("d"), 100ms);
    scheduler.post(journal.record("e"));

    // Seven entries from six tasks, because "c" writes two.
    ASSERT_TRUE(spinUntil([&] { return journal.size() == 7; }));
    const std::vector<std::string> expected = {"c begins", "c ends", "e", "posted by c", "b", "d", "a"};
    EXPECT_EQ(journal.labels(), expected);
    EXPECT_TRUE(journal.allOnGuiThread());
}

TEST(GuiScheduler, CancelFromAnyThreadStopsPendingAndRepeatingTasks)
{
    GuiScheduler scheduler;
    Journal journal;
    const auto fromWorker = scheduler.post(journal.record("cancelled from a worker"), 30ms);
    const auto fromGui = scheduler.post(journal.record("cancelled on the GUI thread"), 30ms);
    std::thread([&] { scheduler.cancel(fromWorker); }).join();
    scheduler.cancel(fromGui);
    scheduler.cancel(0);

    std::atomic<int> ticks = 0;
    // Assigned before the first tick, since ticks arrive only once spinUntil lets events run.
    Scheduler::TimerId ticker = 0;
    ticker = scheduler.repeat([&] {
        journal.add("tick");
        if (++ticks == 3)
            scheduler.cancel(ticker);
    }, 10ms);
    // Due long after the 30 ms tasks and the third 10 ms tick, so anything that survived its
    // cancel would be in the journal by then.
    std::atomic<bool> sentinel = false;
    scheduler.post([&] { sentinel = true; }, 250ms);

    ASSERT_TRUE(spinUntil([&] { return sentinel.load(); }));
    EXPECT_EQ(journal.labels(), (std::vector<std::string>{"tick", "tick", "tick"}));
    EXPECT_TRUE(journal.allOnGuiThread());
}

TEST(GuiScheduler, RepeatKeepsFiringUntilCancelled)
{
    GuiScheduler scheduler;
    std::atomic<int> ticks = 0;
    const auto ticker = scheduler.repeat([&] { ++ticks; }, 5ms);
    ASSERT_TRUE(spinUntil([&] { return ticks >= 5; }));
    scheduler.cancel(ticker);
    const int stoppedAt = ticks;
    // Waits for ten periods of the 5 ms timer; a count that is still unchanged shows that the
    // cancel took effect.
    std::atomic<bool> sentinel = false;
    scheduler.post([&] { sentinel = true; }, 50ms);
    ASSERT_TRUE(spinUntil([&] { return sentinel.load(); }));
    EXPECT_EQ(ticks, stoppedAt);
}
