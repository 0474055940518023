/*
 * Posts the paste shortcut as synthetic key events through XTest. postPaste() drives the rest in a
 * fixed order: wait for the user's modifiers, release what is still down, bring focus to the
 * target, then press the keys. Both waits poll the server until a deadline. Error traps surround
 * the requests, because the target window can vanish at any moment.
 */
#include "platform/linux/X11KeySynth.h"

#include "platform/KeyMapping.h"
#include "platform/Logger.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>

namespace tarnwick {

namespace {

const Logger& keySynthLog()
{
    static const Logger logger(QStringLiteral("KeySynth"));
    return logger;
}

constexpr auto kPollInterval = std::chrono::milliseconds(5);

bool isDown(const char keys[32], unsigned keycode)
{
    // The server sends one bit per keycode, 256 in 32 bytes: keycode 50 is bit 2 of byte 6.
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8)));
}

// Keycodes bound to each of the eight X modifiers.
struct ModifierKeys {
    explicit ModifierKeys(Display* display)
        : map(XGetModifierMapping(display))
    {
    }
    ~ModifierKeys()
    {
        if (map)
            XFreeModifiermap(map);
    }
    // A copy would free the same map twice.
    ModifierKeys(const ModifierKeys&) = delete;
    ModifierKeys& operator=(const ModifierKeys&) = delete;

    // The map has eight rows of max_keypermod slots, so with four slots per row modifier 2 starts
    // at index 8. Zero marks an empty slot. A key bound to two requested modifiers is passed
    // twice.
    template <typename F>
    void forEach(unsigned xModifiers, F&& f) const
    {
        if (!map)
            return;
        for (int mod = 0; mod < 8; ++mod) {
            if (!(xModifiers & (1u << mod)))
                continue;
            for (int i = 0; i < map->max_keypermod; ++i)
                if (const KeyCode k = map->modifiermap[mod * map->max_keypermod + i])
                    f(unsigned(k));
        }
    }

    XModifierKeymap* map;
};

// Reads a single window id; nothing comes back when the property is missing or has another type,
// format or length. Xlib stores the 32-bit item in a long, hence the cast.
std::optional<unsigned long> windowProperty(Display* display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
        && type == XA_WINDOW && format == 32 && count == 1)
        value = reinterpret_cast<unsigned long*>(data)[0];
    if (data)
        XFree(data);
    return value;
}

} // namespace

X11KeySynth::X11KeySynth(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        keySynthLog().error("Cannot open X display for key events");
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor);
    if (!m_hasXTest)
        keySynthLog().error("The X server has no XTest extension; key events cannot be posted");
}

X11KeySynth::~X11KeySynth()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The first key bound to the modifier, or 0 when there is none; real X keycodes start at 8.
unsigned X11KeySynth::modifierKeycode(unsigned xModifier)
{
    unsigned found = 0;
    ModifierKeys(m_display).forEach(xModifier, [&](unsigned k) {
        if (!found)
            found = k;
    });
    return found;
}

