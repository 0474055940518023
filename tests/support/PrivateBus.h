#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tarnwick::test {

// A D-Bus daemon of the test's own (session configuration, socket in the
// test's temporary folder), ended when this goes out of scope. Nothing here
// touches the machine's buses.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon runs.
    QString error() const { return m_error; }
    QString address() const { return m_address; }

    // A new connection of this process to the bus; closed with the bus.
    QDBusConnection connect();

    // For child programs: this bus as their session bus, and no display.
    QProcessEnvironment environment() const;

    struct Result {
        bool finished = false;
        int exitCode = -1;
        QString output;
        QString errors;
    };
    // Runs a program on this bus to its end while the event loop turns, so
    // objects of this process can answer it.
    Result run(const QString& program, const QStringList& arguments,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Everything `service` offers, found by introspection from "/": for each
    // "<path> <interface>", its members as "method Name(in)->(out)",
    // "property Name" or "signal Name". Calls turn the event loop.
    static QMap<QString, QStringList> introspectAll(const QDBusConnection& client, const QString& service);

    // Calls and waits while the event loop turns.
    static QDBusMessage call(const QDBusConnection& client, const QDBusMessage& message);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace tarnwick::test
