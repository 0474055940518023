/*
 * Checks which application the workspace reports as frontmost while windows of other processes
 * gain and lose focus on the private X server. The fixture installs a desktop entry and icon for
 * one window class only, so both the looked-up name and the fallback to the bare class are
 * covered. Windows come from the helper client and xdotool moves the focus, with or without a
 * window manager. Each switch is followed by a wait that turns the event loop, since the workspace
 * learns of it through X events.
 */
#include "platform/linux/X11Workspace.h"
#include "tests/x11/X11Session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

QString dataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

// A window of another process, with the window class it is known by.
struct Client {
    std::unique_ptr<QProcess> process;
    // The X window id in decimal, as the client prints it and xdotool takes it.
    QString window;
    qint64 pid = 0;
};

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::instance().running())
            GTEST_SKIP() << "Xvfb is not installed";
        // Written before any test creates its workspace. The file name supplies the identifier
        // org.example.Alpha, and StartupWMClass ties it to windows of class AlphaClass.
        const QString applications = dataHome() + QStringLiteral("/applications");
        QDir().mkpath(applications);
        QFile entry(applications + QStringLiteral("/org.example.Alpha.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Alpha Editor\nExec=alpha\nIcon=tarnwick-test-alpha\n"
                    "StartupWMClass=AlphaClass\n");
        entry.close();
        // The icon, where the icon theme keeps applications' icons.
        const QString icons = dataHome() + QStringLiteral("/icons/hicolor/48x48/apps");
        QDir().mkpath(icons);
        // Size and file name have to match the 48x48 theme folder and the entry's Icon key for the
        // lookup to find it.
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        ASSERT_TRUE(icon.save(icons + QStringLiteral("/tarnwick-test-alpha.png")));
    }

    void TearDown() override
    {
        // The server is shared by the whole process, so a window manager left running would break
        // the test that expects none.
        X11Session::instance().stopWindowManager();
        for (Client& client : clients) {
            client.process->kill();
            client.process->waitForFinished(1000);
        }
    }

    // Returns once the window is mapped: the client prints its id only after XSync. The checks are
    // EXPECT because ASSERT needs a function that returns void.
    Client& startWindow(const char* instance, const char* windowClass)
    {
        Client& client = clients.emplace_back();
        client.process = std::make_unique<QProcess>();
        client.process->start(X11Session::clientPath(),
                              {QStringLiteral("window"), QString::fromLatin1(instance), QString::fromLatin1(windowClass)});
        EXPECT_TRUE(client.process->waitForStarted(2000));
        EXPECT_TRUE(waitUntil([&] { return client.process->canReadLine(); }));
        client.window = QString::fromLatin1(client.process->readLine().trimmed());
        client.pid = client.process->processId();
        return client;
    }

    // Asks the window manager to activate the window, so one must be running. --sync makes xdotool
    // wait for the switch, while runProgram keeps our own event loop answering.
    static void activate(const QString& window)
    {
        EXPECT_EQ(runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}).exitCode, 0);
    }

    // Sets the X input focus directly, which works without a window manager.
    static void focus(const QString& window)
    {
        EXPECT_EQ(runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    }

    // False as well when no application is frontmost.
    static bool frontmostIs(const Workspace& workspace, const QString& bundleIdentifier)
    {
        const auto app = workspace.frontmostApplication();
        return app && app->bundleIdentifier == bundleIdentifier;
    }

    std::deque<Client> clients; // references stay valid as clients are added
};

} // namespace

