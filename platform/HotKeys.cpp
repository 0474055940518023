/*
 * Keeps the table of registered shortcuts by id and leaves the actual grabbing to a backend
 * through grab() and ungrab(). A shortcut is in the table only after its grab succeeded.
 */
#include "platform/HotKeys.h"

#include <utility>

namespace tarnwick {

HotKeys::HotKeys(QObject* parent)
    : QObject(parent)
{
}

// Backends release their grabs in their own destructors; ungrab() is pure here.
HotKeys::~HotKeys() = default;

bool HotKeys::registerHotKey(const QString& id, quint16 keyCode, quint64 modifierFlags)
{
    // Released first, so registering the same shortcut again under its own id does not fail the
    // duplicate check below.
    unregisterHotKey(id);
    const KeyStroke stroke{keyCode, modifierFlags & ModifierFlag::shortcutMask};
    // Unknown keys and shortcuts held under another id are refused before the backend is asked.
    if (!KeyMapping::xKeySym(keyCode) || !idFor(stroke).isEmpty())
        return false;
    if (!grab(stroke))
        return false;
    m_registered.insert(id, stroke);
    return true;
}

void HotKeys::unregisterHotKey(const QString& id)
{
    const auto it = m_registered.find(id);
    if (it == m_registered.end())
        return;
    const KeyStroke stroke = it.value();
    // Removed before ungrab(), so a backend that asks for the registered shortcuts meanwhile no
    // longer finds this one. The stroke was copied because erasing ends the iterator.
    m_registered.erase(it);
    ungrab(stroke);
}

void HotKeys::unregisterAll()
{
    const auto registered = std::exchange(m_registered, {});
    for (const auto& stroke : registered)
        ungrab(stroke);
}

QStringList HotKeys::registeredIds() const
{
    return m_registered.keys();
}

QString HotKeys::idFor(const KeyStroke& stroke) const
{
    for (auto it = m_registered.cbegin(); it != m_registered.cend(); ++it)
        if (it.value() == stroke)
            return it.key();
    return {};
}

QList<KeyStroke> HotKeys::registeredStrokes() const
{
    return m_registered.values();
}

} // namespace tarnwick
