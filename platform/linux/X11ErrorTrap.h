#pragma once

struct _XDisplay;

namespace tarnwick {

// Catches the X errors of one display while it lives, instead of Xlib's default
// handler, which ends the process. Used around every request batch of our own
// connections, on the GUI thread; the previous handler is restored on exit.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has answered every request sent so far; true
    // when none of them failed since the trap was set (or last synced).
    bool sync();
    // The X error code of the first failure, 0 when none.
    int firstError() const { return m_firstError; }

    // For the handler: records an error when a trap of this display is active.
    static bool record(_XDisplay* display, int errorCode);

private:
    _XDisplay* m_display;
    X11ErrorTrap* m_outer;
    int m_firstError = 0;
    bool m_failedSinceSync = false;
};

} // namespace tarnwick