TEST_F(X11WorkspaceTest, ActiveWindowNamesItsApplicationAndSwitchesTellTheOneLeft)
{
    ASSERT_TRUE(X11Session::instance().startWindowManager());
    // Created before either window exists, so both have to be noticed as they appear.
    X11Workspace workspace;
    const Client& alpha = startWindow("alpha", "AlphaClass");
    const Client& beta = startWindow("beta", "BetaClass");

    activate(alpha.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("org.example.Alpha")); }));
    const RunningApplication front = *workspace.frontmostApplication();
    EXPECT_EQ(front.localizedName, QStringLiteral("Alpha Editor"));
    EXPECT_EQ(front.bundlePath, dataHome() + QStringLiteral("/applications/org.example.Alpha.desktop"));
    EXPECT_EQ(front.processIdentifier, alpha.pid);
    // The bytes must decode as a PNG, which shows that an icon was found for the entry's path.
    EXPECT_TRUE(QImage::fromData(workspace.iconForFile(front.bundlePath), "PNG").width() > 0);

    // Connected only after Alpha is in front, so its own arrival is not recorded.
    QStringList seen;
    QObject::connect(&workspace, &Workspace::frontmostApplicationWillChange, &workspace,
                     [&](const std::optional<RunningApplication>& leaving) {
                         // Asked inside the signal on purpose: the application being left must
                         // still be the current one at that moment.
                         const auto now = workspace.frontmostApplication();
                         seen.append(QStringLiteral("will:%1/%2").arg(leaving ? leaving->bundleIdentifier : QStringLiteral("none"),
                                                                       now ? now->bundleIdentifier : QStringLiteral("none")));
                     });
    QObject::connect(&workspace, &Workspace::frontmostApplicationDidChange, &workspace,
                     [&](const RunningApplication& current) { seen.append(QStringLiteral("did:") + current.bundleIdentifier); });

    // One of our own windows does not count.
    QWidget own;
    own.setWindowTitle(QStringLiteral("own"));
    own.resize(100, 50);
    own.show();
    // A widget has no window handle until its native window is created, and it should be on screen
    // before it is activated.
    ASSERT_TRUE(waitUntil([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    activate(QString::number(own.winId()));
    // Waits the full 300 ms, giving an unwanted switch time to show up.
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(frontmostIs(workspace, QStringLiteral("org.example.Alpha")));
    EXPECT_TRUE(seen.isEmpty());

    // Without a desktop entry the window class names the application.
    activate(beta.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("BetaClass")); }));
    // One pair of signals for the whole detour: our own window was active in between, yet the
    // application left is still Alpha.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("will:org.example.Alpha/org.example.Alpha"), QStringLiteral("did:BetaClass")}));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, beta.pid);

    QStringList running;
    for (const RunningApplication& app : workspace.runningApplications())
        running.append(app.bundleIdentifier);
    // Sorted so that the check does not depend on listing order; the capital B comes before the
    // small o. Our own process, whose window is still open, must not be listed.
    running.sort();
    EXPECT_EQ(running, (QStringList{QStringLiteral("BetaClass"), QStringLiteral("org.example.Alpha")}));
}

TEST_F(X11WorkspaceTest, WithoutWindowManagerTheInputFocusDecides)
{
    // Here both windows exist before the workspace does, so it has to find them rather than see
    // them appear.
    const Client& alpha = startWindow("alpha", "AlphaClass");
    const Client& beta = startWindow("beta", "BetaClass");
    X11Workspace workspace;
    focus(alpha.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("org.example.Alpha")); }, 3s));

    // Stays empty unless the signal arrives with an application, so the assertion further down
    // covers both and guards the access to its identifier.
    std::optional<RunningApplication> left;
    QObject::connect(&workspace, &Workspace::frontmostApplicationWillChange, &workspace,
                     [&](const std::optional<RunningApplication>& leaving) { left = leaving; });
    focus(beta.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("BetaClass")); }, 3s));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->bundleIdentifier, QStringLiteral("org.example.Alpha"));

    // A window that appears later is followed too, and back again.
    const Client& gamma = startWindow("gamma", "GammaClass");
    // Gamma opened after the workspace was created, and its class has no desktop entry, so the
    // class itself is the identifier.
    focus(gamma.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("GammaClass")); }, 3s));
    // Returning to the first window shows that it is still followed after two others have had the
    // focus.
    focus(alpha.window);
    ASSERT_TRUE(waitUntil([&] { return frontmostIs(workspace, QStringLiteral("org.example.Alpha")); }, 3s));
}
