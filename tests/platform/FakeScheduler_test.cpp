/*
 * Checks the virtual time of FakeScheduler: the order in which tasks run, cancelling, posts from
 * other threads, and the clock that follows it. Nothing waits for real time; tasks run when a test
 * calls advance() or runPending(). Tasks made by record() append their label and the virtual time
 * at which they ran to a shared list, which is then compared with the expected sequence.
 */
#include "platform/memory/FakeScheduler.h"

#include "tests/support/FakeSchedulerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::Clock;
using tarnwick::Scheduler;
using tarnwick::test::FakeSchedulerTest;

namespace {

// One executed task. The defaulted comparison lets whole sequences be compared, and the stream
// operator below makes a mismatch readable, as in "b@10".
struct Ran {
    std::string label;
    std::chrono::milliseconds at;
    bool operator==(const Ran&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ran& r)
{
    return os << r.label << "@" << r.at.count();
}

class FakeSchedulerRuns : public FakeSchedulerTest {
protected:
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.monotonicNow() - start);
    }
    // The label is copied into the task, while the time is taken when the task runs and not when
    // it is posted.
    Scheduler::Task record(std::string label)
    {
        return [this, label] { runs.push_back({label, elapsed()}); };
    }

    // The scheduler belongs to the base fixture and so exists already when this is initialised.
    // Later times are measured from here.
    const std::chrono::steady_clock::time_point start = scheduler.monotonicNow();
    std::vector<Ran> runs;
};

} // namespace

TEST_F(FakeSchedulerRuns, RunsInDueOrderTiesInPostOrderAtTheirDueTime)
{
    // The delay of -5 counts as due now, so "h" runs at 0 ms, after "c", which was posted earlier.
    // "g" is due 1 ms beyond the first advance and has to stay pending.
    const std::pair<const char*, int> posts[] = {
        {"a", 30}, {"b", 10}, {"c", 0}, {"d", 10}, {"e", 30}, {"f", 5}, {"g", 31}, {"h", -5},
    };
    for (const auto& [label, delay] : posts)
        scheduler.post(record(label), std::chrono::milliseconds(delay));

    scheduler.advance(30ms);

    const std::vector<Ran> expected = {
        {"c", 0ms}, {"h", 0ms}, {"f", 5ms}, {"b", 10ms}, {"d", 10ms}, {"a", 30ms}, {"e", 30ms},
    };
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(elapsed(), 30ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(runs.back(), (Ran{"g", 31ms}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(FakeSchedulerRuns, RunsWhatTasksPostWithinTheWindowAndNoMore)
{
    // Delays count from the virtual time of the posting task. "first" runs at 10 ms, so its 50 ms
    // posts run at 60 and "beyond" is due at 210; "second" posts at 60 for 100, which is the end
    // of the window and still included.
    scheduler.post([this] {
        runs.push_back({"first", elapsed()});
        scheduler.post(record("inside"), 50ms);
        scheduler.post(record("beyond"), 200ms);
        scheduler.post([this] {
            runs.push_back({"second", elapsed()});
            scheduler.post(record("at the edge"), 40ms);
        }, 50ms);
    }, 10ms);

    scheduler.advance(100ms);

    const std::vector<Ran> expected = {{"first", 10ms}, {"inside", 60ms}, {"second", 60ms}, {"at the edge", 100ms}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(elapsed(), 100ms);
    ASSERT_EQ(scheduler.pendingCount(), 1u);
    // 100 ms have passed, so 110 more reach 210 ms, exactly when "beyond" is due.
    scheduler.advance(110ms);
    EXPECT_EQ(runs.back(), (Ran{"beyond", 210ms}));
}

TEST_F(FakeSchedulerRuns, RunPendingRunsOnlyWhatIsDueNow)
{
    scheduler.post(record("a"));
    scheduler.post([this] {
        runs.push_back({"b", elapsed()});
        scheduler.post(record("posted by b"));
    });
    scheduler.post(record("later"), 1ms);

    // Also runs what "b" posts without a delay, since that is due at the same instant. Time does
    // not move, so the 1 ms task is left over.
    scheduler.runPending();

    const std::vector<Ran> expected = {{"a", 0ms}, {"b", 0ms}, {"posted by b", 0ms}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(elapsed(), 0ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(FakeSchedulerRuns, CancelStopsPendingAndRepeatingTasks)
{
    const auto cancelled = scheduler.post(record("cancelled"), 10ms);
    scheduler.cancel(cancelled);
    // Captured by reference, because the cancelling task is posted before the id exists; the value
    // is read only when that task runs at 15 ms.
    Scheduler::TimerId victim = 0;
    scheduler.post([&] { scheduler.cancel(victim); }, 15ms);
    victim = scheduler.post(record("cancelled by an earlier task"), 20ms);
    Scheduler::TimerId ticker = 0;
    int ticks = 0;
    ticker = scheduler.repeat([&] {
        runs.push_back({"tick", elapsed()});
        // The task cancels itself while it is running. It must not be scheduled again afterwards,
        // so the remaining 700 ms bring no further tick.
        if (++ticks == 3)
            scheduler.cancel(ticker);
    }, 100ms);
    // Ids that stand for no pending task, including one already cancelled, must be accepted
    // without effect.
    scheduler.cancel(0);
    scheduler.cancel(9999);
    scheduler.cancel(cancelled); // twice

    scheduler.advance(1s);

    const std::vector<Ran> expected = {{"tick", 100ms}, {"tick", 200ms}, {"tick", 300ms}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(FakeSchedulerRuns, PostsFromOtherThreadsRunOnTheTestThreadInTheirOrder)
{
    constexpr int threads = 4;
    constexpr int perThread = 50;
    // Written only by the posted tasks, which run on the test thread after the workers are joined,
    // so no lock is needed.
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                Scheduler::main().post([&, t, i] {
                    seen[t].push_back(i);
                    ranOn.push_back(std::this_thread::get_id());
                });
        });
    }
    for (auto& w : workers)
        w.join();

    // All 200 posts are queued but none has run: posting from a worker must not execute the task
    // there.
    EXPECT_EQ(scheduler.pendingCount(), std::size_t(threads * perThread));
    EXPECT_TRUE(ranOn.empty());
    scheduler.runPending();

    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(perThread));
        // Order is checked within each worker only, because the interleaving between workers is up
        // to the system.
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
    for (const auto& id : ranOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(FakeSchedulerTest, ClockFollowsVirtualTimeInItsZone)
{
    // Chosen so that 45 seconds cross midnight and the year: 23:59:30 becomes 00:00:15 UTC on 1
    // January, which is 01:00:15 in Berlin, one hour ahead in winter.
    const QDateTime start(QDate(2023, 12, 31), QTime(23, 59, 30), QTimeZone::utc());
    scheduler.setNow(start);
    EXPECT_EQ(Clock::current().now(), start);

    scheduler.advance(45s);
    EXPECT_EQ(Clock::current().now(), start.addSecs(45));

    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    scheduler.setTimeZone(berlin);
    EXPECT_EQ(Clock::current().timeZone(), berlin);
    const QDateTime local = Clock::current().now();
    EXPECT_EQ(local.timeZone(), berlin);
    // Changing the zone alters how the time is shown, not the instant itself.
    EXPECT_EQ(local.toMSecsSinceEpoch(), start.addSecs(45).toMSecsSinceEpoch());
    EXPECT_EQ(local.date(), QDate(2024, 1, 1));
    EXPECT_EQ(local.time(), QTime(1, 0, 15));
}
