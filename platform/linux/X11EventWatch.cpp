/*
 * Calls `read` straight from the socket notifier, or through a posted call when the event loop is
 * about to sleep over events already queued in memory. Posted reads are merged through one flag.
 */
#include "platform/linux/X11EventWatch.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace tarnwick {

X11EventWatch::X11EventWatch(Display* display, std::function<void()> read, QObject* parent)
    : QObject(parent)
    , m_display(display)
    , m_read(std::move(read))
    , m_notifier(new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { m_read(); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // QueuedAlready looks at Xlib's memory without touching the socket.
            if (XEventsQueued(m_display, QueuedAlready) > 0)
                readLater();
        });
    }
    // What arrived while the owner set the connection up.
    readLater();
}

void X11EventWatch::readLater()
{
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the read, so that a readLater() made inside it posts again.
        m_posted = false;
        m_read();
    }, Qt::QueuedConnection);
}

} // namespace tarnwick
