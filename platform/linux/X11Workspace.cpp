/*
 * Works out which application is in front on X11, lists the running ones, and resolves desktop
 * entries, icons and openers for files and URLs. X events reach readEvents(), which folds a burst
 * into at most one activeWindowChanged(). That asks activeWindow() for the window manager's
 * answer, falls back to focusedTopLevel(), lets observe() identify the application and passes the
 * result to the Workspace base. m_windowManagerCheck and m_lastFocused hold what was last seen, so
 * that a lost window manager or a real focus move can be told apart from noise. Without a display
 * m_x stays null and the file and URL methods, which don't use it, remain.
 */
#include "platform/linux/X11Workspace.h"

#include "platform/linux/DefaultApplications.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11EventWatch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QSet>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Pixels along the longer side: bigger image files are shrunk to it, and QIcon is asked for this
// size.
constexpr int kIconSize = 128;

// A null image gives empty bytes, which iconForFile() treats as no icon found.
QByteArray pngData(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Tries an absolute path first, then the icon theme, then the pixmaps directories; empty bytes
// mean that none of them had it.
QByteArray iconNamed(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute()) {
        QImage image(name);
        // Shrinks but never enlarges: 512x256 becomes 128x64, while 48x48 stays as it is. A file
        // that can't be read has no width or height and ends up as empty bytes.
        if (image.width() > kIconSize || image.height() > kIconSize)
            image = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return pngData(image);
    }
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        return pngData(icon.pixmap(kIconSize, kIconSize).toImage());
    // Some applications still put their icon among the loose pixmaps.
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // The first existing file wins, so earlier directories go before later ones and, within a
    // directory, .png before .svg before .xpm.
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const char* suffix : {".png", ".svg", ".xpm"}) {
            const QString path = dir + QStringLiteral("/pixmaps/") + name + QLatin1String(suffix);
            if (QFileInfo::exists(path))
                return pngData(QIcon(path).pixmap(kIconSize, kIconSize).toImage());
        }
    }
    return {};
}

bool isOwnWindow(unsigned long window)
{
    // Only under the xcb platform plugin are Qt's window ids X window ids; elsewhere an equal
    // number would mean nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    for (QWindow* w : QGuiApplication::allWindows()) {
        // handle() is tested first because winId() would create a native window for a QWindow that
        // has none yet.
        if (w->handle() && w->winId() == window)
            return true;
    }
    return false;
}

} // namespace

X11Workspace::X11Workspace(QObject* parent)
    : Workspace(parent)
{
    m_x = X11Connection::open();
    if (!m_x) {
        m_log.error("No X display; the frontmost application is not known");
        return;
    }
    Display* display = m_x->display();
    // Selected before the first look at the active window, so a change that falls in between still
    // arrives as an event.
    XSelectInput(display, m_x->rootWindow(), PropertyChangeMask);
    XFlush(display);

    m_watch = new X11EventWatch(display, [this] { readEvents(); }, this);
    // There is no previous state to report a change from, so this only records the frontmost
    // application.
    activeWindowChanged(false);
}

X11Workspace::~X11Workspace()
{
    // Before the connection it watches closes.
    delete m_watch;
}

void X11Workspace::readEvents()
{
    Display* display = m_x->display();
    const Atom active = m_x->atom("_NET_ACTIVE_WINDOW");
    const Atom check = m_x->atom("_NET_SUPPORTING_WM_CHECK");
    bool changed = false;
    bool focusMoved = false;
    // Drains the whole queue before acting: ten property changes in one burst lead to one fresh
    // look, not ten.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == m_x->rootWindow()
            && (event.xproperty.atom == active || event.xproperty.atom == check))
            changed = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == m_windowManagerCheck) {
            // The window manager's check window is gone, so its active window no longer counts;
            // the new look will turn to the input focus unless another manager has taken over.
            m_windowManagerCheck = 0;
            changed = true;
        }
        if (event.type == FocusIn || event.type == FocusOut)
            focusMoved = true;
        if (event.type == CreateNotify && m_followingFocus && event.xcreatewindow.parent == m_x->rootWindow()) {
            XSelectInput(display, event.xcreatewindow.window, FocusChangeMask);
            // It may have taken the focus before it told us anything.
            focusMoved = true;
        }
    }
    if (changed) {
        activeWindowChanged(true);
    } else if (focusMoved && m_followingFocus) {
        // Moving between children of one window also sends focus events, so only a different
        // top-level window counts as a change.
        const unsigned long focused = focusedTopLevel();
        if (focused != m_lastFocused) {
            m_lastFocused = focused;
            activeWindowChanged(true);
        }
    }
}

