#pragma once

#include <QObject>

namespace tarnwick {

// Tells when the machine has woken from sleep. didWake() arrives on the GUI
// thread, once per wake; nothing is said when it goes to sleep.
class SleepWakeMonitor : public QObject {
    Q_OBJECT
public:
    ~SleepWakeMonitor() override = default;

signals:
    void didWake();

protected:
    explicit SleepWakeMonitor(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace tarnwick
