/*
 * Starts a dbus-daemon as a child process, learns its address from the first line it prints, and
 * lets this process and child programs talk over it. If the start fails, the error text is set and
 * the address stays empty, so callers look at error() before connecting. Waiting for programs and
 * replies goes through spinUntil instead of blocking, so that objects living in this process can
 * answer meanwhile. Introspection builds on the same call function to list what a service offers.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/SpinUntil.h"

#include <QDBusPendingCall>
#include <QDir>
#include <QXmlStreamReader>
#include <QElapsedTimer>

#include <atomic>

namespace tarnwick::test {

PrivateBus::PrivateBus()
{
    // usePrivateHome sets this variable, so it has to run before the bus is constructed for the
    // socket to land in the test's folder.
    const QString folder = qEnvironmentVariable("TARNWICK_TEST_ROOT", QDir::tempPath());
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // Without --nofork the daemon would detach, and the destructor's terminate would no longer
    // reach it. The address goes to descriptor 1, standard output, which is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + folder});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    QByteArray printed;
    QElapsedTimer timer;
    timer.start();
    // The address may arrive in pieces, so output is gathered until a newline shows that it is
    // complete. The loop also ends after about 5 seconds or when the daemon exits early.
    while (!printed.contains('\n') && timer.elapsed() < 5000 && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(100);
        printed += m_daemon.readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return;
    }
    m_address = QString::fromUtf8(printed.left(printed.indexOf('\n')).trimmed());
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a process-wide table until they are disconnected by name, so
    // this comes before the daemon is stopped.
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QDBusConnection PrivateBus::connect()
{
    // Shared by all instances, because connection names are process-wide and connecting under a
    // name in use would return the old connection, perhaps to another bus.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("tarnwick-test-bus-%1").arg(++counter);
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // Keeps a child from reaching the machine's own buses another way.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

PrivateBus::Result PrivateBus::run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    Result result;
    // On a failed start only the error text is filled in: finished stays false and exitCode stays
    // -1.
    if (!process.waitForStarted(5000)) {
        result.errors = process.errorString();
        return result;
    }
    result.finished = spinUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    // A crashed program, or one killed after the timeout, reports -1. Its output up to then is
    // still collected below.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QDBusMessage PrivateBus::call(const QDBusConnection& client, const QDBusMessage& message)
{
    // Sent asynchronously because the service may live in this very thread; a blocking wait would
    // keep it from ever replying. The call itself expires after 10 seconds.
    QDBusPendingCall pending = client.asyncCall(message, 10000);
    spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

QMap<QString, QStringList> PrivateBus::introspectAll(const QDBusConnection& client, const QString& service)
{
    // Walks the object tree with a queue of paths: each reply adds its child nodes to the end
    // until none are left.
    QMap<QString, QStringList> found;
    QStringList paths{QStringLiteral("/")};
    while (!paths.isEmpty()) {
        const QString path = paths.takeFirst();
        const QDBusMessage reply = call(client,
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // A path that fails gets an entry such as "/a <error>" with the error's name, and the
            // walk goes on with the others.
            found[path + QStringLiteral(" <error>")] << reply.errorName();
            continue;
        }
        QXmlStreamReader xml(reply.arguments().constFirst().toString());
        QString interface, member, kind, in, out;
        int depth = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                const QString tag = xml.name().toString();
                const auto attributes = xml.attributes();
                const QString name = attributes.value(QStringLiteral("name")).toString();
                // Depth 1 is the node that was asked about and depth 2 its direct children. The
                // root needs its own case: "org" below "/" gives "/org", while "example" below
                // "/org" gives "/org/example".
                if (tag == QStringLiteral("node") && depth == 2)
                    paths << (path == QStringLiteral("/") ? path + name : path + QLatin1Char('/') + name);
                else if (tag == QStringLiteral("interface"))
                    interface = name;
                else if (tag == QStringLiteral("method") || tag == QStringLiteral("signal") || tag == QStringLiteral("property")) {
                    kind = tag;
                    member = name;
                    // Cleared for every member, or the argument types of the previous one would
                    // run into this signature.
                    in.clear();
                    out.clear();
                } else if (tag == QStringLiteral("arg")) {
                    const QString type = attributes.value(QStringLiteral("type")).toString();
                    const QString direction = attributes.value(QStringLiteral("direction")).toString();
                    // An argument without a direction counts as input for a method but as output
                    // for a signal.
                    const bool isIn = direction == QStringLiteral("in") || (direction.isEmpty() && kind == QStringLiteral("method"));
                    (isIn ? in : out) += type;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                // Members are recorded at their end tag, when all arguments have been seen. A
                // method with input "s" and output "u" becomes "method Name(s)->(u)". The reader
                // reports an end for self-closing tags too, so members without arguments aren't
                // lost.
                --depth;
                const QString tag = xml.name().toString();
                const QString key = path + QLatin1Char(' ') + interface;
                if (tag == QStringLiteral("method"))
                    found[key] << QStringLiteral("method %1(%2)->(%3)").arg(member, in, out);
                else if (tag == QStringLiteral("signal") || tag == QStringLiteral("property"))
                    found[key] << kind + QLatin1Char(' ') + member;
                else if (tag == QStringLiteral("interface"))
                    found[key]; // an interface without members still shows
            }
        }
    }
    // Makes the lists independent of the order in which the service declares its members.
    for (QStringList& members : found)
        members.sort();
    return found;
}

} // namespace tarnwick::test
