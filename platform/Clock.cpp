/*
 * Hands out the process-wide clock through an atomic pointer. An installed clock is not owned and
 * must outlive its use.
 */
#include "platform/Clock.h"

#include <atomic>

namespace tarnwick {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};
} // namespace

Clock& Clock::current()
{
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void Clock::setCurrent(Clock* clock)
{
    g_clock.store(clock, std::memory_order_release);
}

} // namespace tarnwick
