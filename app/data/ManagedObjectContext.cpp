/*
 * Keeps the objects of a context and its unsaved changes; ManagedObjectContext forwards to
 * ContextEngine, which holds one object per id. Edits put ids into the inserted, updated and
 * deleted sets. A fetch takes untouched rows from SQLite or the search index, tests changed
 * objects in memory and merges both by sort key. save() writes the sets as one batch and clears
 * them, rollback() drops them. Changes handed to receive() wait in an inbox until query(),
 * existing(), save() or announce() merges them. Main-queue contexts gather changes and emit them
 * together in a queued call.
 */
#include "app/data/ManagedObjectContext.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tarnwick {

namespace {

// Comparisons every matching row must pass (the predicate itself, or parts
// of a top-level AND) repeated as plain column tests, so SQLite can use an
// index whatever shape the compiled predicate has. A row with the column
// not set fails both, so the answer never changes.
void addIndexHints(const Predicate& predicate, const EntityTable& table, const SqlMapping& mapping, QStringList* terms,
                   QList<QVariant>* bindings)
{
    // Only the parts of an And are followed. A part of an Or or Not need not hold for a matching
    // row, so a hint made from it would lose rows.
    if (predicate.kind() == Predicate::Kind::And) {
        for (const Predicate& part : predicate.parts())
            addIndexHints(part, table, mapping, terms, bindings);
        return;
    }
    // A comparison with a bound null is never true in SQL, so a hint made from a null value would
    // drop every row.
    if (predicate.kind() != Predicate::Kind::Compare || predicate.value().isNull() || predicate.op() == CompareOp::NotEqual)
        return;
    const int field = table.fieldIndex(predicate.keyPath());
    if (field < 0 || table.column(field).isEmpty())
        return;
    // Indexed by the number of the CompareOp, so the order of this table must follow the enum.
    static const char* const operators[] = {"=", "<>", "<", "<=", ">", ">="};
    terms->append(QStringLiteral("t.") + table.column(field) + QLatin1Char(' ')
                  + QLatin1String(operators[int(predicate.op())]) + QStringLiteral(" ?"));
    bindings->append(mapping.bindValue(predicate.keyPath(), predicate.value()));
}

const Logger& contextLog()
{
    static const Logger log(QStringLiteral("ManagedObjectContext"));
    return log;
}

bool isGuiThread()
{
    // False while there is no application object, as there is no GUI thread to compare with.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Reduces a batch to its net effect: an id both inserted and deleted is dropped everywhere, and an
// inserted or deleted one is not listed as updated too. With inserted {A, B}, updated {A, B, C}
// and deleted {A}, what remains is inserted {B} and updated {C}.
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
    // The parameter has been moved from and hides the member, so this->store has to be spelled
    // out.
    this->store->registerContext(this);
}

ContextEngine::~ContextEngine()
{
    // Deregisters first so that no new changes are handed in, then drops the queue while the
    // objects and the connection its work may use still exist. The connection goes back to the
    // store last.
    store->unregisterContext(this);
    queue.reset();
    objects.clear();
    graveyard.clear();
    store->releaseConnection(std::move(m_connection));
}

// Only stores the changes under the lock, because objects may be used only on the context's
// thread. A main-queue context also posts one merge for a burst of calls; other kinds take the
// changes in at their next query(), existing() or save().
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
                // Cleared before merging: changes that arrive while the merge runs then post
                // another one instead of staying in the inbox.
                m_mergePosted = false;
                processIncomingChanges();
                announce();
            },
            Qt::QueuedConnection);
    }
}

