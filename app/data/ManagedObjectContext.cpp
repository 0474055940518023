#include "app/data/ManagedObjectContext.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tarnwick {

namespace {

const Logger& contextLog()
{
    static const Logger log(QStringLiteral("ManagedObjectContext"));
    return log;
}

bool isGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void normalise(ObjectsDidChange& changes)
{
    const QSet<ObjectID> both = changes.inserted & changes.deleted;
    changes.inserted -= both;
    changes.deleted -= both;
    changes.updated -= both;
    changes.updated -= changes.inserted;
    changes.updated -= changes.deleted;
}

} // namespace

// ---------------------------------------------------------------- engine

ContextEngine::ContextEngine(ManagedObjectContext* q, std::shared_ptr<SqliteStore> store, ConcurrencyType type)
    : q(q), store(std::move(store)), type(type)
{
    if (type == ConcurrencyType::PrivateQueue)
        queue = std::make_unique<WorkQueue>();
    this->store->registerContext(this);
}

ContextEngine::~ContextEngine()
{
    store->unregisterContext(this);
    queue.reset();
    objects.clear();
    graveyard.clear();
    store->releaseConnection(std::move(m_connection));
}

void ContextEngine::receive(const ObjectsDidChange& changes)
{
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.append(changes);
    }
    if (type == ConcurrencyType::MainQueue && !m_mergePosted.exchange(true)) {
        QMetaObject::invokeMethod(
            q,
            [this] {
                m_mergePosted = false;
                processIncomingChanges();
                announce();
            },
            Qt::QueuedConnection);
    }
}

void ContextEngine::processIncomingChanges()
{
    QList<ObjectsDidChange> inbox;
    {
        std::lock_guard lock(m_inboxMutex);
        inbox.swap(m_inbox);
    }
    for (const ObjectsDidChange& changes : inbox) {
        for (const ObjectID& id : changes.deleted) {
            if (ManagedObject* object = registered(id))
                forget(object);
        }
        for (const ObjectID& id : changes.updated) {
            ManagedObject* object = registered(id);
            if (!object || object->m_inserted)
                continue;
            const bool dirty = std::find(object->m_dirty.begin(), object->m_dirty.end(), true) != object->m_dirty.end();
            if (!dirty && !object->m_deleted)
                unload(object);
            else if (object->m_loaded)
                load(object); // keeps the changed fields (ours win)
        }
        noteAnnouncement(changes);
    }
}

SqliteConnection* ContextEngine::connection(StoreError* error)
{
    if (!m_connection)
        m_connection = store->acquireConnection(error);
    return m_connection.get();
}

ManagedObject* ContextEngine::registered(const ObjectID& id) const
{
    const auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second.get();
}

void ContextEngine::forget(ManagedObject* object)
{
    const ObjectID id = object->m_id;
    insertedIDs.remove(id);
    updatedIDs.remove(id);
    deletedIDs.remove(id);
    object->m_gone = true;
    object->m_deleted = true;
    object->m_inserted = false;
    object->m_loaded = true;
    object->m_values.assign(size_t(EntityTable::forKind(id.entity()).fieldCount()), Value());
    std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
    const auto found = objects.find(id);
    if (found != objects.end() && found->second.get() == object) {
        graveyard.push_back(std::move(found->second));
        objects.erase(found);
    }
}

void ContextEngine::unload(ManagedObject* object)
{
    object->m_loaded = false;
    object->m_values.clear();
    std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
    updatedIDs.remove(object->m_id);
}

ManagedObject* ContextEngine::insert(EntityKind entity)
{
    const qint64 row = store->nextRow();
    if (row <= 0) {
        contextLog().error("Cannot insert a %{public}s: the store is not loaded", {entityName(entity)});
        return nullptr;
    }
    const ObjectID id(entity, row);
    const EntityTable& table = EntityTable::forKind(entity);
    ManagedObject* object = ManagedObject::make(q, id);
    object->m_values.resize(size_t(table.fieldCount()));
    for (int field = 0; field < table.fieldCount(); ++field)
        object->m_values[size_t(field)] = table.defaultValue(field);
    object->m_loaded = true;
    object->m_inserted = true;
    objects.emplace(id, std::unique_ptr<ManagedObject>(object));
    insertedIDs.insert(id);
    ObjectsDidChange changes;
    changes.inserted.insert(id);
    noteAnnouncement(changes);
    return object;
}

