/*
 * Looks at the tray and at a program's windows from outside, over an X connection of its own. A
 * test can take the tray's owner, find the program's window below it, and then ask for that
 * window's class, place and contrast; popups are searched among the children of the root window
 * instead. Each call asks the server anew and nothing is cached, so a window may vanish between
 * two requests; IgnoreXErrors turns that into a failed call that is reported as absent. The
 * methods use the connection without checking it, so connected() has to be true first.
 */
#include "tests/x11program/TrayProbe.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <deque>

namespace tarnwick::test {

namespace {

// Errors from windows that went away meanwhile are expected; the default
// handler would end the test binary.
class IgnoreXErrors {
public:
    explicit IgnoreXErrors(Display* display)
        : m_display(display)
    {
        // Errors are reported asynchronously. This round trip brings in those of earlier requests
        // while the previous handler is still in place, so that they are not swallowed.
        XSync(m_display, False);
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoreXErrors()
    {
        // Errors of requests made within the scope have to arrive before the previous handler
        // returns.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    IgnoreXErrors(const IgnoreXErrors&) = delete;
    IgnoreXErrors& operator=(const IgnoreXErrors&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

// Brings one colour channel to the range of 8 bits, whatever the depth of the screen. With the
// 5-bit mask 0xF800, pixel 0xF800 gives 31 and then 31 << 3 = 248; a 10-bit channel at 1023 gives
// 1023 >> 2 = 255.
int channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask has as many trailing zeros as the type has bits, and shifting by that much is
    // undefined.
    if (mask == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return bits >= 8 ? int(value >> (bits - 8)) : int(value << (8 - bits));
}

} // namespace

TrayProbe::TrayProbe()
    : m_display(XOpenDisplay(nullptr))
{
    // Never mapped; it serves only as the window for the keyboard grab attempt. Closing the
    // connection destroys it.
    if (m_display)
        m_unmapped = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
}

TrayProbe::~TrayProbe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

QSize TrayProbe::screenSize() const
{
    return QSize(DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display)));
}

TrayProbe::Window TrayProbe::trayOwner()
{
    // The selection is named after the screen number: "_NET_SYSTEM_TRAY_S0" for screen 0.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, selection.constData(), False));
}

qint64 TrayProbe::pidOf(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    qint64 pid = 0;
    // Xlib hands over 32-bit items as an array of C longs, 8 bytes each on 64-bit Linux, hence the
    // cast to unsigned long. A window without the property leaves the type at None, and the result
    // stays 0.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data)
            == Success
        && type == XA_CARDINAL && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

TrayProbe::Window TrayProbe::windowOfProcessUnder(Window host, qint64 pid)
{
    // pidOf() gives 0 for a window that names no process, so a pid of 0 would match the first such
    // window.
    if (host == None || pid <= 0)
        return None;
    IgnoreXErrors ignore(m_display);
    // Breadth first: the embedded window itself, not one of its own children.
    std::deque<Window> pending{host};
    while (!pending.empty()) {
        const Window window = pending.front();
        pending.pop_front();
        // The host itself is passed over, even when it belongs to the process that is looked for.
        if (window != host && pidOf(window) == pid)
            return window;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // The window went away after it was queued. Its branch is dropped and the search goes on
        // with the others.
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0)
            continue;
        pending.insert(pending.end(), children, children + count);
        if (children)
            XFree(children);
    }
    return None;
}

QStringList TrayProbe::wmClass(Window window)
{
    IgnoreXErrors ignore(m_display);
    XClassHint hint{};
    if (XGetClassHint(m_display, window, &hint) == 0)
        return {};
    const QStringList names{QString::fromLatin1(hint.res_name), QString::fromLatin1(hint.res_class)};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

QRect TrayProbe::geometry(Window window)
{
    IgnoreXErrors ignore(m_display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(m_display, window, &attributes) == 0)
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    // The position in the attributes is relative to the parent, which for an embedded icon is not
    // the root. Translating the window's own corner (0, 0) gives its place on the screen.
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

int TrayProbe::contrast(Window window)
{
    IgnoreXErrors ignore(m_display);
    XWindowAttributes attributes{};
    // The server refuses to read the image of a window that is not viewable, so such a window
    // counts as unreadable. A window of one plain colour gives 0 instead.
    if (XGetWindowAttributes(m_display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return -1;
    XImage* image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const unsigned long background = XGetPixel(image, 0, 0);
    int most = 0;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The channels are compared one by one, not summed. A background of 240, 240, 240 and
            // a pixel of 30, 200, 240 differ by 210, 40 and 0, which counts as 210.
            for (unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
                most = std::max(most, std::abs(channel(pixel, mask) - channel(background, mask)));
        }
    }
    XDestroyImage(image);
    return most;
}

TrayProbe::Window TrayProbe::popupOf(qint64 pid)
{
    IgnoreXErrors ignore(m_display);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0)
        return None;
    Window found = None;
    long largest = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Window managers leave override-redirect windows where they are, so a popup stays a
        // direct child of the root and the tree need not be searched deeper.
        if (XGetWindowAttributes(m_display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || !attributes.override_redirect || pidOf(children[i]) != pid)
            continue;
        const long area = long(attributes.width) * attributes.height;
        // A menu of 200 x 300 (60000) wins over a tooltip of 100 x 20 (2000). Between equal areas
        // the first one listed stays.
        if (area > largest) {
            largest = area;
            found = children[i];
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool TrayProbe::keyboardGrabbedElsewhere()
{
    const int status = XGrabKeyboard(m_display, m_unmapped, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(m_display, CurrentTime);
    // With nobody else holding the grab, the server answers GrabNotViewable because the window is
    // not mapped, and the result is false.
    return status == AlreadyGrabbed;
}

} // namespace tarnwick::test