// The inbox is swapped out so that the lock is not held while objects are loaded, which would
// block receive().
void ContextEngine::processIncomingChanges()
{
    QList<ObjectsDidChange> inbox;
    {
        std::lock_guard lock(m_inboxMutex);
        inbox.swap(m_inbox);
    }
    for (const ObjectsDidChange& changes : inbox) {
        for (const ObjectID& id : changes.deleted) {
            // A delete wins over unsaved edits: the object is gone and its id leaves the change
            // sets.
            if (ManagedObject* object = registered(id))
                forget(object);
        }
        for (const ObjectID& id : changes.updated) {
            ManagedObject* object = registered(id);
            if (!object || object->m_inserted)
                continue;
            const bool dirty = std::find(object->m_dirty.begin(), object->m_dirty.end(), true) != object->m_dirty.end();
            // With no unsaved change to protect, the object becomes a fault and reads its row
            // again on next use.
            if (!dirty && !object->m_deleted) {
                unload(object);
            } else if (object->m_loaded) {
                // Index entries are found by the current values, so they have to be removed before
                // load() replaces those. They are added again only if the row still exists and the
                // object is still pending.
                removeFromIndexes(object);
                load(object); // keeps the changed fields (ours win)
                if (!object->m_gone && isPending(object))
                    addToIndexes(object);
            }
        }
        noteAnnouncement(changes);
    }
}

SqliteConnection* ContextEngine::connection(StoreError* error)
{
    // Taken from the store on first need and kept until the destructor. After a failure the member
    // is still empty, so the next call tries again.
    if (!m_connection)
        m_connection = store->acquireConnection(error);
    return m_connection.get();
}

ManagedObject* ContextEngine::registered(const ObjectID& id) const
{
    const auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second.get();
}

