#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

struct _XDisplay;

namespace tarnwick::test {

// What the X server shows of the tray host and of one program's windows, read
// over a connection of the test's own. Windows that vanish while being read
// count as absent.
class TrayProbe {
public:
    // An X window id; 0 for none. Xlib stays out of the tests' headers.
    using Window = unsigned long;

    TrayProbe();
    ~TrayProbe();
    TrayProbe(const TrayProbe&) = delete;
    TrayProbe& operator=(const TrayProbe&) = delete;

    bool connected() const { return m_display != nullptr; }

    // The owner of the screen's system-tray selection; 0 without a tray.
    Window trayOwner();
    // The window of process `pid` nearest below `host` in its tree; 0 when
    // the process has no window there.
    Window windowOfProcessUnder(Window host, qint64 pid);
    QStringList wmClass(Window window);
    // In root coordinates; empty when the window is gone.
    QRect geometry(Window window);
    // How far the pixel furthest from the top-left one (the background)
    // stands from it, in the strongest channel: 0..255, -1 when unreadable.
    int contrast(Window window);
    // A mapped override-redirect top-level window of `pid`, the largest
    // when several; 0 when it has none.
    Window popupOf(qint64 pid);
    // Whether another client holds the keyboard grab. Asked with a grab on
    // an unmapped window, which the server refuses either way, so the probe
    // never takes the keyboard away from anyone.
    bool keyboardGrabbedElsewhere();
    QSize screenSize() const;

private:
    qint64 pidOf(Window window);

    _XDisplay* m_display = nullptr;
    Window m_unmapped = 0;
};

} // namespace tarnwick::test
