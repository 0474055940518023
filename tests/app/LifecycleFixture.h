/*
 * Runs the application delegate on in-memory backends, so that tests can follow a launch and what
 * comes after it without touching the desktop. SetUp creates settings files and a store under new
 * names, launch() hands them to a new delegate together with the fakes and finishes launching, and
 * settle() waits until the work this sets going is done. The fakes record calls in public fields,
 * which a test reads afterwards or sets beforehand to choose the answers. TearDown ends the
 * delegate while the objects it refers to still exist.
 */
#pragma once

#include "app/AlertService.h"
#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/LaunchSubsystems.h"
#include "app/StatusItem.h"
#include "app/UbiquitousKeyValueStore.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"
#include "app/data/PersistenceController.h"
#include "platform/UserDefaults.h"
#include "platform/memory/FakeAccessibility.h"
#include "platform/memory/FakeHotKeys.h"
#include "platform/memory/FakeKeySynth.h"
#include "platform/memory/FakeSleepWakeMonitor.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/MemorySoundPlayer.h"
#include "platform/memory/MemoryWorkspace.h"
#include "tests/app/FakeAppShell.h"
#include "tests/support/FakeSchedulerFixture.h"
#include "tests/support/SpinUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tarnwick::test {

// Answers alerts from a queue (the first button when it is empty) and keeps them.
class FakeAlerts final : public AlertService {
public:
    // Returns at once instead of waiting for a user, so answers have to be queued before the
    // action that raises the alert. Each alert uses up one answer, in the order they were queued.
    int runModal(const Alert& alert) override
    {
        shown.append(alert);
        if (answers.empty())
            return firstButtonReturn;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QList<Alert> shown;
    std::deque<int> answers;
};

// The outside subsystems, recording each call as its name (and argument).
class RecordingSubsystems final : public LaunchSubsystems {
public:
    // Keeps only whether a user was given, not which one: an empty user is recorded as
    // startCrashReporting (no user).
    void startCrashReporting(const QString& user) override { record(QStringLiteral("startCrashReporting"), !user.isEmpty()); }
    void migrateAutoStartFromHelperToMainApp() override { record(QStringLiteral("migrateAutoStartFromHelperToMainApp")); }
    void configureSystemMessages() override { record(QStringLiteral("configureSystemMessages")); }
    void loadLastToken() override { record(QStringLiteral("loadLastToken")); }
    void configureUpdater() override { record(QStringLiteral("configureUpdater")); }
    void registerForRemoteNotifications() override { record(QStringLiteral("registerForRemoteNotifications")); }
    void killLauncherIfRunning() override { record(QStringLiteral("killLauncherIfRunning")); }
    void installURLHandler() override { record(QStringLiteral("installURLHandler")); }
    void leaveLaunchBreadcrumb() override { record(QStringLiteral("leaveLaunchBreadcrumb")); }
    bool isSyncAvailable() const override { return syncAvailable; }
    // The flag is formatted as a number, so enabling is recorded as prepareSyncManager 1 and
    // disabling as prepareSyncManager 0.
    void prepareSyncManager(bool enable) override { record(QStringLiteral("prepareSyncManager %1").arg(enable)); }
    void clearSyncErrorAfterWake() override { record(QStringLiteral("clearSyncErrorAfterWake")); }
    void handleWindowRequest(const WindowViewModel::WindowType& type) override
    {
        // Kind and tab are recorded as their enum numbers, so reordering those enums changes the
        // strings a test expects.
        record(QStringLiteral("window %1 %2").arg(int(type.kind)).arg(int(type.tab)));
    }
    bool isAutoStartEnabled() const override { return autoStart; }
    // A refusal is reported through the return value, and the reason is filled in only if the
    // caller passed a place for it. The call does not change autoStart, so a test that needs
    // isAutoStartEnabled() to follow must set the field itself.
    bool setAutoStart(bool enabled, QString* error) override
    {
        record(QStringLiteral("setAutoStart %1").arg(enabled));
        if (autoStartFails && error)
            *error = QStringLiteral("denied");
        return !autoStartFails;
    }