// Turns the object into an empty, gone one that reads null without touching the store. It leaves
// the registry but moves to the graveyard, so pointers that callers hold stay valid.
void ContextEngine::forget(ManagedObject* object)
{
    const ObjectID id = object->m_id;
    // Needs the values that are wiped below to find the index entries.
    removeFromIndexes(object);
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

// Makes the object a fault again and drops its unsaved changes. The index entries go first,
// because they are found through the values.
void ContextEngine::unload(ManagedObject* object)
{
    removeFromIndexes(object);
    object->m_loaded = false;
    object->m_values.clear();
    std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
    updatedIDs.remove(object->m_id);
}

ManagedObject* ContextEngine::insert(EntityKind entity)
{
    // The row number is reserved now, so the id is final before the object is saved.
    const qint64 row = store->nextRow();
    if (row <= 0) {
        contextLog().error("Cannot insert a %{public}s: the store is not loaded", {entityName(entity)});
        return nullptr;
    }
    const ObjectID id(entity, row);
    const EntityTable& table = EntityTable::forKind(entity);
    ManagedObject* object = ManagedObject::make(q, id);
    object->m_values.resize(size_t(table.fieldCount()));
    // Defaults are put in without dirty flags. They still reach the store, because save() writes
    // all stored fields of an inserted object.
    for (int field = 0; field < table.fieldCount(); ++field)
        object->m_values[size_t(field)] = table.defaultValue(field);
    object->m_loaded = true;
    object->m_inserted = true;
    objects.emplace(id, std::unique_ptr<ManagedObject>(object));
    insertedIDs.insert(id);
    addToIndexes(object);
    ObjectsDidChange changes;
    changes.inserted.insert(id);
    noteAnnouncement(changes);
    return object;
}

// From firstColumn on, the query's columns must be those of storedFields() in the same order. With
// keepChanges, dirty fields keep their unsaved values.
void ContextEngine::fillFromRow(ManagedObject* object, const SqliteQuery& query, int firstColumn, bool keepChanges)
{
    const EntityTable& table = EntityTable::forKind(object->m_id.entity());
    if (object->m_values.size() != size_t(table.fieldCount()))
        object->m_values.assign(size_t(table.fieldCount()), Value());
    int column = firstColumn;
    for (int field : table.storedFields()) {
        if (!keepChanges || !object->m_dirty[size_t(field)])
            object->m_values[size_t(field)] = table.readField(query, column, field);
        // Advances for a skipped field too; otherwise, with a dirty second field, the third would
        // be read from the second's column.
        ++column;
    }
    object->m_loaded = true;
}

// There is one object per id. A registered object that is already loaded is returned unchanged, so
// unsaved edits survive a fetch, while a fault is filled from the row at hand instead of needing a
// read of its own.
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

// Fills the faults among the fetched rows, 256 ids per statement: 600 faults take statements of
// 256, 256 and 88 ids. Objects whose row is not found stay faults, as do all of them without a
// connection, and are read on first use.
void ContextEngine::loadFaults(const std::vector<FetchedRow>& rows)
{
    // Rows of many objects in a few statements rather than one each.
    constexpr int chunk = 256;
    std::vector<ManagedObject*> faults;
    for (const FetchedRow& row : rows) {
        if (row.object && !row.object->m_loaded && !row.object->m_inserted)
            faults.push_back(row.object);
    }
    StoreError error;
    SqliteConnection* db = faults.empty() ? nullptr : connection(&error);
    if (!db)
        return;
    for (size_t start = 0; start < faults.size(); start += chunk) {
        const size_t count = std::min(faults.size() - start, size_t(chunk));
        // The table comes from the first fault of the chunk, so all rows must be of one entity, as
        // those of one query() are.
        const EntityTable& table = EntityTable::forKind(faults[start]->m_id.entity());
        QStringList marks;
        for (size_t i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        SqliteQuery query(*db, QStringLiteral("SELECT t.id, ") + table.selectList() + QStringLiteral(" FROM ") + table.table()
                                   + QStringLiteral(" t WHERE t.id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
        for (size_t i = 0; i < count; ++i)
            query.bindInt(int(i) + 1, faults[start + i]->m_id.row());
        while (query.next()) {
            ManagedObject* object = registered(ObjectID(table.entity().kind(), query.intValue(0)));
            if (object && !object->m_loaded)
                fillFromRow(object, query, 1, true);
        }
    }
}

// Reads the object's row and keeps its dirty fields. A missing row makes the object gone, so
// callers have to test m_gone afterwards or accept null values.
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

// Reads a single column without loading the object, so deleteObject() can follow the cascade links
// of a fault. Null when the connection, the column or the row is missing.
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

// Null for a null id, an object marked deleted or a row that does not exist. Waiting changes are
// merged first, so that an object deleted elsewhere is not handed out from the registry.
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

// Gives an object for the id without checking that a row exists, and returns even one marked
// deleted. The first read of a field finds out whether the row is there.
ManagedObject* ContextEngine::fault(const ObjectID& id)
{
    if (ManagedObject* object = registered(id))
        return object;
    ManagedObject* object = ManagedObject::make(q, id);
    objects.emplace(id, std::unique_ptr<ManagedObject>(object));
    return object;
}

// Key of a value in the pending indexes. The first letter separates kinds, so the text 1 (s1) and
// the number 1 (i1) differ, while booleans, dates and integers share i. A null array means that
// the value is not indexed; empty text gives s and is indexed.
QByteArray ContextEngine::indexKey(const Value& value)
{
    if (value.isNull())
        return QByteArray();
    if (value.metaType() == QMetaType::fromType<ObjectID>())
        return "o" + QByteArray::number(value.value<ObjectID>().row());
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return "s" + value.toString().toUtf8();
    case QMetaType::QByteArray:
        return "b" + value.toByteArray();
    case QMetaType::QDateTime:
        return "i" + QByteArray::number(value.toDateTime().toMSecsSinceEpoch());
    case QMetaType::Double:
        return "d" + QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return value.toBool() ? QByteArray("i1") : QByteArray("i0");
    default:
        return "i" + QByteArray::number(value.toLongLong());
    }
}

bool ContextEngine::isPending(const ManagedObject* object) const
{
    if (object->m_deleted || object->m_gone)
        return false;
    return object->m_inserted || updatedIDs.contains(object->m_id);
}

void ContextEngine::addToIndexes(ManagedObject* object)
{
    for (PendingIndex& index : m_pendingIndexes) {
        if (index.entity != object->m_id.entity())
            continue;
        const QByteArray key = indexKey(object->m_values.empty() ? Value() : object->m_values[size_t(index.field)]);
        if (!key.isNull())
            index.byValue[key].insert(object->m_id);
    }
}

// Must run while m_values still holds the values the object was indexed by; later its entry could
// not be found and would stay. Emptied sets are erased so that the map does not collect unused
// keys.
void ContextEngine::removeFromIndexes(ManagedObject* object)
{
    for (PendingIndex& index : m_pendingIndexes) {
        if (index.entity != object->m_id.entity() || object->m_values.empty())
            continue;
        const QByteArray key = indexKey(object->m_values[size_t(index.field)]);
        const auto found = index.byValue.find(key);
        if (found != index.byValue.end()) {
            found->remove(object->m_id);
            if (found->isEmpty())
                index.byValue.erase(found);
        }
    }
}

// Unsaved objects whose field equals the value. The index for an entity and field is built on the
// first request and from then on kept up by the functions that add, remove or change pending
// objects. The result refers into the index, so finish with it or copy it before pending objects
// can change.
const QSet<ObjectID>& ContextEngine::pendingWithValue(EntityKind entity, int field, const Value& value)
{
    static const QSet<ObjectID> none;
    PendingIndex* index = nullptr;
    for (PendingIndex& existing : m_pendingIndexes) {
        if (existing.entity == entity && existing.field == field)
            index = &existing;
    }
    if (!index) {
        m_pendingIndexes.push_back(PendingIndex{entity, field, {}});
        index = &m_pendingIndexes.back();
        auto add = [&](const ObjectID& id) {
            ManagedObject* object = registered(id);
            if (!object || !isPending(object))
                return;
            const QByteArray key = indexKey(object->m_values[size_t(field)]);
            if (!key.isNull())
                index->byValue[key].insert(id);
        };
        for (const ObjectID& id : insertedIDs.of(entity))
            add(id);
        for (const ObjectID& id : updatedIDs.of(entity))
            add(id);
    }
    const auto found = index->byValue.constFind(indexKey(EntityTable::forKind(entity).normalise(field, value)));
    return found == index->byValue.constEnd() ? none : *found;
}

void ContextEngine::fieldChanged(ManagedObject* object, int field, const Value& previous)
{
    if (object->m_deleted)
        return;
    // Has to be read before updatedIDs is touched. An object that was not pending is in no index
    // yet and must enter all those of its entity, not just the one of the changed field.
    const bool wasPending = isPending(object);
    if (!object->m_inserted)
        updatedIDs.insert(object->m_id);
    if (wasPending) {
        for (PendingIndex& index : m_pendingIndexes) {
            if (index.entity != object->m_id.entity() || index.field != field)
                continue;
            const QByteArray oldKey = indexKey(previous);
            if (!oldKey.isNull()) {
                auto found = index.byValue.find(oldKey);
                if (found != index.byValue.end()) {
                    found->remove(object->m_id);
                    if (found->isEmpty())
                        index.byValue.erase(found);
                }
            }
            const QByteArray newKey = indexKey(object->m_values[size_t(field)]);
            if (!newKey.isNull())
                index.byValue[newKey].insert(object->m_id);
        }
    } else {
        addToIndexes(object);
    }
    ObjectsDidChange changes;
    changes.updated.insert(object->m_id);
    noteAnnouncement(changes);
}

// Finds the object that holds the link to this one. If several point here, the first in id order
// is returned; a null id means none.
ObjectID ContextEngine::inverseLookup(const ManagedObject* object, const RelationshipDescription& relationship)
{
    const QList<ObjectID> ids = pointingAt(relationship.destination, relationship.inverseName, object->m_id);
    return ids.isEmpty() ? ObjectID() : ids.first();
}

QList<ObjectID> ContextEngine::pointingAt(EntityKind entity, const QString& key, const ObjectID& target)
{
    const ManagedObject* targetObject = registered(target);
    const int field = EntityTable::forKind(entity).fieldIndex(key);
    // No saved row can refer to a target that was never saved, so the pending objects are the
    // whole answer and no SQL is needed. Sorting gives the id order that the query below would
    // have.
    if (targetObject && targetObject->m_inserted && field >= 0 && !EntityTable::forKind(entity).column(field).isEmpty()) {
        const QSet<ObjectID>& pending = pendingWithValue(entity, field, QVariant::fromValue(target));
        QList<ObjectID> ids(pending.begin(), pending.end());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    FetchRequest request(entity, Predicate::equal(key, QVariant::fromValue(target)));
    const auto fetched = query(request, false, false);
    QList<ObjectID> ids;
    if (!fetched.ok())
        return ids;
    for (const FetchedRow& row : fetched.value().rows)
        ids.append(row.id);
    return ids;
}

// Marks the object deleted, then cascades or clears links as each delete rule says. Marking before
// the recursion is what ends it when objects refer to each other, because a marked object returns
// at once.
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
        removeFromIndexes(object);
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
            if (!target.isNull())
                deleteObject(fault(target), inverse); // no need to read it: the save reads what the history keeps
            continue;
        }
        // These objects hold the link themselves. Under a cascade rule they are deleted as well,
        // otherwise their field is set to null, which makes them changed objects that the next
        // save writes.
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

// One direction per sort descriptor and one for the closing id, which follows the last descriptor.
// A single descending key gives {false, false}; no descriptor gives {true}.
std::vector<bool> ContextEngine::ascendingOf(const FetchRequest& request)
{
    std::vector<bool> ascending;
    for (const SortDescriptor& sort : request.sortDescriptors)
        ascending.push_back(sort.ascending);
    ascending.push_back(request.sortDescriptors.isEmpty() ? true : request.sortDescriptors.last().ascending);
    return ascending;
}

// Must have the same shape as the keys query() builds from columns, one value per descriptor and
// then the row number, because the two are compared with each other.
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

// Works in two halves: rows without unsaved changes come from SQL or the search index, changed
// objects are tested in memory, and the two are sorted together. A predicate that cannot be
// compiled or an unknown sort key gives InvalidRequest before any row is read.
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
    const QSet<ObjectID>& updated = updatedIDs.of(entity);
    const QSet<ObjectID>& deleted = deletedIDs.of(entity);
    const QSet<ObjectID>& inserted = insertedIDs.of(entity);
    // Without unsaved objects of this entity the stored rows are the complete answer, so nothing
    // has to be merged.
    const bool fast = updated.isEmpty() && deleted.isEmpty() && inserted.isEmpty();
    const qsizetype dirtyCount = updated.size() + deleted.size();
    // A merge sorts by key, so keys are read even if the caller did not ask for them.
    const bool keys = wantKeys || !fast;

    QString sql = QStringLiteral("SELECT t.id");
    if (keys && !sortColumns.isEmpty())
        sql += QStringLiteral(", ") + sortColumns.join(QStringLiteral(", "));
    // Columns are the id, the sort keys, then the fields: with 2 sort keys the fields begin at
    // column 3.
    const int firstField = 1 + (keys ? int(sortColumns.size()) : 0);
    if (wantObjects)
        sql += QStringLiteral(", ") + table.selectList();
    QStringList hints;
    QList<QVariant> hintBindings;
    addIndexHints(request.predicate, table, mapping, &hints, &hintBindings);
    sql += QStringLiteral(" FROM ") + table.table() + QStringLiteral(" t WHERE ");
    for (const QString& hint : hints)
        sql += hint + QStringLiteral(" AND ");
    // The brackets keep an Or in the predicate from splitting off the hints.
    sql += QLatin1Char('(') + where.sql + QStringLiteral(") ORDER BY ") + orderTerms.join(QStringLiteral(", "));
    qint64 limit = -1;
    qint64 offset = 0;
    if (request.fetchLimit > 0) {
        // Up to dirtyCount rows are skipped below and the offset is applied after the merge, so
        // enough must be read for both. Limit 20, offset 10 and 3 updated or deleted objects make
        // 33, which leaves at least 30 usable rows if the table has them.
        limit = fast ? request.fetchLimit : qint64(request.fetchLimit) + request.fetchOffset + dirtyCount;
        offset = fast ? request.fetchOffset : 0;
    } else if (fast && request.fetchOffset > 0) {
        offset = request.fetchOffset;
    }
    // SQLite takes a limit of -1 as no limit, which an offset on its own needs.
    if (limit >= 0 || offset > 0)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");

    const PasteItemSearchIndex& searchIndex = store->searchIndex();
    const bool indexed = entity == EntityKind::PasteItem && store->searchIndexUsable() && PasteItemSearchIndex::supports(request);
    if (indexed) {
        // Saved items from memory; offset and limit are applied below.
        const std::vector<PasteItemSearchIndex::Hit> hits = searchIndex.run(request);
        // Items whose text is longer than the index keeps are decided here
        // on the whole text, by the same SQL as an unindexed fetch.
        QSet<qint64> confirmed;
        // Becomes a JSON array such as [3,7], so that any number of ids goes in as one parameter.
        QByteArray undecided;
        for (const PasteItemSearchIndex::Hit& hit : hits) {
            if (hit.undecided)
                undecided += (undecided.isEmpty() ? "[" : ",") + QByteArray::number(hit.id);
        }
        if (!undecided.isEmpty()) {
            SqliteQuery decide(*db, QStringLiteral("SELECT t.id FROM ") + table.table()
                                        + QStringLiteral(" t WHERE t.id IN (SELECT value FROM json_each(?)) AND (") + where.sql
                                        + QLatin1Char(')'));
            if (!decide.isValid())
                return StoreError(StoreError::Code::Sqlite, QStringLiteral("Cannot prepare a fetch: ") + db->lastError());
            int at = 1;
            decide.bindText(at++, QString::fromLatin1(undecided + ']'));
            for (const QVariant& binding : where.bindings)
                decide.bind(at++, binding);
            while (decide.next())
                confirmed.insert(decide.intValue(0));
            if (!decide.ok())
                return StoreError(StoreError::Code::Sqlite, QStringLiteral("Cannot fetch: ") + decide.error());
        }
        fetched.rows.reserve(hits.size());
        for (const PasteItemSearchIndex::Hit& hit : hits) {
            if (hit.undecided && !confirmed.contains(hit.id))
                continue;
            const ObjectID objectID(entity, hit.id);
            // The saved version of an updated or deleted object is out of date; the pass over
            // unsaved objects below decides about it.
            if (!fast && (updated.contains(objectID) || deleted.contains(objectID)))
                continue;
            // Built in place: a search can answer with nearly every item.
            FetchedRow& row = fetched.rows.emplace_back();
            row.id = objectID;
            if (keys) {
                // Same shape as sortKeyOf() gives. One timestamp stands for the sort descriptors,
                // so this relies on supports() admitting only requests sorted that way. An item
                // without a timestamp keeps the default SortValue.
                if (!request.sortDescriptors.isEmpty()) {
                    SortValue timestamp;
                    if (hit.hasTimestamp) {
                        timestamp.kind = SortValue::Number;
                        timestamp.integer = hit.timestamp;
                    }
                    row.key.push_back(timestamp);
                }
                SortValue id;
                id.kind = SortValue::Number;
                id.integer = hit.id;
                row.key.push_back(id);
            }
            if (wantObjects)
                row.object = fault(row.id);
        }
        if (wantObjects)
            loadFaults(fetched.rows);
    }
    // The search index has already answered, so a statement without rows stands in and the checks
    // below still work.
    SqliteQuery rows(*db, indexed ? QStringLiteral("SELECT 1 WHERE 0") : sql);
    if (!rows.isValid())
        return StoreError(StoreError::Code::Sqlite, QStringLiteral("Cannot prepare a fetch: ") + db->lastError());
    int index = 1;
    if (!indexed) {
        // The hints stand before the predicate in the statement, so their values are bound first.
        for (const QVariant& binding : hintBindings)
            rows.bind(index++, binding);
        for (const QVariant& binding : where.bindings)
            rows.bind(index++, binding);
        if (limit >= 0 || offset > 0) {
            rows.bindInt(index++, limit);
            rows.bindInt(index++, offset);
        }
    }
    while (!indexed && rows.next()) {
        FetchedRow row;
        row.id = ObjectID(entity, rows.intValue(0));
        if (!fast && (updated.contains(row.id) || deleted.contains(row.id)))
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
    // SQL has already applied order, offset and limit, and going on would apply the offset a
    // second time. Results of the search index still need the window, so they continue.
    if (fast && !indexed)
        return fetched;

    // Unsaved objects: all of them, or only those an equality test can match.
    std::vector<ManagedObject*> pending;
    // An equality test that every match must pass lets the pending index narrow the candidates. It
    // may be the whole predicate or a part of a top-level And; taken from inside an Or it would
    // miss matches. The full predicate is still evaluated for each candidate.
    const Predicate* equality = nullptr;
    auto usable = [&table](const Predicate& p) {
        if (p.kind() != Predicate::Kind::Compare || p.op() != CompareOp::Equal || p.value().isNull())
            return false;
        const int field = table.fieldIndex(p.keyPath());
        return field >= 0 && !table.column(field).isEmpty();
    };
    if (usable(request.predicate)) {
        equality = &request.predicate;
    } else if (request.predicate.kind() == Predicate::Kind::And) {
        for (const Predicate& part : request.predicate.parts()) {
            if (usable(part)) {
                equality = &part;
                break;
            }
        }
    }
    // Collected into a list before any is evaluated, because reading a key path can run another
    // query and change these sets.
    if (equality) {
        for (const ObjectID& id : pendingWithValue(entity, table.fieldIndex(equality->keyPath()), equality->value()))
            pending.push_back(registered(id));
    } else {
        for (const ObjectID& id : inserted)
            pending.push_back(registered(id));
        for (const ObjectID& id : updated) {
            if (!deleted.contains(id))
                pending.push_back(registered(id));
        }
    }
    for (ManagedObject* object : pending) {
        if (!object || object->m_deleted)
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
    if (!fast)
        std::sort(fetched.rows.begin(), fetched.rows.end(), [&ascending](const FetchedRow& a, const FetchedRow& b) {
        return compareSortKeys(a.key, b.key, ascending) < 0;
    });
    if (request.fetchOffset > 0) {
        // An offset beyond the end empties the result instead of erasing past it: 5 rows with
        // offset 10 drop 5.
        const size_t drop = std::min(fetched.rows.size(), size_t(request.fetchOffset));
        fetched.rows.erase(fetched.rows.begin(), fetched.rows.begin() + qsizetype(drop));
    }
    if (request.fetchLimit > 0 && fetched.rows.size() > size_t(request.fetchLimit))
        fetched.rows.resize(size_t(request.fetchLimit));
    return fetched;
}

// Hands the change sets to the store as one batch. If that fails, the sets and dirty flags are
// left as they were, so the caller can save again or roll back.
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
    for (const ObjectID& id : deletedIDs.values()) {
        ManagedObject* object = registered(id);
        SqliteStore::RowDelete row;
        row.id = id;
        // Fields 1 and 2 are recordID and recordData in every entity. They are passed along only
        // if already in memory; a fault is not loaded for them.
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
    for (const ObjectID& id : insertedIDs.values()) {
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
    for (const ObjectID& id : updatedIDs.values()) {
        ManagedObject* object = registered(id);
        if (!object || deletedIDs.contains(id))
            continue;
        const EntityTable& table = EntityTable::forKind(id.entity());
        SqliteStore::RowWrite row;
        row.id = id;
        for (int field : table.storedFields()) {
            // Only changed fields are written, so the other columns keep what another context may
            // have saved in the meantime.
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
    // Nothing is pending after a save; the indexes are built again when next asked for.
    m_pendingIndexes.clear();
    for (const ObjectID& id : deletedIDs.values()) {
        if (ManagedObject* object = registered(id))
            forget(object);
    }
    for (const ObjectID& id : insertedIDs.values()) {
        if (ManagedObject* object = registered(id)) {
            object->m_inserted = false;
            std::fill(object->m_dirty.begin(), object->m_dirty.end(), false);
        }
    }
    for (const ObjectID& id : updatedIDs.values()) {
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
    // Objects the store reports as vanished are forgotten and announced as deleted, whether or not
    // they are registered here.
    for (const ObjectID& id : outcome.vanished) {
        if (ManagedObject* object = registered(id))
            forget(object);
        gone.deleted.insert(id);
    }
    noteAnnouncement(gone);
    return {};
}

// Receivers may already know of the changes, so inserted ids are announced as deleted and deleted
// ones as inserted. If the first notice is still waiting, normalise() cancels the pair and nothing
// is sent for it.
void ContextEngine::rollback()
{
    ObjectsDidChange changes;
    m_pendingIndexes.clear();
    for (const ObjectID& id : insertedIDs.values()) {
        if (ManagedObject* object = registered(id))
            forget(object);
        changes.deleted.insert(id);
    }
    for (const ObjectID& id : deletedIDs.values()) {
        if (ManagedObject* object = registered(id)) {
            object->m_deleted = false;
            unload(object);
        }
        changes.inserted.insert(id);
    }
    for (const ObjectID& id : updatedIDs.values()) {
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

// One queued call serves all changes made before the event loop gets to it.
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
    // Merging can have set the flag again by scheduling a call. What it gathered is sent right
    // here, and with the flag clear a change made by a receiver schedules a new call; the one
    // already queued may then find nothing to send.
    announceScheduled = false;
    ObjectsDidChange changes;
    // Emptied before emitting, so that changes made by receivers collect in a fresh set.
    std::swap(changes, unannounced);
    normalise(changes);
    if (!changes.isEmpty())
        emit q->objectsDidChange(changes);
}

// Bypasses the change sets: the store looks for a match or inserts one itself, without waiting for
// save(), and the object is then read like any saved one. Null on failure.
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

// Main and private queues take the work to run on their own thread; a confined context runs it
// before returning.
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
        // A blocking queued call to the thread it is made from would wait for itself forever.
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
    // Looks only among the objects in memory and does not read the store.
    ManagedObject* object = d->registered(id);
    return object && !object->m_deleted ? object : nullptr;
}

void ManagedObjectContext::deleteObject(ManagedObject* object)
{
    if (!object || object->managedObjectContext() != this)
        return;
    d->deleteObject(object, nullptr);
}

// Deletes object by object, so cascades and announcements work as for a single delete, and nothing
// is written until save(). The count leaves out objects that a cascade from an earlier one has
// already marked.
StoreResult<int> ManagedObjectContext::deleteAll(EntityKind entity)
{
    auto ids = d->query(FetchRequest(entity), false, false);
    if (!ids.ok())
        return ids.error();
    int count = 0;
    for (const ContextEngine::FetchedRow& row : ids.value().rows) {
        ManagedObject* object = d->registered(row.id);
        if (!object) {
            // A fault is enough here, since deleteObject() reads the links it needs by itself.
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

// Counts what the request would return, so its limit and offset apply and unsaved changes are
// included.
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
    for (const ObjectID& id : d->insertedIDs.values())
        list.append(d->registered(id));
    return list;
}

QList<ManagedObject*> ManagedObjectContext::updatedObjects() const
{
    QList<ManagedObject*> list;
    for (const ObjectID& id : d->updatedIDs.values()) {
        if (!d->deletedIDs.contains(id))
            list.append(d->registered(id));
    }
    return list;
}

QList<ManagedObject*> ManagedObjectContext::deletedObjects() const
{
    QList<ManagedObject*> list;
    for (const ObjectID& id : d->deletedIDs.values())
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

// With mergeChanges the row is read again and dirty fields stay. Without it, unsaved changes and a
// pending delete are dropped and the object becomes a fault. New objects are left alone, as they
// have no row to read.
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
    d->updatedIDs.remove(object->m_id);
}

void ManagedObjectContext::processIncomingChanges()
{
    d->processIncomingChanges();
}

} // namespace tarnwick
