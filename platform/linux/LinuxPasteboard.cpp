/*
 * Serves reads and writes of Qt's clipboard, with one cached Contents per change count. Reads go
 * through contents(), which returns our own items while our write is still on the clipboard;
 * otherwise it lists the owner's formats, has MimeMapping plan the items and leaves the remaining
 * data until an item is asked for it. Writes end in publish(), which records items and QMimeData
 * first so that clipboardChanged() can tell our change from another application's. Both raise
 * m_changeCount and drop the cache before announcing.
 */
#include "platform/linux/LinuxPasteboard.h"

#include "platform/linux/MimeMapping.h"
#include "platform/linux/X11Connection.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarnwick {

namespace {
QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}
} // namespace

// What one change of another application's clipboard holds, read once.
struct LinuxPasteboard::Contents {
    qint64 changeCount = 0;
    std::chrono::milliseconds timeout{0};
    const Logger* log = nullptr;
    bool ownerHung = false;
    QHash<QString, std::optional<QByteArray>> fetched;
    QList<PasteboardItem> items;

    std::optional<QByteArray> fetch(const QString& format)
    {
        if (auto it = fetched.constFind(format); it != fetched.constEnd())
            return *it;
        // After one timeout only formats already in `fetched` still give data; the others fail at
        // once instead of each costing another wait.
        if (ownerHung)
            return std::nullopt;
        const QMimeData* mime = clipboard()->mimeData(QClipboard::Clipboard);
        if (!mime)
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        QByteArray data = mime->data(format);
        if (data.isEmpty()) {
            // Qt answers a wait that ran out with no data; one is enough.
            if (timer.elapsed() >= timeout.count()) {
                ownerHung = true;
                log->error("Clipboard owner stopped answering; skipping the rest of this change");
            }
            fetched.insert(format, std::nullopt);
            return std::nullopt;
        }
        // Drops one terminating NUL: "abc\0" becomes "abc", and a lone NUL becomes empty data, not
        // nullopt.
        if (format.startsWith(QLatin1String("text/")) && data.endsWith('\0'))
            data.chop(1);
        fetched.insert(format, data);
        return data;
    }
};

// `answered` is false only when the wait ran out. No owner, a refusal or a reply in the wrong
// format counts as answered with no targets.
struct LinuxPasteboard::TargetsAnswer {
    bool answered = false;
    QStringList targets;
};

LinuxPasteboard::LinuxPasteboard(std::chrono::milliseconds ownerTimeout, QObject* parent)
    : QObject(parent)
    , m_ownerTimeout(ownerTimeout)
{
    // On other platforms m_x stays null and contents() takes the formats from QMimeData. The tiny
    // window serves as the requestor whose property receives the owner's answer.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_x = X11Connection::open();
        if (m_x) {
            Display* display = m_x->display();
            m_window = XCreateSimpleWindow(display, m_x->rootWindow(), -10, -10, 1, 1, 0, 0, 0);
            XFlush(display);
        }
    }
    connect(clipboard(), &QClipboard::dataChanged, this, &LinuxPasteboard::clipboardChanged);
}

LinuxPasteboard::~LinuxPasteboard()
{
    if (m_x && m_window)
        XDestroyWindow(m_x->display(), m_window);
}

void LinuxPasteboard::clipboardChanged()
{
    // Qt tells of our own writes too; those were counted when made.
    if (holdsOurWrite())
        return;
    // Count and cache change before the announcement, so a listener that reads at once gets the
    // new contents.
    ++m_changeCount;
    m_contents.reset();
    m_ownItems.clear();
    announceChange();
}

// Compares identity, not content. The QPointer turns null when Qt deletes our object, and testing
// it keeps a null clipboard from matching a null m_ownMime.
bool LinuxPasteboard::holdsOurWrite() const
{
    return m_ownMime && clipboard()->mimeData(QClipboard::Clipboard) == m_ownMime.data();
}

LinuxPasteboard::TargetsAnswer LinuxPasteboard::askOwnerForTargets() const
{
    Display* display = m_x->display();
    const Atom selection = m_x->atom("CLIPBOARD");
    if (XGetSelectionOwner(display, selection) == None)
        return {true, {}};

    // Answers that came too late for an earlier question are dropped; each
    // question uses a property name of its own so they cannot be mistaken.
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    const Atom targets = m_x->atom("TARGETS");
    // The suffix runs 0, 1, 2, 3, then 0 again, so four names suffice; the deletion below clears
    // whatever an earlier question left under a reused name.
    const QByteArray name = "_TARNWICK_TARGETS_" + QByteArray::number(m_request++ % 4);
    const Atom property = m_x->atom(name.constData());
    XDeleteProperty(display, m_window, property);
    XConvertSelection(display, selection, targets, property, m_window, CurrentTime);

    Atom answeredProperty = None;
    const bool answered = m_x->waitForEvent(
        [&](const XEvent& event) {
            // Property None is a refusal and ends the wait too; a notification naming another
            // property answers an earlier question and is passed over.
            if (event.type != SelectionNotify || event.xselection.requestor != m_window
                || event.xselection.selection != selection)
                return false;
            if (event.xselection.property != None && event.xselection.property != property)
                return false;
            answeredProperty = event.xselection.property;
            return true;
        },
        m_ownerTimeout);
    if (!answered)
        return {false, {}};
    if (answeredProperty == None)
        return {true, {}};
    const auto value = m_x->property(m_window, property, true);
    if (!value || value->format != 32)
        return {true, {}};
    QList<X11Connection::XID> atoms(value->values.begin(), value->values.end());
    QStringList names = m_x->atomNames(atoms);
    names.removeAll(QString());
    return {true, names};
}

