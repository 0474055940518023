/*
 * Keeps the ordered ids of a fetch request up to date and reports each difference. performFetch()
 * fills ids and keyOf, and until it succeeds change notices are ignored. After that a notice
 * either patches the two in place, by evaluating the predicate and sort key of the touched
 * objects, or reruns the query and compares the old order with the new one. ids stays sorted by
 * the keys in keyOf, which the binary search for positions depends on, so both have to change
 * together.
 */
#include "app/data/FetchedResultsController.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"

#include <QSet>

#include <algorithm>

namespace tarnwick {

namespace {

// Changes of other entities matter only when the request reads through a
// relationship or a computed key.
bool readsOtherEntities(const FetchRequest& request)
{
    const EntityTable& table = EntityTable::forKind(request.entity);
    // A key path depends on other entities when it crosses a relationship (a dot), is computed, or
    // names a relationship with no column here, whose link is stored on the other side.
    auto dependent = [&table](const QString& keyPath) {
        if (keyPath.contains(QLatin1Char('.')))
            return true;
        const int field = table.fieldIndex(keyPath);
        if (field < 0)
            return true; // computed keys such as listName
        return table.isRelationshipField(field) && table.column(field).isEmpty();
    };
    std::function<bool(const Predicate&)> walk = [&](const Predicate& predicate) {
        switch (predicate.kind()) {
        case Predicate::Kind::True:
        case Predicate::Kind::False:
            return false;
        case Predicate::Kind::And:
        case Predicate::Kind::Or:
        case Predicate::Kind::Not:
            for (const Predicate& part : predicate.parts()) {
                if (walk(part))
                    return true;
            }
            return false;
        default:
            return dependent(predicate.keyPath());
        }
    };
    if (walk(request.predicate))
        return true;
    for (const SortDescriptor& sort : request.sortDescriptors) {
        if (dependent(sort.keyPath))
            return true;
    }
    return false;
}

// Above this many changed objects one query replaces the object-by-object update: 1000 still goes
// object by object, 1001 does not.
constexpr int incrementalLimit = 1000;

} // namespace

struct FetchedResultsController::Private {
    FetchRequest request;
    ManagedObjectContext* context = nullptr;
    bool fetched = false;
    bool readsOthers = false;
    std::vector<bool> ascending;
    QList<ObjectID> ids;
    // The key each id was last placed by, not the object's current one, so the old position can
    // still be found after a change.
    QHash<ObjectID, SortKey> keyOf;

