// Start-up, the store-loaded continuation, wake handling and the mirror of
// the history-removal setting.
#include "tests/app/LifecycleFixture.h"

#include "app/data/Application.h"
#include "app/data/ExcludeRule.h"
#include "lists/DefaultData.h"

#include <QDir>
#include <QFile>
#include <QUndoCommand>
#include <QUndoStack>

#include <limits>

namespace tarnwick::test {
namespace {

const QString kRemoveAfter = SettingsKey(SettingsKey::removeHistoryItemsAfter).rawValue();

TEST_F(LifecycleTest, StartUpRunsItsStepsInOrderAndCaptureStartsOnceTheStoreHasLoaded)
{
    launch();
    EXPECT_EQ(delegate->launchSteps(),
              (QStringList{"startCrashReporting", "migrateAutoStartFromHelperToMainApp", "configureSystemMessages",
                           "loadLastToken", "loadPersistentStores", "installStatusItem", "registerGlobalShortcuts",
                           "observeShortcutKeys", "bindWindowViewModel", "configureUpdater",
                           "registerForRemoteNotifications", "killLauncherIfRunning", "installURLHandler",
                           "observeFrontmostApplication", "observeSettings", "observeKeyValueStore",
                           "leaveLaunchBreadcrumb"}));
    // These are the steps that reach the subsystems object, in the same relative order as the full
    // list above. The comparison is exact, so it also proves that prepareSyncManager has not been
    // called while the store is still loading.
    EXPECT_EQ(subsystems.calls,
              (QStringList{"startCrashReporting", "migrateAutoStartFromHelperToMainApp", "configureSystemMessages",
                           "loadLastToken", "configureUpdater", "registerForRemoteNotifications", "killLauncherIfRunning",
                           "installURLHandler", "leaveLaunchBreadcrumb"}));
    EXPECT_EQ(statusItemsMade, 1);
    EXPECT_EQ(mirror->synchronizeCount(), 1);
    // The load completes later, on the event loop: nothing is captured before.
    EXPECT_FALSE(delegate->windowViewModel().coreDataIsReady());
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());

    settle();
    EXPECT_TRUE(delegate->windowViewModel().coreDataIsReady());
    EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_TRUE(subsystems.calls.contains(QStringLiteral("prepareSyncManager 1")));
    PasteList* selected = delegate->windowViewModel().selectedList();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->listType(), PasteList::AllListType);
    EXPECT_TRUE(alerts.shown.isEmpty());

    RunningApplication editor;
    editor.bundleIdentifier = QStringLiteral("org.example.Editor");
    workspace.setFrontmostApplication(editor);
    board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), QByteArray("after start")}}});
    // The pasteboard check runs on a timer driven by this scheduler, so the new contents are
    // noticed only once time is advanced. The item is then saved in the background, hence the wait
    // and the pending run before the texts are read.
    scheduler.advance(std::chrono::milliseconds(600));
    store->waitForBackgroundTasks();
    scheduler.runPending();
    EXPECT_EQ(texts(), QStringList{"after start"});
    EXPECT_EQ(spins, 1);
}

