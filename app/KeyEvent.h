#pragma once

#include <QString>
#include <QtGlobal>

namespace tarnwick {

// A key event as the program's key handling sees it: a key press, or a change
// of the held modifiers. Key codes and flags are in the stored form.
struct KeyEvent {
    enum class Type { keyDown, flagsChanged };

    Type type = Type::keyDown;
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    QString charactersIgnoringModifiers;

    static constexpr quint16 escapeKeyCode = 53;
    static constexpr quint16 returnKeyCode = 36;
};

} // namespace tarnwick