    // First position whose key is not less than the given one, which is also where a new id
    // belongs; ids.size() when all keys are less. With ascending keys 10, 20, 30 and key 20,
    // middle 1 sets high to 1, middle 0 sets low to 1, and the result is 1.
    int lowerBound(const SortKey& key) const
    {
        int low = 0;
        int high = int(ids.size());
        while (low < high) {
            const int middle = (low + high) / 2;
            if (compareSortKeys(keyOf.value(ids[middle]), key, ascending) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
    // Searches by the stored key, then checks the id found there. Keys end in the object id, so no
    // two entries compare equal and the first match is the right one.
    int positionOf(const ObjectID& id) const
    {
        const auto found = keyOf.constFind(id);
        if (found == keyOf.constEnd())
            return -1;
        const int at = lowerBound(*found);
        return at < ids.size() && ids[at] == id ? at : -1;
    }
    void assign(std::vector<ContextEngine::FetchedRow>& rows)
    {
        ids.clear();
        keyOf.clear();
        ids.reserve(qsizetype(rows.size()));
        keyOf.reserve(qsizetype(rows.size()));
        for (ContextEngine::FetchedRow& row : rows) {
            ids.append(row.id);
            keyOf.insert(row.id, std::move(row.key));
        }
    }
};

FetchedResultsController::FetchedResultsController(FetchRequest request, ManagedObjectContext& context, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->request = std::move(request);
    d->context = &context;
    connect(&context, &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsDidChange& changes) {
        if (!d->fetched)
            return;
        ContextEngine& engine = contextEngine(*d->context);
        FetchedResultsChange change;
        QSet<ObjectID> inserted;
        QSet<ObjectID> updated;
        QSet<ObjectID> deleted;
        bool others = false;
        auto sort = [&](const QSet<ObjectID>& from, QSet<ObjectID>& into) {
            for (const ObjectID& id : from) {
                if (id.entity() == d->request.entity)
                    into.insert(id);
                else
                    others = true;
            }
        };
        sort(changes.inserted, inserted);
        sort(changes.updated, updated);
        sort(changes.deleted, deleted);
        const qsizetype relevant = inserted.size() + updated.size() + deleted.size();
        // A limit or offset forces a full query, because a change inside the window can pull in or
        // push out objects that the notice does not mention.
        const bool full = (others && d->readsOthers) || relevant > incrementalLimit || d->request.fetchLimit > 0
                          || d->request.fetchOffset > 0;
        if (!full && relevant == 0)
            return;

        if (full) {
            // Asks for ids and keys only, no objects. On failure the old result stays and nothing
            // is reported.
            auto fetched = engine.query(d->request, false, true);
            if (!fetched.ok())
                return;
            QHash<ObjectID, int> oldIndex;
            oldIndex.reserve(d->ids.size());
            for (int i = 0; i < d->ids.size(); ++i)
                oldIndex.insert(d->ids[i], i);
            // Longest run of common ids kept in order: everything else among them moved.
            std::vector<int> sequence;
            // sequence and common run in parallel: the old index and the id of each surviving row,
            // in new order.
            std::vector<ObjectID> common;
            for (const ContextEngine::FetchedRow& row : fetched.value().rows) {
                const auto found = oldIndex.constFind(row.id);
                if (found == oldIndex.constEnd()) {
                    change.inserted.append(row.id);
                } else {
                    sequence.push_back(*found);
                    common.push_back(row.id);
                }
            }
            QSet<ObjectID> present;
            for (const ContextEngine::FetchedRow& row : fetched.value().rows)
                present.insert(row.id);
            for (const ObjectID& id : d->ids) {
                if (!present.contains(id))
                    change.deleted.append(id);
            }
            // Finds a longest increasing run of old positions. tails[n] is the smallest end of a
            // run of n + 1 ids, tailIndex its place in sequence, previous the link back. If A B C
            // D becomes B C D A, sequence is 1 2 3 0; the run 1 2 3 is kept and only A counts as
            // moved.
            std::vector<int> tails;
            std::vector<int> tailIndex;
            std::vector<int> previous(sequence.size(), -1);
            for (int i = 0; i < int(sequence.size()); ++i) {
                const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[size_t(i)]);
                const int length = int(at - tails.begin());
                if (at == tails.end()) {
                    tails.push_back(sequence[size_t(i)]);
                    tailIndex.push_back(i);
                } else {
                    *at = sequence[size_t(i)];
                    tailIndex[size_t(length)] = i;
                }
                previous[size_t(i)] = length > 0 ? tailIndex[size_t(length - 1)] : -1;
            }
            std::vector<bool> kept(sequence.size(), false);
            for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[size_t(i)])
                kept[size_t(i)] = true;
            for (size_t i = 0; i < common.size(); ++i) {
                if (!kept[i])
                    change.moved.append(common[i]);
                else if (updated.contains(common[i]))
                    change.updated.append(common[i]);
            }
            // A moved id whose values changed too appears in both lists.
            for (size_t i = 0; i < common.size(); ++i) {
                if (!kept[i] && updated.contains(common[i]))
                    change.updated.append(common[i]);
            }
            // Comes last, since the comparison above needs the old ids and assign() moves the keys
            // out of the rows.
            d->assign(fetched.value().rows);
        } else {
            for (const ObjectID& id : deleted) {
                const int at = d->positionOf(id);
                if (at < 0)
                    continue;
                d->ids.removeAt(at);
                d->keyOf.remove(id);
                change.deleted.append(id);
            }
            // An id both changed and deleted counts as deleted only.
            QSet<ObjectID> changed = inserted | updated;
            changed -= deleted;
            for (const ObjectID& id : changed) {
                // Null for an object that no longer exists or is marked deleted; it then leaves
                // the result like one that stopped matching.
                ManagedObject* object = d->context->existingObject(id);
                const bool matches = object && evaluate(d->request.predicate, [object](const QString& keyPath) {
                    return object->valueForKeyPath(keyPath);
                });
                const int at = d->positionOf(id);
                if (at >= 0 && !matches) {
                    d->ids.removeAt(at);
                    d->keyOf.remove(id);
                    change.deleted.append(id);
                    continue;
                }
                if (!matches)
                    continue;
                SortKey key = engine.sortKeyOf(object, d->request);
                if (at < 0) {
                    const int to = d->lowerBound(key);
                    d->keyOf.insert(id, std::move(key));
                    d->ids.insert(to, id);
                    change.inserted.append(id);
                    continue;
                }
                // An equal key means the same place. Otherwise the entry is taken out first, so
                // that the search for the new place compares only entries that are in order; it
                // counts as moved only if the index differs.
                if (compareSortKeys(d->keyOf.value(id), key, d->ascending) != 0) {
                    d->ids.removeAt(at);
                    d->keyOf.remove(id);
                    const int to = d->lowerBound(key);
                    d->keyOf.insert(id, std::move(key));
                    d->ids.insert(to, id);
                    if (to != at)
                        change.moved.append(id);
                }
                if (updated.contains(id))
                    change.updated.append(id);
            }
        }
        if (change.isEmpty())
            return;
        change.objectIDs = d->ids;
        emit didChangeContent(change);
    });
}

FetchedResultsController::~FetchedResultsController() = default;

const FetchRequest& FetchedResultsController::fetchRequest() const
{
    return d->request;
}

// Stops the reaction to notices until performFetch() succeeds; the old ids stay readable
// meanwhile.
void FetchedResultsController::setFetchRequest(const FetchRequest& request)
{
    d->request = request;
    d->fetched = false;
}

ManagedObjectContext& FetchedResultsController::context() const
{
    return *d->context;
}

// ascending and readsOthers belong to the request, so they are set together with its result,
// before fetched lets notices through. On failure the previous ids are left as they were.
StoreResult<void> FetchedResultsController::performFetch()
{
    auto fetched = contextEngine(*d->context).query(d->request, false, true);
    if (!fetched.ok())
        return fetched.error();
    d->ascending = fetched.value().ascending;
    d->readsOthers = readsOtherEntities(d->request);
    d->assign(fetched.value().rows);
    d->fetched = true;
    return {};
}

const QList<ObjectID>& FetchedResultsController::fetchedObjectIDs() const
{
    return d->ids;
}

int FetchedResultsController::count() const
{
    return int(d->ids.size());
}

int FetchedResultsController::indexOf(const ObjectID& id) const
{
    return d->positionOf(id);
}

ManagedObject* FetchedResultsController::objectAt(int index) const
{
    if (index < 0 || index >= d->ids.size())
        return nullptr;
    return d->context->existingObject(d->ids[index]);
}

// Skips ids whose object no longer exists, so the list can be shorter than count() and its indexes
// need not match.
QList<ManagedObject*> FetchedResultsController::fetchedObjects() const
{
    QList<ManagedObject*> objects;
    objects.reserve(d->ids.size());
    for (const ObjectID& id : d->ids) {
        if (ManagedObject* object = d->context->existingObject(id))
            objects.append(object);
    }
    return objects;
}

} // namespace tarnwick
