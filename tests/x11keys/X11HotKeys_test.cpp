#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11HotKeys.h"
#include "tests/x11keys/XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

// After gtest: X.h defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace tarnwick;
using tarnwick::testing::waitUntil;
using tarnwick::testing::XServer;

namespace {

const QString kShow = QStringLiteral("shortcuts-select-interface");
const QString kEmpty = QStringLiteral("shortcuts-empty-clipboard");

// Another program on the display: one holding key grabs of its own, or one
// changing the keyboard mapping, as a keymap tool or an input method does.
class OtherClient {
public:
    explicit OtherClient(const QString& display)
        : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
    {
    }
    ~OtherClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }
    bool grab(KeySym keySym, unsigned modifiers) { return grabKeycode(XKeysymToKeycode(m_display, keySym), modifiers); }
    bool grabKeycode(KeyCode keycode, unsigned modifiers)
    {
        X11ErrorTrap trap(m_display);
        XGrabKey(m_display, keycode, modifiers, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
        return trap.sync();
    }
    KeyCode keycode(KeySym keySym) const { return XKeysymToKeycode(m_display, keySym); }
    // Writes a key's symbols back unchanged; the server still tells every client.
    void rewrite(KeyCode keycode)
    {
        int perKey = 0;
        KeySym* syms = XGetKeyboardMapping(m_display, keycode, 1, &perKey);
        XChangeKeyboardMapping(m_display, keycode, perKey, syms, 1);
        XFree(syms);
        XFlush(m_display);
    }
    void setSymbol(KeyCode keycode, KeySym keySym)
    {
        XChangeKeyboardMapping(m_display, keycode, 1, &keySym, 1);
        XSync(m_display, False);
    }
    KeyCode unusedKeycode() const
    {
        int low = 0, high = 0;
        XDisplayKeycodes(m_display, &low, &high);
        for (int code = high; code >= low; --code) {
            int perKey = 0;
            KeySym* syms = XGetKeyboardMapping(m_display, KeyCode(code), 1, &perKey);
            bool empty = true;
            for (int i = 0; i < perKey; ++i)
                empty = empty && syms[i] == NoSymbol;
            XFree(syms);
            if (empty)
                return KeyCode(code);
        }
        return 0;
    }

private:
    Display* m_display;
};

struct Press {
    const char* name;
    quint16 keyCode;
    quint64 modifierFlags;
    const char* lockKey; // toggled on before pressing, or empty
    const char* keys;    // as xdotool names them
};

void PrintTo(const Press& p, std::ostream* os)
{
    *os << p.name;
}

class X11HotKeysPress : public ::testing::TestWithParam<Press> {};

} // namespace

TEST_P(X11HotKeysPress, FiresOncePerPressOfItsCombination)
{
    const Press& p = GetParam();
    XServer server;
    ASSERT_EQ(server.error(), QString());
    X11HotKeys hotKeys(server.display());
    QStringList fired;
    QObject::connect(&hotKeys, &HotKeys::activated, &hotKeys, [&](const QString& id) { fired.append(id); });
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, p.keyCode, p.modifierFlags));
    ASSERT_TRUE(hotKeys.registerHotKey(kEmpty, 9, ModifierFlag::command));

    if (*p.lockKey) {
        ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(p.lockKey)}));
    }
    // Neither an unregistered combination nor the other hot key's may fire.
    ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+v")}));
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(p.keys)}));
        EXPECT_TRUE(waitUntil([&] { return fired.size() >= press; }, std::chrono::seconds(3)));
    }
    EXPECT_EQ(fired, (QStringList{kShow, kShow}));
}

