/*
 * Runs a private Xvfb for a test, along with the client programs that connect to it. The
 * constructor starts the server, learns its display number and, if asked, brings up a window
 * manager; a failure is left in m_error, so callers check error() before anything else. start()
 * keeps a client running until the destructor, while run() waits for a short command to end.
 * waitUntil() is the common wait: it keeps this process's events flowing while a condition is
 * polled, and the line reading in Client is built on it.
 */
#include "tests/x11keys/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarnwick::testing {

namespace {

QString testRoot()
{
    return qEnvironmentVariable("TARNWICK_TEST_ROOT", QDir::tempPath());
}

// A window manager that follows the EWMH convention puts this property on the root window.
// XGetWindowProperty reports Success for a missing property too, so the item count decides.
bool windowManagerRuns(const QString& display)
{
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success
        && count == 1;
    if (data)
        XFree(data);
    XCloseDisplay(dpy);
    return found;
}

} // namespace

XServer::XServer(Options options)
    : m_options(options)
{
    // Our own clients must never find a cookie of the user's session.
    qputenv("XAUTHORITY", QFile::encodeName(testRoot() + QStringLiteral("/no-xauthority")));

    // With -displayfd 1 the server picks a free display and writes its number to standard output,
    // so servers running side by side do not collide. -noreset keeps its state when the last
    // client disconnects, as the short-lived connections here often do.
    QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("1024x768x24")};
    if (!options.xtest)
        arguments << QStringLiteral("-extension") << QStringLiteral("XTEST");
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"), arguments);
    if (!m_server.waitForStarted(3000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // The newline marks the number as complete; without it, "12" could be read as "1". The loop
    // also ends if the server exits early.
    while (!number.contains('\n') && timer.elapsed() < 5000 && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (options.windowManager && !startWindowManager())
        m_error = QStringLiteral("the window manager did not start");
}

XServer::~XServer()
{
    // Clients go first, while their server is still up.
    for (auto& client : m_clients) {
        client->process.kill();
        client->process.waitForFinished(2000);
    }
    m_clients.clear();
    if (m_server.state() != QProcess::NotRunning) {
        // A polite end lets the server remove its lock file and socket; kill is the fallback after
        // three seconds.
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}

QProcessEnvironment XServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XAUTHORITY"), testRoot() + QStringLiteral("/no-xauthority"));
    // A bus address that leads nowhere: no client may reach or start a session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + testRoot() + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    return env;
}

// The reference stays valid until the destructor, as the client is held by pointer. A program that
// fails to start is not reported here and shows in the caller's later waits.
Client& XServer::start(const QString& program, const QStringList& arguments)
{
    auto client = std::make_unique<Client>();
    client->process.setProcessEnvironment(clientEnvironment());
    client->process.setProcessChannelMode(QProcess::SeparateChannels);
    client->process.start(program, arguments);
    client->process.waitForStarted(3000);
    m_clients.push_back(std::move(client));
    return *m_clients.back();
}

// Blocks without running our event loop, so events the command causes for this process are handled
// in a later waitUntil(). A timeout, a crash and a nonzero exit code all give false.
bool XServer::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(program, arguments);
    return process.waitForFinished(3000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool XServer::startWindowManager()
{
    const QString config = testRoot() + QStringLiteral("/jwmrc");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Click to focus: where the pointer happens to rest must not move focus.
    file.write("<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n");
    // Closed before jwm starts, so the configuration is on disk when it is read.
    file.close();
    start(QStringLiteral("jwm"), {QStringLiteral("-f"), config});
    return waitUntil([&] { return windowManagerRuns(m_display); });
}

// The condition is tested before the clock, so a zero timeout still checks once. Events are
// processed between checks, which lets queued signals change what the condition looks at.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// Returns everything printed since the start, not just what is new. For "window 5\nact" the result
// is "window 5"; "act" stays in m_output until its newline arrives.
QStringList Client::lines()
{
    m_output += process.readAllStandardOutput();
    QStringList result = QString::fromUtf8(m_output).split(QLatin1Char('\n'));
    result.removeLast(); // an unfinished line, or the empty rest after the last newline
    return result;
}

// Lines are not used up: one printed before the call matches at once, and so does a second wait
// for the same line. The result is empty on timeout.
std::optional<QString> Client::waitForLine(const QString& line, bool prefix, std::chrono::milliseconds timeout)
{
    std::optional<QString> found;
    waitUntil([&] {
        for (const QString& l : lines())
            if (prefix ? l.startsWith(line) : l == line) {
                found = l;
                return true;
            }
        return false;
    }, timeout);
    return found;
}

} // namespace tarnwick::testing
