/*
 * Default bodies for the subsystem hooks. Apart from two silent ones, each logs its own name
 * through notAvailable and does no other work, so a caller can run its whole sequence without
 * asking which subsystems exist. An override replaces the default entirely, log line included.
 */
#include "app/LaunchSubsystems.h"

namespace tarnwick {

void LaunchSubsystems::notAvailable(const char* step) const
{
    // The step is read as Latin-1, so pass a plain ASCII name.
    m_log.debug("%{public}s: not available in this build", {QString::fromLatin1(step)});
}

// The user identifier is dropped here and does not reach the log.
void LaunchSubsystems::startCrashReporting(const QString&) { notAvailable("startCrashReporting"); }
void LaunchSubsystems::migrateAutoStartFromHelperToMainApp() { notAvailable("migrateAutoStartFromHelperToMainApp"); }
void LaunchSubsystems::configureSystemMessages() { notAvailable("configureSystemMessages"); }
void LaunchSubsystems::loadLastToken() { notAvailable("loadLastToken"); }
void LaunchSubsystems::configureUpdater() { notAvailable("configureUpdater"); }
void LaunchSubsystems::registerForRemoteNotifications() { notAvailable("registerForRemoteNotifications"); }
void LaunchSubsystems::killLauncherIfRunning() { notAvailable("killLauncherIfRunning"); }
void LaunchSubsystems::installURLHandler() { notAvailable("installURLHandler"); }
void LaunchSubsystems::leaveLaunchBreadcrumb() { notAvailable("leaveLaunchBreadcrumb"); }
void LaunchSubsystems::prepareSyncManager(bool) { notAvailable("prepareSyncManager"); }
void LaunchSubsystems::clearSyncErrorAfterWake() { notAvailable("clearSyncErrorAfterWake"); }
// Leaves no log line, unlike its neighbours.
void LaunchSubsystems::onObjectsDidChange() {}
void LaunchSubsystems::resetSyncState() { notAvailable("resetSyncState"); }
void LaunchSubsystems::prepareEnvironment() { notAvailable("prepareEnvironment"); }
void LaunchSubsystems::openDatabaseWindow(PasteList*) { notAvailable("openDatabaseWindow"); }
void LaunchSubsystems::returnToAccessoryModeIfNoWindowIsVisible() {}
void LaunchSubsystems::handleWindowRequest(const WindowViewModel::WindowType&) { notAvailable("handleWindowRequest"); }
void LaunchSubsystems::handleToggleAlwaysOnTop() { notAvailable("handleToggleAlwaysOnTop"); }
void LaunchSubsystems::sendFeedbackMail() { notAvailable("sendFeedbackMail"); }

// Failure is told by the return value, and error may be null when the caller does not want the
// reason. The false agrees with the default isAutoStartEnabled, which also stays false.
bool LaunchSubsystems::setAutoStart(bool, QString* error)
{
    notAvailable("setAutoStart");
    if (error)
        *error = QStringLiteral("Launch at login is not available in this build.");
    return false;
}

} // namespace tarnwick
