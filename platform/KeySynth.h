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
    // Upper bound for waiting on released modifiers and on focus, together.
    std::chrono::milliseconds maxWait{400};

    quint16 keyCode() const { return dvorakLayout ? dvorakVKeyCode : ansiVKeyCode; }
};

// Posts the paste shortcut (Command+V in the stored form, Ctrl+V here) into
// the target window. Runs on the GUI thread and returns once the keys are
// posted, after at most options.maxWait, so clipboard writes and pastes stay in
// order. False when nothing could be posted.
class KeySynth {
public:
    virtual ~KeySynth() = default;
    virtual bool postPaste(const PasteOptions& options) = 0;
};

} // namespace tarnwick
