/*
 * Holds window state that follows the settings, asks listeners by signal to return to a starting
 * state, and builds the application menu. The constructor copies two settings into members and
 * observes one of them for later changes. The reset methods change no selection themselves: they
 * read the search flag and the selected list and emit requests. makeAppMenu() describes the menu
 * as plain data from the state at the time of the call, so a later change needs a new call to
 * show.
 */
#include "app/WindowViewModel.h"

#include "app/LocalizedString.h"
#include "app/SettingsKey.h"
#include "app/data/PasteList.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QThread>

namespace tarnwick {

WindowViewModel::WindowViewModel(UserDefaults& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Registered so that values of these types can be carried by queued connections.
    qRegisterMetaType<QList<tarnwick::ObjectID>>();
    qRegisterMetaType<tarnwick::WindowViewModel::WindowType>();
    qRegisterMetaType<tarnwick::CopyPasteAction>();

    const QString hideKey = SettingsKey(SettingsKey::hideStatusBar).rawValue();
    const QString pinKey = SettingsKey(SettingsKey::enableNewPinWindowFeature).rawValue();
    // Read once here; the observer below follows the pin setting only.
    m_hideStatusBar = settings.boolForKey(hideKey);
    m_enableNewPinFeature = settings.boolForKey(pinKey);

    // Writes arrive on the writer's thread; the mirror is only ever written
    // from the GUI thread, so hop there when needed.
    settings.observe(pinKey, this, [this, &settings, pinKey] {
        // Read on the writer's thread and captured by value, so a queued call applies the value
        // seen at this write. On the object's own thread the call is direct, and the mirror is
        // updated before the observer returns.
        const bool value = settings.boolForKey(pinKey);
        QMetaObject::invokeMethod(this, [this, value] { setEnableNewPinFeature(value); },
                                  thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
}

WindowViewModel::~WindowViewModel() = default;

void WindowViewModel::resetToDefaultState()
{
    // Search is left first, so that listeners handle the list request after that signal.
    if (m_inSearchMode)
        Q_EMIT quitSearchMode();
    // With the list of type All already selected, only its state is reset. Any other list, or
    // none, leads to a request for the first list instead.
    if (m_selectedList && m_selectedList->getPasteListType() == PasteListType::All) {
        Q_EMIT resetState();
        return;
    }
    Q_EMIT selectList(SelectionTarget::first);
}

void WindowViewModel::resetForNewItem()
{
    if (m_inSearchMode)
        Q_EMIT quitSearchMode();
    // Unlike resetToDefaultState(), these three go out whatever list is selected, and the last one
    // asks for an empty item selection.
    Q_EMIT scrollList(ScrollDirection::top);
    Q_EMIT selectList(SelectionTarget::first);
    Q_EMIT selectItem(SelectionTarget::empty);
}

bool WindowViewModel::isInDefaultState() const
{
    // Having no selected list does not count as the default state; the check also guards the call
    // below.
    if (m_inSearchMode || !m_selectedList)
        return false;
    return m_selectedList->getPasteListType() == PasteListType::All;
}

} // namespace tarnwick

namespace tarnwick {

AppMenu WindowViewModel::makeAppMenu(std::optional<bool> optionHeld) const
{
    // Asks for the keys held right now instead of those of the last event received. value_or()
    // evaluates its argument either way, so the query runs even when optionHeld is given.
    const bool option = optionHeld.value_or(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    const double interval = m_settings.doubleForKey(SettingsKey(SettingsKey::monitorPasteboardInterval).rawValue());
    const auto item = [](const QString& title, const QString& action, int tag = 0, bool checked = false) {
        AppMenuItem made;
        made.title = title;
        made.action = action;
        made.tag = tag;
        made.checked = checked;
        return made;
    };
    // The three choices share this action and differ by tag: 0 for 0.1, 1 for 0.5 and 2 for 1.0.
    const QString setInterval = QStringLiteral("onSetMonitorPasteboardInterval:");

    // This entry only opens the submenu, hence the empty action.
    AppMenuItem intervals = item(localizedString("menu.clipboard-monitoring-interval"), QString());
    // Exact comparisons: a stored 0.25 marks none of them.
    intervals.submenu = {
        item(localizedString("menu.very-frequent"), setInterval, 0, interval == 0.1),
        item(localizedString("menu.frequent"), setInterval, 1, interval == 0.5),
        item(localizedString("menu.normal"), setInterval, 2, interval == 1.0),
        AppMenuItem::separatorItem(),
    };

    AppMenu menu;
    // The option key swaps the database entry for the one that changes its folder. The
    // start-at-login mark needs the isAutoStartEnabled callback; while that is unset, the entry is
    // unchecked.
    menu.items = {
        item(m_monitorPasteboard ? localizedString("menu.stop-monitoring-clipboard") : localizedString("menu.resume-monitoring-clipboard"),
             QStringLiteral("onTogglePauseAndResumeTarnwick:")),
        intervals,
        AppMenuItem::separatorItem(),
        option ? item(QStringLiteral("Change Database Folder"), QStringLiteral("onChangeDatabaseFolder:"))
               : item(localizedString("menu.database-view"), QStringLiteral("onOpenDatabase:")),
        AppMenuItem::separatorItem(),
        item(localizedString("menu.settings..."), QStringLiteral("onOpenSettingsWindow:")),
        item(localizedString("menu.start-at-login"), QStringLiteral("onToggleStartAtLogin:"), 0,
             isAutoStartEnabled && isAutoStartEnabled()),
        AppMenuItem::separatorItem(),
        item(localizedString("settings.about"), QStringLiteral("onAbout:")),
        item(localizedString("general.send-feedback"), QStringLiteral("onSendFeedback:")),
        AppMenuItem::separatorItem(),
        item(localizedString("menu.quit"), QStringLiteral("terminate:")),
    };
    return menu;
}

} // namespace tarnwick
