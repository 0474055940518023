#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// A program started on the test's X server, with what it printed so far.
class Client {
public:
    QProcess process;
    // Standard output, line by line, as far as it has arrived.
    QStringList lines();
    // Waits until a line equal to `line` (or starting with it, with `prefix`) appears.
    std::optional<QString> waitForLine(const QString& line, bool prefix = false,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    QByteArray m_output;
};

// A private X server (Xvfb on a display it picks itself), optionally with a
// window manager, and the client programs a test starts on it. Everything is
// ended, clients first, when it goes out of scope.
class XServer {
public:
    struct Options {
        bool xtest = true;
        bool windowManager = false;
    };
    explicit XServer(Options options);
    XServer() : XServer(Options{}) {}
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server (or the window manager asked for) did not start.
    QString error() const { return m_error; }
    QString display() const { return m_display; }

    // Environment for client programs: this display, Qt on xcb, no session bus.
    QProcessEnvironment clientEnvironment() const;

    // Starts a client that lives until the server ends (or until stopped).
    Client& start(const QString& program, const QStringList& arguments);
    // Runs a short-lived tool (xdotool, ...) to its end; true on exit code 0.
    bool run(const QString& program, const QStringList& arguments);

private:
    bool startWindowManager();

    Options m_options;
    QString m_display;
    QString m_error;
    QProcess m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
};

// Turns the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace tarnwick::testing
