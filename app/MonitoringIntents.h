#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarnwick {

// The answers to a custom intent; both monitoring intents share them.
enum class IntentResponseCode : qint32 {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

// The code with this raw value; any other integer is no code.
std::optional<IntentResponseCode> intentResponseCode(qint64 rawValue);

using StopMonitoringClipboardIntentResponseCode = IntentResponseCode;
using ResumeMonitoringClipboardIntentResponseCode = IntentResponseCode;

// The intents take no parameters. The identifier tells one delivery from
// another in the log; it is empty when whoever delivered the intent gave none.
struct StopMonitoringClipboardIntent {
    QString identifier;
};

struct ResumeMonitoringClipboardIntent {
    QString identifier;
};

// One response type per intent, so a handler cannot answer one intent with
// the other's response.
template <typename Intent>
struct MonitoringIntentResponse {
    using Code = IntentResponseCode;

    MonitoringIntentResponse() = default;
    MonitoringIntentResponse(Code code, std::optional<QString> userActivity)
        : code(code)
        , userActivity(std::move(userActivity))
    {
    }

    Code code = Code::unspecified;
    // The activity to continue in the program, by type name; none for these intents.
    std::optional<QString> userActivity;
};

using StopMonitoringClipboardIntentResponse = MonitoringIntentResponse<StopMonitoringClipboardIntent>;
using ResumeMonitoringClipboardIntentResponse = MonitoringIntentResponse<ResumeMonitoringClipboardIntent>;

} // namespace tarnwick
