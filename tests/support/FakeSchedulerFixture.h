#pragma once

#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/memory/FakeScheduler.h"

#include <gtest/gtest.h>

namespace tarnwick::test {

// Installs a FakeScheduler as Scheduler::main() and Clock::current() for its lifetime.
class ScopedFakeScheduler {
public:
    ScopedFakeScheduler()
    {
        Scheduler::setMain(&m_scheduler);
        Clock::setCurrent(&m_scheduler);
    }
    ~ScopedFakeScheduler()
    {
        Scheduler::setMain(nullptr);
        Clock::setCurrent(nullptr);
    }
    ScopedFakeScheduler(const ScopedFakeScheduler&) = delete;
    ScopedFakeScheduler& operator=(const ScopedFakeScheduler&) = delete;

    FakeScheduler& operator*() { return m_scheduler; }
    FakeScheduler* operator->() { return &m_scheduler; }

private:
    FakeScheduler m_scheduler;
};

// Fixture for tests on virtual time: `scheduler` drives the main scheduler and the clock.
class FakeSchedulerTest : public ::testing::Test {
protected:
    ScopedFakeScheduler installed;
    FakeScheduler& scheduler = *installed;
};

} // namespace tarnwick::test
