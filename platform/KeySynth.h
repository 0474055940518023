#pragma once

#include <QtGlobal>

#include <chrono>

namespace tarnwick {

struct PasteOptions {
    static constexpr quint16 ansiVKeyCode = 9;
    static constexpr quint16 dvorakVKeyCode = 47;

    // The user's keyboard is Dvorak: the V key is then the one at position 47.
    bool dvorakLayout = false;
    // Modifiers of the shortcut that led here (stored mask); the paste waits
    // for the user to let go of them so they do not mix into the paste.
    quint64 heldModifierFlags = 0;
    // The window that was in front before the panel opened; 0 leaves focus alone.
    quint64 targetWindow = 0;
    // Press Return after the paste (applications that take one item per paste).
    bool pressReturn = false;
    // Upper bounds for waiting on released modifiers and on the focus.
    std::chrono::milliseconds modifierWait{300};
    std::chrono::milliseconds focusWait{300};

    quint16 keyCode() const { return dvorakLayout ? dvorakVKeyCode : ansiVKeyCode; }
};

// Posts the paste shortcut (Command+V in the stored form, Ctrl+V here) into
// the target window. Runs on the GUI thread and returns once the keys are
// posted, after at most the two waits, so clipboard writes and pastes stay in
// order. False when nothing was posted: no display or XTest, no key for V, or
// the target window did not get the focus back (the keys would land elsewhere).
class KeySynth {
public:
    virtual ~KeySynth() = default;
    virtual bool postPaste(const PasteOptions& options) = 0;
};

} // namespace tarnwick
