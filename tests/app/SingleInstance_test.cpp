/*
 * Checks that one running instance holds a bus name and that later starts hand over to it and
 * exit. The fixture supplies a private message bus; the first instance lives in the test process,
 * while startAgain() launches a separate probe program on the same bus. Further tests cover an
 * owner that has quit, an owner that does not answer, and a session without a bus.
 */
#include "app/SingleInstance.h"
#include "platform/Logger.h"

#include "tests/support/PrivateBus.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <memory>

using tarnwick::SingleInstance;
using tarnwick::test::PrivateBus;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A bus that failed to start ends the test here, before its body runs.
    void SetUp() override { ASSERT_EQ(bus.error(), QString()); }

    PrivateBus::Result startAgain() { return bus.run(QStringLiteral(TARNWICK_SINGLE_INSTANCE_PROBE), {}); }
    // Asks over a connection of its own, so the answer does not depend on the instance under test.
    bool nameIsOwned() { return bus.connect().interface()->isServiceRegistered(SingleInstance::busName).value(); }

    PrivateBus bus;
    int reopened = 0;
};

} // namespace

TEST_F(SingleInstanceTest, ALaterStartHandsOverToTheRunningOneAndExitsWithZero)
{
    SingleInstance first(bus.connect(), [this] { ++reopened; });
    ASSERT_EQ(first.start(), SingleInstance::Outcome::run);

    // The second round shows that the first instance still owns the name and still reacts after
    // one handover.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const auto result = startAgain();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_EQ(result.output.trimmed(), QStringLiteral("handed over"));
        // The callback must have run by the time the probe has finished, once for each start.
        EXPECT_EQ(reopened, start);
    }
    EXPECT_TRUE(first.ownsBusName());
}

TEST_F(SingleInstanceTest, TheNextStartRunsOnceTheRunningOneHasQuit)
{
    auto first = std::make_unique<SingleInstance>(bus.connect(), [this] { ++reopened; });
    ASSERT_EQ(first->start(), SingleInstance::Outcome::run);
    // Destroying the instance has to give the name back, or the next start would hand over to
    // nobody.
    first.reset();
    EXPECT_FALSE(nameIsOwned());

    SingleInstance next(bus.connect(), [this] { ++reopened; });
    EXPECT_EQ(next.start(), SingleInstance::Outcome::run);
    EXPECT_TRUE(next.ownsBusName());
    EXPECT_EQ(reopened, 0);
}

TEST_F(SingleInstanceTest, ARunningOneThatFailsToReopenStillMakesTheLaterStartExit)
{
    // Owns the name but offers no object, like an instance that is stuck or broken.
    QDBusConnection squatter = bus.connect();
    ASSERT_TRUE(squatter.registerService(SingleInstance::busName));

    SingleInstance later(bus.connect(), [this] { ++reopened; });
    // The name alone decides: the later start yields although nothing answers its call, so two
    // instances never run side by side.
    EXPECT_EQ(later.start(), SingleInstance::Outcome::handedOver);
    EXPECT_FALSE(later.ownsBusName());
}

TEST(SingleInstanceWithoutBusTest, RunsAndSaysSoOnce)
{
    // The recent entries are shared by the whole process, so messages from earlier tests must not
    // be counted.
    tarnwick::Logger::clearRecentEntries();
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());

    SingleInstance instance(none, [] {});
    EXPECT_EQ(instance.start(), SingleInstance::Outcome::run);
    EXPECT_FALSE(instance.ownsBusName());
    int said = 0;
    // Each comparison adds 0 or 1. Counting happens after start() and ownsBusName(), so a repeated
    // message from either would raise the total above one.
    for (const auto& e : tarnwick::Logger::recentEntries())
        said += e.category == QStringLiteral("SingleInstance") && e.message.startsWith(QStringLiteral("No session bus"));
    EXPECT_EQ(said, 1);
}