void X11Workspace::followFocus(bool follow)
{
    // Without a window manager's active window, the input focus tells: the
    // top-level windows report when it enters or leaves them (also for a
    // child of theirs), the root when it goes nowhere, and new top-level
    // windows are watched as they appear. Nothing polls.
    if (follow == m_followingFocus)
        return;
    m_followingFocus = follow;
    Display* display = m_x->display();
    const Window root = m_x->rootWindow();
    if (!follow) {
        // Moves and resizes of every window would wake us for nothing.
        XSelectInput(display, root, PropertyChangeMask);
        XFlush(display);
        return;
    }
    // XSelectInput replaces this connection's earlier mask, so PropertyChangeMask has to be
    // repeated or a window manager starting later would go unnoticed. Selecting before the tree is
    // queried means that a window created meanwhile is either in the list or reported by
    // CreateNotify.
    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask | FocusChangeMask);
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    const unsigned long before = m_x->mark();
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && !m_x->failedSince(before)) {
        // A window that is gone by now makes its request fail, harmlessly.
        for (unsigned int i = 0; i < count; ++i)
            XSelectInput(display, children[i], FocusChangeMask);
    }
    if (children)
        XFree(children);
    XFlush(display);
    // The starting point for readEvents(), which compares later focus events with it.
    m_lastFocused = focusedTopLevel();
}

// Returns nothing when no live window manager keeps the property, and 0 when one does but names no
// window. The caller must keep the two apart: only the first turns on focus following.
std::optional<unsigned long> X11Workspace::activeWindow()
{
    // A window manager that keeps the active window proves it is alive by a
    // check window that names itself; a stale property of one that is gone
    // would freeze the frontmost application.
    const Atom checkName = m_x->atom("_NET_SUPPORTING_WM_CHECK");
    const auto check = m_x->cardinal(m_x->rootWindow(), checkName);
    if (!check || *check == 0 || m_x->cardinal(*check, checkName) != check)
        return std::nullopt;
    if (*check != m_windowManagerCheck) {
        m_windowManagerCheck = *check;
        // Asks for DestroyNotify on the check window, which is how readEvents() learns that the
        // window manager has gone. Done once per check window, not on each call.
        XSelectInput(m_x->display(), m_windowManagerCheck, StructureNotifyMask);
    }
    const auto p = m_x->property(m_x->rootWindow(), m_x->atom("_NET_ACTIVE_WINDOW"));
    if (!p || p->format != 32)
        return std::nullopt;
    return p->values.isEmpty() ? 0 : p->values.first();
}

