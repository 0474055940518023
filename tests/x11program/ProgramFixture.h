#pragma once

#include "tests/support/PrivateBus.h"
#include "tests/x11/X11Session.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>

namespace tarnwick::test {

// The built program on a private X server with jwm and a private session
// bus; its data lives in the test's own XDG folders. Another application's
// window is in front. jwm shows no tray unless windowManagerTray() asks.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual X11Session::Tray windowManagerTray() const { return X11Session::Tray::none; }

    QProcessEnvironment programEnvironment() const;
    // Starts the program; it runs until stop().
    void start(const QStringList& arguments = {});
    // SIGTERM, and the exit code (-1 when it did not end in time or crashed).
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool ownsBusName();
    // Copies text to the clipboard as another program; false when xclip failed.
    bool copy(const QByteArray& text);
    // The texts the database holds, newest first, through the sqlite3 tool.
    QStringList storedTexts();
    QString sqlite(const QString& statement);
    bool waitForText(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Calls a method of the program's bus object; false when it did not answer.
    bool callIntent(const QString& method);
    QString databasePath() const;
    QByteArray programLog() const { return m_log; }
    qint64 programPid() const { return program ? program->processId() : 0; }
    // Runs xdotool with these arguments; false when it failed.
    bool xdotool(const QStringList& arguments);

    std::unique_ptr<PrivateBus> bus;
    QDBusConnection client{QString()};
    std::unique_ptr<QProcess> program;
    std::deque<std::unique_ptr<QProcess>> helpers;
    QByteArray m_log;
};

} // namespace tarnwick::test
