#pragma once

#include "platform/KeySynth.h"

#include <QString>

#include <chrono>

struct _XDisplay;

namespace tarnwick {

// Posts the paste through the XTest extension on an X connection of its own.
// Steps: wait (bounded) for the given modifiers to be let go, release any
// modifier still down, hand focus back to the target window, post the keys.
class X11KeySynth final : public KeySynth {
public:
    // An empty name means $DISPLAY.
    explicit X11KeySynth(const QString& displayName = {});
    ~X11KeySynth() override;
    X11KeySynth(const X11KeySynth&) = delete;
    X11KeySynth& operator=(const X11KeySynth&) = delete;

    bool postPaste(const PasteOptions& options) override;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    bool waitForModifiersReleased(unsigned xModifiers, Deadline deadline);
    void releaseHeldModifiers();
    bool activate(unsigned long window, Deadline deadline);
    bool hasFocus(unsigned long window);
    bool windowManagerSupportsActivation();
    unsigned modifierKeycode(unsigned xModifier);

    _XDisplay* m_display = nullptr;
    bool m_hasXTest = false;
};

} // namespace tarnwick
