/*
 * Opens private connections to the X server and wraps atoms, properties and event waiting on them.
 * A process-wide error handler notes the serial of the latest failed request per connection;
 * callers take mark() before a request and ask failedSince() afterwards. Atoms and their names are
 * cached for the connection's life, so repeated lookups need no round trip.
 */
#include "platform/linux/X11Connection.h"

#include <QMutex>
#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <mutex>

namespace tarnwick {

namespace {

// The error handler is one per process: errors on our own connections are
// recorded, all others go to whoever handled them before (the toolkit).
struct ErrorRecord {
    QMutex mutex;
    QSet<Display*> ours;
    // The latest serial is enough: serials grow, so if any request since a mark failed, the latest
    // failure is at or after that mark.
    QHash<Display*, unsigned long> lastFailedSerial;
    XErrorHandler previous = nullptr;
};

ErrorRecord& errors()
{
    static ErrorRecord record;
    return record;
}

// Runs inside Xlib, so it sends no requests. The lock is dropped before the previous handler is
// called, since that is foreign code that may take any time or not return.
int onXError(Display* display, XErrorEvent* event)
{
    ErrorRecord& record = errors();
    XErrorHandler previous = nullptr;
    {
        QMutexLocker lock(&record.mutex);
        if (record.ours.contains(display)) {
            record.lastFailedSerial.insert(display, event->serial);
            return 0;
        }
        previous = record.previous;
    }
    return previous ? previous(display, event) : 0;
}

} // namespace

std::unique_ptr<X11Connection> X11Connection::open()
{
    static std::once_flag installed;
    // Once per process: a second call would get onXError back as the previous handler, and foreign
    // errors would then call it without end.
    std::call_once(installed, [] { errors().previous = XSetErrorHandler(onXError); });
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    {
        QMutexLocker lock(&errors().mutex);
        errors().ours.insert(display);
    }
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection()
{
    // Closing sends a last sync that can still deliver errors, so the display must be in `ours`
    // until then. Its entries go afterwards, or a later connection at the same address would
    // inherit an old serial.
    XCloseDisplay(m_display);
    QMutexLocker lock(&errors().mutex);
    errors().ours.remove(m_display);
    errors().lastFailedSerial.remove(m_display);
}

int X11Connection::fileDescriptor() const
{
    return ConnectionNumber(m_display);
}

X11Connection::XID X11Connection::rootWindow() const
{
    return DefaultRootWindow(m_display);
}

X11Connection::XID X11Connection::atom(const char* name)
{
    const QByteArray key(name);
    if (auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return *it;
    const Atom value = XInternAtom(m_display, name, False);
    m_atoms.insert(key, value);
    // The reverse cache is filled too, so atomName() of this atom is answered locally.
    m_names.insert(value, QString::fromLatin1(key));
    return value;
}

QString X11Connection::atomName(XID atom)
{
    return atomNames({atom}).value(0);
}

QStringList X11Connection::atomNames(const QList<XID>& atoms)
{
    QList<Atom> unknown;
    for (XID atom : atoms) {
        if (atom != None && !m_names.contains(atom) && !unknown.contains(atom))
            unknown.append(atom);
    }
    if (!unknown.isEmpty()) {
        QList<char*> names(unknown.size(), nullptr);
        const unsigned long before = mark();
        // One bad atom fails the whole batch. Nothing is cached then, and a later call asks again.
        if (XGetAtomNames(m_display, unknown.data(), int(unknown.size()), names.data()) && !failedSince(before)) {
            for (qsizetype i = 0; i < unknown.size(); ++i)
                m_names.insert(unknown[i], QString::fromLatin1(names[i]));
        }
        for (char* name : names) {
            if (name)
                XFree(name);
        }
    }
    // Same length and order as `atoms`, duplicates included; None and atoms without a known name
    // give an empty string.
    QStringList result;
    for (XID atom : atoms)
        result.append(m_names.value(atom));
    return result;
}

std::optional<X11Connection::Property> X11Connection::property(XID window, XID name, bool remove)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const unsigned long before = mark();
    // The length counts units of four bytes, so one call reads at most 64 MiB.
    const int status = XGetWindowProperty(m_display, window, name, 0, 1L << 24, remove ? True : False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    std::optional<Property> result;
    // A missing property is reported as Success with type None, a vanished window as an X error.
    // An existing but empty property still gives a result.
    if (status == Success && !failedSince(before) && type != None) {
        Property p;
        p.type = type;
        p.format = format;
        if (format == 8) {
            p.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
        } else if (format == 16) {
            const auto* values = reinterpret_cast<const unsigned short*>(data);
            for (unsigned long i = 0; i < count; ++i)
                p.values.append(values[i]);
        } else if (format == 32) {
            // Xlib hands 32-bit items over as longs.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                p.values.append(values[i]);
        }
        result = p;
    }
    if (data)
        XFree(data);
    return result;
}

std::optional<unsigned long> X11Connection::cardinal(XID window, XID name)
{
    const auto p = property(window, name);
    if (!p || p->format != 32 || p->values.isEmpty())
        return std::nullopt;
    return p->values.first();
}

bool X11Connection::waitForEvent(const std::function<bool(const _XEvent&)>& match, std::chrono::milliseconds timeout,
                                 const std::function<void(const _XEvent&)>& other)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    XFlush(m_display);
    for (;;) {
        // Xlib's queue is emptied before polling, because events that came in with an earlier
        // reply no longer make the socket readable. Even a zero timeout looks at what is already
        // there.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (match(event))
                return true;
            if (other)
                other(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // The remaining time was rounded down, so one millisecond is added: with 1.6 ms left, poll
        // waits 2 ms rather than waking early. Its result does not matter, as the loop checks
        // queue and clock again.
        pollfd fd{fileDescriptor(), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()) + 1);
    }
}

unsigned long X11Connection::mark() const
{
    // The serial the next request will get. With a mark of 120, a failure of request 120 counts
    // and one of 119 does not.
    return NextRequest(m_display);
}

// Knows only errors already read from the socket and does not wait for any. A request that has no
// reply needs a round trip before this is asked.
bool X11Connection::failedSince(unsigned long mark) const
{
    QMutexLocker lock(&errors().mutex);
    const auto it = errors().lastFailedSerial.constFind(m_display);
    return it != errors().lastFailedSerial.constEnd() && *it >= mark;
}

} // namespace tarnwick
