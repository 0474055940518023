#include "platform/linux/X11HotKeys.h"

#include "platform/Logger.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11EventWatch.h"


#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <utility>

namespace tarnwick {

namespace {
const Logger& hotKeysLog()
{
    static const Logger logger(QStringLiteral("HotKeys"));
    return logger;
}
} // namespace

X11HotKeys::X11HotKeys(const QString& displayName, QObject* parent)
    : HotKeys(parent)
{
    const QByteArray name = displayName.toLocal8Bit();
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        hotKeysLog().error("Cannot open X display %{public}s", {displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName});
        return;
    }
    m_root = DefaultRootWindow(m_display);
    // One press and one release for a held key, not a release/press pair per repeat.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    readModifierMapping();
    m_watch = new X11EventWatch(m_display, [this] { readEvents(); }, this);
}

X11HotKeys::~X11HotKeys()
{
    unregisterAll();
    if (m_display) {
        delete m_watch;
        XCloseDisplay(m_display);
    }
}

QList<unsigned> X11HotKeys::lockVariants() const
{
    return {0u, unsigned(LockMask), m_numLockMask, unsigned(LockMask) | m_numLockMask};
}

unsigned X11HotKeys::keycodeFor(const KeyStroke& stroke) const
{
    const auto keySym = KeyMapping::xKeySym(stroke.keyCode);
    return keySym ? XKeysymToKeycode(m_display, *keySym) : 0;
}

bool X11HotKeys::holds(unsigned keycode, unsigned modifiers) const
{
    const QList<unsigned> locks = lockVariants();
    for (const auto& g : m_grabs)
        for (unsigned lock : locks)
            if (g.keycode == keycode && (g.modifiers | lock) == modifiers)
                return true;
    return false;
}

void X11HotKeys::readModifierMapping()
{
    m_numLockMask = Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (numLock && map->modifiermap[mod * map->max_keypermod + i] == numLock)
                m_numLockMask = 1u << mod;
    XFreeModifiermap(map);
}

bool X11HotKeys::grabKey(unsigned keycode, unsigned modifiers)
{
    X11ErrorTrap trap(m_display);
    for (unsigned lock : lockVariants())
        XGrabKey(m_display, int(keycode), modifiers | lock, m_root, False, GrabModeAsync, GrabModeAsync);
    if (trap.sync())
        return true;
    // Some variant is held by another client: give back the ones we got.
    // Releasing a grab we do not hold is a no-op for the server.
    for (unsigned lock : lockVariants())
        XUngrabKey(m_display, int(keycode), modifiers | lock, m_root);
    trap.sync();
    return false;
}

void X11HotKeys::ungrabKey(unsigned keycode, unsigned modifiers)
{
    X11ErrorTrap trap(m_display);
    for (unsigned lock : lockVariants())
        XUngrabKey(m_display, int(keycode), modifiers | lock, m_root);
}

bool X11HotKeys::grab(const KeyStroke& stroke)
{
    if (!m_display)
        return false;
    const unsigned keycode = keycodeFor(stroke);
    if (!keycode) {
        hotKeysLog().error("No key for key code %d on this keyboard layout", {int(stroke.keyCode)});
        return false;
    }
    const unsigned modifiers = KeyMapping::xModifiers(stroke.modifierFlags);
    for (const auto& g : std::as_const(m_grabs))
        if (g.keycode == keycode && g.modifiers == modifiers)
            return false;
    const bool taken = grabKey(keycode, modifiers);
    m_watch->readLater();
    if (!taken) {
        hotKeysLog().error("Hot key with key code %d and modifiers %d is taken by another application",
            {int(stroke.keyCode), int(stroke.modifierFlags)});
        return false;
    }
    m_grabs.append({stroke, keycode, modifiers});
    return true;
}

void X11HotKeys::ungrab(const KeyStroke& stroke)
{
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs[i].stroke == stroke) {
            const Grab g = m_grabs.takeAt(i);
            if (g.keycode)
                ungrabKey(g.keycode, g.modifiers);
            if (m_heldKeycode == g.keycode)
                m_heldKeycode = 0;
            m_watch->readLater();
            return;
        }
    }
}

// The server announces a mapping change also when nothing changed, for one
// on the first key from another input device (the first synthetic key of a
// session). Releasing and re-taking every grab then left a gap in which that
// very press went to the focused window, so grabs that still fit stay as they
// are, and a grab that moves is taken at its new place before the old one goes.
void X11HotKeys::keyboardMappingChanged()
{
    const QList<unsigned> oldLocks = lockVariants();
    readModifierMapping();
    const bool locksChanged = lockVariants() != oldLocks;
    QList<std::pair<unsigned, unsigned>> released; // keycode and full modifier state
    for (auto& g : m_grabs) {
        const unsigned keycode = keycodeFor(g.stroke);
        if (keycode == g.keycode && !locksChanged)
            continue;
        if (g.keycode)
            for (unsigned lock : oldLocks)
                released.append({g.keycode, g.modifiers | lock});
        if (m_heldKeycode == g.keycode)
            m_heldKeycode = 0;
        g.keycode = keycode && grabKey(keycode, g.modifiers) ? keycode : 0;
        if (!g.keycode)
            hotKeysLog().error("Hot key with key code %d lost after a keyboard change", {int(g.stroke.keyCode)});
    }
    if (released.isEmpty())
        return;
    X11ErrorTrap trap(m_display);
    for (const auto& [keycode, modifiers] : std::as_const(released))
        if (!holds(keycode, modifiers))
            XUngrabKey(m_display, int(keycode), modifiers, m_root);
}

void X11HotKeys::readEvents()
{
    if (!m_display)
        return;
    // Handlers may change the registrations or run a dialog: emit after reading.
    QStringList fired;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer)
                keyboardMappingChanged();
            continue;
        }
        if (event.type == KeyRelease) {
            if (event.xkey.keycode == m_heldKeycode)
                m_heldKeycode = 0;
            continue;
        }
        if (event.type != KeyPress || event.xkey.keycode == m_heldKeycode)
            continue;
        const unsigned modifiers = event.xkey.state & ~(LockMask | m_numLockMask) & 0xff;
        for (const auto& g : std::as_const(m_grabs)) {
            if (g.keycode == event.xkey.keycode && g.modifiers == modifiers) {
                m_heldKeycode = g.keycode;
                fired.append(idFor(g.stroke));
                break;
            }
        }
    }
    for (const QString& id : std::as_const(fired))
        emit activated(id);
}

} // namespace tarnwick
