/*
 * Finds and creates lists, and reaches a list's items through the items themselves. Membership is
 * held in each item's list reference, so reading the members is a fetch on that reference, and
 * adding or removing one only changes the item. The list for all items is looked up first and made
 * only when that lookup succeeds but finds nothing. The request builders at the end run nothing
 * themselves; the caller fetches with them.
 */
#include "app/data/PasteList.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/PasteItem.h"
#include "platform/Clock.h"

namespace tarnwick {

PasteList* PasteList::create(ManagedObjectContext& context)
{
    return context.insertNewObject<PasteList>();
}

// Runs a new fetch on every call, so hold the result rather than calling this in a loop. A failed
// fetch gives the same empty result as a list with no items.
QList<PasteItem*> PasteList::items() const
{
    if (isGone() || !managedObjectContext())
        return {};
    FetchRequest request(EntityKind::PasteItem, Predicate::equal(QStringLiteral("list"), QVariant::fromValue(objectID())),
                         {SortDescriptor{QStringLiteral("timestamp"), false}});
    const auto found = managedObjectContext()->fetch<PasteItem>(request);
    return found.ok() ? found.value() : QList<PasteItem*>();
}

void PasteList::addItemsObject(PasteItem* item)
{
    // An item has one list reference, so adding it here also takes it out of the list it was in.
    if (item)
        item->setList(this);
}

void PasteList::removeItemsObject(PasteItem* item)
{
    // Without the ownership test, removing an item that has since moved elsewhere would clear its
    // new list.
    if (item && item->list() == this)
        item->setList(nullptr);
}

PasteListType PasteList::getPasteListType() const
{
    switch (listType()) {
    case AllListType:
        return PasteListType::All;
    case NormalListType:
        return PasteListType::Normal;
    // Any other stored value counts as Smart, so a new list type needs its own case above.
    default:
        return PasteListType::Smart;
    }
}

PasteList* PasteList::getOrCreateDefaultAllList(ManagedObjectContext& context)
{
    const Predicate isAll = Predicate::equal(QStringLiteral("listType"), qint64(AllListType));
    FetchRequest request(Kind, isAll, {SortDescriptor{QStringLiteral("sortWeight"), true}});
    request.fetchLimit = 1;
    const auto found = context.fetch<PasteList>(request);
    if (found.ok() && !found.value().isEmpty())
        return found.value().first();
    // A failed fetch does not show that the list is missing; going on could create a second one.
    if (!found.ok())
        return nullptr;

    // When this context is deleting the stored one (a purge), the new list
    // belongs to the same unit of work; otherwise it is written at once, under
    // the write lock, so two contexts asking together get the same list.
    bool replacing = false;
    for (ManagedObject* deleted : context.deletedObjects()) {
        if (deleted->entityKind() == Kind && static_cast<PasteList*>(deleted)->listType() == AllListType)
            replacing = true;
    }
    // Name, type and weight here must stay in step with the fields below, or the list would differ
    // by the path that made it.
    auto initialise = [](PasteList* list) {
        list->setName(QStringLiteral("All"));
        list->setListType(AllListType);
        list->setSortWeight(-1);
        list->markChangedForSync();
    };
    if (replacing) {
        PasteList* list = create(context);
        if (list)
            initialise(list);
        return list;
    }
    const EntityTable& table = EntityTable::forKind(Kind);
    const std::vector<std::pair<int, Value>> fields{
        {table.fieldIndex(QStringLiteral("name")), QStringLiteral("All")},
        {table.fieldIndex(QStringLiteral("listType")), qint64(AllListType)},
        {table.fieldIndex(QStringLiteral("sortWeight")), qint64(-1)},
        {table.fieldIndex(QStringLiteral("updateDate")), table.normalise(table.fieldIndex(QStringLiteral("updateDate")), Clock::current().now())},
        {table.fieldIndex(QStringLiteral("synced")), false},
    };
    return static_cast<PasteList*>(contextEngine(context).findOrInsertCommitted(Kind, isAll, fields));
}

// Null means either no match or a failed fetch. No sort order is given, so which of several lists
// with the same name comes back is not fixed.
PasteList* PasteList::fetchList(const QString& name, ManagedObjectContext& context)
{
    FetchRequest request(Kind, Predicate::equal(QStringLiteral("name"), name));
    request.fetchLimit = 1;
    const auto found = context.fetch<PasteList>(request);
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

FetchRequest PasteList::listFetchRequest()
{
    return FetchRequest(Kind, Predicate(), {SortDescriptor{QStringLiteral("sortWeight"), true}});
}

FetchRequest PasteList::listFetchRequestWithoutAll()
{
    // Excludes just the one type, so smart lists stay in along with normal ones.
    return FetchRequest(Kind, Predicate::compare(QStringLiteral("listType"), CompareOp::NotEqual, qint64(AllListType)),
                        {SortDescriptor{QStringLiteral("sortWeight"), true}});
}

} // namespace tarnwick