std::shared_ptr<LinuxPasteboard::Contents> LinuxPasteboard::contents() const
{
    if (m_contents && m_contents->changeCount == m_changeCount)
        return m_contents;

    auto c = std::make_shared<Contents>();
    c->changeCount = m_changeCount;
    c->timeout = m_ownerTimeout;
    c->log = &m_log;
    // Cached before the owner is asked, so the early return for a silent owner leaves an empty
    // Contents behind and later reads of this change do not wait again.
    m_contents = c;

    if (holdsOurWrite()) {
        c->items = m_ownItems;
        return c;
    }

    QStringList formats;
    if (m_x && !clipboard()->ownsClipboard()) {
        const TargetsAnswer answer = askOwnerForTargets();
        if (!answer.answered) {
            c->ownerHung = true;
            m_log.error("Clipboard owner did not answer within %ld ms; this change is skipped",
                        {qint64(m_ownerTimeout.count())});
            return c;
        }
        formats = answer.targets;
    } else if (const QMimeData* mime = clipboard()->mimeData(QClipboard::Clipboard)) {
        formats = mime->formats();
    }

    const QList<MimeMapping::Item> plan
        = MimeMapping::itemsForFormats(formats, [&c](const QString& format) { return c->fetch(format); });
    // The items live inside the Contents, so a strong pointer in their callbacks would form a
    // cycle that is never freed.
    const std::weak_ptr<Contents> weak = c;
    for (const MimeMapping::Item& sources : plan) {
        QStringList types;
        QHash<QString, MimeMapping::Source> byType;
        for (const MimeMapping::Source& source : sources) {
            types.append(source.type);
            byType.insert(source.type, source);
        }
        c->items.append(PasteboardItem(types, [weak, byType](const QString& type) -> std::optional<QByteArray> {
            const auto source = byType.constFind(type);
            if (source == byType.constEnd())
                return std::nullopt;
            // An empty format marks data already read while planning; it stays available after the
            // change has passed.
            if (source->format.isEmpty())
                return source->data;
            // Contents of a change that has passed are not read any more.
            const std::shared_ptr<Contents> contents = weak.lock();
            return contents ? contents->fetch(source->format) : std::nullopt;
        }));
    }
    return c;
}

QList<PasteboardItem> LinuxPasteboard::items() const
{
    return contents()->items;
}

qint64 LinuxPasteboard::publish(const QList<PasteboardItem>& items)
{
    auto* mime = new QMimeData;
    for (const auto& [format, data] : MimeMapping::formatsForItems(items))
        mime->setData(format, data);
    // Both members are set before setMimeData(), which takes ownership of `mime`: dataChanged may
    // arrive during that call, and an unrecognised write would be counted twice.
    m_ownItems = items;
    m_ownMime = mime;
    m_contents.reset();
    clipboard()->setMimeData(mime, QClipboard::Clipboard);
    ++m_changeCount;
    announceChange();
    return m_changeCount;
}

qint64 LinuxPasteboard::clearContents()
{
    return publish({});
}

qint64 LinuxPasteboard::writeItems(const QList<PasteboardItem>& items)
{
    // Adds to our write while it is still on the clipboard, else starts afresh. representations()
    // is read before publish() drops the Contents that delayed items fetch from.
    QList<PasteboardItem> all = holdsOurWrite() ? m_ownItems : QList<PasteboardItem>();
    for (const PasteboardItem& item : items)
        all.append(PasteboardItem(item.representations()));
    return publish(all);
}

// Changes the first item only, creating it after clearContents(), and republishes the whole list,
// so each successful call raises the change count by one.
bool LinuxPasteboard::setData(const QByteArray& data, const QString& type)
{
    if (type.isEmpty() || !holdsOurWrite())
        return false;
    QList<PasteboardItem> all = m_ownItems;
    if (all.isEmpty())
        all.append(PasteboardItem());
    all.first().setData(data, type);
    publish(all);
    return true;
}

} // namespace tarnwick
