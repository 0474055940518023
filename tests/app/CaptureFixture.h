/*
 * Sets up a complete AppDelegate for capture tests, with memory versions of the clipboard,
 * workspace and sounds, and real settings and store files in a temporary folder. SetUp prepares
 * the services, but a test calls start() itself, so it can change settings or store contents
 * beforehand. A typical test then copies something, calls tick() to let the capture run, and reads
 * the outcome through items(), texts() or the recorded signals.
 */
#pragma once

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/data/Application.h"
#include "app/data/ExcludeRule.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteItemData.h"
#include "app/data/PasteStats.h"
#include "app/data/PersistenceController.h"
#include "platform/UserDefaults.h"
#include "platform/memory/MemoryPasteboard.h"
#include "platform/memory/MemorySoundPlayer.h"
#include "platform/memory/MemoryWorkspace.h"
#include "tests/support/FakeSchedulerFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::test {

// Without a name the bundle ID doubles as the display name, so tests that don't care about names
// can leave it out.
inline RunningApplication app(const QString& bundleID, const QString& name = QString())
{
    RunningApplication application;
    application.bundleIdentifier = bundleID;
    application.localizedName = name.isEmpty() ? bundleID : name;
    application.bundlePath = QStringLiteral("/usr/share/applications/%1.desktop").arg(bundleID);
    return application;
}

inline PasteboardItem textItem(const QString& text)
{
    return PasteboardItem{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}};
}

// A capture on the memory backends and a store of its own, on virtual time.
// The frontmost application is "org.example.Editor" unless a test says otherwise.
class CaptureTest : public FakeSchedulerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QString error;
        settings = UserDefaults::openInFolder(folder.filePath(QStringLiteral("config")), QStringLiteral("capture"), &error);
        ASSERT_TRUE(settings) << error.toStdString();
        // Done before start() builds the delegate, so the delegate finds the defaults in place
        // when it first reads a setting.
        settings->registerDefaults(AppSettings::registrationDictionary());
        store = std::make_unique<PersistenceController>(folder.filePath(QStringLiteral("store")));
        ASSERT_FALSE(store->loadPersistentStoresAndWait().isError());
        // totalItemCount() dereferences the statistics record without checking it, so the record
        // has to exist from the start.
        PasteStats::getOrCreatePasteStats(store->viewContext());
        workspace.setFrontmostApplication(editor);
    }

    // Waits for store work before the delegate goes. The explicit reset also ends the signal
    // connections while the members they write to still exist; updatedAnnouncements is declared
    // after the delegate and would otherwise be destroyed first.
    void TearDown() override
    {
        if (delegate)
            store->waitForBackgroundTasks();
        delegate.reset();
    }

    // The delegate as start-up leaves it: observing, bound, store ready.
    void start(bool storeReady = true)
    {
        // The delegate is given the dereferenced settings and store, so SetUp must have succeeded
        // before this runs.
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{board, workspace, scheduler, *settings, *store, sounds, focus});
        delegate->observeFrontmostApplication();
        delegate->observeSettings();
        delegate->bindWindowViewModel();
        // Connected before the store is marked ready, so that signals sent in response to that are
        // recorded too.
        QObject::connect(&delegate->windowViewModel(), &WindowViewModel::pasteItemsWillInsertNewOrUpdateExists,
                         [this](const QList<ObjectID>& ids) { updatedAnnouncements.append(ids); });
        QObject::connect(&delegate->windowViewModel(), &WindowViewModel::pasteItemsDidUpdate, [this] { ++didUpdateCount; });
        if (storeReady)
            delegate->windowViewModel().setCoreDataIsReady(true);
    }

    void set(SettingsKey key, const QVariant& value) { settings->setObject(value, key.rawValue()); }

    // Another application copies.
    void copy(const QList<PasteboardItem>& items) { board.setContents(items); }
    void copyText(const QString& text) { copy({textItem(text)}); }

    // One poll, and everything the capture does after it.
    void tick()
    {
        scheduler.advance(std::chrono::milliseconds(500));
        settle();
    }
    // The second runPending() picks up work that finished store tasks may have put on the
    // scheduler; without it a test could look at the result too early.
    void settle()
    {
        scheduler.runPending();
        store->waitForBackgroundTasks();
        scheduler.runPending();
    }

    // Newest first by timestamp. A failed fetch gives an empty list, just like an empty store.
    QList<PasteItem*> items()
    {
        FetchRequest request = PasteItem::fetchRequest();
        request.sortDescriptors = {SortDescriptor{QStringLiteral("timestamp"), false}};
        auto found = store->viewContext().fetch<PasteItem>(request);
        return found.ok() ? found.value() : QList<PasteItem*>();
    }
    QStringList texts()
    {
        QStringList result;
        for (PasteItem* item : items())
            result.append(item->text());
        return result;
    }
    // Accepts a null item and an item without data, and gives an empty list for both.
    QList<PasteItemDataStruct> representations(PasteItem* item)
    {
        return item && item->itemData() ? item->itemData()->getPasteItemDataArray() : QList<PasteItemDataStruct>();
    }
    Application* record(const QString& bundleID) { return Application::findApplication(bundleID, store->viewContext()); }
    // Creates a new Application on each call without looking for an existing one, so call it once
    // for a bundle ID. A failed save ends only this helper, not the calling test.
    void exclude(const QString& bundleID, bool enabled)
    {
        ManagedObjectContext& view = store->viewContext();
        Application* application = Application::create(view);
        application->setBundleID(bundleID);
        ExcludeRule* rule = ExcludeRule::create(view);
        rule->setEnabled(enabled);
        application->setExcludeRule(rule);
        ASSERT_TRUE(view.save().ok());
    }
    qint64 totalItemCount() { return PasteStats::findPasteStats(store->viewContext())->totalItemCount(); }

    const RunningApplication editor = app(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    // Declaration order matters: members are destroyed in reverse, so the settings and the store
    // go before the folder that holds their files, and the delegate goes before the services it
    // was given.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<PersistenceController> store;
    MemoryPasteboard board;
    MemoryWorkspace workspace;
    MemorySoundPlayer sounds;
    FakeFocusStatus focus;
    std::unique_ptr<AppDelegate> delegate;
    // One inner list for each signal, so a test can check both how often items were announced and
    // which ones came together.
    QList<QList<ObjectID>> updatedAnnouncements;
    int didUpdateCount = 0;
};

} // namespace tarnwick::test
