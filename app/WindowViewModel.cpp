#include "app/WindowViewModel.h"

#include "app/SettingsKey.h"
#include "app/data/PasteList.h"
#include "platform/UserDefaults.h"

#include <QThread>

namespace tarnwick {

WindowViewModel::WindowViewModel(UserDefaults& settings, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<tarnwick::ObjectID>>();
    qRegisterMetaType<tarnwick::WindowViewModel::WindowType>();
    qRegisterMetaType<tarnwick::CopyPasteAction>();

    const QString hideKey = SettingsKey(SettingsKey::hideStatusBar).rawValue();
    const QString pinKey = SettingsKey(SettingsKey::enableNewPinWindowFeature).rawValue();
    m_hideStatusBar = settings.boolForKey(hideKey);
    m_enableNewPinFeature = settings.boolForKey(pinKey);

    // Writes arrive on the writer's thread; the mirror is only ever written
    // from the GUI thread, so hop there when needed.
    settings.observe(pinKey, this, [this, &settings, pinKey] {
        const bool value = settings.boolForKey(pinKey);
        QMetaObject::invokeMethod(this, [this, value] { setEnableNewPinFeature(value); },
                                  thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
}

WindowViewModel::~WindowViewModel() = default;

void WindowViewModel::resetToDefaultState()
{
    if (m_inSearchMode)
        Q_EMIT quitSearchMode();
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
    Q_EMIT scrollList(ScrollDirection::top);
    Q_EMIT selectList(SelectionTarget::first);
    Q_EMIT selectItem(SelectionTarget::empty);
}

bool WindowViewModel::isInDefaultState() const
{
    if (m_inSearchMode || !m_selectedList)
        return false;
    return m_selectedList->getPasteListType() == PasteListType::All;
}

} // namespace tarnwick
