/*
 * Runs the built program as a separate process and drives it from outside, the way a user and
 * other programs would. SetUp prepares empty data folders, a window manager, a private bus and
 * another application's window in front; start() then launches the program and waits until its bus
 * name is taken. From there tests act through xclip, xdotool and bus calls, and read the results
 * from the database file with sqlite3. The bus connection `client` serves both the readiness check
 * and the intent calls, and m_log gathers the program's output for failure messages. TearDown ends
 * whatever still runs.
 */
#include "tests/x11program/ProgramFixture.h"

#include "app/IntentHandler.h"
#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <signal.h>

namespace tarnwick::test {

// A skip or a failed assertion in here keeps the test body from running, but TearDown still
// follows, so it has to cope with members that were never set.
void ProgramTest::SetUp()
{
    if (!X11Session::instance().running())
        GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "xclip or sqlite3 is not installed";
    // Every test meets a program that never ran, also when one binary runs
    // several tests (or one test again).
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        // With an unset variable the path would become "/tarnwick" at the root of the file system,
        // so such a variable is passed over.
        if (qEnvironmentVariableIsSet(folder))
            QDir(qEnvironmentVariable(folder) + QStringLiteral("/tarnwick")).removeRecursively();
    }
    ASSERT_TRUE(X11Session::instance().startWindowManager(windowManagerTray()));
    bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus->error().isEmpty()) << bus->error().toStdString();
    client = bus->connect();
    ASSERT_TRUE(client.isConnected());

    auto& window = helpers.emplace_back(std::make_unique<QProcess>());
    window->start(X11Session::clientPath(), {QStringLiteral("window"), QStringLiteral("alpha"), QStringLiteral("AlphaClass")});
    ASSERT_TRUE(window->waitForStarted(2000));
    // The helper prints its window id as one line. Waiting for the complete line keeps readLine()
    // from returning only part of the number.
    ASSERT_TRUE(waitUntil([&] { return window->canReadLine(); }));
    const QString id = QString::fromLatin1(window->readLine().trimmed());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}));
}

void ProgramTest::TearDown()
{
    // Reached with a live program when a test failed before stop() or stop() timed out. It must be
    // gone before the fixture's members are destroyed, since its read handler appends to m_log.
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished(3000);
    }
    for (auto& helper : helpers) {
        helper->kill();
        helper->waitForFinished(1000);
    }
    // SetUp also skips when there is no X session, and then there is no window manager to stop.
    if (X11Session::instance().running())
        X11Session::instance().stopWindowManager();
}

QProcessEnvironment ProgramTest::programEnvironment() const
{
    QProcessEnvironment env = bus->environment();
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Named like the setting: a quick poll keeps the test short.
    env.insert(QStringLiteral("monitorPasteboardInterval"), QStringLiteral("0.1"));
    // In a build with AddressSanitizer, a leak report at exit would change the exit code that
    // stop() returns.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // systemd sets this for processes whose output goes to the journal. The program's output goes
    // to our pipe, so an inherited value would be wrong for it.
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    return env;
}

void ProgramTest::start(const QStringList& arguments)
{
    program = std::make_unique<QProcess>();
    program->setProcessEnvironment(programEnvironment());
    program->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(program.get(), &QProcess::readyRead, program.get(), [this] { m_log += program->readAll(); });
    program->start(QStringLiteral(TARNWICK_PROGRAM), arguments);
    ASSERT_TRUE(program->waitForStarted(5000));
    // The bus name is the sign that the program is up. Watching for its end as well lets a failed
    // start show at once instead of after 20 seconds; the next line tells the two cases apart.
    ASSERT_TRUE(waitUntil([&] { return ownsBusName() || program->state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    ASSERT_EQ(program->state(), QProcess::Running) << m_log.toStdString();
}

int ProgramTest::stop(std::chrono::milliseconds timeout)
{
    ::kill(pid_t(program->processId()), SIGTERM);
    if (!waitUntil([&] { return program->state() == QProcess::NotRunning; }, timeout))
        return -1;
    // A program that SIGTERM simply killed counts as crashed and gives -1, so 0 means that it
    // handled the signal and left by itself.
    return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
}

bool ProgramTest::ownsBusName()
{
    // The question goes to the bus daemon, not to the program, so it gets an answer before the
    // program is there. An error reply counts as not owned.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << SingleInstance::busName;
    const QDBusMessage reply = PrivateBus::call(client, ask);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool ProgramTest::copy(const QByteArray& text)
{
    return copyWithXclip(text);
}

QString ProgramTest::databasePath() const
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/tarnwick/Documents/Tarnwick.sqlite");
}

QString ProgramTest::sqlite(const QString& statement)
{
    if (!QFile::exists(databasePath()))
        return {};
    // Opened read-only, because the program may be using the file. The timeout lets sqlite3 wait
    // up to two seconds for a lock that the program holds.
    const ProcessResult result = runProgram(QStringLiteral("sqlite3"),
                                            {QStringLiteral("-readonly"), QStringLiteral("-cmd"), QStringLiteral(".timeout 2000"),
                                             databasePath(), statement});
    return QString::fromUtf8(result.output).trimmed();
}

QStringList ProgramTest::storedTexts()
{
    const QString output = sqlite(QStringLiteral("SELECT text FROM PasteItem ORDER BY timestamp DESC"));
    // One row is one line of output. Splitting an empty string would give a list with one empty
    // text, so no output is turned into an empty list first.
    return output.isEmpty() ? QStringList() : output.split(QLatin1Char('\n'));
}

bool ProgramTest::waitForText(const QString& text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return storedTexts().contains(text); }, timeout);
}

bool ProgramTest::xdotool(const QStringList& arguments)
{
    return runProgram(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

bool ProgramTest::callIntent(const QString& method)
{
    const QDBusMessage call
        = QDBusMessage::createMethodCall(SingleInstance::busName, SingleInstance::objectPath, IntentHandler::busInterface, method);
    // Only the kind of reply counts; what the method returns is not looked at.
    return PrivateBus::call(client, call).type() == QDBusMessage::ReplyMessage;
}

} // namespace tarnwick::test
