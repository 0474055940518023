/*
 * Keeps the active traps as a list from the innermost outwards and gives an X error to the nearest
 * trap of its display. The outermost trap installs the shared handler and puts the old one back,
 * so traps must end in reverse order of their creation.
 */
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <utility>

namespace tarnwick {

namespace {
X11ErrorTrap* g_innermost = nullptr;
XErrorHandler g_previous = nullptr;

int handleError(Display* display, XErrorEvent* event)
{
    if (X11ErrorTrap::record(display, event->error_code))
        return 0;
    return g_previous ? g_previous(display, event) : 0;
}
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_outer(g_innermost)
{
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display, False);
    if (!m_outer)
        g_previous = XSetErrorHandler(&handleError);
    g_innermost = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Errors of requests still under way must arrive while this trap is on the list.
    XSync(m_display, False);
    g_innermost = m_outer;
    if (!m_outer)
        XSetErrorHandler(std::exchange(g_previous, nullptr));
}

bool X11ErrorTrap::sync()
{
    XSync(m_display, False);
    return !std::exchange(m_failedSinceSync, false);
}

bool X11ErrorTrap::record(Display* display, int errorCode)
{
    for (X11ErrorTrap* trap = g_innermost; trap; trap = trap->m_outer) {
        if (trap->m_display != display)
            continue;
        // The first error is kept across sync(), which resets just the flag.
        if (!trap->m_firstError)
            trap->m_firstError = errorCode;
        trap->m_failedSinceSync = true;
        return true;
    }
    return false;
}

} // namespace tarnwick