void ContextEngine::fillFromRow(ManagedObject* object, const SqliteQuery& query, int firstColumn, bool keepChanges)
{
    const EntityTable& table = EntityTable::forKind(object->m_id.entity());
    if (object->m_values.size() != size_t(table.fieldCount()))
        object->m_values.assign(size_t(table.fieldCount()), Value());
    int column = firstColumn;
    for (int field : table.storedFields()) {
        if (!keepChanges || !object->m_dirty[size_t(field)])
            object->m_values[size_t(field)] = table.readField(query, column, field);
        ++column;
    }
    object->m_loaded = true;
}

ManagedObject* ContextEngine::objectFromRow(const ObjectID& id, const SqliteQuery& query, int firstColumn)
{
    if (ManagedObject* object = registered(id)) {
        if (!object->m_loaded)
            fillFromRow(object, query, firstColumn, true);
        return object;
    }
    ManagedObject* object = ManagedObject::make(q, id);
    objects.emplace(id, std::unique_ptr<ManagedObject>(object));
    fillFromRow(object, query, firstColumn, false);
    return object;
}

void ContextEngine::load(ManagedObject* object)
{
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db) {
        // Not loaded: behave as an empty object without forgetting it.
        object->m_values.assign(size_t(EntityTable::forKind(object->m_id.entity()).fieldCount()), Value());
        object->m_loaded = true;
        return;
    }
    const EntityTable& table = EntityTable::forKind(object->m_id.entity());
    SqliteQuery query(*db, QStringLiteral("SELECT ") + table.selectList() + QStringLiteral(" FROM ") + table.table()
                               + QStringLiteral(" t WHERE t.id = ?"));
    query.bindInt(1, object->m_id.row());
    if (query.next()) {
        fillFromRow(object, query, 0, true);
        return;
    }
    forget(object);
}

Value ContextEngine::storedField(ManagedObject* object, int field)
{
    if (object->m_loaded || object->m_inserted)
        return object->m_values.empty() ? Value() : object->m_values[size_t(field)];
    const EntityTable& table = EntityTable::forKind(object->m_id.entity());
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db || table.column(field).isEmpty())
        return Value();
    SqliteQuery query(*db, QStringLiteral("SELECT t.") + table.column(field) + QStringLiteral(" FROM ") + table.table()
                               + QStringLiteral(" t WHERE t.id = ?"));
    query.bindInt(1, object->m_id.row());
    if (!query.next())
        return Value();
    return table.readField(query, 0, field);
}

ManagedObject* ContextEngine::existing(const ObjectID& id)
{
    if (id.isNull())
        return nullptr;
    processIncomingChanges();
    if (ManagedObject* object = registered(id)) {
        if (object->m_deleted)
            return nullptr;
        if (!object->m_loaded)
            load(object);
        return object->m_gone ? nullptr : object;
    }
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db)
        return nullptr;
    const EntityTable& table = EntityTable::forKind(id.entity());
    SqliteQuery query(*db, QStringLiteral("SELECT ") + table.selectList() + QStringLiteral(" FROM ") + table.table()
                               + QStringLiteral(" t WHERE t.id = ?"));
    query.bindInt(1, id.row());
    if (!query.next())
        return nullptr;
    return objectFromRow(id, query, 0);
}

void ContextEngine::fieldChanged(ManagedObject* object)
{
    if (object->m_deleted)
        return;
    if (!object->m_inserted)
        updatedIDs.insert(object->m_id);
    ObjectsDidChange changes;
    changes.updated.insert(object->m_id);
    noteAnnouncement(changes);
}

