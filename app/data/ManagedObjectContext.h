#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObject.h"
#include "app/data/ObjectID.h"
#include "app/data/StoreResult.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwick {

class SqliteStore;
class ContextEngine;

// Ids of objects that were inserted, updated or deleted.
struct ObjectsDidChange {
    QSet<ObjectID> inserted;
    QSet<ObjectID> updated;
    QSet<ObjectID> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

// A unit of work bound to one thread. Objects fetched or inserted here are
// tracked (one object per id), changed in memory and written in one
// transaction by save(). Fetches see this context's own unsaved inserts,
// changes and deletions. After another context saves, this one learns the
// changed ids: changed objects without unsaved changes are reloaded, objects
// with unsaved changes keep them (ours win), deleted objects are dropped.
//
// The main-queue context lives on the GUI thread and announces every change
// (its own and merged ones) with objectsDidChange, always posted, never from
// inside the call that made the change.
class ManagedObjectContext : public QObject {
    Q_OBJECT

public:
    enum class ConcurrencyType {
        MainQueue,    // the GUI thread
        PrivateQueue, // a worker thread of its own; enter it with perform / performAndWait
        Confined,     // the thread that created it (background tasks, tests, tools)
    };

    ~ManagedObjectContext() override;

    ConcurrencyType concurrencyType() const;
    QString name() const;
    void setName(const QString& name);
    // Recorded with each transaction of this context's saves.
    QString transactionAuthor() const;
    void setTransactionAuthor(const QString& author);

    // Runs work on the context's thread: perform posts it, performAndWait
    // returns when it has run (at once when called on that thread).
    void perform(std::function<void()> work);
    void performAndWait(const std::function<void()>& work);

    // Inserts a new object with its model defaults; its id is final at once.
    ManagedObject* insertNewObject(EntityKind entity);
    template <class T>
    T* insertNewObject() { return static_cast<T*>(insertNewObject(T::Kind)); }

    // The object with this id, loaded from the store when not yet known here;
    // nullptr when it does not exist (never existed, or deleted).
    ManagedObject* existingObject(const ObjectID& id);
    template <class T>
    T* existingObject(const ObjectID& id)
    {
        return id.entity() == T::Kind ? static_cast<T*>(existingObject(id)) : nullptr;
    }
    // Only objects this context already tracks (no store access); nullptr otherwise.
    ManagedObject* registeredObject(const ObjectID& id) const;

    // Marks the object deleted; delete rules apply at once (cascade targets are
    // deleted too, nullified sides cleared), so none of them is fetched any more.
    void deleteObject(ManagedObject* object);
    // Deletes every object of the entity in this context (written by save()).
    StoreResult<int> deleteAll(EntityKind entity);

    StoreResult<QList<ManagedObject*>> fetch(const FetchRequest& request);
    template <class T>
    StoreResult<QList<T*>> fetch(const FetchRequest& request)
    {
        auto result = fetch(request);
        if (!result.ok())
            return result.error();
        QList<T*> objects;
        objects.reserve(result.value().size());
        for (ManagedObject* object : result.value())
            objects.append(static_cast<T*>(object));
        return objects;
    }
    StoreResult<QList<ObjectID>> fetchObjectIDs(const FetchRequest& request);
    StoreResult<int> count(const FetchRequest& request);

    bool hasChanges() const;
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;

    // Writes every change in one transaction (with its history record). On an
    // error nothing is written and the changes stay in the context.
    StoreResult<void> save();
    // Drops every unsaved change.
    void rollback();
    // Reloads the object from the store; with mergeChanges its unsaved changes stay on top.
    void refreshObject(ManagedObject* object, bool mergeChanges);

    // Applies the changes other contexts reported since the last call (done
    // before each fetch, lookup and save; the main context also does it as
    // soon as the GUI thread is free).
    void processIncomingChanges();

signals:
    // Main-queue context only; on the GUI thread.
    void objectsDidChange(const tarnwick::ObjectsDidChange& changes);

private:
    friend class PersistenceController;
    friend class SqliteStore;
    friend class ManagedObject;
    friend class ContextEngine;
    friend ContextEngine& contextEngine(ManagedObjectContext& context);

    ManagedObjectContext(std::shared_ptr<SqliteStore> store, ConcurrencyType type);

    std::unique_ptr<ContextEngine> d;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::ObjectsDidChange)
