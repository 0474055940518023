#pragma once

#include "platform/SleepWakeMonitor.h"

namespace tarnwick {

// Wakes when the test says so.
class FakeSleepWakeMonitor final : public SleepWakeMonitor {
    Q_OBJECT
public:
    explicit FakeSleepWakeMonitor(QObject* parent = nullptr);
    ~FakeSleepWakeMonitor() override;

    void simulateWake() { emit didWake(); }
};

} // namespace tarnwick