ObjectID ContextEngine::inverseLookup(const ManagedObject* object, const RelationshipDescription& relationship)
{
    const QList<ObjectID> ids = pointingAt(relationship.destination, relationship.inverseName, object->m_id);
    return ids.isEmpty() ? ObjectID() : ids.first();
}

QList<ObjectID> ContextEngine::pointingAt(EntityKind entity, const QString& key, const ObjectID& target)
{
    FetchRequest request(entity, Predicate::equal(key, QVariant::fromValue(target)));
    const auto fetched = query(request, false, false);
    QList<ObjectID> ids;
    if (!fetched.ok())
        return ids;
    for (const FetchedRow& row : fetched.value().rows)
        ids.append(row.id);
    return ids;
}

void ContextEngine::deleteObject(ManagedObject* object, const RelationshipDescription* backLink)
{
    if (!object || object->m_deleted || object->m_gone)
        return;
    const ObjectID id = object->m_id;
    const EntityTable& table = EntityTable::forKind(id.entity());
    // Links stored in this row are needed after the mark, for cascades.
    std::vector<Value> links(size_t(table.fieldCount()));
    for (int r = 0; r < table.entity().relationships().size(); ++r) {
        const RelationshipDescription& relationship = table.entity().relationships()[r];
        if (relationship.storedHere && relationship.deleteRule == DeleteRule::Cascade)
            links[size_t(table.attributeCount() + r)] = storedField(object, table.attributeCount() + r);
    }
    if (object->m_inserted) {
        // Never saved: it simply goes away.
        forget(object);
    } else {
        object->m_deleted = true;
        deletedIDs.insert(id);
        updatedIDs.remove(id);
    }
    ObjectsDidChange changes;
    changes.deleted.insert(id);
    noteAnnouncement(changes);

    for (int r = 0; r < table.entity().relationships().size(); ++r) {
        const RelationshipDescription& relationship = table.entity().relationships()[r];
        const RelationshipDescription* inverse = table.entity().inverseOf(relationship);
        if (backLink && relationship.name == backLink->name && !relationship.toMany)
            continue; // the object that pointed here is being deleted itself
        if (relationship.storedHere) {
            if (relationship.deleteRule != DeleteRule::Cascade)
                continue; // nullify: the other side is found by looking here, and this row goes
            const ObjectID target = links[size_t(table.attributeCount() + r)].value<ObjectID>();
            if (ManagedObject* related = existing(target))
                deleteObject(related, inverse);
            continue;
        }
        const QList<ObjectID> pointing = pointingAt(relationship.destination, relationship.inverseName, id);
        for (const ObjectID& other : pointing) {
            ManagedObject* related = existing(other);
            if (!related)
                continue;
            if (relationship.deleteRule == DeleteRule::Cascade) {
                deleteObject(related, inverse);
            } else if (inverse) {
                const int field = EntityTable::forKind(relationship.destination).fieldIndex(inverse->name);
                related->setField(field, Value());
            }
        }
    }
}

std::vector<bool> ContextEngine::ascendingOf(const FetchRequest& request)
{
    std::vector<bool> ascending;
    for (const SortDescriptor& sort : request.sortDescriptors)
        ascending.push_back(sort.ascending);
    ascending.push_back(request.sortDescriptors.isEmpty() ? true : request.sortDescriptors.last().ascending);
    return ascending;
}

SortKey ContextEngine::sortKeyOf(const ManagedObject* object, const FetchRequest& request) const
{
    SortKey key;
    key.reserve(size_t(request.sortDescriptors.size()) + 1);
    for (const SortDescriptor& sort : request.sortDescriptors)
        key.push_back(SortValue::fromValue(object->valueForKeyPath(sort.keyPath)));
    SortValue id;
    id.kind = SortValue::Number;
    id.integer = object->m_id.row();
    key.push_back(id);
    return key;
}

