#pragma once

#include "platform/HotKeys.h"

#include <QList>
#include <QString>

struct _XDisplay;

namespace tarnwick {

class X11EventWatch;

// Hot keys as key grabs on the root window of an X connection of our own,
// with every combination of Caps Lock and Num Lock, so a lit lock key does not
// disable them. Key presses are read on the GUI thread.
class X11HotKeys final : public HotKeys {
    Q_OBJECT
public:
    // An empty name means $DISPLAY. Without a display nothing can be registered.
    explicit X11HotKeys(const QString& displayName = {}, QObject* parent = nullptr);
    ~X11HotKeys() override;

    bool isConnected() const { return m_display != nullptr; }

protected:
    bool grab(const KeyStroke& stroke) override;
    void ungrab(const KeyStroke& stroke) override;

private:
    struct Grab {
        KeyStroke stroke;
        unsigned keycode = 0; // 0 while the key is not on the keyboard (or lost to another program)
        unsigned modifiers = 0;
    };

    bool grabKey(unsigned keycode, unsigned modifiers);
    void ungrabKey(unsigned keycode, unsigned modifiers);
    unsigned keycodeFor(const KeyStroke& stroke) const;
    QList<unsigned> lockVariants() const;
    bool holds(unsigned keycode, unsigned modifiers) const;
    void readModifierMapping();
    void readEvents();
    void keyboardMappingChanged();

    _XDisplay* m_display = nullptr;
    unsigned long m_root = 0;
    unsigned m_numLockMask = 0;
    X11EventWatch* m_watch = nullptr;
    QList<Grab> m_grabs;
    unsigned m_heldKeycode = 0; // the grabbed key that is down, so repeats do not fire again
};

} // namespace tarnwick
