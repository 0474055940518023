// The status item, the application menu's actions and the main menu.
#include "app/AppDelegate.h"

#include "app/AppSettings.h"
#include "app/AlertService.h"
#include "app/AppShell.h"
#include "app/LocalizedString.h"
#include "app/LaunchSubsystems.h"
#include "app/StatusItem.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>

namespace tarnwick {

// Puts up the status item, builds the main menu's actions and turns the action strings of both
// into commands. Menu choices from either side end in performMenuAction, while a click on the icon
// toggles the panel. Installing needs a factory that yields an item, and does nothing otherwise.
// The callbacks are set before the item is shown, so it can answer as soon as it is visible.
void AppDelegate::installStatusItem()
{
    if (!lifecycle().makeStatusItem)
        return;
    std::unique_ptr<StatusItem> item = lifecycle().makeStatusItem();
    if (!item)
        return;
    item->makeMenu = [this] { return m_windowViewModel.makeAppMenu(); };
    item->perform = [this](const QString& action, int tag) { performMenuAction(action, tag); };
    item->onActivate = [this] { handleStatusItemClick(); };
    // A failed show is not the end: the item is still kept below. m_saidNoTray limits the log line
    // to one, even if the item is installed again.
    if (!item->show()) {
        // Desktops without a tray still get capture, shortcuts and the panel.
        if (!m_saidNoTray)
            m_log.info("No system tray is available: the status icon shows once one appears");
        m_saidNoTray = true;
    }
    // Full strength needs both a ready store and active monitoring; 0.3 is the same dimming that
    // stopKeyEventMonitor applies.
    item->setAlpha(m_windowViewModel.coreDataIsReady() && m_windowViewModel.monitorPasteboard() ? 1.0 : 0.3);
    m_statusItem = std::move(item);
}

void AppDelegate::removeStatusItem()
{
    // Leaves the pointer empty, a state that spinStatusItemIcon and handleStatusItemClick test
    // for, so both can still be called afterwards.
    m_statusItem.reset();
}

void AppDelegate::spinStatusItemIcon()
{
    if (m_statusItem)
        m_statusItem->spin();
}

void AppDelegate::handleStatusItemClick()
{
    AppShell& windows = shell();
    // A click while the panel is up closes it and stops there, so the icon is not highlighted and
    // the position setting is not read.
    if (windows.isFloatPanelVisible()) {
        windows.hidePanel(true);
        return;
    }
    if (m_statusItem)
        m_statusItem->highlight();
    // Just lastPosition is honoured here. Each other stored number, the one for the cursor
    // included, opens the panel at the icon, unlike the showInterface shortcut, which follows the
    // cursor setting.
    const auto stored = m_services.settings.integerForKey(SettingsKey(SettingsKey::appearPosition).rawValue());
    // A click shows the panel at the icon, or where it was last.
    const auto position = stored == qint64(AppShell::AppearPosition::lastPosition) ? AppShell::AppearPosition::lastPosition
                                                                                  : AppShell::AppearPosition::statusItem;
    windows.showPanel(position);
}

// The result tells whether the string is known, not whether the command worked: a failed change of
// the login setting shows an alert and still returns true.
bool AppDelegate::performMenuAction(const QString& action, int tag)
{
    LaunchSubsystems& subsystems = lifecycle().subsystems;
    using Tab = WindowViewModel::PreferenceTab;
    if (action == QLatin1String("onTogglePauseAndResumeTarnwick:")) {
        // The key monitor follows through monitorPasteboardChanged, so it is not started or
        // stopped here.
        m_windowViewModel.setMonitorPasteboard(!m_windowViewModel.monitorPasteboard());
    } else if (action == QLatin1String("onSetMonitorPasteboardInterval:")) {
        // Tag 0 gives 0.1 and tag 2 gives 1.0; tag 1 and any other number give 0.5.
        const double interval = tag == 0 ? 0.1 : tag == 2 ? 1.0 : 0.5;
        m_services.settings.setDouble(interval, SettingsKey(SettingsKey::monitorPasteboardInterval).rawValue());
        m_log.info("Update monitor pasteboard interval: %f", {interval});
    } else if (action == QLatin1String("onOpenDatabase:")) {
        Q_EMIT m_windowViewModel.onOpenDatabaseView(nullptr);
    } else if (action == QLatin1String("onChangeDatabaseFolder:")) {
        chooseDatabaseFolder();
    } else if (action == QLatin1String("onRevealDatabase:")) {
        revealDatabaseFolder();
    } else if (action == QLatin1String("onResetDatabase:")) {
        showResetDatabaseAlert();
    } else if (action == QLatin1String("onOpenSettingsWindow:")) {
        Q_EMIT m_windowViewModel.showWindow(WindowViewModel::WindowType::preferences(Tab::general));
    } else if (action == QLatin1String("onAbout:")) {
        Q_EMIT m_windowViewModel.showWindow(WindowViewModel::WindowType::preferences(Tab::about));
    } else if (action == QLatin1String("onToggleStartAtLogin:")) {
        QString error;
        // Asks for the opposite of the current state. On failure the text that setAutoStart left
        // in error becomes the alert's detail.
        if (!subsystems.setAutoStart(!subsystems.isAutoStartEnabled(), &error)) {
            AlertService::Alert alert;
            alert.style = AlertService::Style::critical;
            alert.message = localizedString("common.set-auto-start-failed");
            alert.informativeText = error;
            alert.buttons = {localizedString("common.ok")};
            lifecycle().alerts.runModal(alert);
        }
    } else if (action == QLatin1String("onSendFeedback:")) {
        subsystems.sendFeedbackMail();
    } else if (action == QLatin1String("terminate:") || action == QLatin1String("onQuitApp")) {
        QCoreApplication::quit();
    } else {
        return false;
    }
    return true;
}

QList<QAction*> AppDelegate::mainMenuActions()
{
    // Built on the first call and then reused, so repeated calls add no duplicate actions. The
    // titles keep the language in which they were first looked up. The delegate is the parent and
    // so deletes the actions with itself.
    if (!m_mainMenuActions.isEmpty())
        return m_mainMenuActions;
    // Each action string must match one in performMenuAction exactly. The triggered handler
    // ignores the result, so an unknown string would make the entry do nothing, without a message.
    const struct {
        const char* title;
        const char* action;
        QKeySequence keys;
    } entries[] = {
        {"menu.settings...", "onOpenSettingsWindow:", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"settings.about", "onAbout:", QKeySequence()},
        {"menu.stop-monitoring-clipboard", "onTogglePauseAndResumeTarnwick:", QKeySequence()},
        {"menu.database-view", "onOpenDatabase:", QKeySequence()},
        {"general.send-feedback", "onSendFeedback:", QKeySequence()},
        {"menu.quit", "terminate:", QKeySequence(QKeySequence::Quit)},
    };
    for (const auto& entry : entries) {
        auto* action = new QAction(localizedString(entry.title), this);
        action->setObjectName(QString::fromLatin1(entry.action));
        action->setShortcut(entry.keys);
        // Captured by value, because the entries array is gone once this function returns, while
        // the action can fire much later.
        const QString selector = QString::fromLatin1(entry.action);
        connect(action, &QAction::triggered, this, [this, selector] { performMenuAction(selector); });
        m_mainMenuActions.append(action);
    }
    return m_mainMenuActions;
}

} // namespace tarnwick
