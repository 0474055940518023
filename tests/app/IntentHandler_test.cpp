/*
 * Tests the stop and resume intents twice over: by direct calls under virtual time, and through
 * real command-line clients on a private session bus. The direct test calls from a second thread
 * and checks that the work waits for the scheduler, then that each change comes before its answer.
 * The bus tests export the handler on the program's bus object, call it with gdbus and busctl, and
 * compare the complete set of interfaces the program offers. In both cases a callback records the
 * requested monitoring state.
 */
#include "app/IntentHandler.h"
#include "app/SingleInstance.h"
#include "platform/Logger.h"

#include "tests/support/FakeSchedulerFixture.h"
#include "tests/support/PrivateBus.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using tarnwick::IntentHandler;
using tarnwick::IntentResponseCode;
using tarnwick::SingleInstance;
using tarnwick::test::FakeSchedulerTest;
using tarnwick::test::PrivateBus;

namespace {

class IntentHandlerTest : public FakeSchedulerTest {
protected:
    // The callback writes to events, which is constructed after the handler, so it may run only
    // once the fixture is complete.
    IntentHandler handler{[this](bool on) { events.push_back(on ? "monitor on" : "monitor off"); }, scheduler};
    std::vector<std::string> events;
};

// Picks the handler's debug lines out of the shared log, so that entries of other categories or
// levels do not upset an exact comparison.
std::vector<QString> intentHandlerLines()
{
    std::vector<QString> lines;
    for (const auto& e : tarnwick::Logger::recentEntries()) {
        if (e.category == QStringLiteral("IntentHandler") && e.level == tarnwick::LogLevel::Debug)
            lines.push_back(e.message);
    }
    return lines;
}

} // namespace

TEST_F(IntentHandlerTest, ChangesMonitoringOnTheMainThreadThenAnswersSuccess)
{
    // The log is shared by the whole process, so lines left by earlier tests have to go before the
    // comparison at the end.
    tarnwick::Logger::clearRecentEntries();
    const auto complete = [this](IntentResponseCode code) { events.push_back("answer " + std::to_string(int(code))); };

    // Called from a thread of the caller's own: nothing changes there.
    std::thread caller([&] {
        handler.handleStopMonitoringClipboard({}, [&](const auto& r) { complete(r.code); });
        handler.handleStopMonitoringClipboard({}, [&](const auto& r) { complete(r.code); });
        handler.handleResumeMonitoringClipboard({}, [&](const auto& r) { complete(r.code); });
    });
    caller.join();
    // The thread has been joined, so all three calls have returned and reading events cannot race
    // with them. An empty list therefore shows that the work was queued and not done on the
    // calling thread.
    EXPECT_TRUE(events.empty());

    scheduler.runPending();
    // Each answer directly follows its own change, so a caller hears of success only once the
    // change is made. The second stop is passed on as well, although monitoring is already off.
    const std::vector<std::string> expected{
        "monitor off", "answer 4", "monitor off", "answer 4", "monitor on", "answer 4",
    };
    EXPECT_EQ(events, expected);
    const std::vector<QString> lines{
        QStringLiteral("Handle stop intent"), QStringLiteral("Handle stop intent"), QStringLiteral("Handle resume intent"),
    };
    EXPECT_EQ(intentHandlerLines(), lines);
}

namespace {

// The program's bus name on a private session bus, with the intents on it.
class IntentsOnBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bus.error(), QString());
        // Exported before start(), after which the bus name is owned: a client that finds the name
        // then finds the intents too.
        handler.exportOn(instance.busObject());
        ASSERT_EQ(instance.start(), SingleInstance::Outcome::run);
        ASSERT_TRUE(instance.ownsBusName());
    }

    // Runs gdbus as a separate process, so the call passes through the bus like that of a foreign
    // program. The method is named in full, as the interface, a dot and the method name.
    PrivateBus::Result gdbusCall(const QString& method)
    {
        return bus.run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), SingleInstance::busName,
                QStringLiteral("--object-path"), SingleInstance::objectPath, QStringLiteral("--method"),
                IntentHandler::busInterface + QLatin1Char('.') + method});
    }

    // The order of these members matters: instance gets its connection from bus and so has to be
    // built after it and destroyed before it.
    PrivateBus bus;
    std::vector<bool> changes;
    // No scheduler is passed, so the handler uses its default and the tests need not drive virtual
    // time.
    IntentHandler handler{[this](bool on) { changes.push_back(on); }};
    SingleInstance instance{bus.connect(), [] {}};
};

} // namespace

TEST_F(IntentsOnBusTest, GdbusStopsAndResumesMonitoringAndEachCallAnswersSuccess)
{
    // The record is not cleared between steps, so each row lists the whole history: after the
    // second stop it is false, false.
    const struct {
        QString method;
        std::vector<bool> changes;
    } steps[] = {
        {QStringLiteral("StopMonitoringClipboard"), {false}},
        {QStringLiteral("StopMonitoringClipboard"), {false, false}},
        {QStringLiteral("ResumeMonitoringClipboard"), {false, false, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.method.toStdString());
        const auto result = gdbusCall(step.method);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        // gdbus prints the reply as a tuple, so a single integer 4 appears as (4,).
        EXPECT_EQ(result.output.trimmed(), QStringLiteral("(4,)"));
        EXPECT_EQ(changes, step.changes);
    }
}

TEST_F(IntentsOnBusTest, BusctlGetsTheCodeAsAnInt32)
{
    if (QStandardPaths::findExecutable(QStringLiteral("busctl")).isEmpty())
        GTEST_SKIP() << "busctl is not installed";
    const auto result = bus.run(QStringLiteral("busctl"),
        {QStringLiteral("--user"), QStringLiteral("call"), SingleInstance::busName, SingleInstance::objectPath,
            IntentHandler::busInterface, QStringLiteral("ResumeMonitoringClipboard")});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // busctl puts the type signature before the value, and i stands for a signed 32-bit integer.
    // The gdbus output above does not show the type.
    EXPECT_EQ(result.output.trimmed(), QStringLiteral("i 4"));
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(IntentsOnBusTest, TheProgramOffersTheIntentsAndReopenAndNothingElse)
{
    const auto found = PrivateBus::introspectAll(bus.connect(), SingleInstance::busName);
    QMap<QString, QStringList> ours;
    for (auto it = found.begin(); it != found.end(); ++it) {
        // Keys consist of the object path, a space and the interface name. The leading space in
        // each ending makes the whole interface name match, so a longer name that merely ends the
        // same way is not filtered out.
        const bool standard = it.key().endsWith(QStringLiteral(" org.freedesktop.DBus.Introspectable"))
            || it.key().endsWith(QStringLiteral(" org.freedesktop.DBus.Peer"))
            || it.key().endsWith(QStringLiteral(" org.freedesktop.DBus.Properties"));
        if (!standard)
            ours.insert(it.key(), it.value());
    }
    const QString at = SingleInstance::objectPath + QLatin1Char(' ');
    const QMap<QString, QStringList> expected{
        {at + QStringLiteral("app.tarnwick.Tarnwick.Intents"),
            {QStringLiteral("method ResumeMonitoringClipboard()->(i)"), QStringLiteral("method StopMonitoringClipboard()->(i)")}},
        {at + QStringLiteral("app.tarnwick.Tarnwick.Application"), {QStringLiteral("method Reopen()->()")}},
    };
    // An exact comparison: one more path, interface or method on the bus fails here, so an
    // addition has to be listed above.
    EXPECT_EQ(ours, expected);
    // Introspection alone must not switch monitoring.
    EXPECT_TRUE(changes.empty());
}
