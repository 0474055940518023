#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tarnwick {

class OperationQueue;

// A unit of work for an OperationQueue. The queue calls start() on its worker
// thread; main() may return at once and keep working through Qt callbacks on
// that thread: the operation is finished only when it calls finish(), from
// any thread. An operation cancelled before it starts still goes through
// start(), which then finishes it without calling main(). A running
// operation that is cancelled goes on until it sees isCancelled() and finishes.
class AsyncOperation {
public:
    using Block = std::function<void()>;

    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    void start();
    void cancel() { m_cancelled.store(true); }
    // Marks the operation finished; later calls do nothing.
    void finish();

    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Runs on the GUI thread (Scheduler::main()) once the operation has
    // finished, cancelled or not. Set it before the operation finishes.
    void setCompletionBlock(Block block);

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finishing{false};
    std::atomic<bool> m_enqueued{false};

    std::mutex m_mutex;
    Block m_completion;
    Block m_onFinished; // set by the queue
};

// An operation that runs a block and finishes when it returns.
class BlockOperation final : public AsyncOperation {
public:
    explicit BlockOperation(Block block) : m_block(std::move(block)) {}

protected:
    void main() override;

private:
    Block m_block;
};

} // namespace tarnwick