StoreResult<ContextEngine::Fetched> ContextEngine::query(const FetchRequest& request, bool wantObjects, bool wantKeys)
{
    processIncomingChanges();
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db)
        return error;
    const EntityKind entity = request.entity;
    const EntityTable& table = EntityTable::forKind(entity);
    const EntitySqlMapping& mapping = EntitySqlMapping::forKind(entity);
    const SqlFragment where = compileToSql(request.predicate, mapping);
    if (!where.error.isEmpty())
        return StoreError(StoreError::Code::InvalidRequest, where.error);

    Fetched fetched;
    fetched.ascending = ascendingOf(request);
    QStringList orderTerms;
    QStringList sortColumns;
    for (const SortDescriptor& sort : request.sortDescriptors) {
        const QString column = mapping.columnFor(sort.keyPath, {});
        if (column.isEmpty())
            return StoreError(StoreError::Code::InvalidRequest, QStringLiteral("Unknown sort key ") + sort.keyPath);
        sortColumns << column;
        orderTerms << column + (sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    orderTerms << (fetched.ascending.back() ? QStringLiteral("t.id ASC") : QStringLiteral("t.id DESC"));

    // Objects of this entity with unsaved changes decide in memory; the
    // database answers for all others.
    QSet<ObjectID> dirty;
    std::vector<ManagedObject*> pending;
    for (const QSet<ObjectID>* set : {&updatedIDs, &deletedIDs}) {
        for (const ObjectID& id : *set) {
            if (id.entity() == entity)
                dirty.insert(id);
        }
    }
    for (const ObjectID& id : insertedIDs) {
        if (id.entity() == entity)
            pending.push_back(registered(id));
    }
    for (const ObjectID& id : updatedIDs) {
        if (id.entity() == entity && !deletedIDs.contains(id))
            pending.push_back(registered(id));
    }
    const bool fast = dirty.isEmpty() && pending.empty();
    const bool keys = wantKeys || !fast;

    QString sql = QStringLiteral("SELECT t.id");
    if (keys && !sortColumns.isEmpty())
        sql += QStringLiteral(", ") + sortColumns.join(QStringLiteral(", "));
    const int firstField = 1 + (keys ? int(sortColumns.size()) : 0);
    if (wantObjects)
        sql += QStringLiteral(", ") + table.selectList();
    sql += QStringLiteral(" FROM ") + table.table() + QStringLiteral(" t WHERE ") + where.sql + QStringLiteral(" ORDER BY ")
           + orderTerms.join(QStringLiteral(", "));
    qint64 limit = -1;
    qint64 offset = 0;
    if (request.fetchLimit > 0) {
        limit = fast ? request.fetchLimit : qint64(request.fetchLimit) + request.fetchOffset + dirty.size();
        offset = fast ? request.fetchOffset : 0;
    } else if (fast && request.fetchOffset > 0) {
        offset = request.fetchOffset;
    }
    if (limit >= 0 || offset > 0)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");

    SqliteQuery rows(*db, sql);
    if (!rows.isValid())
        return StoreError(StoreError::Code::Sqlite, QStringLiteral("Cannot prepare a fetch: ") + db->lastError());
    int index = 1;
    for (const QVariant& binding : where.bindings)
        rows.bind(index++, binding);
    if (limit >= 0 || offset > 0) {
        rows.bindInt(index++, limit);
        rows.bindInt(index++, offset);
    }
    while (rows.next()) {
        FetchedRow row;
        row.id = ObjectID(entity, rows.intValue(0));
        if (!fast && dirty.contains(row.id))
            continue;
        if (keys) {
            row.key.reserve(size_t(sortColumns.size()) + 1);
            for (int c = 0; c < sortColumns.size(); ++c)
                row.key.push_back(SortValue::fromColumn(rows, 1 + c));
            SortValue id;
            id.kind = SortValue::Number;
            id.integer = row.id.row();
            row.key.push_back(id);
        }
        if (wantObjects)
            row.object = objectFromRow(row.id, rows, firstField);
        fetched.rows.push_back(std::move(row));
    }
    if (!rows.ok())
        return StoreError(StoreError::Code::Sqlite, QStringLiteral("Cannot fetch: ") + rows.error());
    if (fast)
        return fetched;

    for (ManagedObject* object : pending) {
        if (!object)
            continue;
        const bool matches = evaluate(request.predicate, [object](const QString& keyPath) { return object->valueForKeyPath(keyPath); });
        if (!matches)
            continue;
        FetchedRow row;
        row.id = object->m_id;
        row.key = sortKeyOf(object, request);
        row.object = object;
        fetched.rows.push_back(std::move(row));
    }
    const std::vector<bool>& ascending = fetched.ascending;
    std::sort(fetched.rows.begin(), fetched.rows.end(), [&ascending](const FetchedRow& a, const FetchedRow& b) {
        return compareSortKeys(a.key, b.key, ascending) < 0;
    });
    if (request.fetchOffset > 0) {
        const size_t drop = std::min(fetched.rows.size(), size_t(request.fetchOffset));
        fetched.rows.erase(fetched.rows.begin(), fetched.rows.begin() + qsizetype(drop));
    }
    if (request.fetchLimit > 0 && fetched.rows.size() > size_t(request.fetchLimit))
        fetched.rows.resize(size_t(request.fetchLimit));
    return fetched;
}

StoreResult<void> ContextEngine::save()
{
    processIncomingChanges();
    if (insertedIDs.isEmpty() && updatedIDs.isEmpty() && deletedIDs.isEmpty())
        return {};
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db)
        return error;

    SqliteStore::SaveBatch batch;
    batch.author = author;
    batch.contextName = name;
    for (const ObjectID& id : deletedIDs) {
        ManagedObject* object = registered(id);
        SqliteStore::RowDelete row;
        row.id = id;
        if (object && object->m_loaded && !object->m_values.empty()) {
            row.haveTombstone = true;
            row.recordID = object->m_values[1].toString();
            row.recordData = object->m_values[2].toByteArray();
            if (object->m_values[1].isNull())
                row.recordID = QString();
            if (object->m_values[2].isNull())
                row.recordData = QByteArray();
        }
        batch.deletes.push_back(row);
    }
    for (const ObjectID& id : insertedIDs) {
        ManagedObject* object = registered(id);
        if (!object)
            continue;
        const EntityTable& table = EntityTable::forKind(id.entity());
        SqliteStore::RowWrite row;
        row.id = id;
        for (int field : table.storedFields())
            row.fields.emplace_back(field, object->m_values[size_t(field)]);
        batch.inserts.push_back(std::move(row));
    }
    for (const ObjectID& id : updatedIDs) {
        ManagedObject* object = registered(id);
        if (!object || deletedIDs.contains(id))
            continue;
        const EntityTable& table = EntityTable::forKind(id.entity());
        SqliteStore::RowWrite row;
        row.id = id;
        for (int field : table.storedFields()) {
            if (object->m_dirty[size_t(field)])
                row.fields.emplace_back(field, object->m_values[size_t(field)]);
        }
        row.keys = object->changedKeys();
        if (!row.fields.empty())
            batch.updates.push_back(std::move(row));
    }

    auto result = store->save(*db, batch, this);
    if (!result.ok()) {
        contextLog().error("Saving failed: %{public}s", {result.error().message()});
        return result.error();
    }
    const SqliteStore::SaveOutcome& outcome = result.value();
    const QList<ObjectID> deleted(deletedIDs.begin(), deletedIDs.end());
    for (const ObjectID& id : deleted) {
        if (ManagedObject* object = registered(id))
            forget(object);
    }
    for (const ObjectID& id : insertedIDs) {
        if (ManagedObject* object = registered(id)) {
            object->m_inserted = false;
            std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
        }
    }
    for (const ObjectID& id : updatedIDs) {
        if (ManagedObject* object = registered(id))
            std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
    }
    insertedIDs.clear();
    updatedIDs.clear();
    deletedIDs.clear();
    for (auto it = outcome.nullified.constBegin(); it != outcome.nullified.constEnd(); ++it) {
        if (ManagedObject* object = registered(it.key())) {
            for (int field : it.value())
                object->m_values[size_t(field)] = Value();
        }
    }
    ObjectsDidChange gone;
    for (const ObjectID& id : outcome.vanished) {
        if (ManagedObject* object = registered(id))
            forget(object);
        gone.deleted.insert(id);
    }
    noteAnnouncement(gone);
    return {};
}

