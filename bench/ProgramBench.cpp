/*
 * Sets up a private desktop for a benchmark and drives the built program in it. The constructor
 * isolates the environment, setUp() starts the display, window manager, bus and front window, and
 * programEnvironment() passes display and bus on to the program. Call them in that order: the bus
 * does not exist before setUp(). startProgram() and stopProgram() are static and work on a process
 * the caller owns.
 */
#include "bench/ProgramBench.h"

#include "tests/support/PrivateHome.h"
#include "tests/x11/X11Session.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

#include <signal.h>

namespace tarnwick::bench {

namespace {

// Must match the program's log text exactly: startProgram() takes its appearance as the sign of
// readiness.
const QByteArray readyLine = "Start monitoring pasteboard";

} // namespace

ProgramBench::ProgramBench(int& argc, char** argv, const QString& name)
    : m_root(QDir::tempPath() + QStringLiteral("/tarnwick-%1-XXXXXX").arg(name))
{
    if (!m_root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        std::exit(1);
    }
    testing::usePrivateHome(m_root.path());
    testing::leaveDesktopSession();
    qunsetenv("DISPLAY");
    // QCoreApplication keeps a reference to argc, so the constructor takes it by reference and the
    // caller's variable must outlive this object.
    m_app.emplace(argc, argv);
}

ProgramBench::~ProgramBench()
{
    // The window's process is a client of the X server, so it ends before the server stops.
    if (m_window.state() != QProcess::NotRunning) {
        m_window.kill();
        m_window.waitForFinished(2000);
    }
    m_bus.reset();
    X11Session::instance().stop();
}

std::optional<int> ProgramBench::setUp()
{
    const QString name = QCoreApplication::applicationName();
    if (!X11Session::xvfbInstalled()) {
        std::printf("%s: Xvfb is not installed, skipped\n", qPrintable(name));
        return 0;
    }
    X11Session& session = X11Session::instance();
    if (!session.start()) {
        std::fprintf(stderr, "%s: cannot start Xvfb\n", qPrintable(name));
        return 1;
    }
    // jwm's dock hosts the icon, as a desktop's tray would.
    if (!session.startWindowManager(X11Session::Tray::dock))
        std::printf("(no jwm: the program runs without a tray)\n");
    m_bus = std::make_unique<test::PrivateBus>();
    if (!m_bus->error().isEmpty()) {
        std::fprintf(stderr, "%s: no private bus: %s\n", qPrintable(name), qPrintable(m_bus->error()));
        return 1;
    }
    m_window.start(X11Session::clientPath(), {QStringLiteral("window"), QStringLiteral("editor"), QStringLiteral("Editor")});
    // The client's first output line is its window id, and --sync waits until that window is
    // active. If the client does not start or prints nothing in time, set-up still succeeds,
    // without a front window.
    if (m_window.waitForStarted(2000) && m_window.waitForReadyRead(5000)) {
        const QString id = QString::fromLatin1(m_window.readLine().trimmed());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    }
    return std::nullopt;
}

QProcessEnvironment ProgramBench::programEnvironment() const
{
    QProcessEnvironment environment = m_bus->environment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Named like the setting; no such sound, so captures stay silent.
    environment.insert(QStringLiteral("soundEffectName"), QStringLiteral("none"));
    return environment;
}

double ProgramBench::startProgram(QProcess& program, const QProcessEnvironment& environment)
{
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(TARNWICK_PROGRAM), {});
    // The search covers the whole log so far, so a line split over two reads is still found. A
    // silent second ends the wait only if the process has ended too; otherwise it goes on for up
    // to 30 s.
    while (!log.contains(readyLine) && timer.elapsed() < 30'000) {
        if (!program.waitForReadyRead(1000) && program.state() == QProcess::NotRunning)
            break;
        log += program.readAll();
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!log.contains(readyLine)) {
        std::fprintf(stderr, "the program did not get ready:\n%s\n", log.constData());
        stopProgram(program);
        return -1;
    }
    return elapsed;
}

void ProgramBench::stopProgram(QProcess& program)
{
    // This check also guards the signal: a process that is not running has id 0, and kill() with 0
    // would signal the benchmark's own process group.
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    // Together the two waits last at most about 12 s.
    if (!program.waitForFinished(10'000)) {
        program.kill();
        program.waitForFinished(2000);
    }
}

} // namespace tarnwick::bench
