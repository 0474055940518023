// A tiny X client for the key tests: one line edit in a window. It reports on
// standard output what the tests watch for: its window id, when it gains or
// loses focus, every change of its text, Return presses, and its text on exit.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int g_quitPipe[2];

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("probe"));
    edit.resize(320, 40);

    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) { say(QStringLiteral("text ") + text); });
    QObject::connect(&edit, &QLineEdit::returnPressed, [] { say(QStringLiteral("return")); });
    QObject::connect(&app, &QGuiApplication::focusWindowChanged,
        [](QWindow* window) { say(window ? QStringLiteral("active") : QStringLiteral("inactive")); });

    // SIGTERM ends the event loop, so the last text is printed.
    if (pipe(g_quitPipe) == 0) {
        std::signal(SIGTERM, [](int) { (void)!write(g_quitPipe[1], "q", 1); });
        auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }

    edit.show();
    edit.activateWindow();
    say(QStringLiteral("window ") + QString::number(edit.winId()));
    const int status = app.exec();
    say(QStringLiteral("exit ") + edit.text());
    return status;
}
