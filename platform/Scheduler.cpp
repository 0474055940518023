#include "platform/Scheduler.h"

#include "platform/GuiScheduler.h"

#include <atomic>

namespace tarnwick {

namespace {
std::atomic<Scheduler*> g_main{nullptr};

// Until main() or a fixture installs one, the GUI scheduler stands in. It is
// never destroyed: tasks may still be posted while statics are torn down.
Scheduler& fallbackScheduler()
{
    static Scheduler* const fallback = new GuiScheduler;
    return *fallback;
}
} // namespace

Scheduler& Scheduler::main()
{
    Scheduler* s = g_main.load(std::memory_order_acquire);
    return s ? *s : fallbackScheduler();
}

void Scheduler::setMain(Scheduler* scheduler)
{
    g_main.store(scheduler, std::memory_order_release);
}

} // namespace tarnwick
