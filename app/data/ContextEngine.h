#pragma once

#include "app/data/ManagedObjectContext.h"
#include "app/data/SortKey.h"
#include "app/data/SqliteStore.h"
#include "app/data/WorkQueue.h"

#include <QSet>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Object ids kept apart by entity, so a fetch looks only at its own entity's changes.
class EntityIdSet {
public:
    void insert(const ObjectID& id) { m_sets[slot(id.entity())].insert(id); }
    bool remove(const ObjectID& id) { return m_sets[slot(id.entity())].remove(id); }
    bool contains(const ObjectID& id) const { return m_sets[slot(id.entity())].contains(id); }
    const QSet<ObjectID>& of(EntityKind entity) const { return m_sets[slot(entity)]; }
    bool isEmpty() const
    {
        for (const QSet<ObjectID>& set : m_sets) {
            if (!set.isEmpty())
                return false;
        }
        return true;
    }
    void clear()
    {
        for (QSet<ObjectID>& set : m_sets)
            set.clear();
    }
    QList<ObjectID> values() const
    {
        QList<ObjectID> all;
        for (const QSet<ObjectID>& set : m_sets)
            all += QList<ObjectID>(set.begin(), set.end());
        return all;
    }

private:
    static size_t slot(EntityKind entity) { return size_t(entity) < 8 ? size_t(entity) : 0; }
    std::array<QSet<ObjectID>, 8> m_sets;
};

// The inside of a ManagedObjectContext.
class ContextEngine {
public:
    using ConcurrencyType = ManagedObjectContext::ConcurrencyType;

    ContextEngine(ManagedObjectContext* q, std::shared_ptr<SqliteStore> store, ConcurrencyType type);
    ~ContextEngine();

    // From the store, on the saving thread, under the store's registry lock.
    void receive(const ObjectsDidChange& changes);
    void processIncomingChanges();

    SqliteConnection* connection(StoreError* error);

    ManagedObject* registered(const ObjectID& id) const;
    ManagedObject* existing(const ObjectID& id);
    ManagedObject* insert(EntityKind entity);
    // Loads the whole row; a missing row makes the object gone.
    void load(ManagedObject* object);
    // One stored field without loading the rest of the row.
    Value storedField(ManagedObject* object, int field);
    // The object no longer exists: out of the identity map, kept alive until the context goes.
    void forget(ManagedObject* object);
    void unload(ManagedObject* object);

    void fieldChanged(ManagedObject* object, int field, const Value& previous);
    // Registered, or a fault made without reading the store.
    ManagedObject* fault(const ObjectID& id);
    void deleteObject(ManagedObject* object, const RelationshipDescription* backLink);
    // The object on the other side of a to-one relationship stored there.
    ObjectID inverseLookup(const ManagedObject* object, const RelationshipDescription& relationship);
    QList<ObjectID> pointingAt(EntityKind entity, const QString& key, const ObjectID& target);

    struct FetchedRow {
        ObjectID id;
        SortKey key;
        ManagedObject* object = nullptr;
    };
    struct Fetched {
        std::vector<FetchedRow> rows;
        std::vector<bool> ascending; // per sort value, the id last
    };
    StoreResult<Fetched> query(const FetchRequest& request, bool wantObjects, bool wantKeys);
    void loadFaults(const std::vector<FetchedRow>& rows);
    // The sort key an object has under the request (read in memory).
    SortKey sortKeyOf(const ManagedObject* object, const FetchRequest& request) const;
    static std::vector<bool> ascendingOf(const FetchRequest& request);

    StoreResult<void> save();
    void rollback();
    // The first object matching the predicate, else one inserted with these
    // fields and committed at once under the write lock (shared singletons).
    ManagedObject* findOrInsertCommitted(EntityKind entity, const Predicate& predicate,
                                         const std::vector<std::pair<int, Value>>& fields);

    void scheduleAnnounce();
    void announce();

    ManagedObjectContext* q;
    std::shared_ptr<SqliteStore> store;
    ConcurrencyType type;
    QString name;
    QString author;
    std::unique_ptr<WorkQueue> queue;

    std::unordered_map<ObjectID, std::unique_ptr<ManagedObject>> objects;
    std::vector<std::unique_ptr<ManagedObject>> graveyard;
    EntityIdSet insertedIDs;
    EntityIdSet updatedIDs; // saved objects with changed fields
    EntityIdSet deletedIDs; // saved objects marked deleted

    ObjectsDidChange unannounced;
    bool announceScheduled = false;

private:
    // Unsaved objects by the value of one field, built on the first equality
    // fetch on that field, so lookups among many unsaved objects stay cheap.
    struct PendingIndex {
        EntityKind entity;
        int field;
        QHash<QByteArray, QSet<ObjectID>> byValue;
    };
    static QByteArray indexKey(const Value& value);
    bool isPending(const ManagedObject* object) const;
    void addToIndexes(ManagedObject* object);
    void removeFromIndexes(ManagedObject* object);
    const QSet<ObjectID>& pendingWithValue(EntityKind entity, int field, const Value& value);
    std::vector<PendingIndex> m_pendingIndexes;

    ManagedObject* objectFromRow(const ObjectID& id, const SqliteQuery& query, int firstColumn);
    void fillFromRow(ManagedObject* object, const SqliteQuery& query, int firstColumn, bool keepChanges);
    void noteAnnouncement(const ObjectsDidChange& changes);

    std::unique_ptr<SqliteConnection> m_connection;
    std::mutex m_inboxMutex;
    QList<ObjectsDidChange> m_inbox;
    std::atomic<bool> m_mergePosted{false};
};

ContextEngine& contextEngine(ManagedObjectContext& context);

} // namespace tarnwick
