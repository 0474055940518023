#pragma once

#include "app/data/FetchRequest.h"
#include "app/data/ManagedObjectContext.h"
#include "app/data/ObjectID.h"
#include "app/data/StoreResult.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>

#include <memory>

namespace tarnwick {

// One refresh of a live query: the new ordered ids and what changed.
struct FetchedResultsChange {
    QList<ObjectID> objectIDs; // the whole result, in order
    QList<ObjectID> inserted;
    QList<ObjectID> deleted;
    QList<ObjectID> moved;     // still present, at another place relative to the others
    QList<ObjectID> updated;   // still present, values changed

    bool isEmpty() const { return inserted.isEmpty() && deleted.isEmpty() && moved.isEmpty() && updated.isEmpty(); }
};

// A live query on a context (normally the main-queue one): it keeps the
// ordered ids of a fetch request and, whenever the context announces changes,
// refreshes them and reports the difference. Objects are only made when asked for.
class FetchedResultsController : public QObject {
    Q_OBJECT

public:
    FetchedResultsController(FetchRequest request, ManagedObjectContext& context, QObject* parent = nullptr);
    ~FetchedResultsController() override;

    const FetchRequest& fetchRequest() const;
    // Takes effect at the next performFetch().
    void setFetchRequest(const FetchRequest& request);
    ManagedObjectContext& context() const;

    StoreResult<void> performFetch();

    const QList<ObjectID>& fetchedObjectIDs() const;
    int count() const;
    int indexOf(const ObjectID& id) const; // -1 when not in the result
    ManagedObject* objectAt(int index) const;
    template <class T>
    T* objectAt(int index) const { return static_cast<T*>(objectAt(index)); }
    QList<ManagedObject*> fetchedObjects() const;

signals:
    void didChangeContent(const tarnwick::FetchedResultsChange& change);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::FetchedResultsChange)
