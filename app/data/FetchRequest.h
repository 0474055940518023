#pragma once

#include "app/data/ObjectID.h"
#include "app/data/Predicate.h"

#include <QList>
#include <QString>

namespace tarnwick {

struct SortDescriptor {
    QString keyPath;
    bool ascending = true;
};

// What to fetch: entity, predicate, order, window. Results are ordered by the
// sort descriptors, then by object id (in the direction of the last descriptor),
// so equal keys still come back in a stable order.
struct FetchRequest {
    FetchRequest() = default;
    explicit FetchRequest(EntityKind entity) : entity(entity) {}
    FetchRequest(EntityKind entity, Predicate predicate, QList<SortDescriptor> sortDescriptors = {})
        : entity(entity), predicate(std::move(predicate)), sortDescriptors(std::move(sortDescriptors))
    {
    }

    EntityKind entity = EntityKind::PasteItem;
    Predicate predicate;                  // True: every object
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;                   // 0: no limit
    int fetchOffset = 0;
};

} // namespace tarnwick
