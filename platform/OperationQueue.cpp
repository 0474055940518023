/*
 * Runs operations one after another, in the order they were added, on a thread of its own.
 * addOperation() appends to pending and posts startNext() to the worker object; startNext() moves
 * the front entry to current and starts it. When an operation finishes, its m_onFinished hook
 * calls operationFinished(), which clears current and posts the next start. The mutex guards these
 * fields but is not held while operations are started or cancelled, as those calls can lead back
 * into the queue. The destructor cancels what is left, waits a bounded time and stops the thread.
 */
#include "platform/OperationQueue.h"

#include "platform/Logger.h"

#include <QDeadlineTimer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tarnwick {

namespace {
const Logger s_log(QStringLiteral("OperationQueue"));
} // namespace

// Shared so that hooks and posted work can hold it weakly: they may outlive the queue and then do
// nothing.
struct OperationQueue::State : std::enable_shared_from_this<State> {
    QString name;
    QThread* thread = nullptr;
    QObject* worker = nullptr; // lives on `thread`; context of everything posted there

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::shared_ptr<AsyncOperation>> pending;
    // Set from startNext() until the finish is reported, not until start() returns, so an
    // operation may go on after start().
    std::shared_ptr<AsyncOperation> current;
    bool stopping = false;
    std::chrono::milliseconds shutdownTimeout{5000};

    bool isIdle() const { return !current && pending.empty(); }

    // Runs `work` on the worker thread after what is already queued there.
    // Dropped once the worker is gone.
    void post(std::function<void()> work)
    {
        std::function<void()> dropped; // let go of outside the lock
        std::lock_guard lock(mutex);
        if (worker)
            QMetaObject::invokeMethod(worker, std::move(work), Qt::QueuedConnection);
        else
            dropped = std::move(work);
    }

    void scheduleStart()
    {
        std::weak_ptr<State> weak = weak_from_this();
        post([weak] {
            if (auto self = weak.lock())
                self->startNext();
        });
    }

    void startNext() // worker thread
    {
        std::shared_ptr<AsyncOperation> op;
        {
            std::lock_guard lock(mutex);
            // Adds and finishes both post a start, so surplus calls are normal: with three quick
            // adds, the second call returns here if the first operation is still current.
            if (current || pending.empty())
                return;
            op = current = pending.front();
            pending.pop_front();
        }
        // Called unlocked, since an operation that finishes inside start() enters
        // operationFinished(), which takes the same mutex. The local op keeps it alive meanwhile.
        op->start();
    }

    void operationFinished(AsyncOperation* op) // any thread
    {
        std::shared_ptr<AsyncOperation> finished;
        {
            std::lock_guard lock(mutex);
            if (current.get() == op) {
                finished = std::move(current);
            } else {
                // Finished by hand before it started.
                for (auto it = pending.begin(); it != pending.end(); ++it) {
                    if (it->get() == op) {
                        finished = std::move(*it);
                        pending.erase(it);
                        break;
                    }
                }
            }
            if (isIdle())
                idle.notify_all();
        }
        // finish() may be on the operation's own stack: let go of it on the
        // worker thread later, never here, then start the next one.
        std::weak_ptr<State> weak = weak_from_this();
        post([weak, finished = std::move(finished)]() mutable {
            finished.reset();
            if (auto self = weak.lock())
                self->startNext();
        });
    }
};

OperationQueue::OperationQueue(const QString& name)
    : d(std::make_shared<State>())
{
    d->name = name.isEmpty() ? QStringLiteral("OperationQueue") : name;
    d->thread = new QThread;
    d->thread->setObjectName(d->name);
    d->worker = new QObject;
    d->worker->moveToThread(d->thread);
    d->thread->start();
}

