/*
 * Only construction and destruction live here; simulateWake() in the header emits the wake.
 */
#include "platform/memory/FakeSleepWakeMonitor.h"

namespace tarnwick {

FakeSleepWakeMonitor::FakeSleepWakeMonitor(QObject* parent)
    : SleepWakeMonitor(parent)
{
}

FakeSleepWakeMonitor::~FakeSleepWakeMonitor() = default;

} // namespace tarnwick
