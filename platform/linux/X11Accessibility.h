#pragma once

#include "platform/Accessibility.h"

#include <QString>

namespace tarnwick {

// Trusted where an X display is reachable and offers XTest (what the paste
// needs); not without a display, as on Wayland without XWayland.
class X11Accessibility final : public Accessibility {
public:
    // An empty name means $DISPLAY.
    explicit X11Accessibility(const QString& displayName = {})
        : m_displayName(displayName)
    {
    }
    bool isTrusted() const override;

private:
    QString m_displayName;
};

} // namespace tarnwick