void ContextEngine::rollback()
{
    ObjectsDidChange changes;
    const QList<ObjectID> inserted(insertedIDs.begin(), insertedIDs.end());
    for (const ObjectID& id : inserted) {
        if (ManagedObject* object = registered(id))
            forget(object);
        changes.deleted.insert(id);
    }
    for (const ObjectID& id : deletedIDs) {
        if (ManagedObject* object = registered(id)) {
            object->m_deleted = false;
            unload(object);
        }
        changes.inserted.insert(id);
    }
    const QList<ObjectID> updated(updatedIDs.begin(), updatedIDs.end());
    for (const ObjectID& id : updated) {
        if (ManagedObject* object = registered(id))
            unload(object);
        changes.updated.insert(id);
    }
    insertedIDs.clear();
    updatedIDs.clear();
    deletedIDs.clear();
    noteAnnouncement(changes);
}

void ContextEngine::noteAnnouncement(const ObjectsDidChange& changes)
{
    if (type != ConcurrencyType::MainQueue || changes.isEmpty())
        return;
    unannounced.inserted += changes.inserted;
    unannounced.updated += changes.updated;
    unannounced.deleted += changes.deleted;
    scheduleAnnounce();
}

void ContextEngine::scheduleAnnounce()
{
    if (announceScheduled)
        return;
    announceScheduled = true;
    QMetaObject::invokeMethod(q, [this] { announce(); }, Qt::QueuedConnection);
}

