#pragma once

#include <QObject>

#include <functional>

struct _XDisplay;
class QSocketNotifier;

namespace tarnwick {

// Calls `read` on this object's thread whenever events wait on an X
// connection of our own: when its socket turns readable, and when a reply
// to one of our requests brought events into Xlib's queue, where the socket
// no longer shows them (looked at each time the event loop is about to
// wait; that read is posted, so a handler never runs inside the loop's own
// bookkeeping). Delete it before the connection closes.
class X11EventWatch final : public QObject {
public:
    X11EventWatch(_XDisplay* display, std::function<void()> read, QObject* parent = nullptr);

    // A read on the next turn of the event loop, for an owner that just
    // waited for a reply (a loop that only polls never says it would wait).
    void readLater();

private:

    _XDisplay* m_display;
    std::function<void()> m_read;
    QSocketNotifier* m_notifier;
    bool m_posted = false;
};

} // namespace tarnwick
