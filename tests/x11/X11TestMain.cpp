// Entry point of the end-to-end tests: a throw-away HOME and XDG folders as
// for every test process, plus a private X server of its own. Nothing here
// reaches the machine's display or session bus.
#include "platform/Logger.h"
#include "tests/support/PrivateHome.h"
#include "tests/x11/X11Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tarnwick-x11-test-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        return 1;
    }
    tarnwick::testing::usePrivateHome(root.path());
    tarnwick::testing::leaveDesktopSession();
    tarnwick::Logger::setPrintLevel(tarnwick::LogLevel::Fault);

    X11Session& session = X11Session::instance();
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing && X11Session::xvfbInstalled()) {
        if (!session.start()) {
            std::fprintf(stderr, "cannot start Xvfb\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qunsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
        result = RUN_ALL_TESTS();
    }
    session.stop();
    return result;
}