void ContextEngine::announce()
{
    announceScheduled = false;
    processIncomingChanges();
    announceScheduled = false;
    ObjectsDidChange changes;
    std::swap(changes, unannounced);
    normalise(changes);
    if (!changes.isEmpty())
        emit q->objectsDidChange(changes);
}

ManagedObject* ContextEngine::findOrInsertCommitted(EntityKind entity, const Predicate& predicate,
                                                    const std::vector<std::pair<int, Value>>& fields)
{
    StoreError error;
    SqliteConnection* db = connection(&error);
    if (!db)
        return nullptr;
    const auto id = store->findOrInsert(*db, entity, predicate, fields, author);
    if (!id.ok()) {
        contextLog().error("Cannot create a %{public}s: %{public}s", {entityName(entity), id.error().message()});
        return nullptr;
    }
    return existing(id.value());
}

ContextEngine& contextEngine(ManagedObjectContext& context)
{
    return *context.d;
}

// ---------------------------------------------------------------- context

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<SqliteStore> store, ConcurrencyType type)
    : d(std::make_unique<ContextEngine>(this, std::move(store), type))
{
}

ManagedObjectContext::~ManagedObjectContext() = default;

ManagedObjectContext::ConcurrencyType ManagedObjectContext::concurrencyType() const
{
    return d->type;
}

QString ManagedObjectContext::name() const
{
    return d->name;
}

void ManagedObjectContext::setName(const QString& name)
{
    d->name = name;
}

QString ManagedObjectContext::transactionAuthor() const
{
    return d->author;
}

void ManagedObjectContext::setTransactionAuthor(const QString& author)
{
    d->author = author;
}

void ManagedObjectContext::perform(std::function<void()> work)
{
    switch (d->type) {
    case ConcurrencyType::MainQueue:
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        return;
    case ConcurrencyType::PrivateQueue:
        d->queue->post(std::move(work));
        return;
    case ConcurrencyType::Confined:
        work();
        return;
    }
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work)
{
    switch (d->type) {
    case ConcurrencyType::MainQueue:
        if (isGuiThread())
            work();
        else
            QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
        return;
    case ConcurrencyType::PrivateQueue:
        d->queue->runAndWait(work);
        return;
    case ConcurrencyType::Confined:
        work();
        return;
    }
}

