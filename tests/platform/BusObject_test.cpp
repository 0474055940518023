/*
 * Checks which D-Bus calls BusObject answers, which it refuses, and what introspection shows of
 * it. The fixture registers one object with three methods on the server connection of a private
 * bus, and the tests call it through a second connection, client. The handlers treat their Reply
 * in three ways: using it at once, dropping it, or using it from a worker thread. That thread is
 * kept in the fixture and has to be joined before the handler starts another.
 */
#include "platform/BusObject.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/SpinUntil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using tarnwick::BusObject;
using tarnwick::test::PrivateBus;

namespace {

const QString kService = QStringLiteral("x.test.Service");
const QString kPath = QStringLiteral("/x/test/Object");
const QString kOne = QStringLiteral("x.test.One");
const QString kTwo = QStringLiteral("x.test.Two");

class BusObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bus.error(), QString());
        object.addMethod(kOne, QStringLiteral("Answer"), {{QStringLiteral("value"), QStringLiteral("i")}},
            [](BusObject::Reply reply) { reply({QVariant::fromValue(qint32(42))}); });
        // The handler lets its Reply go without calling it; the table expects the caller to
        // receive org.freedesktop.DBus.Error.Failed in that case.
        object.addMethod(kOne, QStringLiteral("Dropped"), {}, [](BusObject::Reply) {});
        object.addMethod(kTwo, QStringLiteral("Later"), {{QStringLiteral("text"), QStringLiteral("s")}},
            [this](BusObject::Reply reply) {
                // Only the first of the two answers may reach the caller. Emplacing over a thread
                // that is still joinable would terminate the process, so an earlier worker must be
                // joined and cleared before this method is called again.
                worker.emplace([reply] { reply({QStringLiteral("from a worker")}); reply({QStringLiteral("again")}); });
            });
        ASSERT_TRUE(server.registerVirtualObject(kPath, &object, QDBusConnection::SingleNode));
        ASSERT_TRUE(server.registerService(kService));
    }
    void TearDown() override
    {
        // Destroying a joinable std::thread terminates the process, so a worker that a test leaves
        // behind is joined here.
        if (worker)
            worker->join();
    }

    // Must stay above the two connections: members are initialised in declaration order, and both
    // call bus.connect().
    PrivateBus bus;
    QDBusConnection server = bus.connect();
    QDBusConnection client = bus.connect();
    BusObject object;
    std::optional<std::thread> worker;
};

} // namespace

TEST_F(BusObjectTest, AnswersItsMethodsAndRefusesEverythingElse)
{
    struct Case {
        const char* what;
        QString interface;
        QString member;
        QVariantList arguments;
        QVariantList reply;  // when no error is expected
        QString error;
        QString path = kPath;
    };
    const Case cases[] = {
        {"a method", kOne, QStringLiteral("Answer"), {}, {42}, {}},
        {"a method called without interface", {}, QStringLiteral("Answer"), {}, {42}, {}},
        {"an answer from another thread, given once", kTwo, QStringLiteral("Later"), {}, {QStringLiteral("from a worker")}, {}},
        {"a method the handler drops", kOne, QStringLiteral("Dropped"), {}, {}, QStringLiteral("org.freedesktop.DBus.Error.Failed")},
        {"arguments", kOne, QStringLiteral("Answer"), {1}, {}, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
        {"a method of another interface", kTwo, QStringLiteral("Answer"), {}, {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {"an unknown method", kOne, QStringLiteral("Missing"), {}, {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {"an unknown interface", QStringLiteral("x.test.Three"), QStringLiteral("Answer"), {}, {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")},
        {"properties", QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {kOne}, {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")},
        {"another path", kOne, QStringLiteral("Answer"), {}, {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("/x/test/Other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, c.path, c.interface, c.member);
        call.setArguments(c.arguments);
        const QDBusMessage reply = PrivateBus::call(client, call);
        if (c.error.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(reply.arguments(), c.reply);
        } else {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), c.error);
        }
        // Joining lets the worker finish its second reply before the next case. The reset is
        // needed as well, because TearDown would otherwise join a thread that has already been
        // joined, which throws.
        if (worker) {
            worker->join();
            worker.reset();
        }
    }
}

TEST_F(BusObjectTest, IntrospectionShowsItsMethodsOnly)
{
    const auto found = PrivateBus::introspectAll(client, kService);
    QMap<QString, QStringList> ours;
    for (auto it = found.begin(); it != found.end(); ++it) {
        // Keys have the form "path interface", so the leading space ties the match to the start of
        // the interface name and drops the standard D-Bus interfaces.
        if (!it.key().contains(QStringLiteral(" org.freedesktop.DBus.")))
            ours.insert(it.key(), it.value());
    }
    const QMap<QString, QStringList> expected{
        {kPath + QLatin1Char(' ') + kOne, {QStringLiteral("method Answer()->(i)"), QStringLiteral("method Dropped()->()")}},
        {kPath + QLatin1Char(' ') + kTwo, {QStringLiteral("method Later()->(s)")}},
    };
    EXPECT_EQ(ours, expected);
}
