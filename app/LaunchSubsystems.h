#pragma once

#include "app/WindowViewModel.h"
#include "platform/Logger.h"

#include <QString>

namespace tarnwick {

class PasteList;

// What start-up and the menus hand to subsystems that live outside the shell
// (crash reports, launch at login, release notes, updates, sync, windows).
// Each default does nothing and says so at debug level under "AppDelegate";
// a subsystem overrides its part when it comes.
class LaunchSubsystems {
public:
    virtual ~LaunchSubsystems() = default;

    // Start-up, in the order the delegate calls them.
    virtual void startCrashReporting(const QString& userIdentifier);
    virtual void migrateAutoStartFromHelperToMainApp();
    virtual void configureSystemMessages();
    virtual void loadLastToken();
    virtual void configureUpdater();
    virtual void registerForRemoteNotifications();
    virtual void killLauncherIfRunning();
    virtual void installURLHandler();
    virtual void leaveLaunchBreadcrumb();

    // Sync. Without a sync manager nothing syncs, and the default data is
    // made when the store has loaded.
    virtual bool isSyncAvailable() const { return false; }
    virtual void prepareSyncManager(bool enableCustomZoneSync);
    // After a wake: a sync that stopped with an error may start again.
    virtual void clearSyncErrorAfterWake();
    virtual void onObjectsDidChange();
    virtual void resetSyncState();
    virtual void prepareEnvironment();

    // Windows.
    virtual void openDatabaseWindow(PasteList* list);
    virtual void returnToAccessoryModeIfNoWindowIsVisible();
    virtual void handleWindowRequest(const WindowViewModel::WindowType& type);
    virtual void handleToggleAlwaysOnTop();

    // Launch at login and feedback.
    virtual bool isAutoStartEnabled() const { return false; }
    // False with the reason in *error when it cannot be changed.
    virtual bool setAutoStart(bool enabled, QString* error);
    virtual void sendFeedbackMail();

protected:
    void notAvailable(const char* step) const;

private:
    Logger m_log{QStringLiteral("AppDelegate")};
};

} // namespace tarnwick