INSTANTIATE_TEST_SUITE_P(Combinations, X11HotKeysPress,
    ::testing::Values(
        Press{"ShiftControlV", 9, 0x60000, "", "shift+super+v"},
        Press{"CommandF5", 96, ModifierFlag::command, "", "ctrl+F5"},
        Press{"OptionCommandK", 40, 0x180000, "", "ctrl+alt+k"},
        Press{"ShiftCommandBracket", 33, 0x120000, "", "shift+ctrl+bracketleft"},
        Press{"PlainF12", 111, 0, "", "F12"},
        Press{"WithNumLockOn", 9, 0x60000, "Num_Lock", "shift+super+v"},
        Press{"WithCapsLockOn", 9, 0x60000, "Caps_Lock", "shift+super+v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11HotKeys, ShortcutHeldElsewhereIsNotRegistered)
{
    XServer server;
    ASSERT_EQ(server.error(), QString());
    X11HotKeys first(server.display());
    X11HotKeys second(server.display());
    QStringList fired;
    QObject::connect(&first, &HotKeys::activated, &first, [&](const QString& id) { fired.append("first " + id); });
    QObject::connect(&second, &HotKeys::activated, &second, [&](const QString& id) { fired.append("second " + id); });

    ASSERT_TRUE(first.registerHotKey(kShow, 9, 0x60000));
    EXPECT_FALSE(second.registerHotKey(kShow, 9, 0x60000));
    EXPECT_TRUE(second.registeredIds().isEmpty());

    // Another client holds only the Num Lock variant of Option+X: the
    // registration fails and gives back the variants it did get.
    OtherClient other(server.display());
    ASSERT_TRUE(other.grab(XK_x, Mod1Mask | Mod2Mask));
    EXPECT_FALSE(second.registerHotKey(kEmpty, 7, ModifierFlag::option));
    OtherClient third(server.display());
    EXPECT_TRUE(third.grab(XK_x, Mod1Mask));

    // Once released, the shortcut is free for the other instance.
    first.unregisterHotKey(kShow);
    EXPECT_TRUE(second.registerHotKey(kShow, 9, 0x60000));
    ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift+super+v")}));
    EXPECT_TRUE(waitUntil([&] { return !fired.isEmpty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(fired, QStringList{"second " + kShow});
}

// The first synthetic key of a session, and every keymap change another
// program makes, announce a new keyboard mapping while the user may be in the
// middle of pressing a hot key: the grab must be in place throughout.
TEST(X11HotKeys, EveryPressFiresWhileTheKeyboardMappingIsRewritten)
{
    XServer server;
    ASSERT_EQ(server.error(), QString());
    X11HotKeys hotKeys(server.display());
    int fired = 0;
    QObject::connect(&hotKeys, &HotKeys::activated, &hotKeys, [&] { ++fired; });
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 111, 0)); // F12
    OtherClient editor(server.display());
    ASSERT_TRUE(editor.isOpen());

    constexpr int presses = 40;
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")};
    for (int i = 0; i < presses; ++i)
        arguments << QStringLiteral("F12");
    QProcess& typist = server.start(QStringLiteral("xdotool"), arguments).process;
    const KeyCode unrelated = editor.keycode(XK_z);
    QElapsedTimer timer;
    timer.start();
    // Our event loop reads each change between the presses, as it does when no test drives it.
    while (typist.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
        editor.rewrite(unrelated);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    ASSERT_EQ(typist.state(), QProcess::NotRunning);
    ASSERT_EQ(typist.exitCode(), 0);
    waitUntil([&] { return fired >= presses; }, std::chrono::seconds(3));
    EXPECT_EQ(fired, presses);
}

TEST(X11HotKeys, FollowsItsKeyToAnotherKeycode)
{
    XServer server;
    ASSERT_EQ(server.error(), QString());
    X11HotKeys hotKeys(server.display());
    int fired = 0;
    QObject::connect(&hotKeys, &HotKeys::activated, &hotKeys, [&] { ++fired; });
    ASSERT_TRUE(hotKeys.registerHotKey(kShow, 111, 0)); // F12
    OtherClient editor(server.display());
    ASSERT_TRUE(editor.isOpen());
    const KeyCode before = editor.keycode(XK_F12);
    const KeyCode after = editor.unusedKeycode();
    ASSERT_NE(after, 0);

    editor.setSymbol(after, XK_F12);
    editor.setSymbol(before, NoSymbol);
    // xdotool finds F12 at its new place; our grab follows once the change is read.
    ASSERT_TRUE(waitUntil([&] {
        return server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F12")})
            && waitUntil([&] { return fired > 0; }, std::chrono::milliseconds(200));
    }));
    // The old keycode, which types nothing now, is free again.
    OtherClient other(server.display());
    EXPECT_TRUE(other.grabKeycode(before, 0));
    ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F12")}));
    EXPECT_TRUE(waitUntil([&] { return fired == 2; }, std::chrono::seconds(3)));
    EXPECT_FALSE(other.grab(XK_F12, 0));
}
