#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct _XDisplay;
union _XEvent;

namespace tarnwick {

// A connection of our own to the X server named by DISPLAY, separate from
// the toolkit's. X errors on it (a window that went away) are recorded
// instead of ending the process. One thread only.
class X11Connection {
public:
    using XID = unsigned long;

    // None when there is no X server to talk to.
    static std::unique_ptr<X11Connection> open();
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const { return m_display; }
    int fileDescriptor() const;
    XID rootWindow() const;

    XID atom(const char* name);
    QString atomName(XID atom);
    QStringList atomNames(const QList<XID>& atoms);

    struct Property {
        XID type = 0;
        int format = 0;
        QByteArray bytes;         // format 8
        QList<unsigned long> values; // format 16 and 32
    };
    // None when the window or the property does not exist.
    std::optional<Property> property(XID window, XID name, bool remove = false);
    std::optional<unsigned long> cardinal(XID window, XID name);

    // Waits for the next event that `match` accepts, handing others to
    // `other`; false when the time ran out.
    bool waitForEvent(const std::function<bool(const _XEvent&)>& match, std::chrono::milliseconds timeout,
                      const std::function<void(const _XEvent&)>& other = {});

    // True when a request sent since `mark()` failed.
    unsigned long mark() const;
    bool failedSince(unsigned long mark) const;

private:
    explicit X11Connection(_XDisplay* display) : m_display(display) {}

    _XDisplay* m_display = nullptr;
    QHash<QByteArray, XID> m_atoms;
    QHash<XID, QString> m_names;
};

} // namespace tarnwick