TEST_F(LifecycleTest, SyncIsOffForAutoTestAndDefaultDataIsMadeWhenNothingSyncs)
{
    // The argument must match as a whole and in case: AutoTest forces sync off although the
    // setting is on, while AutoTests and autotest leave it on. The third row separates the two
    // conditions: sync is requested, so 1 is passed, but it is unavailable, so the default lists
    // are still made.
    const struct {
        QStringList arguments;
        bool enableSync;
        bool syncAvailable;
        QString prepared;
        bool seeded;
    } cases[] = {
        {{"tarnwick", "AutoTest"}, true, true, "prepareSyncManager 0", true},
        {{"tarnwick", "AutoTests"}, true, true, "prepareSyncManager 1", false},
        {{"tarnwick", "autotest"}, true, false, "prepareSyncManager 1", true},
        {{"tarnwick"}, false, true, "prepareSyncManager 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + (c.enableSync ? " sync on" : " sync off"));
        // Each row needs a fresh store and delegate. GoogleTest has already called SetUp before
        // the body and calls TearDown after it, so tearing down first keeps the pairs balanced.
        TearDown();
        SetUp();
        subsystems.calls.clear();
        subsystems.syncAvailable = c.syncAvailable;
        settings->setBool(c.enableSync, SettingsKey(SettingsKey::enableSync).rawValue());
        launchAndSettle(c.arguments);
        EXPECT_EQ(delegate->isAutoTest(), c.arguments.contains(QStringLiteral("AutoTest")));
        EXPECT_TRUE(subsystems.calls.contains(c.prepared)) << subsystems.calls.join(", ").toStdString();
        EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
        // The default lists are the "All" list's company.
        EXPECT_EQ(all<PasteList>().size() > 1, c.seeded);
    }
}

TEST_F(LifecycleTest, DefaultExclusionRulesCoverTheInstalledPasswordManagers)
{
    // A rule is expected only for a manager that is installed, so a desktop entry is written for
    // one of the default identifiers before the launch. XDG_DATA_HOME must be set by then: if it
    // were unset, the path would become /applications at the file system root.
    const QString manager = defaultExcludedApplicationIDs().first();
    const QString entries = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(entries);
    const QString path = entries + QLatin1Char('/') + manager + QStringLiteral(".desktop");
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Keys\nExec=true\n");
    entry.close();
    RunningApplication described;
    described.bundleIdentifier = manager;
    described.localizedName = QStringLiteral("Keys");
    described.bundlePath = path;
    // Ties the entry's path to the bundle identifier, so that the workspace can describe the
    // application found there.
    workspace.setApplicationAtPath(path, described);

    launchAndSettle();
    const QList<ExcludeRule*> rules = all<ExcludeRule>();
    ASSERT_EQ(rules.size(), 1);
    ASSERT_NE(rules.first()->app(), nullptr);
    EXPECT_EQ(rules.first()->app()->bundleID(), manager);
    EXPECT_TRUE(rules.first()->enabled());
    QFile::remove(path);
}

TEST_F(LifecycleTest, StoreThatCannotBeReadMeansNoCaptureNoSyncNoWakeAndTheUserIsTold)
{
    // The directory may not exist before the first launch, and opening a file for writing does not
    // create it.
    QDir().mkpath(QFileInfo(store->databasePath()).path());
    QFile file(store->databasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray garbage("this is not a database, but somebody's notes\n");
    file.write(garbage);
    file.close();

    launchAndSettle();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().style, AlertService::Style::critical);
    EXPECT_FALSE(alerts.shown.first().informativeText.isEmpty());
    EXPECT_FALSE(delegate->windowViewModel().coreDataIsReady());
    EXPECT_FALSE(delegate->isCheckPasteboardTimerRunning());
    EXPECT_FALSE(subsystems.calls.join(' ').contains(QStringLiteral("prepareSyncManager")));

    // After a failed load a wake must do nothing. With a loaded store the same wake would record
    // clearSyncErrorAfterWake.
    subsystems.calls.clear();
    wake.simulateWake();
    EXPECT_TRUE(subsystems.calls.isEmpty());
    board.setContents({PasteboardItem{{QStringLiteral("public.utf8-plain-text"), QByteArray("lost?")}}});
    scheduler.advance(std::chrono::seconds(2));
    // Reading the file back after the wake and two seconds of scheduler time shows that the
    // unreadable store was neither replaced nor written to, so the user's data is still there to
    // recover.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(LifecycleTest, WakeClearsTheSyncErrorAndRemovesOldItems)
{
    // With a limit of 30 days, the items aged 31 days are due for removal and the one aged 29 days
    // is not.
    settings->setInteger(30, kRemoveAfter);
    launchAndSettle();
    PasteList* list = PasteList::create(store->viewContext());
    list->setName(QStringLiteral("Kept"));
    // An old item that belongs to a list is not deleted. It is only marked as removed from the
    // full history, so its text still appears below while the unlisted item of the same age is
    // gone.
    PasteItem* listed = addItem(QStringLiteral("old, listed"), list, 31);
    addItem(QStringLiteral("old"), nullptr, 31);
    addItem(QStringLiteral("recent"), nullptr, 29);

    subsystems.calls.clear();
    wake.simulateWake();
    store->waitForBackgroundTasks();
    // The removal happens outside the view context, which has to take in the changes before its
    // objects show the result.
    store->viewContext().processIncomingChanges();
    EXPECT_EQ(subsystems.calls, QStringList{"clearSyncErrorAfterWake"});
    EXPECT_EQ(texts(), (QStringList{"old, listed", "recent"}));
    EXPECT_TRUE(listed->removedFromAll());
}

TEST_F(LifecycleTest, ManualRemovalKeepsEveryItem)
{
    // Zero stands for manual removal, not for a limit of zero days, so even an item aged 5000 days
    // survives the wake.
    settings->setInteger(0, kRemoveAfter);
    launchAndSettle();
    addItem(QStringLiteral("ancient"), nullptr, 5000);
    wake.simulateWake();
    store->waitForBackgroundTasks();
    EXPECT_EQ(texts(), QStringList{"ancient"});
}

TEST_F(LifecycleTest, MirrorAcceptsOnlyTheDaysTheSettingsOffer)
{
    // Accepted rows lie between 0 and 365, and a double passes if it is whole, as 30.0 does. The
    // text "7" and true are refused although QVariant could convert them to 7 and 1. The value 1
    // << 40 guards against narrowing: its low 32 bits are zero, so a cut to int would look like
    // the valid 0. Infinity has no integer value to convert to, and quint64(-1) would turn into -1
    // if read as signed.
    const struct {
        QVariant value;
        std::optional<qint64> accepted;
    } cases[] = {
        {qint64(0), 0},       {qint64(1), 1},         {qint64(365), 365},    {30.0, 30},
        {qint64(366), {}},    {qint64(-1), {}},       {2.5, {}},             {QStringLiteral("7"), {}},
        {true, {}},           {qint64(1) << 40, {}},  {std::numeric_limits<double>::infinity(), {}},
        {quint64(-1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(UbiquitousKeyValueStore::acceptedValue(UbiquitousKeyValueStore::removeHistoryItemsAfterKey, c.value),
                  c.accepted);
    }
    // A number that would be valid for the removal key is refused under a key the mirror does not
    // know.
    EXPECT_EQ(UbiquitousKeyValueStore::acceptedValue(QStringLiteral("other"), qint64(1)), std::nullopt);
}

TEST_F(LifecycleTest, MirrorFollowsTheSettingBothWays)
{
    launchAndSettle();
    settings->setInteger(7, kRemoveAfter);
    EXPECT_EQ(mirror->longLongForKey(kRemoveAfter), 7);
    // A value outside the choices stays out of the mirror.
    settings->setInteger(100000, kRemoveAfter);
    EXPECT_EQ(mirror->longLongForKey(kRemoveAfter), 7);

    // The rows share one session and build on each other: 14 is taken, -3 and the text "1" are
    // refused and so leave 14 in place, then 365 replaces it.
    const struct {
        QVariantMap change;
        qint64 setting;
    } pulls[] = {
        {{{kRemoveAfter, qint64(14)}}, 14},
        {{{kRemoveAfter, qint64(-3)}}, 14},
        {{{kRemoveAfter, QStringLiteral("1")}}, 14},
        {{{kRemoveAfter, qint64(365)}}, 365},
    };
    for (const auto& pull : pulls) {
        SCOPED_TRACE(pull.change.value(kRemoveAfter).toString().toStdString());
        mirror->receiveExternalChange(pull.change);
        EXPECT_EQ(settings->integerForKey(kRemoveAfter), pull.setting);
        // The mirror is checked too, since a refused incoming value must not linger there and
        // differ from the setting.
        EXPECT_EQ(mirror->longLongForKey(kRemoveAfter), pull.setting);
    }
}

TEST_F(LifecycleTest, ReopenWithoutAVisibleWindowOpensGeneralSettings)
{
    launchAndSettle();
    subsystems.calls.clear();
    // The argument says that a window is already visible, in which case nothing is opened. The
    // plain reopen below must ask for the preferences window on its general tab.
    delegate->applicationShouldHandleReopen(true);
    EXPECT_TRUE(subsystems.calls.isEmpty());
    delegate->reopen();
    EXPECT_EQ(subsystems.calls, QStringList{QStringLiteral("window %1 %2")
                                                .arg(int(WindowViewModel::WindowType::Kind::preferences))
                                                .arg(int(WindowViewModel::PreferenceTab::general))});
}

TEST_F(LifecycleTest, UndoIsClearedWhenTheHistoryChanges)
{
    launchAndSettle();
    // The undo stack takes ownership of the pushed command and deletes it when cleared, so the
    // test must not keep or delete the pointer.
    delegate->undoManager().push(new QUndoCommand(QStringLiteral("remove")));
    ASSERT_EQ(delegate->undoManager().count(), 1);
    Q_EMIT delegate->windowViewModel().pasteItemsDidUpdate();
    EXPECT_EQ(delegate->undoManager().count(), 0);
}

TEST_F(LifecycleTest, StatusItemFollowsItsSettingAndTheProgramRunsWithoutATray)
{
    trayAvailable = false;
    // The recent entries are shared by the whole process, so messages left by earlier tests would
    // upset the count below.
    Logger::clearRecentEntries();
    launchAndSettle();
    const QString showKey = SettingsKey(SettingsKey::showStatusItem).rawValue();
    settings->setBool(false, showKey);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    settings->setBool(true, showKey);
    EXPECT_NE(delegate->statusItem(), nullptr);
    // One item is made at launch and another when the setting is turned back on, even though no
    // tray is available.
    EXPECT_EQ(statusItemsMade, 2);
    int said = 0;
    for (const LogEntry& entry : Logger::recentEntries())
        said += entry.message.contains(QStringLiteral("No system tray")) ? 1 : 0;
    // Two items were made, yet the missing tray is reported once: switching the setting must not
    // repeat the message.
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(delegate->isCheckPasteboardTimerRunning());
}

} // namespace
} // namespace tarnwick::test
