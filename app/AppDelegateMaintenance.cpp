// Commands that change the history as a whole; the destructive ones ask first.
#include "app/AppDelegate.h"

#include "app/AlertService.h"
#include "app/LocalizedString.h"
#include "app/data/AppGroupPersistentContainer.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "app/data/PasteList.h"
#include "app/data/PersistenceController.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileDialog>

namespace tarnwick {

namespace {

// Carries out the commands that act on the whole history: two deletions that ask in a warning
// alert first, a full purge, and the choice of another database folder. The confirmed deletions
// run as background tasks, each on the context the task hands to a static worker. A worker changes
// that context, saves it, and ends in completeOnMain, which posts the callback to the main
// scheduler and skips an empty one. The save result is dropped, so the callback says that the work
// has ended, not how it went.
void completeOnMain(std::function<void()> completion)
{
    if (completion)
        Scheduler::main().post(std::move(completion));
}

// The order of the buttons carries the meaning: the confirming one is first, and the result is
// true just for firstButtonReturn, so every other answer counts as a refusal.
bool confirmed(AlertService& alerts, const char* message, const char* informativeText)
{
    AlertService::Alert alert;
    alert.style = AlertService::Style::warning;
    alert.message = localizedString(message);
    alert.informativeText = localizedString(informativeText);
    alert.buttons = {localizedString("common.ok-for-sure"), localizedString("common.cancel")};
    return alerts.runModal(alert) == AlertService::firstButtonReturn;
}

} // namespace

void AppDelegate::showRemoveAllItemsAlert()
{
    if (!confirmed(lifecycle().alerts, "tarnwick.clean-items-warning-title", "tarnwick.clean-items-warning-description"))
        return;
    // The lambda captures nothing, so the task does not depend on the delegate still being there.
    m_services.persistence.performBackgroundTask([](ManagedObjectContext& context) { removeAllItemsFromAll(context); });
}

void AppDelegate::showResetDatabaseAlert()
{
    if (!confirmed(lifecycle().alerts, "tarnwick.reset-database-warning-title", "tarnwick.reset-database-warning-description"))
        return;
    // Requested before the deletion is queued, so the sync tab does not wait for it.
    Q_EMIT m_windowViewModel.showWindow(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
    m_services.persistence.performBackgroundTask([](ManagedObjectContext& context) { deleteAllItems(context); });
}

void AppDelegate::removeAllItemsFromAll(ManagedObjectContext& context, std::function<void()> completion)
{
    // Items already marked as removed are left out by the predicate, so they are not processed a
    // second time.
    const auto found = context.fetch<PasteItem>(
        FetchRequest(PasteItem::Kind, Predicate::equal(QStringLiteral("removedFromAll"), false)));
    // A failed fetch skips the loop, but the save and the callback still follow, so a caller
    // waiting for the callback is not left hanging.
    if (found.ok()) {
        for (PasteItem* item : found.value())
            item->removeFromAll(context);
    }
    (void)context.save();
    completeOnMain(std::move(completion));
}

// Names the PasteItem kind alone; purgeLocalData is the one that also goes through lists,
// statistics, applications and exclude rules.
void AppDelegate::deleteAllItems(ManagedObjectContext& context, std::function<void()> completion)
{
    (void)PersistenceController::deleteAll(EntityKind::PasteItem, context);
    (void)context.save();
    completeOnMain(std::move(completion));
}

void AppDelegate::purgeLocalData(ManagedObjectContext& context, std::function<void()> completion)
{
    for (EntityKind kind : {EntityKind::PasteItem, EntityKind::PasteStats, EntityKind::PasteItemData, EntityKind::PasteList,
                            EntityKind::Application, EntityKind::ExcludeRule})
        (void)PersistenceController::deleteAll(kind, context);
    // Has to follow the loop, which covers the PasteList kind too: made earlier, the default list
    // would be deleted with the others. One save then carries the deletions and the new list
    // together.
    PasteList::getOrCreateDefaultAllList(context);
    (void)context.save();
    completeOnMain(std::move(completion));
}

void AppDelegate::revealDatabaseFolder()
{
    m_services.workspace.activateFileViewerSelecting({AppGroupPersistentContainer::defaultDirectoryURL()});
}

void AppDelegate::chooseDatabaseFolder()
{
    auto* panel = new QFileDialog(nullptr, QStringLiteral("Select a new folder as the default Database Folder"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer arrives here later. The delegate is the connection's
    // context, which drops the handler if the delegate is destroyed first.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        // With no selection an empty QUrl is passed, which databaseFolderPanelDidEnd turns away as
        // invalid.
        databaseFolderPanelDidEnd(result == QDialog::Accepted, urls.isEmpty() ? QUrl() : urls.first());
    });
    panel->open();
}

void AppDelegate::databaseFolderPanelDidEnd(bool accepted, const QUrl& folder)
{
    if (!accepted || !folder.isValid() || !folder.isLocalFile())
        return;
    // Taken before the setting is written, so the file viewer and the message can name the old
    // place whatever the write does to later calls.
    const QUrl old = AppGroupPersistentContainer::defaultDirectoryURL();
    // Read when the store opens: the move happens at the next launch.
    lifecycle().standardDefaults.setString(folder.toString(), AppGroupPersistentContainer::customDocumentsURLKey);
    m_services.workspace.activateFileViewerSelecting({old, folder});
    AlertService::Alert alert;
    alert.style = AlertService::Style::informational;
    alert.message = QStringLiteral("Database folder has been changed");
    alert.informativeText = QStringLiteral("Next Step: Move the \"Documents\" folder in \"") + old.toLocalFile()
        + QStringLiteral("\" to \"") + folder.toLocalFile() + QStringLiteral("\" and Restart Tarnwick to apply these changes.");
    alert.buttons = {QStringLiteral("OK")};
    lifecycle().alerts.runModal(alert);
}

PasteList* AppDelegate::getOrCreateAllList()
{
    ManagedObjectContext& view = m_services.persistence.viewContext();
    PasteList* all = PasteList::getOrCreateDefaultAllList(view);
    // The list may just have been created. The save covers whatever else is pending in the view
    // context, and is skipped when nothing is.
    if (view.hasChanges())
        (void)view.save();
    return all;
}

} // namespace tarnwick
