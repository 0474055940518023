#pragma once

#include "platform/HotKeys.h"

#include <QList>

namespace tarnwick {

// Hot keys without a display: press() plays a key press, and shortcuts marked
// as taken behave like ones another program holds.
class FakeHotKeys final : public HotKeys {
    Q_OBJECT
public:
    using HotKeys::HotKeys;
    ~FakeHotKeys() override;

    void setTakenElsewhere(const KeyStroke& stroke, bool taken = true);
    // Emits activated() when a registered shortcut matches and says whether one
    // did; bits outside ModifierFlag::shortcutMask are ignored, as for a real key.
    bool press(quint16 keyCode, quint64 modifierFlags);
    // What is grabbed right now, as the system would see it.
    QList<KeyStroke> grabbed() const { return m_grabbed; }

protected:
    bool grab(const KeyStroke& stroke) override;
    void ungrab(const KeyStroke& stroke) override;

private:
    QList<KeyStroke> m_taken;
    QList<KeyStroke> m_grabbed;
};

} // namespace tarnwick
