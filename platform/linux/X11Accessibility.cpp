#include "platform/linux/X11Accessibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tarnwick {

bool X11Accessibility::isTrusted() const
{
    const QByteArray name = m_displayName.toLocal8Bit();
    // Asked each time: the display can come and go over the program's life.
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    XCloseDisplay(display);
    return hasXTest;
}

} // namespace tarnwick
