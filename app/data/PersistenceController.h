#pragma once

#include "app/data/ManagedObjectContext.h"
#include "app/data/ObjectID.h"
#include "app/data/PersistentHistoryToken.h"
#include "app/data/PersistentHistoryTransaction.h"
#include "app/data/StoreResult.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwick {

class SqliteStore;

// The history store: one SQLite database (WAL) in <folder>/Documents, its
// contexts and its persistent history. shared() is the process's instance on
// AppGroupPersistentContainer::defaultDirectoryURL(); tests make their own on
// any folder.
class PersistenceController : public QObject {
    Q_OBJECT

public:
    static PersistenceController& shared();

    explicit PersistenceController(const QString& folder, QObject* parent = nullptr);
    ~PersistenceController() override;

    QString folder() const;
    QString databasePath() const;

    // Opens the database once. The completion runs once, on the GUI thread
    // (posted), with no error or with why the store cannot be used. A file
    // that is not a readable store of ours, is truncated or comes from a newer
    // version is left exactly as it is.
    void loadPersistentStores(std::function<void(const StoreError& error)> completion);
    // The same, synchronously (tools, tests, benchmarks). Later calls give the first result.
    StoreError loadPersistentStoresAndWait();
    bool isLoaded() const;

    // The main-queue context of the user interface (GUI thread).
    ManagedObjectContext& viewContext();
    // A private-queue context for sync work; enter it with perform / performAndWait.
    ManagedObjectContext& backgroundContext();
    // Runs the task on the background worker with a fresh context of its own;
    // the task saves. Tasks run one after another, in the order given.
    void performBackgroundTask(std::function<void(ManagedObjectContext& context)> task);
    // Blocks until every background task given so far has run.
    void waitForBackgroundTasks();
    // A new context of the given kind (Confined: bound to the calling thread).
    std::unique_ptr<ManagedObjectContext> newContext(
        ManagedObjectContext::ConcurrencyType type = ManagedObjectContext::ConcurrencyType::Confined);

    // Saves the main-queue context.
    StoreResult<void> save();
    // Deletes every object of the entity in the context (written when it saves).
    static StoreResult<void> deleteAll(EntityKind entity, ManagedObjectContext& context);

    // Persistent history, from any thread.
    PersistentHistoryToken currentHistoryToken() const;
    // Transactions after the token, oldest first; a null token gives all kept history.
    StoreResult<QList<PersistentHistoryTransaction>> historyAfter(const PersistentHistoryToken& token) const;
    // Drops the transactions before the token (the token's own stays).
    StoreResult<void> deleteHistoryBefore(const PersistentHistoryToken& token);

signals:
    // After each save, with the new history token; emitted on the saving
    // thread (connect with a context object to receive it on yours).
    void storeRemoteChange(const tarnwick::PersistentHistoryToken& token);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarnwick
