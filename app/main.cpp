// The program: one instance per user, the desktop's backends, the delegate
// and its start-up; SIGTERM and SIGINT end the event loop and close the store.
#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/IntentHandler.h"
#include "app/LaunchSubsystems.h"
#include "app/MessageBoxAlertService.h"
#include "app/ProgramShell.h"
#include "app/SingleInstance.h"
#include "app/TrayStatusItem.h"
#include "app/UbiquitousKeyValueStore.h"
#include "app/data/AppGroupPersistentContainer.h"
#include "app/data/PersistenceController.h"
#include "platform/FocusStatus.h"
#include "platform/GuiScheduler.h"
#include "platform/Logger.h"
#include "platform/UserDefaults.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/LinuxPasteboard.h"
#include "platform/linux/LogindSleepWakeMonitor.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11KeySynth.h"
#include "platform/linux/X11Workspace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/signalfd.h>
#include <unistd.h>

using namespace tarnwick;

// Start-up runs in stages: signals, application object, settings, single-instance check, then the
// backends and the delegate in an inner block. The early exits return 1 when a settings store
// cannot be opened and 0 when another instance took over; otherwise the result is that of the
// event loop.
int main(int argc, char** argv)
{
    // Blocked before any thread starts, so every thread leaves them to the
    // signalfd read on the GUI thread.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    // Non-blocking, because the handler below reads until nothing is left and must not hang the
    // GUI thread. Close-on-exec keeps the descriptor out of programs started from here.
    const int signalFd = signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    // Closing the last window must not end the program: it goes on running until something calls
    // quit().
    QApplication::setQuitOnLastWindowClosed(false);
    Logger log(QStringLiteral("AppDelegate"));

    GuiScheduler scheduler;
    Scheduler::setMain(&scheduler);

    UserDefaults* standardDefaults = UserDefaults::standard();
    if (!standardDefaults) {
        std::fputs("tarnwick: cannot open the standard settings\n", stderr);
        return 1;
    }
    // Installed before defaultDirectoryPath() is called further down. A key that was never set
    // reads as an empty string.
    AppGroupPersistentContainer::setCustomDocumentsURLReader([standardDefaults] {
        return standardDefaults->stringForKey(AppGroupPersistentContainer::customDocumentsURLKey).value_or(QString());
    });
    AppDelegate::applicationWillFinishLaunching(*standardDefaults);

    // A later start hands over to the running one and ends here.
    QPointer<AppDelegate> running;
    // Both callbacks hold `running` by reference. It is null until the delegate exists and again
    // once the event loop has ended, so a call in either phase does nothing.
    SingleInstance instance(QDBusConnection::sessionBus(), [&running] {
        if (running)
            running->reopen();
    }, scheduler);
    IntentHandler intents([&running](bool monitor) {
        if (running)
            running->windowViewModel().setMonitorPasteboard(monitor);
    }, scheduler);
    intents.exportOn(instance.busObject());
    // Decided before the PersistenceController is constructed, so a start that hands over never
    // sets up a store of its own.
    if (instance.start() == SingleInstance::Outcome::handedOver) {
        log.info("Tarnwick runs already: handed over");
        return 0;
    }

    if (signalFd < 0)
        log.error("No signal descriptor: SIGTERM and SIGINT end the program at once");
    // A notifier needs a descriptor that is not negative, so 0 takes its place when signalfd
    // failed. The next line then disables the notifier, or standard input would be watched.
    QSocketNotifier signalNotifier(signalFd < 0 ? 0 : signalFd, QSocketNotifier::Read);
    signalNotifier.setEnabled(signalFd >= 0);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [signalFd, &log] {
        signalfd_siginfo info{};
        // Each read takes one signal. With SIGTERM and SIGINT both pending, one activation logs
        // two lines; the third read fails with nothing left and ends the loop.
        while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info))
            log.info("Signal %ld: quitting", {qint64(info.ssi_signo)});
        QCoreApplication::quit();
    });
    // With no descriptor to read, blocked signals would stay pending and the program could not be
    // ended by them. Unblocking restores their default action.
    if (signalFd < 0)
        pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);

    int result = 0;
    {
        // Locals are destroyed in reverse order, so the delegate, declared last, goes before the
        // store, backends and services it was given. Keep anything handed to it declared above it.
        LinuxPasteboard pasteboard;
        X11Workspace workspace;
        Workspace::setShared(&workspace);
        CanberraSoundPlayer sounds;
        FocusStatus focus;
        X11KeySynth keySynth;
        X11HotKeys hotKeys;
        X11Accessibility accessibility;
        ProgramShell shell;
        PersistenceController persistence(AppGroupPersistentContainer::defaultDirectoryPath());

        std::unique_ptr<UserDefaults> mirror = UserDefaults::open(QStringLiteral("KeyValueStore"));
        if (!mirror) {
            std::fputs("tarnwick: cannot open the key-value store\n", stderr);
            return 1;
        }
        UbiquitousKeyValueStore keyValueStore(*mirror);
        MessageBoxAlertService alerts;
        LaunchSubsystems subsystems;
        std::unique_ptr<SleepWakeMonitor> sleepWake = LogindSleepWakeMonitor::createForSystem();

        AppDelegate delegate(AppDelegate::Services{pasteboard, workspace, scheduler, AppSettings::store(), persistence, sounds,
                                                   focus, &keySynth, &hotKeys, &accessibility, &shell});
        shell.setDelegate(&delegate);
        // From here on a second start or an intent reaches the delegate.
        running = &delegate;
        delegate.setLifecycleServices(AppDelegate::LifecycleServices{
            *standardDefaults, alerts, subsystems, keyValueStore, sleepWake.get(),
            [] { return std::make_unique<TrayStatusItem>(); }, QCoreApplication::arguments()});
        delegate.finishLaunching();
        log.info("Tarnwick %{public}s started", {QStringLiteral(TARNWICK_VERSION)});

        result = QApplication::exec();

        // What capture handed to the store is written before it closes.
        running = nullptr;
        // Runs after the event loop has ended but inside the block, while the delegate and the
        // store both still exist.
        persistence.waitForBackgroundTasks();
        log.info("Tarnwick quits");
    }
    Workspace::setShared(nullptr);
    Scheduler::setMain(nullptr);
    if (signalFd >= 0)
        ::close(signalFd);
    return result;
}
