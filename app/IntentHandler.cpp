/*
 * Carries out two requests, stop and resume, that arrive over the bus or as direct calls. exportOn
 * registers a bus method for each. A bus call builds an intent, the handle method posts a task to
 * the scheduler, and the task switches monitoring and then runs the completion, which sends the
 * reply. The caller on the bus therefore hears of success only after the switch has been made.
 */
#include "app/IntentHandler.h"

#include "platform/BusObject.h"
#include "platform/Logger.h"

#include <QUuid>
#include <QVariant>

namespace tarnwick {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("IntentHandler"));
    return logger;
}

// The task holds its own copies of both callbacks, so it does not touch the handler when it runs.
// An empty completion is allowed, but set is called without a check and must hold a function.
template <typename Response>
void setMonitoringThenComplete(Scheduler& scheduler, const IntentHandler::SetMonitorPasteboard& set, bool monitor,
    std::function<void(const Response&)> completion)
{
    scheduler.post([set, monitor, completion = std::move(completion)] {
        set(monitor);
        Response response;
        response.code = IntentResponseCode::success;
        response.userActivity = std::nullopt;
        if (completion)
            completion(response);
    });
}

// Each call on the bus is a new intent with an identifier of its own.
template <typename Intent>
Intent deliveredIntent()
{
    Intent intent;
    intent.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Logged under AppDelegate, not under this file's own category.
    Logger(QStringLiteral("AppDelegate")).debug("Handler for intent %{public}s", {intent.identifier});
    return intent;
}

} // namespace

const QString IntentHandler::busInterface = QStringLiteral("app.tarnwick.Tarnwick.Intents");

// The scheduler is kept by reference, so it must outlive the handler.
IntentHandler::IntentHandler(SetMonitorPasteboard setMonitorPasteboard, Scheduler& mainScheduler)
    : m_setMonitorPasteboard(std::move(setMonitorPasteboard))
    , m_scheduler(mainScheduler)
{
}

void IntentHandler::handleStopMonitoringClipboard(const StopMonitoringClipboardIntent&,
    std::function<void(const StopMonitoringClipboardIntentResponse&)> completion)
{
    log().debug("Handle stop intent");
    setMonitoringThenComplete(m_scheduler, m_setMonitorPasteboard, false, std::move(completion));
}

void IntentHandler::handleResumeMonitoringClipboard(const ResumeMonitoringClipboardIntent&,
    std::function<void(const ResumeMonitoringClipboardIntentResponse&)> completion)
{
    log().debug("Handle resume intent");
    setMonitoringThenComplete(m_scheduler, m_setMonitorPasteboard, true, std::move(completion));
}

void IntentHandler::exportOn(BusObject& object)
{
    // Only the user who runs the session bus can connect to it, so every
    // caller is this user; the intents need no further check.
    const QList<BusObject::Argument> code{{QStringLiteral("code"), QStringLiteral("i")}};
    // The reply is captured by value because the posted task calls it, possibly after this lambda
    // has returned. The code is converted to qint32 so that the value matches the declared
    // signature i.
    object.addMethod(busInterface, QStringLiteral("StopMonitoringClipboard"), code, [this](BusObject::Reply reply) {
        handleStopMonitoringClipboard(deliveredIntent<StopMonitoringClipboardIntent>(),
            [reply](const StopMonitoringClipboardIntentResponse& r) { reply({QVariant::fromValue(qint32(r.code))}); });
    });
    object.addMethod(busInterface, QStringLiteral("ResumeMonitoringClipboard"), code, [this](BusObject::Reply reply) {
        handleResumeMonitoringClipboard(deliveredIntent<ResumeMonitoringClipboardIntent>(),
            [reply](const ResumeMonitoringClipboardIntentResponse& r) { reply({QVariant::fromValue(qint32(r.code))}); });
    });
}

} // namespace tarnwick
