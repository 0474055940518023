// Commands over the whole history, with their warnings answered by the test.
#include "tests/app/LifecycleFixture.h"

#include "app/data/AppGroupPersistentContainer.h"
#include "app/data/ExcludeRule.h"
#include "app/data/PasteStats.h"

namespace tarnwick::test {
namespace {

// Two items are enough to tell the commands apart: one belongs to the list "Work", the other to
// none, so a command that spares listed items leaves a different result from one that deletes
// everything.
class MaintenanceTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        launchAndSettle();
        list = PasteList::create(store->viewContext());
        list->setName(QStringLiteral("Work"));
        listed = addItem(QStringLiteral("in a list"), list);
        addItem(QStringLiteral("loose"));
        // Counted after "Work" was created, so an unchanged count later means that this list has
        // survived too.
        listsBefore = all<PasteList>().size();
    }
    // The order matters. The background work has to end first, because it may queue its completion
    // on the scheduler; then the queued calls run; last, the view context takes in what the
    // background context saved. Checks made before this would still see the old objects.
    void finish()
    {
        store->waitForBackgroundTasks();
        scheduler.runPending();
        store->viewContext().processIncomingChanges();
    }

    PasteList* list = nullptr;
    PasteItem* listed = nullptr;
    qsizetype listsBefore = 0;
};

TEST_F(MaintenanceTest, CancelledWarningsChangeNothing)
{
    // The buttons are OK and Cancel in that order, so the first return value plus one is Cancel.
    // There is one answer for each of the two alerts.
    alerts.answers = {AlertService::firstButtonReturn + 1, AlertService::firstButtonReturn + 1};
    delegate->showRemoveAllItemsAlert();
    delegate->showResetDatabaseAlert();
    finish();
    ASSERT_EQ(alerts.shown.size(), 2);
    for (const AlertService::Alert& alert : alerts.shown) {
        EXPECT_EQ(alert.style, AlertService::Style::warning);
        EXPECT_EQ(alert.buttons, (QStringList{"OK", "Cancel"}));
    }
    EXPECT_EQ(alerts.shown.at(0).message, QStringLiteral("⚠️ All items will be removed ⚠️"));
    EXPECT_EQ(alerts.shown.at(1).message, QStringLiteral("⚠️ The database will be reset ⚠️"));
    EXPECT_EQ(texts(), (QStringList{"in a list", "loose"}));
    EXPECT_FALSE(listed->removedFromAll());
}

TEST_F(MaintenanceTest, RemoveAllKeepsListedItemsInTheirListsAndDeletesTheRest)
{
    // No answer is queued here, and the removal still goes ahead, so the alert's default answer in
    // these tests is the confirming one.
    delegate->showRemoveAllItemsAlert();
    finish();
    EXPECT_EQ(texts(), QStringList{"in a list"});
    // A listed item is only flagged as gone from the overall history. It also loses its synced
    // mark, while its list membership stays.
    EXPECT_TRUE(listed->removedFromAll());
    EXPECT_FALSE(listed->synced());
    EXPECT_EQ(listed->list(), list);
    EXPECT_EQ(all<PasteList>().size(), listsBefore);
}

TEST_F(MaintenanceTest, ResetDeletesEveryItemKeepsTheListsAndOpensTheSyncPane)
{
    // Launching has already recorded subsystem calls. Without this the exact comparison below
    // would include them.
    subsystems.calls.clear();
    delegate->performMenuAction(QStringLiteral("onResetDatabase:"));
    finish();
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(all<PasteList>().size(), listsBefore);
    EXPECT_EQ(subsystems.calls, QStringList{QStringLiteral("window %1 %2")
                                                .arg(int(WindowViewModel::WindowType::Kind::preferences))
                                                .arg(int(WindowViewModel::PreferenceTab::sync))});
}

TEST_F(MaintenanceTest, PurgeLeavesOnlyAnEmptyAllListAndCompletesOnTheMainScheduler)
{
    bool completed = false;
    store->performBackgroundTask([&completed](ManagedObjectContext& context) {
        AppDelegate::purgeLocalData(context, [&completed] { completed = true; });
    });
    store->waitForBackgroundTasks();
    // The background task has ended, yet the callback has not run: it is queued on the scheduler,
    // which runs only inside finish().
    EXPECT_FALSE(completed);
    finish();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(texts().isEmpty());
    const QList<PasteList*> lists = all<PasteList>();
    // "Work" is gone as well, unlike after a reset. The size is asserted first because first()
    // must not be called on an empty list.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first()->listType(), PasteList::AllListType);
    EXPECT_TRUE(all<ExcludeRule>().isEmpty());
    EXPECT_TRUE(all<PasteStats>().isEmpty());
}

TEST_F(MaintenanceTest, ChosenDatabaseFolderIsStoredForTheNextLaunch)
{
    const QString key = AppGroupPersistentContainer::customDocumentsURLKey;
    // Two inputs that must be ignored: a cancelled panel, even though it carries a folder, and an
    // accepted URL that is not a local file. Neither may store a value or show an alert.
    delegate->databaseFolderPanelDidEnd(false, QUrl::fromLocalFile(QStringLiteral("/tmp/cancelled")));
    delegate->databaseFolderPanelDidEnd(true, QUrl(QStringLiteral("https://example.com/folder")));
    EXPECT_FALSE(standard->stringForKey(key).has_value());
    EXPECT_TRUE(alerts.shown.isEmpty());

    const QString old = AppGroupPersistentContainer::defaultDirectoryURL().toLocalFile();
    const QUrl chosen = QUrl::fromLocalFile(folder.filePath(QStringLiteral("elsewhere")));
    delegate->databaseFolderPanelDidEnd(true, chosen);
    // The setting holds the URL as text, with its file scheme, while the alert below shows plain
    // local paths.
    EXPECT_EQ(standard->stringForKey(key), chosen.toString());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().style, AlertService::Style::informational);
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Database folder has been changed"));
    EXPECT_EQ(alerts.shown.first().informativeText,
              QStringLiteral("Next Step: Move the \"Documents\" folder in \"%1\" to \"%2\" and Restart Tarnwick to apply these changes.")
                  .arg(old, chosen.toLocalFile()));
    // The store in use stays where it is until the next launch.
    EXPECT_EQ(texts(), (QStringList{"in a list", "loose"}));
}

} // namespace
} // namespace tarnwick::test
