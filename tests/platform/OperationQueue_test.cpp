#include "platform/OperationQueue.h"

#include "tests/support/SpinUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using tarnwick::AsyncOperation;
using tarnwick::OperationQueue;
using tarnwick::test::spinUntil;

namespace {

// Returns from main() without finishing; the test calls finish().
class ManualOperation : public AsyncOperation {
public:
    std::atomic<int> mainCalls = 0;
    std::atomic<bool> mainReturned = false;

protected:
    void main() override
    {
        ++mainCalls;
        mainReturned = true;
    }
};

// Finishes from a timer callback on the thread it started on, the way an
// operation waiting on a network reply does.
class TimerOperation : public AsyncOperation {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<int> started;
        std::vector<QThread*> threads;
        std::atomic<int> running = 0;
        std::atomic<int> mostAtOnce = 0;
    };

    TimerOperation(Shared& shared, int index) : m_shared(shared), m_index(index) {}

protected:
    void main() override
    {
        const int now = ++m_shared.running;
        int most = m_shared.mostAtOnce;
        while (now > most && !m_shared.mostAtOnce.compare_exchange_weak(most, now)) {}
        {
            std::lock_guard lock(m_shared.mutex);
            m_shared.started.push_back(m_index);
            m_shared.threads.push_back(QThread::currentThread());
        }
        QTimer::singleShot(1, [this] {
            --m_shared.running;
            finish();
        });
    }

private:
    Shared& m_shared;
    int m_index;
};

// Polls for cancellation on its own thread and finishes once it sees it.
class CancellableOperation : public AsyncOperation {
protected:
    void main() override
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            if (!isCancelled())
                return;
            poll->deleteLater();
            finish();
        });
        poll->start(1);
    }
};

// Lets the worker run everything queued to it so far, twice over, so that
// anything the queue would start on its own has started.
void drainWorker(OperationQueue& queue)
{
    for (int i = 0; i < 2; ++i) {
        auto* probe = new QObject;
        probe->moveToThread(queue.workerThread());
        QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
        probe->deleteLater();
    }
}

} // namespace

TEST(OperationQueue, RunsOneAtATimeInOrderOnItsOwnThread)
{
    OperationQueue queue(QStringLiteral("test queue"));
    EXPECT_EQ(queue.name(), QStringLiteral("test queue"));
    TimerOperation::Shared shared;
    std::vector<std::shared_ptr<AsyncOperation>> ops;
    for (int i = 0; i < 20; ++i) {
        if (i % 4 == 3) {
            ops.push_back(queue.addOperation([&shared, i] {
                std::lock_guard lock(shared.mutex);
                shared.started.push_back(i);
                shared.threads.push_back(QThread::currentThread());
            }));
        } else {
            ops.push_back(std::make_shared<TimerOperation>(shared, i));
            queue.addOperation(ops.back());
        }
    }

    queue.waitUntilAllOperationsAreFinished();

    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(shared.mostAtOnce, 1);
    ASSERT_EQ(shared.started.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(shared.started[i], i);
        EXPECT_EQ(shared.threads[i], queue.workerThread());
        EXPECT_TRUE(ops[i]->isFinished());
        EXPECT_FALSE(ops[i]->isExecuting());
        EXPECT_FALSE(ops[i]->isCancelled());
    }
    EXPECT_NE(queue.workerThread(), qApp->thread());
}

TEST(OperationQueue, NextOperationWaitsUntilTheCurrentOneCallsFinish)
{
    OperationQueue queue;
    auto first = std::make_shared<ManualOperation>();
    std::atomic<bool> secondRan = false;
    queue.addOperation(first);
    auto second = queue.addOperation([&] { secondRan = true; });

    ASSERT_TRUE(spinUntil([&] { return first->mainReturned.load(); }));
    drainWorker(queue);
    EXPECT_TRUE(first->isExecuting());
    EXPECT_FALSE(first->isFinished());
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(queue.operationCount(), 2u);

    first->finish(); // from another thread than the worker
    first->finish(); // a second call does nothing
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(first->isExecuting());
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(first->mainCalls, 1);
}

TEST(OperationQueue, CompletionBlockRunsOnTheGuiThreadAfterFinishing)
{
    OperationQueue queue;
    auto op = std::make_shared<ManualOperation>();
    std::atomic<bool> ran = false;
    std::atomic<bool> finishedFirst = false;
    std::atomic<QThread*> thread = nullptr;
    op->setCompletionBlock([&] {
        finishedFirst = op->isFinished();
        thread = QThread::currentThread();
        ran = true;
    });
    queue.addOperation(op);
    ASSERT_TRUE(spinUntil([&] { return op->mainReturned.load(); }));
    EXPECT_FALSE(ran);

    op->finish();

    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(finishedFirst);
    EXPECT_EQ(thread.load(), qApp->thread());
}

