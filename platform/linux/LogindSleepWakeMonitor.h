#pragma once

#include "platform/SleepWakeMonitor.h"

#include <QDBusConnection>

#include <memory>

namespace tarnwick {

// Wakes reported by logind: its PrepareForSleep(false) signal on the system
// bus. Only signals sent by the owner of "org.freedesktop.login1" count; the
// bus filters on the sender and QtDBus checks it again.
class LogindSleepWakeMonitor final : public SleepWakeMonitor {
    Q_OBJECT
public:
    // `systemBus` is the system bus, or a private one in tests.
    explicit LogindSleepWakeMonitor(QDBusConnection systemBus, QObject* parent = nullptr);
    ~LogindSleepWakeMonitor() override;

    bool isListening() const { return m_listening; }

    // logind when it is on the system bus, else the clock-jump fallback on the
    // main scheduler and clock (which is said once in the log).
    static std::unique_ptr<SleepWakeMonitor> createForSystem(QObject* parent = nullptr);

private slots:
    void onPrepareForSleep(bool goingToSleep);

private:
    QDBusConnection m_bus;
    bool m_listening = false;
};

} // namespace tarnwick
