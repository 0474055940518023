#pragma once

#include "platform/AsyncOperation.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QThread;

namespace tarnwick {

// A serial queue of operations: one at a time, in the order they were added,
// on a worker thread of the queue's own that runs a Qt event loop (so an
// operation may use Qt's asynchronous APIs there). The next operation starts
// only after the current one has called finish(). Every member is safe from
// any thread; no user code runs while the queue holds its lock.
//
// Destroying the queue cancels every operation, finishes the pending ones
// without running them, gives the current one shutdownTimeout() to finish,
// and stops the thread.
class OperationQueue {
public:
    explicit OperationQueue(const QString& name = QString());
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Also the worker thread's name; "OperationQueue" when none is given.
    QString name() const;

    // An operation is run by one queue once: adding it again, or adding a
    // finished one, does nothing.
    void addOperation(std::shared_ptr<AsyncOperation> operation);
    std::shared_ptr<AsyncOperation> addOperation(std::function<void()> block);

    // Operations not yet finished, the current one included.
    std::size_t operationCount() const;
    void cancelAllOperations();
    // Blocks until the queue is empty. From the worker thread itself it would
    // never return, so there it logs an error and returns at once.
    void waitUntilAllOperationsAreFinished();

    QThread* workerThread() const;

    std::chrono::milliseconds shutdownTimeout() const;
    void setShutdownTimeout(std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace tarnwick