TEST(OperationQueue, CancelledOperationsThatHaveNotStartedFinishWithoutRunning)
{
    OperationQueue queue;
    auto running = std::make_shared<ManualOperation>();
    queue.addOperation(running);
    ASSERT_TRUE(spinUntil([&] { return running->mainReturned.load(); }));

    auto cancelledAlone = std::make_shared<ManualOperation>();
    std::atomic<bool> completionRan = false;
    cancelledAlone->setCompletionBlock([&] { completionRan = true; });
    queue.addOperation(cancelledAlone);
    cancelledAlone->cancel();
    std::atomic<bool> laterRan = false;
    auto later = queue.addOperation([&] { laterRan = true; });

    running->finish();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(cancelledAlone->mainCalls, 0);
    EXPECT_TRUE(cancelledAlone->isCancelled());
    EXPECT_TRUE(cancelledAlone->isFinished());
    EXPECT_FALSE(cancelledAlone->isExecuting());
    EXPECT_TRUE(laterRan);
    EXPECT_TRUE(spinUntil([&] { return completionRan.load(); }));

    // Cancelling all: the running one is told and goes on until it finishes.
    auto current = std::make_shared<ManualOperation>();
    auto pending = std::make_shared<ManualOperation>();
    queue.addOperation(current);
    queue.addOperation(pending);
    ASSERT_TRUE(spinUntil([&] { return current->mainReturned.load(); }));
    queue.cancelAllOperations();
    drainWorker(queue);
    EXPECT_TRUE(current->isCancelled());
    EXPECT_TRUE(current->isExecuting());
    EXPECT_EQ(queue.operationCount(), 2u);
    current->finish();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(pending->isFinished());
    EXPECT_EQ(pending->mainCalls, 0);
}

TEST(OperationQueue, SurvivesMisuseAndThrowingOperations)
{
    OperationQueue queue;
    auto once = std::make_shared<ManualOperation>();
    queue.addOperation(once);
    queue.addOperation(once); // twice: runs once
    queue.addOperation(std::shared_ptr<AsyncOperation>());
    queue.addOperation([] { throw std::runtime_error("broken operation"); });
    std::atomic<bool> waitReturned = false;
    std::atomic<bool> lastRan = false;
    queue.addOperation([&] {
        queue.waitUntilAllOperationsAreFinished(); // on its own thread: must not block
        waitReturned = true;
    });
    queue.addOperation([&] { lastRan = true; });

    ASSERT_TRUE(spinUntil([&] { return once->mainReturned.load(); }));
    EXPECT_EQ(queue.operationCount(), 4u);
    once->finish();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(once->mainCalls, 1);
    EXPECT_TRUE(waitReturned);
    EXPECT_TRUE(lastRan);
}

TEST(OperationQueue, DestructorCancelsPendingWorkAndWaitsForTheCurrentOperation)
{
    auto current = std::make_shared<CancellableOperation>();
    auto pending = std::make_shared<ManualOperation>();
    std::atomic<bool> pendingCompleted = false;
    pending->setCompletionBlock([&] { pendingCompleted = true; });
    {
        OperationQueue queue;
        queue.addOperation(current);
        queue.addOperation(pending);
        ASSERT_TRUE(spinUntil([&] { return current->isExecuting(); }));
    }
    EXPECT_TRUE(current->isCancelled());
    EXPECT_TRUE(current->isFinished());
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_TRUE(pending->isFinished());
    EXPECT_EQ(pending->mainCalls, 0);
    EXPECT_TRUE(spinUntil([&] { return pendingCompleted.load(); }));
}

TEST(OperationQueue, DestructorGivesUpOnAnOperationThatNeverFinishes)
{
    auto stuck = std::make_shared<ManualOperation>();
    {
        OperationQueue queue;
        queue.setShutdownTimeout(50ms);
        queue.addOperation(stuck);
        ASSERT_TRUE(spinUntil([&] { return stuck->mainReturned.load(); }));
    }
    EXPECT_TRUE(stuck->isCancelled());
    EXPECT_TRUE(stuck->isExecuting());
    stuck->finish(); // after its queue is gone
    EXPECT_TRUE(stuck->isFinished());
}