    void record(const QString& name, bool flag = true) { calls.append(flag ? name : name + QStringLiteral(" (no user)")); }
    QStringList calls;
    bool syncAvailable = false;
    bool autoStart = false;
    bool autoStartFails = false;
};

class FakeStatusItem final : public StatusItem {
public:
    // The delegate owns the item, so spins are counted in an integer that belongs to the fixture.
    // That integer has to outlive the item.
    explicit FakeStatusItem(bool trayAvailable, int* spins) : m_tray(trayAvailable), m_spins(spins) {}
    bool show() override { return m_tray; }
    void spin() override { ++*m_spins; }
    void setAlpha(double value) override { alpha = value; }
    void highlight() override {}
    // Starts outside the range of real opacities, so an item whose alpha was not set can be told
    // from one set to 0.
    double alpha = -1;

private:
    bool m_tray;
    int* m_spins;
};

// The delegate on memory backends, started the way the program starts it,
// with a store in a folder of the test's own that is loaded by start-up.
class LifecycleTest : public FakeSchedulerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A fresh set of files each time, so a table can start over per row.
        const QString run = QString::number(++runs);
        const QString config = folder.filePath(QStringLiteral("config-") + run);
        settings = UserDefaults::openInFolder(config, QStringLiteral("settings"));
        standard = UserDefaults::openInFolder(config, QStringLiteral("standard"));
        mirrorBacking = UserDefaults::openInFolder(config, QStringLiteral("mirror"));
        ASSERT_TRUE(settings && standard && mirrorBacking);
        // Only the application's settings get registered defaults; the standard and mirror suites
        // start without them.
        settings->registerDefaults(AppSettings::registrationDictionary());
        mirror = std::make_unique<UbiquitousKeyValueStore>(*mirrorBacking);
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store-") + run));
    }

    void TearDown() override
    {
        // Background tasks end first, then the delegate goes, while the store and services it
        // refers to are still there. A test that did not launch has no delegate, and then there is
        // nothing to wait for.
        if (delegate)
            store->waitForBackgroundTasks();
        delegate.reset();
    }

    void launch(const QStringList& arguments = {})
    {
        // Services are passed by reference or pointer to fixture members, which therefore must
        // outlive the delegate. On a second call the new delegate is built before the old one is
        // destroyed, so for a moment both exist.
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
            board, workspace, scheduler, *settings, *store, sounds, focus, &keys, &hotKeys, &accessibility, &shell});
        // Has to come before finishLaunching(), which is where start-up makes use of these
        // services.
        delegate->setLifecycleServices(AppDelegate::LifecycleServices{
            *standard, alerts, subsystems, *mirror, &wake,
            [this]() -> std::unique_ptr<StatusItem> {
                // trayAvailable is read when the delegate asks for the item and not at launch(),
                // so a test sets it before that moment.
                auto item = std::make_unique<FakeStatusItem>(trayAvailable, &spins);
                ++statusItemsMade;
                return item;
            },
            arguments});
        delegate->finishLaunching();
    }
    // Start-up and what the store's load sets going.
    void launchAndSettle(const QStringList& arguments = {})
    {
        launch(arguments);
        settle();
    }
    void settle()
    {
        // An alert ends the wait as well, since a start-up that stops at an alert may not get as
        // far as loading the store. Alerts are kept, so one shown earlier also ends a later wait
        // at once.
        ASSERT_TRUE(spinUntil([this] { return store->isLoaded() || !alerts.shown.isEmpty(); }));
        // The condition does not come true, so this runs for its full 20 ms and gives work set
        // going by the load time to begin. Its result says nothing and is not checked.
        spinUntil([] { return false; }, std::chrono::milliseconds(20));
        // The order counts: background tasks finish first, then the work waiting in the scheduler
        // runs, and last the view context takes in the changes, so that a test reads the final
        // state.
        store->waitForBackgroundTasks();
        scheduler.runPending();
        store->viewContext().processIncomingChanges();
    }

    template <typename T>
    QList<T*> all()
    {
        // A failed fetch gives an empty list, so an empty result alone does not prove that the
        // store holds nothing.
        auto found = store->viewContext().fetch<T>(FetchRequest(T::Kind));
        return found.ok() ? found.value() : QList<T*>();
    }
    PasteItem* addItem(const QString& text, PasteList* list = nullptr, int daysOld = 0)
    {
        ManagedObjectContext& view = store->viewContext();
        PasteItem* item = PasteItem::create(view);
        item->setText(text);
        item->setTimestamp(scheduler.now());
        item->setList(list);
        // daysOld moves only the update date; the timestamp stays at the present virtual time.
        // With 30, the item was updated 30 days before scheduler.now() and yet has a timestamp of
        // now.
        item->setUpdateDate(scheduler.now().addDays(-daysOld));
        EXPECT_TRUE(view.save().ok());
        return item;
    }
    QStringList texts()
    {
        QStringList result;
        for (PasteItem* item : all<PasteItem>())
            result.append(item->text());
        // Sorted because the fetch request asks for no order, so a test can compare with a fixed
        // list.
        result.sort();
        return result;
    }

    // Members are destroyed from the last to the first: the delegate goes before the services it
    // uses, the mirror before the settings behind it, and the folder only after the store and
    // settings kept in it.
    QTemporaryDir folder;
    int runs = 0;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<UserDefaults> standard;
    std::unique_ptr<UserDefaults> mirrorBacking;
    std::unique_ptr<UbiquitousKeyValueStore> mirror;
    std::unique_ptr<PersistenceController> store;
    // SetUp does not rebuild these fakes or the counters below. A test that runs it again for
    // another row still sees earlier alerts, calls and counts unless it resets them.
    MemoryPasteboard board;
    MemoryWorkspace workspace;
    MemorySoundPlayer sounds;
    FakeFocusStatus focus;
    FakeKeySynth keys;
    FakeHotKeys hotKeys;
    FakeAccessibility accessibility;
    FakeAppShell shell;
    FakeAlerts alerts;
    RecordingSubsystems subsystems;
    FakeSleepWakeMonitor wake;
    bool trayAvailable = true;
    int statusItemsMade = 0;
    int spins = 0;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace tarnwick::test
