// Test entry point: every test process gets its own throw-away HOME and XDG
// folders, so no test reads or writes the user's own files.
#include "platform/Logger.h"
#include "tests/support/PrivateHome.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tarnwick-test-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        return 1;
    }
    tarnwick::testing::usePrivateHome(root.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("JOURNAL_STREAM");
    tarnwick::Logger::setPrintLevel(tarnwick::LogLevel::Error);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    return RUN_ALL_TESTS();
}