ManagedObject* ManagedObjectContext::insertNewObject(EntityKind entity)
{
    return d->insert(entity);
}

ManagedObject* ManagedObjectContext::existingObject(const ObjectID& id)
{
    return d->existing(id);
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const
{
    ManagedObject* object = d->registered(id);
    return object && !object->m_deleted ? object : nullptr;
}

void ManagedObjectContext::deleteObject(ManagedObject* object)
{
    if (!object || object->managedObjectContext() != this)
        return;
    d->deleteObject(object, nullptr);
}

StoreResult<int> ManagedObjectContext::deleteAll(EntityKind entity)
{
    auto ids = d->query(FetchRequest(entity), false, false);
    if (!ids.ok())
        return ids.error();
    int count = 0;
    for (const ContextEngine::FetchedRow& row : ids.value().rows) {
        ManagedObject* object = d->registered(row.id);
        if (!object) {
            object = ManagedObject::make(this, row.id);
            d->objects.emplace(row.id, std::unique_ptr<ManagedObject>(object));
        }
        if (!object->m_deleted) {
            d->deleteObject(object, nullptr);
            ++count;
        }
    }
    return count;
}

StoreResult<QList<ManagedObject*>> ManagedObjectContext::fetch(const FetchRequest& request)
{
    auto fetched = d->query(request, true, false);
    if (!fetched.ok())
        return fetched.error();
    QList<ManagedObject*> objects;
    objects.reserve(qsizetype(fetched.value().rows.size()));
    for (const ContextEngine::FetchedRow& row : fetched.value().rows)
        objects.append(row.object);
    return objects;
}

StoreResult<QList<ObjectID>> ManagedObjectContext::fetchObjectIDs(const FetchRequest& request)
{
    auto fetched = d->query(request, false, false);
    if (!fetched.ok())
        return fetched.error();
    QList<ObjectID> ids;
    ids.reserve(qsizetype(fetched.value().rows.size()));
    for (const ContextEngine::FetchedRow& row : fetched.value().rows)
        ids.append(row.id);
    return ids;
}

StoreResult<int> ManagedObjectContext::count(const FetchRequest& request)
{
    auto fetched = d->query(request, false, false);
    if (!fetched.ok())
        return fetched.error();
    return int(fetched.value().rows.size());
}

bool ManagedObjectContext::hasChanges() const
{
    return !d->insertedIDs.isEmpty() || !d->updatedIDs.isEmpty() || !d->deletedIDs.isEmpty();
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const
{
    QList<ManagedObject*> list;
    for (const ObjectID& id : d->insertedIDs)
        list.append(d->registered(id));
    return list;
}

QList<ManagedObject*> ManagedObjectContext::updatedObjects() const
{
    QList<ManagedObject*> list;
    for (const ObjectID& id : d->updatedIDs) {
        if (!d->deletedIDs.contains(id))
            list.append(d->registered(id));
    }
    return list;
}

QList<ManagedObject*> ManagedObjectContext::deletedObjects() const
{
    QList<ManagedObject*> list;
    for (const ObjectID& id : d->deletedIDs)
        list.append(d->registered(id));
    return list;
}

StoreResult<void> ManagedObjectContext::save()
{
    return d->save();
}

void ManagedObjectContext::rollback()
{
    d->rollback();
}

void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges)
{
    if (!object || object->managedObjectContext() != this || object->m_gone || object->m_inserted)
        return;
    if (mergeChanges) {
        d->load(object);
        return;
    }
    if (object->m_deleted) {
        object->m_deleted = false;
        d->deletedIDs.remove(object->m_id);
    }
    d->unload(object);
}

void ManagedObjectContext::processIncomingChanges()
{
    d->processIncomingChanges();
}

} // namespace tarnwick
