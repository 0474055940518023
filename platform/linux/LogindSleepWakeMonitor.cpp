/*
 * Turns logind's sleep signal into didWake(), and picks the monitor that suits the system.
 * createForSystem() first checks that logind can be reached, then builds a monitor whose
 * constructor subscribes, and keeps it only if the subscription worked; otherwise it returns the
 * clock-jump monitor.
 */
#include "platform/linux/LogindSleepWakeMonitor.h"

#include "platform/Clock.h"
#include "platform/ClockJumpSleepWakeMonitor.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace tarnwick {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

bool logindIsOn(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A service that is not running but can be started by the bus counts as present. Asking for
    // the list of names does not start it.
    if (bus.interface()->isServiceRegistered(kLogindService).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kLogindService);
}
} // namespace

LogindSleepWakeMonitor::LogindSleepWakeMonitor(QDBusConnection systemBus, QObject* parent)
    : SleepWakeMonitor(parent)
    , m_bus(std::move(systemBus))
{
    // The slot is looked up by its text, so a change to its name or parameter must be repeated
    // here and in the destructor's disconnect().
    m_listening = m_bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
    if (!m_listening)
        Logger(QStringLiteral("SleepWakeMonitor")).error("Cannot listen to logind: %{public}s", {m_bus.lastError().message()});
}

LogindSleepWakeMonitor::~LogindSleepWakeMonitor()
{
    if (m_listening)
        m_bus.disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
            SLOT(onPrepareForSleep(bool)));
}

void LogindSleepWakeMonitor::onPrepareForSleep(bool goingToSleep)
{
    // The signal comes twice per sleep: true before it, false after it. Only the second is a wake.
    if (!goingToSleep)
        emit didWake();
}

std::unique_ptr<SleepWakeMonitor> LogindSleepWakeMonitor::createForSystem(QObject* parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (logindIsOn(bus)) {
        auto monitor = std::make_unique<LogindSleepWakeMonitor>(bus, parent);
        if (monitor->isListening())
            return monitor;
    }
    Logger(QStringLiteral("SleepWakeMonitor"))
        .notice("No logind on the system bus: wakes are noticed from jumps of the wall clock");
    return std::make_unique<ClockJumpSleepWakeMonitor>(Scheduler::main(), Clock::current(), parent);
}

} // namespace tarnwick
