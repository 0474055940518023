// The built program's icon in a real tray host (jwm's dock): it docks, and
// its own menu pauses and resumes monitoring; a tray that comes up after the
// program still gets the icon.
#include "tests/x11program/ProgramFixture.h"
#include "tests/x11program/TrayProbe.h"

using namespace std::chrono_literals;

namespace tarnwick::test {
namespace {

// The artwork is #e8e8e8 on the dock's black: lit, its brightest pixel stands
// about 232 above the background, dimmed to a third about 70.
constexpr int kLitAtLeast = 180;
constexpr int kDimmedAtMost = 110;

const QByteArray kNoTray = "No system tray";

// Waits until a window of the program sits in the tray host's window tree.
TrayProbe::Window waitForDockedIcon(TrayProbe& probe, qint64 pid)
{
    TrayProbe::Window icon = 0;
    waitUntil([&] {
        icon = probe.windowOfProcessUnder(probe.trayOwner(), pid);
        return icon != 0;
    }, 10s);
    return icon;
}

class ProgramTrayTest : public ProgramTest {
protected:
    X11Session::Tray windowManagerTray() const override { return X11Session::Tray::dock; }

    bool waitForContrast(TrayProbe::Window icon, bool lit)
    {
        return waitUntil([&] {
            const int contrast = probe.contrast(icon);
            return lit ? contrast >= kLitAtLeast : contrast >= 0 && contrast <= kDimmedAtMost;
        }, 10s);
    }

    // Opens the icon's menu with a right click, as a user would, and takes
    // its first entry with the keyboard once the menu holds the keyboard.
    void chooseFirstMenuEntry(TrayProbe::Window icon)
    {
        const QPoint centre = probe.geometry(icon).center();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                             QStringLiteral("click"), QStringLiteral("3")}));
        // Mapped is not enough: keys sent before the grab reach the window in front.
        ASSERT_TRUE(waitUntil([&] { return probe.popupOf(programPid()) != 0 && probe.keyboardGrabbedElsewhere(); }, 10s))
            << "the tray menu did not open";
        const QRect menu = probe.geometry(probe.popupOf(programPid()));
        // Off the menu, so no entry is under the pointer, and off the icon,
        // so no tooltip opens over it later.
        const QPoint away(probe.screenSize().width() - 5, 5);
        ASSERT_FALSE(menu.contains(away));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
        ASSERT_TRUE(waitUntil([&] { return probe.popupOf(programPid()) == 0; }, 10s)) << "the tray menu stayed open";
    }

    TrayProbe probe;
};

TEST_F(ProgramTrayTest, IconDocksAndItsMenuPausesAndResumesMonitoring)
{
    ASSERT_TRUE(probe.connected());
    start();
    ASSERT_NE(probe.trayOwner(), 0u);
    const TrayProbe::Window icon = waitForDockedIcon(probe, programPid());
    ASSERT_NE(icon, 0u) << "the icon did not dock\n" << programLog().toStdString();
    EXPECT_EQ(probe.wmClass(icon), (QStringList{"tarnwick", "tarnwick"}));
    ASSERT_TRUE(waitUntil([&] { return programLog().contains("Start monitoring pasteboard"); }, 20s));
    EXPECT_FALSE(programLog().contains(kNoTray)) << programLog().toStdString();
    ASSERT_TRUE(waitForContrast(icon, true)) << "contrast " << probe.contrast(icon);
    ASSERT_TRUE(copy("before pause"));
    ASSERT_TRUE(waitForText(QStringLiteral("before pause")));

    ASSERT_NO_FATAL_FAILURE(chooseFirstMenuEntry(icon));
    ASSERT_TRUE(waitForContrast(icon, false)) << "not dimmed: contrast " << probe.contrast(icon);
    ASSERT_TRUE(copy("while paused"));
    // Ten poll intervals: a running monitor would have recorded it by now.
    waitUntil([] { return false; }, 1s);
    EXPECT_FALSE(storedTexts().contains(QStringLiteral("while paused")));

    ASSERT_NO_FATAL_FAILURE(chooseFirstMenuEntry(icon));
    ASSERT_TRUE(waitForContrast(icon, true)) << "not lit again: contrast " << probe.contrast(icon);
    ASSERT_TRUE(copy("after resume"));
    ASSERT_TRUE(waitForText(QStringLiteral("after resume"))) << programLog().toStdString();
    EXPECT_EQ(storedTexts(), (QStringList{"after resume", "before pause"}));
    EXPECT_EQ(stop(), 0) << programLog().toStdString();
}

TEST_F(ProgramTest, IconDocksInATrayThatComesUpLater)
{
    TrayProbe probe;
    ASSERT_TRUE(probe.connected());
    start();
    ASSERT_TRUE(waitUntil([&] { return programLog().contains("Start monitoring pasteboard"); }, 20s));
    EXPECT_EQ(programLog().count(kNoTray), 1) << programLog().toStdString();

    // As at login, when the panel starts after the program.
    ASSERT_TRUE(X11Session::instance().startWindowManager(X11Session::Tray::dock));
    EXPECT_NE(waitForDockedIcon(probe, programPid()), 0u) << "the icon did not dock";
    EXPECT_EQ(programLog().count(kNoTray), 1);
    EXPECT_EQ(stop(), 0) << programLog().toStdString();
}

} // namespace
} // namespace tarnwick::test
