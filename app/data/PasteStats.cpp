/*
 * Finds the statistics record or makes a new one. getOrCreatePasteStats() tries the context's own
 * view first, then a record whose deletion is still pending in that context, and only then has the
 * context's engine find or insert a committed row.
 */
#include "app/data/PasteStats.h"

#include "app/data/ContextEngine.h"
#include "app/data/EntitySqlMapping.h"
#include "app/data/ManagedObjectContext.h"
#include "platform/Clock.h"

namespace tarnwick {

PasteStats* PasteStats::create(ManagedObjectContext& context)
{
    return context.insertNewObject<PasteStats>();
}

PasteStats* PasteStats::findPasteStats(ManagedObjectContext& context)
{
    FetchRequest request(Kind);
    request.fetchLimit = 1;
    const auto found = context.fetch<PasteStats>(request);
    // A failed fetch and an empty one both give nullptr, so getOrCreatePasteStats() carries on to
    // its creating steps in either case.
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

PasteStats* PasteStats::getOrCreatePasteStats(ManagedObjectContext& context)
{
    if (PasteStats* stats = findPasteStats(context))
        return stats;
    const QDateTime now = Clock::current().now();
    for (ManagedObject* deleted : context.deletedObjects()) {
        if (deleted->entityKind() != Kind)
            continue;
        // Replacing the record inside this unit of work.
        PasteStats* stats = create(context);
        if (stats) {
            stats->setFirstLaunchDate(now);
            stats->markChangedForSync();
        }
        return stats;
    }
    const EntityTable& table = EntityTable::forKind(Kind);
    const int firstLaunch = table.fieldIndex(QStringLiteral("firstLaunchDate"));
    const int updateDate = table.fieldIndex(QStringLiteral("updateDate"));
    // The typed setters are bypassed here, so each date is put through normalise() for its own
    // field. Both start from the same instant.
    const std::vector<std::pair<int, Value>> fields{
        {firstLaunch, table.normalise(firstLaunch, now)},
        {updateDate, table.normalise(updateDate, now)},
    };
    return static_cast<PasteStats*>(contextEngine(context).findOrInsertCommitted(Kind, Predicate(), fields));
}

} // namespace tarnwick
