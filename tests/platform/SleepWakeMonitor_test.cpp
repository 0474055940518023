/*
 * Checks two ways of noticing that the machine woke up: one compares the wall clock with the
 * monotonic clock at a fixed interval, the other listens for logind's signal on the system bus.
 * Both report through didWake, which the tests count. No real sleep is needed, because a fake
 * scheduler moves the clocks and a private bus carries signals the test sends itself.
 */
#include "platform/ClockJumpSleepWakeMonitor.h"
#include "platform/linux/LogindSleepWakeMonitor.h"

#include "tests/support/FakeSchedulerFixture.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/SpinUntil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tarnwick::ClockJumpSleepWakeMonitor;
using tarnwick::LogindSleepWakeMonitor;
using tarnwick::test::FakeSchedulerTest;
using tarnwick::test::PrivateBus;

namespace {

class ClockJumpTest : public FakeSchedulerTest {
protected:
    ClockJumpTest()
    {
        QObject::connect(&monitor, &ClockJumpSleepWakeMonitor::didWake, [this] { ++wakes; });
    }
    // Lets one check interval pass, with the wall clock moved by `jump` on the way.
    void passInterval(std::chrono::seconds jump)
    {
        // Stops one second short of the check so that the jump falls between two checks; the last
        // second then runs the check with the moved clock.
        scheduler.advance(ClockJumpSleepWakeMonitor::checkInterval - 1s);
        scheduler.setNow(scheduler.now().addSecs(jump.count()));
        scheduler.advance(1s);
    }

    ClockJumpSleepWakeMonitor monitor{scheduler, scheduler};
    int wakes = 0;
};

} // namespace

TEST_F(ClockJumpTest, OnlyAWallClockFarAheadOfTheMonotonicClockIsAWake)
{
    // The threshold is exclusive, so 60s gives no wake and 61s gives one. A jump back gives none,
    // whatever its size here.
    const struct {
        const char* what;
        std::chrono::seconds jump;
        int wakes;
    } cases[] = {
        {"no jump", 0s, 0},
        {"a small drift ahead", 2s, 0},
        {"a small drift back", -2s, 0},
        {"just at the threshold", 60s, 0},
        {"just beyond the threshold", 61s, 1},
        {"a night's sleep", 8h, 1},
        {"the clock set back an hour", -1h, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wakes = 0;
        passInterval(c.jump);
        EXPECT_EQ(wakes, c.wakes);
        passInterval(0s); // the next check compares with this one, not with before the jump
        EXPECT_EQ(wakes, c.wakes);
    }
}

TEST_F(ClockJumpTest, StopsCheckingWhenGone)
{
    {
        ClockJumpSleepWakeMonitor shortLived(scheduler, scheduler);
    }
    // The short-lived monitor is not connected to `wakes`, so it is the pending count below that
    // shows its check was cancelled.
    passInterval(1h);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(scheduler.pendingCount(), 1u); // only `monitor`'s check is left
}

TEST(LogindSleepWakeMonitorTest, WakesOnPrepareForSleepFalseFromLogindOnly)
{
    PrivateBus systemBus;
    ASSERT_EQ(systemBus.error(), QString());
    QDBusConnection logind = systemBus.connect();
    QDBusConnection impostor = systemBus.connect();
    // Both connections send the same signal; owning this name is all that sets the real sender
    // apart.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    LogindSleepWakeMonitor monitor(systemBus.connect());
    ASSERT_TRUE(monitor.isListening());
    int wakes = 0;
    QObject::connect(&monitor, &LogindSleepWakeMonitor::didWake, [&] { ++wakes; });

    const auto prepareForSleep = [](const QDBusConnection& from, bool goingToSleep) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        ASSERT_TRUE(from.send(signal));
        // A call on the same connection is answered only after the bus has routed the signal.
        PrivateBus::call(from, QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    };

    // Of these sends only the last may count: the first has the wrong sender and the second
    // announces going to sleep.
    prepareForSleep(impostor, false);
    prepareForSleep(logind, true);
    prepareForSleep(logind, false);
    EXPECT_TRUE(tarnwick::test::spinUntil([&] { return wakes >= 1; }));
    // The condition never holds, so this waits out the 200ms and gives a wrongly accepted signal
    // time to raise the count.
    tarnwick::test::spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(wakes, 1);
}