OperationQueue::~OperationQueue()
{
    if (QThread::currentThread() == d->thread)
        s_log.fault("Operation queue %{public}s destroyed from its own thread", {d->name});

    std::deque<std::shared_ptr<AsyncOperation>> pending;
    std::shared_ptr<AsyncOperation> current;
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(d->mutex);
        // Set in the same locked section that empties pending, so an operation being added either
        // is taken here or sees stopping.
        d->stopping = true;
        pending.swap(d->pending);
        current = d->current;
        timeout = d->shutdownTimeout;
    }
    // Cancelled operations that never started still finish, so whoever waits
    // on them (or on their completion blocks) is not left hanging.
    for (const auto& op : pending) {
        op->cancel();
        op->start();
    }
    pending.clear();
    if (current) {
        current->cancel();
        current.reset();
        std::unique_lock lock(d->mutex);
        // The timeout applies here and again to the thread, so with the default 5000 ms these two
        // waits can take about 10 seconds.
        if (!d->idle.wait_for(lock, timeout, [this] { return d->isIdle(); }))
            s_log.error("Operation queue %{public}s stopped with an operation still running", {d->name});
    }

    d->thread->quit();
    if (!d->thread->wait(QDeadlineTimer(timeout.count()))) {
        // Deleting a running thread aborts the process; leave it be.
        s_log.fault("Operation queue %{public}s: worker thread did not stop", {d->name});
        return;
    }
    QObject* worker;
    {
        std::lock_guard lock(d->mutex);
        // From here on post() drops its work. The thread has stopped, so the worker can be deleted
        // from this one.
        worker = std::exchange(d->worker, nullptr);
    }
    delete worker;
    delete d->thread;
    d->thread = nullptr;
}

QString OperationQueue::name() const
{
    return d->name;
}

void OperationQueue::addOperation(std::shared_ptr<AsyncOperation> operation)
{
    if (!operation)
        return;
    // Tested and set in one step. The mark stays on the operation, so it cannot be added to
    // another queue either.
    if (operation->m_enqueued.exchange(true)) {
        s_log.error("Operation added to queue %{public}s twice", {d->name});
        return;
    }
    if (operation->isFinished())
        return;
    {
        std::weak_ptr<State> weak = d;
        // The hook is stored in the operation, so a shared pointer here would keep it alive
        // through itself; the address is just compared.
        AsyncOperation* raw = operation.get();
        std::lock_guard lock(operation->m_mutex);
        operation->m_onFinished = [weak, raw] {
            if (auto state = weak.lock())
                state->operationFinished(raw);
        };
    }
    bool stopping;
    {
        std::lock_guard lock(d->mutex);
        stopping = d->stopping;
        if (!stopping)
            d->pending.push_back(operation);
    }
    if (stopping) {
        operation->cancel();
        operation->start();
        return;
    }
    // Comes after the lock is released, because post() locks the same mutex.
    d->scheduleStart();
}

std::shared_ptr<AsyncOperation> OperationQueue::addOperation(std::function<void()> block)
{
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->pending.size() + (d->current ? 1 : 0);
}

void OperationQueue::cancelAllOperations()
{
    std::deque<std::shared_ptr<AsyncOperation>> all;
    {
        std::lock_guard lock(d->mutex);
        // Copied so that cancel() runs with the mutex free. Nothing is removed here: a cancelled
        // operation leaves the queue when it finishes.
        all = d->pending;
        if (d->current)
            all.push_front(d->current);
    }
    for (const auto& op : all)
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    // The wait would block the very thread that has to start the pending operations.
    if (QThread::currentThread() == d->thread) {
        s_log.error("Operation queue %{public}s waited on from its own thread", {d->name});
        return;
    }
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return d->isIdle(); });
}

QThread* OperationQueue::workerThread() const
{
    return d->thread;
}

std::chrono::milliseconds OperationQueue::shutdownTimeout() const
{
    std::lock_guard lock(d->mutex);
    return d->shutdownTimeout;
}

void OperationQueue::setShutdownTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(d->mutex);
    d->shutdownTimeout = timeout;
}

} // namespace tarnwick
