#include "app/SingleInstance.h"

#include "platform/BusObject.h"
#include "platform/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tarnwick {

namespace {
const Logger& log()
{
    static const Logger logger(QStringLiteral("SingleInstance"));
    return logger;
}
} // namespace

const QString SingleInstance::busName = QStringLiteral("app.tarnwick.Tarnwick");
const QString SingleInstance::objectPath = QStringLiteral("/app/tarnwick/Tarnwick");
const QString SingleInstance::applicationInterface = QStringLiteral("app.tarnwick.Tarnwick.Application");

SingleInstance::SingleInstance(QDBusConnection sessionBus, std::function<void()> reopen, Scheduler& mainScheduler)
    : m_bus(std::move(sessionBus))
    , m_object(std::make_unique<BusObject>())
{
    // The session bus only admits connections of the user who runs it, so a
    // caller is always this same user, typically a later start of the program.
    m_object->addMethod(applicationInterface, QStringLiteral("Reopen"), {},
        [&mainScheduler, reopen = std::move(reopen)](BusObject::Reply reply) {
            log().debug("Reopen requested by another start");
            mainScheduler.post([reopen, reply] {
                if (reopen)
                    reopen();
                reply();
            });
        });
}

SingleInstance::~SingleInstance()
{
    withdraw();
}

void SingleInstance::withdraw()
{
    if (!m_bus.isConnected())
        return;
    if (m_ownsName)
        m_bus.interface()->unregisterService(busName);
    if (m_registered)
        m_bus.unregisterObject(objectPath);
    m_ownsName = false;
    m_registered = false;
}

SingleInstance::Outcome SingleInstance::start()
{
    if (!m_bus.isConnected()) {
        log().notice("No session bus: running without a check for another instance, and without intents");
        return Outcome::run;
    }

    // The object goes first, so a call that comes right after the name is ours finds it.
    m_registered = m_bus.registerVirtualObject(objectPath, m_object.get(), QDBusConnection::SingleNode);
    if (!m_registered)
        log().error("Cannot offer %{public}s on the session bus", {objectPath});

    // A second round covers an instance that quits between our request and its answer.
    for (int round = 0; round < 2; ++round) {
        const auto owned = m_bus.interface()->registerService(
            busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!owned.isValid()) {
            log().error("Cannot own %{public}s on the session bus: %{public}s", {busName, owned.error().message()});
            return Outcome::run;
        }
        if (owned.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            return Outcome::run;
        }

        const QDBusMessage answer = m_bus.call(
            QDBusMessage::createMethodCall(busName, objectPath, applicationInterface, QStringLiteral("Reopen")),
            QDBus::Block, int(reopenTimeout.count()));
        if (answer.type() == QDBusMessage::ReplyMessage) {
            log().info("Another instance runs: handed over to it");
            withdraw();
            return Outcome::handedOver;
        }
        if (answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
            || answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
            continue;
        // It runs but is stuck; a second program beside it would only make things worse.
        log().error("Another instance runs but did not answer: %{public}s", {answer.errorMessage()});
        withdraw();
        return Outcome::handedOver;
    }
    log().error("Cannot own %{public}s on the session bus: its owner keeps changing", {busName});
    return Outcome::run;
}

} // namespace tarnwick