// Climbs from the focused window to the first ancestor carrying WM_CLASS, or else to the child of
// the root. Returns 0 when the focus is nowhere, follows the pointer, or the window vanishes
// during the climb.
unsigned long X11Workspace::focusedTopLevel() const
{
    Display* display = m_x->display();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return 0;
    // Focus sits on some child; the application's window is the top-level one.
    const Atom wmClass = m_x->atom("WM_CLASS");
    Window window = focus;
    // The bound keeps a very deep tree, or one rearranged during the climb, from holding up the
    // event loop.
    for (int depth = 0; depth < 32; ++depth) {
        if (m_x->property(window, wmClass))
            return window;
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        const unsigned long before = m_x->mark();
        if (!XQueryTree(display, window, &root, &parent, &children, &count) || m_x->failedSince(before))
            return 0;
        if (children)
            XFree(children);
        if (parent == None || parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// An empty result with own unset means that the window can't be identified; own set means that it
// is ours and carries no application.
X11Workspace::Observed X11Workspace::observe(unsigned long window) const
{
    if (window == 0)
        return {};
    const auto wmClass = m_x->property(window, m_x->atom("WM_CLASS"));
    const auto pid = m_x->cardinal(window, m_x->atom("_NET_WM_PID"));
    if (!wmClass && !pid)
        return {};
    // The process id settles most cases; comparing window ids also catches a window of ours that
    // has no matching _NET_WM_PID.
    if ((pid && qint64(*pid) == qint64(::getpid())) || isOwnWindow(window))
        return {std::nullopt, true};

    DesktopEntries::WindowOwner owner = DesktopEntries::processInfo(pid ? qint64(*pid) : 0);
    if (wmClass) {
        // WM_CLASS is two null-terminated strings: "editor\0Editor\0" splits into "editor",
        // "Editor" and an empty rest. value() yields an empty array where a part is missing.
        const QList<QByteArray> parts = wmClass->bytes.split('\0');
        owner.instance = QString::fromLocal8Bit(parts.value(0));
        owner.windowClass = QString::fromLocal8Bit(parts.value(1));
    }
    return {m_entries.application(owner), false};
}

// Adjusts focus following before it picks the window, so the event selection always matches the
// source in use. With notify unset the base is given the starting state instead of an activation.
void X11Workspace::activeWindowChanged(bool notify)
{
    const std::optional<unsigned long> active = activeWindow();
    followFocus(!active);
    const unsigned long window = active ? *active : focusedTopLevel();
    const Observed seen = observe(window);
    if (notify)
        windowActivated(seen.application, seen.own);
    else if (seen.application && !seen.own)
        setFrontmost(seen.application);
    // Skipped for our own and unidentified windows, so the window recorded earlier stays in place
    // while ours is in front.
    if (seen.application && !seen.own)
        setFrontmostWindow(window);
}

QList<unsigned long> X11Workspace::clientWindows() const
{
    if (!m_x)
        return {};
    // The list is made of window ids, which X stores as 32-bit items; any other format is not
    // used.
    if (const auto list = m_x->property(m_x->rootWindow(), m_x->atom("_NET_CLIENT_LIST")); list && list->format == 32)
        return list->values;
    // Without a window manager the top-level windows are the root's children.
    QList<unsigned long> result;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_x->display(), m_x->rootWindow(), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            const unsigned long before = m_x->mark();
            // A child may be destroyed between the listing and this request; the error check then
            // drops it. Unmapped windows are left out too.
            if (XGetWindowAttributes(m_x->display(), children[i], &attributes) && !m_x->failedSince(before)
                && attributes.map_state == IsViewable)
                result.append(children[i]);
        }
    }
    if (children)
        XFree(children);
    return result;
}

QList<RunningApplication> X11Workspace::runningApplications() const
{
    QList<RunningApplication> result;
    for (unsigned long window : clientWindows()) {
        const Observed seen = observe(window);
        if (!seen.application || seen.own)
            continue;
        // Several windows of one process give one entry. The process id alone is not enough, since
        // one process may show windows that belong to different desktop entries.
        const bool known = std::any_of(result.begin(), result.end(), [&](const RunningApplication& app) {
            return app.processIdentifier == seen.application->processIdentifier
                && app.bundleIdentifier == seen.application->bundleIdentifier;
        });
        if (!known)
            result.append(*seen.application);
    }
    return result;
}

std::optional<RunningApplication> X11Workspace::applicationAtPath(const QString& path) const
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    const auto entry = DesktopEntries::read(path);
    if (!entry)
        return std::nullopt;
    RunningApplication app;
    // Strips just the last suffix: "org.example.Editor.desktop" gives "org.example.Editor", where
    // baseName() would stop at "org".
    app.bundleIdentifier = QFileInfo(path).completeBaseName();
    app.localizedName = entry->name.isEmpty() ? app.bundleIdentifier : entry->name;
    app.bundlePath = entry->path;
    return app;
}

std::optional<RunningApplication> X11Workspace::applicationToOpenURL(const QUrl& url) const
{
    // An application's own entry is opened by starting that application.
    if (url.isLocalFile()) {
        if (auto application = applicationAtPath(url.toLocalFile()))
            return application;
    }
    const auto entry = DefaultApplications().desktopEntryFor(DefaultApplications::mimeTypeFor(url));
    return entry ? applicationAtPath(*entry) : std::nullopt;
}

QByteArray X11Workspace::iconForFile(const QString& path) const
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        const auto entry = DesktopEntries::read(path);
        return entry ? iconNamed(entry->icon) : QByteArray();
    }
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isDir())
        return iconNamed(QStringLiteral("folder"));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    QByteArray icon = iconNamed(type.iconName());
    // A theme may lack the icon for the exact type, so the one for the broader family, such as
    // text-x-generic, is tried next.
    return icon.isEmpty() ? iconNamed(type.genericIconName()) : icon;
}

bool X11Workspace::openURL(const QUrl& url)
{
    // A bare "notes.txt" is a valid relative QUrl but has no scheme to choose a handler by, so it
    // is refused.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool X11Workspace::activateFileViewerSelecting(const QList<QUrl>& urls)
{
    QStringList uris;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            uris.append(QString::fromUtf8(url.toEncoded()));
    }
    if (uris.isEmpty())
        return false;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(urls.first().toLocalFile()).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QDesktopServices::openUrl(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous, so a slow file manager doesn't block the caller. The true returned below means
    // that the request was sent, not that a window appeared; a failure is handled in the callback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
        // Deferred, because the watcher is still emitting this very signal.
        watcher->deleteLater();
        if (watcher->isError()) {
            m_log.info("No file manager answered on the bus; opening the folder instead");
            QDesktopServices::openUrl(folder);
        }
    });
    return true;
}

} // namespace tarnwick
