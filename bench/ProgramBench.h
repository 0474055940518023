#pragma once

#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarnwick::bench {

// What a benchmark of the built program runs in: a throw-away HOME, a
// private X server with jwm (whose tray hosts the icon, as a desktop's
// would), a session bus of its own, and another application's window in
// front. Nothing reaches the machine's display, bus or files.
class ProgramBench {
public:
    // Makes the application object, once the environment is private.
    ProgramBench(int& argc, char** argv, const QString& name);
    ~ProgramBench();
    ProgramBench(const ProgramBench&) = delete;
    ProgramBench& operator=(const ProgramBench&) = delete;

    // Starts the server, window manager, bus and front window. When the
    // benchmark cannot run, says why and gives the exit code (0 for a skip).
    std::optional<int> setUp();

    QString root() const { return m_root.path(); }
    // The program's environment: the private display and bus, no capture sound.
    QProcessEnvironment programEnvironment() const;

    // Starts the program and waits for its capture-ready log line; the time
    // that took in milliseconds, or -1 (with the log printed) when it did not get ready.
    static double startProgram(QProcess& program, const QProcessEnvironment& environment);
    // SIGTERM, then a kill if it does not end.
    static void stopProgram(QProcess& program);

private:
    QTemporaryDir m_root;
    std::optional<QCoreApplication> m_app;
    std::unique_ptr<test::PrivateBus> m_bus;
    QProcess m_window;
};

} // namespace tarnwick::bench