// Looks at the keyboard at least once, even when the deadline has passed. With no key bound to the
// modifiers it succeeds at once.
bool X11KeySynth::waitForModifiersReleased(unsigned xModifiers, Deadline deadline)
{
    const ModifierKeys modifiers(m_display);
    for (;;) {
        char keys[32];
        XQueryKeymap(m_display, keys);
        bool held = false;
        modifiers.forEach(xModifiers, [&](unsigned k) { held = held || isDown(keys, k); });
        if (!held)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void X11KeySynth::releaseHeldModifiers()
{
    // A modifier still down would turn Ctrl+V into another shortcut. Lock
    // keys keep their state.
    const unsigned numLock = [&] {
        // Num Lock has no fixed modifier bit, so it is looked up. The mask stays 0 when the
        // keyboard has no such key.
        unsigned mask = 0;
        const KeyCode k = XKeysymToKeycode(m_display, XK_Num_Lock);
        for (unsigned mod = 0; mod < 8 && k; ++mod)
            ModifierKeys(m_display).forEach(1u << mod, [&](unsigned c) {
                if (c == k)
                    mask = 1u << mod;
            });
        return mask;
    }();
    char keys[32];
    XQueryKeymap(m_display, keys);
    // With Num Lock on Mod2 (16) and Caps Lock's bit (2) taken out, the mask is 0xed. The key
    // state was read beforehand, so a key bound to several modifiers may be released more than
    // once, which does no harm.
    ModifierKeys(m_display).forEach(0xffu & ~(LockMask | numLock), [&](unsigned k) {
        if (isDown(keys, k))
            XTestFakeKeyEvent(m_display, k, False, CurrentTime);
    });
}

bool X11KeySynth::hasFocus(unsigned long window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // These two values are focus modes and not windows, so there is no tree to climb.
    if (focus == PointerRoot || focus == None)
        return false;
    const Window root = DefaultRootWindow(m_display);
    // Focus may sit on the target, on a child of it, or on a frame around it.
    const auto ancestors = [&](Window w, Window wanted) {
        // A window may go away during the climb. The query then returns zero, and the trap keeps
        // the error from ending the process.
        X11ErrorTrap trap(m_display);
        while (w && w != root) {
            if (w == wanted)
                return true;
            Window r = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, w, &r, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            w = parent;
        }
        return false;
    };
    // The first climb finds focus on the target or inside it, the second finds focus on a frame
    // around the target.
    return ancestors(focus, window) || ancestors(window, focus);
}

bool X11KeySynth::windowManagerSupportsActivation()
{
    X11ErrorTrap trap(m_display);
    const Window root = DefaultRootWindow(m_display);
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto wm = windowProperty(m_display, root, check);
    // The window named by the root must name itself in the same property. A value left behind by a
    // window manager that has gone fails this: its window no longer exists, so the second read is
    // empty and differs.
    if (!wm || windowProperty(m_display, *wm, check) != wm || !trap.sync())
        return false;
    const Atom supported = XInternAtom(m_display, "_NET_SUPPORTED", False);
    const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == active;
    }
    if (data)
        XFree(data);
    return found;
}

bool X11KeySynth::activate(unsigned long window, Deadline deadline)
{
    if (hasFocus(window))
        return true;
    {
        X11ErrorTrap trap(m_display);
        if (windowManagerSupportsActivation()) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            // The message names the target but is sent to the root window, where the window
            // manager listens through the substructure masks.
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2; // from a pager: window managers honour it as the user's wish
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_display, DefaultRootWindow(m_display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            // Without a cooperating window manager the focus is set directly. The server refuses
            // this for a window that is not viewable, and sync() below reports it.
            XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        }
        if (!trap.sync()) {
            keySynthLog().error("Cannot give focus back to window %lu", {window});
            return false;
        }
    }
    // A successful sync means only that the server took the request; the window manager acts on it
    // in its own time, so focus is polled.
    for (;;) {
        if (hasFocus(window))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool X11KeySynth::postPaste(const PasteOptions& options)
{
    if (!m_display || !m_hasXTest)
        return false;
    const auto now = [] { return std::chrono::steady_clock::now(); };
    X11ErrorTrap trap(m_display);

    const unsigned held = KeyMapping::xModifiers(options.heldModifierFlags);
    // A timeout here does not fail the paste, since the release that follows lifts whatever is
    // still down.
    if (held && !waitForModifiersReleased(held, now() + options.modifierWait))
        keySynthLog().info("Modifiers still held, releasing them before the paste");
    releaseHeldModifiers();

    // A target of 0 pastes wherever focus is. The deadline is counted from here, so time spent
    // waiting for modifiers does not shorten it.
    if (options.targetWindow && !activate(options.targetWindow, now() + options.focusWait)) {
        keySynthLog().error("Focus did not come back to window %lu; paste not posted", {options.targetWindow});
        return false;
    }

    // Keys are found by symbol in the current X layout, so the key that types
    // V is used whatever the layout. The Dvorak setting only changes which
    // stored key code names V (47, its Dvorak position, instead of 9); read in
    // the Dvorak column of the table it is V all the same, so the setting cannot
    // break the paste on either layout.
    const auto layout = options.dvorakLayout ? KeyLayout::dvorak : KeyLayout::ansi;
    const auto vSym = KeyMapping::xKeySym(options.keyCode(), layout);
    const unsigned v = vSym ? XKeysymToKeycode(m_display, *vSym) : 0;
    const unsigned command = modifierKeycode(KeyMapping::xModifiers(ModifierFlag::command));
    // Both keys are resolved before either is pressed, so a missing one cannot leave the modifier
    // down.
    if (!v || !command) {
        keySynthLog().error("No key for the paste shortcut on this keyboard layout");
        return false;
    }
    // The modifier goes down first and up last, so V is pressed and released while it is held.
    XTestFakeKeyEvent(m_display, command, True, CurrentTime);
    XTestFakeKeyEvent(m_display, v, True, CurrentTime);
    XTestFakeKeyEvent(m_display, v, False, CurrentTime);
    XTestFakeKeyEvent(m_display, command, False, CurrentTime);
    if (options.pressReturn) {
        const auto returnSym = KeyMapping::xKeySym(36);
        // A layout without this key skips the press, and the paste still counts as posted.
        if (const unsigned ret = returnSym ? XKeysymToKeycode(m_display, *returnSym) : 0) {
            XTestFakeKeyEvent(m_display, ret, True, CurrentTime);
            XTestFakeKeyEvent(m_display, ret, False, CurrentTime);
        }
    }
    // Also sends out the buffered key events. True means the server accepted them, not that the
    // target has pasted; errors caught by nested traps are not counted here.
    return trap.sync();
}

} // namespace tarnwick
