/*
 * Turns an integer into an intent response code with a range check, which relies on the enum
 * running without gaps.
 */
#include "app/MonitoringIntents.h"

namespace tarnwick {

std::optional<IntentResponseCode> intentResponseCode(qint64 rawValue)
{
    if (rawValue < qint64(IntentResponseCode::unspecified) || rawValue > qint64(IntentResponseCode::failureRequiringAppLaunch))
        return std::nullopt;
    return IntentResponseCode(rawValue);
}

} // namespace tarnwick
