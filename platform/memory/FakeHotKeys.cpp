/*
 * Stands in for the system's hot key table: grab() refuses strokes listed in m_taken and records
 * the others in m_grabbed.
 */
#include "platform/memory/FakeHotKeys.h"

namespace tarnwick {

FakeHotKeys::~FakeHotKeys()
{
    // Must happen here: once the base destructor runs, this class's ungrab() and m_grabbed are
    // gone.
    unregisterAll();
}

void FakeHotKeys::setTakenElsewhere(const KeyStroke& stroke, bool taken)
{
    // Removing first keeps a stroke marked twice from being listed twice.
    m_taken.removeAll(stroke);
    if (taken)
        m_taken.append(stroke);
}

bool FakeHotKeys::press(quint16 keyCode, quint64 modifierFlags)
{
    const QString id = idFor({keyCode, modifierFlags & ModifierFlag::shortcutMask});
    if (id.isEmpty())
        return false;
    emit activated(id);
    return true;
}

bool FakeHotKeys::grab(const KeyStroke& stroke)
{
    if (m_taken.contains(stroke))
        return false;
    m_grabbed.append(stroke);
    return true;
}

void FakeHotKeys::ungrab(const KeyStroke& stroke)
{
    m_grabbed.removeOne(stroke);
}

} // namespace tarnwick
