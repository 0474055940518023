/*
 * Posts a paste through X11KeySynth on a private X server and checks that the text arrives in the
 * window that had focus earlier, not in the one that has it now. The probe clients report focus,
 * text and key events as lines on standard output, and the tests wait for those lines in place of
 * fixed pauses. The paste cases vary the window manager, the Dvorak setting, a held Shift and a
 * following Return. The last test covers displays where posting must be refused.
 */
#include "platform/KeyMapping.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11KeySynth.h"
#include "tests/x11keys/XServer.h"

#include <gtest/gtest.h>

// After gtest: X.h defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>

using namespace tarnwick;
using tarnwick::testing::Client;
using tarnwick::testing::waitUntil;
using tarnwick::testing::XServer;

namespace {

const QString kProbe = QStringLiteral(TARNWICK_X11KEYS_PROBE);
const QString kClipboardText = QStringLiteral("pasted through the key table");

// Each call opens its own connection, so it sees the server's current state. A display that cannot
// be opened counts as not owned.
bool clipboardOwned(const QString& display)
{
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False)) != None;
    XCloseDisplay(dpy);
    return owned;
}

struct Paste {
    const char* name;
    bool windowManager;
    bool dvorakSetting;
    bool shiftHeld; // the user still holds Shift when the paste is posted
    bool pressReturn;
};

void PrintTo(const Paste& p, std::ostream* os)
{
    *os << p.name;
}

class X11KeySynthPaste : public ::testing::TestWithParam<Paste> {};

} // namespace

TEST_P(X11KeySynthPaste, LandsInTheWindowThatWasInFront)
{
    const Paste& p = GetParam();
    XServer server({.xtest = true, .windowManager = p.windowManager});
    ASSERT_EQ(server.error(), QString());

    Client& clipboard = server.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    clipboard.process.write(kClipboardText.toUtf8());
    clipboard.process.closeWriteChannel();
    // xclip reads its input to the end before it takes the selection; pasting earlier would find
    // no clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboardOwned(server.display()); }));

    Client& target = server.start(kProbe, {QStringLiteral("target")});
    const auto window = target.waitForLine(QStringLiteral("window "), true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(target.waitForLine(QStringLiteral("active")));
    // The panel stands in: another window takes focus away from the target.
    Client& other = server.start(kProbe, {QStringLiteral("other")});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("active")));
    // Lines are compared whole, so "inactive" cannot pass for "active". Only after this line has
    // the target really lost focus.
    ASSERT_TRUE(target.waitForLine(QStringLiteral("inactive")));

    if (p.shiftHeld) {
        ASSERT_TRUE(server.run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift")}));
    }

    X11KeySynth synth(server.display());
    PasteOptions options;
    // Takes the second word: "window 4194307" gives 4194307. Text that is not a number gives 0,
    // which the check below rejects.
    options.targetWindow = window->section(QLatin1Char(' '), 1).toULongLong();
    options.dvorakLayout = p.dvorakSetting;
    options.heldModifierFlags = p.shiftHeld ? ModifierFlag::shift : 0;
    options.pressReturn = p.pressReturn;
    options.focusWait = std::chrono::seconds(3); // generous, so a busy machine does not fail the test
    ASSERT_NE(options.targetWindow, 0u);
    EXPECT_TRUE(synth.postPaste(options));

    EXPECT_TRUE(target.waitForLine(QStringLiteral("text ") + kClipboardText));
    if (p.pressReturn) {
        EXPECT_TRUE(target.waitForLine(QStringLiteral("return")));
    }
    target.process.terminate();
    // On exit the target reports its final text, so a stray character typed after the paste would
    // show here.
    EXPECT_TRUE(target.waitForLine(QStringLiteral("exit ") + kClipboardText));
    // A zero timeout looks once at what has been printed so far.
    EXPECT_FALSE(other.waitForLine(QStringLiteral("text "), true, std::chrono::milliseconds(0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, X11KeySynthPaste,
    ::testing::Values(
        Paste{"FocusThroughWindowManager", true, false, false, false},
        Paste{"DvorakSetting", true, true, false, false},
        Paste{"ShiftStillHeld", true, false, true, false},
        Paste{"ReturnAfterPaste", true, false, false, true},
        Paste{"FocusWithoutWindowManager", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11Accessibility, TrustedOnlyWhereXTestWorks)
{
    {
        XServer server;
        ASSERT_EQ(server.error(), QString());
        EXPECT_TRUE(X11Accessibility(server.display()).isTrusted());
    }
    {
        XServer server({.xtest = false});
        ASSERT_EQ(server.error(), QString());
        EXPECT_FALSE(X11Accessibility(server.display()).isTrusted());
        PasteOptions options;
        EXPECT_FALSE(X11KeySynth(server.display()).postPaste(options));
    }
    // No display at all (a Wayland session without XWayland).
    qunsetenv("DISPLAY");
    // Kept at the end, because DISPLAY stays unset for the rest of the process.
    EXPECT_FALSE(X11Accessibility().isTrusted());
    PasteOptions options;
    EXPECT_FALSE(X11KeySynth().postPaste(options));
}
