/*
 * Runs the processes behind the end-to-end tests: the X server and window manager as forked
 * children, and short-lived programs through QProcess. The server has to start first, since that
 * sets the DISPLAY which later children inherit. A positive pid in the singleton stands for a
 * started child, and stopping one puts it back to zero. Readiness is observed rather than assumed:
 * the server reports its display number through a pipe, and the window manager is polled for on
 * the root window.
 */
#include "tests/x11/X11Session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Returns the child's pid, or -1 if fork fails. A failed exec is not reported here: the child just
// exits with 127, so callers have to watch for a sign that the program is up.
pid_t spawn(const QString& program, const QStringList& arguments, int keepFd = -1)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // The pointers refer into storage, so that is filled completely first. Both are built before
    // fork, which leaves the child nothing to allocate before exec.
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // Descriptors survive exec, so the child would otherwise keep this process's pipes and
        // connections open. Only keepFd, if given, is passed on.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                ::close(fd);
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    return pid;
}

// Allows about one second (100 waits of 10 ms) after SIGTERM before SIGKILL, and reaps the child
// either way. The pid is zeroed through the reference, which makes a repeated call do nothing.
void terminate(pid_t& pid)
{
    // kill() gives zero and negative pids a wider meaning: 0 is the caller's whole process group
    // and -1 nearly every process it may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// The window manager has set itself up; with a dock, its tray also owns
// the system-tray selection, so a tray icon shown from now on docks at once.
bool windowManagerRuns(X11Session::Tray tray)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    // A missing property comes back with type None even though the request itself succeeds.
    bool found = type != None && count > 0;
    if (data)
        XFree(data);
    if (found && tray == X11Session::Tray::dock) {
        // The selection is named per screen, for example _NET_SYSTEM_TRAY_S0 for screen 0.
        const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
        found = XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
    }
    XCloseDisplay(display);
    return found;
}

} // namespace

X11Session& X11Session::instance()
{
    static X11Session session;
    return session;
}

bool X11Session::xvfbInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

QString X11Session::clientPath()
{
    return QStringLiteral(TARNWICK_X11_CLIENT);
}

bool X11Session::start()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // With -displayfd the server picks a free display and writes its number to this descriptor
    // once it accepts connections.
    m_server = spawn(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                     {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                     fds[1]);
    ::close(fds[1]);
    QByteArray number;
    pollfd wait{fds[0], POLLIN, 0};
    const QDeadlineTimer deadline(10000);
    // The newline marks a complete number: "12\n" may arrive as "1" and then "2\n", so one read is
    // not enough.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        if (::poll(&wait, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[16];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Our write end is closed by now, so a server that dies early gives end of file here
        // instead of using up the ten seconds.
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        terminate(m_server);
        return false;
    }
    // The number loses its newline, so "12\n" becomes ":12".
    qputenv("DISPLAY", ":" + number.trimmed());
    return true;
}

bool X11Session::startWindowManager(Tray tray)
{
    if (m_windowManager > 0 && m_tray == tray)
        return true;
    // Also removes the old check property, without which the wait below could take the previous
    // window manager for the new one.
    stopWindowManager();
    const QString jwm = QStandardPaths::findExecutable(QStringLiteral("jwm"));
    if (jwm.isEmpty())
        return false;
    const QString root = qEnvironmentVariable("TARNWICK_TEST_ROOT", QDir::tempPath());
    // The process id in the name keeps test processes that run at the same time from sharing a
    // configuration.
    m_configPath = QDir(root).filePath(QStringLiteral("jwmrc-%1").arg(QCoreApplication::applicationPid()));
    QFile config(m_configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Click to focus: where the pointer happens to rest must not move focus.
    config.write("<?xml version=\"1.0\"?>\n<JWM>\n<FocusModel>click</FocusModel>\n");
    if (tray == Tray::dock) {
        // A known background, so tests can tell a lit icon from a dimmed one.
        config.write("<Tray x=\"0\" y=\"-1\" height=\"32\"><Dock/></Tray>\n"
                     "<TrayStyle><Background>#000000</Background></TrayStyle>\n");
    }
    config.write("</JWM>\n");
    // Closing writes out the buffered text before jwm reads the file.
    config.close();
    m_tray = tray;
    m_windowManager = spawn(jwm, {QStringLiteral("-f"), m_configPath});
    const QDeadlineTimer deadline(5000);
    while (!windowManagerRuns(tray)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void X11Session::stopWindowManager()
{
    if (m_windowManager <= 0)
        return;
    terminate(m_windowManager);
    // jwm leaves its check property behind; the next one is up only once it
    // has set its own.
    if (Display* display = XOpenDisplay(nullptr)) {
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
        XCloseDisplay(display);
    }
}

void X11Session::stop()
{
    // The window manager goes first, while the server it is connected to still runs.
    terminate(m_windowManager);
    terminate(m_server);
    if (!m_configPath.isEmpty())
        QFile::remove(m_configPath);
}

// The condition is tested at least once, even with a zero timeout. Passing one that is never true
// handles events for the whole time.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Failure to start, a timeout and a crash all give exit code -1; the first two also return no
// output.
ProcessResult runProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                         std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(2000))
        return {};
    if (!input.isNull())
        process.write(input);
    // The channel closes once pending input is written, so a program that reads stdin to its end
    // can finish. This happens without input too.
    process.closeWriteChannel();
    QByteArray output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { output += process.readAllStandardOutput(); });
    const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // Collects whatever is still buffered after the last read signal.
    output += process.readAllStandardOutput();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

bool copyWithXclip(const QByteArray& data, const QString& target)
{
    const ProcessResult result = runProgram(QStringLiteral("xclip"),
                                            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             target, QStringLiteral("-i")},
                                            data);
    // The xclip started here exits while a background copy of it stays to serve the data, so
    // success does not mean the clipboard has been given up.
    return result.exitCode == 0;
}
