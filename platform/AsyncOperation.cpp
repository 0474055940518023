/*
 * Runs an operation once and reports its end once. start() guards against a second run, calls
 * main() and turns an exception into finish(); finish() updates the flags and hands out the two
 * callbacks.
 */
#include "platform/AsyncOperation.h"

#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <exception>

namespace tarnwick {

namespace {
const Logger s_log(QStringLiteral("OperationQueue"));
} // namespace

void AsyncOperation::start()
{
    if (m_started.exchange(true))
        return;
    if (isCancelled()) {
        finish();
        return;
    }
    m_executing.store(true);
    // An operation that throws must still finish, or its queue would stall.
    try {
        main();
    } catch (const std::exception& e) {
        s_log.error("Operation failed: %{public}s", {QString::fromUtf8(e.what())});
        finish();
    } catch (...) {
        s_log.error("Operation failed with an unknown exception");
        finish();
    }
}

void AsyncOperation::finish()
{
    // The exchange lets one caller through, even when several threads finish at the same moment.
    if (m_finishing.exchange(true))
        return;
    Block completion;
    Block onFinished;
    {
        // The callbacks are moved out under the lock but run after it is released, so they may
        // call back into this operation without a deadlock.
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
        onFinished = std::move(m_onFinished);
        m_completion = nullptr;
        m_onFinished = nullptr;
    }
    m_executing.store(false);
    m_finished.store(true);
    // The flags are already set here, so the queue's callback sees a finished operation. It runs
    // on the finishing thread.
    if (onFinished)
        onFinished();
    if (completion)
        Scheduler::main().post(std::move(completion));
}

void AsyncOperation::setCompletionBlock(Block block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void BlockOperation::main()
{
    if (m_block)
        m_block();
    finish();
}

} // namespace tarnwick
