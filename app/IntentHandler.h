#pragma once

#include "app/MonitoringIntents.h"
#include "platform/Scheduler.h"

#include <QString>

#include <functional>

namespace tarnwick {

class BusObject;

// Stops and resumes clipboard monitoring on request from outside the program.
// Both intents always succeed, also when monitoring is already as asked.
// The handle methods may be called from any thread: the change is made on the
// GUI thread, and the completion runs there right after it.
class IntentHandler {
public:
    // Interface of the two methods on the program's bus object.
    static const QString busInterface;

    using SetMonitorPasteboard = std::function<void(bool monitor)>;

    // `setMonitorPasteboard` switches monitoring; it is called on the GUI thread of `mainScheduler`.
    explicit IntentHandler(SetMonitorPasteboard setMonitorPasteboard, Scheduler& mainScheduler = Scheduler::main());

    void handleStopMonitoringClipboard(const StopMonitoringClipboardIntent& intent,
        std::function<void(const StopMonitoringClipboardIntentResponse&)> completion);
    void handleResumeMonitoringClipboard(const ResumeMonitoringClipboardIntent& intent,
        std::function<void(const ResumeMonitoringClipboardIntentResponse&)> completion);

    // Offers the intents as methods StopMonitoringClipboard and
    // ResumeMonitoringClipboard of busInterface, each answering its response
    // code as an int32. The handler must outlive the object's registration.
    void exportOn(BusObject& object);

private:
    SetMonitorPasteboard m_setMonitorPasteboard;
    Scheduler& m_scheduler;
};

} // namespace tarnwick
